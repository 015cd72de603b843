// Tree building and editing, attributes, values and node lists.
#include "XmlTestSupport.h"
#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"
#include "xmldom/NodeInternals.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <functional>

using namespace xmldom;

namespace {

using xmldom_test::DomErrorNumberOf;
using xmldom_test::ErrorRaisedBy;
using xmldom_test::Parsed;

// Narrow UTF-8 text lets the results be compared with ordinary string literals and printed legibly
// when a check fails.
std::string xmlOf(const Ref<Node>& n) {
  return automation::ToUtf8(n->xml());
}

} // namespace

TEST(DomTree, BuildsAndSerializes) {
  Ref<Document> d = Document::create();
  Ref<Element> root = d->createElement(u"KvornMSG");
  d->appendChild(root);
  Ref<Element> a = d->createElement(u"A");
  root->appendChild(a);
  // The text is stored as given. Escapes appear only when it is serialized, which is why
  // root->text() below still returns the bare & and <.
  a->text(u"1 & 2 < 3");
  Ref<Element> line = d->createElement(u"Line");
  root->appendChild(line);
  line->setAttribute(u"id", u"x\"y");
  EXPECT_EQ(xmlOf(d), "<KvornMSG><A>1 &amp; 2 &lt; 3</A><Line id=\"x&quot;y\"/></KvornMSG>");
  // These checks compare addresses: navigation must return the very nodes that were built, not
  // equal ones.
  EXPECT_EQ(d->documentElement().get(), root.get());
  EXPECT_EQ(root->firstChild().get(), a.get());
  EXPECT_EQ(root->lastChild().get(), line.get());
  EXPECT_EQ(line->previousSibling().get(), a.get());
  EXPECT_EQ(a->nextSibling().get(), line.get());
  EXPECT_EQ(a->parentNode().get(), root.get());
  EXPECT_EQ(root->parentNode().get(), d.get());
  EXPECT_EQ(a->ownerDocument().get(), d.get());
  // A document has no owner, not even itself.
  EXPECT_EQ(d->ownerDocument(), nullptr);
  EXPECT_EQ(root->text(), u"1 & 2 < 3");
}

// Text of every length up to a few of the blocks the serializer scans at once, plain and with an
// escaped character at each position: alone in an element (a field, written in one piece) and
// next to an element (written node by node), in a small document and below a detached element.
TEST(DomTree, TextIsEscapedWhereverItsSpecialCharacterFalls) {
  // Builds the expected text without the serializer's own escapers. A carriage return has to
  // become &#13; because an XML parser turns a literal one into a line feed.
  const auto escaped = [](std::u16string_view t) {
    std::u16string out;
    for (const char16_t c : t) {
      if (c == u'&')
        out += u"&amp;";
      else if (c == u'<')
        out += u"&lt;";
      else if (c == u'>')
        out += u"&gt;";
      else if (c == u'\r')
        out += u"&#13;";
      else
        out += c;
    }
    return out;
  };
  for (const char16_t special : std::u16string_view(u"&<>\r")) {
    for (size_t n = 0; n <= 20; ++n) {
      // at == n places no special character, so each length is also tried plain. For n = 2 and '&'
      // the texts are "&x", "x&" and "xx".
      for (size_t at = 0; at <= n; ++at) {
        std::u16string t(n, u'x');
        if (at < n)
          t[at] = special;
        // A new document for each text keeps it down to six nodes: r, F and its text, M with its
        // text and e.
        Ref<Document> d = Document::create();
        Ref<Element> r = d->createElement(u"r");
        d->appendChild(r);
        r->appendTextElement(u"F", t);
        Ref<Element> mixed = d->createElement(u"M");
        r->appendChild(mixed);
        mixed->appendChild(d->createTextNode(t));
        mixed->appendChild(d->createElement(u"e"));
        // An empty value must give <F></F> and not <F/>, because the field still holds a text
        // node, if an empty one.
        std::u16string field = u"<F>";
        field += escaped(t);
        field += u"</F>";
        std::u16string expected = u"<r>";
        expected += field;
        expected += u"<M>";
        expected += escaped(t);
        expected += u"<e/></M></r>";
        ASSERT_EQ(d->xml(), expected) << "length " << n << ", special at " << at;
        // Serializing the field by itself must give the same text as it has inside the whole
        // document.
        ASSERT_EQ(r->firstChild()->xml(), field) << "length " << n << ", special at " << at;
      }
    }
  }
}

TEST(DomTree, InsertRemoveReplaceKeepOrder) {
  Ref<Document> d = Parsed(u"<r><b/><d/></r>");
  Ref<Node> r = d->documentElement();
  Ref<Node> b = r->firstChild();
  Ref<Node> dd = r->lastChild();
  // The new node comes first and the child it goes before second. A null second argument, as used
  // for e, appends.
  r->insertBefore(d->createElement(u"a"), b);
  r->insertBefore(d->createElement(u"c"), dd);
  r->insertBefore(d->createElement(u"e"), nullptr);
  EXPECT_EQ(xmlOf(r), "<r><a/><b/><c/><d/><e/></r>");
  // removeChild hands back the node it was given. The reference in b keeps it alive while it is
  // out of the tree, so it can be put back below.
  EXPECT_EQ(r->removeChild(b).get(), b.get());
  EXPECT_EQ(b->parentNode(), nullptr);
  EXPECT_EQ(xmlOf(r), "<r><a/><c/><d/><e/></r>");
  r->replaceChild(b, r->firstChild()); // b comes back in place of a
  EXPECT_EQ(xmlOf(r), "<r><b/><c/><d/><e/></r>");
  // Moving within the same parent: the last child before the first.
  r->insertBefore(r->lastChild(), r->firstChild());
  // There are still four children: inserting a node that is already in the tree first takes it out
  // of its old place.
  EXPECT_EQ(xmlOf(r), "<r><e/><b/><c/><d/></r>");
  // Replacing a node by its own next sibling.
  Ref<Node> c = r->childNodes()->item(2);
  // Here c replaces b, the node just before it. Taking c out changes what follows b, so the
  // insertion point must be right after that removal too: c has to end up between e and d.
  r->replaceChild(c, c->previousSibling());
  EXPECT_EQ(xmlOf(r), "<r><e/><c/><d/></r>");
  // The previous-sibling chain is consistent after all that.
  std::u16string back;
  // Walks the links from the end, so a previous link left stale by one of the edits would show as
  // a missing, repeated or misplaced name.
  for (Ref<Node> n = r->lastChild(); n; n = n->previousSibling())
    back += n->nodeName();
  EXPECT_EQ(back, u"dce");
}

