// RevisePath in the record contexts: paths are resolved in the record, unqualified.
#include "MessageTestSupport.h"

namespace util_KvornXML::testing {
namespace {

// The description holds the path exactly as passed, "Missing/Path", while the same failure in
// message context reports it with the /KvornMSG prefix.
TEST(RevisePathInRecordTest, NodeNotFoundNamesThePathAsGiven) {
  const auto msg = BrowsedAt(u"<KvornMSG><Line><A/></Line></KvornMSG>", 0);
  const automation::Error e = ErrorRaisedBy([&] { msg->RevisePath(u"Missing/Path", u"X"); });
  EXPECT_EQ(e.Number(), kErrNodeNotFound);
  EXPECT_EQ(U8(e.Source()), "util_KvornXML.KvornXml");
  EXPECT_EQ(U8(e.Description()), "Node no found:Missing/Path");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><A/></Line></KvornMSG>");
}

// The message has a field A too, so a lookup that left the new record would rename the wrong one.
// The field holding m keeps its name.
TEST(RevisePathInRecordTest, InANewRecordOnly) {
  const auto msg = MessageFrom(u"<KvornMSG><A>m</A></KvornMSG>");
  msg->AddNew();
  msg->Generate(u"A", u"r");
  msg->RevisePath(u"A", u"B");
  msg->Update();
  EXPECT_EQ(Xml(msg), "<KvornMSG><A>m</A><Line><B>r</B></Line></KvornMSG>");
}

// An empty new path is shallower than G, so A and B move up into the parent of G, which is the
// Line and not the root.
TEST(RevisePathInRecordTest, CurrentRecordDissolve) {
  const auto msg = BrowsedAt(u"<KvornMSG><Line><G><A>1</A><B>2</B></G></Line></KvornMSG>", 0);
  msg->RevisePath(u"G", u"");
  EXPECT_EQ(Xml(msg), "<KvornMSG><Line><A>1</A><B>2</B></Line></KvornMSG>");
}

} // namespace
} // namespace util_KvornXML::testing
