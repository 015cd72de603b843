// The UTF-8 entry points beside the interface: an object of this class takes its direct way
// (KvornXml's own members), any other is served through the interface and the conversions.
#include "util_KvornXML/MessageBytes.h"

#include "util_KvornXML/KvornXml.h"

#include "automation/Text.h"

namespace util_KvornXML {

namespace {

KvornXml* Own(_KvornXml& message) noexcept {
  return dynamic_cast<KvornXml*>(&message);
}

} // namespace

void LoadXmlUtf8(_KvornXml& message, std::string_view bytes) {
  if (KvornXml* own = Own(message))
    own->LoadXmlUtf8(bytes);
  else
    message.loadXML(automation::FromUtf8(bytes));
}

void GetXmlUtf8(_KvornXml& message, std::string& out) {
  if (KvornXml* own = Own(message))
    own->GetXmlUtf8(out);
  else
    out = automation::ToUtf8(message.GetXML());
}

std::string GetXmlUtf8(_KvornXml& message) {
  std::string out;
  GetXmlUtf8(message, out);
  return out;
}

void PrettyXmlUtf8(_KvornXml& message, std::string& out) {
  if (KvornXml* own = Own(message))
    own->PrettyXmlUtf8(out);
  else
    out = automation::ToUtf8(message.PrettyXML());
}

void PrettyXmlUtf8(_KvornXml& message, ByteSink& sink) {
  if (KvornXml* own = Own(message)) {
    own->PrettyXmlUtf8(sink);
    return;
  }
  const std::string text = automation::ToUtf8(message.PrettyXML());
  if (!text.empty())
    sink.write(text.data(), text.size());
}

} // namespace util_KvornXML