TEST(DomTree, HierarchyErrors) {
  Ref<Document> d = Parsed(u"<r><a><b/></a></r>");
  Ref<Node> r = d->documentElement();
  Ref<Node> a = r->firstChild();
  Ref<Node> b = a->firstChild();
  // The document is a temporary, so from here on it lives only through this reference to its
  // element.
  Ref<Node> other = Document::create()->createElement(u"x");
  // The calls run later, in the loop, all against the same d. In the three not-a-child cases b is
  // a grandchild of r, so being somewhere below the parent is not enough.
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t number;
  } cases[] = {
      {"ancestor below descendant", [&] { b->appendChild(r); }, kErrDomHierarchy},
      {"node into itself", [&] { a->appendChild(a); }, kErrDomHierarchy},
      {"detached node into itself",
       [&] {
         // The element hangs in no tree, so the refusal cannot depend on reaching a document from
         // it.
         Ref<Element> t = d->createElement(u"t");
         t->appendChild(t);
       },
       kErrDomHierarchy},
      {"detached element below its descendant",
       [&] {
         // With t above u above v, appending t to v would close a ring. The check has to climb
         // from v through both ancestors to find t.
         Ref<Element> t = d->createElement(u"t");
         Ref<Element> u = d->createElement(u"u");
         Ref<Element> v = d->createElement(u"v");
         t->appendChild(u);
         u->appendChild(v);
         v->appendChild(t);
       },
       kErrDomHierarchy},
      {"second document element", [&] { d->appendChild(d->createElement(u"s")); },
       kErrDomHierarchy},
      {"text at document level", [&] { d->appendChild(d->createTextNode(u"t")); },
       kErrDomHierarchy},
      {"attribute as child", [&] { a->appendChild(d->createAttribute(u"t")); }, kErrDomHierarchy},
      {"document as child", [&] { a->appendChild(Document::create()); }, kErrDomHierarchy},
      {"child of a text node", [&] { d->createTextNode(u"t")->appendChild(other); },
       kErrDomHierarchy},
      {"two elements by a fragment",
       [&] {
         // Either element alone would be a valid document element. Only counting the fragment's
         // children together shows that the document would get two.
         Ref<Document> e = Document::create();
         Ref<Node> f = e->createNode(11, u"", u"");
         f->appendChild(e->createElement(u"x"));
         f->appendChild(e->createElement(u"y"));
         e->appendChild(f);
       },
       kErrDomHierarchy},
      {"null child", [&] { a->appendChild(nullptr); }, kErrDomNullArgument},
      {"reference not a child", [&] { r->insertBefore(other, b); }, kErrDomNotFound},
      {"remove a non-child", [&] { r->removeChild(b); }, kErrDomNotFound},
      {"replace a non-child", [&] { r->replaceChild(other, b); }, kErrDomNotFound},
      {"element value", [&] { a->nodeValue(u"v"); }, kErrDomNotSupported},
  };
  for (auto& c : cases)
    EXPECT_EQ(DomErrorNumberOf(c.call), c.number) << c.what;
  // One check at the end covers all the calls on d, as a refused edit that had left a trace would
  // still be visible here.
  EXPECT_EQ(xmlOf(d), "<r><a><b/></a></r>"); // nothing changed
}

