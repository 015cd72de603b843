// The field writers in the record contexts: the record being built (AddNew, Edit) and the
// current record of a browsed record set.
#include "MessageTestSupport.h"

namespace util_KvornXML::testing {
namespace {

using automation::kErrObjectNotSet;

// A qualified path in record context is not confined to the record; a relative one is.
TEST(TagPathInRecordTest, QualifiedPathInARecordReachesTheMessage) {
  // The second argument is the zero-based position of the current record, so 0 selects the only
  // Line here.
  const auto msg = BrowsedAt(u"<KvornMSG><Header>h</Header><Line><Header>r</Header></Line>"
                             u"</KvornMSG>",
                             0);
  // Both the message and the record have a Header. The qualified path changes the one below the
  // root, and the relative path then finds the one in the Line and adds Sub behind its text r.
  msg->Generate(u"/KvornMSG/Header", u"H");
  msg->Generate(u"Header/Sub", u"S");
  EXPECT_EQ(Xml(msg),
            "<KvornMSG><Header>H</Header><Line><Header>r<Sub>S</Sub></Header></Line></KvornMSG>");
}

// The record has an Amount of its own and does not touch the one in the message.
TEST(GenerateInRecordTest, InANewRecordTheMessageIsUntouched) {
  const auto msg = MessageFrom(u"<KvornMSG><Amount>1</Amount></KvornMSG>");
  msg->AddNew();
  msg->Generate(u"Amount", u"5");
  msg->Generate(u"Head/Date", u"d");
  // The record is not part of the document before Update.
  EXPECT_EQ(Xml(msg), "<KvornMSG><Amount>1</Amount></KvornMSG>");
  // Update is what appends the finished record to the message as a new Line.
  msg->Update();
  EXPECT_EQ(Xml(msg), "<KvornMSG><Amount>1</Amount><Line><Amount>5</Amount>"
                      "<Head><Date>d</Date></Head></Line></KvornMSG>");
}

// A bare tag appends even when the record already has a field of that name, so a second A follows
// B. The path C/D creates its missing steps inside the same record, and the first Line stays as it
// was.
TEST(GenerateInRecordTest, InTheCurrentRecord) {
  const auto msg = BrowsedAt(u"<KvornMSG><Line><A>1</A></Line><Line><A>2</A></Line></KvornMSG>", 1);
  msg->Generate(u"B", u"b");
  msg->Generate(u"A", u"a");
  msg->Generate(u"C/D", u"cd");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><A>1</A></Line><Line><A>2</A><B>b</B><A>a</A>"
                      "<C><D>cd</D></C></Line></KvornMSG>");
}

// Every writer needs its record in a record context and fails before writing anything.
TEST(WritersInRecordTest, MissingRecordFailsWithObjectNotSet) {
  using Write = void (*)(_KvornXml&);
  // Lambdas without captures convert to plain function pointers, so the writers fit in one array.
  // Generate is listed with a bare tag and with a path because the two are handled differently.
  const Write writes[] = {
      [](_KvornXml& m) { m.Generate(u"A", u"1"); },
      [](_KvornXml& m) { m.Generate(u"A/B", u"1"); },
      [](_KvornXml& m) { (void)m.GenerateElement(u"A", u"1"); },
      [](_KvornXml& m) { m.Revise(u"A", u"1"); },
      [](_KvornXml& m) { m.Delete(u"A"); },
      [](_KvornXml& m) { m.GenerateAttribute(u"A", u"id", u"1"); },
      [](_KvornXml& m) { m.RevisePath(u"A", u"B"); },
  };
  // Each writer gets fresh messages, so a change made by one cannot hide in the check of the next.
  for (const Write write : writes) {
    // No AddNew yet: Edit leaves no record being built.
    const auto building = MessageFrom(u"<KvornMSG><A>1</A></KvornMSG>");
    building->Edit();
    automation::Error e = ErrorRaisedBy([&] { write(*building); });
    EXPECT_EQ(e.Number(), kErrObjectNotSet) << e.what();
    EXPECT_EQ(Xml(building), "<KvornMSG><A>1</A></KvornMSG>");

    // Browsed past the last record.
    const auto browsed = BrowsedAt(u"<KvornMSG><Line><A>1</A></Line></KvornMSG>", 1);
    e = ErrorRaisedBy([&] { write(*browsed); });
    EXPECT_EQ(e.Number(), kErrObjectNotSet) << e.what();
    EXPECT_EQ(Xml(browsed), "<KvornMSG><Line><A>1</A></Line></KvornMSG>");
  }
}

// The returned element must be non-null, and only the current Line receives it.
TEST(GenerateElementInRecordTest, GoesIntoTheRecordOfTheContext) {
  const auto msg = BrowsedAt(u"<KvornMSG><Line/><Line/></KvornMSG>", 0);
  ASSERT_TRUE(msg->GenerateElement(u"A", u"1"));
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><A>1</A></Line><Line/></KvornMSG>");
}

// Revise replaces just the text of Amt in a record being built, so Sub survives. A field that is
// missing, such as New, is added.
TEST(ReviseInRecordTest, RecordBeingBuiltKeepsOtherChildren) {
  const auto msg = KvornXml::Create();
  msg->AddNew();
  const auto amt = msg->GenerateElement(u"Amt", u"1");
  amt->appendChild(amt->ownerDocument()->createElement(u"Sub"));
  msg->Revise(u"Amt", u"2");
  msg->Revise(u"New", u"n");
  msg->Update();
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><Amt>2<Sub/></Amt><New>n</New></Line></KvornMSG>");
}

// This differs from a record being built: in the current record the new value replaces everything
// in Amt, so Sub is lost.
TEST(ReviseInRecordTest, CurrentRecordReplacesTheWholeContent) {
  const auto msg = BrowsedAt(
      u"<KvornMSG><Line><Amt>1<Sub/></Amt></Line><Line><Amt>5</Amt></Line></KvornMSG>", 0);
  // The move between the two calls sends Qty to the second Line, where it is added because no such
  // field exists.
  msg->Revise(u"Amt", u"9");
  msg->MoveNext();
  msg->Revise(u"Qty", u"3");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><Amt>9</Amt></Line><Line><Amt>5</Amt><Qty>3</Qty></Line>"
                      "</KvornMSG>");
}

