// kvornxml_pyi OUTPUT: writes the type stub of kvornxml._native (_native.pyi) for editors and
// type checkers. The classes' members, parameters, defaults, results and by-reference write
// backs come from the type descriptions the library runs on (the type library of _KvornXml and
// the node descriptions), the constants from the package's constant table, the help texts from
// the package's member help: nothing here repeats a member by hand.
#include "Constants.h"
#include "MemberDocs.h"

#include "automation/Text.h"
#include "automation/TypeInfo.h"
#include "util_KvornXML/NodeDispatch.h"
#include "util_KvornXML/TypeLib.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using automation::FuncDesc;
using automation::ParamDesc;
using automation::ParamType;
using automation::TypeInfo;

std::string u8(std::u16string_view s) {
  return automation::ToUtf8(s);
}

// The Python class that stands for an interface of the type descriptions.
std::string className(std::u16string_view iface) {
  if (iface == u"_KvornXml")
    return "KvornXml";
  if (iface == u"IXMLDOMNode" || iface == u"IXMLDOMElement")
    return "Node";
  if (iface == u"IXMLDOMNodeList")
    return "NodeList";
  if (iface == u"IXMLDOMNamedNodeMap")
    return "NamedNodeMap";
  return "Dispatch";
}

std::string valueType(ParamType t) {
  switch (t) {
  case ParamType::Void:
    return "None";
  case ParamType::Boolean:
    return "bool";
  case ParamType::Integer:
  case ParamType::Long:
  case ParamType::Enum:
    return "int";
  case ParamType::Double:
    return "float";
  case ParamType::Date:
    return "datetime.datetime";
  case ParamType::String:
    return "str";
  case ParamType::Variant:
  case ParamType::Object:
    break;
  }
  return "Any";
}

std::string paramType(const ParamDesc& p) {
  if (p.type != ParamType::Object)
    return valueType(p.type);
  return className(p.typeName) + " | Dispatch | None";
}

std::string resultType(const FuncDesc& f) {
  if (f.result != ParamType::Object)
    return valueType(f.result);
  const std::string cls = className(f.resultTypeName);
  // Messages are always handed out; nodes and attribute maps may be absent.
  return cls == "KvornXml" || cls == "NodeList" ? cls : cls + " | None";
}

// The result as Python sees it: the written-back parameters (all given) follow the result.
std::string returned(const FuncDesc& f, const std::vector<const ParamDesc*>& outs) {
  if (outs.empty())
    return resultType(f);
  std::vector<std::string> parts;
  if (f.result != ParamType::Void)
    parts.push_back(resultType(f));
  for (const ParamDesc* p : outs)
    parts.push_back(valueType(p->type));
  if (parts.size() == 1)
    return parts[0];
  std::string t = "tuple[";
  for (size_t i = 0; i < parts.size(); ++i)
    t += (i ? ", " : "") + parts[i];
  return t + "]";
}

void docLine(std::ostream& out, const std::string& owner, std::u16string_view member,
             const char* indent) {
  const std::string name = u8(member);
  const char* doc = kvornxml_python::memberDoc(owner, name);
  if (*doc)
    out << indent << "\"\"\"" << doc << "\"\"\"\n";
  else
    out << indent << "...\n";
}

// def NAME(self, params) -> result, the parameters from `first` up to `last` (exclusive).
void method(std::ostream& out, const std::string& owner, const FuncDesc& f, size_t last,
            bool overload) {
  std::vector<const ParamDesc*> outs;
  if (overload)
    out << "    @overload\n";
  out << "    def " << u8(f.name) << "(self";
  for (size_t i = 0; i < last; ++i) {
    const ParamDesc& p = f.params[i];
    out << ", " << u8(p.name) << ": " << paramType(p);
    // A written-back parameter that may be omitted is left out by the shorter overload
    // instead of taking a default.
    if (p.optional && !(p.writesBack && p.defaultValue.kind == automation::ParamDefault::None))
      out << " = ...";
    if (p.writesBack)
      outs.push_back(&p);
  }
  out << ") -> " << returned(f, outs) << ":\n";
  docLine(out, owner, f.name, "        ");
}

