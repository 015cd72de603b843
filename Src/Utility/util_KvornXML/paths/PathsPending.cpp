// Members whose subsystem is still being built: each raises a "not implemented" error that
// names the member. Delete an entry as soon as its real definition lands.
#include "util_KvornXML/KvornXml.h"

#include "automation/Error.h"

namespace util_KvornXML {
namespace {
// Because this is marked noreturn, members with a return type, such as GetTailTag, need no return
// statement after the call. For that member the error text reads "GetTailTag is not implemented
// yet".
[[noreturn]] void NotImplemented(std::u16string_view member) {
  automation::Error::Raise(automation::E_NOTIMPL, kClassSource,
                           std::u16string(member) + u" is not implemented yet");
}
} // namespace

void KvornXml::Generate(std::u16string_view, std::u16string_view, bool) {
  NotImplemented(u"Generate");
}
// GenerateAttribute calls this for a missing field, so the error leaves it before its own null
// check on the element.
xmldom::Ref<xmldom::Element> KvornXml::GenerateElement(std::u16string_view, std::u16string_view,
                                                       bool) {
  NotImplemented(u"GenerateElement");
}
void KvornXml::GenerateAttribute(std::u16string_view, std::u16string_view, std::u16string_view,
                                 bool) {
  NotImplemented(u"GenerateAttribute");
}
void KvornXml::SetAttribute(std::u16string_view, std::u16string_view, std::u16string_view, bool) {
  NotImplemented(u"SetAttribute");
}
void KvornXml::Revise(std::u16string_view, std::u16string_view, bool) {
  NotImplemented(u"Revise");
}
void KvornXml::Delete(std::u16string&) {
  NotImplemented(u"Delete");
}
// RevisePath needs this name before it moves any children, so an error here leaves the tree
// unchanged.
std::u16string KvornXml::GetTailTag(std::u16string_view) {
  NotImplemented(u"GetTailTag");
}
std::u16string KvornXml::PrcsPathTag(std::u16string_view) {
  NotImplemented(u"PrcsPathTag");
}
void KvornXml::RevisePath(std::u16string_view, std::u16string_view) {
  NotImplemented(u"RevisePath");
}
// GenerateAttribute and RevisePath call this only in message context, ahead of any lookup; their
// record contexts use the tag as given.
std::u16string KvornXml::QualifyPath(std::u16string_view) {
  NotImplemented(u"QualifyPath");
}
void KvornXml::CreateNode(std::u16string_view) {
  NotImplemented(u"CreateNode");
}

} // namespace util_KvornXML
