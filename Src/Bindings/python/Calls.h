// How the early-bound members are bound: their arguments arrive as the Python values given
// (In<Tag>, named in signatures after the declared type) and are coerced inside the member by
// Invoke's rules (Values.h); results that are not plain Python types go out as Out<Tag>, named
// after what they hold. A call runs inside its apartment: held() keeps the GIL, released()
// gives it up for a long call (Apartment.h).
#pragma once

#include "Apartment.h"

#include <pybind11/pybind11.h>

#include <utility>

namespace kvornxml_python {

namespace py = pybind11;

namespace tag {
#define KVORN_PY_TAG(Tag, text)                                                                    \
  struct Tag {                                                                                     \
    static constexpr auto name = py::detail::const_name(text);                                     \
  }
KVORN_PY_TAG(Str, "str");
KVORN_PY_TAG(Bool, "bool");
KVORN_PY_TAG(Int, "int");
KVORN_PY_TAG(Any, "object");
KVORN_PY_TAG(Date, "datetime.datetime");
KVORN_PY_TAG(Message, "KvornXml");
KVORN_PY_TAG(OptNode, "Node | None");
KVORN_PY_TAG(NodeArg, "Node | None");
KVORN_PY_TAG(NodeList, "NodeList");
KVORN_PY_TAG(OptAttributes, "NamedNodeMap | None");
KVORN_PY_TAG(ExtractResult, "tuple[KvornXml, str]");
KVORN_PY_TAG(OptStr, "str | None");
#undef KVORN_PY_TAG
} // namespace tag

template <class Tag> struct In { py::handle h; };
template <class Tag> struct Out { py::object o; };

// The member runs with the GIL, once no long call runs in the apartment.
template <class F> decltype(auto) held(Apartment& apt, F&& f) {
  apt.enter();
  return std::forward<F>(f)();
}

// The member runs without the GIL, its apartment (and the other object's, for members that
// read another message) marked busy meanwhile.
template <class F> decltype(auto) released(Apartment& apt, Apartment* other, F&& f) {
  LongCall busy(apt, other);
  py::gil_scoped_release nogil;
  return std::forward<F>(f)();
}

} // namespace kvornxml_python

namespace pybind11::detail {

template <class Tag> struct type_caster<kvornxml_python::In<Tag>> {
  PYBIND11_TYPE_CASTER(kvornxml_python::In<Tag>, Tag::name);
  bool load(handle src, bool) {
    value.h = src;
    return true;
  }
};

template <class Tag> struct type_caster<kvornxml_python::Out<Tag>> {
  PYBIND11_TYPE_CASTER(kvornxml_python::Out<Tag>, Tag::name);
  bool load(handle, bool) { return false; }
  static handle cast(kvornxml_python::Out<Tag> src, return_value_policy, handle) {
    return src.o.release();
  }
};

} // namespace pybind11::detail
