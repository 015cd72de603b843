// Compiling patterns: what is rejected, where, and why; what is accepted.
#include "XmlTestSupport.h"

#include "automation/Error.h"
#include "automation/Text.h"
#include "xmldom/DomErrors.h"
#include "xmldom/pattern/PatternCompiler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using automation::AsciiToUtf16;
using automation::ToUtf8;
using xmldom::pattern::compilePattern;

// One rejected pattern and the error it must raise. BadPattern compiles the pattern, then checks
// the error number, the column and the reason, so a row fails if the pattern is refused for
// another cause or at another place.
struct BadCase {
  const char* pattern;
  // Counted from 1, and one past the last character when the pattern stops too early: "a/" has two
  // characters and reports column 3.
  int column;
  const char* why; // part of the description after the column
};

// A missing ']' or ')' is noticed at the end of the pattern, while an unclosed literal is reported
// where it opens. "/Msg/Body/Item[@id='7'" has 22 characters, so it fails at column 23 and the
// text points back to the '[' at column 15; without the closing quote, "/Msg/Body/Item[@id='7]"
// fails at column 20, the opening quote itself.
const BadCase kBad[] = {
    // ends in '/' or '//', empty steps
    {"/Msg/Body/Item/", 16, "a step is expected after '/'"},
    {"/Msg//", 7, "a step is expected after '//'"},
    {"//", 3, "a step is expected after '//'"},
    {"a/", 3, "a step is expected after '/'"},
    {"/Msg///Body", 7, "a step is expected after '//'"},
    {"A// /B", 5, "a step is expected after '//'"},
    {"A/ /B", 4, "a step is expected after '/'"},
    // brackets, parentheses, literals
    {"/Msg/Body/Item[@id='7'", 23, "the '[' at column 15 is not closed"},
    {"/Msg/Body/Item[@id='7]", 20, "the string literal is not closed"},
    {"A[@id=\"7']", 7, "the string literal is not closed"},
    {"/Msg/Body/Item]", 15, "']' has no matching '['"},
    {"A[0]]", 5, "']' has no matching '['"},
    {"(/Msg/Body/Item", 16, "the '(' at column 1 is not closed"},
    {"A)", 2, "')' has no matching '('"},
    // filters
    {"/Msg/Body/Item[]", 15, "the filter is empty"},
    {"A/[0]", 3, "a step is expected after '/'"},
    {"[0]", 1, "a filter must follow a step"},
    {"/Msg/Body/Item[-1]", 16, "negative subscripts are not supported"},
    {"A[1.5]", 3, "a subscript must be a whole number"},
    {"A[0 to 2]", 3, "ranges and lists are not supported"},
    {"A[1,2]", 4, "unexpected character ','"},
    {"A['x']", 3, "a filter cannot be a lone string literal"},
    // numbers where steps belong, operands without operators
    {"/Msg/3", 6, "a step is expected after '/', not a number"},
    {"A/-1", 3, "a step is expected after '/', not a number"},
    {"3", 1, "a number can only be the right side of a comparison"},
    {"Msg Body", 5, "'/' or an operator is expected before 'Body'"},
    {"A[@x @y]", 6, "'/' or an operator is expected before '@'"},
    {"A[0]B", 5, "'/' or an operator is expected before 'B'"},
    {"..A", 3, "'/' or an operator is expected before 'A'"},
    {"...", 3, "'/' or an operator is expected before '.'"},
    {"not x", 5, "'/' or an operator is expected before 'x'"},
    // attributes
    {"/Msg/@", 6, "'@' must be followed directly by an attribute name or '*'"},
    {"@", 1, "'@' must be followed directly"},
    {"@ id", 1, "'@' must be followed directly"},
    // comparisons
    {"A[@id=]", 7, "a value is expected after '='"},
    {"A[=7]", 3, "unexpected '='"},
    {"/Msg/Body/Item['7' = @id]", 16,
     "a string literal can only be the right side of a comparison"},
    {"A[7=@id]", 3, "a number can only be the right side of a comparison"},
    {"/Msg/Body/Item[@id = '7' = '8']", 26, "comparisons cannot be chained"},
    {"/Msg/Body/Item[$any$ Name]", 16, "'$any$' must be followed by a comparison"},
    {"A[$all$ Name]", 3, "'$all$' must be followed by a comparison"},
    {"A[end() = 'x']", 3, "a truth value cannot be compared"},
    {"A[B = (C = 'x')]", 10, "a truth value cannot be compared"},
    // methods
    {"/Msg/Body/Item[foo()]", 16, "unknown method 'foo()'"},
    {"/Msg/Body/Item[End()]", 16, "unknown method 'End()'"},
    {"A[end(1)]", 7, "'end()' takes no argument"},
    {"text('x')", 6, "'text()' takes no argument"},
    {"pi('t')", 4, "'pi()' takes no argument"},
    {"/Msg/Body/end()", 11, "'end()' is an information method, not a step"},
    {"index()/B", 1, "'index()' is an information method, not a step"},
    {"index()", 1, "information methods can only be used inside a filter"},
    {"A!end()", 3, "'end()' cannot follow '!'"},
    {"A!", 3, "an information method is expected after '!'"},
    // operators and keywords
    {"/Msg/Body/Item[@id $EQ$ '7']", 20, "unknown operator '$EQ$'"},
    {"A[@a $foo$ '1']", 6, "unknown operator '$foo$'"},
    {"A[@a AND @b]", 6, "'/' or an operator is expected before 'AND'"},
    {"A[@a & @b]", 6, "a single '&' is no operator"},
    {"/Msg/Body/Item |", 17, "the pattern ends where a step or a value is expected"},
    {"| A", 1, "unexpected '|'"},
    {"A[@x or]", 6, "'/' or an operator is expected before 'or'"},
    {"A[and @x]", 7, "'/' or an operator is expected before '@'"},
    // the whole pattern and set operands must select nodes
    {"A = 'x'", 3, "a comparison yields a truth value, not nodes"},
    {"'x'", 1, "a string literal can only be the right side of a comparison"},
    {"A and B", 3, "a Boolean expression yields a truth value, not nodes"},
    {"A || B", 3, "a Boolean expression yields a truth value, not nodes"},
    {"/Msg/Body/Item!nodeName()", 15, "'!' yields values, not nodes"},
    {"/Msg/Body/Item[Name | Qty = '9']", 27, "the operands of '|' must select nodes"},
    {"A[(B = 'x') | C]", 6, "the operands of '|' must select nodes"},
    {"(A = 'x')[0]", 10, "only a group of nodes can be followed by '['"},
    // constructs of other languages
    {"/Msg/Body/Item[position()=1]", 16, "the method 'position()' is not supported"},
    {"A[date(@d) > date('2000-01-01')]", 3, "the method 'date()' is not supported"},
    {"ancestor(A)", 1, "the method 'ancestor()' is not supported"},
    {"id('x')", 1, "the method 'id()' is not supported"},
    {"A[last()]", 3, "the method 'last()' is not supported"},
    {"child::A", 1, "axis names such as 'child::' are not supported"},
    {"$v", 1, "variables are not supported"},
    {"A[@a + 1]", 6, "unexpected character '+'"},
    // white space inside a name, a keyword or a two-character operator
    {"/Msg/Bo dy", 9, "'/' or an operator is expected before 'dy'"},
    {"A[@a $e q$ '1']", 6, "'$' must start an operator keyword"},
    {"A[@a ! = '1']", 8, "an information method is expected after '!'"},
    {"A[@a | | @b]", 8, "unexpected '|'"},
};

