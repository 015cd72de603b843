// The four entry points of the component server. Registration writes the class, its ProgID,
// the threading model, the type library id and version and this library's path into the
// registration store file (automation::RegistryFile).
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/Server.h"

#include <dlfcn.h>

#include <exception>

using automation::HRESULT;

// Keeps the entry points visible to dlsym even when the library is built with hidden symbols.
#define KVORN_EXPORT __attribute__((visibility("default")))

extern "C" {

// These declarations carry the export attribute for the definitions below.
KVORN_EXPORT HRESULT DllGetClassObject(const automation::Guid& clsid, const automation::Guid& iid,
                                       void** out);
KVORN_EXPORT HRESULT DllCanUnloadNow();
KVORN_EXPORT HRESULT DllRegisterServer();
KVORN_EXPORT HRESULT DllUnregisterServer();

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
  try {
    Dl_info info{};
    // Looking up the function's own address yields the file this library was loaded from.
    if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || !info.dli_fname)
      return automation::SELFREG_E_CLASS;
    auto reg = util_KvornXML::ClassRegistrationData();
    // An absolute path stays valid when a later process starts in another directory.
    reg.serverPath = std::filesystem::absolute(info.dli_fname).string();
    automation::RegistryFile().Add(reg);
    return automation::S_OK;
  } catch (...) {
    return automation::SELFREG_E_CLASS;
  }
}

HRESULT DllUnregisterServer() {
  try {
    // Removal needs only the class id, not the library's path.
    automation::RegistryFile().Remove(util_KvornXML::CLSID_KvornXml);
    return automation::S_OK;
  } catch (...) {
    return automation::SELFREG_E_CLASS;
  }
}

} // extern "C"
