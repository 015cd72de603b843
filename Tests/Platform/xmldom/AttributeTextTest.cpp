// The text child of an attribute: the DOM keeps an attribute's value in one text node below it,
// and every selection route reaches it (node tests after '@', '//' from an attribute, filters,
// unions in document order, the plain-path walk of selectSingleNode); the attribute's child
// list shows it, writes through either node change both, and tree edits cannot tear the two
// apart.
#include "XmlTestSupport.h"
#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"
#include "xmldom/NodeInternals.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using automation::FromUtf8;
using automation::ToUtf8;
using xmldom::Document;
using xmldom::Node;
using xmldom::NodeList;
using xmldom::NodeType;
using xmldom::Ref;
using xmldom_test::DomErrorNumberOf;

std::string label(const Ref<Node>& n) {
  if (!n)
    return "(null)";
  std::string s;
  switch (n->nodeType()) {
  case NodeType::Attribute:
    s.append("@").append(ToUtf8(n->nodeName())).append("=").append(ToUtf8(n->nodeValue()));
    break;
  case NodeType::Text:
    s.append("'").append(ToUtf8(n->nodeValue())).append("'");
    break;
  case NodeType::Element:
    s = ToUtf8(n->nodeName());
    break;
  case NodeType::Document:
    s = "#document";
    break;
  default:
    s.append("#").append(ToUtf8(n->nodeName()));
  }
  return s;
}

std::string labels(const Ref<NodeList>& list) {
  std::string s;
  for (int32_t i = 0; i < list->length(); ++i) {
    if (i)
      s += ", ";
    s += label(list->item(i));
  }
  return s;
}

Ref<Document> load(const char* xml) {
  return xmldom_test::Parsed(FromUtf8(xml));
}

const char kDoc[] = "<R><A x=\"v\" y=\"w\" z=\"\">t<B x=\"in\"/></A><A x=\"2\"/></R>";

struct Route {
  const char* context; // selects the context on the document; "" is the document
  const char* pattern;
  const char* expected;
};

void PrintTo(const Route& r, std::ostream* os) {
  *os << "[" << r.context << "] " << r.pattern;
}

const Route kRoutes[] = {
    // The node tests that read an attribute's children: its one text node.
    {"", "R/A/@x/text()", "'v', '2'"},
    {"", "/R/A/@x/text()", "'v', '2'"},
    {"", "R/A[0]/@x/text()", "'v'"},
    {"", "R/A/@x/textnode()", "'v', '2'"},
    {"", "R/A/@x/node()", "'v', '2'"},
    {"R/A", "@z/text()", "''"},
    {"R/A", "@y/text()", "'w'"},
    {"R/A", "@*/text()", "'v', 'w', ''"},
    {"R/A", "attribute()/node()", "'v', 'w', ''"},
    {"R/A", "@nope/text()", ""},
    // Other tests find nothing below an attribute.
    {"R/A", "@x/cdata()", ""},
    {"R/A", "@x/comment()", ""},
    {"R/A", "@x/pi()", ""},
    {"R/A", "@x/*", ""},
    {"R/A", "@x/element()", ""},
    {"R/A", "@x/B", ""},
    {"R/A", "@x/@x", ""},
    {"R/A", "@x/text()/text()", ""},
    // Through '//', groups, filters and parents.
    {"", "//@x/text()", "'v', 'in', '2'"},
    {"", "R//@x/text()", "'v', 'in', '2'"},
    {"R/A", "(@x | @y)/text()", "'v', 'w'"},
    {"R/A", "@x//text()", "'v'"},
    {"R/A", "@x//node()", "'v'"},
    {"R/A", "@x//.", "@x=v, 'v'"},
    {"R/A", "@x//..", "A, @x=v"},
    {"R/A", "@x/text()/..", "@x=v"},
    {"R/A", "@x/text()/../..", "A"},
    {"R/A", "@x/text()[0]", "'v'"},
    {"R/A", "@x/text()[end()]", "'v'"},
    {"R/A", "@x/text()[. = 'v']", "'v'"},
    {"R/A", "@x/text()[nodeType() = 3]", "'v'"},
    {"R/A", "@x/text()[nodeName() = '#text']", "'v'"},
    {"", "R/A[@x/text() = 'v']", "A"},
    {"", "R/A[@x/text() = '2']", "A"},
    {"", "R/A[@x/text() = 'q']", ""},
    {"", "R/A[@z/text()]", "A"},
    {"", "R/A[@x/text()!nodeType() = 3]", "A, A"},
    {"", "R/A/@x[text()]", "@x=v, @x=2"},
    {"", "//*[@x/text() $ieq$ 'IN']", "B"},
    {"", "R/A[0]//text()", "'t'"}, // an attribute's text is no descendant of its element
    // Document order: an element, its attributes each followed by its text, its children.
    {"R/A", "text() | @y/text() | @x | @x/text() | .", "A, @x=v, 'v', 'w', 't'"},
    {"", "R/A[0]/@y/text() | R/A[0]/@x/text() | R/A[1]/@x/text()", "'v', 'w', '2'"},
    {"", "(//@*/text())[2]", "''"},
};