void writeClass(std::ostream& out, const std::string& name, const TypeInfo& info,
                const std::string& extra) {
  out << "\nclass " << name << ":\n";
  std::set<std::u16string_view> done;
  for (const FuncDesc& f : info.funcs) {
    if (!done.insert(f.name).second)
      continue;
    const FuncDesc* put = nullptr;
    for (const FuncDesc& g : info.funcs)
      if (g.name == f.name && g.kind == automation::INVOKE_PROPERTYPUT)
        put = &g;
    if (f.kind == automation::INVOKE_PROPERTYGET && f.params.empty()) {
      out << "    @property\n    def " << u8(f.name) << "(self) -> " << resultType(f) << ":\n";
      docLine(out, name, f.name, "        ");
      if (put)
        out << "    @" << u8(f.name) << ".setter\n    def " << u8(f.name)
            << "(self, value: " << paramType(put->params.back()) << ") -> None: ...\n";
      continue;
    }
    // A parameter the member writes back, optional without a default: one overload without
    // it (nothing written, nothing returned for it) and one with it.
    bool optionalOut = false;
    for (const ParamDesc& p : f.params)
      optionalOut |=
          p.writesBack && p.optional && p.defaultValue.kind == automation::ParamDefault::None;
    if (optionalOut) {
      size_t first = 0;
      while (!(f.params[first].writesBack && f.params[first].optional))
        ++first;
      method(out, name, f, first, true);
      method(out, name, f, f.params.size(), true);
    } else {
      method(out, name, f, f.params.size(), false);
    }
  }
  out << extra;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kvornxml_pyi OUTPUT.pyi\n";
    return 2;
  }
  std::ostringstream out;
  const automation::TypeLibrary& lib = util_KvornXML::KvornXmlTypeLibrary();
  out << "# The type stub of kvornxml._native, written by kvornxml_pyi from the type library "
      << u8(lib.name) << " " << lib.majorVersion << "." << lib.minorVersion
      << " at build time. Do not edit.\n"
      << "import datetime\n"
      << "from collections.abc import Iterator, Mapping\n"
      << "from typing import Any, overload\n\n"
      << "PROGID: str\n";
  for (const kvornxml_python::Constant& c : kvornxml_python::kConstants)
    out << c.name << ": int\n";
  for (const automation::EnumDesc& e : lib.enums)
    for (const automation::EnumValueDesc& v : e.values)
      out << u8(v.name) << ": int\n";

  out << "\nclass AutomationError(Exception):\n"
         "    number: int\n    source: str\n    description: str\n"
         "    def __init__(self, number: int, source: str = ..., description: str = ...) -> "
         "None: ...\n";

  for (const TypeInfo* info : lib.interfaces)
    writeClass(out, className(info->name), *info,
               "    def __init__(self) -> None: ...\n"
               "    def records(self, path: str | None = ...) -> list[dict[str, Any]]: ...\n"
               "    def __iter__(self) -> Iterator[Mapping[str, Any]]: ...\n");
  writeClass(out, "Node", util_KvornXML::ElementTypeInfo(),
             "    def __eq__(self, other: object) -> bool: ...\n"
             "    def __hash__(self) -> int: ...\n");
  const std::string sequence = "    def __len__(self) -> int: ...\n"
                               "    def __getitem__(self, index: int) -> Node: ...\n"
                               "    def __iter__(self) -> Iterator[Node]: ...\n";
  writeClass(out, "NodeList", util_KvornXML::NodeListTypeInfo(), sequence);
  writeClass(out, "NamedNodeMap", util_KvornXML::NamedNodeMapTypeInfo(), sequence);

  out << "\nclass Dispatch:\n"
         "    def __init__(self, progid_or_object: str | KvornXml | Node | NodeList | "
         "NamedNodeMap | Dispatch) -> None: ...\n"
         "    def __getattr__(self, name: str) -> Any: ...\n"
         "    def __setattr__(self, name: str, value: Any) -> None: ...\n"
         "    def __len__(self) -> int: ...\n"
         "    def __getitem__(self, index: int) -> Any: ...\n"
         "    def __iter__(self) -> Iterator[Any]: ...\n"
         "\nclass DispatchMember:\n"
         "    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...\n"
         "\ndef records(message: KvornXml | Dispatch, path: str | None = ...) -> "
         "list[dict[str, Any]]: ...\n"
         "def _type_library() -> dict[str, Any]: ...\n";

  std::ofstream file(argv[1], std::ios::binary);
  file << out.str();
  file.close();
  if (!file) {
    std::cerr << "kvornxml_pyi: cannot write '" << argv[1] << "'\n";
    return 1;
  }
  return 0;
}
