// Plain paths read without the compiler: a text is taken as a plain chain only when the compiler
// reads it as exactly that chain, and the direct walk finds the node the evaluator lists first,
// on random trees (narrow and wide parents, text, CDATA, comments, attributes) from every kind
// of context.
#include "xmldom/pattern/PlainPath.h"
#include "automation/Text.h"
#include "xmldom/Dom.h"
#include "xmldom/pattern/PatternCompiler.h"
#include "xmldom/pattern/PatternEval.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using automation::ToUtf8;
using xmldom::Document;
using xmldom::Node;
using xmldom::Ref;
using xmldom::pattern::compilePattern;
using xmldom::pattern::PlainPath;
using xmldom::pattern::readPlainPath;
using xmldom::pattern::StepKind;

// The reader's chain must be the compiler's reading of the same text: one path of child-like
// steps without '//' or filters, with the same kinds and names.
void ExpectSameChain(std::u16string_view text, const PlainPath& read) {
  std::shared_ptr<const xmldom::pattern::CompiledPattern> c;
  try {
    c = compilePattern(text);
  } catch (...) {
    FAIL() << "the compiler refuses " << ToUtf8(text);
  }
  ASSERT_TRUE(c->root) << ToUtf8(text);
  ASSERT_EQ(c->root->kind, xmldom::pattern::ExprKind::Path) << ToUtf8(text);
  const xmldom::pattern::Path& path = c->root->path;
  EXPECT_EQ(read.absolute, path.absolute) << ToUtf8(text);
  ASSERT_EQ(read.count, path.steps.size()) << ToUtf8(text);
  for (size_t i = 0; i < read.count; ++i) {
    const xmldom::pattern::Step& s = path.steps[i];
    EXPECT_FALSE(s.descendant) << ToUtf8(text) << " step " << i;
    EXPECT_TRUE(s.filters.empty()) << ToUtf8(text) << " step " << i;
    EXPECT_EQ(read.steps[i].kind, s.kind) << ToUtf8(text) << " step " << i;
    EXPECT_EQ(std::u16string(read.steps[i].name), s.name) << ToUtf8(text) << " step " << i;
  }
}

TEST(PlainPath, ReadsExactlyTheTextsTheCompilerReadsAsThatChain) {
  // Words that are operators or keywords elsewhere are element names as whole steps.
  const char16_t* plain[] = {
      u"A",         u"/A",           u"A/B/C",       u"/KvornMSG/Header/Date",
      u"and",       u"or/not",       u"union/eq/ge", u"ieq",
      u"text",      u"node/comment", u"A..",         u"first.name",
      u"last-name", u"_x",           u"x1/y-2/z.3",  u"A/text()",
      u"text()",    u"/text()",      u"/A/@id",      u"@id",
      u"/@id",      u"A/B/@and",     u"A/text",
  };
  for (const char16_t* t : plain) {
    PlainPath p;
    ASSERT_TRUE(readPlainPath(t, p)) << ToUtf8(t);
    ExpectSameChain(t, p);
  }
  // Everything else is left to the compiler: malformed texts keep their errors, and valid
  // non-plain texts their meaning.
  const char16_t* other[] = {
      u"",         u"/",           u"//A",       u"A//B",
      u"A/",       u"/A/",         u" A",        u"A ",
      u"A / B",    u"A B",         u"*",         u"A/*",
      u"a:b",      u"soap:Body",   u"child::A",  u"1A",
      u"-A",       u".",           u"..",        u"A/..",
      u"./A",      u"A[0]",        u"A[@id]",    u"A/text()/B",
      u"text()/A", u"@id/text()",  u"@*",        u"A/@*",
      u"node()",   u"A/comment()", u"A/cdata()", u"not(A)",
      u"A|B",      u"A=B",         u"$not$ A",   u"A/text( )",
      u"A/@ id",   u"@",           u"A/@",       u"A!value()",
      u"'x'",      u"3",           u"A/3",       u"\u00e9t\u00e9",
      u"A/\u00e9", u"A\tB",        u"A/(B)",     u"A/@id/B",
      u"@id/@x",   u"A/text()x",   u"A/@1",
  };
  for (const char16_t* t : other) {
    PlainPath p;
    EXPECT_FALSE(readPlainPath(t, p)) << ToUtf8(t);
  }
  // The longest chain the walk takes, and one step more.
  std::u16string longest = u"a";
  for (size_t i = 1; i < xmldom::pattern::kMaxPlainSteps; ++i)
    longest.append(u"/a");
  PlainPath p;
  ASSERT_TRUE(readPlainPath(longest, p));
  ExpectSameChain(longest, p);
  longest.append(u"/a");
  EXPECT_FALSE(readPlainPath(longest, p));
}

