// Construction, termination and ResetContent of the message object.
#include "MessageTestUtil.h"

#include <gtest/gtest.h>

namespace util_KvornXML {
namespace {

TEST(MessageState, NewObjectHoldsTheEmptyMessage) {
  auto m = KvornXml::Create();
  EXPECT_EQ(m->GetXML(), u"<KvornMSG/>");
  auto root = m->cloneNode();
  EXPECT_EQ(root->nodeName(), u"KvornMSG");
  EXPECT_FALSE(root->hasChildNodes());
  // The second object is created while the first is still alive, so the two would meet here if
  // they shared a document.
  EXPECT_EQ(KvornXml::Create()->GetXML(), u"<KvornMSG/>") << "objects share nothing";
}

TEST(MessageState, ResetContentBuildsANewEmptyMessage) {
  // Three different starting states: a normal message, an empty document after a failed parse, and
  // a document whose top element is not the message root.
  const std::u16string_view before[] = {u"<A>1</A>", u"<a><b></a>", u"<KvornMSGX/>"};
  for (auto text : before) {
    auto m = KvornXml::Create();
    m->loadXML(text);
    m->ResetContent();
    EXPECT_EQ(m->GetXML(), u"<KvornMSG/>") << testing::U8(text);
    EXPECT_EQ(m->cloneNode()->nodeName(), u"KvornMSG");
  }
}

// The clone has to stay valid through a reset, a further load and the end of the object, so it
// must keep its own document alive.
TEST(MessageState, NodesHandedOutSurviveTheObject) {
  auto m = KvornXml::Create();
  m->loadXML(u"<A>1</A>");
  auto clone = m->cloneNode();
  m->ResetContent();
  m->loadXML(u"<B/>");
  m = nullptr;
  EXPECT_EQ(clone->xml(), u"<KvornMSG><A>1</A></KvornMSG>");
}

} // namespace
} // namespace util_KvornXML
