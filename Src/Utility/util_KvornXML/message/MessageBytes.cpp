// The UTF-8 entry points and the reads without a copy beside the interface: an object of this
// class takes its direct way (KvornXml's own members), any other is served through the
// interface (and the conversions).
#include "util_KvornXML/MessageBytes.h"
#include "util_KvornXML/MessageViews.h"

#include "util_KvornXML/KvornXml.h"

#include "automation/Text.h"

#include <typeinfo>

namespace util_KvornXML {

namespace {

// KvornXml is final: its objects are told by their type alone, which costs less than a cast
// that searches the hierarchy (readers call this once per field).
KvornXml* Own(_KvornXml& message) noexcept {
  return typeid(message) == typeid(KvornXml) ? static_cast<KvornXml*>(&message) : nullptr;
}

// The text a view of another object's value refers to: the thread's last one.
std::u16string_view Held(std::u16string text) {
  thread_local std::u16string held;
  held = std::move(text);
  return held;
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

std::u16string_view QueryView(_KvornXml& message, std::u16string_view strTag) {
  if (KvornXml* own = Own(message))
    return own->QueryView(strTag);
  return Held(message.Query(strTag));
}

std::u16string_view TagsView(_KvornXml& message, int16_t intIndex, KMSGTagType elType) {
  if (KvornXml* own = Own(message))
    return own->TagsView(intIndex, elType);
  return Held(message.Tags(intIndex, elType));
}

} // namespace util_KvornXML
