// Members whose subsystem is still being built: each raises a "not implemented" error that
// names the member. Delete an entry as soon as its real definition lands.
#include "util_KvornXML/KvornXml.h"

#include "automation/Error.h"

namespace util_KvornXML {
namespace {
// Gives cursor, editing and query members of KvornXml bodies that consist of one call to a shared
// helper. The helper appends a fixed phrase to the member's name, so MoveNext raises "MoveNext is
// not implemented yet", with E_NOTIMPL as the number and kClassSource as the source. Arguments are
// left unnamed and unread, and no state of the object changes before the error.
[[noreturn]] void NotImplemented(std::u16string_view member) {
  automation::Error::Raise(automation::E_NOTIMPL, kClassSource,
                           std::u16string(member) + u" is not implemented yet");
}
} // namespace

void KvornXml::MoveNext() {
  NotImplemented(u"MoveNext");
}
void KvornXml::MovePrev() {
  NotImplemented(u"MovePrev");
}
void KvornXml::MoveFirst() {
  NotImplemented(u"MoveFirst");
}
void KvornXml::MoveLast() {
  NotImplemented(u"MoveLast");
}
void KvornXml::AddNew() {
  NotImplemented(u"AddNew");
}
void KvornXml::Edit() {
  NotImplemented(u"Edit");
}
void KvornXml::Update() {
  NotImplemented(u"Update");
}
// No return statement is needed here or in the other members with a result, because NotImplemented
// is [[noreturn]]. Without that attribute the body would appear to run off its end.
bool KvornXml::IsEOF() {
  NotImplemented(u"IsEOF");
}
bool KvornXml::IsBOF() {
  NotImplemented(u"IsBOF");
}
int32_t KvornXml::GetCount() {
  NotImplemented(u"GetCount");
}
std::u16string KvornXml::Query(std::u16string_view) {
  NotImplemented(u"Query");
}
int16_t KvornXml::QueryInt(std::u16string_view) {
  NotImplemented(u"QueryInt");
}
int32_t KvornXml::QueryLng(std::u16string_view) {
  NotImplemented(u"QueryLng");
}
double KvornXml::QueryDbl(std::u16string_view) {
  NotImplemented(u"QueryDbl");
}
automation::Date KvornXml::QueryDte(std::u16string_view) {
  NotImplemented(u"QueryDte");
}
std::u16string KvornXml::QueryAttribute(std::u16string_view, std::u16string_view) {
  NotImplemented(u"QueryAttribute");
}
std::u16string KvornXml::Tags(int16_t, KMSGTagType) {
  NotImplemented(u"Tags");
}
int16_t KvornXml::TagsCount() {
  NotImplemented(u"TagsCount");
}

} // namespace util_KvornXML
