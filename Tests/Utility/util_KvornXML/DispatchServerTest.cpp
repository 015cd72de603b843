// The component server: creation by ProgID in-process and through the registration store
// file, the class factory, the life count, and the four entry points of the shared library.
#include "MessageTestSupport.h"

#include "util_KvornXML/Server.h"

#include "automation/Component.h"

#include <gtest/gtest.h>

#include <filesystem>

extern "C" {
automation::HRESULT DllGetClassObject(const automation::Guid& clsid, const automation::Guid& iid,
                                      void** out);
automation::HRESULT DllCanUnloadNow();
}

namespace util_KvornXML {
namespace {

using automation::CallByName;
using automation::INVOKE_FUNC;
using automation::Variant;

TEST(DispatchServer, CreateObjectFindsTheLinkedInClass) {
  auto obj = automation::CreateObject(kProgId);
  ASSERT_TRUE(obj);
  void* p = nullptr;
  ASSERT_EQ(obj->QueryInterface(IID__KvornXml, &p), automation::S_OK);
  automation::Ref<_KvornXml> m = automation::Ref<_KvornXml>::adopt(static_cast<_KvornXml*>(p));
  m->loadXML(u"<A>1</A>");
  EXPECT_EQ(CallByName(obj.get(), u"GetXML", INVOKE_FUNC).ToString(),
            u"<KvornMSG><A>1</A></KvornMSG>");
  // Objects are independent of each other.
  auto other = automation::CreateObject(u"util_KvornXML.KvornXml");
  EXPECT_EQ(CallByName(other.get(), u"GetXML", INVOKE_FUNC).ToString(), u"<KvornMSG/>");
}

TEST(DispatchServer, ClassFactoryAndLifeCount) {
  void* p = nullptr;
  EXPECT_EQ(DllGetClassObject(IID__KvornXml, automation::IID_IClassFactory, &p),
            automation::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(DllGetClassObject(CLSID_KvornXml, automation::IID_IClassFactory, &p), automation::S_OK);
  auto factory =
      automation::Ref<automation::IClassFactory>::adopt(static_cast<automation::IClassFactory*>(p));
  EXPECT_EQ(DllCanUnloadNow(), automation::S_OK);

  void* q = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID__KvornXml, &q), automation::S_OK);
  auto m = automation::Ref<_KvornXml>::adopt(static_cast<_KvornXml*>(q));
  EXPECT_EQ(m->GetXML(), u"<KvornMSG/>");
  EXPECT_EQ(DllCanUnloadNow(), automation::S_FALSE) << "an object is alive";
  m = nullptr;
  EXPECT_EQ(DllCanUnloadNow(), automation::S_OK);
  factory->LockServer(true);
  EXPECT_EQ(DllCanUnloadNow(), automation::S_FALSE) << "the server is locked";
  factory->LockServer(false);
  EXPECT_EQ(DllCanUnloadNow(), automation::S_OK);
}

// A registration store of the test's own.
class RegistryServer : public ::testing::Test {
protected:
  void TearDown() override {
    // Back to the linked-in class for the other tests of this process.
    automation::RegisterInProcessClass(ClassRegistrationData(), KvornXmlClassFactory());
  }
  automation_test::PrivateRegistry store_;
  const std::filesystem::path registry_ = store_.File();
};

TEST_F(RegistryServer, RegisteredSharedLibraryServesCreateObject) {
  const std::filesystem::path server = KVORN_SERVER_LIB;
  std::string diagnostic;
  ASSERT_EQ(automation::CallServerRegistration(server, false, &diagnostic), automation::S_OK)
      << diagnostic;

  auto entry = automation::RegistryFile(registry_).FindByProgId(kProgId);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->clsid, CLSID_KvornXml);
  EXPECT_EQ(entry->threadingModel, "Apartment");
  EXPECT_EQ(entry->libid, LIBID_util_KvornXML);
  EXPECT_EQ(entry->typeLibVersion, "3.0");
  EXPECT_EQ(std::filesystem::weakly_canonical(entry->serverPath),
            std::filesystem::weakly_canonical(server));

  // Without the linked-in class the object comes from the registered library.
  automation::UnregisterInProcessClass(CLSID_KvornXml);
  {
    auto obj = automation::CreateObject(kProgId);
    ASSERT_TRUE(obj);
    Variant text(u"<A>1</A>");
    CallByName(obj.get(), u"loadXML", INVOKE_FUNC, &text, 1);
    EXPECT_EQ(CallByName(obj.get(), u"GetXML", INVOKE_FUNC).ToString(),
              u"<KvornMSG><A>1</A></KvornMSG>");
    EXPECT_EQ(CallByName(obj.get(), u"PrettyXML", INVOKE_FUNC).ToString(),
              u"<KvornMSG>\r\n\t<A>\r\n\t\t1\r\n\t</A>\r\n</KvornMSG>");
  }

  ASSERT_EQ(automation::CallServerRegistration(server, true, &diagnostic), automation::S_OK)
      << diagnostic;
  EXPECT_FALSE(automation::RegistryFile(registry_).FindByProgId(kProgId));
  auto e = testing::ErrorRaisedBy([] { automation::CreateObject(kProgId); });
  EXPECT_EQ(e.Number(), automation::kErrCannotCreateObject);
}

} // namespace
} // namespace util_KvornXML
