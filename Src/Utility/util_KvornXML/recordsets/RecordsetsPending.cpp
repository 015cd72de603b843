// Members whose subsystem is still being built: each raises a "not implemented" error that
// names the member. Delete an entry as soon as its real definition lands.
#include "util_KvornXML/KvornXml.h"

#include "automation/Error.h"

namespace util_KvornXML {
namespace {
[[noreturn]] void NotImplemented(std::u16string_view member) {
  automation::Error::Raise(automation::E_NOTIMPL, kClassSource,
                           std::u16string(member) + u" is not implemented yet");
}
} // namespace

automation::Ref<_KvornXml> KvornXml::ExtractMRS(std::u16string&) {
  NotImplemented(u"ExtractMRS");
}
automation::Ref<_KvornXml> KvornXml::ExtractMsg(std::u16string&) {
  NotImplemented(u"ExtractMsg");
}
void KvornXml::MergeMRS(std::u16string_view, const Ref<_KvornXml>&) {
  NotImplemented(u"MergeMRS");
}
void KvornXml::MergeMsg(std::u16string_view, const Ref<_KvornXml>&) {
  NotImplemented(u"MergeMsg");
}
void KvornXml::AppendMsg(std::u16string_view) {
  NotImplemented(u"AppendMsg");
}
void KvornXml::AppendSibling(const Ref<_KvornXml>&) {
  NotImplemented(u"AppendSibling");
}
void KvornXml::AppendChild(std::u16string_view, const Ref<_KvornXml>&) {
  NotImplemented(u"AppendChild");
}
automation::Variant KvornXml::GetMRSCount(std::u16string_view) {
  NotImplemented(u"GetMRSCount");
}

} // namespace util_KvornXML