// GoogleTest finds this overload through the namespace of BadCase and prints the pattern as the
// parameter of a failed test. Without it the report would show the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.pattern;
}

class BadPattern : public testing::TestWithParam<BadCase> {};

TEST_P(BadPattern, FailsNamingPatternColumnAndReason) {
  const BadCase& c = GetParam();
  std::u16string p = AsciiToUtf16(c.pattern);
  const automation::Error e = xmldom_test::ErrorRaisedBy([&] { compilePattern(p); });
  EXPECT_EQ(e.Number(), xmldom::kErrDomInvalidPattern) << c.pattern;
  // The row "a/" gives "Invalid pattern 'a/' at column 3: ". The colon and space after the number
  // make the column exact, as a report of column 30 would otherwise pass for column 3.
  std::string expected = std::string("Invalid pattern '") + c.pattern + "' at column " +
                         std::to_string(c.column) + ": ";
  std::string d = ToUtf8(e.Description());
  // A description shorter than the expected prefix makes substr return what there is, so the
  // comparison fails with the text shown instead of throwing.
  EXPECT_EQ(d.substr(0, expected.size()), expected) << d;
  // The reason may stand anywhere in the description, which lets a row quote just a part of it, as
  // the rows "@" and "@ id" do.
  EXPECT_NE(d.find(c.why), std::string::npos) << d;
}

// The tests are numbered by their position in kBad, so a row added in the middle shifts the
// numbers of those after it; the printed pattern is the better way to identify a failure.
INSTANTIATE_TEST_SUITE_P(Table, BadPattern, testing::ValuesIn(kBad));

