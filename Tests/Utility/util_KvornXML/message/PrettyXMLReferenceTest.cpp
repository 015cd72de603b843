// The rendering against the layout procedure carried out literally: the serialization of the
// message is parsed into a scratch document, a text node holding the line break and the TABs
// is inserted before every child of every element and after its last child, and the top node
// is serialized. Both must give the same text, on a few plain messages, on a table of awkward
// documents and on random trees built node by node.
#include "MessageTestSupport.h"

#include "xmldom/Dom.h"

#include <gtest/gtest.h>

#include <ostream>

#include <random>
#include <string>
#include <vector>

namespace util_KvornXML {
namespace {

using testing::U8;
using xmldom::Node;
using xmldom::NodeType;
using xmldom::Ref;

// The layout text nodes hold this character in place of their CR, which the serializer would
// write as a character reference; it is turned into the CR afterwards. No test input holds it.
constexpr char16_t kBreakMark = u'\uE000';

Ref<Node> LayoutText(Node& parent, const std::u16string& indent) {
  auto br = parent.ownerDocument()->createNode(3, u"", u"");
  std::u16string value(1, kBreakMark);
  value.push_back(u'\n');
  value.append(indent);
  br->nodeValue(value);
  return br;
}

// The layout procedure on the scratch copy. The children of every node are those it has when
// its pass begins, and the inserted nodes are never visited; the subtrees are disjoint, so the
// order in which the nodes take their turn does not change the result, and a list of pending
// nodes stands in for the recursion.
void IndentLiterally(const Ref<Node>& top) {
  struct Pending {
    Ref<Node> node;
    std::u16string indent;
  };
  std::vector<Pending> pending;
  pending.push_back({top, u"\t"});
  while (!pending.empty()) {
    Pending p = std::move(pending.back());
    pending.pop_back();
    if (!p.node->hasChildNodes())
      continue;
    std::vector<Ref<Node>> children;
    for (auto c = p.node->firstChild(); c; c = c->nextSibling())
      children.push_back(c);
    const bool element = p.node->nodeType() == NodeType::Element;
    for (const auto& child : children) {
      std::u16string deeper = p.indent;
      deeper.push_back(u'\t');
      pending.push_back({child, std::move(deeper)});
      if (element)
        p.node->insertBefore(LayoutText(*p.node, p.indent), child);
    }
    if (element)
      p.node->appendChild(LayoutText(*p.node, p.indent.substr(0, p.indent.size() - 1)));
  }
}

std::u16string LiteralPretty(const std::u16string& xml) {
  auto doc = xmldom::Document::create();
  doc->async(false);
  doc->loadXML(xml);
  auto top = doc->selectSingleNode(u"KvornMSG");
  if (!top && doc->hasChildNodes())
    top = doc->lastChild();
  if (!top)
    return u"UnKnown";
  IndentLiterally(top);
  std::u16string text = top->xml();
  for (char16_t& c : text)
    if (c == kBreakMark)
      c = u'\r';
  return text;
}

// Compares the rendering with the literal one; the message must come out unchanged.
void ExpectSameAsLiteral(_KvornXml& m, const std::string& label) {
  const std::u16string xml = m.GetXML();
  ASSERT_EQ(xml.find(kBreakMark), std::u16string::npos) << label;
  const std::u16string pretty = m.PrettyXML();
  EXPECT_EQ(U8(pretty), U8(LiteralPretty(xml))) << label << "\nmessage: " << U8(xml);
  EXPECT_EQ(m.GetXML(), xml) << label << ": the message is not changed";
}

TEST(PrettyXML, SameTextAsTheLiteralInsertionOfLayoutNodes) {
  const std::u16string_view messages[] = {
      u"<Name>abc</Name><Line><Id>1</Id><Qty>2</Qty></Line><Line><Id>2</Id></Line><Empty/>",
      u"<A>x<!--c-->y<B/><![CDATA[<raw>]]><?pi data?></A>",
      u"<A a=\"1\" b=\"&quot;&lt;\"><B><C><D>deep</D></C></B></A><E> </E>",
      u"<A>  <B>1</B>  </A><T>tab\there</T><U>&lt;&amp;&gt;</U>",
      u"<KvornMSGX><A>1</A></KvornMSGX>",
  };
  for (auto text : messages) {
    auto m = KvornXml::Create();
    m->loadXML(text);
    EXPECT_EQ(U8(m->PrettyXML()), U8(LiteralPretty(m->GetXML()))) << U8(text);
  }
}

std::u16string Nested(int depth, std::u16string_view inner) {
  std::u16string text;
  for (int i = 0; i < depth; ++i)
    text.append(u"<d>");
  text.append(inner);
  for (int i = 0; i < depth; ++i)
    text.append(u"</d>");
  return text;
}

struct Document {
  const char* name;
  std::u16string text; // loaded with loadXML
};

void PrintTo(const Document& d, std::ostream* os) {
  *os << d.name;
}

// Text of n units with an escaped character every `every` units.
std::u16string LongText(size_t n, size_t every) {
  std::u16string text;
  for (size_t i = 0; i < n; ++i)
    text.append(i % every == every - 1 ? u"&amp;" : u"v");
  return text;
}

std::vector<Document> AwkwardDocumentTable() {
  std::u16string deep = u"<KvornMSG>";
  deep.append(Nested(60, u"x<e a=\"1\"/>y"));
  deep.append(u"</KvornMSG>");
  std::u16string lengths;
  for (size_t n = 1; n <= 40; ++n) {
    const std::u16string name(n, u'n');
    lengths.append(u"<").append(name).append(u">");
    lengths.append(LongText(n, n)).append(u"</").append(name).append(u">");
  }
  std::u16string fieldsDeep;
  for (int i = 0; i < 20; ++i)
    fieldsDeep.append(u"<d><f>&lt;")
        .append(std::u16string(static_cast<size_t>(i), u'v'))
        .append(u"</f>");
  for (int i = 0; i < 20; ++i)
    fieldsDeep.append(u"</d>");
  std::u16string huge = u"<Big>";
  huge.append(LongText(70000, 7)).append(u"</Big><Plain>").append(LongText(140000, 140001));
  huge.append(u"</Plain>");
  return {
      {"fields and records", u"<Name>abc</Name><Line><Id>1</Id><Qty>2</Qty></Line><Empty/>"},
      {"mixed content", u"<A>one<B>two</B>three<C/>four</A><D>x<E>y<F>z</F></E></D>"},
      {"comments, PIs and CDATA below elements",
       u"<A><!-- c --><?pi some data?><?bare?><![CDATA[<raw> & ]]]><![CDATA[]]></A>"
       u"<B>t<!---->u</B>"},
      {"attributes with quotes and special characters",
       u"<KvornMSG v=\"&quot;'&lt;&amp;&gt;\"><A a='\"' b=\"&#9;&#10;&#13;\" c=\"\"/>"
       u"<B x=\"1\" y=\"2\">t</B></KvornMSG>"},
      {"empty elements", u"<A/><B></B><C><D/></C><E a=\"1\"></E>"},
      {"white-space-only text",
       u"<A> </A><B>\t\n</B><C> <D/> </C><E>  <!--c-->  </E><F><G/>\n</F>"},
      {"white space below xml:space",
       u"<A xml:space=\"preserve\"> <B> <C/> </B> <D xml:space=\"default\"> <E/> </D></A>"},
      {"escaped text", u"<A>&lt;&amp;&gt;&#13;\"'</A><B>]]&gt;</B><C>a&#13;&#10;b</C>"},
      {"non-ASCII and surrogate pairs",
       u"<Ä ö=\"é\U0001F600\">grüße \U0001F600\U00010348</Ä><名前>値</名前>"},
      {"deep nesting", deep},
      {"an xml declaration and top-level comments",
       u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--head--><?app x?>"
       u"<KvornMSG><A>1</A></KvornMSG><!--tail-->"},
      {"a foreign top element", u"<Other><A>1</A><B/></Other>"},
      {"a foreign top element and a comment after it", u"<Other><A>1</A></Other><!--tail-->"},
      {"a document type", u"<!DOCTYPE KvornMSG [<!ENTITY e \"v&#38;w\">]><KvornMSG><A>&e;</A>"
                          u"<B a=\"&e;\"/></KvornMSG>"},
      {"nothing that parses", u"<A><B></A>"},
      {"names and values of every length up to 40, the last unit escaped", lengths},
      {"values longer than a piece of the escaper", huge},
      {"a field at every depth up to 20", fieldsDeep},
  };
}

class AwkwardDocuments : public ::testing::TestWithParam<Document> {};

TEST_P(AwkwardDocuments, SameTextAsTheLiteralLayout) {
  auto m = KvornXml::Create();
  m->loadXML(GetParam().text);
  ExpectSameAsLiteral(*m, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, AwkwardDocuments, ::testing::ValuesIn(AwkwardDocumentTable()));

// Random trees built node by node below the root of a message: every kind of child, text that
// is empty, blank or needs escaping, CDATA the parser would not give back the same (holding a
// CR or "]]>"), attributes and xml:space. The copy of such a tree, parsed from its text, is
// what both sides render.
TEST(PrettyXMLReference, RandomTreesRenderAsTheLiteralLayout) {
  std::mt19937 rng(1222);
  const std::u16string_view names[] = {u"E", u"Field", u"ä", u"n:s"};
  const std::u16string_view texts[] = {u"",       u" ",    u"\t\n ",       u"a",   u" b ",
                                       u"&<>\"'", u"x\ry", u"é\U0001F600", u"]]>", u"1"};
  const std::u16string_view cdata[] = {u"d", u"<&>", u"d]]>e", u"c\rr", u""};
  const std::u16string_view comments[] = {u"c", u" - ", u"&<>", u""};
  const std::u16string_view attrs[] = {u"", u"v", u"\"q'", u"<&>", u"\t\n\r", u"\U0001F600"};
  auto pick = [&rng](const auto& table) { return table[rng() % std::size(table)]; };
  for (int round = 0; round < 400; ++round) {
    auto m = KvornXml::Create();
    auto field = m->GenerateElement(u"F", u"v");
    ASSERT_TRUE(field);
    field->text(pick(texts));
    xmldom::Document& doc = *field->ownerDocument();
    std::vector<Ref<Node>> elements{Ref<Node>(field)};
    elements.push_back(field->parentNode());
    const int edits = static_cast<int>(rng() % 16);
    for (int i = 0; i < edits; ++i) {
      Ref<Node> parent = elements[rng() % elements.size()];
      switch (rng() % 9) {
      case 0:
      case 1:
        parent->appendChild(doc.createTextNode(pick(texts)));
        break;
      case 2:
      case 3:
        elements.push_back(parent->appendChild(doc.createElement(pick(names))));
        break;
      case 4:
        parent->appendChild(doc.createComment(pick(comments)));
        break;
      case 5:
        parent->appendChild(doc.createCDATASection(pick(cdata)));
        break;
      case 6:
        parent->appendChild(doc.createProcessingInstruction(u"pi", rng() % 2 ? u"d" : u""));
        break;
      case 7:
        static_cast<xmldom::Element&>(*parent).setAttribute(pick(names), pick(attrs));
        break;
      case 8:
        static_cast<xmldom::Element&>(*parent).setAttribute(u"xml:space",
                                                            rng() % 2 ? u"preserve" : u"default");
        break;
      }
    }
    ExpectSameAsLiteral(*m, "round " + std::to_string(round));
    if (::testing::Test::HasFailure())
      return;
  }
}

} // namespace
} // namespace util_KvornXML
