// Node memory comes from the pool of the document that created the node and stays where it is
// when the node moves: moved nodes outlive their first document, freed slots are reused by the
// document that freed them, and documents on two threads may share chunks this way.
#include "xmldom/Dom.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace xmldom;

namespace {

std::u16string Num(int i) {
  return std::u16string(u"v") + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
         std::u16string(static_cast<size_t>(i % 40), u'x'); // several size classes
}

// A document holding `n` fields <F>value</F> below its root <r>, enough for several chunks.
Ref<Document> Filled(int n) {
  Ref<Document> d = Document::create();
  Ref<Element> r = d->createElement(u"r");
  d->appendChild(r);
  for (int i = 0; i < n; ++i)
    r->appendChild(d->createElement(u"F"))->appendChild(d->createTextNode(Num(i)));
  return d;
}

std::u16string Values(Node& parent) {
  std::u16string all;
  for (Node* c = parent.rawFirstChild(); c; c = c->rawNextSibling())
    all += c->text() + u";";
  return all;
}

} // namespace

TEST(NodePool, MovedNodesOutliveTheirFirstDocument) {
  constexpr int kFields = 5000;
  Ref<Document> a = Filled(kFields);
  Ref<Document> b = Document::create();
  Ref<Element> target = b->createElement(u"t");
  b->appendChild(target);
  std::u16string expected;
  // Every second field moves to b.
  for (int i = 0; i < kFields; i += 2)
    expected += Num(i) + u";";
  Ref<Node> n = a->documentElement()->firstChild();
  while (n) {
    Ref<Node> skip = n->nextSibling();
    target->appendChild(n);
    n = skip ? skip->nextSibling() : nullptr;
  }
  a = nullptr; // a and its fields that stayed are gone; the moved ones live on in b
  EXPECT_EQ(Values(*target), expected);

  // Slots b frees (some made by a) are reused by b's new nodes.
  while (Ref<Node> c = target->firstChild())
    target->removeChild(c);
  for (int i = 0; i < kFields; ++i)
    target->appendChild(b->createElement(u"G"))->appendChild(b->createTextNode(Num(i + 1)));
  std::u16string again;
  for (int i = 0; i < kFields; ++i)
    again += Num(i + 1) + u";";
  EXPECT_EQ(Values(*target), again);
}

TEST(NodePool, NodeHeldAfterBothDocumentsAreReleased) {
  Ref<Node> kept;
  {
    Ref<Document> a = Filled(3000);
    Ref<Document> b = Document::create();
    b->appendChild(b->createElement(u"t"))->appendChild(a->documentElement()->lastChild());
    kept = b->documentElement()->firstChild();
  }
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->text(), Num(2999));
  EXPECT_EQ(kept->ownerDocument()->xml(), u"<t><F>" + Num(2999) + u"</F></t>");
}

// One thread builds documents and hands half of each one's nodes to a document that another
// thread then frees, while the first goes on allocating from the same chunks.
TEST(DomThreads, PoolChunksSharedBetweenThreads) {
  constexpr int kRounds = 40;
  constexpr int kFields = 1500;
  for (int round = 0; round < kRounds; ++round) {
    Ref<Document> a = Filled(kFields);
    Ref<Document> b = Document::create();
    Ref<Element> t = b->createElement(u"t");
    b->appendChild(t);
    for (int i = 0; i < kFields / 2; ++i)
      t->appendChild(a->documentElement()->firstChild());
    t = nullptr;
    std::u16string seen;
    std::thread other([&b, &seen] {
      seen = Values(*b->documentElement());
      b = nullptr;
    });
    for (int i = 0; i < kFields; ++i)
      a->documentElement()->appendChild(a->createTextNode(Num(i)));
    a = nullptr;
    other.join();
    std::u16string expected;
    for (int i = 0; i < kFields / 2; ++i)
      expected += Num(i) + u";";
    ASSERT_EQ(seen, expected) << "round " << round;
  }
}

// A value too long for its node's slot goes to a block of its own: a pool slot while it fits
// one, the heap beyond. A value changing length in every direction keeps its text, also in a
// node moved to another document whose first document is gone.
TEST(NodePool, ValuesMovingBetweenInlinePooledAndHeapBlocks) {
  const size_t lengths[] = {0, 5, 12, 13, 30, 84, 85, 200, 84, 20, 0, 70, 1000, 3};
  auto value = [](size_t len, size_t step) {
    std::u16string v;
    for (size_t i = 0; i < len; ++i)
      v += static_cast<char16_t>(u'a' + (i + step) % 26);
    return v;
  };
  Ref<Document> b = Document::create();
  b->appendChild(b->createElement(u"t"));
  for (size_t first : {size_t{0}, size_t{75}, size_t{90}, size_t{300}}) {
    Ref<Node> text;
    Ref<Element> e;
    {
      Ref<Document> a = Filled(100);
      text = a->createTextNode(value(first, 0));
      e = a->createElement(u"e");
      e->setAttribute(u"k", value(first, 1));
      e->appendChild(text);
      for (size_t step = 0; step < std::size(lengths); ++step) {
        text->nodeValue(value(lengths[step], step));
        e->setAttribute(u"k", value(lengths[step], step + 1));
        ASSERT_EQ(text->nodeValue(), value(lengths[step], step)) << first << " " << step;
        ASSERT_EQ(e->getAttribute(u"k"), value(lengths[step], step + 1)) << first << " " << step;
      }
      b->documentElement()->appendChild(e);
    }
    // a is gone; the moved element, its attribute and its text live on in b.
    const size_t last = std::size(lengths) - 1;
    EXPECT_EQ(text->nodeValue(), value(lengths[last], last));
    text->nodeValue(value(60, 7));
    EXPECT_EQ(e->getAttribute(u"k"), value(lengths[last], last + 1));
    EXPECT_EQ(b->documentElement()->lastChild()->text(), value(60, 7));
  }
}

