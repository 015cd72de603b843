// Both directions work on Python's own storage of a str (one, two or four bytes a code point),
// so ASCII and Latin-1 text, the common case, is widened or narrowed in one pass without an
// intermediate encoding.
#include "PythonText.h"

namespace kvornxml_python {

namespace py = pybind11;

namespace {

constexpr bool isSurrogate(uint32_t c) {
  return c - 0xD800u < 0x800u;
}

[[noreturn]] void raiseEncode(PyObject* s, Py_ssize_t at) {
  PyObject* exc = PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", "utf-16", s, at, at + 1,
                                        "a surrogate code point is not a character (UTF-16 "
                                        "text can carry it only as half of a pair)");
  if (exc) {
    PyErr_SetObject(PyExc_UnicodeEncodeError, exc);
    Py_DECREF(exc);
  }
  throw py::error_already_set();
}

[[noreturn]] void raiseDecode(std::u16string_view text, size_t at) {
  // The position is given in bytes of the UTF-16 (little-endian) form of the text.
  PyObject* exc = PyUnicodeDecodeError_Create(
      "utf-16-le", reinterpret_cast<const char*>(text.data()),
      static_cast<Py_ssize_t>(text.size() * 2), static_cast<Py_ssize_t>(at * 2),
      static_cast<Py_ssize_t>(at * 2 + 2), "unpaired surrogate in the automation text");
  if (exc) {
    PyErr_SetObject(PyExc_UnicodeDecodeError, exc);
    Py_DECREF(exc);
  }
  throw py::error_already_set();
}

} // namespace

std::u16string textOf(PyObject* s) {
#if PY_VERSION_HEX < 0x030C0000
  if (PyUnicode_READY(s) < 0)
    throw py::error_already_set();
#endif
  const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  const void* data = PyUnicode_DATA(s);
  std::u16string out;
  switch (PyUnicode_KIND(s)) {
  case PyUnicode_1BYTE_KIND: {
    const auto* p = static_cast<const Py_UCS1*>(data);
    out.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i)
      out[static_cast<size_t>(i)] = p[i];
    break;
  }
  case PyUnicode_2BYTE_KIND: {
    const auto* p = static_cast<const Py_UCS2*>(data);
    out.resize(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (isSurrogate(p[i]))
        raiseEncode(s, i);
      out[static_cast<size_t>(i)] = static_cast<char16_t>(p[i]);
    }
    break;
  }
  default: {
    const auto* p = static_cast<const Py_UCS4*>(data);
    size_t pairs = 0;
    for (Py_ssize_t i = 0; i < n; ++i)
      pairs += p[i] > 0xFFFF ? 1 : 0;
    out.resize(static_cast<size_t>(n) + pairs);
    size_t o = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
      const Py_UCS4 c = p[i];
      if (c > 0xFFFF) {
        out[o++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out[o++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        if (isSurrogate(c))
          raiseEncode(s, i);
        out[o++] = static_cast<char16_t>(c);
      }
    }
    break;
  }
  }
  return out;
}

py::str toPython(std::u16string_view text) {
  const size_t n = text.size();
  // The OR of all units is below 0x80 (0x100) exactly when every unit is, which picks Python's
  // canonical storage for the narrow cases in one pass.
  uint32_t any = 0;
  for (char16_t c : text)
    any |= c;
  if (any < 0x100) {
    PyObject* r = PyUnicode_New(static_cast<Py_ssize_t>(n), any < 0x80 ? 0x7F : 0xFF);
    if (!r)
      throw py::error_already_set();
    Py_UCS1* d = PyUnicode_1BYTE_DATA(r);
    for (size_t i = 0; i < n; ++i)
      d[i] = static_cast<Py_UCS1>(text[i]);
    return py::reinterpret_steal<py::str>(r);
  }
  size_t pairs = 0;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (!isSurrogate(c))
      continue;
    if (c < 0xDC00 && i + 1 < n && text[i + 1] - 0xDC00u < 0x400u) {
      ++pairs;
      ++i;
      continue;
    }
    raiseDecode(text, i);
  }
  if (pairs == 0) {
    PyObject* r = PyUnicode_New(static_cast<Py_ssize_t>(n), 0xFFFF);
    if (!r)
      throw py::error_already_set();
    Py_UCS2* d = PyUnicode_2BYTE_DATA(r);
    for (size_t i = 0; i < n; ++i)
      d[i] = text[i];
    return py::reinterpret_steal<py::str>(r);
  }
  PyObject* r = PyUnicode_New(static_cast<Py_ssize_t>(n - pairs), 0x10FFFF);
  if (!r)
    throw py::error_already_set();
  Py_UCS4* d = PyUnicode_4BYTE_DATA(r);
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (isSurrogate(c)) {
      d[o++] = 0x10000 + ((static_cast<Py_UCS4>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else {
      d[o++] = c;
    }
  }
  return py::reinterpret_steal<py::str>(r);
}

} // namespace kvornxml_python
