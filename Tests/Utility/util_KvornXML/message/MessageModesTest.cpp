// The mode and the record cursor as the message's own operations leave them:
// construction, SetIntStatus, ResetContent and the loaders.
#include "MessageTestSupport.h"

#include <gtest/gtest.h>

namespace util_KvornXML {
namespace {

using testing::ErrorRaisedBy;
using testing::U8;

// Loads a message with two Line records, switches its mode, moves the cursor, and checks which
// count, read or error follows. Status 4 turns on reading by record, and MoveFirst then collects
// the Line elements into a list; until that has run, there is nothing to count or step through.
// Mode, index and list are separate state: changing the mode does not drop the list, and loading
// new text touches none of the three. CopyXML sets up all three by itself.
constexpr std::u16string_view kTwoRecords =
    u"<Name>n</Name><Line><Id>1</Id></Line><Line><Id>2</Id></Line>";

// Both ends hold at once in message mode, so neither move is possible. The caller must have loaded
// kTwoRecords, because the last check reads its Name.
void ExpectMessageMode(_KvornXml& m, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_TRUE(m.IsEOF());
  EXPECT_TRUE(m.IsBOF());
  EXPECT_EQ(m.GetCount(), 0);
  auto next = ErrorRaisedBy([&] { m.MoveNext(); });
  EXPECT_EQ(next.Number(), kErrEOF);
  EXPECT_EQ(U8(next.Source()), "util_KvornXML.KvornXml");
  EXPECT_EQ(U8(next.Description()), "Error: Already in the EOF!");
  auto prev = ErrorRaisedBy([&] { m.MovePrev(); });
  EXPECT_EQ(prev.Number(), kErrBOF);
  EXPECT_EQ(U8(prev.Description()), "Error: Already in the BOF!");
  // Reads go to the whole message.
  EXPECT_EQ(U8(m.Query(u"Name")), "n");
}

TEST(MessageModes, NewObjectIsInMessageMode) {
  auto m = KvornXml::Create();
  EXPECT_TRUE(m->IsEOF());
  EXPECT_TRUE(m->IsBOF());
  EXPECT_EQ(m->GetCount(), 0);
  // The count stays 0 after this load although the text has two Line elements.
  m->loadXML(kTwoRecords);
  ExpectMessageMode(*m, "new object");
}

TEST(MessageModes, OddStatusValuesActAsMessageMode) {
  for (int16_t status : {int16_t{0}, int16_t{5}, int16_t{7}, int16_t{-1}, int16_t{1}}) {
    auto m = KvornXml::Create();
    m->loadXML(kTwoRecords);
    m->SetIntStatus(4);
    m->MoveFirst(); // a record list is held ...
    m->SetIntStatus(status);
    ExpectMessageMode(*m, std::to_string(status).c_str()); // ... and not used
  }
}

TEST(MessageModes, RecordSetModeWithoutARecordList) {
  auto m = KvornXml::Create();
  m->loadXML(kTwoRecords);
  m->SetIntStatus(4);
  EXPECT_TRUE(m->IsEOF());
  // The same missing list gives two errors: a read reports EOF, while counting and MoveLast report
  // an unset object.
  EXPECT_EQ(ErrorRaisedBy([&] { m->Query(u"Id"); }).Number(), kErrEOF);
  EXPECT_EQ(ErrorRaisedBy([&] { m->GetCount(); }).Number(), automation::kErrObjectNotSet);
  EXPECT_EQ(ErrorRaisedBy([&] { m->MoveLast(); }).Number(), automation::kErrObjectNotSet);
  m->MoveFirst();
  EXPECT_EQ(m->GetCount(), 2);
  EXPECT_EQ(U8(m->Query(u"Id")), "1");
}

TEST(MessageModes, ResetContentKeepsTheHeldRecordList) {
  auto m = KvornXml::Create();
  m->loadXML(kTwoRecords);
  m->SetIntStatus(4);
  m->MoveFirst();
  // Index 1 is left behind on purpose, so reading Id 1 later proves that the reset went back to
  // index 0.
  m->MoveNext();
  m->ResetContent();
  EXPECT_EQ(m->GetXML(), u"<KvornMSG/>");
  EXPECT_TRUE(m->IsEOF()) << "back in message mode";
  EXPECT_EQ(m->GetCount(), 0);
  m->SetIntStatus(4);
  EXPECT_EQ(m->GetCount(), 2) << "the list of the replaced document is still held";
  EXPECT_EQ(U8(m->Query(u"Id")), "1") << "index 0";
  // The document is empty by now, so finding Id 2 after this shows that MoveFirst rewinds a held
  // list instead of collecting it again.
  m->MoveFirst();
  m->MoveNext();
  EXPECT_EQ(U8(m->Query(u"Id")), "2");
}

TEST(MessageModes, LoadersLeaveModeIndexAndRecordList) {
  using Loader = void (*)(_KvornXml&);
  const Loader loaders[] = {
      [](_KvornXml& m) { m.loadXML(u"<Line><Id>9</Id></Line>"); },
      [](_KvornXml& m) { m.SetCore(u"<a><b></a>"); },
      [](_KvornXml& m) { m.XML(u""); },
      [](_KvornXml& m) { m.ReFormat(); },
      [](_KvornXml& m) { m.Load(u"/nonexistent/file.xml"); },
  };
  for (Loader load : loaders) {
    auto m = KvornXml::Create();
    m->loadXML(kTwoRecords);
    m->SetIntStatus(4);
    m->MoveFirst();
    // With the index at 1, Id 2 must still be read after the load; Id 1 would mean a reset index
    // and Id 9 a new list.
    m->MoveNext();
    load(*m);
    EXPECT_FALSE(m->IsEOF());
    EXPECT_EQ(m->GetCount(), 2);
    EXPECT_EQ(U8(m->Query(u"Id")), "2");
  }
}

TEST(MessageModes, CopyXmlIsBrowsableAtOnce) {
  auto m = KvornXml::Create();
  m->CopyXML(u"Orders", u"<Orders><Line><Id>1</Id></Line><Line><Id>2</Id></Line></Orders>");
  EXPECT_FALSE(m->IsEOF());
  EXPECT_EQ(m->GetCount(), 2);
  EXPECT_EQ(U8(m->Query(u"Id")), "1");
  m->MoveNext();
  EXPECT_EQ(U8(m->Query(u"Id")), "2");
  // Stepping off the last record raises nothing; it just makes IsEOF true.
  m->MoveNext();
  EXPECT_TRUE(m->IsEOF());

  // A second CopyXML starts over at index 0 with its own list.
  m->CopyXML(u"R", u"<R><Line><Id>7</Id></Line></R>");
  EXPECT_EQ(m->GetCount(), 1);
  EXPECT_EQ(U8(m->Query(u"Id")), "7");
}

} // namespace
} // namespace util_KvornXML
