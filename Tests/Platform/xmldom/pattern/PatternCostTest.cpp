// What a selection costs: sub-expressions that do not depend on the node a filter tests (an
// absolute path, '//', a path from a parent shared by the candidates) are evaluated once per
// call or once per parent, not once per candidate; and a pattern that would still take
// quadratic time stops with a DOM error once it has used up the evaluation budget. The budget
// serves as the measure of work: a table of patterns must finish under a budget of a few steps
// per node, far below what one evaluation per candidate would take.
#include "XmlTestSupport.h"
#include "xmldom/Dom.h"
#include "xmldom/DomErrors.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using automation::FromUtf8;
using automation::ToUtf8;
using xmldom::Document;
using xmldom::Node;
using xmldom::NodeList;
using xmldom::PatternBudget;
using xmldom::Ref;
using xmldom_test::DomErrorNumberOf;
using xmldom_test::ErrorRaisedBy;

// Sets a budget for the scope and puts the previous one back.
class BudgetScope {
public:
  explicit BudgetScope(PatternBudget budget) : saved_(xmldom::patternBudget()) {
    xmldom::setPatternBudget(budget);
  }
  ~BudgetScope() { xmldom::setPatternBudget(saved_); }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

private:
  PatternBudget saved_;
};

// A message of `records` records <Line><Id>i</Id><B>b(i % 7)</B></Line> after a header.
Ref<Document> records(int records) {
  std::string xml = "<KvornMSG><Header><Flag>1</Flag></Header>";
  for (int i = 0; i < records; ++i)
    xml += "<Line><Id>" + std::to_string(i) + "</Id><B>b" + std::to_string(i % 7) + "</B></Line>";
  xml += "</KvornMSG>";
  return xmldom_test::Parsed(FromUtf8(xml));
}

struct Case {
  const char* pattern;
  int32_t count; // nodes selected on the document
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.pattern;
}

constexpr int kRecords = 3000;

const Case kShared[] = {
    // The cases of a runaway report, on a message of their kind.
    {"KvornMSG/Line[//B = 'zz']", 0},
    {"KvornMSG/Line[../Line/B = 'zz']", 0},
    {"KvornMSG/*[//*[//B = 'zz']]", 0},
    {"KvornMSG/Line[../Line[../Line/B = 'zz']]", 0},
    // ... and the same with a value that is there.
    {"KvornMSG/Line[//B = 'b3']", kRecords},
    {"KvornMSG/Line[../Line/B = 'b3']", kRecords},
    {"KvornMSG/*[//*[//B = 'b3']]", kRecords + 1},
    {"KvornMSG/Line[../Line[../Line/B = 'b3']]", kRecords},
    {"//Line[../Line/B = 'zz']", 0},
    {"//Line[../../KvornMSG/Header/Flag = 1]", kRecords},
    // A context-free side of a comparison that depends on the candidate.
    {"KvornMSG/Line[B = //Nope]", 0},
    {"KvornMSG/Line[Id = /KvornMSG/Line[end()]/Id]", 1},
    {"KvornMSG/Line[Id = number(//Line[end()]/Id)]", 1},
    {"KvornMSG/Line[//Line[end()]/Id = Id]", 1},
    {"KvornMSG/Line[//Line[end()]/Id!value() = Id]", 1},
    // Context-free operands of 'and', 'not', unions and groups.
    {"KvornMSG/Line[not(//Nope)]", kRecords},
    {"KvornMSG/Line[B = 'b3' and //Nope]", 0},
    {"KvornMSG/Line[//Nope or Id = '7']", 1},
    {"KvornMSG/Line[(//Nope | Id)]", kRecords},
    {"KvornMSG/Line/(//Nope)", 0},
    {"KvornMSG/Line[(/KvornMSG/Header)/Flag = '1']", kRecords},
    {"KvornMSG/Line[number(//Nope) > 1]", 0},
};

class SharedSubExpression : public testing::TestWithParam<Case> {};

TEST_P(SharedSubExpression, IsEvaluatedOnceNotOncePerCandidate) {
  const Case& c = GetParam();
  Ref<Document> doc = records(kRecords);
  // A few steps per node: evaluating the shared part once per candidate would take about
  // kRecords times the document.
  BudgetScope tight(PatternBudget{4096, 16});
  const std::u16string pattern = FromUtf8(c.pattern);
  Ref<NodeList> all;
  ASSERT_EQ(DomErrorNumberOf([&] { all = doc->selectNodes(pattern); }), 0);
  EXPECT_EQ(all->length(), c.count);
  Ref<Node> first;
  ASSERT_EQ(DomErrorNumberOf([&] { first = doc->selectSingleNode(pattern); }), 0);
  EXPECT_EQ(first.get(), all->item(0).get());
}

INSTANTIATE_TEST_SUITE_P(Table, SharedSubExpression, testing::ValuesIn(kShared));

// The name of each node a pattern selects, followed by its attribute n.
std::string names(const Ref<NodeList>& list) {
  std::string s;
  for (int32_t i = 0; i < list->length(); ++i) {
    Ref<Node> n = list->item(i);
    if (i)
      s += ' ';
    s += ToUtf8(n->nodeName());
    if (Ref<Node> tag = n->selectSingleNode(u"@n"))
      s += ToUtf8(tag->nodeValue());
  }
  return s;
}

