// A document nested a million levels deep goes through every walk of the layer: parsing,
// serializing, text, copying, moving, and freeing. None of them may use the call stack once
// per level.
#include "XmlTestSupport.h"
#include "xmldom/Dom.h"
#include "xmldom/NodeInternals.h"

#include <gtest/gtest.h>

using namespace xmldom;

TEST(DomDeep, MillionLevels) {
  constexpr size_t kDepth = 1'000'000;
  const std::u16string text = xmldom_test::nestedText(kDepth);

  Ref<Document> d = Document::create();
  ASSERT_TRUE(d->loadXML(text));
  EXPECT_EQ(debugLiveNodes(*d), kDepth + 1);
  EXPECT_EQ(d->xml(), text);
  EXPECT_EQ(d->text(), u"x");

  Ref<Node> copy = d->documentElement()->cloneNode(true);
  EXPECT_EQ(copy->text(), u"x");
  EXPECT_EQ(debugLiveNodes(*d), 2 * kDepth + 2);

  // Move the copy below the deepest element of another document.
  Ref<Document> other = Document::create();
  ASSERT_TRUE(other->loadXML(text));
  Node* deepest = other->documentElement().get();
  while (deepest->rawFirstChild()->nodeType() == NodeType::Element)
    deepest = deepest->rawFirstChild();
  Ref<Node>(deepest)->appendChild(copy);
  EXPECT_EQ(debugLiveNodes(*other), 2 * kDepth + 2);
  EXPECT_EQ(debugLiveNodes(*d), kDepth + 1);
  // Appending an ancestor below its deepest descendant is refused.
  EXPECT_ANY_THROW(Ref<Node>(deepest)->appendChild(other->documentElement()));

  copy = nullptr;
  d = nullptr;
  // Dropping a deep detached tree frees it without recursion too.
  other->documentElement()->removeChild(other->documentElement()->firstChild());
  EXPECT_EQ(debugLiveNodes(*other), 1u);
}
