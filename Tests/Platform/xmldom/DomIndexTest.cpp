// Lookups by name on wide elements (children and attributes) give what a plain scan of the
// tree gives, across every kind of edit, moves between documents included.
#include "xmldom/Dom.h"
#include "xmldom/DomLookup.h"
#include "xmldom/NodeInternals.h"

#include "automation/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace xmldom;

namespace {

// The starting children draw from the first four names only, so "e" and "f" begin with no match
// and first turn up through the random edits.
const std::u16string kNames[] = {u"a", u"b", u"c", u"d", u"e", u"f"};
constexpr std::u16string_view kNeverUsed = u"never";

// numbered(u"a", 12) gives "a12". The digits are plain ASCII, so each becomes one UTF-16 unit.
std::u16string numbered(std::u16string_view prefix, size_t i) {
  std::u16string text(prefix);
  text += automation::AsciiToUtf16(std::to_string(i));
  return text;
}

// The element children of p named `name`, by walking the sibling links.
std::vector<Node*> scanChildren(const Node* p, std::u16string_view name) {
  // The scan compares the text of the names, not the name objects, so it stays a valid reference
  // after a move to another document, where the same text is held by a different object.
  std::vector<Node*> out;
  for (Node* c = p->rawFirstChild(); c; c = c->rawNextSibling())
    if (c->nodeType() == NodeType::Element && c->rawName()->qname == name)
      out.push_back(c);
  return out;
}

// Unlike scanChildren this takes comments too, so the random edits below also remove, replace and
// insert before nodes that no name lookup may count.
std::vector<Node*> children(const Node* p) {
  std::vector<Node*> out;
  for (Node* c = p->rawFirstChild(); c; c = c->rawNextSibling())
    out.push_back(c);
  return out;
}

// Every lookup path (the internal lookups, pattern steps through the streaming, the eager
// and the direct evaluation) against the scan, for every name and position.
void expectLookupsMatchScan(const Ref<Node>& p, const std::string& where) {
  // The ASSERT macros return from this helper only. A caller carries on with its next step after a
  // mismatch, and the trace label tells which step it was.
  std::vector<std::u16string_view> names(std::begin(kNames), std::end(kNames));
  names.push_back(kNeverUsed);
  for (std::u16string_view name : names) {
    SCOPED_TRACE(where + " name " + automation::ToUtf8(name));
    const std::vector<Node*> want = scanChildren(p.get(), name);
    ASSERT_EQ(countChildElements(p.get(), name), want.size());
    // The loop runs one past the last match: with three matches, positions 0, 1 and 2 must give
    // the nodes and position 3 must give null.
    for (size_t k = 0; k <= want.size(); ++k) {
      Node* expected = k < want.size() ? want[k] : nullptr;
      ASSERT_EQ(findChildElement(p.get(), name, k), expected) << "position " << k;
      // Subscripts in patterns count from zero here, so "b[0]" has to be the same node as want[0].
      const std::u16string subscript =
          std::u16string(name) + u"[" + automation::AsciiToUtf16(std::to_string(k)) + u"]";
      ASSERT_EQ(p->selectSingleNode(subscript).get(), expected) << "position " << k;
    }
    ASSERT_EQ(p->selectSingleNode(name).get(), want.empty() ? nullptr : want[0]);
    Ref<NodeList> all = p->selectNodes(name);
    ASSERT_EQ(all->length(), static_cast<int32_t>(want.size()));
    for (size_t k = 0; k < want.size(); ++k)
      ASSERT_EQ(all->item(static_cast<int32_t>(k)).get(), want[k]);
    // A filter that asks end() takes the eager path; a trailing step the plain walk.
    Ref<NodeList> last = p->selectNodes(std::u16string(name) + u"[end()]");
    // [end()] keeps the last match alone, hence one item, or an empty list when the name has no
    // match.
    ASSERT_EQ(last->length(), want.empty() ? 0 : 1);
    if (!want.empty()) {
      ASSERT_EQ(last->item(0).get(), want.back());
    }
    // This is the first child of the first match that has a child, since matches without one add
    // nothing to the step's result. It can stand for the text() result because the elements these
    // tests put below p hold either a single text node or nothing.
    Node* withText = nullptr;
    for (Node* w : want)
      if (!withText && w->rawFirstChild())
        withText = w->rawFirstChild();
    ASSERT_EQ(p->selectSingleNode(std::u16string(name) + u"/text()").get(), withText);
  }
}

} // namespace

