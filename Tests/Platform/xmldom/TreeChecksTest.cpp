// The debug checks of a tree (KVORN_DCHECK, NodeInternals::verifyTree): they count what a tree
// holds, and where they are compiled in they stop the process at a broken link.
#include "xmldom/Dom.h"
#include "xmldom/NodeInternals.h"

#include <gtest/gtest.h>

using namespace xmldom;

namespace {

Ref<Document> sample() {
  Ref<Document> d = Document::create();
  EXPECT_TRUE(d->loadXML(u"<r a='1' b='2'><x>t</x><!--c--><y/></r>"));
  return d;
}

} // namespace

// The document, r and its two attributes, x and its text, the comment, y.
TEST(TreeChecks, CountTheNodesOfATree) {
  Ref<Document> d = sample();
  EXPECT_EQ(NodeInternals::verifyTree(d.get()), 8u);
  Ref<Node> r = d->firstChild();
  EXPECT_EQ(NodeInternals::verifyTree(r.get()), 7u);
  Ref<Node> detached = r->removeChild(r->firstChild());
  EXPECT_EQ(NodeInternals::verifyTree(detached.get()), 2u);
  EXPECT_EQ(NodeInternals::verifyTree(d.get()), 6u);
  // The text of an attribute, once made, is a node of the tree too.
  ASSERT_TRUE(d->selectSingleNode(u"r/@a/text()"));
  EXPECT_EQ(NodeInternals::verifyTree(d.get()), 7u);
}

TEST(TreeChecksDeathTest, ABrokenLinkStopsTheProcess) {
  if (!KVORN_DCHECK_IS_ON)
    GTEST_SKIP() << "the debug checks are compiled out of this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Ref<Document> d = sample();
  Node* r = d->rawFirstChild();
  Node* y = r->rawLastChild();
  Node* x = r->rawFirstChild();
  EXPECT_DEATH(
      {
        NodeInternals::parent(x) = y;
        NodeInternals::verifyTree(d.get());
      },
      "check failed: c->rawParent\\(\\) == parent");
  EXPECT_DEATH(
      {
        NodeInternals::flags(y) |= kFlagInlineValue; // an element with an inline value
        NodeInternals::verifyTree(d.get());
      },
      "check failed");
  EXPECT_DEATH(
      {
        // A node counted by the document that no tree of it holds.
        ++NodeInternals::impl(d.get()).liveNodes;
        d = nullptr;
      },
      "check failed: count == im.liveNodes");
}