TEST(DomTree, InvalidNamesAndCharactersAreRefused) {
  Ref<Document> d = Document::create();
  // Attribute and text checks do not need an attached element, so e stays loose.
  Ref<Element> e = d->createElement(u"e");
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t number;
  } cases[] = {
      {"empty element name", [&] { d->createElement(u""); }, kErrDomInvalidName},
      {"blank in name", [&] { d->createElement(u"a b"); }, kErrDomInvalidName},
      {"digit first", [&] { d->createElement(u"1a"); }, kErrDomInvalidName},
      {"attribute name", [&] { e->setAttribute(u"a=", u"v"); }, kErrDomInvalidName},
      {"PI target", [&] { d->createProcessingInstruction(u"a?", u""); }, kErrDomInvalidName},
      {"createNode element", [&] { d->createNode(1, u"<x>", u""); }, kErrDomInvalidName},
      // A character past the name characters (they stop at U+EFFFF).
      {"character past the names", [&] { d->createElement(u"a\U000F0000"); }, kErrDomInvalidName},
      {"control char in text", [&] { d->createTextNode(u"a\x01"); }, kErrDomInvalidCharacter},
      {"unpaired surrogate", [&] { e->text(std::u16string(1, char16_t(0xD800))); },
       kErrDomInvalidCharacter},
      {"U+FFFE", [&] { e->setAttribute(u"a", std::u16string(1, char16_t(0xFFFE))); },
       kErrDomInvalidCharacter},
      {"double hyphen in comment", [&] { d->createComment(u"a--b"); }, kErrDomInvalidCharacter},
      {"PI end in PI data", [&] { d->createProcessingInstruction(u"p", u"a?>"); },
       kErrDomInvalidCharacter},
      {"namespace given", [&] { d->createNode(1, u"a", u"urn:x"); }, kErrDomNotSupported},
      {"entity reference", [&] { d->createNode(5, u"a", u""); }, kErrDomNotSupported},
      {"type out of range", [&] { d->createNode(1000, u"a", u""); }, kErrDomNotSupported},
      {"negative type", [&] { d->createNode(-1, u"a", u""); }, kErrDomNotSupported},
      {"unknown type name", [&] { d->createNode(u"elephant", u"a", u""); }, kErrDomNotSupported},
  };
  // The calls do not depend on each other: each either creates a node and drops it or tries to
  // write to e.
  for (auto& c : cases)
    EXPECT_EQ(DomErrorNumberOf(c.call), c.number) << c.what;
  // Valid forms pass: names with prefixes, non-ASCII letters, surrogate pairs in text.
  EXPECT_EQ(d->createElement(u"p:n\u00e9-1.x")->baseName(), u"n\u00e9-1.x");
  // The two halves of a surrogate pair form one valid character, although a single half was
  // refused above.
  EXPECT_EQ(d->createTextNode(u"\U0001F600")->nodeValue(), u"\U0001F600");
}

