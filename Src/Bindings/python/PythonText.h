// Text at the Python edge: str <-> the automation's UTF-16 text, exact both ways. A code point
// above U+FFFF becomes a surrogate pair and a pair becomes one code point again. A str holding
// a surrogate code point of its own, or a UTF-16 text holding an unpaired surrogate, is not
// text either side can carry: UnicodeEncodeError / UnicodeDecodeError naming the position.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace kvornxml_python {

// `s` must be a str. Raises pybind11::error_already_set (UnicodeEncodeError).
std::u16string textOf(PyObject* s);
// Raises pybind11::error_already_set (UnicodeDecodeError) for an unpaired surrogate.
pybind11::str toPython(std::u16string_view text);

} // namespace kvornxml_python
