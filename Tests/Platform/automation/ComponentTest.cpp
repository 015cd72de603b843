// Component hosting: class factories, the in-process class table, creation by ProgID through
// the registry file and a real server library, and unloading by DllCanUnloadNow.
#include "AutomationTestSupport.h"

#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/TypeInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace automation;
namespace fs = std::filesystem;

// Called by the test server while it is creating an object, before the object exists.
bool g_unloadDuringCreate = false;
// Sum of what FreeUnusedLibraries returned from inside the hook below, so one library unloaded
// during a creation leaves it above zero.
size_t g_unloadedDuringCreate = 0;
// C linkage keeps the name unmangled and default visibility lets it be exported, so a separately
// built library can bind to it by name.
extern "C" __attribute__((visibility("default"))) void kvorn_test_on_create() {
  if (g_unloadDuringCreate)
    g_unloadedDuringCreate += FreeUnusedLibraries(kUnloadNow);
}

namespace {

// The test server's class (testserver/TestServer.cpp).
constexpr Guid kCounterClsid{
    0x6B1D3A20, 0x4C7E, 0x4F0A, {0x9E, 0x21, 0x35, 0x0C, 0x8D, 0x44, 0x71, 0x02}};

// A registry file of its own for each test, named by $KVORN_REGISTRY.
class ComponentTest : public ::testing::Test {
protected:
  automation_test::PrivateRegistry registry_;
  const fs::path dir_ = registry_.Dir();
  const fs::path registryFile_ = registry_.File();
};

// A small object for the in-process table, with a tag to tell it apart; counts itself in a
// life count.
struct ThingState {
  ThingState(ModuleLifeCount* life, int tag) : life(life), tag(tag) { life->ObjectCreated(); }
  ~ThingState() { life->ObjectDestroyed(); }
  ThingState(const ThingState&) = delete;
  ThingState& operator=(const ThingState&) = delete;
  ModuleLifeCount* life;
  int tag;
};
using Thing = automation_test::TestDispatch<ThingState>;

// The CLSID depends on n alone, so calling this again with the same n and an empty ProgID yields
// the key needed to unregister the class.
ClassRegistration thingClass(uint32_t n, std::u16string progId) {
  ClassRegistration reg;
  reg.clsid = Guid{n, 0x5151, 0x5252, {9, 9, 9, 9, 9, 9, 9, 9}};
  reg.progId = std::move(progId);
  return reg;
}

int tagOf(const Ref<IDispatch>& obj) {
  return static_cast<Thing*>(obj.get())->state.tag;
}

void expectCannotCreate(std::u16string_view progId, std::u16string_view cause) {
  const Error e = automation_test::ErrorRaisedBy([&] { CreateObject(progId); });
  const std::u16string& d = e.Description();
  EXPECT_EQ(e.Number(), kErrCannotCreateObject) << std::string(progId.begin(), progId.end());
  EXPECT_EQ(d.rfind(u"Cannot create object '" + std::u16string(progId) + u"'", 0), 0u)
      << std::string(d.begin(), d.end());
  EXPECT_NE(d.find(cause), std::u16string::npos) << std::string(d.begin(), d.end());
}

bool serverLoaded() {
  return automation_test::LibraryLoaded(KVORN_TEST_SERVER);
}

TEST_F(ComponentTest, ClassFactoryCreatesRefusesAggregationAndCountsLocks) {
  ModuleLifeCount life;
  Ref<IClassFactory> f =
      MakeClassFactory([&life] { return Ref<IDispatch>(new Thing(nullptr, &life, 1)); }, &life);
  void* out = nullptr;
  EXPECT_EQ(f->CreateInstance(reinterpret_cast<IUnknown*>(f.get()), IID_IDispatch, &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_TRUE(life.CanUnload()) << "the refused object is gone again";
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IDispatch, &out), S_OK);
  Ref<IDispatch> obj = Ref<IDispatch>::adopt(static_cast<IDispatch*>(out));
  EXPECT_EQ(life.Objects(), 1);
  obj = nullptr;
  EXPECT_TRUE(life.CanUnload());
  EXPECT_EQ(f->LockServer(true), S_OK);
  EXPECT_FALSE(life.CanUnload());
  EXPECT_EQ(f->LockServer(false), S_OK);
  EXPECT_TRUE(life.CanUnload());
  EXPECT_EQ(f->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
}

TEST_F(ComponentTest, InProcessClassesAreCreatedByProgIdInAnyCase) {
  ModuleLifeCount life;
  auto factory = [&life](int tag) {
    return MakeClassFactory(
        [&life, tag] { return Ref<IDispatch>(new Thing(nullptr, &life, tag)); });
  };
  RegisterInProcessClass(thingClass(1, u"Test.Thing"), factory(1));
  EXPECT_EQ(tagOf(CreateObject(u"test.THING")), 1);
  RegisterInProcessClass(thingClass(2, u"Test.Thing"), factory(2)); // the last one wins
  EXPECT_EQ(tagOf(CreateObject(u"Test.Thing")), 2);
  UnregisterInProcessClass(thingClass(2, u"").clsid);
  expectCannotCreate(u"Test.Thing", u"no class of this ProgID");
  EXPECT_TRUE(life.CanUnload());
}

TEST_F(ComponentTest, InProcessFactoryFailureIsReported) {
  // The creator throws an Error with number 5, but the caller sees only the general failure status
  // E_FAIL, 0x80004005, in the creation message.
  RegisterInProcessClass(thingClass(3, u"Test.Broken"), MakeClassFactory([]() -> Ref<IDispatch> {
                           Error::Raise(5, u"Broken", u"cannot build");
                         }));
  expectCannotCreate(u"Test.Broken", u"the class factory of the class linked into this process "
                                     u"failed with 0x80004005");
  // The in-process table outlives the test, so the entry is taken out again.
  UnregisterInProcessClass(thingClass(3, u"").clsid);
}

TEST_F(ComponentTest, RegisteredServerIsLoadedCreatedAndUnloadedWhenUnused) {
  std::string diagnostic = "unset";
  // The flag selects the direction: false registers the server, true unregisters it.
  ASSERT_EQ(CallServerRegistration(KVORN_TEST_SERVER, false, &diagnostic), S_OK) << diagnostic;
  // The string started as "unset", so this shows that success clears it.
  EXPECT_EQ(diagnostic, "");
  const std::optional<ClassRegistration> reg = RegistryFile().FindByProgId(u"KvornTest.Counter");
  ASSERT_TRUE(reg.has_value());
  EXPECT_EQ(reg->clsid, kCounterClsid);
  EXPECT_EQ(reg->threadingModel, "Apartment");
  EXPECT_EQ(fs::path(reg->serverPath), fs::weakly_canonical(KVORN_TEST_SERVER));
  EXPECT_FALSE(serverLoaded()) << "registration does not keep the library loaded";

  Ref<IDispatch> a = CreateObject(u"kvorntest.counter");
  Ref<IDispatch> b = CreateObject(u"KvornTest.Counter");
  EXPECT_TRUE(serverLoaded());
  // The text "20" is converted to a number. Two arguments take the counter from 0 to 20 * 2 = 40;
  // passing only the first adds 20 * 1, giving 60, so the second argument defaults to 1 and the
  // total is kept between calls.
  Variant args[] = {Variant(u"20"), Variant(int16_t{2})};
  EXPECT_EQ(CallByName(a.get(), u"Add", INVOKE_FUNC, args, 2).AsLong(), 40);
  EXPECT_EQ(CallByName(a.get(), u"add", INVOKE_FUNC, args, 1).AsLong(), 60);
  EXPECT_EQ(CallByName(b.get(), u"Value", INVOKE_PROPERTYGET).AsLong(), 0)
      << "objects share nothing";

  a = nullptr;
  EXPECT_EQ(FreeUnusedLibraries(kUnloadNow), 0u) << "one object is still alive";
  EXPECT_TRUE(serverLoaded());
  b = nullptr;
  // The return value is the number of libraries unloaded, here the one test server.
  EXPECT_EQ(FreeUnusedLibraries(kUnloadNow), 1u);
  EXPECT_FALSE(serverLoaded());

  // Loaded again on demand.
  EXPECT_EQ(
      CallByName(CreateObject(u"KvornTest.Counter").get(), u"Value", INVOKE_PROPERTYGET).AsLong(),
      0);
  // The temporary object above was released at the end of its statement, so nothing holds the
  // library any more.
  EXPECT_EQ(FreeUnusedLibraries(kUnloadNow), 1u);

  ASSERT_EQ(CallServerRegistration(KVORN_TEST_SERVER, true, &diagnostic), S_OK) << diagnostic;
  EXPECT_FALSE(RegistryFile().FindByProgId(u"KvornTest.Counter").has_value());
  expectCannotCreate(u"KvornTest.Counter", u"no class of this ProgID");
}

TEST_F(ComponentTest, ServerIsNotUnloadedWhileCreatingAnObject) {
  ASSERT_EQ(CallServerRegistration(KVORN_TEST_SERVER, false), S_OK);
  // The hook now tries to unload everything unused in the middle of CreateObject. No object exists
  // yet to keep the server in use, so the creation in progress has to do so itself.
  g_unloadDuringCreate = true;
  Ref<IDispatch> obj = CreateObject(u"KvornTest.Counter");
  g_unloadDuringCreate = false;
  EXPECT_EQ(g_unloadedDuringCreate, 0u);
  EXPECT_TRUE(serverLoaded());
  EXPECT_EQ(CallByName(obj.get(), u"Value", INVOKE_PROPERTYGET).AsLong(), 0);
  obj = nullptr;
  EXPECT_EQ(FreeUnusedLibraries(kUnloadNow), 1u);
}

TEST_F(ComponentTest, ThreadsCreateAndUnloadConcurrently) {
  ASSERT_EQ(CallServerRegistration(KVORN_TEST_SERVER, false), S_OK);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&failures, t] {
      // Each round uses a fresh object, so the result must equal the single amount added: the
      // thread with t = 2 expects 3 every time. Any other value would mean state shared between
      // objects.
      for (int i = 0; i < 50; ++i) {
        Ref<IDispatch> obj = CreateObject(u"KvornTest.Counter");
        Variant n(int32_t{t + 1});
        if (CallByName(obj.get(), u"Add", INVOKE_FUNC, &n, 1).AsLong() != t + 1)
          ++failures;
        obj = nullptr;
        // Another thread may still be inside the last Release: the library must stay.
        FreeUnusedLibraries();
      }
    });
  for (std::thread& th : threads)
    th.join();
  EXPECT_EQ(failures.load(), 0);
  // All workers have been joined, so no thread can still be running server code and unloading
  // without a delay is possible.
  FreeUnusedLibraries(kUnloadNow);
  EXPECT_FALSE(serverLoaded());
}