// Random texts over the characters of the pattern language: whatever the reader accepts, the
// compiler reads as the same chain.
TEST(PlainPath, RandomTextsAcceptedOnlyAsTheCompilersChain) {
  const std::u16string alphabet = u"ab_1.-/@()text*: [']=|!";
  std::mt19937 rng(12345);
  size_t accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::u16string t;
    const size_t len = 1 + rng() % 12;
    for (size_t k = 0; k < len; ++k)
      t.push_back(alphabet[rng() % alphabet.size()]);
    PlainPath p;
    if (!readPlainPath(t, p))
      continue;
    ++accepted;
    ExpectSameChain(t, p);
  }
  EXPECT_GT(accepted, 100u); // the property was exercised
}

// --- the walk against the evaluator ---------------------------------------------------------

const char16_t* const kNames[] = {u"a", u"b", u"c", u"and", u"text"};
const char16_t* const kAttrs[] = {u"id", u"n"};

// A random tree below the document element "r": elements, text, CDATA, comments and
// attributes; `wide` gives some elements more children than a narrow element has.
Ref<Document> RandomTree(std::mt19937& rng, bool wide, std::vector<Ref<Node>>& elements) {
  auto doc = Document::create();
  auto root = doc->createElement(u"r");
  doc->appendChild(root);
  elements.assign(1, root);
  const int nodes = wide ? 400 : 40;
  for (int i = 0; i < nodes; ++i) {
    // Wide trees put most children under the first few elements.
    Ref<Node> parent = wide && rng() % 4 != 0
                           ? elements[rng() % std::min<size_t>(elements.size(), 3)]
                           : elements[rng() % elements.size()];
    switch (rng() % 8) {
    case 0: {
      std::u16string text(u"t");
      text.append(automation::AsciiToUtf16(std::to_string(i)));
      parent->appendChild(doc->createTextNode(text));
      break;
    }
    case 1:
      parent->appendChild(doc->createCDATASection(u"c"));
      break;
    case 2:
      parent->appendChild(doc->createComment(u"x"));
      break;
    case 3:
      static_cast<xmldom::Element*>(parent.get())
          ->setAttribute(kAttrs[rng() % 2], automation::AsciiToUtf16(std::to_string(i)));
      break;
    default: {
      Ref<Node> e = doc->createElement(kNames[rng() % 5]);
      parent->appendChild(e);
      elements.push_back(e);
    }
    }
  }
  return doc;
}

std::u16string RandomPlainPath(std::mt19937& rng) {
  std::u16string t;
  if (rng() % 3 == 0)
    t.push_back(u'/');
  const size_t steps = 1 + rng() % 4;
  for (size_t i = 0; i < steps; ++i) {
    if (i > 0)
      t.push_back(u'/');
    // Now and then a name no node of the document has.
    t.append(i == 0 && t == u"/" && rng() % 2 ? u"r" : rng() % 12 == 0 ? u"zz" : kNames[rng() % 5]);
  }
  switch (rng() % 4) {
  case 0:
    t.append(u"/text()");
    break;
  case 1:
    t.append(u"/@").append(kAttrs[rng() % 2]);
    break;
  default:
    break;
  }
  return t;
}

Node* EvaluatorFirst(std::u16string_view text, Node* context) {
  std::vector<Node*> all;
  xmldom::pattern::selectAll(*compilePattern(text), context, all);
  return all.empty() ? nullptr : all.front();
}

TEST(PlainPath, WalkFindsTheEvaluatorsFirstNode) {
  std::mt19937 rng(777);
  size_t found = 0;
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<Ref<Node>> elements;
    Ref<Document> doc = RandomTree(rng, trial % 3 == 0, elements);
    std::vector<Ref<Node>> contexts = {doc, elements[0], elements[rng() % elements.size()],
                                       elements[rng() % elements.size()]};
    if (Ref<Node> t = doc->selectSingleNode(u"//text()"))
      contexts.push_back(t);
    if (Ref<Node> a = doc->selectSingleNode(u"//@id"))
      contexts.push_back(a);
    Ref<Node> detached = doc->createElement(u"a");
    detached->appendChild(doc->createElement(u"b"))->appendChild(doc->createTextNode(u"d"));
    contexts.push_back(detached);
    for (int k = 0; k < 60; ++k) {
      const std::u16string text = RandomPlainPath(rng);
      PlainPath p;
      ASSERT_TRUE(readPlainPath(text, p)) << ToUtf8(text);
      for (const Ref<Node>& c : contexts) {
        // The walk goes first, so that it meets parents the evaluator has not indexed yet.
        Node* walked = xmldom::pattern::firstOfPlainPath(p, c.get());
        Node* expected = EvaluatorFirst(text, c.get());
        EXPECT_EQ(walked, expected)
            << ToUtf8(text) << " on " << ToUtf8(c->nodeName()) << " in " << ToUtf8(doc->xml());
        EXPECT_EQ(c->selectSingleNode(text).get(), expected) << ToUtf8(text);
        found += expected ? 1 : 0;
      }
    }
  }
  EXPECT_GT(found, 500u); // the comparison saw many matches, not just empty results
}

