// Lifetime of nodes and documents. Run under AddressSanitizer and LeakSanitizer, these tests
// show that nothing is used after it is freed and nothing is left behind; the node counts show
// that detached trees go as soon as nobody refers to them.
#include "XmlTestSupport.h"
#include "xmldom/Dom.h"
#include "xmldom/NodeInternals.h"

#include "automation/Text.h"

#include <gtest/gtest.h>

using namespace xmldom;

namespace {

using xmldom_test::Parsed;

} // namespace

TEST(DomLifetime, NodeOutlivesItsDocumentReference) {
  Ref<Node> a;
  {
    Ref<Document> d = Parsed(u"<r><a>t</a><b/></r>");
    a = d->documentElement()->firstChild();
  }
  // The document is still there with its whole tree.
  EXPECT_EQ(a->text(), u"t");
  EXPECT_EQ(automation::ToUtf8(a->ownerDocument()->xml()), "<r><a>t</a><b/></r>");
  EXPECT_EQ(a->nextSibling()->nodeName(), u"b");
}

TEST(DomLifetime, MovedNodeKeepsItsNewDocument) {
  Ref<Node> x;
  Ref<Document> a = Parsed(u"<a><x><y/></x></a>");
  {
    Ref<Document> b = Parsed(u"<b/>");
    x = a->documentElement()->firstChild();
    b->documentElement()->appendChild(x);
  }
  a = nullptr; // a no longer holds anything x needs
  EXPECT_EQ(x->parentNode()->nodeName(), u"b");
  EXPECT_EQ(automation::ToUtf8(x->ownerDocument()->xml()), "<b><x><y/></x></b>");
}

TEST(DomLifetime, DetachedSubtreeIsFreedWhenUnreferenced) {
  Ref<Document> d = Parsed(u"<r><a><b><c/></b></a><k/></r>");
  size_t before = debugLiveNodes(*d);
  EXPECT_EQ(before, 5u);
  d->documentElement()->removeChild(d->documentElement()->firstChild());
  EXPECT_EQ(debugLiveNodes(*d), 2u); // a, b and c are gone
  // Created and dropped nodes go at once too.
  d->createElement(u"tmp")->setAttribute(u"x", u"y");
  EXPECT_EQ(debugLiveNodes(*d), 2u);
  // Replacing all children by text frees the old children.
  d->documentElement()->text(u"v");
  EXPECT_EQ(debugLiveNodes(*d), 2u);
}

TEST(DomLifetime, HeldNodeInDetachedSubtreeKeepsTheSubtree) {
  Ref<Document> d = Parsed(u"<r><a><b><c/></b></a></r>");
  Ref<Node> c = d->documentElement()->firstChild()->firstChild()->firstChild();
  d->documentElement()->removeChild(d->documentElement()->firstChild());
  EXPECT_EQ(debugLiveNodes(*d), 4u);
  // c still sees its detached ancestors.
  EXPECT_EQ(c->parentNode()->parentNode()->nodeName(), u"a");
  EXPECT_EQ(c->parentNode()->parentNode()->parentNode(), nullptr);
  // Reattaching a piece of it works.
  d->documentElement()->appendChild(c);
  EXPECT_EQ(automation::ToUtf8(d->xml()), "<r><c/></r>");
  c = nullptr;
  // a and b are unreachable now; they are freed at the latest with the document, and earlier
  // when enough releases happen for a collection to pay off.
  Ref<Node> r = d->documentElement();
  for (int i = 0; i < 64; ++i)
    r->firstChild();
  EXPECT_EQ(debugLiveNodes(*d), 2u);
}

TEST(DomLifetime, LargeDetachedTreeIsCollectedBySweep) {
  std::u16string text = u"<r><big>";
  for (int i = 0; i < 1000; ++i)
    text += u"<i/>";
  text += u"</big><k/></r>";
  Ref<Document> d = Parsed(text);
  Ref<Node> r = d->documentElement();
  Ref<Node> held = r->firstChild()->lastChild();
  r->removeChild(r->firstChild());
  EXPECT_EQ(debugLiveNodes(*d), 1003u); // r, k, big and its 1000 children
  // Walking up to the detached root and letting go does not free what is held.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(held->parentNode()->childNodes()->length(), 1000);
  held = nullptr;
  // The tree is unreachable; releases elsewhere pay for the sweep that frees it.
  for (int i = 0; i < 1100; ++i)
    r->firstChild();
  EXPECT_EQ(debugLiveNodes(*d), 2u);
}

