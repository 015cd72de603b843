// Element creation along a path, reached through the writers that create missing paths.
#include "MessageTestSupport.h"

#include "xmldom/DomErrors.h"

namespace util_KvornXML::testing {
namespace {

constexpr std::u16string_view kCreateSource = u"KvornXML.CreateNode()";

struct WalkCase {
  const char* label;
  std::u16string_view xml; // the message before
  std::u16string_view path;
  std::string expected; // the message after
  int32_t error = 0;
  std::u16string_view source = {};
  std::u16string_view description = {}; // checked when not empty
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.label;
}

class CreateNodeWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(CreateNodeWalkTest, BuildsWhatIsMissingAndUndoesNothing) {
  const WalkCase& c = GetParam();
  const auto msg = MessageFrom(c.xml);
  const auto write = [&] { msg->Generate(c.path, u"v"); };
  if (c.error == 0) {
    write();
  } else {
    const automation::Error e = ErrorRaisedBy(write);
    EXPECT_EQ(e.Number(), c.error) << e.what();
    EXPECT_EQ(U8(e.Source()), U8(c.source));
    if (!c.description.empty()) {
      EXPECT_EQ(U8(e.Description()), U8(c.description));
    }
    EXPECT_FALSE(e.Description().empty());
  }
  EXPECT_EQ(Xml(msg), c.expected);
}

const WalkCase kWalkCases[] = {
    {"StepsBelowAnExistingElement", u"<KvornMSG><A><X>1</X></A></KvornMSG>", u"/KvornMSG/A/B/C",
     "<KvornMSG><A><X>1</X><B><C>v</C></B></A></KvornMSG>"},
    {"RelativePathIsQualified", u"<KvornMSG><A><X>1</X></A></KvornMSG>", u"A/B/C",
     "<KvornMSG><A><X>1</X><B><C>v</C></B></A></KvornMSG>"},
    {"RootNameIsNotExamined", u"", u"/KvornMSGX/A", "<KvornMSG><A></A></KvornMSG>",
     automation::kErrObjectNotSet, kRuntimeSource},
    {"FewerThanThreePiecesCreateNothing", u"", u"/KvornMSGX", "<KvornMSG/>",
     automation::kErrObjectNotSet, kRuntimeSource},
    {"IndexOneAfterTheLast", u"<KvornMSG><Item>a</Item><Item>b</Item></KvornMSG>", u"Item[2]/Qty",
     "<KvornMSG><Item>a</Item><Item>b</Item><Item><Qty>v</Qty></Item></KvornMSG>"},
    {"IndexOfAnExistingElement", u"<KvornMSG><Item>a</Item><Item>b</Item></KvornMSG>",
     u"Item[1]/Qty", "<KvornMSG><Item>a</Item><Item>b<Qty>v</Qty></Item></KvornMSG>"},
    {"IndexBeyondTheNextPosition", u"<KvornMSG><Item>a</Item><Item>b</Item></KvornMSG>",
     u"Item[3]/Qty", "<KvornMSG><Item>a</Item><Item>b</Item></KvornMSG>", kErrAccessPattern,
     kCreateSource, u"Invalid access pattern:/KvornMSG/Item[3]/Qty"},
    {"IndexZeroWithoutElements", u"", u"Item[0]/Qty",
     "<KvornMSG><Item><Qty>v</Qty></Item></KvornMSG>"},
    {"IndexedStepsAllTheWayDown", u"", u"Item[0]/Qty[0]/Deep[0]",
     "<KvornMSG><Item><Qty><Deep>v</Deep></Qty></Item></KvornMSG>"},
    {"IndexAfterANewElementMustBeZero", u"", u"Head/Item[1]", "<KvornMSG><Head></Head></KvornMSG>",
     kErrAccessPattern, kCreateSource, u"Invalid access pattern:/KvornMSG/Head/Item[1]"},
    {"FilterStepIsATypeMismatch", u"", u"Head/Item[@id='7']", "<KvornMSG><Head></Head></KvornMSG>",
     automation::kErrTypeMismatch, kCreateSource},
    {"EmptyStepInTheWalk", u"", u"A//B", "<KvornMSG><A></A></KvornMSG>",
     xmldom::kErrDomInvalidPattern, kCreateSource},
    {"NameTheDomRefuses", u"", u"A/@id", "<KvornMSG><A></A></KvornMSG>", xmldom::kErrDomInvalidName,
     kCreateSource},
    {"TextStepFindsTheNewEmptyText", u"", u"A/text()", "<KvornMSG><A>v</A></KvornMSG>"},
    {"NoRootToAppendTo", u"<KvornMSGX/>", u"A/B", "<KvornMSGX/>", automation::kErrObjectNotSet,
     kCreateSource},
    // Every lookup uses the whole prefix: a match below any A counts, and a new element goes
    // below the first A.
    {"MatchBelowAnyOfSeveralParents", u"<KvornMSG><A/><A><B>x</B></A></KvornMSG>", u"A/B/C",
     "<KvornMSG><A/><A><B>x<C>v</C></B></A></KvornMSG>"},
    {"NewElementBelowTheFirstParent", u"<KvornMSG><A/><A/></KvornMSG>", u"A/B",
     "<KvornMSG><A><B>v</B></A><A/></KvornMSG>"},
    // An element that is the only child of its name stands for its prefix; below a name that
    // several children share the whole prefix decides again.
    {"NewFieldBelowTheOnlyHeader", u"<KvornMSG><Header><Date>d</Date></Header><Line/></KvornMSG>",
     u"Header/Sender",
     "<KvornMSG><Header><Date>d</Date><Sender>v</Sender></Header><Line/></KvornMSG>"},
    {"OnlyChildrenOfTheirNamesAllTheWayDown", u"<KvornMSG><X/><A><B>x</B></A><Y/></KvornMSG>",
     u"A/B/C", "<KvornMSG><X/><A><B>x<C>v</C></B></A><Y/></KvornMSG>"},
    {"FirstOfSeveralFieldsIsWritten",
     u"<KvornMSG><Header><Date>a</Date><Date>b</Date></Header></KvornMSG>", u"Header/Date",
     "<KvornMSG><Header><Date>v</Date><Date>b</Date></Header></KvornMSG>"},
    {"SharedNameBelowTheOnlyParent", u"<KvornMSG><A><B/><B><C>x</C></B></A></KvornMSG>", u"A/B/C/D",
     "<KvornMSG><A><B/><B><C>x<D>v</D></C></B></A></KvornMSG>"},
    // Steps other than element names are the pattern engine's to resolve.
    {"AnyElementStep", u"<KvornMSG><A/><C/></KvornMSG>", u"*/B",
     "<KvornMSG><A><B>v</B></A><C/></KvornMSG>"},
    {"ParentStep", u"<KvornMSG><A/></KvornMSG>", u"A/../B", "<KvornMSG><A/><B>v</B></KvornMSG>"},
};

INSTANTIATE_TEST_SUITE_P(Table, CreateNodeWalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The walk never changes what exists: other children and values stay, and the new elements
// each carry one empty text node.
TEST(CreateNodeTest, NewElementsHoldOneEmptyTextNode) {
  const auto msg = MessageFrom(u"<KvornMSG><A>keep</A></KvornMSG>");
  msg->Revise(u"A/B/C", u"v");
  const auto root = msg->cloneNode();
  const auto a = root->firstChild();
  ASSERT_TRUE(a);
  EXPECT_EQ(U8(a->firstChild()->nodeValue()), "keep");
  const auto b = a->lastChild();
  ASSERT_EQ(U8(b->nodeName()), "B");
  const auto empty = b->firstChild();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->nodeType(), xmldom::NodeType::Text);
  EXPECT_EQ(empty->nodeValue(), u"");
  EXPECT_EQ(U8(empty->nextSibling()->nodeName()), "C");
  EXPECT_EQ(U8(empty->nextSibling()->text()), "v");
}

TEST(CreateNodeTest, FailureInsideGenerateCarriesTheCreationSource) {
  const auto msg = MessageFrom(u"<KvornMSG><Item/></KvornMSG>");
  const automation::Error e = ErrorRaisedBy([&] { msg->Generate(u"Item[5]/Qty", u"1", true); });
  EXPECT_EQ(e.Number(), kErrAccessPattern);
  EXPECT_EQ(U8(e.Source()), "KvornXML.CreateNode()");
  EXPECT_EQ(U8(e.Description()), "Invalid access pattern:/KvornMSG/Item[5]/Qty");
}

// Repeated writes of distinct indexed records: each call adds exactly the next position.
TEST(CreateNodeTest, IndexedRunGrowsOnePositionPerCall) {
  const auto msg = KvornXml::Create();
  for (int i = 0; i < 50; ++i) {
    const std::u16string index = automation::AsciiToUtf16(std::to_string(i));
    msg->Generate(u"Item[" + index + u"]/Qty", index);
  }
  const auto items = msg->cloneNode()->selectNodes(u"Item/Qty");
  ASSERT_EQ(items->length(), 50);
  EXPECT_EQ(U8(items->item(49)->text()), "49");
  EXPECT_EQ(msg->cloneNode()->selectNodes(u"Item")->length(), 50);
}

// On a wide message the walk still finds the parents that exist, whatever their position, and
// adds only what is missing.
TEST(CreateNodeTest, WideRootFindsExistingParentsAnywhere) {
  const auto msg = KvornXml::Create();
  const auto name = [](int i) {
    std::u16string text(u"P");
    text += automation::AsciiToUtf16(std::to_string(i));
    return text;
  };
  for (int i = 0; i < 200; ++i)
    msg->Generate(name(i) + u"/F", u"a");
  for (int i : {0, 7, 100, 199}) {
    msg->Generate(name(i) + u"/F", u"b");
    msg->Generate(name(i) + u"/G", u"c");
  }
  msg->Generate(u"P200/F", u"d");
  const auto root = msg->cloneNode();
  EXPECT_EQ(root->selectNodes(u"*")->length(), 201);
  EXPECT_EQ(root->selectNodes(u"P100/F")->length(), 1);
  EXPECT_EQ(U8(root->selectSingleNode(u"P100")->text()), "bc");
  EXPECT_EQ(U8(root->selectSingleNode(u"P101")->text()), "a");
  EXPECT_EQ(U8(root->lastChild()->nodeName()), "P200");
  EXPECT_EQ(U8(msg->Query(u"P199/G")), "c");
  EXPECT_EQ(U8(msg->Query(u"P300/G")), "");
}

// Among many children as among few, a name that several children share leaves the choice to
// the whole path: the field found below the second one is written, a missing one goes below
// the first.
TEST(CreateNodeTest, WideRootWithASharedNameLetsThePathDecide) {
  std::u16string xml = u"<KvornMSG>";
  for (int i = 0; i < 40; ++i)
    xml += u"<P/>";
  xml += u"<Dup/><Dup><X>x</X></Dup></KvornMSG>";
  const auto msg = MessageFrom(xml);
  msg->Generate(u"Dup/X", u"z");
  msg->Generate(u"Dup/Y", u"y");
  const auto root = msg->cloneNode();
  EXPECT_EQ(U8(root->selectNodes(u"Dup")->item(0)->xml()), "<Dup><Y>y</Y></Dup>");
  EXPECT_EQ(U8(root->selectNodes(u"Dup")->item(1)->xml()), "<Dup><X>z</X></Dup>");
}

// A root that CopyXML selected under another name is no message root: a message path finds no
// parent below it, and nothing is added.
TEST(CreateNodeTest, MessagePathBelowARootOfAnotherNameFindsNoParent) {
  const auto msg = KvornXml::Create();
  msg->CopyXML(u"Orders", u"<Orders><A/></Orders>");
  msg->SetIntStatus(stsMessage);
  const automation::Error e = ErrorRaisedBy([&] { msg->Generate(u"A/B", u"v"); });
  EXPECT_EQ(e.Number(), automation::kErrObjectNotSet);
  EXPECT_EQ(U8(e.Source()), U8(kCreateSource));
  EXPECT_EQ(Xml(msg), "<Orders><A/></Orders>");
}

} // namespace
} // namespace util_KvornXML::testing