// Chains through an attribute to the text of its value ("a/b/@id/text()") are no plain paths
// for the reader; the compiled chain is walked directly all the same, and must give the text
// node the evaluator lists first, made once for both.
TEST(PlainPath, CompiledChainsToAnAttributesTextAnswerAsTheEvaluator) {
  std::mt19937 rng(2024);
  const char16_t* const tests[] = {u"text()", u"node()", u"textnode()"};
  size_t found = 0;
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<Ref<Node>> elements;
    Ref<Document> doc = RandomTree(rng, trial % 3 == 0, elements);
    std::vector<Ref<Node>> contexts = {doc, elements[0], elements[rng() % elements.size()]};
    if (Ref<Node> a = doc->selectSingleNode(u"//@n"))
      contexts.push_back(a);
    for (int k = 0; k < 40; ++k) {
      std::u16string text;
      if (rng() % 3 == 0)
        text.push_back(u'/');
      for (size_t i = rng() % 4; i > 0; --i)
        text.append(text.empty() || text == u"/" ? u"" : u"/").append(kNames[rng() % 5]);
      if (!text.empty() && text != u"/")
        text.push_back(u'/');
      text.append(u"@").append(kAttrs[rng() % 2]).append(u"/").append(tests[rng() % 3]);
      PlainPath p;
      EXPECT_FALSE(readPlainPath(text, p)) << ToUtf8(text);
      for (const Ref<Node>& c : contexts) {
        Ref<Node> walked = c->selectSingleNode(text);
        Node* expected = EvaluatorFirst(text, c.get());
        EXPECT_EQ(walked.get(), expected) << ToUtf8(text) << " in " << ToUtf8(doc->xml());
        if (!walked)
          continue;
        ++found;
        EXPECT_EQ(walked->nodeType(), xmldom::NodeType::Text);
        EXPECT_EQ(walked->nodeValue(), walked->parentNode()->nodeValue());
        // Asked for again, through its attribute, it is the same node.
        EXPECT_EQ(walked->parentNode()->firstChild().get(), walked.get());
      }
    }
  }
  EXPECT_GT(found, 200u);
}

// A field read by name gives the value of the node name/text() selects first, through the
// evaluator, on random trees; a name that is no plain name is left to the evaluator.
TEST(PlainPath, FieldReadsAnswerAsTheEvaluator) {
  std::mt19937 rng(4711);
  const char16_t* const fields[] = {u"a", u"b", u"c", u"and", u"text", u"zz", u"r"};
  size_t found = 0;
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<Ref<Node>> elements;
    Ref<Document> doc = RandomTree(rng, trial % 3 == 0, elements);
    std::vector<Ref<Node>> contexts = {doc, elements[0], elements[rng() % elements.size()],
                                       elements[rng() % elements.size()]};
    for (const Ref<Node>& c : contexts) {
      for (const char16_t* name : fields) {
        std::u16string pattern(name);
        pattern.append(u"/text()");
        Node* expected = EvaluatorFirst(pattern, c.get());
        EXPECT_EQ(xmldom::pattern::firstTextOfChild(c.get(), name), expected)
            << ToUtf8(name) << " on " << ToUtf8(c->nodeName()) << " in " << ToUtf8(doc->xml());
        std::u16string_view value = u"unset";
        ASSERT_TRUE(xmldom::pattern::readChildText(c.get(), name, value)) << ToUtf8(name);
        EXPECT_EQ(std::u16string(value), expected ? expected->nodeValue() : std::u16string())
            << ToUtf8(name) << " on " << ToUtf8(c->nodeName()) << " in " << ToUtf8(doc->xml());
        found += expected ? 1 : 0;
      }
      for (const char16_t* other : {u"", u"1a", u"a b", u"x:a", u"a/b", u"@id", u"text()"}) {
        std::u16string_view value;
        EXPECT_FALSE(xmldom::pattern::readChildText(c.get(), other, value)) << ToUtf8(other);
      }
    }
  }
  EXPECT_GT(found, 200u);
}