TEST(SharedSubExpression, EachParentAndAncestorHasItsOwnAnswer) {
  // Candidates under different parents, met in an order that moves between them: the answer
  // kept for one parent never stands for another.
  Ref<Document> doc =
      xmldom_test::Parsed(u"<R><P n=\"1\"><L n=\"1\"><B>x</B></L><L n=\"2\"/></P>"
                          u"<P n=\"2\"><L n=\"3\"/><L n=\"4\"/></P>"
                          u"<P n=\"3\"><L n=\"5\"><B>x</B><L n=\"6\"/><L n=\"7\"><L n=\"8\"/>"
                          u"</L></L><L n=\"9\"/></P><F>on</F></R>");
  const std::pair<const char*, const char*> rows[] = {
      {"//L[../L/B = 'x']", "L1 L2 L5 L9"},
      {"//L[../B = 'x']", "L6 L7"},
      {"//L[../../F = 'on']", "L1 L2 L3 L4 L5 L9"},
      {"//L[../../L/B = 'x']", "L6 L7"},
      {"//L[not(../L/B)]", "L3 L4 L6 L7 L8"},
      {"//P[../F = 'on'][L/B]", "P1 P3"},
      {"//L[../L[../L/B = 'x']]", "L1 L2 L5 L9"},
      {"//L[../L/B = 'x']/..", "P1 P3"},
      {"//L/..[L/B = 'x']", "P1 P3"},
      {"/R/P/L[../@n = 2 or ../../F = 'off']", "L3 L4"},
      {"//L[@n = /R/P[2]/L[end()]/@n]", "L9"},
  };
  BudgetScope tight(PatternBudget{4096, 16});
  for (const auto& [pattern, want] : rows)
    EXPECT_EQ(names(doc->selectNodes(FromUtf8(pattern))), want) << pattern;
}

TEST(SharedSubExpression, AnAncestorAskedAgainAfterOthersKeepsItsAnswer) {
  // '//' filters the children of one parent at a time; the grandparent R of the outer L
  // elements comes back after every walk through an inner record set, each of whose L
  // elements depends on an ancestor of its own.
  std::string xml = "<R>";
  for (int i = 0; i < 400; ++i)
    xml += "<P><L><Items><L/><L/></Items></L></P>";
  xml += "<F>on</F></R>";
  Ref<Document> doc = xmldom_test::Parsed(FromUtf8(xml));
  BudgetScope tight(PatternBudget{4096, 16});
  Ref<NodeList> all;
  ASSERT_EQ(DomErrorNumberOf([&] { all = doc->selectNodes(u"//L[../../*[. = 'on']]"); }), 0);
  EXPECT_EQ(all->length(), 400); // the outer L elements
  ASSERT_EQ(DomErrorNumberOf([&] { all = doc->selectNodes(u"//L[not(../../*[. = 'on'])]"); }), 0);
  EXPECT_EQ(all->length(), 800);
}

TEST(PatternBudget, EndsARunawayPatternWithAnErrorNamingIt) {
  Ref<Document> doc = records(20000);
  // Each record compared with every record: no evaluation can be shared here.
  const std::u16string pattern = u"KvornMSG/Line[../Line/B = Id]";
  for (bool single : {false, true}) {
    const automation::Error e = ErrorRaisedBy([&] {
      if (single)
        doc->selectSingleNode(pattern);
      else
        doc->selectNodes(pattern);
    });
    EXPECT_EQ(e.Number(), xmldom::kErrDomPatternTooCostly) << "single " << single;
    const std::string text = ToUtf8(e.Description());
    EXPECT_NE(text.find("'KvornMSG/Line[../Line/B = Id]'"), std::string::npos) << text;
    EXPECT_NE(text.find("at column "), std::string::npos) << text;
    EXPECT_NE(text.find("evaluation steps"), std::string::npos) << text;
  }
  // The document is as it was and answers other patterns.
  EXPECT_EQ(doc->selectNodes(u"KvornMSG/Line[B = 'b3']")->length(), 2857);
}

TEST(PatternBudget, IsASettingOfTheProcess) {
  const PatternBudget defaults = xmldom::patternBudget();
  EXPECT_GT(defaults.base, 0u);
  EXPECT_GT(defaults.perNode, 0u);
  Ref<Document> doc = records(300);
  const std::u16string quadratic = u"KvornMSG/Line[../Line/B = Id]";
  {
    BudgetScope small(PatternBudget{100, 1});
    EXPECT_EQ(xmldom::patternBudget().base, 100u);
    EXPECT_EQ(xmldom::patternBudget().perNode, 1u);
    EXPECT_EQ(DomErrorNumberOf([&] { doc->selectNodes(quadratic); }),
              xmldom::kErrDomPatternTooCostly);
    // Another thread sees the same setting.
    int32_t there = 0;
    std::thread([&] {
      Ref<Document> own = records(300);
      there = DomErrorNumberOf([&] { own->selectNodes(quadratic); });
    }).join();
    EXPECT_EQ(there, xmldom::kErrDomPatternTooCostly);
  }
  {
    BudgetScope large(PatternBudget{1u << 30, 0});
    EXPECT_EQ(doc->selectNodes(quadratic)->length(), 0);
  }
  EXPECT_EQ(xmldom::patternBudget().base, defaults.base);
  EXPECT_EQ(xmldom::patternBudget().perNode, defaults.perNode);
}

} // namespace
