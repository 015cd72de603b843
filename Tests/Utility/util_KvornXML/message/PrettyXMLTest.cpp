// The indented rendering: its exact text and that it leaves the message alone. The comparison
// with the layout procedure carried out literally is in PrettyXMLReferenceTest.cpp.
#include "MessageTestSupport.h"

#include "xmldom/Dom.h"

#include <gtest/gtest.h>

#include <ostream>

#include <sstream>
#include <vector>

namespace util_KvornXML {
namespace {

using testing::U8;

std::vector<std::u16string> Lines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(u"\r\n", start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::u16string::npos)
      return lines;
    start = end + 2;
  }
}

TEST(PrettyXML, LineTableOfARecordMessage) {
  auto m = KvornXml::Create();
  m->loadXML(u"<Name>abc</Name><Line><Id>1</Id></Line><Empty/>");
  const struct {
    size_t tabs;
    std::u16string_view content;
  } expected[] = {
      {0, u"<KvornMSG>"}, {1, u"<Name>"},   {2, u"abc"},         {1, u"</Name>"},
      {1, u"<Line>"},     {2, u"<Id>"},     {3, u"1"},           {2, u"</Id>"},
      {1, u"</Line>"},    {1, u"<Empty/>"}, {0, u"</KvornMSG>"},
  };
  const auto lines = Lines(m->PrettyXML());
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u16string want =
        std::u16string(expected[i].tabs, u'\t') + std::u16string(expected[i].content);
    EXPECT_EQ(U8(lines[i]), U8(want)) << "line " << i + 1;
  }
}

struct PrettyCase {
  const char* name;
  std::u16string_view message; // loaded with loadXML
  std::u16string_view pretty;
};

// Test names show the label of the case.
void PrintTo(const PrettyCase& c, std::ostream* os) {
  *os << c.name;
}

const PrettyCase kPrettyCases[] = {
    {"root without children", u"", u"<KvornMSG/>"},
    {"one field", u"<A>1</A>", u"<KvornMSG>\r\n\t<A>\r\n\t\t1\r\n\t</A>\r\n</KvornMSG>"},
    {"text, comment and text each on a line", u"<A>x<!--c-->y</A>",
     u"<KvornMSG>\r\n\t<A>\r\n\t\tx\r\n\t\t<!--c-->\r\n\t\ty\r\n\t</A>\r\n</KvornMSG>"},
    {"attributes stay in their start tags",
     u"<KvornMSG v=\"1\"><A b=\"x&amp;y\"><C d=\"2\"/></A></KvornMSG>",
     u"<KvornMSG v=\"1\">\r\n\t<A b=\"x&amp;y\">\r\n\t\t<C d=\"2\"/>\r\n\t</A>\r\n</KvornMSG>"},
    {"a CR inside a value stays escaped", u"<A>x&#13;y</A>",
     u"<KvornMSG>\r\n\t<A>\r\n\t\tx&#13;y\r\n\t</A>\r\n</KvornMSG>"},
    {"foreign top element: its last top-level node is rendered", u"<KvornMSGX><A/></KvornMSGX>",
     u"<KvornMSGX>\r\n\t<A/>\r\n</KvornMSGX>"},
    {"foreign top element followed by a comment: only the comment",
     u"<KvornMSGX><A/></KvornMSGX><!--tail-->", u"<!--tail-->"},
    {"nothing at the top at all", u"<A><B></A>", u"UnKnown"},
};

class PrettyCases : public ::testing::TestWithParam<PrettyCase> {};

TEST_P(PrettyCases, ExactText) {
  const PrettyCase& c = GetParam();
  auto m = KvornXml::Create();
  m->loadXML(c.message);
  const std::u16string before = m->GetXML();
  const std::u16string first = m->PrettyXML();
  EXPECT_EQ(U8(first), U8(c.pretty)) << c.name;
  EXPECT_EQ(m->PrettyXML(), first) << "a second call gives the same text";
  EXPECT_EQ(m->GetXML(), before) << "the message is not changed";
}

INSTANTIATE_TEST_SUITE_P(Messages, PrettyCases, ::testing::ValuesIn(kPrettyCases));

TEST(PrettyXML, DeepNesting) {
  // The rendering of a deep message grows with the square of its depth (each line carries its
  // TABs), so a moderate depth already checks the walk level by level.
  constexpr size_t kDepth = 2000;
  std::u16string text, expected = u"<KvornMSG>";
  for (size_t i = 1; i <= kDepth; ++i) {
    text += u"<a>";
    expected += u"\r\n" + std::u16string(i, u'\t') + u"<a>";
  }
  text += u"x";
  expected += u"\r\n" + std::u16string(kDepth + 1, u'\t') + u"x";
  for (size_t i = kDepth; i >= 1; --i) {
    text += u"</a>";
    expected += u"\r\n" + std::u16string(i, u'\t') + u"</a>";
  }
  expected += u"\r\n</KvornMSG>";
  auto m = KvornXml::Create();
  m->loadXML(text);
  EXPECT_TRUE(m->PrettyXML() == expected);
}

} // namespace
} // namespace util_KvornXML
