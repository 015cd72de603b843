// GenerateAttribute and SetAttribute: one operation under two names, so every case runs for
// both.
#include "TagPathTestSupport.h"

#include "xmldom/DomErrors.h"

namespace util_KvornXML::testing {
namespace {

using Writer = void (_KvornXml::*)(std::u16string_view, std::u16string_view, std::u16string_view,
                                   bool);

struct Named {
  const char* name;
  Writer writer;
};

void PrintTo(const Named& c, std::ostream* os) {
  *os << c.name;
}

class AttributeWriterTest : public ::testing::TestWithParam<Named> {
protected:
  void Put(const automation::Ref<_KvornXml>& msg, std::u16string_view tag, std::u16string_view attr,
           std::u16string_view content, bool force = false) {
    ((*msg).*GetParam().writer)(tag, attr, content, force);
  }
};

// The first call has to create Name, and the later two must find that same element: id goes from 7
// to 8 in place, and k is added beside it. The new element is written as an open and a close tag
// because it holds an empty text node.
TEST_P(AttributeWriterTest, MissingBareFieldIsAddedThenReplacedNotDuplicated) {
  const auto msg = KvornXml::Create();
  Put(msg, u"Name", u"id", u"7");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Name id=\"7\"></Name></KvornMSG>");
  Put(msg, u"Name", u"id", u"8");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Name id=\"8\"></Name></KvornMSG>");
  Put(msg, u"Name", u"k", u"x");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Name id=\"8\" k=\"x\"></Name></KvornMSG>");
}

// The last argument of Put forces the write. Without it an empty value leaves id at 1; with it id
// becomes empty but the attribute stays.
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
  // The path matches both Date elements, and only the first one gets the attribute.
  EXPECT_EQ(Xml(msg), "<KvornMSG><Head><Date tz=\"utc\">1</Date><Date>2</Date></Head></KvornMSG>");
  // A missing path cannot be made here: the whole path is refused as an element name.
  auto e = Raised([&] { Put(msg, u"Head/Time", u"tz", u"utc"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Number(), xmldom::kErrDomInvalidName) << e->what();
  EXPECT_EQ(Xml(msg), "<KvornMSG><Head><Date tz=\"utc\">1</Date><Date>2</Date></Head></KvornMSG>");
}

TEST_P(AttributeWriterTest, NodeThatIsNotAnElementIsATypeMismatch) {
  const auto msg = MessageFrom(u"<KvornMSG><A k=\"v\">a</A></KvornMSG>");
  // Both paths select a node that exists, a text and an attribute, so nothing is created and the
  // refusal comes from the node's type.
  for (const std::u16string_view tag : {u"A/text()", u"A/@k"}) {
    auto e = Raised([&] { Put(msg, tag, u"id", u"1"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Number(), automation::kErrTypeMismatch) << e->what();
    EXPECT_EQ(Xml(msg), "<KvornMSG><A k=\"v\">a</A></KvornMSG>");
  }
}

// The field is created before the attribute is set, and a failure does not undo it. An XML name
// cannot start with a digit, so 1bad is refused while the empty Name stays.
TEST_P(AttributeWriterTest, RefusedAttributeNameKeepsTheNewField) {
  const auto msg = KvornXml::Create();
  auto e = Raised([&] { Put(msg, u"Name", u"1bad", u"1"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Number(), xmldom::kErrDomInvalidName) << e->what();
  EXPECT_EQ(Xml(msg), "<KvornMSG><Name></Name></KvornMSG>");
}

TEST_P(AttributeWriterTest, RecordBeingBuiltNeedsATextChild) {
  const auto msg = KvornXml::Create();
  msg->AddNew();
  // An Amt without any text child counts as missing: a second Amt gets the attribute.
  const auto bare = msg->GenerateElement(u"Amt", u"1");
  bare->removeChild(bare->firstChild());
  Put(msg, u"Amt", u"cur", u"EUR");
  // One made by Generate holds text and takes the attribute itself.
  msg->Generate(u"Qty", u"3");
  Put(msg, u"Qty", u"unit", u"kg");
  msg->Update();
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><Amt/><Amt cur=\"EUR\"></Amt><Qty unit=\"kg\">3</Qty>"
                      "</Line></KvornMSG>");
}

TEST_P(AttributeWriterTest, NewRecordOnlyNotTheMessage) {
  const auto msg = MessageFrom(u"<KvornMSG><Amt>9</Amt></KvornMSG>");
  msg->AddNew();
  Put(msg, u"Amt", u"cur", u"EUR");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Amt>9</Amt></KvornMSG>");
  msg->Update();
  EXPECT_EQ(Xml(msg), "<KvornMSG><Amt>9</Amt><Line><Amt cur=\"EUR\"></Amt></Line></KvornMSG>");
}

TEST_P(AttributeWriterTest, CurrentRecord) {
  const auto msg = BrowsedAt(u"<KvornMSG><Line><Amt>1</Amt></Line><Line/></KvornMSG>", 0);
  Put(msg, u"Amt", u"cur", u"EUR");
  msg->MoveNext();
  Put(msg, u"Amt", u"cur", u"USD");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><Amt cur=\"EUR\">1</Amt></Line>"
                      "<Line><Amt cur=\"USD\"></Amt></Line></KvornMSG>");
}

TEST_P(AttributeWriterTest, ValuesThatNeedEscaping) {
  const auto msg = KvornXml::Create();
  Put(msg, u"A", u"v", u"a\"<&\tb");
  // Parsing the written message again proves the escaping. A tab written as it is would come back
  // as a space, since XML parsers normalize white space in attribute values.
  const auto copy = MessageFrom(msg->GetXML());
  EXPECT_EQ(U8(copy->cloneNode()->firstChild()->attributes()->getNamedItem(u"v")->nodeValue()),
            "a\"<&\tb");
}

INSTANTIATE_TEST_SUITE_P(BothNames, AttributeWriterTest,
                         ::testing::Values(Named{"GenerateAttribute",
                                                 &_KvornXml::GenerateAttribute},
                                           Named{"SetAttribute", &_KvornXml::SetAttribute}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace util_KvornXML::testing
