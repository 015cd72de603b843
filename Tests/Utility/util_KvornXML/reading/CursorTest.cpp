// The record cursor: walking the held record list, the end and start errors, the modes in
// which the cursor stands still, and building records with AddNew, Edit and Update.
#include "MessageTestSupport.h"

#include "xmldom/DomErrors.h"

namespace {

using namespace util_KvornXML::testing;
using util_KvornXML::stsAddNew;
using util_KvornXML::stsMessage;
using util_KvornXML::stsRecordSet;

constexpr char16_t kThree[] = u"<KvornMSG><Header><Date>2026-12-22</Date></Header>"
                              u"<Line><N>a</N></Line><Line><N>b</N></Line><Line><N>c</N></Line>"
                              u"</KvornMSG>";

// The field N of the current record, as a witness of the cursor position.
std::string Current(const Obj& obj) {
  return U8(obj->Query(u"N"));
}

TEST(Cursor, WalksThreeRecordsForwardAndBack) {
  Obj obj = MessageFrom(kThree);
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  EXPECT_EQ(obj->GetCount(), 3);
  EXPECT_FALSE(obj->IsBOF());
  EXPECT_FALSE(obj->IsEOF());
  EXPECT_EQ(Current(obj), "a");

  std::string seen;
  while (!obj->IsEOF()) {
    seen += Current(obj);
    obj->MoveNext();
  }
  EXPECT_EQ(seen, "abc");
  EXPECT_FALSE(obj->IsBOF());

  // Past the end: the error changes nothing, MovePrev returns to the last record.
  ExpectEOF([&] { obj->MoveNext(); });
  EXPECT_TRUE(obj->IsEOF());
  obj->MovePrev();
  EXPECT_FALSE(obj->IsEOF());
  EXPECT_EQ(Current(obj), "c");

  obj->MoveLast();
  EXPECT_EQ(Current(obj), "c");
  obj->MoveFirst();
  EXPECT_EQ(Current(obj), "a");
}

// Record sets of every length up to a few dozen, between other fields: the cursor lists each
// record once, in order, and keeps holding them all when the document is replaced.
TEST(Cursor, WalksRecordSetsOfEveryLength) {
  for (int n = 0; n <= 20; ++n) {
    std::u16string xml = u"<KvornMSG><Header><Date>d</Date></Header>";
    std::string expected;
    for (int k = 0; k < n; ++k) {
      const char16_t name = static_cast<char16_t>(u'a' + k);
      xml += u"<Line><N>";
      xml += name;
      xml += u"</N></Line><Other/>";
      expected += static_cast<char>('a' + k);
    }
    xml += u"</KvornMSG>";
    Obj obj = MessageFrom(xml);
    obj->SetIntStatus(stsRecordSet);
    obj->MoveFirst();
    EXPECT_EQ(obj->GetCount(), n);
    std::string seen;
    for (; !obj->IsEOF(); obj->MoveNext())
      seen += Current(obj);
    EXPECT_EQ(seen, expected) << n << " records";

    obj->ResetContent();
    obj->loadXML(u"<KvornMSG><Line><N>x</N></Line></KvornMSG>");
    obj->SetIntStatus(stsRecordSet);
    std::string back;
    for (obj->MoveLast(); !obj->IsBOF(); obj->MovePrev())
      back.insert(0, Current(obj));
    EXPECT_EQ(back, expected) << n << " records, after the document was replaced";
  }
}

TEST(Cursor, MovePrevReachesTheStartAndStopsThere) {
  Obj obj = MessageFrom(kThree);
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  obj->MovePrev();
  EXPECT_TRUE(obj->IsBOF());
  EXPECT_FALSE(obj->IsEOF());
  ExpectBOF([&] { obj->MovePrev(); });
  EXPECT_TRUE(obj->IsBOF());
  obj->MoveNext();
  EXPECT_FALSE(obj->IsBOF());
  EXPECT_EQ(Current(obj), "a");
}

TEST(Cursor, EmptyRecordSet) {
  Obj obj = MessageFrom(u"<KvornMSG><Header/></KvornMSG>");
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  EXPECT_EQ(obj->GetCount(), 0);
  EXPECT_TRUE(obj->IsEOF());
  EXPECT_FALSE(obj->IsBOF());
  ExpectEOF([&] { obj->MoveNext(); });

  obj->MoveLast(); // index -1
  EXPECT_TRUE(obj->IsBOF());
  EXPECT_FALSE(obj->IsEOF());
  ExpectBOF([&] { obj->MovePrev(); });
  obj->MoveNext(); // index 0 = count: the end
  EXPECT_TRUE(obj->IsEOF());
}

// Every mode other than the record set: the cursor stands still and reports no records.
class CursorOutsideRecordSet : public testing::TestWithParam<int16_t> {};

TEST_P(CursorOutsideRecordSet, StandsStill) {
  const int16_t mode = GetParam();

  // MoveFirst selects no list outside the record set.
  Obj fresh = MessageFrom(kThree);
  fresh->SetIntStatus(mode);
  fresh->MoveFirst();
  fresh->MoveLast();
  fresh->SetIntStatus(stsRecordSet);
  EXPECT_TRUE(fresh->IsEOF()) << "a record list was selected in mode " << mode;
  ExpectObjectNotSet([&] { fresh->GetCount(); });

  // With a list held at index 1 nothing moves it.
  Obj obj = MessageFrom(kThree);
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  obj->MoveNext();
  obj->SetIntStatus(mode);
  EXPECT_TRUE(obj->IsEOF());
  EXPECT_TRUE(obj->IsBOF());
  EXPECT_EQ(obj->GetCount(), 0);
  obj->MoveFirst();
  obj->MoveLast();
  ExpectEOF([&] { obj->MoveNext(); });
  ExpectBOF([&] { obj->MovePrev(); });
  obj->SetIntStatus(stsRecordSet);
  EXPECT_EQ(Current(obj), "b");
}

INSTANTIATE_TEST_SUITE_P(Modes, CursorOutsideRecordSet,
                         testing::Values<int16_t>(stsMessage, stsAddNew, 3, 0, 5, 7, -1));

TEST(Cursor, RecordSetModeWithoutAList) {
  Obj obj = MessageFrom(kThree);
  obj->SetIntStatus(stsRecordSet);
  EXPECT_TRUE(obj->IsEOF());
  EXPECT_FALSE(obj->IsBOF()); // the start test looks only at the index
  ExpectObjectNotSet([&] { obj->GetCount(); });
  ExpectObjectNotSet([&] { obj->MoveLast(); });
  ExpectEOF([&] { obj->MoveNext(); });

  obj->AddNew();
  obj->SetIntStatus(stsRecordSet);
  const std::u16string before = obj->GetXML();
  ExpectEOF([&] { obj->Update(); });
  EXPECT_EQ(U8(obj->GetXML()), U8(before));
}

TEST(Cursor, AddNewAndUpdateBuildOneRecord) {
  Obj obj = util_KvornXML::KvornXml::Create();
  obj->AddNew();
  obj->Generate(u"Item", u"pen");
  obj->Generate(u"Qty", u"2");
  EXPECT_EQ(U8(obj->GetXML()), "<KvornMSG/>"); // the record is detached until Update
  obj->Update();
  EXPECT_EQ(U8(obj->GetXML()), "<KvornMSG><Line><Item>pen</Item><Qty>2</Qty></Line></KvornMSG>");
  // Update reaches the record set mode without selecting a list.
  EXPECT_TRUE(obj->IsEOF());
  ExpectObjectNotSet([&] { obj->GetCount(); });
  obj->MoveFirst();
  EXPECT_EQ(obj->GetCount(), 1);
  EXPECT_EQ(U8(obj->Query(u"Item")), "pen");
}

TEST(Cursor, EditAndUpdateMoveTheOneRecordToTheEnd) {
  Obj obj = MessageFrom(u"<KvornMSG><A/></KvornMSG>");
  obj->AddNew();
  obj->Update();
  // Record set mode without a list: writers work on the message.
  obj->Generate(u"B", u"x");
  EXPECT_EQ(U8(obj->GetXML()), "<KvornMSG><A/><Line/><B>x</B></KvornMSG>");
  obj->Edit();
  obj->Generate(u"F", u"1");
  obj->Update();
  EXPECT_EQ(U8(obj->GetXML()), "<KvornMSG><A/><B>x</B><Line><F>1</F></Line></KvornMSG>");
}

TEST(Cursor, UpdateInRecordSetAppendsInsideTheCurrentRecord) {
  Obj obj = MessageFrom(u"<KvornMSG><Line><N>a</N></Line><Line><N>b</N></Line></KvornMSG>");
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  obj->MoveNext();
  obj->AddNew();
  obj->SetIntStatus(stsRecordSet);
  obj->Update();
  EXPECT_EQ(U8(obj->GetXML()),
            "<KvornMSG><Line><N>a</N></Line><Line><N>b</N><Line/></Line></KvornMSG>");
  EXPECT_EQ(obj->GetCount(), 2);

  // At the end and at the start Update raises and leaves the message as it was.
  const std::u16string before = obj->GetXML();
  obj->MoveNext();
  ExpectEOF([&] { obj->Update(); });
  obj->MoveFirst();
  obj->MovePrev();
  ExpectBOF([&] { obj->Update(); });
  EXPECT_EQ(U8(obj->GetXML()), U8(before));
}

TEST(Cursor, HeldListIsNeverSelectedAgain) {
  Obj obj = MessageFrom(u"<KvornMSG><Line><N>a</N></Line><Line><N>b</N></Line></KvornMSG>");
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();

  // Records added later are not in the held snapshot.
  obj->AddNew();
  obj->Update();
  obj->MoveFirst();
  EXPECT_EQ(obj->GetCount(), 2);

  // A new document does not replace the list either.
  obj->ResetContent();
  obj->loadXML(u"<KvornMSG><Line><N>x</N></Line></KvornMSG>");
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  EXPECT_EQ(obj->GetCount(), 2);
  EXPECT_EQ(Current(obj), "a");
}

TEST(Cursor, CopiedRecordSetReplacesTheListTheCursorMade) {
  // Queries read the copy's records, at both ends too, once it replaced the cursor's list.
  Obj obj = MessageFrom(u"<KvornMSG><Line><N>a</N></Line><Line><N>b</N></Line></KvornMSG>");
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  obj->MoveNext();
  EXPECT_EQ(Current(obj), "b");
  obj->CopyXML(u"R", u"<R><Line><N>c</N></Line><Line><N>d</N></Line><Line><N>e</N></Line></R>");
  EXPECT_EQ(obj->GetCount(), 3);
  EXPECT_EQ(Current(obj), "c");
  obj->MoveLast();
  EXPECT_EQ(Current(obj), "e");
  obj->MoveNext();
  ExpectEOF([&] { obj->Query(u"N"); });
  obj->MoveFirst();
  obj->MovePrev();
  ExpectBOF([&] { obj->Query(u"N"); });
}

TEST(Cursor, RecordsAreTheLineElementsRightBelowTheRoot) {
  // Lines deeper down, other names (case and prefix count), comments and text are no records.
  Obj obj = MessageFrom(u"<KvornMSG><Header><Line><N>h</N></Line></Header><Line><N>a</N></Line>"
                        u"<!--c--><line><N>l</N></line><x:Line><N>p</N></x:Line>text"
                        u"<Line><N>b</N><Line><N>n</N></Line></Line><Lines><N>s</N></Lines><Line/>"
                        u"</KvornMSG>");
  obj->SetIntStatus(stsRecordSet);
  obj->MoveFirst();
  std::string seen;
  for (; !obj->IsEOF(); obj->MoveNext()) {
    seen += '[';
    seen += Current(obj);
    seen += ']';
  }
  EXPECT_EQ(seen, "[a][b][]");
  EXPECT_EQ(obj->GetCount(), 3);
}

TEST(Cursor, UpdateWithoutARecordFailsAndKeepsTheMode) {
  Obj obj = MessageFrom(kThree);
  const std::u16string before = obj->GetXML();
  const automation::Error e = ErrorRaisedBy([&] { obj->Update(); });
  EXPECT_EQ(e.Number(), xmldom::kErrDomNullArgument) << e.what();
  // Still stsMessage: in the record set mode GetCount would raise 91 (no list held).
  EXPECT_EQ(obj->GetCount(), 0);
  EXPECT_EQ(U8(obj->GetXML()), U8(before));
}

} // namespace
