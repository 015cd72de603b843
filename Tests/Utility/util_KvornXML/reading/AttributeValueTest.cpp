// Tags that end in an attribute step: the field text of such a tag (tag + "/text()") is the
// text node that holds the attribute's value, so the queries read the value, and the writers'
// presence test finds the attribute, which is no element (type mismatch 13, nothing changed).
#include "MessageTestSupport.h"

#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"

#include <functional>

namespace util_KvornXML::testing {
namespace {

enum class Mode { Message, CurrentRecord, RecordBeingBuilt };

const char16_t kMessage[] = u"<A x=\"v\">t</A><Item id=\"42\"><Id>7</Id></Item><Item id=\"43\"/>"
                            u"<Line n=\"1\"><Amt cur=\"EUR\" rate=\"1.5\">5</Amt></Line>"
                            u"<Line n=\"2\"><Amt cur=\"\">6</Amt></Line>";

// The message of kMessage in `mode`: the message itself, browsed at its second record, or with a
// record being built that holds <Amt cur="CHF">9</Amt>.
Obj InMode(Mode mode) {
  Obj msg = MessageFrom(kMessage);
  switch (mode) {
  case Mode::Message:
    break;
  case Mode::CurrentRecord:
    msg->SetIntStatus(static_cast<int16_t>(stsRecordSet));
    msg->MoveFirst();
    msg->MoveNext();
    break;
  case Mode::RecordBeingBuilt:
    msg->AddNew();
    msg->GenerateElement(u"Amt", u"9")->setAttribute(u"cur", u"CHF");
    break;
  }
  return msg;
}

struct QueryRow {
  Mode mode;
  const char16_t* tag;
  const char* value;
};

void PrintTo(const QueryRow& r, std::ostream* os) {
  *os << static_cast<int>(r.mode) << " " << U8(r.tag);
}

const QueryRow kQueries[] = {
    {Mode::Message, u"A/@x", "v"},
    {Mode::Message, u"/KvornMSG/A/@x", "v"},
    {Mode::Message, u"Item/@id", "42"},
    {Mode::Message, u"Item[1]/@id", "43"},
    {Mode::Message, u"/KvornMSG//Item/@id", "42"},
    {Mode::Message, u"Line[1]/Amt/@cur", ""},
    {Mode::Message, u"Line/Amt/@rate", "1.5"},
    {Mode::Message, u"A/@nope", ""},
    {Mode::Message, u"A/@x/text()", ""}, // the text of a text node: nothing
    {Mode::Message, u"A", "t"},
    // In a record a bare tag is read on the record, a path from the top of the message.
    {Mode::CurrentRecord, u"@n", "2"},
    {Mode::CurrentRecord, u"Amt/@cur", ""},
    {Mode::CurrentRecord, u"Line/Amt/@cur", "EUR"},
    {Mode::CurrentRecord, u"Item/@id", "42"},
    {Mode::RecordBeingBuilt, u"Item/@id", "42"},
    {Mode::RecordBeingBuilt, u"@n", ""},
};

class AttributeQuery : public ::testing::TestWithParam<QueryRow> {};

TEST_P(AttributeQuery, ReadsTheValue) {
  const QueryRow& r = GetParam();
  Obj msg = InMode(r.mode);
  EXPECT_EQ(U8(msg->Query(r.tag)), r.value);
  // A second read takes the ways the query keeps for repeated tags.
  EXPECT_EQ(U8(msg->Query(r.tag)), r.value);
}

INSTANTIATE_TEST_SUITE_P(Table, AttributeQuery, ::testing::ValuesIn(kQueries));

TEST(AttributeQuery, TypedQueriesReadTheNumber) {
  Obj msg = InMode(Mode::Message);
  EXPECT_EQ(msg->QueryInt(u"Item/@id"), 42);
  EXPECT_EQ(msg->QueryLng(u"Item[1]/@id"), 43);
  EXPECT_DOUBLE_EQ(msg->QueryDbl(u"Line/Amt/@rate"), 1.5);
  EXPECT_EQ(msg->QueryInt(u"Line[1]/Amt/@cur"), 0); // empty reads as 0
  EXPECT_EQ(ErrorNumberOf([&] { msg->QueryInt(u"A/@x"); }), automation::kErrTypeMismatch);
  Obj browsed = InMode(Mode::CurrentRecord);
  EXPECT_EQ(browsed->QueryInt(u"@n"), 2);
  browsed->MovePrev();
  EXPECT_EQ(browsed->QueryInt(u"@n"), 1);
}

class AttributeTagWriter : public AttributeWriterFixture {};

// The attribute writers on a tag that names an attribute: the presence test finds its text,
// the lookup gives the attribute, which carries no attributes.
TEST_P(AttributeTagWriter, IsATypeMismatchWithNothingChanged) {
  struct Row {
    Mode mode;
    const char16_t* tag;
  };
  const Row rows[] = {
      {Mode::Message, u"A/@x"},
      {Mode::CurrentRecord, u"@n"},
      {Mode::CurrentRecord, u"Amt/@cur"}, // an empty value has its (empty) text too
      {Mode::RecordBeingBuilt, u"Amt/@cur"},
  };
  for (const Row& r : rows) {
    Obj msg = InMode(r.mode);
    const std::string before = Xml(msg);
    const automation::Error e = ErrorRaisedBy([&] { Put(msg, r.tag, u"k", u"1"); });
    EXPECT_EQ(e.Number(), automation::kErrTypeMismatch) << U8(r.tag) << ": " << e.what();
    EXPECT_EQ(Xml(msg), before) << U8(r.tag);
    if (r.mode == Mode::RecordBeingBuilt) {
      msg->Update(); // the record being built is unchanged too
      EXPECT_NE(Xml(msg).find("<Line><Amt cur=\"CHF\">9</Amt></Line></KvornMSG>"),
                std::string::npos)
          << Xml(msg);
    }
  }
}

TEST_P(AttributeTagWriter, MissingAttributeIsAMissingFieldAsBefore) {
  // No attribute, no text: the field counts as missing, and a tag with '/' cannot be made.
  Obj msg = InMode(Mode::CurrentRecord);
  const std::string before = Xml(msg);
  EXPECT_EQ(ErrorNumberOf([&] { Put(msg, u"Amt/@nope", u"k", u"1"); }), xmldom::kErrDomInvalidName);
  EXPECT_EQ(Xml(msg), before);
}

INSTANTIATE_TEST_SUITE_P(BothNames, AttributeTagWriter, ::testing::ValuesIn(kAttributeWriters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AttributeTagFieldWriters, WriteTheValue) {
  struct Row {
    Mode mode;
    std::function<void(_KvornXml&)> write;
    const char* expected; // a part of the message afterwards
  };
  const Row rows[] = {
      {Mode::Message, [](_KvornXml& m) { m.Revise(u"A/@x", u"w"); }, "<A x=\"w\">t</A>"},
      {Mode::Message, [](_KvornXml& m) { m.Generate(u"A/@x", u"g"); }, "<A x=\"g\">t</A>"},
      {Mode::CurrentRecord, [](_KvornXml& m) { m.Revise(u"Amt/@cur", u"USD"); },
       "<Amt cur=\"USD\">6</Amt>"},
      {Mode::CurrentRecord, [](_KvornXml& m) { m.Revise(u"@n", u"9"); }, "<Line n=\"9\">"},
      {Mode::RecordBeingBuilt,
       [](_KvornXml& m) {
         m.Revise(u"Amt/@cur", u"USD");
         m.Update();
       },
       "<Line><Amt cur=\"USD\">9</Amt></Line>"},
      // Delete puts an empty text in the place of the node it finds: the attribute's value.
      {Mode::Message,
       [](_KvornXml& m) {
         std::u16string tag = u"A/@x/text()";
         m.Delete(tag);
       },
       "<A x=\"\">t</A>"},
  };
  for (const Row& r : rows) {
    Obj msg = InMode(r.mode);
    r.write(*msg);
    EXPECT_NE(Xml(msg).find(r.expected), std::string::npos) << r.expected << " in " << Xml(msg);
  }
}

} // namespace
} // namespace util_KvornXML::testing