// Proves no more than that compiling does not throw. What such patterns select is checked on
// documents in the selection tests.
TEST(PatternCompile, AcceptsTheValidForms) {
  // Several entries are close neighbours of rejected ones: "A[and]" reads 'and' as an element
  // name, though "A[and @x]" is an error, and "text ()" allows a space before the parenthesis. The
  // subscript 18446744073709551616000 is beyond 64 bits and must still compile.
  const char* good[] = {
      "",
      "   ",
      "/",
      "/Nope",
      "A[99]",
      "A[18446744073709551616000]",
      "@a/@b",
      "A..",
      "first.name",
      "last-name",
      "soap:Body",
      "A[and]",
      "author[and]",
      "A[ 0 ]",
      "(A | B)/C",
      "Body/(Item | Note)",
      "A[(B | C) = 'x']",
      "//comment()[3]",
      "(//comment())[3]",
      "text ()",
      "A[$not$ $not$ B]",
      "A[not(B) and not(C)]",
      "A[@a ieq 'x']",
      "A[B = -1.5]",
      "A[. = 'x']",
      "A[Qty gt 9]",
      "A[B union C]",
      "A $intersect$ B",
      "A intersect B",
      "A union B",
      "A[B!index() = 1]",
      "A[number(B) < 3]",
      "A[number() > 3]",
      "A[index() $le$ 3]",
      "A[nodeType() = 4]",
      "A[@a $ieq$ \"x\"]",
      "A[$all$ B != 10]",
      "A[B = /A/C]",
      "A[B][0][@c]",
      "/A/..",
      "./A",
      ".//B",
      "A//@id",
      "A//.",
      "//*",
      "@*",
      "attribute()",
      "node()",
      "A[(B)]",
      "A[(index() > 1)]",
      "A[value()]",
      "A[B = 'x' or C = 'y' || D $or$ E]",
      "A[B && C and D $and$ E]",
      "\xC3\xA9l\xC3\xA9ment",
  };
  for (const char* g : good) {
    // The last entry holds UTF-8 bytes outside ASCII, so the ASCII conversion used for kBad would
    // not do here.
    std::u16string p = automation::FromUtf8(g);
    EXPECT_NO_THROW(compilePattern(p)) << g;
  }
}

// A blank pattern is valid and compiles to a result whose root is null, so code that evaluates a
// compiled pattern has to test root before using it. The pattern "/" selects the document and
// therefore has a root.
TEST(PatternCompile, EmptyAndBlankSelectNothing) {
  EXPECT_EQ(compilePattern(u"")->root, nullptr);
  EXPECT_EQ(compilePattern(u" \t\r\n")->root, nullptr);
  EXPECT_NE(compilePattern(u"/")->root, nullptr);
}

// The limit is tested from both sides: exactly max levels compile and one more fails. The inputs
// are built from kMaxPatternNesting, so the test follows a change of the constant.
TEST(PatternCompile, NestingIsBoundedWithAClearError) {
  const unsigned max = xmldom::pattern::kMaxPatternNesting;
  std::u16string ok(max, u'(');
  ok += u"A";
  ok += std::u16string(max, u')');
  EXPECT_NO_THROW(compilePattern(ok));

  // The first max parentheses fill columns 1 to max, so the one that goes too deep stands at
  // column max + 1, which is where the error must point.
  std::u16string deep(max + 1, u'(');
  deep += u"A";
  deep += std::u16string(max + 1, u')');
  const std::string d =
      ToUtf8(xmldom_test::ErrorRaisedBy([&] { compilePattern(deep); }).Description());
  EXPECT_NE(d.find("at column " + std::to_string(max + 1) + ": the pattern nests deeper than"),
            std::string::npos)
      << d;

  // Filters and negations count as nesting too; long flat chains do not.
  std::u16string filters;
  // The loop includes max and so opens max + 1 filters, matched by as many ']' below. With the
  // brackets balanced, depth is the one thing left to reject.
  for (unsigned i = 0; i <= max; ++i)
    filters += u"A[";
  filters += u"B";
  filters += std::u16string(max + 1, u']');
  EXPECT_THROW(compilePattern(filters), automation::Error);
  std::u16string nots = u"A[";
  for (unsigned i = 0; i <= max; ++i)
    nots += u"$not$ ";
  nots += u"B]";
  EXPECT_THROW(compilePattern(nots), automation::Error);
  std::u16string chain = u"A";
  // This makes 5001 operands of '|' side by side, each added one with a filter a single level
  // deep. Nesting must be counted by depth and not by the length of the pattern, or this chain
  // would be refused.
  for (int i = 0; i < 5000; ++i)
    chain += u" | A/B[C or D and E]";
  EXPECT_NO_THROW(compilePattern(chain));
}

// The pattern is 5000 letters and a '/', 5001 characters in all, so the missing step is at column
// 5002. The size limit shows that the message does not quote the whole pattern, while the column
// still refers to the full text and not to the shortened one.
TEST(PatternCompile, LongPatternsAreShortenedInTheMessage) {
  std::u16string p(5000, u'a');
  p += u"/";
  const std::string d =
      ToUtf8(xmldom_test::ErrorRaisedBy([&] { compilePattern(p); }).Description());
  EXPECT_LT(d.size(), 400u);
  EXPECT_NE(d.find("at column 5002: a step is expected after '/'"), std::string::npos) << d;
}

} // namespace
