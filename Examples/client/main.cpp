// A client of the message library: it creates a message by ProgID, as automation clients do,
// drives it both through the C++ interface and by name, and prints the message.
//
//   kvorn_client [FILE]   loads FILE (or a built-in message) and prints it indented
#include "util_KvornXML/KvornXml.h"

#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/Text.h"

#include <iostream>

int main(int argc, char** argv) {
  using automation::Variant;
  try {
    automation::Ref<automation::IDispatch> obj =
        automation::CreateObject(u"util_KvornXML.KvornXml");
    void* p = nullptr;
    if (automation::Failed(obj->QueryInterface(util_KvornXML::IID__KvornXml, &p))) {
      std::cerr << "kvorn_client: the object has no _KvornXml interface\n";
      return 1;
    }
    auto msg =
        automation::Ref<util_KvornXML::_KvornXml>::adopt(static_cast<util_KvornXML::_KvornXml*>(p));

    if (argc > 1)
      msg->Load(automation::FromUtf8(argv[1]));
    else
      msg->loadXML(u"<Header><Date>2026-12-22</Date></Header><Line><Id>1</Id></Line>");
    // Late bound, by name, as a script would.
    Variant attrs(u"<Source version=\"3.0\"/>");
    automation::CallByName(obj.get(), u"CopyRootAttrs", automation::INVOKE_FUNC, &attrs, 1);

    std::cout << automation::ToUtf8(msg->GetXML()) << '\n';
    std::cout << automation::ToUtf8(msg->PrettyXML()) << '\n';
    return 0;
  } catch (const automation::Error& e) {
    std::cerr << "kvorn_client: " << e.what() << '\n';
    return 1;
  }
}
