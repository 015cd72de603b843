// IDispatch over a type description: name lookup and Invoke with the automation's argument
// rules. Every failure leaves here as a status; exceptions never cross Invoke.
#include "automation/Error.h"
#include "automation/HostText.h"
#include "automation/Text.h"
#include "automation/TypeInfo.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <vector>

namespace automation {

namespace {

const FuncDesc* findMember(const TypeInfo& info, std::u16string_view name) {
  for (const FuncDesc& f : info.funcs)
    if (host::EqualsIgnoreAsciiCase(f.name, name))
      return &f;
  return nullptr;
}

// Property accessors share a dispatch id; the kind tells them apart. A caller that does not
// know whether it calls a method or reads a property asks for both.
const FuncDesc* findMember(const TypeInfo& info, DispId id, uint16_t kind) {
  for (const FuncDesc& f : info.funcs)
    if (f.id == id && (f.kind & kind) != 0)
      return &f;
  return nullptr;
}

Variant defaultValue(const ParamDesc& p) {
  switch (p.defaultValue.kind) {
  case ParamDefault::Bool:
    return {p.defaultValue.i != 0};
  case ParamDefault::Int:
    return {p.defaultValue.i};
  case ParamDefault::Str:
    return {p.defaultValue.s};
  case ParamDefault::None:
    break;
  }
  return Variant::Missing();
}

std::u16string_view sourceOf(const TypeInfo& info) {
  return info.coclassName.empty() ? info.name : info.coclassName;
}

void fill(ExcepInfo* excep, int32_t number, std::u16string_view source,
          std::u16string_view description) noexcept {
  if (excep == nullptr)
    return;
  try {
    excep->number = number;
    excep->source.assign(source);
    excep->description.assign(description);
  } catch (...) {
    // Out of memory while copying the texts: the number alone still tells what failed.
    excep->source.clear();
    excep->description.clear();
  }
}

// A C++ failure that is not an automation error, reported as a failure of the member.
void fillInternal(ExcepInfo* excep, const TypeInfo& info, const FuncDesc& f,
                  const char* what) noexcept {
  try {
    std::u16string text = u"Member '" + std::u16string(f.name) + u"' failed: ";
    try {
      text += host::DiagnosticText(what);
    } catch (const Error&) {
      text += u"internal failure";
    }
    fill(excep, E_FAIL, sourceOf(info), text);
  } catch (...) {
    fill(excep, E_FAIL, {}, {});
  }
}

void fill(ExcepInfo* excep, const Error& e, const TypeInfo& info) noexcept {
  fill(excep, e.Number(), e.Source().empty() ? sourceOf(info) : std::u16string_view(e.Source()),
       e.Description());
}

// Whether two values are the same value of the same type (what a member may have changed).
bool sameValue(const Variant& a, const Variant& b) noexcept {
  if (a.Type() != b.Type())
    return false;
  switch (a.Type()) {
  case VarType::Boolean:
    return a.AsBoolean() == b.AsBoolean();
  case VarType::Integer:
    return a.AsInteger() == b.AsInteger();
  case VarType::Long:
    return a.AsLong() == b.AsLong();
  case VarType::Double:
  case VarType::Date:
    return std::bit_cast<uint64_t>(a.AsDouble()) == std::bit_cast<uint64_t>(b.AsDouble());
  case VarType::String:
    return a.AsString() == b.AsString();
  case VarType::Object:
    return a.AsObject() == b.AsObject();
  case VarType::ByRef:
    return a.AsRefTarget() == b.AsRefTarget();
  default:
    return true; // Empty, Null, Missing carry no payload
  }
}

// Copies the by-reference parameters the member changed back into the caller's variables. A
// parameter the member only read is left alone, so a caller's variable of another type is not
// replaced by the coerced copy. Also done when the member failed: whatever it wrote before
// failing stays written, as with a direct call.
void writeBack(const FuncDesc& f, DispParams& params, std::vector<Variant>& args,
               const std::vector<Variant>& before) {
  const uint32_t n = std::min<uint32_t>(params.count, static_cast<uint32_t>(f.params.size()));
  for (uint32_t i = 0; i < n; ++i) {
    // The variable at the end of the reference chain; a chain ending in a null reference has
    // no variable to write to.
    Variant& caller = params.args[i];
    Variant& target = caller.Deref();
    if (f.params[i].byRef && caller.IsByRef() && !target.IsByRef() &&
        !sameValue(args[i], before[i]))
      target = std::move(args[i]);
  }
}

} // namespace

Variant CoerceArgument(const Variant& v, ParamType type) {
  switch (type) {
  case ParamType::Boolean:
    return {v.ToBoolean()};
  case ParamType::Integer:
    return {v.ToInteger()};
  case ParamType::Long:
  case ParamType::Enum:
    return {v.ToLong()};
  case ParamType::Double:
    return {v.ToDouble()};
  case ParamType::Date:
    return {v.ToDate()};
  case ParamType::String:
    return {v.ToString()};
  case ParamType::Object:
    return {v.ToObject()};
  case ParamType::Void:
  case ParamType::Variant:
    break;
  }
  return v;
}

HRESULT DispatchGetIDsOfNames(const TypeInfo& info, const std::u16string_view* names,
                              uint32_t count, DispId* ids) noexcept {
  if (count == 0)
    return S_OK;
  if (names == nullptr || ids == nullptr)
    return E_POINTER;
  // The first name is the member, any further names are its parameters (ids = positions).
  const FuncDesc* f = findMember(info, names[0]);
  ids[0] = f != nullptr ? f->id : DISPID_UNKNOWN;
  HRESULT hr = f != nullptr ? S_OK : DISP_E_UNKNOWNNAME;
  for (uint32_t i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (f == nullptr) {
      continue;
    }
    // A property's accessors share the id; the parameter may be declared on either of them.
    for (const FuncDesc& g : info.funcs) {
      if (g.id != f->id)
        continue;
      for (size_t p = 0; p < g.params.size() && ids[i] == DISPID_UNKNOWN; ++p)
        if (host::EqualsIgnoreAsciiCase(g.params[p].name, names[i]))
          ids[i] = static_cast<DispId>(p);
    }
    if (ids[i] == DISPID_UNKNOWN)
      hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchInvoke(const TypeInfo& info, void* self, DispId id, uint16_t kind,
                       DispParams& params, Variant* result, ExcepInfo* excep,
                       uint32_t* argErr) noexcept {
  const FuncDesc* f = findMember(info, id, kind);
  if (f == nullptr)
    return DISP_E_MEMBERNOTFOUND;
  if (params.count > 0 && params.args == nullptr)
    return E_POINTER;
  if (f->thunk == nullptr)
    return E_NOTIMPL;

  const size_t declared = f->params.size();
  if (params.count > declared)
    return DISP_E_BADPARAMCOUNT;
  size_t required = 0;
  for (size_t i = 0; i < declared; ++i)
    if (!f->params[i].optional)
      required = i + 1;
  if (params.count < required)
    return DISP_E_BADPARAMCOUNT;

  try {
    std::vector<Variant> args(declared);
    for (size_t i = 0; i < declared; ++i) {
      const ParamDesc& p = f->params[i];
      const Variant* given = i < params.count ? &params.args[i].Deref() : nullptr;
      if (given != nullptr && given->IsByRef()) // a reference to a reference is not a value
        given = nullptr;
      if (given == nullptr || given->IsMissing()) {
        if (!p.optional) {
          if (argErr != nullptr)
            *argErr = static_cast<uint32_t>(i);
          return DISP_E_PARAMNOTOPTIONAL;
        }
        args[i] = defaultValue(p);
        if (args[i].IsMissing())
          continue;
        given = &args[i];
      }
      try {
        args[i] = CoerceArgument(*given, p.type);
      } catch (const Error& e) {
        if (argErr != nullptr)
          *argErr = static_cast<uint32_t>(i);
        // Null is a value no typed parameter takes: a type mismatch of the argument, not a use
        // of Null inside the member.
        if (e.Number() == kErrInvalidUseOfNull)
          fill(excep, kErrTypeMismatch, sourceOf(info), StandardDescription(kErrTypeMismatch));
        else
          fill(excep, e, info);
        return DISP_E_EXCEPTION;
      }
    }

    // What the member was handed, to tell the by-reference parameters it changed.
    std::vector<Variant> before(declared);
    for (size_t i = 0; i < declared; ++i)
      if (f->params[i].byRef)
        before[i] = args[i];
    Variant value;
    try {
      f->thunk(self, args.data(), value);
    } catch (const Error& e) {
      writeBack(*f, params, args, before);
      fill(excep, e, info);
      return DISP_E_EXCEPTION;
    }
    writeBack(*f, params, args, before);
    if (result != nullptr)
      *result = f->result == ParamType::Void ? Variant() : std::move(value);
    return S_OK;
  } catch (const Error& e) {
    fill(excep, e, info);
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    fillInternal(excep, info, *f, e.what());
    return DISP_E_EXCEPTION;
  } catch (...) {
    fillInternal(excep, info, *f, "unknown exception");
    return DISP_E_EXCEPTION;
  }
}

} // namespace automation
