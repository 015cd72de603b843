// Registration data of the class and its in-process registration. Linking the static library
// pulls this file in (the library's link interface names kvorn_util_KvornXML_InProcess as an
// undefined symbol), so the class is in the in-process table before main runs; a process that
// reaches KvornXml some other way can also call RegisterClassInProcess itself.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/Server.h"

#include <mutex>

namespace util_KvornXML {

automation::ModuleLifeCount& ModuleLife() noexcept {
  static automation::ModuleLifeCount life;
  return life;
}

automation::ClassRegistration ClassRegistrationData() {
  automation::ClassRegistration reg;
  reg.clsid = CLSID_KvornXml;
  reg.progId = kProgId;
  reg.threadingModel = "Apartment";
  reg.libid = LIBID_util_KvornXML;
  reg.typeLibVersion = "3.0";
  return reg;
}

automation::Ref<automation::IClassFactory> KvornXmlClassFactory() {
  return automation::MakeClassFactory(
      [] { return automation::Ref<automation::IDispatch>(KvornXml::Create()); }, &ModuleLife());
}

void RegisterClassInProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    automation::RegisterInProcessClass(ClassRegistrationData(), KvornXmlClassFactory());
  });
}

namespace {
const bool kRegistered = (RegisterClassInProcess(), true);
} // namespace

} // namespace util_KvornXML

// The anchor the static library's users reference through the linker.
extern "C" {
extern const int kvorn_util_KvornXML_InProcess;
const int kvorn_util_KvornXML_InProcess = util_KvornXML::kRegistered ? 1 : 0;
}