TEST_F(ComponentTest, UnusedServerIsUnloadedOnlyOnceTheDelayHasPassed) {
  using std::chrono::milliseconds;
  ASSERT_EQ(CallServerRegistration(KVORN_TEST_SERVER, false), S_OK);
  auto useOnce = [] {
    EXPECT_EQ(
        CallByName(CreateObject(u"KvornTest.Counter").get(), u"Value", INVOKE_PROPERTYGET).AsLong(),
        0);
  };
  useOnce();
  // The delay runs from the first call that finds the library unused, not from the last Release.
  // This call starts it and the next one comes too early.
  EXPECT_EQ(FreeUnusedLibraries(), 0u) << "first found unused now";
  EXPECT_EQ(FreeUnusedLibraries(), 0u) << "the default delay has not passed";
  EXPECT_TRUE(serverLoaded());

  const milliseconds delay{30};
  // Sleeps 60 ms against a delay of 30 ms. If the creation below did not restart the delay, the
  // following call would unload the library.
  std::this_thread::sleep_for(delay * 2);
  useOnce(); // a creation starts the delay again
  EXPECT_EQ(FreeUnusedLibraries(delay), 0u);
  {
    Ref<IDispatch> held = CreateObject(u"KvornTest.Counter");
    // Time spent with a live object does not count, even when it exceeds the delay.
    std::this_thread::sleep_for(delay * 2);
    EXPECT_EQ(FreeUnusedLibraries(delay), 0u) << "an object is alive";
  }
  // The held object died at the closing brace, but the wait starts only with this call, so 60 ms
  // more are needed before the unload succeeds.
  EXPECT_EQ(FreeUnusedLibraries(delay), 0u) << "found unused again only now";
  EXPECT_TRUE(serverLoaded());
  std::this_thread::sleep_for(delay * 2);
  EXPECT_EQ(FreeUnusedLibraries(delay), 1u);
  EXPECT_FALSE(serverLoaded());
}