TEST(DomTree, EveryAsciiCharacterFollowsTheNameRules) {
  // Letters, '_' and ':' begin a name; digits, '-' and '.' may also follow; nothing else may.
  Ref<Document> d = Document::create();
  // The strings are built by count, so even U+0000 is really part of the name instead of ending
  // it.
  for (char16_t c = 0; c < 0x80; ++c) {
    const bool start =
        (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':';
    const bool follow = start || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    // Each character is tried in first and in second place. '5' is refused in "5a" and accepted in
    // "a5", ':' passes in both, and '/' passes in neither.
    std::u16string first(1, c);
    first += u'a';
    std::u16string later(1, u'a');
    later += c;
    // A result of 0 means that the call raised no error.
    EXPECT_EQ(DomErrorNumberOf([&] { d->createElement(first); }), start ? 0 : kErrDomInvalidName)
        << int(c);
    EXPECT_EQ(DomErrorNumberOf([&] { d->createElement(later); }), follow ? 0 : kErrDomInvalidName)
        << int(c);
  }
}

TEST(DomTree, ErrorDescriptionSaysWhatAndWhere) {
  Ref<Document> d = Parsed(u"<a><b/></a>");
  Ref<Node> a = d->documentElement();
  Ref<Node> b = a->firstChild();
  // Positions in the descriptions count from 1: the blank in "ab cd" is character 3, and the form
  // feed in the last case is character 2. There the escape \x0C ends before the y only because y
  // is not a hexadecimal digit.
  struct Case {
    std::function<void()> call;
    std::u16string_view description;
  } cases[] = {
      {[&] { d->createElement(u"ab cd"); },
       u"Invalid element name 'ab cd' at character 3: U+0020 cannot appear in a name"},
      {[&] { b->appendChild(a); },
       u"appendChild on element 'b': a node cannot be inserted below itself"},
      {[&] { b->removeChild(a); },
       u"removeChild on element 'b': the node to remove is not one of its children"},
      {[&] { d->createTextNode(u"x\x0Cy"); },
       u"Invalid character in text at character 2: U+000C cannot be represented in XML 1.0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorRaisedBy(c.call).Description(), c.description);
}

TEST(DomTree, AppendTextElementIsCreateAndAppendInOneStep) {
  // Each case runs on two copies of the same document: once through appendTextElement, once
  // through createElement, createTextNode and appendChild. Tree, error and node count agree.
  struct Case {
    const char* what;
    std::u16string_view source;
    int parent; // 0: the document, 1: its document element, 2: the first child of that
    std::u16string_view tag;
    std::u16string_view text;
    // 0 stands for success. Where both the name and the text are invalid, the name's error is
    // expected, because the long way creates the element before it creates the text.
    int32_t number;
  } cases[] = {
      {"field below an element", u"<r><a/></r>", 1, u"f", u"v", 0},
      {"markup in the text", u"<r/>", 1, u"f", u"a<b&c>\r", 0},
      {"empty text", u"<r>x</r>", 1, u"f", u"", 0},
      {"name the document knows", u"<r><f>1</f></r>", 1, u"f", u"2", 0},
      {"invalid name", u"<r/>", 1, u"1f", u"v", kErrDomInvalidName},
      {"path for a name", u"<r/>", 1, u"a/b", u"v", kErrDomInvalidName},
      {"invalid character", u"<r/>", 1, u"f", u"a\x01", kErrDomInvalidCharacter},
      {"invalid name and character", u"<r/>", 1, u"a b", u"\x02", kErrDomInvalidName},
      {"second document element", u"<r/>", 0, u"f", u"v", kErrDomHierarchy},
      {"below a text node", u"<r>t</r>", 2, u"f", u"v", kErrDomHierarchy},
  };
  for (const Case& c : cases) {
    Ref<Document> fast = Parsed(c.source);
    Ref<Document> slow = Parsed(c.source);
    // Follows first children as many times as the case says: 2 on <r>t</r> ends at the text node,
    // which cannot take children.
    auto parentIn = [&](const Ref<Document>& d) {
      Ref<Node> p = d;
      for (int i = 0; i < c.parent; ++i)
        p = p->firstChild();
      return p;
    };
    Ref<Node> fastParent = parentIn(fast);
    Ref<Node> slowParent = parentIn(slow);
    // The defaults mean that no error was raised, so two successes compare equal without a special
    // case.
    std::u16string fastError, slowError;
    int32_t fastNumber = 0, slowNumber = 0;
    // Each way has its own try block: a refusal of the first must not keep the second from
    // running, since the two errors are compared.
    try {
      fastParent->appendTextElement(c.tag, c.text);
    } catch (const automation::Error& e) {
      fastNumber = e.Number();
      fastError = e.Description();
    }
    try {
      // The element joins the tree last. If the parent refuses it, e and its text are freed at the
      // end of this block, so the count of live nodes below shows whether the short way leaves
      // nothing behind either.
      Ref<Element> e = slow->createElement(c.tag);
      e->appendChild(slow->createTextNode(c.text));
      slowParent->appendChild(e);
    } catch (const automation::Error& e) {
      slowNumber = e.Number();
      slowError = e.Description();
    }
    EXPECT_EQ(fastNumber, c.number) << c.what;
    EXPECT_EQ(fastNumber, slowNumber) << c.what;
    EXPECT_EQ(fastError, slowError) << c.what;
    EXPECT_EQ(xmlOf(fast), xmlOf(slow)) << c.what;
    EXPECT_EQ(debugLiveNodes(*fast), debugLiveNodes(*slow)) << c.what;
    if (c.number == 0) {
      Ref<Node> added = fastParent->lastChild();
      EXPECT_EQ(added->nodeName(), c.tag) << c.what;
      // This holds for the empty text too: the element gets an empty text node, not no child at
      // all.
      EXPECT_EQ(added->firstChild()->nodeValue(), c.text) << c.what;
      EXPECT_EQ(added->ownerDocument().get(), fast.get()) << c.what;
    }
  }
}

TEST(DomTree, AppendTextElementMakesTheSameFieldsWhateverThePoolHolds) {
  // Fields of every length around the longest value a node holds in its own slot, appended
  // to a fresh document, to one whose pool has freed slots of the element's and the text's
  // size, and in a run long enough to use up several chunks of the pool: each field is the
  // one createElement, createTextNode and appendChild give, and the document counts its nodes.
  for (int freed = 0; freed < 3; ++freed) {
    Ref<Document> fast = Parsed(u"<r><x>1</x><y>a fairly long value of some sixty units, so "
                                u"the slot is big</y></r>");
    Ref<Document> slow = Parsed(u"<r/>");
    Ref<Node> root = fast->documentElement();
    if (freed != 0) // frees the slot of an element and of its text
      root->removeChild(freed == 1 ? root->firstChild() : root->lastChild());
    // Whatever was removed first, r is empty before the fields start. Both documents then begin
    // with a bare r, and their whole XML can be compared at the end.
    while (root->firstChild())
      root->removeChild(root->firstChild());
    // Counted after the removals, so that base does not include x, y or their texts.
    const size_t base = debugLiveNodes(*fast);
    size_t fields = 0;
    for (int round = 0; round < 40; ++round) {
      // 67 lengths in each of 40 rounds make 2680 fields, or 5360 nodes, for each value of freed.
      for (size_t length = 0; length <= 66; ++length) {
        std::u16string text(length, u'v');
        // The letters depend on position, length and round: length 3 in round 2 gives "fgh". Units
        // left over from another field would therefore differ from the expected ones.
        for (size_t i = 0; i < length; ++i)
          text[i] = static_cast<char16_t>(u'a' + (i + length + round) % 26);
        const std::u16string tag = round % 2 ? u"f" : u"Field";
        root->appendTextElement(tag, text);
        ++fields;
        Ref<Node> added = root->lastChild();
        ASSERT_EQ(added->nodeName(), tag) << freed << " " << length;
        ASSERT_EQ(added->firstChild()->nodeValue(), text) << freed << " " << length;
        ASSERT_EQ(added->firstChild()->parentNode().get(), added.get());
        // The text must be the sole child, even in a slot that held another node before.
        ASSERT_FALSE(added->firstChild()->nextSibling());
        Ref<Element> e = slow->createElement(tag);
        e->appendChild(slow->createTextNode(text));
        slow->documentElement()->appendChild(e);
      }
    }
    // A field is two nodes, the element and its text.
    EXPECT_EQ(debugLiveNodes(*fast), base + 2 * fields) << freed;
    EXPECT_EQ(xmlOf(fast), xmlOf(slow)) << freed;
    EXPECT_EQ(root->childNodes()->length(), static_cast<int32_t>(fields)) << freed;
  }
}

TEST(DomTree, TextWritersCheckEveryPositionAsTheFullCheckDoes) {
  // One unit at each position of texts from 1 to 20 units (short ones are read unit by unit,
  // longer ones a block at a time with an overlapping last block): appendTextElement, text()
  // and nodeValue() accept and refuse exactly what createTextNode does, with its description.
  const char16_t units[] = {0x1,    0x9,    0xA,    0xD,    0x1F,   0x20,   0x7F,   0xD7FF,
                            0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF};
  Ref<Document> d = Parsed(u"<r><t>x</t></r>");
  Ref<Node> r = d->documentElement();
  // A text node held for the whole test, so nodeValue() is tried on the same node each time,
  // whatever becomes of the fields appended after it.
  Ref<Node> valued = r->firstChild()->firstChild();
  // Turns a call into one comparable string: the description of its error, or "accepted" when it
  // raises none.
  const auto outcome = [](auto&& call) {
    try {
      call();
    } catch (const automation::Error& e) {
      return e.Description();
    }
    return std::u16string(u"accepted");
  };
  // Keeps the test from passing emptily: if createTextNode took every text, the writers could
  // agree with it without refusing anything.
  int refused = 0;
  for (size_t length = 1; length <= 20; ++length) {
    for (size_t at = 0; at < length; ++at) {
      // The units sit on both sides of the limits XML 1.0 sets: the allowed controls 9, A and D,
      // the edges of the surrogate range, and U+FFFD next to U+FFFE. A surrogate among letters has
      // no partner, so it is invalid at each position.
      for (const char16_t unit : units) {
        std::u16string text(length, u'a');
        text[at] = unit;
        // The reference result. The node, if one is made, is dropped at once.
        const std::u16string expected = outcome([&] { d->createTextNode(text); });
        refused += expected != u"accepted";
        const std::string label = std::to_string(length) + " units, U+" +
                                  std::to_string(static_cast<unsigned>(unit)) + " at " +
                                  std::to_string(at);
        EXPECT_EQ(outcome([&] { r->appendTextElement(u"f", text); }), expected) << label;
        // After a refused append the last child is an earlier field or, for the very first text, t
        // itself. Either is an element whose text can be written, so the call is still a proper
        // trial.
        EXPECT_EQ(outcome([&] { r->lastChild()->text(text); }), expected) << label;
        EXPECT_EQ(outcome([&] { valued->nodeValue(text); }), expected) << label;
      }
    }
  }
  EXPECT_GT(refused, 0);
  // A surrogate pair across the boundary of two blocks is one character.
  std::u16string pair(14, u'a');
  // Units 7 and 8 are the halves of U+1F600. A check that judged the blocks on either side apart
  // would see two unpaired surrogates.
  pair[7] = 0xD83D;
  pair[8] = 0xDE00;
  EXPECT_EQ(outcome([&] { r->appendTextElement(u"f", pair); }), u"accepted");
}

TEST(DomTree, ANewDocumentHoldsNothingOfTheDocumentsFreedBefore) {
  // Documents made and freed one after another, two at a time, some of them freeing their
  // nodes one by one (a long value): each new one starts empty, and what it holds is its own.
  const std::u16string longValue(500, u'v');
  // Both documents live until the end of the round, so two sets of freed state can be there for
  // the next round's pair.
  for (int round = 0; round < 6; ++round) {
    Ref<Document> a = Parsed(u"<m><a>1</a><b/></m>");
    Ref<Document> b = Document::create();
    EXPECT_EQ(debugLiveNodes(*b), 0u) << round;
    EXPECT_FALSE(b->documentElement()) << round;
    // The path exists in a, which is alive at this point. A find here would mean that b sees names
    // or nodes that are not its own.
    EXPECT_FALSE(b->selectSingleNode(u"m/a")) << round;
    Ref<Element> root = b->createElement(u"m");
    b->appendChild(root);
    // Odd rounds store 500 units and even rounds a single one, so documents with and without a
    // long value are freed in turn.
    root->appendTextElement(u"c", round % 2 ? std::u16string_view(longValue) : u"2");
    EXPECT_FALSE(b->selectSingleNode(u"m/a")) << round;
    EXPECT_TRUE(b->selectSingleNode(u"m/c")) << round;
    // The nodes are m, c and the text of c.
    EXPECT_EQ(debugLiveNodes(*b), 3u) << round;
    // A new document must still check names in full, whatever names the documents before it
    // accepted.
    EXPECT_EQ(DomErrorNumberOf([&] { b->createElement(u"1a"); }), kErrDomInvalidName) << round;
    EXPECT_TRUE(b->loadXML(u"<n><a>3</a></n>")) << round;
    EXPECT_EQ(xmlOf(b), "<n><a>3</a></n>") << round;
    // Loading other content into b must not disturb a, which was open all the while.
    EXPECT_EQ(xmlOf(a), "<m><a>1</a><b/></m>") << round;
  }
}

TEST(DomTree, DeclarationOnlyFirstAndWellFormed) {
  Ref<Document> d = Parsed(u"<r/>");
  // The target "xml" makes this the XML declaration, which has to stand at the very start of a
  // document.
  Ref<Node> decl = d->createProcessingInstruction(u"xml", u"version=\"1.0\"");
  EXPECT_EQ(DomErrorNumberOf([&] { d->appendChild(decl); }), kErrDomHierarchy);
  EXPECT_EQ(DomErrorNumberOf([&] { d->documentElement()->appendChild(decl); }), kErrDomHierarchy);
  // The same node is used again after two refusals, so a refused insertion must leave it free to
  // be inserted elsewhere.
  d->insertBefore(decl, d->firstChild());
  EXPECT_EQ(xmlOf(d), "<?xml version=\"1.0\"?><r/>");
  // Nothing may be put before the declaration, not even a comment, since that would push it off
  // the first place.
  EXPECT_EQ(DomErrorNumberOf([&] { d->insertBefore(d->createComment(u"c"), decl); }),
            kErrDomHierarchy);
  // The content is checked when it is changed as well as at creation: here the quotes around the
  // version are missing. The next check leaves out the version, which a declaration must have.
  EXPECT_EQ(DomErrorNumberOf([&] { decl->nodeValue(u"version=1.0"); }), kErrDomInvalidCharacter);
  EXPECT_EQ(DomErrorNumberOf([&] { d->createProcessingInstruction(u"xml", u"encoding=\"x\""); }),
            kErrDomInvalidCharacter);
  // The target is reserved in any mix of upper and lower case. Only the exact lower-case form
  // passes, as the declaration it stands for.
  EXPECT_EQ(DomErrorNumberOf([&] { d->createProcessingInstruction(u"XmL", u""); }),
            kErrDomInvalidName);
  // Replacing the declaration by a comment is allowed.
  d->replaceChild(d->createComment(u"c"), decl);
  EXPECT_EQ(xmlOf(d), "<!--c--><r/>");
}

TEST(DomTree, CreateNodeByNumberAndName) {
  Ref<Document> d = Document::create();
  struct Case {
    // The spellings mix upper and lower case on purpose, because type names are matched without
    // regard to case.
    std::u16string_view typeName;
    int32_t number;
    // Elements, attributes and processing instructions take the given name. The other kinds have a
    // fixed name that starts with '#', and the "n" passed to them does not show.
    const char16_t* nodeName;
  } cases[] = {
      {u"Element", 1, u"n"},
      {u"ATTRIBUTE", 2, u"n"},
      {u"text", 3, u"#text"},
      {u"cdatasection", 4, u"#cdata-section"},
      {u"processinginstruction", 7, u"n"},
      {u"comment", 8, u"#comment"},
      {u"documentfragment", 11, u"#document-fragment"},
  };
  for (const auto& c : cases) {
    Ref<Node> byName = d->createNode(c.typeName, u"n", u"");
    Ref<Node> byNumber = d->createNode(c.number, u"n", u"");
    EXPECT_EQ(static_cast<int>(byName->nodeType()), c.number);
    EXPECT_EQ(static_cast<int>(byNumber->nodeType()), c.number);
    EXPECT_EQ(byName->nodeName(), c.nodeName);
  }
  EXPECT_EQ(d->createNode(1, u"n", u"")->nodeTypeString(), u"element");
}

TEST(DomTree, FragmentChildrenAreInsertedInOrder) {
  Ref<Document> d = Parsed(u"<r><z/></r>");
  Ref<Node> f = d->createNode(11, u"", u"");
  f->appendChild(d->createElement(u"a"));
  f->appendChild(d->createElement(u"b"));
  d->documentElement()->insertBefore(f, d->documentElement()->firstChild());
  EXPECT_EQ(xmlOf(d), "<r><a/><b/><z/></r>");
  // The children move out of the fragment instead of being copied, which leaves it empty.
  EXPECT_FALSE(f->hasChildNodes());
}

TEST(DomTree, ValuesAndText) {
  Ref<Document> d = Parsed(u"<r a=\"1\">x<b>y<![CDATA[<z>]]></b><!--c--><?p d?></r>");
  Ref<Element> r = d->documentElement();
  // Text and CDATA are joined in document order. The comment, the processing instruction and the
  // attribute add nothing.
  EXPECT_EQ(r->text(), u"xy<z>");
  EXPECT_EQ(d->text(), u"xy<z>");
  // The children of r are the text x at 0, b at 1, the comment at 2 and the processing instruction
  // at 3.
  Ref<Node> b = r->childNodes()->item(1);
  EXPECT_EQ(b->firstChild()->nodeValue(), u"y");
  EXPECT_EQ(b->lastChild()->nodeTypeString(), u"cdatasection");
  EXPECT_EQ(r->childNodes()->item(2)->nodeValue(), u"c");
  EXPECT_EQ(r->childNodes()->item(3)->nodeName(), u"p");
  EXPECT_EQ(r->childNodes()->item(3)->nodeValue(), u"d");
  EXPECT_EQ(r->getAttributeNode(u"a")->nodeValue(), u"1");
  EXPECT_EQ(r->getAttributeNode(u"a")->text(), u"1");
  // Reading the value of an element gives an empty string, whereas writing it raises an error (see
  // HierarchyErrors).
  EXPECT_EQ(r->nodeValue(), u"");
  // Writing text replaces every child with one text node, also an empty one.
  b->text(u"new");
  EXPECT_EQ(xmlOf(b), "<b>new</b>");
  b->text(u"");
  // The empty text node is still a child, so the element is written with both tags and not as
  // <b/>.
  EXPECT_EQ(xmlOf(b), "<b></b>");
  EXPECT_TRUE(b->hasChildNodes());
  r->getAttributeNode(u"a")->text(u"2");
  EXPECT_EQ(r->getAttribute(u"a"), u"2");
  // Setting text on a document would place a text node beside the document element, which the
  // hierarchy rules forbid.
  EXPECT_EQ(DomErrorNumberOf([&] { d->text(u"x"); }), kErrDomHierarchy);
}

TEST(DomTree, Attributes) {
  Ref<Document> d = Document::create();
  Ref<Element> e = d->createElement(u"e");
  e->setAttribute(u"b", u"1");
  e->setAttribute(u"a", u"2");
  e->setAttribute(u"b", u"3"); // replaced in place
  EXPECT_EQ(xmlOf(e), "<e b=\"3\" a=\"2\"/>");
  EXPECT_TRUE(e->hasAttribute(u"a"));
  // A missing attribute reads as an empty string, the same as an empty value. Only hasAttribute
  // tells the two apart.
  EXPECT_EQ(e->getAttribute(u"none"), u"");
  Ref<NamedNodeMap> m = e->attributes();
  EXPECT_EQ(m->length(), 2);
  EXPECT_EQ(m->item(1)->nodeName(), u"a");
  EXPECT_EQ(m->item(2), nullptr);
  EXPECT_EQ(m->item(-1), nullptr);
  Ref<Node> c = d->createAttribute(u"c");
  c->nodeValue(u"4");
  // The return value is the attribute that was displaced, so it is null when the name was free.
  EXPECT_EQ(m->setNamedItem(c), nullptr);
  Ref<Node> a2 = d->createAttribute(u"a");
  a2->nodeValue(u"5");
  Ref<Node> old = m->setNamedItem(a2);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->nodeValue(), u"2");
  // The new a stands last, behind c. setNamedItem removes the old node and adds the new one at the
  // end, while setAttribute above kept b in its place.
  EXPECT_EQ(xmlOf(e), "<e b=\"3\" c=\"4\" a=\"5\"/>");
  EXPECT_EQ(c->parentNode(), nullptr); // attributes have no parent node
  // An attribute that belongs to an element cannot join another one.
  Ref<Element> f = d->createElement(u"f");
  // c still belongs to e. It would first have to be removed there, as moving it silently would
  // change e.
  EXPECT_EQ(DomErrorNumberOf([&] { f->attributes()->setNamedItem(c); }), kErrDomHierarchy);
  EXPECT_EQ(DomErrorNumberOf([&] { f->attributes()->setNamedItem(f); }), kErrDomHierarchy);
  e->removeAttribute(u"b");
  EXPECT_EQ(m->removeNamedItem(u"c").get(), c.get());
  // Removing a name that is not there returns null and raises no error.
  EXPECT_EQ(m->removeNamedItem(u"c"), nullptr);
  EXPECT_EQ(xmlOf(e), "<e a=\"5\"/>");
  EXPECT_EQ(d->createTextNode(u"t")->attributes(), nullptr);
}

TEST(DomTree, ChildListIsLiveAndIndexed) {
  Ref<Document> d = Parsed(u"<r><a/><b/><c/></r>");
  Ref<Node> r = d->documentElement();
  // The list is taken once, before the edits, and must show the children as they are at each call.
  Ref<NodeList> list = r->childNodes();
  EXPECT_EQ(list->length(), 3);
  EXPECT_EQ(list->item(2)->nodeName(), u"c");
  EXPECT_EQ(list->item(0)->nodeName(), u"a");
  EXPECT_EQ(list->item(3), nullptr);
  EXPECT_EQ(list->item(-1), nullptr);
  r->removeChild(list->item(1));
  r->appendChild(d->createElement(u"d"));
  // One child left and one came, so the length alone could hide a stale list. The names read next
  // show the real contents.
  EXPECT_EQ(list->length(), 3);
  std::u16string names;
  for (int32_t i = 0; i < list->length(); ++i)
    names += list->item(i)->nodeName();
  EXPECT_EQ(names, u"acd");
  // Backwards works too.
  names.clear();
  for (int32_t i = list->length() - 1; i >= 0; --i)
    names += list->item(i)->nodeName();
  EXPECT_EQ(names, u"dca");
}

TEST(DomTree, ChildListFollowsEditsAroundIt) {
  Ref<Document> d = Parsed(u"<r><a/><b/><c/><d/></r>");
  Ref<Node> r = d->documentElement();
  Ref<NodeList> list = r->childNodes();
  // Edits below the children leave the list right.
  std::u16string names;
  // Writing text changes a child's own children, not those of r, so the position in the list must
  // hold while the loop edits as it goes.
  for (int32_t i = 0; i < list->length(); ++i) {
    Ref<Node> c = list->item(i);
    c->text(u"v");
    names += c->nodeName();
  }
  EXPECT_EQ(names, u"abcd");
  // The parent's change counter coming round to the same value does not fool the list.
  EXPECT_EQ(list->item(2)->nodeName(), u"c");
  r->removeChild(r->firstChild());
  // Each pass makes two edits. With the removal before the loop and the append after it that is 1
  // + 2 * 32767 + 1 = 65536 edits, which brings a 16-bit counter back to its old value.
  for (int i = 0; i < 32767; ++i)
    r->removeChild(r->appendChild(d->createElement(u"t")));
  r->appendChild(d->createElement(u"e"));
  // The list last stood on c at index 2. The children are now b, c, d and e, so index 2 must give
  // d, and a remembered position would wrongly give c.
  EXPECT_EQ(list->item(2)->nodeName(), u"d");
  EXPECT_EQ(list->length(), 4);
}

TEST(DomTree, CloneIsDetachedAndDeep) {
  Ref<Document> d = Parsed(u"<r x=\"1\"><a>t</a><!--c--></r>");
  Ref<Node> r = d->documentElement();
  Ref<Node> deep = r->cloneNode(true);
  // A shallow copy still carries the attributes. Only the children are left out.
  Ref<Node> shallow = r->cloneNode(false);
  EXPECT_EQ(deep->parentNode(), nullptr);
  EXPECT_EQ(deep->ownerDocument().get(), d.get());
  EXPECT_EQ(xmlOf(deep), "<r x=\"1\"><a>t</a><!--c--></r>");
  EXPECT_EQ(xmlOf(shallow), "<r x=\"1\"/>");
  deep->appendChild(d->createElement(u"n"));
  // setAttribute belongs to Element. The cast holds because deep is a copy of an element.
  static_cast<Element*>(deep.get())->setAttribute(u"x", u"2");
  EXPECT_EQ(xmlOf(d), "<r x=\"1\"><a>t</a><!--c--></r>");
  // Copying a document gives another Document with nodes of its own, which is why the two first
  // children must differ.
  Ref<Node> dc = d->cloneNode(true);
  EXPECT_EQ(dc->nodeType(), NodeType::Document);
  EXPECT_EQ(xmlOf(dc), xmlOf(d));
  EXPECT_NE(dc->firstChild().get(), d->firstChild().get());
}

TEST(DomTree, MoveBetweenDocuments) {
  Ref<Document> a = Parsed(u"<a><x><y k=\"v\"/></x></a>");
  Ref<Document> b = Parsed(u"<b/>");
  Ref<Node> x = a->documentElement()->firstChild();
  b->documentElement()->appendChild(x);
  EXPECT_EQ(xmlOf(a), "<a/>");
  EXPECT_EQ(xmlOf(b), "<b><x><y k=\"v\"/></x></b>");
  EXPECT_EQ(x->ownerDocument().get(), b.get());
  EXPECT_EQ(x->firstChild()->ownerDocument().get(), b.get());
  // The change of owner has to reach the whole subtree, down to the attributes of its descendants.
  EXPECT_EQ(x->firstChild()->attributes()->item(0)->ownerDocument().get(), b.get());
  // Its names now belong to b: they survive a's end.
  a = nullptr;
  EXPECT_EQ(xmlOf(b), "<b><x><y k=\"v\"/></x></b>");
}

TEST(DomTree, ManyNamesAreHeldAndFoundAcrossDocuments) {
  // More distinct names than a document keeps in its first small table: the names before and
  // after that point must all be found again, by the parser, by creation and after a move.
  const size_t count = 3 * kFewNames + 1;
  // Each element brings two names, such as n7 and an7, so the table must hold about twice count.
  std::u16string text = u"<r>";
  for (size_t i = 0; i < count; ++i) {
    std::u16string name = u"n";
    name.append(automation::AsciiToUtf16(std::to_string(i)));
    text.append(u"<");
    text.append(name);
    text.append(u" a");
    text.append(name);
    text.append(u"=\"v\"/>");
  }
  text.append(u"</r>");
  Ref<Document> a = Parsed(text);
  // b knows n5 and n40 before the move. For those the moved nodes must take the names b already
  // has, while names new to b have to be added.
  Ref<Document> b = Parsed(u"<b><n5/><n40/></b>");
  Ref<Node> r = a->documentElement();
  b->documentElement()->appendChild(r);
  a = nullptr;
  for (size_t i = 0; i < count; ++i) {
    std::u16string name = u"n";
    name.append(automation::AsciiToUtf16(std::to_string(i)));
    // The path goes through r, so b's own n5 and n40, which are children of b's root, cannot
    // answer in place of the moved elements.
    std::u16string path = u"/b/r/";
    path.append(name);
    Ref<Node> n = b->selectSingleNode(path);
    ASSERT_TRUE(n) << i;
    EXPECT_EQ(n->nodeName(), name) << i;
    std::u16string attr = u"a";
    attr.append(name);
    EXPECT_EQ(static_cast<Element*>(n.get())->getAttribute(attr), u"v") << i;
    // A created element takes the document's own name: the same text is the same name.
    Ref<Element> made = b->createElement(name);
    // Equal text is not enough here: both elements must point to one name object.
    EXPECT_EQ(made->rawName(), n->rawName()) << i;
  }
}

TEST(DomTree, NamesOfEveryLengthAreToldApartBeyondTheirEnds) {
  // Two names of each length that agree in length, first, middle and last unit and differ in
  // the second: each lookup must find the name of its own text, however often both are asked.
  Ref<Document> d = Document::create();
  // Starts at 4 because in a name of three units the second unit is also the middle one. For 4 the
  // pair is "aaaa" and "abaa".
  for (size_t n = 4; n <= 24; ++n) {
    const std::u16string name(n, u'a');
    std::u16string other = name;
    other[1] = u'b';
    // The first round adds the names and the later ones find them again, with the other name asked
    // for in between each time.
    for (int round = 0; round < 3; ++round) {
      Ref<Element> a = d->createElement(name);
      Ref<Element> b = d->createElement(other);
      EXPECT_EQ(a->nodeName(), name) << n;
      EXPECT_EQ(b->nodeName(), other) << n;
      EXPECT_NE(a->rawName(), b->rawName()) << n;
      EXPECT_EQ(d->createElement(name)->rawName(), a->rawName()) << n;
      EXPECT_EQ(d->createElement(other)->rawName(), b->rawName()) << n;
    }
  }
  // Names of 1 to 24 units differing in any one unit, made as fields by appendTextElement
  // (which looks among the recent names itself) one after the other, again and again.
  Ref<Document> f = Parsed(u"<r/>");
  Ref<Node> r = f->documentElement();
  for (size_t n = 1; n <= 24; ++n) {
    // Here the differing unit takes each place in turn, the first, the middle and the last
    // included. For n = 1 the names are simply "a" and "b".
    for (size_t at = 0; at < n; ++at) {
      const std::u16string name(n, u'a');
      std::u16string other = name;
      other[at] = u'b';
      for (int round = 0; round < 3; ++round) {
        r->appendTextElement(name, u"1");
        EXPECT_EQ(r->lastChild()->nodeName(), name) << n << " " << at;
        r->appendTextElement(other, u"2");
        EXPECT_EQ(r->lastChild()->nodeName(), other) << n << " " << at;
        // The last two fields are the pair just appended, so neither may have been given the
        // other's name object.
        EXPECT_NE(r->lastChild()->rawName(), r->lastChild()->previousSibling()->rawName());
        // createElement and appendTextElement must agree on the name object, although they may
        // find it in different ways.
        EXPECT_EQ(f->createElement(other)->rawName(), r->lastChild()->rawName()) << n;
      }
    }
  }
}
