// IUnknown and IDispatch of KvornXml. Late-bound calls run on the type description of
// TypeLib.cpp; nothing throws across these members.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/TypeLib.h"

namespace util_KvornXML {

using automation::HRESULT;

// Handles the lifetime of the object, hands out its interface and answers late-bound calls.
// GetIDsOfNames turns names into ids and Invoke runs them; both use the same type description, so
// the ids agree. A successful QueryInterface adds a reference that the caller must give back with
// Release, and the last Release destroys the object.
HRESULT KvornXml::QueryInterface(const automation::Guid& iid, void** out) noexcept {
  if (!out)
    return automation::E_POINTER;
  if (iid == automation::IID_IUnknown || iid == automation::IID_IDispatch || iid == IID__KvornXml) {
    *out = static_cast<_KvornXml*>(this);
    AddRef();
    return automation::S_OK;
  }
  *out = nullptr;
  return automation::E_NOINTERFACE;
}

uint32_t KvornXml::AddRef() noexcept {
  // fetch_add returns the count before the addition, hence the + 1: from 1 it reports 2.
  return refs_.fetch_add(1) + 1;
}

uint32_t KvornXml::Release() noexcept {
  // The new count is kept in a local because refs_ is gone after the delete. With one reference
  // left, fetch_sub returns 1 and left is 0.
  const uint32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0)
    delete this;
  return left;
}

HRESULT KvornXml::GetTypeInfoCount(uint32_t* count) noexcept {
  if (!count)
    return automation::E_POINTER;
  *count = 1;
  return automation::S_OK;
}

HRESULT KvornXml::GetTypeInfo(uint32_t index, const automation::TypeInfo** out) noexcept {
  if (!out)
    return automation::E_POINTER;
  // Index 0 is the only valid one, matching the count of 1 from GetTypeInfoCount.
  if (index != 0) {
    *out = nullptr;
    return automation::DISP_E_BADINDEX;
  }
  *out = &KvornXmlTypeInfo();
  return automation::S_OK;
}

HRESULT KvornXml::GetIDsOfNames(const std::u16string_view* names, uint32_t count,
                                automation::DispId* ids) noexcept {
  return automation::DispatchGetIDsOfNames(KvornXmlTypeInfo(), names, count, ids);
}

HRESULT KvornXml::Invoke(automation::DispId id, uint16_t kind, automation::DispParams& params,
                         automation::Variant* result, automation::ExcepInfo* excep,
                         uint32_t* argErr) noexcept {
  // The thunks call through the function table, as an early-bound client would.
  return automation::DispatchInvoke(KvornXmlTypeInfo(), static_cast<_KvornXml*>(this), id, kind,
                                    params, result, excep, argErr);
}

} // namespace util_KvornXML
