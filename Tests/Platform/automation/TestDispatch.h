// The dispatch object of the tests: an IDispatch of the test's own whose members are described
// by a TypeInfo table and run by the real automation::DispatchInvoke, or an object with no
// members at all. Kept apart from AutomationTestSupport.h because the test server library is
// built from it too, without GoogleTest.
#pragma once

#include "automation/TypeInfo.h"
#include "automation/Unknown.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace automation_test {

// No state: an object that only counts its references.
struct NoState {};

// QueryInterface gives IUnknown, IDispatch and the interface `info` names; the last Release
// deletes the object. The members are those of `info` (none without one); DispatchInvoke hands
// their thunks `&state` as the object. State is built from the constructor's further arguments
// and destroyed with the object, so its constructor and destructor can count live objects.
template <class State = NoState> class TestDispatch final : public automation::IDispatch {
public:
  template <class... Args>
  explicit TestDispatch(const automation::TypeInfo* info, Args&&... args)
      : info_(info), state(std::forward<Args>(args)...) {}

  automation::HRESULT QueryInterface(const automation::Guid& iid, void** out) noexcept override {
    if (out == nullptr)
      return automation::E_POINTER;
    if (iid == automation::IID_IUnknown || iid == automation::IID_IDispatch ||
        (info_ != nullptr && info_->iid != automation::Guid{} && iid == info_->iid)) {
      *out = static_cast<automation::IDispatch*>(this);
      AddRef();
      return automation::S_OK;
    }
    *out = nullptr;
    return automation::E_NOINTERFACE;
  }
  uint32_t AddRef() noexcept override { return ++refs_; }
  uint32_t Release() noexcept override {
    const uint32_t left = --refs_;
    if (left == 0)
      delete this;
    return left;
  }
  automation::HRESULT GetTypeInfoCount(uint32_t* count) noexcept override {
    *count = info_ != nullptr ? 1 : 0;
    return automation::S_OK;
  }
  automation::HRESULT GetTypeInfo(uint32_t index,
                                  const automation::TypeInfo** out) noexcept override {
    if (info_ == nullptr || index != 0)
      return automation::DISP_E_BADINDEX;
    *out = info_;
    return automation::S_OK;
  }
  automation::HRESULT GetIDsOfNames(const std::u16string_view* names, uint32_t count,
                                    automation::DispId* ids) noexcept override {
    if (info_ == nullptr)
      return automation::DISP_E_UNKNOWNNAME;
    return automation::DispatchGetIDsOfNames(*info_, names, count, ids);
  }
  automation::HRESULT Invoke(automation::DispId id, uint16_t kind, automation::DispParams& params,
                             automation::Variant* result, automation::ExcepInfo* excep,
                             uint32_t* argErr) noexcept override {
    if (info_ == nullptr)
      return automation::DISP_E_MEMBERNOTFOUND;
    return automation::DispatchInvoke(*info_, &state, id, kind, params, result, excep, argErr);
  }

  // The references held on the object now.
  uint32_t References() const noexcept { return refs_; }

private:
  ~TestDispatch() = default;

  const automation::TypeInfo* info_;
  std::atomic<uint32_t> refs_{0};

public:
  State state;
};

// The state behind the object a thunk is handed.
template <class State> State& StateOf(void* self) {
  return *static_cast<State*>(self);
}

} // namespace automation_test