// The thread remembers the interned names of the fields it read. Documents made and freed in
// a shuffled order (so that a new one may take the place of one freed, while another holds
// what the freed one had) intern the same names in other orders; every read answers from its
// own document, also for a name a document gains after it was asked for.
TEST(PlainPath, RememberedNamesFollowTheirDocument) {
  const char16_t* const names[] = {u"Id", u"Sku", u"Name", u"Qty"};
  struct Held {
    Ref<Document> doc;
    int serial;
    int order;
  };
  auto valueOf = [&](const char16_t* name, int serial) {
    return std::u16string(name) + automation::AsciiToUtf16(std::to_string(serial));
  };
  std::mt19937 rng(99);
  std::vector<Held> held(3);
  size_t reads = 0;
  for (int serial = 0; serial < 300; ++serial) {
    Held& slot = held[rng() % held.size()];
    slot.doc = nullptr; // freed before the next is made
    slot.order = static_cast<int>(rng() % 2);
    std::u16string xml = u"<r>";
    for (int k = 0; k < 4; ++k) {
      const char16_t* name = names[slot.order ? k : 3 - k];
      xml.append(u"<").append(name).append(u">").append(valueOf(name, serial));
      xml.append(u"</").append(name).append(u">");
    }
    xml.append(u"</r>");
    slot.doc = Document::create();
    slot.serial = serial;
    ASSERT_TRUE(slot.doc->loadXML(xml));
    for (const Held& h : held) {
      if (!h.doc)
        continue;
      Ref<Node> root = h.doc->documentElement();
      for (const char16_t* name : names) {
        std::u16string_view value;
        ASSERT_TRUE(xmldom::pattern::readChildText(root.get(), name, value));
        EXPECT_EQ(std::u16string(value), valueOf(name, h.serial)) << ToUtf8(h.doc->xml());
        ++reads;
      }
    }
  }
  EXPECT_GT(reads, 3000u);
  Ref<Node> root = held[0].doc->documentElement();
  std::u16string_view value = u"unset";
  ASSERT_TRUE(xmldom::pattern::readChildText(root.get(), u"Note", value));
  EXPECT_TRUE(value.empty());
  root->appendTextElement(u"Note", u"late");
  ASSERT_TRUE(xmldom::pattern::readChildText(root.get(), u"Note", value));
  EXPECT_EQ(std::u16string(value), u"late");
}