TEST_F(ComponentTest, CreationFailuresSayWhy) {
  const std::string server = fs::weakly_canonical(KVORN_TEST_SERVER).string();
  // A library that is not a server: the C library this test runs on.
  const std::string notServer = ModulePath(reinterpret_cast<const void*>(&std::fclose)).string();
  ASSERT_FALSE(notServer.empty());
  const std::string missing = (dir_ / "missing.so").string();
  struct Row {
    std::u16string progId;
    std::string line;
    std::u16string cause;
  } rows[] = {
      {u"Not.There", "", u"no class of this ProgID is linked into this process or registered in"},
      {u"No.Server", "{11111111-0000-0000-0000-000000000001}\tProgID=No.Server",
       u"names no server library"},
      {u"Relative.Server",
       "{11111111-0000-0000-0000-000000000002}\tProgID=Relative.Server\tServer=lib/x.so",
       u"the server path 'lib/x.so' registered for {11111111-0000-0000-0000-000000000002} is not "
       u"absolute"},
      {u"Missing.Library",
       "{11111111-0000-0000-0000-000000000003}\tProgID=Missing.Library\tServer=" + missing,
       u"cannot load the server library '" + fs::path(missing).u16string() + u"'"},
      {u"Not.A.Server",
       "{11111111-0000-0000-0000-000000000004}\tProgID=Not.A.Server\tServer=" + notServer,
       u"does not export DllGetClassObject"},
      {u"Unknown.Class",
       "{11111111-0000-0000-0000-000000000005}\tProgID=Unknown.Class\tServer=" + server,
       u"DllGetClassObject of '" + fs::path(server).u16string() +
           u"' failed for {11111111-0000-0000-0000-000000000005} with 0x80040111"},
      {u"", "", u"the ProgID is empty"},
  };
  for (const Row& r : rows) {
    std::ofstream(registryFile_) << r.line << "\n";
    expectCannotCreate(r.progId, r.cause);
  }
  fs::remove(registryFile_);
  fs::create_directory(registryFile_);
  expectCannotCreate(u"Any.Thing", u"the registry cannot be read: Cannot use the registry file '" +
                                       registryFile_.u16string() +
                                       u"': it is a folder, not a regular file");
  FreeUnusedLibraries(kUnloadNow);
}

