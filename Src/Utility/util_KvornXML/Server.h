// The component server side of the library: the class registration data, the module's life
// count (what DllCanUnloadNow reports) and the in-process registration of the class.
#pragma once

#include "automation/Component.h"

namespace util_KvornXML {

// Live KvornXml objects and server locks of this module.
automation::ModuleLifeCount& ModuleLife() noexcept;

// CLSID, ProgID "util_KvornXML.KvornXml", ThreadingModel Apartment, type library id and 3.0.
automation::ClassRegistration ClassRegistrationData();

// A class factory that creates KvornXml objects.
automation::Ref<automation::IClassFactory> KvornXmlClassFactory();

// Puts the class into the process's in-process class table, so that
// automation::CreateObject(u"util_KvornXML.KvornXml") finds it. Runs once by itself when the
// library is linked in (the static library pulls the registering object file in with a linker
// option); calling it again is harmless.
void RegisterClassInProcess();

} // namespace util_KvornXML