TEST(NodePool, DocumentsMadeAfterFreedOnesOfEverySizeHoldOnlyTheirOwnNodes) {
  // Documents of one to several chunks made and freed in turn, two alive at a time, some of
  // them losing nodes before they go or giving nodes to the other: each new one (which may
  // serve from the chunk a freed one kept) holds exactly its own fields, and so do the nodes
  // that moved.
  auto expected = [](int n) {
    std::u16string all;
    for (int i = 0; i < n; ++i)
      all += Num(i) + u";";
    return all;
  };
  const int sizes[] = {1, 3000, 2, 1500, 4000, 7, 0, 2500, 1};
  Ref<Document> older = Filled(10);
  Ref<Node> moved;
  for (size_t round = 0; round < std::size(sizes) * 2; ++round) {
    const int n = sizes[round % std::size(sizes)];
    Ref<Document> d = Filled(n);
    Node& r = *d->documentElement();
    ASSERT_EQ(Values(r), expected(n)) << round;
    if (round % 3 == 1 && r.rawFirstChild()) // a freed slot in the pool when it goes
      r.removeChild(Ref<Node>(r.rawFirstChild()));
    if (round % 4 == 2 && r.rawFirstChild()) { // a node of this pool lives on elsewhere
      moved = older->documentElement()->appendChild(Ref<Node>(r.rawLastChild()));
      ASSERT_EQ(moved->text(), Num(n - 1)) << round;
    }
    older = d;
  }
  ASSERT_TRUE(moved);
  EXPECT_FALSE(moved->text().empty());
  EXPECT_EQ(moved->parentNode()->lastChild().get(), moved.get());
}

namespace {

// Text, CDATA and comment nodes have no name; their short values share the node's slot with
// where a name would be. Every length up to past the largest slot, each value then grown out
// of the slot and shrunk again, the node moved to another document and cloned: the value stays
// what was set and the name stays what the kind gives, beside a processing instruction whose
// name is its own.
TEST(NodePool, ShortValuesOfUnnamedNodesLeaveTheirNamesAlone) {
  auto value = [](size_t len, char16_t from) {
    std::u16string v;
    for (size_t i = 0; i < len; ++i)
      v += static_cast<char16_t>(from + i % 26);
    return v;
  };
  struct Kind {
    std::u16string name;
    Ref<Node> (*make)(Document&, const std::u16string&);
  };
  const Kind kinds[] = {
      {u"#text", [](Document& d, const std::u16string& v) { return d.createTextNode(v); }},
      {u"#cdata-section",
       [](Document& d, const std::u16string& v) { return d.createCDATASection(v); }},
      {u"#comment", [](Document& d, const std::u16string& v) { return d.createComment(v); }},
      {u"pi-target",
       [](Document& d, const std::u16string& v) {
         return d.createProcessingInstruction(u"pi-target", v);
       }},
  };
  Ref<Document> other = Document::create();
  other->appendChild(other->createElement(u"o"));
  for (const Kind& kind : kinds) {
    for (size_t len = 0; len <= 72; ++len) {
      Ref<Document> d = Document::create();
      Ref<Node> root = d->appendChild(d->createElement(u"r"));
      const std::u16string v = value(len, u'a');
      Ref<Node> n = root->appendChild(kind.make(*d, v));
      ASSERT_EQ(n->nodeName(), kind.name) << len;
      ASSERT_EQ(n->baseName(), kind.name == u"pi-target" ? kind.name : u"") << len;
      ASSERT_EQ(n->nodeValue(), v) << len;
      n->nodeValue(value(len + 70, u'A'));
      ASSERT_EQ(n->nodeName(), kind.name) << len;
      ASSERT_EQ(n->nodeValue(), value(len + 70, u'A')) << len;
      n->nodeValue(v);
      ASSERT_EQ(n->nodeValue(), v) << len;
      Ref<Node> copy = n->cloneNode(true);
      ASSERT_EQ(copy->nodeName(), kind.name) << len;
      ASSERT_EQ(copy->nodeValue(), v) << len;
      other->documentElement()->appendChild(n); // moves it to the other document
      ASSERT_EQ(n->nodeName(), kind.name) << len;
      ASSERT_EQ(n->nodeValue(), v) << len;
      ASSERT_EQ(other->documentElement()->lastChild()->nodeValue(), v) << len;
    }
  }
}

} // namespace
