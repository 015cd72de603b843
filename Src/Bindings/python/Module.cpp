// The native module kvornxml._native. The package kvornxml (kvornxml/__init__.py) re-exports
// it and adds what is easier to write in Python: record iteration and Record.
#include "Constants.h"
#include "Errors.h"
#include "Objects.h"
#include "PythonText.h"

#include "automation/Error.h"
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/TypeLib.h"

namespace kvornxml_python {

// bindNodes and bindProxy fill their slots here as they create the classes. A slot that is still
// null matches no object, because an object's type pointer is never null.
Classes gClasses;

// The type is compared exactly, so an instance of a Python subclass gets null like any foreign
// value. Each unwrap follows its matching test because it reinterprets the object's memory without
// a check. The pointer is borrowed: the wrapper's shared pointer keeps the apartment alive.
Apartment* apartmentOf(py::handle h) {
  PyTypeObject* t = Py_TYPE(h.ptr());
  if (t == gClasses.message)
    return unwrap<Message>(h).apt.get();
  if (t == gClasses.node)
    return unwrap<Node>(h).apt.get();
  if (t == gClasses.nodeList)
    return unwrap<NodeList>(h).apt.get();
  if (t == gClasses.attributes)
    return unwrap<Attributes>(h).apt.get();
  if (t == gClasses.proxy)
    return unwrap<Proxy>(h).apt.get();
  // Callers give null their own meaning: nodeArg then has no apartment to join, and proxyFor
  // rejects the value with a TypeError.
  return nullptr;
}

// Returns a view and no copy, so the description's text must outlive the result.
std::u16string_view sourceOf(const automation::TypeInfo& info) {
  return info.coclassName.empty() ? info.name : info.coclassName;
}

namespace {

// The type library as Python data, for the package's own checks and for tools: one dict per
// member of each interface, in function-table order.
py::dict typeLibrary() {
  // The switch has no default, so an enumerator added without a case here is reported as "Variant"
  // by the final return.
  auto typeName = [](automation::ParamType t) {
    switch (t) {
    case automation::ParamType::Void:
      return "void";
    case automation::ParamType::Boolean:
      return "Boolean";
    case automation::ParamType::Integer:
      return "Integer";
    case automation::ParamType::Long:
      return "Long";
    case automation::ParamType::Double:
      return "Double";
    case automation::ParamType::Date:
      return "Date";
    case automation::ParamType::String:
      return "String";
    case automation::ParamType::Variant:
      return "Variant";
    case automation::ParamType::Object:
      return "Object";
    case automation::ParamType::Enum:
      return "Enum";
    }
    return "Variant";
  };
  // Tests for equality and not for single bits: a kind that combines several flags comes out as
  // "func".
  auto kindName = [](uint16_t k) {
    return k == automation::INVOKE_PROPERTYGET   ? "get"
           : k == automation::INVOKE_PROPERTYPUT ? "put"
                                                 : "func";
  };
  const automation::TypeLibrary& lib = util_KvornXML::KvornXmlTypeLibrary();
  py::dict out;
  out["name"] = toPython(lib.name);
  out["version"] = py::make_tuple(lib.majorVersion, lib.minorVersion);
  py::dict enums;
  for (const automation::EnumDesc& e : lib.enums) {
    py::dict values;
    for (const automation::EnumValueDesc& v : e.values)
      values[toPython(v.name)] = v.value;
    enums[toPython(e.name)] = values;
  }
  out["enums"] = enums;
  py::dict interfaces;
  for (const automation::TypeInfo* info : lib.interfaces) {
    // A list and not a dict by name, so accessors that share a name and an id each keep their own
    // entry.
    py::list members;
    for (const automation::FuncDesc& f : info->funcs) {
      py::list params;
      for (const automation::ParamDesc& p : f.params) {
        py::dict d;
        d["name"] = toPython(p.name);
        d["type"] = typeName(p.type);
        d["byref"] = p.byRef;
        d["writes_back"] = p.writesBack;
        d["optional"] = p.optional;
        // The "default" key exists only when a default is declared. That keeps a default of False,
        // 0 or "" apart from having none.
        switch (p.defaultValue.kind) {
        case automation::ParamDefault::Bool:
          // A Boolean default is stored in the integer field; the comparison makes it a Python
          // bool, so 0 gives False and -1 gives True.
          d["default"] = p.defaultValue.i != 0;
          break;
        case automation::ParamDefault::Int:
          d["default"] = p.defaultValue.i;
          break;
        case automation::ParamDefault::Str:
          d["default"] = toPython(p.defaultValue.s);
          break;
        case automation::ParamDefault::None:
          break;
        }
        params.append(d);
      }
      py::dict member;
      member["name"] = toPython(f.name);
      member["id"] = f.id;
      member["kind"] = kindName(f.kind);
      member["result"] = typeName(f.result);
      member["params"] = params;
      members.append(member);
    }
    interfaces[toPython(info->name)] = members;
  }
  out["interfaces"] = interfaces;
  return out;
}

} // namespace

} // namespace kvornxml_python

// py::cast needs a registered class, so wrapNode, wrapProxy and the others work only after the
// bind functions below have run.
PYBIND11_MODULE(_native, m) {
  using namespace kvornxml_python;
  m.doc() = "The native part of the kvornxml package (import kvornxml instead).";
  bindErrors(m);
  bindMessage(m);
  bindNodes(m);
  bindProxy(m);
  bindRecords(m);
  m.def("_type_library", &typeLibrary, "The type library util_KvornXML as Python data.");

  // This loop and the next set plain module attributes, so if a constant and an enumeration value
  // shared a name, the enumeration value would win.
  for (const Constant& c : kConstants)
    m.attr(c.name) = c.value;
  // The values of the type library's enumerations (elTag_Name, elTag_Value).
  for (const automation::EnumDesc& e : util_KvornXML::KvornXmlTypeLibrary().enums)
    for (const automation::EnumValueDesc& v : e.values)
      m.attr(toPython(v.name)) = v.value;
  m.attr("PROGID") = toPython(util_KvornXML::kProgId);
}
