// A component server with one class, "KvornTest.Counter": a Long value that can be read,
// written and added to. It exports the server entry points and counts its live objects so that
// DllCanUnloadNow tells the truth. Built with KVORN_TEST_SERVER_NUMBER=N it is a distinct server
// of its own: class "KvornTest.CounterN" with a CLSID of its own.
#include "TestDispatch.h"

#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/TypeInfo.h"

#include <cstdint>
#include <dlfcn.h>

using namespace automation;

namespace {

#ifdef KVORN_TEST_SERVER_NUMBER
// The # operator does not expand its operand, so a second macro is needed to expand the number
// first. With N=3 the pair yields "3"; using this one directly would yield the macro's name.
#define KVORN_TEST_TEXT(x) #x
#define KVORN_TEST_NUMBER_TEXT(x) KVORN_TEST_TEXT(x)
// Feeds a single byte of the CLSID, so the values 1 to 255 give distinct servers, while 0 would
// repeat the CLSID of the unnumbered build.
constexpr uint8_t kNumber = KVORN_TEST_SERVER_NUMBER;
constexpr char16_t kProgId[] =
    u"KvornTest.Counter" KVORN_TEST_NUMBER_TEXT(KVORN_TEST_SERVER_NUMBER);
#else
constexpr uint8_t kNumber = 0;
constexpr char16_t kProgId[] = u"KvornTest.Counter";
#endif

// Only the seventh byte of the tail varies: N=3 turns 0x71 into 0x74. The interface and library
// ids below are the same in every build.
constexpr Guid kClsid{
    0x6B1D3A20,
    0x4C7E,
    0x4F0A,
    {0x9E, 0x21, 0x35, 0x0C, 0x8D, 0x44, static_cast<uint8_t>(0x71 + kNumber), 0x02}};
constexpr Guid kIid{0x6B1D3A21, 0x4C7E, 0x4F0A, {0x9E, 0x21, 0x35, 0x0C, 0x8D, 0x44, 0x71, 0x02}};
constexpr Guid kLibid{0x6B1D3A22, 0x4C7E, 0x4F0A, {0x9E, 0x21, 0x35, 0x0C, 0x8D, 0x44, 0x71, 0x02}};

// Shared by the objects, the class factory and DllCanUnloadNow.
ModuleLifeCount g_life;

// Declared early because kFuncs takes their addresses, while their bodies need CounterState.
void getValue(void* self, Variant* args, Variant& result);
void putValue(void* self, Variant* args, Variant& result);
void add(void* self, Variant* args, Variant& result);

constexpr ParamDesc kPutParams[] = {{u"value", ParamType::Long}};
// The default for times is 1. add reads args[1] without checking for absence, so it relies on the
// default being filled in before the call.
constexpr ParamDesc kAddParams[] = {
    {u"n", ParamType::Long},
    {u"times", ParamType::Integer, false, true, {ParamDefault::Int, 1, {}}},
};
// The getter and the putter share member id 1 and are told apart by the invoke kind.
constexpr FuncDesc kFuncs[] = {
    {u"Value", 1, INVOKE_PROPERTYGET, ParamType::Long, {}, &getValue},
    {u"Value", 1, INVOKE_PROPERTYPUT, ParamType::Void, kPutParams, &putValue},
    {u"Add", 2, INVOKE_FUNC, ParamType::Long, kAddParams, &add},
};
constexpr TypeInfo kTypeInfo{u"_Counter", kIid, kFuncs, u"Counter", kClsid};

// The value of one object; the module's life count counts the objects.
struct CounterState {
  CounterState() { g_life.ObjectCreated(); }
  ~CounterState() { g_life.ObjectDestroyed(); }
  // A copied state would be counted on destruction but not on creation.
  CounterState(const CounterState&) = delete;
  CounterState& operator=(const CounterState&) = delete;
  int32_t value = 0;
};
using Counter = automation_test::TestDispatch<CounterState>;

void getValue(void* self, Variant*, Variant& result) {
  result = Variant(automation_test::StateOf<CounterState>(self).value);
}
void putValue(void* self, Variant* args, Variant&) {
  automation_test::StateOf<CounterState>(self).value = args[0].AsLong();
}
void add(void* self, Variant* args, Variant& result) {
  CounterState& c = automation_test::StateOf<CounterState>(self);
  // Computed in 64 bits so that the range check sees the true sum: 2147483647 plus 1 times 1 gives
  // 2147483648 and raises. The value is stored only after the check, so an overflow leaves the
  // counter as it was.
  const int64_t sum = c.value + int64_t{args[0].AsLong()} * args[1].AsInteger();
  if (sum > INT32_MAX || sum < INT32_MIN)
    RaiseOverflow(u"KvornTest.Counter.Add");
  c.value = static_cast<int32_t>(sum);
  result = Variant(c.value);
}

// Only its address matters: it lies inside this library, which lets ModulePath find the library's
// own file.
const char kModuleAnchor = 0;

} // namespace

// C linkage keeps the names unmangled, so a host can look the entry points up by name.
#define KVORN_EXPORT extern "C" __attribute__((visibility("default")))

KVORN_EXPORT HRESULT DllGetClassObject(const Guid& clsid, const Guid& iid, void** out) {
  if (out == nullptr)
    return E_POINTER;
  *out = nullptr;
  if (clsid != kClsid)
    return CLASS_E_CLASSNOTAVAILABLE;
  // No exception may cross the C boundary, so whatever is thrown here becomes a result code.
  try {
    Ref<IClassFactory> f = MakeClassFactory(
        [] {
          // The host's test hook runs while no object exists yet (see ComponentTest).
          using Hook = void (*)();
          if (auto hook = reinterpret_cast<Hook>(::dlsym(RTLD_DEFAULT, "kvorn_test_on_create")))
            hook();
          return Ref<IDispatch>(new Counter(&kTypeInfo));
        },
        &g_life);
    // The caller's reference comes from QueryInterface; the local one is released on return.
    return f->QueryInterface(iid, out);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// S_FALSE is a success code too, so a host has to compare with S_OK before unloading.
KVORN_EXPORT HRESULT DllCanUnloadNow() {
  return g_life.CanUnload() ? S_OK : S_FALSE;
}

KVORN_EXPORT HRESULT DllRegisterServer() {
  return RunServerRegistration(u"KvornTest.DllRegisterServer", [] {
    ClassRegistration reg{kClsid, kProgId, "Apartment",
                          kLibid, "1.0",   ModulePath(&kModuleAnchor).string()};
    RegistryFile().Add(reg);
  });
}

// Removal goes by CLSID, so a numbered build leaves the entries of its siblings in place.
KVORN_EXPORT HRESULT DllUnregisterServer() {
  return RunServerRegistration(u"KvornTest.DllUnregisterServer",
                               [] { RegistryFile().Remove(kClsid); });
}

KVORN_EXPORT HRESULT DllGetErrorInfo(ExcepInfo* out) {
  if (out == nullptr)
    return E_POINTER;
  return GetErrorInfo(*out) ? S_OK : S_FALSE;
}
