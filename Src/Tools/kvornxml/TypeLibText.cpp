/*
 * Writes a type library description as IDL-like text in one pass, appending to a single string.
 * TypeLibraryText emits the library header, then the enums, the interfaces and the coclasses, so
 * that a name declared in one block can be used in a later one. For each function it builds the
 * parameter list through paramText, which takes type names from typeText and default values from
 * defaultText. Names pass through utf8 on the way into the text.
 */
#include "TypeLibText.h"

#include "ScriptHost.h"

#include <string_view>

namespace kvornxml {
namespace {

using automation::ParamDefault;
using automation::ParamDesc;
using automation::ParamType;

std::string utf8(std::u16string_view s) {
  return DiagnosticUtf8(s);
}

// IDL writes uuid(...) without braces, so a surrounding pair is cut off; text without one is
// returned as it is.
std::string uuid(const automation::Guid& g) {
  std::string s = g.ToString(); // "{...}"
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}')
    s = s.substr(1, s.size() - 2);
  return s;
}

// A named Object type becomes a pointer to that interface, an unnamed one IDispatch*. An Enum
// without a name falls back to long.
std::string typeText(ParamType t, std::u16string_view typeName) {
  switch (t) {
  case ParamType::Void:
    return "void";
  case ParamType::Boolean:
    return "VARIANT_BOOL";
  case ParamType::Integer:
    return "short";
  case ParamType::Long:
    return "long";
  case ParamType::Double:
    return "double";
  case ParamType::Date:
    return "DATE";
  case ParamType::String:
    return "BSTR";
  case ParamType::Variant:
    return "VARIANT";
  case ParamType::Object:
    return (typeName.empty() ? std::string("IDispatch") : utf8(typeName)) + "*";
  case ParamType::Enum:
    return typeName.empty() ? std::string("long") : utf8(typeName);
  }
  return "VARIANT";
}

std::string defaultText(const ParamDesc& p) {
  const ParamDefault& d = p.defaultValue;
  switch (d.kind) {
  case ParamDefault::Bool:
    // A VARIANT_BOOL true is -1, not 1.
    return d.i ? "-1" : "0";
  case ParamDefault::Int:
    return std::to_string(d.i);
  case ParamDefault::Str: {
    std::string s = "\"";
    // Escaping byte by byte works because the bytes of a multi-byte UTF-8 character are all 0x80
    // or above and never match a quote or backslash. The text a"b is written as "a\"b".
    for (char c : utf8(d.s)) {
      if (c == '"' || c == '\\')
        s += '\\';
      s += c;
    }
    return s + "\"";
  }
  case ParamDefault::None:
    break;
  }
  return {};
}

// An optional Boolean bForce passed by value with default False gives "[in, optional,
// defaultvalue(0)] VARIANT_BOOL bForce".
std::string paramText(const ParamDesc& p, bool put, bool last) {
  std::string attrs = p.byRef ? "in, out" : "in";
  // The last parameter of a property put is the value being assigned, which only goes in.
  if (put && last)
    attrs = "in";
  if (p.optional) {
    attrs += ", optional";
    if (p.defaultValue.kind != ParamDefault::None)
      attrs += ", defaultvalue(" + defaultText(p) + ")";
  }
  std::string type = typeText(p.type, p.typeName);
  // By-ref adds one more level, so an object parameter ends in two stars.
  if (p.byRef)
    type += "*";
  return "[" + attrs + "] " + type + " " + utf8(p.name);
}

} // namespace

std::string TypeLibraryText(const automation::TypeLibrary& lib) {
  std::string s;
  s += "[\n  uuid(" + uuid(lib.libid) + "),\n  version(" + std::to_string(lib.majorVersion) + "." +
       std::to_string(lib.minorVersion) + ")\n]\nlibrary " + utf8(lib.name) + "\n{\n";
  for (const automation::EnumDesc& e : lib.enums) {
    s += "    typedef enum " + utf8(e.name) + " {\n";
    // The last value gets no comma.
    for (size_t i = 0; i < e.values.size(); ++i)
      s += "        " + utf8(e.values[i].name) + " = " + std::to_string(e.values[i].value) +
           (i + 1 < e.values.size() ? ",\n" : "\n");
    s += "    } " + utf8(e.name) + ";\n\n";
  }
  for (const automation::TypeInfo* info : lib.interfaces) {
    s += "    [\n      uuid(" + uuid(info->iid) + "),\n      dual\n    ]\n";
    s += "    interface " + utf8(info->name) + " : IDispatch {\n";
    for (const automation::FuncDesc& f : info->funcs) {
      std::string attrs = "id(" + std::to_string(f.id) + ")";
      // A function that is neither a property get nor a put carries just its id.
      bool put = f.kind == automation::INVOKE_PROPERTYPUT;
      if (f.kind == automation::INVOKE_PROPERTYGET)
        attrs += ", propget";
      else if (put)
        attrs += ", propput";
      std::string params;
      for (size_t i = 0; i < f.params.size(); ++i) {
        if (!params.empty())
          params += ", ";
        params += paramText(f.params[i], put, i + 1 == f.params.size());
      }
      // The method itself returns HRESULT, so the real result becomes a final out parameter: a
      // Long gives "[out, retval] long* pRetVal".
      if (f.result != ParamType::Void) {
        if (!params.empty())
          params += ", ";
        params += "[out, retval] " + typeText(f.result, f.resultTypeName) + "* pRetVal";
      }
      s += "        [" + attrs + "] HRESULT " + utf8(f.name) + "(" + params + ");\n";
    }
    s += "    };\n\n";
  }
  // A separate pass puts the coclasses after every interface. An interface without a coclass name
  // gets none.
  for (const automation::TypeInfo* info : lib.interfaces) {
    if (info->coclassName.empty())
      continue;
    s += "    [\n      uuid(" + uuid(info->clsid) + ")\n    ]\n";
    s += "    coclass " + utf8(info->coclassName) + " {\n        [default] interface " +
         utf8(info->name) + ";\n    };\n\n";
  }
  // Each block ends with a blank line; the last one is dropped so that the closing brace follows
  // directly.
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\n\n") == 0)
    s.pop_back();
  s += "};\n";
  return s;
}

} // namespace kvornxml
