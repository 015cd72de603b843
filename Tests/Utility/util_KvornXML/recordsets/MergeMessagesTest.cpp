// Merging other messages in under a new element chain: as a record set (MergeMRS) or as a
// sub-message (MergeMsg).
#include "MessageTestSupport.h"

#include "xmldom/DomErrors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace util_KvornXML {
namespace {

using testing::ErrorRaisedBy;
using testing::U8;

// Holds an empty Data element and two records, r0 and r1. Data is there so that a path starting
// with Data can show that a merge adds a second Data instead of reusing this one.
constexpr std::u16string_view kBase =
    u"<KvornMSG><Data/><Line><Id>r0</Id></Line><Line><Id>r1</Id></Line></KvornMSG>";
// kBase without its closing root tag, so that expected texts can be joined from adjacent literals.
// It must be changed together with kBase.
#define BASE_HEAD "<KvornMSG><Data/><Line><Id>r0</Id></Line><Line><Id>r1</Id></Line>"

constexpr std::u16string_view kTwoRecords =
    u"<KvornMSG><Line><Id>1</Id></Line><Line><Id>2</Id></Line></KvornMSG>";
// The inside of kTwoRecords as a narrow literal; a change to one needs the same change in the
// other.
#define TWO_RECORDS "<Line><Id>1</Id></Line><Line><Id>2</Id></Line>"
constexpr std::u16string_view kFields = u"<KvornMSG><Name>n</Name><Date>d</Date></KvornMSG>";
// Two records without fields, which must arrive as two records and not vanish or be wrapped as
// plain fields.
constexpr std::u16string_view kEmptyRecords = u"<KvornMSG><Line/><Line/></KvornMSG>";
constexpr std::u16string_view kDeepRecords = u"<KvornMSG><A><Line><Id>1</Id></Line></A></KvornMSG>";
// The attribute makes the difference: a plain KvornMSG root is dropped in a merge, but this one is
// expected to be carried over as an element.
constexpr std::u16string_view kRootAttrs = u"<KvornMSG v=\"1\"><Id>1</Id></KvornMSG>";
// A whole message with its declaration, as a message loaded from a file hands it out.
constexpr std::u16string_view kDeclared =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><KvornMSG><Id>1</Id></KvornMSG>";

enum class Op { MRS, Msg };
enum class Mode {
  Message,
  SecondRecord,
  PastLastRecord,
  BeforeFirstRecord,
  AddNewThenUpdate,
  Edit,
  Other
};

// Brings the target into the state a case needs before the merge. The record modes count on
// exactly two records, as in kBase: MoveFirst stands on r0, MoveNext on r1, and one more MoveNext
// is past the end.
void Position(_KvornXml& m, Mode mode) {
  switch (mode) {
  case Mode::Message:
    break;
  case Mode::SecondRecord:
  case Mode::PastLastRecord:
    m.SetIntStatus(stsRecordSet);
    m.MoveFirst();
    m.MoveNext();
    if (mode == Mode::PastLastRecord)
      m.MoveNext();
    break;
  case Mode::BeforeFirstRecord:
    m.SetIntStatus(stsRecordSet);
    m.MoveFirst();
    // Stepping back from the first record is what puts the cursor before the beginning, the state
    // in which MergeMRS raises kErrBOF.
    m.MovePrev();
    break;
  case Mode::AddNewThenUpdate:
    // The record stays open here, so that the merge happens while it is being added; a caller that
    // wants it completed has to call Update afterwards.
    m.AddNew();
    break;
  case Mode::Edit:
    m.SetIntStatus(stsEdit);
    break;
  case Mode::Other:
    m.SetIntStatus(7);
    break;
  }
}

// Passes src on unchecked, even when the reference is not set, because the failure cases need the
// merge methods themselves to raise that error.
void Merge(_KvornXml& m, Op op, std::u16string_view path, const automation::Ref<_KvornXml>& src) {
  if (op == Op::MRS)
    m.MergeMRS(path, src);
  else
    m.MergeMsg(path, src);
}

struct MergeCase {
  const char* name;
  Op op;
  Mode mode;
  std::u16string_view path;
  std::u16string_view source;
  const char* xml; // this message afterwards
};

// Each expected text is the whole message after the merge. MergeMRS wraps a source without records
// in one Line, so Name and Date under Orders become Orders/Line/Name and Orders/Line/Date, while
// MergeMsg adds no Line. In the current or newly added record MergeMRS writes into that record;
// MergeMsg while adding writes under the root, which leaves the new record as an empty Line after
// Header.
const MergeCase kCases[] = {
    {"records under a bare tag", Op::MRS, Mode::Message, u"Orders", kTwoRecords,
     BASE_HEAD "<Orders>" TWO_RECORDS "</Orders></KvornMSG>"},
    {"a chain is always new", Op::MRS, Mode::Message, u"Data/Orders", kTwoRecords,
     BASE_HEAD "<Data><Orders>" TWO_RECORDS "</Orders></Data></KvornMSG>"},
    {"leading root name is dropped", Op::MRS, Mode::Message, u"/KvornMSG/Orders", kTwoRecords,
     BASE_HEAD "<Orders>" TWO_RECORDS "</Orders></KvornMSG>"},
    {"empty steps are skipped", Op::MRS, Mode::Message, u"Data//Orders", kTwoRecords,
     BASE_HEAD "<Data><Orders>" TWO_RECORDS "</Orders></Data></KvornMSG>"},
    {"fields become one record", Op::MRS, Mode::Message, u"Orders", kFields,
     BASE_HEAD "<Orders><Line><Name>n</Name><Date>d</Date></Line></Orders></KvornMSG>"},
    {"empty records are carried over", Op::MRS, Mode::Message, u"Orders", kEmptyRecords,
     BASE_HEAD "<Orders><Line/><Line/></Orders></KvornMSG>"},
    {"records deeper down: no wrapper", Op::MRS, Mode::Message, u"Orders", kDeepRecords,
     BASE_HEAD "<Orders><A><Line><Id>1</Id></Line></A></Orders></KvornMSG>"},
    {"a root with attributes goes in whole", Op::MRS, Mode::Message, u"Orders", kRootAttrs,
     BASE_HEAD "<Orders><Line><KvornMSG v=\"1\"><Id>1</Id></KvornMSG></Line></Orders></KvornMSG>"},
    {"a bare root name makes one element", Op::MRS, Mode::Message, u"KvornMSG", kTwoRecords,
     BASE_HEAD "<KvornMSG>" TWO_RECORDS "</KvornMSG></KvornMSG>"},
    {"into the current record", Op::MRS, Mode::SecondRecord, u"Orders", kTwoRecords,
     "<KvornMSG><Data/><Line><Id>r0</Id></Line><Line><Id>r1</Id><Orders>" TWO_RECORDS
     "</Orders></Line></KvornMSG>"},
    {"into the record being added", Op::MRS, Mode::AddNewThenUpdate, u"Orders", kTwoRecords,
     BASE_HEAD "<Line><Orders>" TWO_RECORDS "</Orders></Line></KvornMSG>"},
    {"in edit mode under the root", Op::MRS, Mode::Edit, u"Orders", kTwoRecords,
     BASE_HEAD "<Orders>" TWO_RECORDS "</Orders></KvornMSG>"},
    {"any other mode value under the root", Op::MRS, Mode::Other, u"Orders", kTwoRecords,
     BASE_HEAD "<Orders>" TWO_RECORDS "</Orders></KvornMSG>"},
    {"declaration of the source is passed over", Op::MRS, Mode::Message, u"Orders", kDeclared,
     BASE_HEAD "<Orders><Line><Id>1</Id></Line></Orders></KvornMSG>"},
    {"sub-message under a bare tag", Op::Msg, Mode::Message, u"Header", kFields,
     BASE_HEAD "<Header><Name>n</Name><Date>d</Date></Header></KvornMSG>"},
    {"sub-message under a chain", Op::Msg, Mode::Message, u"/KvornMSG/Doc/Header", kFields,
     BASE_HEAD "<Doc><Header><Name>n</Name><Date>d</Date></Header></Doc></KvornMSG>"},
    {"sub-message keeps records as they are", Op::Msg, Mode::Message, u"Orders", kTwoRecords,
     BASE_HEAD "<Orders>" TWO_RECORDS "</Orders></KvornMSG>"},
    {"sub-message past the last record goes under the root", Op::Msg, Mode::PastLastRecord,
     u"Header", kFields, BASE_HEAD "<Header><Name>n</Name><Date>d</Date></Header></KvornMSG>"},
    {"sub-message while adding goes under the root", Op::Msg, Mode::AddNewThenUpdate, u"Header",
     kFields, BASE_HEAD "<Header><Name>n</Name><Date>d</Date></Header><Line/></KvornMSG>"},
    {"sub-message with root attributes", Op::Msg, Mode::Message, u"Header", kRootAttrs,
     BASE_HEAD "<Header><KvornMSG v=\"1\"><Id>1</Id></KvornMSG></Header></KvornMSG>"},
    {"sub-message declaration passed over", Op::Msg, Mode::Message, u"Header", kDeclared,
     BASE_HEAD "<Header><Id>1</Id></Header></KvornMSG>"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MergeCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.name;
}

class MergeCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeCases, ChainAndPlace) {
  const MergeCase& c = GetParam();
  auto m = KvornXml::Create();
  m->loadXML(kBase);
  auto src = KvornXml::Create();
  src->loadXML(c.source);
  // Taken from GetXML and not from c.source, so that the later comparison sets two outputs of the
  // same method against each other, whatever loading does to the text.
  const std::u16string sourceText = src->GetXML();
  Position(*m, c.mode);
  Merge(*m, c.op, c.path, src);
  // Completes the record opened by Position, after the merge has had its chance to write into it.
  if (c.mode == Mode::AddNewThenUpdate)
    m->Update();
  EXPECT_EQ(U8(m->GetXML()), c.xml) << c.name;
  EXPECT_EQ(src->GetXML(), sourceText) << "the source is not changed";
}

// GoogleTest allows only letters, digits and underscores in these names, so the readable case
// names, which contain spaces, cannot be used. The index gives case0, case1 and so on; inserting a
// case renumbers those behind it.
INSTANTIATE_TEST_SUITE_P(Merge, MergeCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(MergeMRS, SamePathTwiceAndIntoItself) {
  for (Op op : {Op::MRS, Op::Msg}) {
    auto m = KvornXml::Create();
    m->loadXML(u"<Id>1</Id>");
    auto src = KvornXml::Create();
    src->loadXML(u"<X>x</X>");
    Merge(*m, op, u"A/B", src);
    Merge(*m, op, u"A/B", src);
    // The chain that one merge adds. The expected text holds it twice, since the second merge with
    // path A/B starts a new A and does not add to the first.
    const char* wrapped =
        op == Op::MRS ? "<A><B><Line><X>x</X></Line></B></A>" : "<A><B><X>x</X></B></A>";
    EXPECT_EQ(U8(m->GetXML()),
              std::string("<KvornMSG><Id>1</Id>") + wrapped + wrapped + "</KvornMSG>");

    // The own text is read before anything is appended.
    auto self = KvornXml::Create();
    self->loadXML(u"<Id>1</Id>");
    // Target and source are the same object, so the copy must hold only the Id that was there
    // before, without a nested Copy.
    Merge(*self, op, u"Copy", self);
    EXPECT_EQ(U8(self->GetXML()),
              op == Op::MRS ? "<KvornMSG><Id>1</Id><Copy><Line><Id>1</Id></Line></Copy></KvornMSG>"
                            : "<KvornMSG><Id>1</Id><Copy><Id>1</Id></Copy></KvornMSG>");
  }
}

TEST(MergeMRS, MessageLoadedFromADeclaredFile) {
  // The process id keeps test processes running at the same time from writing to each other's
  // file.
  const auto file = std::filesystem::temp_directory_path() /
                    ("kvorn_merge_" + std::to_string(::getpid()) + ".xml");
  {
    // Binary mode writes the \r\n line ends unchanged on every platform. The enclosing block
    // closes and flushes the stream before Load reads the file.
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KvornMSG>"
           "<Line><Id>1</Id></Line><Line><Id>2</Id></Line></KvornMSG>\r\n";
  }
  auto src = KvornXml::Create();
  src->Load(automation::FromUtf8(file.string()));
  std::filesystem::remove(file);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. If
  // the declaration were already gone, the merges below would prove nothing about skipping it.
  ASSERT_EQ(U8(src->GetXML()).rfind("<?xml", 0), 0u) << "the declaration is kept";

  auto m = KvornXml::Create();
  m->MergeMRS(u"Orders", src);
  m->MergeMsg(u"Copy", src);
  EXPECT_EQ(U8(m->GetXML()),
            "<KvornMSG><Orders>" TWO_RECORDS "</Orders><Copy>" TWO_RECORDS "</Copy></KvornMSG>");
}

TEST(MergeMRS, ExtractedObjectKeepsItsOwnRootInsideTheChain) {
  auto m = KvornXml::Create();
  m->loadXML(u"<Items><Line><Id>1</Id></Line></Items>");
  // The extracted object has Items as its root, not KvornMSG. The merge therefore keeps that root,
  // and the path Items adds another one around it.
  auto items = m->ExtractMRS(u"Items");
  auto other = KvornXml::Create();
  other->MergeMRS(u"Items", items);
  EXPECT_EQ(U8(other->GetXML()),
            "<KvornMSG><Items><Items><Line><Id>1</Id></Line></Items></Items></KvornMSG>");
}

struct FailCase {
  const char* name;
  Op op;
  Mode mode;
  // Owns its text, unlike the view in MergeCase, because the overlong path is put together at run
  // time and a view of that temporary would dangle.
  std::u16string path;
  bool setSource;
  int32_t number;
  const char* source;
  const char* description; // found in the description
};

TEST(MergeMRS, FailuresLeaveTheMessageUnchanged) {
  // With 32767 letters in front, the slash is character 32768 counted from 1, one more than a
  // signed 16-bit number can hold.
  const std::u16string longFirstStep(32767, u'a');
  const FailCase cases[] = {
      {"past the last record", Op::MRS, Mode::PastLastRecord, u"Orders", true, kErrEOF,
       "util_KvornXML.KvornXml", "Error: Already in the EOF!"},
      {"before the first record", Op::MRS, Mode::BeforeFirstRecord, u"Orders", true, kErrBOF,
       "util_KvornXML.KvornXml", "Error: Already in the BOF!"},
      {"cursor checks come before a text that does not parse", Op::MRS, Mode::PastLastRecord, u"1x",
       true, kErrEOF, "util_KvornXML.KvornXml", "Error: Already in the EOF!"},
      {"nothing left behind the root name", Op::MRS, Mode::Message, u"/KvornMSG", true, 9,
       "util_KvornXML", "the path '/KvornMSG' names no element below the root"},
      {"nothing left behind the root name (sub-message)", Op::Msg, Mode::Message, u"/KvornMSG",
       true, 9, "util_KvornXML", "MergeMsg: subscript out of range"},
      {"an empty step where the chain begins", Op::MRS, Mode::Message, u"//a", true,
       xmldom::kErrDomInvalidPattern, "xmldom", "the path '//a' has an empty step"},
      {"a step that is no element name", Op::MRS, Mode::Message, u"a/1x", true,
       xmldom::kErrDomNullArgument, "xmldom",
       "MergeMRS: the text built for the path 'a/1x' does not parse"},
      {"a bare tag that is no element name", Op::Msg, Mode::Message, u"a b", true,
       xmldom::kErrDomNullArgument, "xmldom",
       "MergeMsg: the text built for the path 'a b' does not parse"},
      {"source not set", Op::MRS, Mode::Message, u"Orders", false, 91, "util_KvornXML",
       "Object variable or With block variable not set"},
      {"source not set (sub-message)", Op::Msg, Mode::Message, u"Orders", false, 91,
       "util_KvornXML", "Object variable or With block variable not set"},
      {"first slash beyond a 16-bit position", Op::MRS, Mode::Message, longFirstStep + u"/b", true,
       6, "util_KvornXML", "Overflow"},
  };
  for (const FailCase& c : cases) {
    auto m = KvornXml::Create();
    m->loadXML(kBase);
    Position(*m, c.mode);
    // Stays unset when setSource is false, which is how the cases with error 91 get their missing
    // source.
    automation::Ref<_KvornXml> src;
    if (c.setSource) {
      src = KvornXml::Create();
      src->loadXML(kTwoRecords);
    }
    auto e = ErrorRaisedBy([&] { Merge(*m, c.op, c.path, src); });
    EXPECT_EQ(e.Number(), c.number) << c.name << ": " << e.what();
    EXPECT_EQ(U8(e.Source()), c.source) << c.name;
    EXPECT_NE(U8(e.Description()).find(c.description), std::string::npos)
        << c.name << ": " << e.what();
    // Also covers the cases that fail late, after the chain text was built but did not parse: no
    // part of the chain may be left in the message.
    EXPECT_EQ(U8(m->GetXML()), U8(kBase)) << c.name;
  }
}

TEST(MergeMRS, LastSixteenBitSlashPositionIsAccepted) {
  auto m = KvornXml::Create();
  auto src = KvornXml::Create();
  // The accepted side of the limit: 32766 letters put the slash at position 32767, the largest
  // signed 16-bit value.
  m->MergeMsg(std::u16string(32766, u'a') + u"/b", src);
  // An empty source message is written as "<KvornMSG/>" and goes in whole.
  EXPECT_NE(U8(m->GetXML()).find("<b><KvornMSG/></b>"), std::string::npos);
}

TEST(MergeMRS, ABuiltTextThatDoesNotParseIsDescribedWithItsPositionOnce) {
  auto m = KvornXml::Create();
  auto source = KvornXml::Create();
  const std::string d = U8(ErrorRaisedBy([&] { m->MergeMRS(u"a/1x", source); }).Description());
  const size_t at = d.find(" at line ");
  ASSERT_NE(at, std::string::npos) << d;
  // A second match would mean that the position was appended again while the parse error was
  // passed on with the path added to it.
  EXPECT_EQ(d.find(" at line ", at + 1), std::string::npos) << d;
}

} // namespace
} // namespace util_KvornXML
