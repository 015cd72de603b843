// The rendering of a message whose tree was edited node by node, so that it
// differs from what parsing its serialization gives: the rendering shows the
// parsed form.
#include "MessageTestSupport.h"

#include "xmldom/Dom.h"

#include <gtest/gtest.h>

#include <ostream>

#include <random>
#include <vector>

namespace util_KvornXML {
namespace {

using testing::U8;

struct LiveCase {
  const char* name;
  void (*edit)(xmldom::Element& field); // edits the field F below the root
  std::u16string_view pretty;
};

// Test names show the label of the case.
void PrintTo(const LiveCase& c, std::ostream* os) {
  *os << c.name;
}

xmldom::Document& DocOf(xmldom::Node& n) {
  return *n.ownerDocument();
}

const LiveCase kLiveCases[] = {
    {"adjacent text nodes are one line",
     [](xmldom::Element& f) { f.appendChild(DocOf(f).createTextNode(u"b&")); },
     u"<KvornMSG>\r\n\t<F>\r\n\t\ta b&amp;\r\n\t</F>\r\n</KvornMSG>"},
    {"empty text nodes are no children",
     [](xmldom::Element& f) {
       f.text(u"");
       f.appendChild(DocOf(f).createTextNode(u""));
       f.appendChild(DocOf(f).createTextNode(u""));
     },
     u"<KvornMSG>\r\n\t<F/>\r\n</KvornMSG>"},
    {"blank text beside an element is dropped",
     [](xmldom::Element& f) {
       f.appendChild(DocOf(f).createElement(u"G"));
       f.appendChild(DocOf(f).createTextNode(u" \t"));
     },
     u"<KvornMSG>\r\n\t<F>\r\n\t\ta \r\n\t\t<G/>\r\n\t</F>\r\n</KvornMSG>"},
    {"blank text alone is kept", [](xmldom::Element& f) { f.text(u"  "); },
     u"<KvornMSG>\r\n\t<F>\r\n\t\t  \r\n\t</F>\r\n</KvornMSG>"},
    {"blank text below xml:space preserve is kept",
     [](xmldom::Element& f) {
       f.setAttribute(u"xml:space", u"preserve");
       f.text(u" ");
       f.appendChild(DocOf(f).createElement(u"G"));
     },
     u"<KvornMSG>\r\n\t<F xml:space=\"preserve\">\r\n\t\t "
     u"\r\n\t\t<G/>\r\n\t</F>\r\n</KvornMSG>"},
    {"a CDATA section holding a CR is split as the parser sees it",
     [](xmldom::Element& f) {
       f.text(u"");
       f.appendChild(DocOf(f).createCDATASection(u"x\ry"));
     },
     u"<KvornMSG>\r\n\t<F>\r\n\t\t<![CDATA[x]]>\r\n\t\t&#13;\r\n\t\t<![CDATA[y]"
     u"]>\r\n\t</F>\r\n"
     u"</KvornMSG>"},
    {"a root taken out of its document leaves nothing to render",
     [](xmldom::Element& f) {
       auto root = f.parentNode();
       root->parentNode()->removeChild(root);
     },
     u"UnKnown"},
};

class LiveTree : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveTree, RenderedAsParsedFromItsText) {
  const LiveCase& c = GetParam();
  auto m = KvornXml::Create();
  auto field = m->GenerateElement(u"F", u"a ");
  ASSERT_TRUE(field);
  c.edit(*field);
  const std::u16string xml = m->GetXML();
  EXPECT_EQ(U8(m->PrettyXML()), U8(c.pretty)) << c.name;
  EXPECT_EQ(m->GetXML(), xml) << "the message is not changed";

  // What a reader of the text gets renders the same.
  auto copy = KvornXml::Create();
  copy->loadXML(xml.empty() ? u"<a><b></a>" : xml);
  EXPECT_EQ(U8(copy->PrettyXML()), U8(c.pretty)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Edits, LiveTree, ::testing::ValuesIn(kLiveCases));

// Random trees built node by node: the rendering of the message equals the
// rendering of a copy parsed from its text (a document type in front makes the
// copy take the parsing way).
TEST(LiveTree, RandomEditsRenderAsTheirParsedText) {
  std::mt19937 rng(20261222);
  const std::u16string_view texts[] = {u"", u" ", u"\t\n", u"a", u" b ", u"&<>", u"x\ry"};
  for (int round = 0; round < 300; ++round) {
    auto m = KvornXml::Create();
    auto field = m->GenerateElement(u"F", u"v");
    ASSERT_TRUE(field);
    xmldom::Document& doc = DocOf(*field);
    std::vector<xmldom::Ref<xmldom::Node>> elements{xmldom::Ref<xmldom::Node>(field)};
    const int edits = static_cast<int>(rng() % 12);
    for (int i = 0; i < edits; ++i) {
      auto& parent = elements[rng() % elements.size()];
      switch (rng() % 6) {
      case 0:
      case 1:
        parent->appendChild(doc.createTextNode(texts[rng() % std::size(texts)]));
        break;
      case 2:
        elements.push_back(parent->appendChild(doc.createElement(u"E")));
        break;
      case 3:
        parent->appendChild(doc.createComment(u"c"));
        break;
      case 4:
        parent->appendChild(doc.createCDATASection(rng() % 2 ? u"d" : u"d]]>e"));
        break;
      case 5:
        static_cast<xmldom::Element&>(*parent).setAttribute(u"xml:space",
                                                            rng() % 2 ? u"preserve" : u"default");
        break;
      }
    }
    auto copy = KvornXml::Create();
    copy->loadXML(u"<!DOCTYPE KvornMSG>" + m->GetXML());
    ASSERT_EQ(U8(m->PrettyXML()), U8(copy->PrettyXML())) << U8(m->GetXML());
  }
}

} // namespace
} // namespace util_KvornXML
