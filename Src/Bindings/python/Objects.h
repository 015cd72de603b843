// The objects the module hands to Python: a message (early bound), DOM nodes, node lists and
// attribute maps (early bound), and the late-bound proxy over any automation object. Each
// holds one reference on what it wraps and the apartment it belongs to (Apartment.h); its
// reference is dropped inside that apartment.
#pragma once

#include "Apartment.h"

#include "automation/TypeInfo.h"
#include "automation/Unknown.h"
#include "util_KvornXML/_KvornXml.h"
#include "xmldom/Dom.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <utility>

namespace kvornxml_python {

namespace py = pybind11;

using MessageRef = automation::Ref<util_KvornXML::_KvornXml>;
using DispatchRef = automation::Ref<automation::IDispatch>;
using AptRef = std::shared_ptr<Apartment>;

// Drops `ref` once its apartment is free (see Apartment::enterUnlessFinalizing).
template <class R> void releaseIn(R& ref, const AptRef& apt) {
  if (!ref)
    return;
  if (!apt || apt->enterUnlessFinalizing())
    ref.reset();
  else
    (void)ref.detach();
}

// One reference and its apartment; the Python classes below hold one each.
template <class T> struct Held {
  automation::Ref<T> ref;
  AptRef apt;

  Held(automation::Ref<T> r, AptRef a) : ref(std::move(r)), apt(std::move(a)) {}
  Held(Held&&) noexcept = default;
  Held& operator=(Held&&) = delete;
  ~Held() { releaseIn(ref, apt); }
};

struct Message : Held<util_KvornXML::_KvornXml> {
  using Held::Held;
};
struct Node : Held<xmldom::Node> {
  using Held::Held;
};
struct NodeList : Held<xmldom::NodeList> {
  using Held::Held;
};
struct Attributes : Held<xmldom::NamedNodeMap> {
  using Held::Held;
};
struct Proxy : Held<automation::IDispatch> {
  Proxy(DispatchRef r, const automation::TypeInfo* i, AptRef a)
      : Held(std::move(r), std::move(a)), info(i) {}
  const automation::TypeInfo* info; // the object's type description; null when it gives none
};

// The Python classes, set while the module is made; a type test is a pointer comparison.
struct Classes {
  PyTypeObject* message = nullptr;
  PyTypeObject* node = nullptr;
  PyTypeObject* nodeList = nullptr;
  PyTypeObject* attributes = nullptr;
  PyTypeObject* proxy = nullptr;
};
extern Classes gClasses;

inline bool isA(py::handle h, PyTypeObject* type) {
  return Py_TYPE(h.ptr()) == type;
}
// The C++ object inside an instance of one of the classes above (checked by the caller).
template <class T> T& unwrap(py::handle h) {
  auto* inst = reinterpret_cast<py::detail::instance*>(h.ptr());
  return *static_cast<T*>(inst->get_value_and_holder().value_ptr());
}

// New Python objects; null references give None.
py::object wrapMessage(MessageRef obj, AptRef apt);
py::object wrapNode(xmldom::Ref<xmldom::Node> node, const AptRef& apt);
py::object wrapNodeList(xmldom::Ref<xmldom::NodeList> list, const AptRef& apt);
py::object wrapAttributes(xmldom::Ref<xmldom::NamedNodeMap> map, const AptRef& apt);
py::object wrapProxy(DispatchRef obj, const AptRef& apt);

// The apartment of a wrapped object; null for any other Python value.
Apartment* apartmentOf(py::handle h);

// Type descriptions named by the module: the source of the errors its coercions raise is the
// class name, as Invoke reports it.
std::u16string_view sourceOf(const automation::TypeInfo& info);

void bindMessage(py::module_& m);
void bindNodes(py::module_& m);
void bindProxy(py::module_& m);
void bindRecords(py::module_& m);

} // namespace kvornxml_python

namespace kvornxml_python {

// A message argument: a KvornXml, a proxy of one, or None (a null reference, for which the
// member raises 91). Anything else is a type mismatch, as Invoke reports it under `source`.
struct MessageArg {
  MessageRef ref;
  Apartment* apt = nullptr;
};
MessageArg messageArg(py::handle h, std::u16string_view source);

} // namespace kvornxml_python
