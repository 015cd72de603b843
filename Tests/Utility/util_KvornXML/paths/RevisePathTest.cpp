// RevisePath: rename in place when the new path is at least as deep, dissolve into the parent
// when it is shallower. Children move (identity and order kept); attributes do not.
#include "MessageTestSupport.h"

#include "xmldom/DomErrors.h"

namespace util_KvornXML::testing {
namespace {

// One row of the table: a message, the two arguments of RevisePath and the serialised message
// expected afterwards. The views refer to string literals, so they stay valid for the whole run.
struct ReviseCase {
  const char* label;
  std::u16string_view xml;
  std::u16string_view from;
  std::u16string_view to;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of a dump of
// the object's bytes.
void PrintTo(const ReviseCase& c, std::ostream* os) {
  *os << c.label;
}

class RevisePathInMessageTest : public ::testing::TestWithParam<ReviseCase> {};

TEST_P(RevisePathInMessageTest, MovesTheContent) {
  const ReviseCase& c = GetParam();
  const auto msg = MessageFrom(c.xml);
  msg->RevisePath(c.from, c.to);
  EXPECT_EQ(Xml(msg), c.expected);
}

// The depth of the two paths picks the behaviour. Head/Date to X/Y/Day goes from two steps to
// three, so Date becomes Day where it stands and neither X nor Y is made. Head/Date to Head goes
// from two steps to one, so d and S leave Date and land behind X in Head.
const ReviseCase kReviseCases[] = {
    {"RenameKeepsPositionAndChildrenDropsAttributes",
     u"<KvornMSG><Head><A/><Date z=\"1\">d<S>s</S><!--c--></Date><B/></Head></KvornMSG>",
     u"Head/Date", u"Head/Day",
     "<KvornMSG><Head><A/><Day>d<S>s</S><!--c--></Day><B/></Head></KvornMSG>"},
    {"OnlyTheLastStepOfTheNewPathCounts", u"<KvornMSG><Head><Date>d</Date></Head></KvornMSG>",
     u"Head/Date", u"X/Y/Day", "<KvornMSG><Head><Day>d</Day></Head></KvornMSG>"},
    {"BareTagAgainstQualifiedPathRenames", u"<KvornMSG><A>a</A><Z/></KvornMSG>", u"A", u"B/C",
     "<KvornMSG><C>a</C><Z/></KvornMSG>"},
    {"RenameTheFirstMatchOnly", u"<KvornMSG><A>1</A><A>2</A></KvornMSG>", u"A", u"B",
     "<KvornMSG><B>1</B><A>2</A></KvornMSG>"},
    {"RenameOfAnEmptyNode", u"<KvornMSG><A/></KvornMSG>", u"A", u"B", "<KvornMSG><B/></KvornMSG>"},
    {"DissolveAppendsChildrenAfterTheSiblings",
     u"<KvornMSG><Head><Date>d<S/></Date><X/></Head></KvornMSG>", u"Head/Date", u"Head",
     "<KvornMSG><Head><X/>d<S/></Head></KvornMSG>"},
    {"DissolveIntoTheRootWithTheEmptyPath", u"<KvornMSG><A>a<B>b</B></A><C/></KvornMSG>", u"A", u"",
     "<KvornMSG><C/>a<B>b</B></KvornMSG>"},
};

// The label becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, RevisePathInMessageTest, ::testing::ValuesIn(kReviseCases),
                         [](const auto& info) { return std::string(info.param.label); });

// An empty text node does not show in the serialised message, so the children are inspected
// through the DOM: the empty text where Date stood, then X, then the moved text d.
TEST(RevisePathTest, DissolvedNodeLeavesAnEmptyTextInItsPlace) {
  const auto msg = MessageFrom(u"<KvornMSG><Head><Date>d</Date><X/></Head></KvornMSG>");
  msg->RevisePath(u"Head/Date", u"Head");
  const auto head = msg->cloneNode()->firstChild();
  ASSERT_EQ(head->childNodes()->length(), 3);
  EXPECT_EQ(head->firstChild()->nodeType(), xmldom::NodeType::Text);
  EXPECT_EQ(head->firstChild()->nodeValue(), u"");
  EXPECT_EQ(U8(head->lastChild()->nodeValue()), "d");
}

// Every child moves, in order, however many there are, and they are the same nodes.
TEST(RevisePathTest, EveryChildMovesWithItsIdentity) {
  // Group2 takes the rename route and the empty path takes the dissolve route, so both ways of
  // moving children are covered.
  for (const std::u16string_view to : {u"Group2", u""}) {
    const auto msg = KvornXml::Create();
    const auto group = msg->GenerateElement(u"Group", u"t");
    // With the text t already in the group, 501 children have to move.
    for (int i = 0; i < 500; ++i)
      group->appendChild(group->ownerDocument()->createElement(u"C"));
    // These handles are taken before the move and asked for their parent after it. Copied children
    // would leave them without the new parent.
    const auto first = group->firstChild();
    const auto last = group->lastChild();
    msg->RevisePath(u"Group", to);
    const auto parent = first->parentNode();
    ASSERT_TRUE(parent) << U8(to);
    EXPECT_EQ(U8(parent->nodeName()), to.empty() ? "KvornMSG" : "Group2");
    EXPECT_EQ(last->parentNode(), parent);
    EXPECT_EQ(parent->selectNodes(u"C")->length(), 500);
    // A rename also leaves the old element empty, so a handle to it held by a caller no longer
    // reaches the content.
    EXPECT_FALSE(group->hasChildNodes());
  }
}

// Paths are qualified before the lookup in message context, and the error reports that qualified
// form.
TEST(RevisePathTest, NodeNotFoundNamesTheQualifiedPath) {
  const auto msg = MessageFrom(u"<KvornMSG><Line><A/></Line></KvornMSG>");
  const automation::Error e = ErrorRaisedBy([&] { msg->RevisePath(u"Missing/Path", u"X"); });
  EXPECT_EQ(e.Number(), kErrNodeNotFound);
  EXPECT_EQ(U8(e.Source()), "util_KvornXML.KvornXml");
  EXPECT_EQ(U8(e.Description()), "Node no found:/KvornMSG/Missing/Path");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><A/></Line></KvornMSG>");
}

// The last steps are an empty name, @x and text(), none of which can name an element. The new name
// has to be refused before the first child is moved, or the text a and S would be lost from A.
TEST(RevisePathTest, RefusedNewNameChangesNothing) {
  for (const std::u16string_view to : {u"A/B/", u"A/@x", u"A/text()"}) {
    const auto msg = MessageFrom(u"<KvornMSG><A>a<S/></A></KvornMSG>");
    const automation::Error e = ErrorRaisedBy([&] { msg->RevisePath(u"A", to); });
    EXPECT_EQ(e.Number(), xmldom::kErrDomInvalidName) << U8(to) << ": " << e.what();
    EXPECT_EQ(Xml(msg), "<KvornMSG><A>a<S/></A></KvornMSG>");
  }
}

// The parent of the root is the document itself, which cannot take A as a second element beside
// the root. Only the error is checked here, not the state of the message after it.
TEST(RevisePathTest, RootCannotBeDissolvedIntoTheDocument) {
  const auto msg = MessageFrom(u"<KvornMSG><A>1</A></KvornMSG>");
  const automation::Error e = ErrorRaisedBy([&] { msg->RevisePath(u"/KvornMSG", u""); });
  EXPECT_EQ(e.Number(), xmldom::kErrDomHierarchy) << e.what();
}

} // namespace
} // namespace util_KvornXML::testing