TEST(DomIndex, RandomEditsKeepLookupsEqualToAScan) {
  // The fixed seed repeats the same edits on each run with one standard library. Another library
  // may map the same random numbers to other picks.
  std::mt19937 rng(20261222);
  // Gives 0 to n - 1. n must not be 0, because n - 1 would wrap to the largest size_t, so callers
  // rule out an empty list first.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  Ref<Document> doc = Document::create();
  Ref<Document> other = Document::create();
  Ref<Element> root = doc->createElement(u"root");
  doc->appendChild(root);
  Ref<Element> wide = doc->createElement(u"wide");
  Ref<Element> side = doc->createElement(u"side");
  root->appendChild(wide);
  root->appendChild(side);
  // Wide from the start, with a non-element child now and then.
  for (size_t i = 0; i < 60; ++i) {
    Ref<Element> e = doc->createElement(kNames[pick(4)]);
    // About half the elements get a text child, so the name/text() step meets matches with and
    // without text.
    if (pick(2))
      e->appendChild(doc->createTextNode(numbered(u"t", i)));
    wide->appendChild(e);
    if (i % 7 == 0)
      wide->appendChild(doc->createComment(u"c"));
  }
  expectLookupsMatchScan(wide, "start");

  for (int round = 0; round < 600; ++round) {
    // Taken anew each round: these are raw pointers, and an edit can free the node behind one of
    // them.
    const std::vector<Node*> now = children(wide.get());
    // Null when wide has no children. The insertions then append, and the cases that need an
    // existing child do nothing.
    Ref<Node> any = now.empty() ? nullptr : Ref<Node>(now[pick(now.size())]);
    Ref<Element> fresh = doc->createElement(kNames[pick(std::size(kNames))]);
    std::string op;
    // Two of the nine draws append one child, two insert one, one inserts two by a fragment and
    // two remove one; the others keep the count. That is a gain of 4 children in 9 rounds, so the
    // 69 at the start grow to about 336 and the element stays wide.
    switch (pick(9)) {
    case 0:
    case 1:
      op = "append";
      wide->appendChild(fresh);
      break;
    case 2:
      op = "insertBefore";
      wide->insertBefore(fresh, any);
      break;
    case 3:
      op = "insertBefore the first";
      wide->insertBefore(fresh, Ref<Node>(wide->rawFirstChild()));
      break;
    case 4:
      op = "removeChild";
      if (any)
        wide->removeChild(any);
      break;
    case 5:
      op = "replaceChild";
      if (any)
        wide->replaceChild(fresh, any);
      break;
    case 6:
      op = "move to a sibling and back";
      if (any) {
        // Appending to side takes the node out of wide without a removeChild. It then returns at
        // the front or the end, so the number of children is the same as before but their order is
        // not.
        side->appendChild(any);
        if (pick(2))
          wide->insertBefore(any, Ref<Node>(wide->rawFirstChild()));
        else
          wide->appendChild(any);
      }
      break;
    case 7: {
      op = "fragment";
      // Type 11 is a document fragment. Inserting it puts its two children into wide in one call,
      // before the chosen child or, with null, at the end.
      Ref<Node> frag = doc->createNode(11, u"", u"");
      frag->appendChild(fresh);
      frag->appendChild(doc->createElement(kNames[pick(std::size(kNames))]));
      wide->insertBefore(frag, pick(2) ? any : nullptr);
      break;
    }
    default:
      op = "remove the first or last";
      if (Node* end = pick(2) ? wide->rawFirstChild() : wide->rawLastChild())
        wide->removeChild(Ref<Node>(end));
      break;
    }
    // Lookups after some edits only, so that edits also pile up between lookups.
    if (round % 3 == 0)
      expectLookupsMatchScan(wide, "round " + std::to_string(round) + " after " + op);
  }

  // The whole element into another document: its names there are other objects.
  other->appendChild(wide);
  EXPECT_EQ(wide->rawOwner(), other.get());
  expectLookupsMatchScan(wide, "moved to another document");
  other->removeChild(wide);
  // wide is detached now but still belongs to the other document, so names that came with the move
  // and names of newly created elements must be found together.
  for (int i = 0; i < 40; ++i)
    wide->appendChild(other->createElement(kNames[i % 3]));
  expectLookupsMatchScan(wide, "appended in the other document");
  root->appendChild(wide);
  expectLookupsMatchScan(wide, "moved back");
}