// An absolute chain of names answered from the node it selected last: after every change of a
// random tree (a node added, moved within the document or from another, removed or replaced,
// the children replaced by a text, the document loaded anew) each chain answers as the
// evaluator does. The answers are kept from one document to the next, each made after the one
// before is freed (so that it may take its place); chains with an attribute step are walked.
TEST(PlainPath, RememberedAnswersFollowEveryChangeOfTheDocument) {
  std::mt19937 rng(2718);
  std::vector<std::u16string> texts;
  while (texts.size() < 12) {
    std::u16string t = RandomPlainPath(rng);
    if (t[0] == u'/')
      texts.push_back(t);
  }
  texts.push_back(u"/r/a/text()");
  texts.push_back(u"/r/a/b");
  std::vector<PlainPath> chains(texts.size());
  for (size_t i = 0; i < texts.size(); ++i)
    ASSERT_TRUE(readPlainPath(texts[i], chains[i])) << ToUtf8(texts[i]);
  std::vector<xmldom::pattern::PlainPathAnswer> answers(texts.size());
  size_t found = 0, changes = 0;
  auto compareAll = [&](Document* doc, Node* context, const char* after) {
    for (size_t i = 0; i < texts.size(); ++i) {
      Node* expected = EvaluatorFirst(texts[i], context);
      for (int again = 0; again < 2; ++again)
        ASSERT_EQ(xmldom::pattern::firstOfPlainPath(chains[i], context, answers[i]), expected)
            << ToUtf8(texts[i]) << " after " << after << " in " << ToUtf8(doc->xml());
      found += expected ? 1 : 0;
    }
  };
  for (int trial = 0; trial < 30; ++trial) {
    std::vector<Ref<Node>> elements;
    Ref<Document> doc = RandomTree(rng, trial % 5 == 0, elements);
    std::vector<Ref<Node>> others;
    Ref<Document> other = RandomTree(rng, false, others);
    auto any = [&] { return elements[rng() % elements.size()]; };
    compareAll(doc.get(), doc.get(), "loading");
    for (int step = 0; step < 40; ++step) {
      Ref<Node> e = any();
      const char* what = "";
      try {
        switch (rng() % 9) {
        case 0:
          what = "an element inserted before a child";
          if (Ref<Node> c = e->firstChild()) {
            Ref<Node> n = doc->createElement(kNames[rng() % 5]);
            e->insertBefore(n, c);
            n->appendChild(doc->createTextNode(u"new"));
            elements.push_back(n);
          }
          break;
        case 1:
          what = "a text, CDATA or comment inserted first";
          e->insertBefore(rng() % 3 == 0   ? doc->createComment(u"x")
                          : rng() % 2 == 0 ? doc->createCDATASection(u"c")
                                           : doc->createTextNode(u"t"),
                          e->firstChild());
          break;
        case 2:
          what = "a node removed";
          if (e->parentNode() && e.get() != elements[0].get())
            e->parentNode()->removeChild(e);
          else if (Ref<Node> c = e->firstChild())
            e->removeChild(c);
          break;
        case 3:
          what = "an element moved";
          any()->appendChild(e);
          break;
        case 4:
          what = "an element of another document moved in";
          e->insertBefore(others[rng() % others.size()], e->firstChild());
          break;
        case 5:
          what = "a child replaced";
          if (Ref<Node> c = e->lastChild())
            e->replaceChild(doc->createElement(kNames[rng() % 5]), c);
          break;
        case 6:
          what = "the children replaced by a text";
          e->text(u"only");
          break;
        case 7:
          what = "a value changed in place";
          if (Ref<Node> t = doc->selectSingleNode(u"//text()"))
            t->nodeValue(u"changed");
          break;
        default:
          what = "a new tree loaded";
          if (rng() % 4 == 0) {
            ASSERT_TRUE(doc->loadXML(u"<r><a>1<b>2</b></a><a><b>3</b></a></r>"));
            elements.assign(1, doc->documentElement());
          }
          break;
        }
      } catch (const std::exception&) {
        // a move refused by the tree (into the node's own subtree): nothing changed
      }
      ++changes;
      compareAll(doc.get(), rng() % 2 ? static_cast<Node*>(doc.get()) : elements[0].get(), what);
    }
  }
  EXPECT_GT(changes, 1000u);
  EXPECT_GT(found, 3000u); // most answers were nodes, not just empty results

  // A document that had nothing to select, loaded with no children to remove first.
  for (const char16_t* xml : {u"<r><a>1</a></r>", u"<!--c--><r><a><![CDATA[2]]></a></r>"}) {
    Ref<Document> empty = Document::create();
    PlainPath p;
    ASSERT_TRUE(readPlainPath(u"/r/a/text()", p));
    xmldom::pattern::PlainPathAnswer last;
    EXPECT_EQ(xmldom::pattern::firstOfPlainPath(p, empty.get(), last), nullptr);
    ASSERT_TRUE(empty->loadXML(xml));
    Node* expected = EvaluatorFirst(u"/r/a/text()", empty.get());
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(xmldom::pattern::firstOfPlainPath(p, empty.get(), last), expected) << ToUtf8(xml);
  }
}

// A wide parent scanned past the width of a narrow element continues in its index after the
// matches the scan already gave: here the only "a" with a "b" is far down.
TEST(PlainPath, ScanOfAWideParentContinuesInItsIndex) {
  for (size_t target : {0u, 5u, 7u, 9u, 31u, 32u, 33u, 60u, 79u}) {
    auto doc = Document::create();
    auto root = doc->createElement(u"r");
    doc->appendChild(root);
    std::vector<Ref<Node>> as;
    for (size_t i = 0; i < 80; ++i) {
      auto e = doc->createElement(i % 2 ? u"a" : u"z");
      root->appendChild(e);
      if (i % 2)
        as.push_back(e);
    }
    auto b = doc->createElement(u"b");
    as[target / 2]->appendChild(b);
    b->appendChild(doc->createCDATASection(u"v"));
    for (const char16_t* text : {u"a/b", u"/r/a/b/text()", u"r/a/b"}) {
      Node* context = text[0] == u'r' ? static_cast<Node*>(doc.get()) : root.get();
      // First on the parent as it is (the first text finds it without an index), then again
      // once the evaluator and the walk have given it one.
      Ref<Node> first = context->selectSingleNode(text);
      Node* expected = EvaluatorFirst(text, context);
      ASSERT_NE(expected, nullptr) << ToUtf8(text);
      EXPECT_EQ(first.get(), expected) << ToUtf8(text) << " " << target;
      EXPECT_EQ(context->selectSingleNode(text).get(), expected) << ToUtf8(text) << " " << target;
    }
  }
}

} // namespace
