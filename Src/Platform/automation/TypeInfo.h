// A type description as data: the members of a dispatch interface with their dispatch ids,
// kinds and parameters. DispatchInvoke runs IDispatch::Invoke on such a table.
#pragma once

#include "automation/Unknown.h"
#include "automation/Variant.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace automation {

// Declared type of a parameter or result.
enum class ParamType : uint8_t {
  Void, // results only: nothing
  Boolean,
  Integer, // int16_t
  Long,    // int32_t
  Double,
  Date,
  String,
  Variant, // passed as it is
  Object,  // an IDispatch reference (or Nothing)
  Enum,    // a 32-bit enumeration, coerced like Long
};

// Default of an optional parameter (kind None: optional without declared default; the callee
// then sees Variant::Missing()).
struct ParamDefault {
  enum Kind : uint8_t { None, Bool, Int, Str } kind = None;
  int32_t i = 0; // Bool (0 / -1) and Int
  std::u16string_view s;
};

struct ParamDesc {
  std::u16string_view name;
  ParamType type;
  bool byRef = false;
  bool optional = false;
  ParamDefault defaultValue{};
  std::u16string_view typeName{}; // for Object and Enum: "_KvornXml", "IXMLDOMNode", ...
  // By-ref parameters only: the member writes a result into the caller's variable (Delete's
  // qualified path). Other by-ref parameters are only read; clients without variables
  // (Python) hand back the written ones after the result and nothing for the others.
  bool writesBack = false;
};

// Calls the member on `self` with arguments already coerced to the declared types (one per
// parameter, omitted optionals filled in), stores its result in `result` and writes by-ref
// parameters back into args[i]. Raises automation::Error on failure.
using MemberThunk = void (*)(void* self, Variant* args, Variant& result);

struct FuncDesc {
  std::u16string_view name;
  DispId id;
  InvokeKind kind; // INVOKE_FUNC, INVOKE_PROPERTYGET or INVOKE_PROPERTYPUT
  ParamType result;
  std::span<const ParamDesc> params;
  MemberThunk thunk;
  std::u16string_view resultTypeName{};
};

struct EnumValueDesc {
  std::u16string_view name;
  int32_t value;
};

struct EnumDesc {
  std::u16string_view name;
  std::span<const EnumValueDesc> values;
};

struct TypeInfo {
  std::u16string_view name; // interface name, e.g. "_KvornXml"
  Guid iid;
  std::span<const FuncDesc> funcs; // in function-table order
  std::u16string_view coclassName{};
  Guid clsid{};
};

struct TypeLibrary {
  std::u16string_view name;
  Guid libid;
  uint16_t majorVersion, minorVersion;
  std::span<const TypeInfo* const> interfaces;
  std::span<const EnumDesc> enums;
};

// One argument converted to its declared type by the automation rules, as Invoke converts it:
// raises the conversion's error (13 type mismatch, 6 overflow, 94 for Null) when it does not
// convert. Variant (and Void) take the value as it is.
Variant CoerceArgument(const Variant& v, ParamType type);

// Case-insensitive name lookup: names[0] is a member (ids[0] its dispatch id); any further
// names are parameters of that member (ids[i] their zero-based positions). Names the table does
// not have get DISPID_UNKNOWN and the call returns DISP_E_UNKNOWNNAME.
HRESULT DispatchGetIDsOfNames(const TypeInfo& info, const std::u16string_view* names,
                              uint32_t count, DispId* ids) noexcept;

// Runs Invoke on the table: finds the member by id and kind, checks the argument count, fills
// omitted optionals with their defaults, coerces arguments to the declared types (a value that
// does not convert gives DISP_E_EXCEPTION carrying the coercion's error 13 or 6, with *argErr
// set to the argument's position), calls the thunk, writes by-ref
// arguments back into the caller's variables, returns the result. An automation::Error from the
// thunk becomes DISP_E_EXCEPTION with its number, source and description in *excep.
HRESULT DispatchInvoke(const TypeInfo& info, void* self, DispId id, uint16_t kind,
                       DispParams& params, Variant* result, ExcepInfo* excep,
                       uint32_t* argErr) noexcept;

} // namespace automation
