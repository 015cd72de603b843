// The message server library through the component host: registration record, creation by
// ProgID, late-bound calls with coercion, errors crossing Invoke, and release of the library
// when DllCanUnloadNow allows it.
#include "AutomationTestSupport.h"

#include "automation/Component.h"
#include "automation/Error.h"

#include <gtest/gtest.h>

using namespace automation;
namespace fs = std::filesystem;

namespace {

constexpr char16_t kProgId[] = u"util_KvornXML.KvornXml";

// Each test registers the library into a registration store of its own.
class ServerLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    std::string diagnostic;
    ASSERT_EQ(CallServerRegistration(KVORN_SERVER_LIBRARY, false, &diagnostic), S_OK) << diagnostic;
  }
  automation_test::PrivateRegistry registry_;
};

bool libraryLoaded() {
  return automation_test::LibraryLoaded(KVORN_SERVER_LIBRARY);
}

TEST_F(ServerLibrary, RegistersItsClassWithItsOwnPath) {
  const std::optional<ClassRegistration> reg = RegistryFile().FindByProgId(kProgId);
  ASSERT_TRUE(reg.has_value());
  EXPECT_EQ(reg->progId, kProgId);
  EXPECT_EQ(reg->threadingModel, "Apartment");
  EXPECT_EQ(reg->typeLibVersion, "3.0");
  EXPECT_NE(reg->libid, Guid{});
  EXPECT_EQ(fs::weakly_canonical(reg->serverPath), fs::weakly_canonical(KVORN_SERVER_LIBRARY));

  ASSERT_EQ(CallServerRegistration(KVORN_SERVER_LIBRARY, true), S_OK);
  EXPECT_FALSE(RegistryFile().FindByProgId(kProgId).has_value());
}

TEST_F(ServerLibrary, ObjectsComeFromTheLoadedLibraryAndItUnloadsWhenUnused) {
  Ref<IDispatch> a = CreateObject(kProgId);
  ASSERT_TRUE(libraryLoaded());
  Variant text(u"<KvornMSG><Name>x</Name></KvornMSG>");
  CallByName(a.get(), u"loadxml", INVOKE_FUNC, &text, 1);
  EXPECT_EQ(CallByName(a.get(), u"GetXML", INVOKE_FUNC).AsString(),
            u"<KvornMSG><Name>x</Name></KvornMSG>");

  // A second object shares nothing with the first.
  Ref<IDispatch> b = CreateObject(kProgId);
  EXPECT_EQ(CallByName(b.get(), u"XML", INVOKE_PROPERTYGET).AsString(), u"<KvornMSG/>");

  // Coercion at the boundary: a 16-bit parameter refuses 40000 with 6 (overflow).
  Variant status(int32_t{40000});
  Variant arg = Variant::RefTo(&status);
  EXPECT_EQ(automation_test::ErrorRaisedBy([&] {
              CallByName(a.get(), u"SetIntStatus", INVOKE_FUNC, &arg, 1);
            }).Number(),
            kErrOverflow);

  a = nullptr;
  EXPECT_EQ(FreeUnusedLibraries(kUnloadNow), 0u) << "an object is still alive";
  EXPECT_TRUE(libraryLoaded());
  b = nullptr;
  // The host lets go of the library once its DllCanUnloadNow allows it. (The loader may still
  // keep the file mapped: thread-local caches with destructors pin a library to their thread.)
  EXPECT_EQ(FreeUnusedLibraries(kUnloadNow), 1u);
  // Created again after that, through a fresh load.
  Ref<IDispatch> c = CreateObject(kProgId);
  EXPECT_EQ(CallByName(c.get(), u"GetXML", INVOKE_FUNC).AsString(), u"<KvornMSG/>");
  c = nullptr;
  EXPECT_EQ(FreeUnusedLibraries(kUnloadNow), 1u);
}

} // namespace
