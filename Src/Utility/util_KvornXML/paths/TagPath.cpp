// Tag paths: qualifying a path for the message, its last step, the record-set form of a path,
// and the choice of the node a field path is resolved on.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/paths/PathSupport.h"

#include "util_KvornXML/message/MessageForm.h"

#include "automation/Error.h"

namespace util_KvornXML {

std::u16string KvornXml::QualifyPath(std::u16string_view p) {
  return message::QualifyPath(p);
}

std::u16string KvornXml::GetTailTag(std::u16string_view strTag) {
  const size_t slash = strTag.rfind(u'/');
  if (slash == std::u16string_view::npos)
    return std::u16string(strTag);
  return std::u16string(strTag.substr(slash + 1));
}

std::u16string KvornXml::PrcsPathTag(std::u16string_view strTag) {
  std::u16string out;
  out.reserve(strTag.size());
  for (const char16_t c : strTag) {
    if (c == u'/')
      out.append(message::kRecordsStep).push_back(u'/');
    else
      out.push_back(c);
  }
  return out;
}

namespace paths {

xmldom::Ref<xmldom::Node> RequireRecord(xmldom::Ref<xmldom::Node> record) {
  if (!record)
    automation::RaiseObjectNotSet(kRuntimeSource);
  return record;
}

bool WalkMatchesQualifiedPath(std::u16string_view qualified) noexcept {
  return qualified.starts_with(message::kBelowRoot);
}

} // namespace paths
} // namespace util_KvornXML
