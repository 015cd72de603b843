// The entry points of the component server. Registration writes the class, its ProgID, the
// threading model, the type library id and version and this library's path into the
// registration store file (automation::RegistryFile); when it fails, DllGetErrorInfo gives the
// host the reason.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/Server.h"

#include "automation/Error.h"

#include <dlfcn.h>

#include <exception>

using automation::HRESULT;

// Keeps the entry points visible to dlsym even when the library is built with hidden symbols.
#define KVORN_EXPORT __attribute__((visibility("default")))

extern "C" {

KVORN_EXPORT HRESULT DllGetClassObject(const automation::Guid& clsid, const automation::Guid& iid,
                                       void** out);
KVORN_EXPORT HRESULT DllCanUnloadNow();
KVORN_EXPORT HRESULT DllRegisterServer();
KVORN_EXPORT HRESULT DllUnregisterServer();
KVORN_EXPORT HRESULT DllGetErrorInfo(automation::ExcepInfo* out);

// The out pointer is cleared before the class is checked, so a caller sees null after an unknown
// class id. Exceptions become result codes because they must not cross the C interface.
HRESULT DllGetClassObject(const automation::Guid& clsid, const automation::Guid& iid, void** out) {
  if (!out)
    return automation::E_POINTER;
  *out = nullptr;
  if (!(clsid == util_KvornXML::CLSID_KvornXml))
    return automation::CLASS_E_CLASSNOTAVAILABLE;
  try {
    return util_KvornXML::KvornXmlClassFactory()->QueryInterface(iid, out);
  } catch (const std::bad_alloc&) {
    return automation::E_OUTOFMEMORY;
  } catch (...) {
    return automation::E_FAIL;
  }
}

HRESULT DllCanUnloadNow() {
  // S_FALSE tells the host to keep the library loaded.
  return util_KvornXML::ModuleLife().CanUnload() ? automation::S_OK : automation::S_FALSE;
}

HRESULT DllRegisterServer() {
  return automation::RunServerRegistration(u"DllRegisterServer", [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || !info.dli_fname)
      automation::Error::Raise(automation::SELFREG_E_CLASS, u"DllRegisterServer",
                               u"Cannot tell the path of the server library");
    auto reg = util_KvornXML::ClassRegistrationData();
    reg.serverPath = std::filesystem::absolute(info.dli_fname).string();
    automation::RegistryFile().Add(reg);
  });
}

HRESULT DllUnregisterServer() {
  return automation::RunServerRegistration(u"DllUnregisterServer", [] {
    automation::RegistryFile().Remove(util_KvornXML::CLSID_KvornXml);
  });
}

HRESULT DllGetErrorInfo(automation::ExcepInfo* out) {
  if (!out)
    return automation::E_POINTER;
  return automation::GetErrorInfo(*out) ? automation::S_OK : automation::S_FALSE;
}

} // extern "C"