TEST(DomIndex, ANameTheDocumentNeverHeldMatchesNothing) {
  Ref<Document> doc = Document::create();
  Ref<Element> root = doc->createElement(u"root");
  doc->appendChild(root);
  // The names run from P0 to P99, which makes P100 the first one the document has not seen.
  for (size_t i = 0; i < 100; ++i)
    root->appendChild(doc->createElement(numbered(u"P", i)));
  EXPECT_EQ(findChildElement(root.get(), u"P100"), nullptr);
  EXPECT_EQ(root->selectSingleNode(u"P100"), nullptr);
  // Interned but detached: still no child of that name.
  Ref<Element> loose = doc->createElement(u"P100");
  // Creating the element makes its name known to the document, but only appending it may turn the
  // lookup into a hit.
  EXPECT_EQ(findChildElement(root.get(), u"P100"), nullptr);
  root->appendChild(loose);
  EXPECT_EQ(findChildElement(root.get(), u"P100"), loose.get());
  EXPECT_EQ(doc->selectSingleNode(u"/root/P100"), loose);
  // P7 must not be mistaken for P70 to P79, which begin the same way.
  EXPECT_EQ(findChildElement(root.get(), u"P7"), root->selectSingleNode(u"P7").get());
  EXPECT_EQ(findChildElement(root.get(), u"P7")->nodeName(), u"P7");
}

TEST(DomIndex, ReloadAndTextReplaceDropTheChildren) {
  Ref<Document> doc = Document::create();
  std::u16string text = u"<r>";
  for (size_t i = 0; i < 50; ++i)
    text += u"<x/>";
  ASSERT_TRUE(doc->loadXML(text + u"</r>"));
  // This reference keeps the old root alive across the second loadXML, so its children can still
  // be counted afterwards.
  Ref<Node> r = doc->documentElement();
  EXPECT_EQ(countChildElements(r.get(), u"x"), 50u);
  // Replaces the 50 children by one text node in a single call. A lookup that still remembered
  // them would return freed nodes.
  r->text(u"plain");
  EXPECT_EQ(countChildElements(r.get(), u"x"), 0u);
  EXPECT_EQ(r->selectSingleNode(u"x"), nullptr);
  for (size_t i = 0; i < 40; ++i)
    r->appendChild(doc->createElement(u"y"));
  EXPECT_EQ(countChildElements(r.get(), u"y"), 40u);
  Ref<Node> copy = r->cloneNode(true);
  EXPECT_EQ(countChildElements(copy.get(), u"y"), 40u);
  ASSERT_TRUE(doc->loadXML(u"<r><y/></r>"));
  EXPECT_EQ(countChildElements(doc->documentElement().get(), u"y"), 1u);
  EXPECT_EQ(countChildElements(r.get(), u"y"), 40u) << "the detached old root keeps its own";
}