TEST_F(ComponentTest, RegistrationFailuresSayWhy) {
  std::string diagnostic;
  EXPECT_EQ(CallServerRegistration(dir_ / "none.so", false, &diagnostic), CO_E_DLLNOTFOUND);
  EXPECT_NE(diagnostic.find("none.so"), std::string::npos) << diagnostic;
  const fs::path notServer = ModulePath(reinterpret_cast<const void*>(&std::fclose));
  EXPECT_EQ(CallServerRegistration(notServer, true, &diagnostic), CO_E_ERRORINDLL);
  EXPECT_NE(diagnostic.find("does not export DllUnregisterServer"), std::string::npos)
      << diagnostic;
  // The registry cannot be written (its folder is a file): the server's own failure status.
  registry_.NameFile(registryFile_ / "below-a-file");
  std::ofstream(registryFile_) << "x";
  EXPECT_EQ(CallServerRegistration(KVORN_TEST_SERVER, false, &diagnostic), SELFREG_E_CLASS);
  EXPECT_EQ(diagnostic.rfind("DllRegisterServer of '", 0), 0u) << diagnostic;
  EXPECT_NE(diagnostic.find("failed with 0x80040201: Cannot create the folder of the registry "
                            "file '" +
                            (registryFile_ / "below-a-file").string() + "': "),
            std::string::npos)
      << diagnostic;
}

TEST(ModulePath, NamesTheFileHoldingAnAddress) {
  // Static storage places the variable in the executable's own image; a local on the stack would
  // belong to no module file.
  static const int here = 0;
  EXPECT_EQ(ModulePath(&here), fs::weakly_canonical("/proc/self/exe"));
  EXPECT_TRUE(ModulePath(nullptr).empty());
}

} // namespace
