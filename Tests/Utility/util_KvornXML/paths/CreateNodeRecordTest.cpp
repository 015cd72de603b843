// Element creation along a path in a record: the walk starts at the record itself, and every
// piece is walked, the first one included.
#include "MessageTestSupport.h"

#include "xmldom/DomErrors.h"

namespace util_KvornXML::testing {
namespace {

struct RecordWalkCase {
  const char* label;
  std::u16string_view xml; // the message before
  std::u16string_view path;
  std::string expected; // the message after the record is appended
  int32_t error = 0;
  std::u16string_view description = {}; // checked when not empty
};

void PrintTo(const RecordWalkCase& c, std::ostream* os) {
  *os << c.label;
}

class CreateNodeInRecordTest : public ::testing::TestWithParam<RecordWalkCase> {};

// The record being built holds one Item when the path is revised (Revise creates through the
// walk for bare tags too in a record).
TEST_P(CreateNodeInRecordTest, BuildsBelowTheRecord) {
  const RecordWalkCase& c = GetParam();
  const auto msg = MessageFrom(c.xml);
  msg->AddNew();
  msg->Generate(u"Item", u"x");
  if (c.error == 0) {
    msg->Revise(c.path, u"v");
  } else {
    const automation::Error e = ErrorRaisedBy([&] { msg->Revise(c.path, u"v"); });
    EXPECT_EQ(e.Number(), c.error) << e.what();
    EXPECT_EQ(U8(e.Source()), "KvornXML.CreateNode()");
    if (!c.description.empty()) {
      EXPECT_EQ(U8(e.Description()), U8(c.description));
    }
  }
  msg->Update();
  EXPECT_EQ(Xml(msg), c.expected);
}

const RecordWalkCase kRecordWalkCases[] = {
    {"PathBelowTheRecord", u"", u"A/B",
     "<KvornMSG><Line><Item>x</Item><A><B>v</B></A></Line></KvornMSG>"},
    {"FirstPieceIndexed", u"", u"Item[1]",
     "<KvornMSG><Line><Item>x</Item><Item>v</Item></Line></KvornMSG>"},
    {"FirstPieceIndexTooHigh", u"", u"Item[2]", "<KvornMSG><Line><Item>x</Item></Line></KvornMSG>",
     kErrAccessPattern, u"Invalid access pattern:Item[2]"},
    // A qualified path leaves the record, and its empty first piece is no element name.
    {"QualifiedPathLeavesTheRecord", u"<KvornMSG><H/></KvornMSG>", u"/KvornMSG/H/D",
     "<KvornMSG><H/><Line><Item>x</Item></Line></KvornMSG>", xmldom::kErrDomInvalidName},
};

INSTANTIATE_TEST_SUITE_P(Table, CreateNodeInRecordTest, ::testing::ValuesIn(kRecordWalkCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace util_KvornXML::testing
