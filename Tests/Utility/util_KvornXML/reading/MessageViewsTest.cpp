// The reads without a copy (MessageViews.h) give what Query and Tags give, raise what they
// raise, and keep their views while the message stays as it is.
#include "MessageTestSupport.h"

#include "util_KvornXML/MessageViews.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace util_KvornXML {
namespace {

using testing::ErrorRaisedBy;
using testing::U8;

// The values differ in shape on purpose: text split by a comment, an element with only element
// children, CDATA, an entity next to a character that takes two UTF-16 units, and an empty Note.
// The Line inside Sub lies deeper than the records, so the cursor does not stop on it.
constexpr std::u16string_view kMessage =
    u"<Header><Date>2026-12-22</Date><Empty/><Two>a<!--c-->b</Two><Deep><X>1</X><Y>2</Y></Deep>"
    u"<C><![CDATA[x<y]]></C><?pi data?></Header>"
    u"<Line><Id>1</Id><Name>Caf\u00e9 &amp; \U0001F600</Name><Note></Note></Line>"
    u"<Line><Id>2</Id><Name>second</Name><Sub><Line><Id>9</Id></Line></Sub></Line>";

TEST(MessageViews, TagsViewIsTagsForEveryChildAndKind) {
  auto m = KvornXml::Create();
  m->loadXML(kMessage);
  // Compares name and value of each child of whatever the message currently stands on, so the same
  // check serves the root and each record.
  const auto check = [&](const char* where) {
    const int16_t n = m->TagsCount();
    for (int16_t i = 0; i < n; ++i)
      for (KMSGTagType type : {elTag_Name, elTag_Value})
        EXPECT_EQ(U8(TagsView(*m, i, type)), U8(m->Tags(i, type))) << where << " child " << i;
    // The indexes just outside the range, -1 and n, have to raise the same error by number, source
    // and description, not merely some error.
    for (int16_t bad : {int16_t{-1}, n}) {
      const automation::Error want = ErrorRaisedBy([&] { m->Tags(bad, elTag_Value); });
      const automation::Error got = ErrorRaisedBy([&] { TagsView(*m, bad, elTag_Value); });
      EXPECT_EQ(got.Number(), want.Number());
      EXPECT_EQ(U8(got.Source()), U8(want.Source()));
      EXPECT_EQ(U8(got.Description()), U8(want.Description()));
    }
  };
  check("root");
  auto header = KvornXml::Create();
  header->loadXML(u"<Date>1</Date><Two>a<!--c-->b</Two><?pi data?><!--only-->text");
  for (int16_t i = 0; i < header->TagsCount(); ++i)
    for (KMSGTagType type : {elTag_Name, elTag_Value})
      EXPECT_EQ(U8(TagsView(*header, i, type)), U8(header->Tags(i, type))) << i;
  // MoveFirst selects the record list; without it IsEOF is true at once and the loop would check
  // nothing.
  m->SetIntStatus(stsRecordSet);
  for (m->MoveFirst(); !m->IsEOF(); m->MoveNext())
    check("record");
}

// The place TagsView remembers among the children goes when the children change.
TEST(MessageViews, TagsViewFollowsChangesOfTheChildren) {
  auto m = KvornXml::Create();
  m->loadXML(u"<A>1</A><B>2</B><C>3</C>");
  // Needs at least a read at index n to fail: with no children both loops are skipped and only the
  // error at index 0 is checked.
  const auto same = [&](const char* after) {
    const int16_t n = m->TagsCount();
    for (int16_t i = n - 1; i >= 0; --i) // backwards, then forwards: the place is kept both ways
      EXPECT_EQ(U8(TagsView(*m, i, elTag_Name)), U8(m->Tags(i, elTag_Name))) << after << i;
    for (int16_t i = 0; i < n; ++i)
      EXPECT_EQ(U8(TagsView(*m, i, elTag_Value)), U8(m->Tags(i, elTag_Value))) << after << i;
    EXPECT_EQ(ErrorRaisedBy([&] { TagsView(*m, n); }).Number(), automation::kErrObjectNotSet);
  };
  // This read gives TagsView a place to remember before the children change.
  EXPECT_EQ(U8(TagsView(*m, 1, elTag_Value)), "2");
  // N is added at the end and leads to the parent, where First goes in front of A. Each old child
  // moves up by one, B from index 1 to 2, so a place kept from the read above would now name the
  // wrong child.
  m->GenerateElement(u"N", u"0")
      ->parentNode()
      ->insertBefore(m->cloneNode()->ownerDocument()->createElement(u"First"),
                     m->cloneNode()->ownerDocument()->documentElement()->firstChild());
  same("an element inserted first: ");
  m->ResetContent();
  same("reset: ");
  m->loadXML(u"<X>9</X><Y>8</Y>");
  EXPECT_EQ(U8(TagsView(*m, 1, elTag_Value)), "8");
  same("loaded: ");
}

TEST(MessageViews, QueryViewIsQueryForEveryKindOfTag) {
  auto m = KvornXml::Create();
  m->loadXML(kMessage);
  // Covers relative and absolute paths, split text, CDATA, an index, a predicate, and fields that
  // are missing or hold no text.
  const std::u16string_view tags[] = {u"Header/Date",  u"/KvornMSG/Header/Date",
                                      u"Header/Two",   u"Header/Deep",
                                      u"Header/C",     u"Missing",
                                      u"Line[1]/Name", u"Line/Id",
                                      u"Header/Empty", u"Line[Id='2']/Name"};
  for (std::u16string_view t : tags)
    EXPECT_EQ(U8(QueryView(*m, t)), U8(m->Query(t))) << U8(t);
  m->SetIntStatus(stsRecordSet);
  for (m->MoveFirst(); !m->IsEOF(); m->MoveNext())
    for (std::u16string_view t : {u"Id", u"Name", u"Note", u"Sub/Line/Id", u"Missing"})
      EXPECT_EQ(U8(QueryView(*m, t)), U8(m->Query(t))) << U8(t);
  // The loop above ended past the last record, so both reads meet the cursor error.
  const automation::Error want = ErrorRaisedBy([&] { m->Query(u"Id"); }); // past the end
  const automation::Error got = ErrorRaisedBy([&] { QueryView(*m, u"Id"); });
  EXPECT_EQ(got.Number(), want.Number());
  EXPECT_EQ(U8(got.Description()), U8(want.Description()));
  // Back to the message mode first: in the record set mode the end-of-records error would come
  // before the malformed path is looked at.
  m->SetIntStatus(stsMessage);
  EXPECT_EQ(ErrorRaisedBy([&] { QueryView(*m, u"a[["); }).Number(),
            ErrorRaisedBy([&] { m->Query(u"a[["); }).Number());
}

// Views of values the message holds in one piece are its own characters: many stay valid side
// by side while the message is unchanged, and while the cursor moves.
TEST(MessageViews, ViewsOfFieldsStayValidWhileTheMessageIsUnchanged) {
  auto m = KvornXml::Create();
  std::u16string text;
  for (int i = 0; i < 200; ++i)
    text +=
        u"<Line><Id>value number " + automation::AsciiToUtf16(std::to_string(i)) + u"</Id></Line>";
  m->loadXML(text);
  m->SetIntStatus(stsRecordSet);
  // Holds only views, no text. If a later read reused the characters of an earlier one, the old
  // entries would show the wrong number below.
  std::vector<std::u16string_view> views;
  for (m->MoveFirst(); !m->IsEOF(); m->MoveNext()) {
    views.push_back(QueryView(*m, u"Id"));
    views.push_back(TagsView(*m, 0, elTag_Value));
  }
  m->MoveFirst();
  // Each record added two views, so i / 2 is its number: views 6 and 7 both read "value number 3".
  for (size_t i = 0; i < views.size(); ++i)
    EXPECT_EQ(U8(views[i]), "value number " + std::to_string(i / 2)) << i;
}

} // namespace
} // namespace util_KvornXML