TEST(DomIndex, WideAttributeListsAgreeWithAScan) {
  std::mt19937 rng(7);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  Ref<Document> doc = Document::create();
  Ref<Element> e = doc->createElement(u"e");
  doc->appendChild(e);
  // 80 of the 120 names are present at first, so probes both hit and miss. Three of the six draws
  // set an attribute and two remove one, which settles around 60 percent of the pool, or 72
  // attributes, and keeps the list wide.
  constexpr size_t kPool = 120;
  for (size_t i = 0; i < 80; ++i)
    e->setAttribute(numbered(u"a", i), numbered(u"v", i));
  // One map serves all the rounds, so it must follow changes made through the element as well as
  // its own.
  Ref<NamedNodeMap> map = e->attributes();
  Ref<Document> other = Document::create();

  for (int round = 0; round < 800; ++round) {
    const std::u16string name = numbered(u"a", pick(kPool));
    switch (pick(6)) {
    case 0:
      e->setAttribute(name, numbered(u"w", round));
      break;
    case 1:
      e->removeAttribute(name);
      break;
    // Setting an item whose name is taken swaps in another node, where setAttribute would change
    // the value of the existing one. A lookup must then return the new node.
    case 2: {
      Ref<Node> a = doc->createAttribute(name);
      a->nodeValue(numbered(u"n", round));
      map->setNamedItem(a);
      break;
    }
    case 3:
      map->removeNamedItem(name);
      break;
    case 4: {
      // An attribute of the other document arrives here.
      Ref<Node> a = other->createAttribute(name);
      a->nodeValue(u"other");
      map->setNamedItem(a);
      break;
    }
    default:
      break;
    }
    // The scan: the raw attribute links.
    std::vector<Node*> attrs;
    // Attributes are chained by the same sibling links as children, starting from
    // rawFirstAttribute.
    for (Node* a = e->rawFirstAttribute(); a; a = a->rawNextSibling())
      attrs.push_back(a);
    ASSERT_EQ(map->length(), static_cast<int32_t>(attrs.size())) << "round " << round;
    const size_t probe = pick(kPool);
    Node* want = nullptr;
    for (Node* a : attrs)
      if (a->rawName()->qname == numbered(u"a", probe))
        want = a;
    ASSERT_EQ(e->getAttributeNode(numbered(u"a", probe)).get(), want) << "round " << round;
    ASSERT_EQ(e->hasAttribute(numbered(u"a", probe)), want != nullptr);
    ASSERT_EQ(map->getNamedItem(numbered(u"a", probe)).get(), want);
    // The attribute steps: streaming, direct and eager evaluation.
    const std::u16string step = numbered(u"@a", probe);
    ASSERT_EQ(e->selectSingleNode(step).get(), want);
    ASSERT_EQ(doc->selectSingleNode(u"/e/" + step).get(), want);
    // For a missing name the list is empty, and item(0) gives null just as want is null.
    ASSERT_EQ(e->selectNodes(step + u"[end()]")->item(0).get(), want);
    if (round % 10 == 0) {
      // Forwards, backwards and jumping, through the same map and a new one.
      for (size_t i = 0; i < attrs.size(); ++i)
        ASSERT_EQ(map->item(static_cast<int32_t>(i)).get(), attrs[i]) << "round " << round;
      // The index is lowered before the body runs: three attributes give 2, 1, 0, and an empty
      // list does not enter the loop.
      for (size_t i = attrs.size(); i-- > 0;)
        ASSERT_EQ(map->item(static_cast<int32_t>(i)).get(), attrs[i]) << "round " << round;
      for (int j = 0; j < 20 && !attrs.empty(); ++j) {
        const size_t i = pick(attrs.size());
        // A map made for this one call has no earlier position to start from, while the long-lived
        // map was last asked for some other index. Both must land on the same node.
        ASSERT_EQ(e->attributes()->item(static_cast<int32_t>(i)).get(), attrs[i]);
        ASSERT_EQ(map->item(static_cast<int32_t>(i)).get(), attrs[i]);
      }
      ASSERT_EQ(map->item(static_cast<int32_t>(attrs.size())), nullptr);
      ASSERT_EQ(map->item(-1), nullptr);
    }
  }
  // The element moves to the other document: its attribute names are that document's now.
  other->appendChild(e);
  const std::u16string present = e->rawFirstAttribute()->rawName()->qname;
  EXPECT_EQ(e->getAttributeNode(present).get(), e->rawFirstAttribute());
  // Compares name objects, not text: after the move the attribute must hold the very object the
  // new document gives for that name.
  EXPECT_EQ(e->getAttributeNode(present)->rawName(), NodeInternals::intern(other.get(), present));
  EXPECT_FALSE(e->hasAttribute(kNeverUsed));
}
