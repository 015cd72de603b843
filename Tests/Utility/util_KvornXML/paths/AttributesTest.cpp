// GenerateAttribute and SetAttribute: one operation under two names, so every case runs for
// both.
#include "MessageTestSupport.h"

#include "xmldom/DomErrors.h"

namespace util_KvornXML::testing {
namespace {

class AttributeWriterTest : public AttributeWriterFixture {};

TEST_P(AttributeWriterTest, MissingBareFieldIsAddedThenReplacedNotDuplicated) {
  const auto msg = KvornXml::Create();
  Put(msg, u"Name", u"id", u"7");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Name id=\"7\"></Name></KvornMSG>");
  Put(msg, u"Name", u"id", u"8");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Name id=\"8\"></Name></KvornMSG>");
  Put(msg, u"Name", u"k", u"x");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Name id=\"8\" k=\"x\"></Name></KvornMSG>");
}

TEST_P(AttributeWriterTest, EmptyContentOnlyWhenForced) {
  const auto msg = MessageFrom(u"<KvornMSG><Name id=\"1\">n</Name></KvornMSG>");
  Put(msg, u"Name", u"id", u"");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Name id=\"1\">n</Name></KvornMSG>");
  Put(msg, u"Name", u"id", u"", true);
  EXPECT_EQ(Xml(msg), "<KvornMSG><Name id=\"\">n</Name></KvornMSG>");
}

TEST_P(AttributeWriterTest, PathInTheMessage) {
  const auto msg = MessageFrom(u"<KvornMSG><Head><Date>1</Date><Date>2</Date></Head></KvornMSG>");
  Put(msg, u"Head/Date", u"tz", u"utc");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Head><Date tz=\"utc\">1</Date><Date>2</Date></Head></KvornMSG>");
  // A missing path cannot be made here: the whole path is refused as an element name.
  const automation::Error e = ErrorRaisedBy([&] { Put(msg, u"Head/Time", u"tz", u"utc"); });
  EXPECT_EQ(e.Number(), xmldom::kErrDomInvalidName) << e.what();
  EXPECT_EQ(Xml(msg), "<KvornMSG><Head><Date tz=\"utc\">1</Date><Date>2</Date></Head></KvornMSG>");
}

TEST_P(AttributeWriterTest, NodeThatIsNotAnElementIsATypeMismatch) {
  const auto msg = MessageFrom(u"<KvornMSG><A k=\"v\">a</A></KvornMSG>");
  for (const std::u16string_view tag : {u"A/text()", u"A/@k"}) {
    const automation::Error e = ErrorRaisedBy([&] { Put(msg, tag, u"id", u"1"); });
    EXPECT_EQ(e.Number(), automation::kErrTypeMismatch) << e.what();
    EXPECT_EQ(Xml(msg), "<KvornMSG><A k=\"v\">a</A></KvornMSG>");
  }
}

TEST_P(AttributeWriterTest, RefusedAttributeNameKeepsTheNewField) {
  const auto msg = KvornXml::Create();
  const automation::Error e = ErrorRaisedBy([&] { Put(msg, u"Name", u"1bad", u"1"); });
  EXPECT_EQ(e.Number(), xmldom::kErrDomInvalidName) << e.what();
  EXPECT_EQ(Xml(msg), "<KvornMSG><Name></Name></KvornMSG>");
}

TEST_P(AttributeWriterTest, ValuesThatNeedEscaping) {
  const auto msg = KvornXml::Create();
  Put(msg, u"A", u"v", u"a\"<&\tb");
  const auto copy = MessageFrom(msg->GetXML());
  EXPECT_EQ(U8(copy->cloneNode()->firstChild()->attributes()->getNamedItem(u"v")->nodeValue()),
            "a\"<&\tb");
}

INSTANTIATE_TEST_SUITE_P(BothNames, AttributeWriterTest, ::testing::ValuesIn(kAttributeWriters),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace util_KvornXML::testing
