// The component object model of the process: GUIDs, status codes, IUnknown and IDispatch.
// Nothing throws across these interfaces; failures are status codes, and IDispatch::Invoke
// hands an automation error over as DISP_E_EXCEPTION plus ExcepInfo.
#pragma once

#include "automation/Variant.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace automation {

using HRESULT = int32_t;
inline constexpr bool Succeeded(HRESULT hr) {
  return hr >= 0;
}
inline constexpr bool Failed(HRESULT hr) {
  return hr < 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000F);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x8004015F);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  std::array<uint8_t, 8> data4{};

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
  std::string ToString() const;
  // Accepts the form above with or without braces, any letter case.
  static std::optional<Guid> Parse(std::string_view text);

  friend bool operator==(const Guid&, const Guid&) = default;
};

inline constexpr Guid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
public:
  virtual HRESULT QueryInterface(const Guid& iid, void** out) noexcept = 0;
  virtual uint32_t AddRef() noexcept = 0;
  virtual uint32_t Release() noexcept = 0;

protected:
  ~IUnknown() = default;
};

using DispId = int32_t;
inline constexpr DispId DISPID_UNKNOWN = -1;
inline constexpr DispId DISPID_VALUE = 0;

// What Invoke is asked to do; a caller that does not know may combine Method | PropertyGet.
enum InvokeKind : uint16_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
};

// Arguments in natural (left to right) order. An argument may be Variant::Missing() for an
// omitted optional parameter, or Variant::RefTo(&v) to pass the caller's variable by reference.
// For a property put the new value is the last argument.
struct DispParams {
  Variant* args = nullptr;
  uint32_t count = 0;
};

// Error information handed back with DISP_E_EXCEPTION.
struct ExcepInfo {
  int32_t number = 0;
  std::u16string source;
  std::u16string description;
};

struct TypeInfo; // TypeInfo.h

class IDispatch : public IUnknown {
public:
  virtual HRESULT GetTypeInfoCount(uint32_t* count) noexcept = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, const TypeInfo** out) noexcept = 0;
  // Case-insensitive lookup of member names; unknown names give DISP_E_UNKNOWNNAME and
  // DISPID_UNKNOWN in their slot.
  virtual HRESULT GetIDsOfNames(const std::u16string_view* names, uint32_t count,
                                DispId* ids) noexcept = 0;
  virtual HRESULT Invoke(DispId id, uint16_t kind, DispParams& params, Variant* result,
                         ExcepInfo* excep, uint32_t* argErr) noexcept = 0;

protected:
  ~IDispatch() = default;
};

// Calls through IDispatch and turns a failure into a thrown Error (client-side convenience):
// DISP_E_EXCEPTION gives the ExcepInfo's number, source and description; any other failing
// DISP_E_UNKNOWNNAME / DISP_E_MEMBERNOTFOUND give 438 "Object doesn't support this property or
// method", DISP_E_BADPARAMCOUNT / DISP_E_PARAMNOTOPTIONAL give 450 "Wrong number of arguments or
// invalid property assignment", each description naming the member; any other failing status
// gives an Error with that status as number. A null target gives 91.
Variant CallByName(IDispatch* target, std::u16string_view member, uint16_t kind,
                   Variant* args = nullptr, uint32_t count = 0);

} // namespace automation