class AttributeTextRoutes : public testing::TestWithParam<Route> {};

TEST_P(AttributeTextRoutes, SelectTheTextNodeThatHoldsTheValue) {
  const Route& r = GetParam();
  Ref<Document> doc = load(kDoc);
  Ref<Node> ctx = doc;
  if (*r.context)
    ctx = doc->selectSingleNode(FromUtf8(r.context));
  ASSERT_TRUE(ctx);
  const std::u16string pattern = FromUtf8(r.pattern);
  Ref<NodeList> all = ctx->selectNodes(pattern);
  EXPECT_EQ(labels(all), r.expected);
  // selectSingleNode, which walks plain chains directly, gives the same first node.
  Ref<Node> first = ctx->selectSingleNode(pattern);
  EXPECT_EQ(first.get(), all->item(0).get()) << label(first);
  // Selected again, the same nodes come back: the text node is made once.
  EXPECT_EQ(labels(ctx->selectNodes(pattern)), r.expected);
  if (all->length() > 0) {
    EXPECT_EQ(ctx->selectNodes(pattern)->item(0).get(), all->item(0).get());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AttributeTextRoutes, testing::ValuesIn(kRoutes));

TEST(AttributeText, IsATextChildOfTheAttribute) {
  Ref<Document> doc = load("<A x=\"a&amp;b\">t</A>");
  Ref<Node> attr = doc->selectSingleNode(u"A/@x");
  Ref<Node> text = doc->selectSingleNode(u"A/@x/text()");
  ASSERT_TRUE(attr && text);
  EXPECT_EQ(text->nodeType(), NodeType::Text);
  EXPECT_EQ(ToUtf8(text->nodeName()), "#text");
  EXPECT_EQ(ToUtf8(text->nodeValue()), "a&b");
  EXPECT_EQ(ToUtf8(text->text()), "a&b");
  EXPECT_EQ(ToUtf8(text->xml()), "a&amp;b");
  EXPECT_EQ(text->parentNode().get(), attr.get());
  EXPECT_EQ(text->ownerDocument().get(), doc.get());
  EXPECT_FALSE(text->nextSibling());
  EXPECT_FALSE(text->previousSibling());
  EXPECT_FALSE(text->hasChildNodes());
  // The attribute lists it as its only child.
  EXPECT_TRUE(attr->hasChildNodes());
  EXPECT_EQ(attr->firstChild().get(), text.get());
  EXPECT_EQ(attr->lastChild().get(), text.get());
  Ref<NodeList> children = attr->childNodes();
  ASSERT_EQ(children->length(), 1);
  EXPECT_EQ(children->item(0).get(), text.get());
  // Attributes are still no children of their element, nor is their text.
  EXPECT_EQ(labels(doc->documentElement()->childNodes()), "'t'");
  EXPECT_EQ(ToUtf8(doc->xml()), "<A x=\"a&amp;b\">t</A>");
}

TEST(AttributeText, ChildListOfAnAttributeNeverAskedBefore) {
  // Every attribute has its text child, empty values and new attributes included, whichever
  // way it is first asked for.
  Ref<Document> doc = load("<A x=\"1\" y=\"\"/>");
  Ref<Node> x = doc->documentElement()->attributes()->getNamedItem(u"x");
  EXPECT_TRUE(x->hasChildNodes());
  EXPECT_EQ(x->childNodes()->length(), 1);
  EXPECT_EQ(label(x->childNodes()->item(0)), "'1'");
  Ref<Node> y = doc->documentElement()->attributes()->getNamedItem(u"y");
  EXPECT_EQ(label(y->lastChild()), "''");
  Ref<Node> made = doc->createAttribute(u"m");
  EXPECT_TRUE(made->hasChildNodes());
  EXPECT_EQ(label(made->firstChild()), "''");
  EXPECT_EQ(made->firstChild()->parentNode().get(), made.get());
}

TEST(AttributeText, WritesThroughEitherNodeChangeBoth) {
  Ref<Document> doc = load("<A x=\"v\"/>");
  Ref<xmldom::Element> a = doc->documentElement();
  Ref<Node> attr = a->getAttributeNode(u"x");
  Ref<Node> text = doc->selectSingleNode(u"A/@x/text()");
  ASSERT_TRUE(text);
  text->nodeValue(u"from the text");
  EXPECT_EQ(ToUtf8(attr->nodeValue()), "from the text");
  EXPECT_EQ(ToUtf8(a->getAttribute(u"x")), "from the text");
  EXPECT_EQ(ToUtf8(doc->xml()), "<A x=\"from the text\"/>");
  attr->nodeValue(u"from the attribute, long enough to leave the node's own slot behind");
  EXPECT_EQ(ToUtf8(text->nodeValue()),
            "from the attribute, long enough to leave the node's own slot behind");
  a->setAttribute(u"x", u"set");
  EXPECT_EQ(ToUtf8(text->nodeValue()), "set");
  attr->text(u"");
  EXPECT_EQ(ToUtf8(text->nodeValue()), "");
  text->text(u"<&>");
  EXPECT_EQ(ToUtf8(doc->xml()), "<A x=\"&lt;&amp;>\"/>");
  EXPECT_EQ(ToUtf8(doc->selectSingleNode(u"A[@x = '<&>']/@x/text()")->nodeValue()), "<&>");
  // The text child takes the text rules for its characters, as the attribute does.
  EXPECT_EQ(DomErrorNumberOf([&] { text->nodeValue(u"a\u0001b"); }),
            xmldom::kErrDomInvalidCharacter);
  EXPECT_EQ(ToUtf8(attr->nodeValue()), "<&>");
}

TEST(AttributeText, ReplacingTheTextChildSetsTheValue) {
  Ref<Document> doc = load("<A x=\"v\"><B/></A>");
  Ref<Node> attr = doc->documentElement()->getAttributeNode(u"x");
  Ref<Node> old = attr->firstChild();
  Ref<Node> fresh = doc->createTextNode(u"new");
  EXPECT_EQ(attr->replaceChild(fresh, old).get(), old.get());
  EXPECT_EQ(ToUtf8(attr->nodeValue()), "new");
  EXPECT_EQ(attr->firstChild().get(), fresh.get());
  EXPECT_EQ(fresh->parentNode().get(), attr.get());
  EXPECT_FALSE(old->parentNode());
  EXPECT_EQ(ToUtf8(old->nodeValue()), "v");
  EXPECT_EQ(ToUtf8(doc->xml()), "<A x=\"new\"><B/></A>");
  // A text that stood elsewhere moves in.
  Ref<Node> elsewhere = doc->createTextNode(u"moved");
  doc->selectSingleNode(u"A/B")->appendChild(elsewhere);
  attr->replaceChild(elsewhere, fresh);
  EXPECT_EQ(ToUtf8(doc->xml()), "<A x=\"moved\"><B/></A>");
}

TEST(AttributeText, EditsThatWouldTearItFromItsAttributeAreRefused) {
  Ref<Document> doc = load("<A x=\"v\"><B/></A>");
  Ref<Node> attr = doc->documentElement()->getAttributeNode(u"x");
  Ref<Node> text = attr->firstChild();
  Ref<Node> b = doc->selectSingleNode(u"A/B");
  const std::pair<const char*, std::function<void()>> refused[] = {
      {"appendChild to the attribute", [&] { attr->appendChild(doc->createTextNode(u"2")); }},
      {"insertBefore in the attribute",
       [&] { attr->insertBefore(doc->createTextNode(u"2"), text); }},
      {"removeChild from the attribute", [&] { attr->removeChild(text); }},
      {"an element in its place", [&] { attr->replaceChild(doc->createElement(u"E"), text); }},
      {"a CDATA section in its place",
       [&] { attr->replaceChild(doc->createCDATASection(u"c"), text); }},
      {"the text moved to an element", [&] { b->appendChild(text); }},
      {"the text put before a child", [&] { doc->documentElement()->insertBefore(text, b); }},
      {"the text in an element's place", [&] { doc->documentElement()->replaceChild(text, b); }},
  };
  for (const auto& [what, edit] : refused) {
    EXPECT_EQ(DomErrorNumberOf(edit), xmldom::kErrDomHierarchy) << what;
    EXPECT_EQ(ToUtf8(doc->xml()), "<A x=\"v\"><B/></A>") << what;
    EXPECT_EQ(text->parentNode().get(), attr.get()) << what;
  }
}

TEST(AttributeText, OutlivesWhatHeldIt) {
  // The text keeps the document alive and stays readable when its attribute leaves the tree,
  // and the whole detached group is freed once the last reference goes.
  Ref<Node> text;
  Ref<Node> other;
  size_t before = 0;
  {
    Ref<Document> doc = load("<A><B x=\"v\" y=\"w\"/></A>");
    before = xmldom::debugLiveNodes(*doc);
    text = doc->selectSingleNode(u"A/B/@x/text()");
    other = doc->selectSingleNode(u"A/B/@y/text()");
    Ref<Node> b = doc->selectSingleNode(u"A/B");
    doc->documentElement()->removeChild(b);
  }
  ASSERT_TRUE(text);
  EXPECT_EQ(ToUtf8(text->nodeValue()), "v");
  EXPECT_EQ(label(text->parentNode()), "@x=v");
  Ref<Document> doc = text->ownerDocument();
  EXPECT_EQ(xmldom::debugLiveNodes(*doc), before + 2);
  text = nullptr;
  EXPECT_EQ(ToUtf8(other->nodeValue()), "w");
  other = nullptr;
  EXPECT_EQ(xmldom::debugLiveNodes(*doc), 1u); // the document element A is left
}

TEST(AttributeText, TravelsWithItsAttribute) {
  Ref<Document> from = load("<A x=\"v\"/>");
  Ref<Node> attr = from->documentElement()->attributes()->removeNamedItem(u"x");
  Ref<Node> text = attr->firstChild();
  Ref<Document> to = load("<C/>");
  to->documentElement()->attributes()->setNamedItem(attr);
  EXPECT_EQ(text->ownerDocument().get(), to.get());
  EXPECT_EQ(to->selectSingleNode(u"C/@x/text()").get(), text.get());
  // A copy of an attribute has a text child of its own.
  Ref<Node> copy = attr->cloneNode(true);
  ASSERT_TRUE(copy->firstChild());
  EXPECT_NE(copy->firstChild().get(), text.get());
  EXPECT_EQ(ToUtf8(copy->firstChild()->nodeValue()), "v");
  copy->firstChild()->nodeValue(u"c");
  EXPECT_EQ(ToUtf8(text->nodeValue()), "v");
  EXPECT_EQ(ToUtf8(copy->nodeValue()), "c");
  // A deep copy of the element copies the values; a copy of the text alone is a plain text.
  Ref<Node> element = to->documentElement()->cloneNode(true);
  EXPECT_EQ(ToUtf8(element->xml()), "<C x=\"v\"/>");
  Ref<Node> loose = text->cloneNode(true);
  EXPECT_FALSE(loose->parentNode());
  EXPECT_EQ(ToUtf8(loose->nodeValue()), "v");
}

} // namespace
