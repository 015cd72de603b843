// Extraction of record sets and sub-messages into new objects, and record counting.
#include "MessageTestSupport.h"

#include "xmldom/DomErrors.h"

#include <gtest/gtest.h>

namespace util_KvornXML {
namespace {

using testing::ErrorRaisedBy;
using testing::U8;

constexpr std::u16string_view kShop =
    u"<KvornMSG><Header><Items><Line><Id>h1</Id></Line></Items></Header>"
    u"<Orders><Line><Id>1</Id></Line><Line><Id>2</Id></Line><Line><Id>3</Id></Line></Orders>"
    u"<Line><Id>r0</Id><Items><Line><Id>r0a</Id></Line></Items></Line>"
    u"<Line><Id>r1</Id><Items><Line><Id>r1a</Id></Line><Line><Id>r1b</Id></Line></Items></Line>"
    u"</KvornMSG>";

// True when the object browses a record set: it either stands on a record or, holding no
// records, refuses to read with the end error. A plain message reads and counts 0.
bool BrowsesRecords(_KvornXml& m) {
  try {
    m.Query(u"NoSuchField");
    return m.GetCount() > 0;
  } catch (const automation::Error& e) {
    return e.Number() == kErrEOF;
  }
}

enum class Mode { Message, OnSecondRecord, PastLastRecord };
enum class Op { MRS, Msg };

struct ExtractCase {
  const char* name;
  Op op;
  Mode mode;
  std::u16string_view path;
  std::u16string_view pathAfter; // the caller's argument afterwards
  std::u16string_view xml;       // GetXML of the new object
  bool browses;
  int32_t count; // GetCount of the new object
};

const ExtractCase kCases[] = {
    {"bare tag from the root", Op::MRS, Mode::Message, u"Orders", u"Orders",
     u"<Orders><Line><Id>1</Id></Line><Line><Id>2</Id></Line><Line><Id>3</Id></Line></Orders>",
     true, 3},
    {"relative path is qualified and written back", Op::MRS, Mode::Message, u"Header/Items",
     u"/KvornMSG/Header/Items", u"<Items><Line><Id>h1</Id></Line></Items>", true, 1},
    {"bare tag on the current record", Op::MRS, Mode::OnSecondRecord, u"Items", u"Items",
     u"<Items><Line><Id>r1a</Id></Line><Line><Id>r1b</Id></Line></Items>", true, 2},
    {"a qualified path ignores the current record", Op::MRS, Mode::OnSecondRecord, u"Header/Items",
     u"/KvornMSG/Header/Items", u"<Items><Line><Id>h1</Id></Line></Items>", true, 1},
    {"nothing found gives the empty message", Op::MRS, Mode::Message, u"Nope/Items",
     u"/KvornMSG/Nope/Items", u"<KvornMSG/>", false, 0},
    {"sub-message is a plain message", Op::Msg, Mode::Message, u"Orders", u"Orders",
     u"<Orders><Line><Id>1</Id></Line><Line><Id>2</Id></Line><Line><Id>3</Id></Line></Orders>",
     false, 0},
    {"sub-message is looked up from the root past the last record", Op::Msg, Mode::PastLastRecord,
     u"Orders", u"Orders",
     u"<Orders><Line><Id>1</Id></Line><Line><Id>2</Id></Line><Line><Id>3</Id></Line></Orders>",
     false, 0},
    {"sub-message not found: path written back, empty message", Op::Msg, Mode::Message, u"a/b",
     u"/KvornMSG/a/b", u"<KvornMSG/>", false, 0},
};

void PrintTo(const ExtractCase& c, std::ostream* os) {
  *os << c.name;
}

class ExtractCases : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractCases, NewObjectPathAndMode) {
  const ExtractCase& c = GetParam();
  auto m = KvornXml::Create();
  m->loadXML(kShop);
  if (c.mode != Mode::Message) {
    m->SetIntStatus(stsRecordSet);
    m->MoveFirst();
    m->MoveNext();
    if (c.mode == Mode::PastLastRecord)
      m->MoveNext();
  }
  std::u16string path(c.path);
  auto got = c.op == Op::MRS ? m->ExtractMRS(path) : m->ExtractMsg(path);
  ASSERT_TRUE(got);
  EXPECT_EQ(U8(path), U8(c.pathAfter));
  EXPECT_EQ(U8(got->GetXML()), U8(c.xml));
  EXPECT_EQ(BrowsesRecords(*got), c.browses);
  EXPECT_EQ(got->GetCount(), c.count);
  // This message is not changed, and the copy shares nothing with it.
  EXPECT_EQ(U8(m->GetXML()), U8(kShop));
  got->AppendMsg(u"<Extra/>");
  EXPECT_EQ(U8(m->GetXML()), U8(kShop));
}

INSTANTIATE_TEST_SUITE_P(Extract, ExtractCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ExtractMRS, BrowsesTheFirstRecordOfTheCopy) {
  auto m = KvornXml::Create();
  m->loadXML(kShop);
  auto orders = m->ExtractMRS(u"Orders");
  EXPECT_EQ(U8(orders->Query(u"Id")), "1");
  orders->MoveNext();
  EXPECT_EQ(U8(orders->Query(u"Id")), "2");
}

TEST(ExtractMRS, ModeFollowsTheLineStartTag) {
  struct Case {
    std::u16string_view text;
    bool browses;
    int32_t count;
  };
  const Case cases[] = {
      // Records written as empty elements or with attributes: no "<Line>" in the text.
      {u"<A><Line/><Line/></A>", false, 0},
      {u"<A><Line n=\"1\"><Id>1</Id></Line></A>", false, 0},
      // A "<Line>" deeper down without a record of A's own: record mode with no records.
      {u"<A><B><Line><Id>1</Id></Line></B></A>", true, 0},
  };
  for (const Case& c : cases) {
    auto m = KvornXml::Create();
    m->loadXML(c.text);
    auto got = m->ExtractMRS(u"A");
    EXPECT_EQ(BrowsesRecords(*got), c.browses) << U8(c.text);
    EXPECT_EQ(got->GetCount(), c.count) << U8(c.text);
  }
}

TEST(ExtractMRS, CursorOutsideTheRecordsRaises) {
  struct Case {
    const char* name;
    void (*position)(_KvornXml&);
    int32_t number;
    std::u16string_view description;
  };
  const Case cases[] = {
      {"past the last record",
       [](_KvornXml& m) {
         m.MoveLast();
         m.MoveNext();
       },
       kErrEOF, u"Error: Already in the EOF!"},
      {"before the first record", [](_KvornXml& m) { m.MovePrev(); }, kErrBOF,
       u"Error: Already in the BOF!"},
  };
  for (const Case& c : cases) {
    auto m = KvornXml::Create();
    m->loadXML(kShop);
    m->SetIntStatus(stsRecordSet);
    m->MoveFirst();
    c.position(*m);
    std::u16string path = u"Header/Items";
    auto e = ErrorRaisedBy([&] { m->ExtractMRS(path); });
    EXPECT_EQ(e.Number(), c.number) << c.name;
    EXPECT_EQ(U8(e.Source()), "util_KvornXML.KvornXml") << c.name;
    EXPECT_EQ(U8(e.Description()), U8(c.description)) << c.name;
    EXPECT_EQ(U8(path), "/KvornMSG/Header/Items") << "written back before the failure";
    EXPECT_EQ(U8(m->GetXML()), U8(kShop));
    // ExtractMsg has no cursor test.
    EXPECT_EQ(U8(m->ExtractMsg(u"Header/Items")->GetXML()),
              "<Items><Line><Id>h1</Id></Line></Items>");
  }
}

TEST(ExtractMRS, EmptyRecordSetGivesTheEndErrorFirst) {
  auto m = KvornXml::Create();
  m->loadXML(u"<Orders/>");
  m->SetIntStatus(stsRecordSet);
  m->MoveFirst();
  EXPECT_EQ(ErrorRaisedBy([&] { m->ExtractMRS(u"Orders"); }).Number(), kErrEOF);
}

// The copy is selected by the tail tag in a document that holds the extracted element alone,
// so the index of the last step must not go with it.
TEST(ExtractMRS, IndexedLastStepGivesAWorkingCopy) {
  constexpr std::u16string_view kTwo =
      u"<KvornMSG><Orders><Line><Id>a1</Id></Line></Orders>"
      u"<Orders><Line><Id>b1</Id></Line><Line><Id>b2</Id></Line></Orders></KvornMSG>";
  const std::u16string_view paths[] = {u"/KvornMSG/Orders[1]", u"Orders[1]"};
  for (std::u16string_view p : paths) {
    auto m = KvornXml::Create();
    m->loadXML(kTwo);
    std::u16string path(p);
    auto mrs = m->ExtractMRS(path);
    EXPECT_EQ(U8(path), U8(p)) << "already qualified or bare";
    EXPECT_EQ(U8(mrs->GetXML()),
              "<Orders><Line><Id>b1</Id></Line><Line><Id>b2</Id></Line></Orders>");
    EXPECT_EQ(mrs->GetCount(), 2) << U8(p);
    EXPECT_EQ(U8(mrs->Query(u"Id")), "b1") << U8(p);
    ASSERT_TRUE(mrs->cloneNode()) << "the copy has its root";

    auto msg = m->ExtractMsg(p);
    EXPECT_EQ(U8(msg->cloneNode()->xml()),
              "<Orders><Line><Id>b1</Id></Line><Line><Id>b2</Id></Line></Orders>");
    msg->AppendMsg(u"<Note>x</Note>");
    EXPECT_EQ(U8(msg->GetXML()),
              "<Orders><Line><Id>b1</Id></Line><Line><Id>b2</Id></Line><Note>x</Note></Orders>")
        << "operations on the root work: " << U8(p);
  }
  // Without brackets the tail tag goes as it is.
  auto m = KvornXml::Create();
  m->loadXML(kTwo);
  EXPECT_EQ(m->ExtractMRS(u"/KvornMSG/Orders[0]")->GetCount(), 1);
  EXPECT_EQ(m->ExtractMRS(u"/KvornMSG/Orders")->GetCount(), 1);
}

TEST(ExtractMRS, UnsetRootAndRejectedPath) {
  auto m = KvornXml::Create();
  m->loadXML(u"<A><B></A>"); // does not parse: no root
  EXPECT_EQ(ErrorRaisedBy([&] { m->ExtractMRS(u"Orders"); }).Number(), 91);
  EXPECT_EQ(ErrorRaisedBy([&] { m->ExtractMsg(u"Orders"); }).Number(), 91);

  auto ok = KvornXml::Create();
  ok->loadXML(kShop);
  std::u16string path = u"Orders/";
  auto e = ErrorRaisedBy([&] { ok->ExtractMRS(path); });
  EXPECT_EQ(e.Number(), xmldom::kErrDomInvalidPattern) << e.what();
  EXPECT_EQ(U8(e.Source()), "xmldom");
  EXPECT_EQ(U8(path), "/KvornMSG/Orders/");
}

TEST(GetMRSCount, CountsRecordsAtThePathFromTheDocument) {
  struct Case {
    std::u16string_view path;
    int32_t count;
  };
  const Case cases[] = {
      {u"KvornMSG", 2},             // the message's own records
      {u"Orders", 0},               // a bare tag is a child of the document
      {u"/KvornMSG/Orders", 3},     // qualified
      {u"Header/Items", 1},         // qualified on the way
      {u"/KvornMSG/Line/Items", 3}, // every record's Items
      {u"Nope/Items", 0},
  };
  auto m = KvornXml::Create();
  m->loadXML(kShop);
  m->SetIntStatus(stsRecordSet);
  m->MoveFirst();
  m->MoveNext(); // the mode and the cursor play no part
  for (const Case& c : cases) {
    const automation::Variant v = m->GetMRSCount(c.path);
    EXPECT_EQ(v.Type(), automation::VarType::Long) << U8(c.path);
    EXPECT_EQ(v.ToLong(), c.count) << U8(c.path);
  }
}

} // namespace
} // namespace util_KvornXML