// No second Update follows Edit, yet the new values appear in the message: Edit works on the Line
// that is already part of it. B/C shows that missing steps are created there too.
TEST(ReviseInRecordTest, EditWritesIntoTheRecordLastAdded) {
  const auto msg = KvornXml::Create();
  msg->AddNew();
  msg->Generate(u"A", u"1");
  msg->Update();
  msg->Edit();
  msg->Revise(u"A", u"2");
  msg->Revise(u"B/C", u"3");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><A>2</A><B><C>3</C></B></Line></KvornMSG>");
}

// The field A of the message must survive although it comes first in the document, and the
// argument must still read A after the call.
TEST(DeleteInRecordTest, RecordContextsDoNotQualify) {
  const auto msg = BrowsedAt(u"<KvornMSG><A>m</A><Line><A>r</A><B>b</B></Line></KvornMSG>", 0);
  std::u16string tag = u"A";
  msg->Delete(tag);
  EXPECT_EQ(U8(tag), "A");
  EXPECT_EQ(Xml(msg), "<KvornMSG><A>m</A><Line><B>b</B></Line></KvornMSG>");

  // The same holds for a record being built. The deletion happens before Update, so only B reaches
  // the message.
  const auto building = KvornXml::Create();
  building->AddNew();
  building->Generate(u"A", u"1");
  building->Generate(u"B", u"2");
  std::u16string path = u"A";
  building->Delete(path);
  building->Update();
  EXPECT_EQ(Xml(building), "<KvornMSG><Line><B>2</B></Line></KvornMSG>");
}

} // namespace
} // namespace util_KvornXML::testing
