// selectSingleNode takes a direct walk for paths of plain child steps; it must give exactly the
// first node that selectNodes lists, from every kind of context, including the cases where the
// first element of a step leads nowhere and a later one does.
#include "automation/Text.h"
#include "xmldom/Dom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using automation::FromUtf8;
using automation::ToUtf8;
using xmldom::Document;
using xmldom::Node;
using xmldom::Ref;

constexpr const char* kDoc =
    "<KvornMSG a=\"1\"><Header><Date>d1</Date><Date>d2</Date></Header>"
    "<Line><Id/><Id>2</Id><Sku>s<![CDATA[c]]></Sku><!--x--><?p q?></Line>"
    "<Line><Name>n</Name><Id>3</Id></Line><Empty/>"
    "<Deep><A><B/></A><A><B><C>c1</C></B><B><C>c2</C></B></A></Deep></KvornMSG>";

const std::vector<const char16_t*>& Patterns() {
  static const std::vector<const char16_t*> p = {
      u"KvornMSG",
      u"/KvornMSG",
      u"/KvornMSG/Header/Date",
      u"Header/Date",
      u"Date",
      u"Date/text()",
      u"Line/Id/text()",
      u"Id/text()",
      u"Id",
      u"Sku/text()",
      u"Sku/textnode()",
      u"Sku/cdata()",
      u"comment()",
      u"pi()",
      u"node()",
      u"*",
      u"*/*",
      u"Line/*/text()",
      u"@a",
      u"/KvornMSG/@a",
      u"@*",
      u"Deep/A/B/C",
      u"A/B/C/text()",
      u"B/C",
      u"Missing",
      u"Line/Missing/text()",
      u"/Other/Line",
      u"text()",
      u"Empty/text()",
      u"/KvornMSG/Line/Name/text()",
  };
  return p;
}

std::string Describe(const Ref<Node>& n) {
  if (!n)
    return "(none)";
  return ToUtf8(n->nodeName()) + " '" + ToUtf8(n->nodeValue()) + "' " + ToUtf8(n->xml());
}

TEST(PatternFirstMatch, SingleNodeIsTheFirstOfTheList) {
  auto doc = Document::create();
  ASSERT_TRUE(doc->loadXML(FromUtf8(kDoc)));
  std::vector<Ref<Node>> contexts = {doc, doc->documentElement()};
  for (const char16_t* path :
       {u"KvornMSG/Header", u"KvornMSG/Line", u"KvornMSG/Line[1]", u"KvornMSG/Deep",
        u"KvornMSG/Deep/A[1]", u"KvornMSG/Line/Id", u"KvornMSG/Line/Sku/text()", u"KvornMSG/@a"})
    contexts.push_back(doc->selectSingleNode(path));
  // A detached record, as a record being built is.
  auto detached = doc->createElement(u"Line");
  detached->appendChild(doc->createElement(u"Id"))->appendChild(doc->createTextNode(u"9"));
  contexts.push_back(detached);

  for (size_t c = 0; c < contexts.size(); ++c) {
    ASSERT_TRUE(contexts[c]) << "context " << c;
    for (const char16_t* p : Patterns()) {
      SCOPED_TRACE("context " + std::to_string(c) + " " + ToUtf8(contexts[c]->nodeName()) +
                   ", pattern " + ToUtf8(p));
      Ref<Node> single = contexts[c]->selectSingleNode(p);
      auto all = contexts[c]->selectNodes(p);
      Ref<Node> first = all->length() > 0 ? all->item(0) : nullptr;
      EXPECT_EQ(single.get(), first.get()) << Describe(single) << " vs " << Describe(first);
    }
  }
}

// The walk backs up when the first element of a step has no match below it.
TEST(PatternFirstMatch, BacksUpToLaterSiblings) {
  auto doc = Document::create();
  ASSERT_TRUE(doc->loadXML(FromUtf8(kDoc)));
  struct Case {
    const char16_t* pattern;
    const char* value;
  } cases[] = {{u"/KvornMSG/Line/Id/text()", "2"},
               {u"/KvornMSG/Line/Name/text()", "n"},
               {u"/KvornMSG/Deep/A/B/C/text()", "c1"},
               {u"/KvornMSG/Header/Date/text()", "d1"}};
  for (const Case& k : cases) {
    Ref<Node> n = doc->selectSingleNode(k.pattern);
    ASSERT_TRUE(n) << ToUtf8(k.pattern);
    EXPECT_EQ(ToUtf8(n->nodeValue()), k.value) << ToUtf8(k.pattern);
  }
}

} // namespace