TEST(DomLifetime, LoadReplacesContentButHeldNodesStay) {
  Ref<Document> d = Parsed(u"<r><a>old</a></r>");
  Ref<Node> a = d->documentElement()->firstChild();
  EXPECT_TRUE(d->loadXML(u"<n/>"));
  EXPECT_EQ(a->text(), u"old");
  EXPECT_EQ(a->ownerDocument().get(), d.get());
  EXPECT_EQ(automation::ToUtf8(d->xml()), "<n/>");
  EXPECT_EQ(debugLiveNodes(*d), 4u); // n, and the old r, a, text kept for a
  a = nullptr;
  EXPECT_EQ(debugLiveNodes(*d), 1u);
}

TEST(DomLifetime, ListsAndMapsKeepTheirNodes) {
  Ref<NodeList> list;
  Ref<NamedNodeMap> map;
  {
    Ref<Document> d = Parsed(u"<r k=\"v\"><a/><b/></r>");
    list = d->documentElement()->childNodes();
    map = d->documentElement()->attributes();
  }
  EXPECT_EQ(list->length(), 2);
  EXPECT_EQ(list->item(1)->nodeName(), u"b");
  EXPECT_EQ(map->getNamedItem(u"k")->nodeValue(), u"v");
}

TEST(DomLifetime, AttributeOutlivesItsElement) {
  Ref<Node> attr;
  {
    Ref<Document> d = Parsed(u"<r k=\"v\"/>");
    attr = d->documentElement()->attributes()->item(0);
    d->documentElement()->removeAttribute(u"k");
    d->loadXML(u"<x/>");
  }
  EXPECT_EQ(attr->nodeValue(), u"v");
  EXPECT_EQ(automation::ToUtf8(attr->xml()), "k=\"v\"");
}

TEST(DomLifetime, AttributeMovedIntoAnotherDocument) {
  Ref<Document> b = Parsed(u"<b/>");
  Ref<Node> attr;
  {
    Ref<Document> a = Document::create();
    attr = a->createAttribute(u"k");
    attr->nodeValue(u"v");
    b->documentElement()->attributes()->setNamedItem(attr);
  }
  EXPECT_EQ(attr->ownerDocument().get(), b.get());
  EXPECT_EQ(automation::ToUtf8(b->xml()), "<b k=\"v\"/>");
  attr = nullptr;
  b->documentElement()->removeAttribute(u"k");
  EXPECT_EQ(debugLiveNodes(*b), 1u);
}

TEST(DomLifetime, ClonesAndMovedChainsRelease) {
  // A chain of moves between three documents, each released in a different order.
  Ref<Node> n;
  {
    Ref<Document> a = Parsed(u"<a><m><i/></m></a>");
    Ref<Document> b = Parsed(u"<b/>");
    Ref<Document> c = Parsed(u"<c/>");
    n = a->documentElement()->firstChild()->cloneNode(true);
    b->documentElement()->appendChild(n);
    c->documentElement()->appendChild(b->documentElement()->firstChild());
    a = nullptr;
    b = nullptr;
  }
  EXPECT_EQ(n->parentNode()->nodeName(), u"c");
  EXPECT_EQ(automation::ToUtf8(n->ownerDocument()->xml()), "<c><m><i/></m></c>");
}

TEST(DomLifetime, SoleAndSmallCountsEveryHolderAndNode) {
  Ref<Document> d = Parsed(u"<r><a/><b/></r>"); // three nodes
  EXPECT_TRUE(d->soleAndSmall(3));
  EXPECT_FALSE(d->soleAndSmall(2));
  {
    Ref<Document> second = d;
    EXPECT_FALSE(d->soleAndSmall(3)); // the document held twice
  }
  {
    Ref<Node> a = d->documentElement()->firstChild();
    EXPECT_FALSE(d->soleAndSmall(3)); // a node held
  }
  {
    Ref<Node> detached = d->createElement(u"x");
    EXPECT_FALSE(d->soleAndSmall(4));
  }
  EXPECT_TRUE(d->soleAndSmall(3)); // every holder gone, the detached element freed
  EXPECT_TRUE(Document::create()->soleAndSmall(0));
}
