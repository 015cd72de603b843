// The script language through the binary: values and printing, operators, built-ins,
// statements, error handling, syntax errors and exit statuses. Objects of the library are in
// ScriptObjectsTest.cpp.
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

namespace {

using kvornxml_test::RunScript;
using kvornxml_test::RunTool;
using kvornxml_test::ToolResult;

// Feeds short scripts to the tool and compares what they print, or the error they end with. The
// value tests list expressions with their printed form; expectPrinted joins a table into one
// script with a Print per row and matches output lines to rows by position. Statement and error
// tests run one script per case instead, as an error would end a shared one. Two failure statuses
// are kept apart: 1 when a running script fails and 2 when it does not parse, in which case
// nothing has been printed yet.
struct Row {
  // The text after Print, which may hold several expressions separated by commas.
  const char* expr;
  // The one line expected for it, without its line end.
  const char* printed;
};

// Splits at line feeds. Empty lines inside the text are kept, because a row may print nothing and
// still take up its line; a final line feed adds no further entry. So "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\n') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  // Keeps a last line that has no line feed, so that cut-off output still shows up in the
  // comparison.
  if (start < s.size())
    out.push_back(s.substr(start));
  return out;
}

// Prints every expression of the table in one script and compares line by line.
void expectPrinted(const std::vector<Row>& rows, const std::string& prologue = {},
                   const std::vector<std::string>& args = {}) {
  // The prologue goes before the first Print, and its output, if it had any, would count as rows.
  std::string script = prologue;
  for (const Row& r : rows)
    script += std::string("Print ") + r.expr + "\n";
  ToolResult res = RunScript(script, args);
  // An error in one row ends the whole script, so the rows after it have no output to compare.
  ASSERT_EQ(res.status, 0) << res.err;
  std::vector<std::string> got = lines(res.out);
  // Rows and lines are matched by index. A row that printed a line feed would shift all later
  // ones, and a short output would be read past its end.
  ASSERT_EQ(got.size(), rows.size()) << res.out;
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(got[i], rows[i].printed) << "Print " << rows[i].expr;
}

// Values separated by commas are printed with one space between them. Empty prints as nothing but
// Null as a word, an object reference appears in brackets, and a date shows its time when it has
// one. A fraction such as 1 / 3 is written with 16 digits.
TEST(ScriptValues, PrintWritesEachTypeInItsForm) {
  expectPrinted({
      {"\"text\"", "text"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"True, False", "True False"},
      {"1, 2, 3", "1 2 3"},
      {"2.5", "2.5"},
      {"0.1", "0.1"},
      {"1E+20", "1E+20"},
      {"1 / 3", "0.3333333333333333"},
      {"Empty", ""},
      {"\"<\" & Empty & \">\"", "<>"},
      {"Null", "Null"},
      {"Nothing", "[Nothing]"},
      {"CDate(\"2026-12-22\")", "2026-12-22"},
      {"CDate(\"2026-12-22 10:30:05\")", "2026-12-22 10:30:05"},
      {"vbTab & \"|\"", "\t|"},
      {"Len(vbCrLf), AscW(vbCr), AscW(vbLf)", "2 13 10"},
      {"elTag_Name, elTag_Value", "1 2"},
      {"", ""},
  });
}

// Decimal literals move from Integer to Long above 32767 and to Double above 2147483647.
// Hexadecimal ones are read as bit patterns: &HFFFF fits 16 bits and is the Integer -1, &H10000 is
// the first to need a Long, and &HFFFFFFFF fills 32 bits and is -1 again. A literal with a
// fraction or an exponent is a Double even when its value is whole, as 1E3 is.
TEST(ScriptValues, NumberLiteralsTakeTheSmallestType) {
  expectPrinted({
      {"TypeName(32767)", "Integer"},
      {"TypeName(32768)", "Long"},
      {"TypeName(2147483647)", "Long"},
      {"TypeName(2147483648)", "Double"},
      {"2147483648", "2147483648"},
      {"TypeName(1.5), TypeName(1E3), TypeName(.5)", "Double Double Double"},
      {"&HFFFF, TypeName(&HFFFF)", "-1 Integer"},
      {"&H7FFF, &H8000", "32767 -32768"},
      {"&H10000, TypeName(&H10000)", "65536 Long"},
      {"&HFFFFFFFF, &Hff", "-1 255"},
      {"TypeName(\"\"), TypeName(True), TypeName(Empty), TypeName(Null)",
       "String Boolean Empty Null"},
      {"TypeName(Nothing), TypeName(CDate(\"2000-01-01\"))", "Nothing Date"},
  });
}

TEST(ScriptValues, OperatorsFollowPrecedenceAndTypes) {
  // Precedence shows in 1 & 2 + 3, which adds first and joins to "15", and in Not 1 = 2, which
  // compares first. Text against a number is compared by value when it is numeric: "10" > 9 holds,
  // though as text it would not. On numbers And, Or and Not work bit by bit, so Not 0 is -1. Null
  // spreads through + but not through &, and False And Null is False because the other side cannot
  // change it.
  expectPrinted({
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"-2 * 3", "-6"},
      {"10 - 4 - 3", "3"},
      {"7 / 2", "3.5"},
      {"7 \\ 2, -7 \\ 2", "3 -3"},
      {"7 Mod 3, -7 Mod 3", "1 -1"},
      {"2.5 \\ 1, 3.5 \\ 1", "2 4"},
      {"32767 + 1, TypeName(32767 + 1)", "32768 Long"},
      {"2147483647 + 1, TypeName(2147483647 + 1)", "2147483648 Double"},
      {"-(-32768), TypeName(-(-32768))", "32768 Long"},
      {"\"1\" + 2, TypeName(\"1\" + 2)", "3 Double"},
      {"\"a\" + \"b\"", "ab"},
      {"\"a\" & 1 & True & 2.5", "a1True2.5"},
      {"1 & 2 + 3", "15"},
      {"1 = 1, 1 <> 1, 1 < 2, 2 <= 2, 3 > 4, 4 >= 5", "True False True True False False"},
      {"\"a\" < \"b\", \"B\" < \"a\", \"abc\" = \"abc\"", "True True True"},
      {"\"10\" > 9, \"10\" = 10, \"x\" > 1", "True True True"},
      {"Empty = 0, Empty = \"\"", "True True"},
      {"Null = 1, IsNull(Null + 1), Null & \"x\"", "Null True x"},
      {"Not True, Not False, Not 0", "False True -1"},
      {"True And False, True Or False", "False True"},
      {"6 And 3, 6 Or 3", "2 7"},
      {"Not 1 = 2", "True"},
      {"1 < 2 And 2 < 3", "True"},
      {"False And Null, True Or Null, IsNull(True And Null)", "False True True"},
      {"CDate(\"2026-12-22\") + 1", "2026-12-23"},
      {"CDate(\"2026-12-22\") - CDate(\"2026-12-20\")", "2"},
      {"Nothing Is Nothing", "True"},
  });
}

// Positions count from 1, and InStr with a start still answers with the position in the whole
// text, so InStr(4, "abcabc", "a") is 4. Lengths and starts past the end are cut short without an
// error. Replace with a start drops what stands before it: from position 3, "abcabc" is "cabc",
// and without its b it is "cac".
TEST(ScriptValues, BuiltinsComputeTheirResults) {
  // Hex follows the type of its argument: -1 is an Integer and gives FFFF, while -2147483648 needs
  // 32 bits and gives 80000000. CInt rounds halves to the even neighbour, 2.5 to 2 and 3.5 to 4.
  // The two arguments at the end are passed for the Arg and ArgCount row, and the accented one
  // shows that arguments arrive as UTF-8.
  expectPrinted(
      {
          {"Len(\"abc\"), Len(\"\"), Len(123), IsNull(Len(Null))", "3 0 3 True"},
          {"Left(\"abcdef\", 2), Right(\"abcdef\", 2), Left(\"ab\", 9)", "ab ef ab"},
          {"Mid(\"abcdef\", 2, 3), Mid(\"abcdef\", 4), \"<\" & Mid(\"abc\", 9) & \">\"",
           "bcd def <>"},
          {"InStr(\"abcabc\", \"c\"), InStr(4, \"abcabc\", \"a\"), InStr(\"abc\", \"x\")", "3 4 0"},
          {"InStr(\"abc\", \"\"), InStr(9, \"abc\", \"a\")", "1 0"},
          {"Replace(\"a-b-c\", \"-\", \"+\"), Replace(\"aaa\", \"a\", \"b\", 1, 2)", "a+b+c bba"},
          {"Replace(\"abcabc\", \"b\", \"\", 3)", "cac"},
          {"UCase(\"abc é\"), LCase(\"ABC É\")", "ABC É abc é"},
          {"\"<\" & Trim(\"  a b  \") & \">\"", "<a b>"},
          {"CStr(1.5) & \"|\", TypeName(CStr(1))", "1.5| String"},
          {"CInt(\"2.5\"), CInt(3.5), CInt(\"&HFFFF\"), TypeName(CInt(1))", "2 4 -1 Integer"},
          {"CLng(\"123456\"), TypeName(CLng(1))", "123456 Long"},
          {"CDbl(\"1.25\") * 2, TypeName(CDbl(1))", "2.5 Double"},
          {"CDate(\"2026-12-22\"), TypeName(CDate(\"2026-12-22\"))", "2026-12-22 Date"},
          {"CBool(\"True\"), CBool(0), CBool(5)", "True False True"},
          {"Hex(255), Hex(-1), Hex(65536), Hex(-2147483648)", "FF FFFF 10000 80000000"},
          {"ChrW(65) & ChrW(233), AscW(\"A\"), AscW(ChrW(-1))", "Aé 65 65535"},
          {"IsObject(Nothing), IsObject(1), IsEmpty(neverSet), IsEmpty(\"\")",
           "True False True False"},
          {"IsNull(Null), IsNull(Empty)", "True False"},
          {"TypeName(1), TypeName(\"s\")", "Integer String"},
          {"ArgCount, Arg(0), Arg(1)", "2 first sécond"},
          {"TypeName(Arg(0)), TypeName(ArgCount)", "String Long"},
      },
      "", {"first", "sécond"});
}

// A For loop that runs out leaves its variable one step past the end, so 1 To 3 ends with 4, while
// Exit For leaves it where it was. A test at the top of a loop may skip the body; one at the
// bottom lets it run once first. In nested one-line Ifs the Else belongs to the inner one, which
// is why that case prints 2.
TEST(ScriptStatements, EachStatementDoesItsJob) {
  // Under On Error Resume Next a failing statement has no effect, so x keeps its 1 after x = 1 /
  // 0. A condition that fails counts as not met: the block is skipped or the loop is left, where
  // going in would make the Do While case run forever. On Error GoTo 0 also clears Err.
  struct Case {
    const char* name;
    const char* script;
    const char* out;
  } cases[] = {
      {"Dim and assignment", "Dim a, b\na = 1 : b = a + 1\nPrint a, b\n", "1 2\n"},
      {"undeclared variable reads Empty", "Print IsEmpty(x), x & \"|\"\n", "True |\n"},
      {"names ignore case", "ABC = 5\nprint abc, TYPENAME(Abc)\n", "5 Integer\n"},
      {"Set Nothing", "Set o = Nothing\nPrint o Is Nothing\n", "True\n"},
      {"comments and Rem", "' first\nRem second \"unclosed\nPrint 1 ' trailing\nPrint 2 : Rem x\n",
       "1\n2\n"},
      {"line continuation", "Print 1, _\n  2, _\n  3\n", "1 2 3\n"},
      {"block If",
       "x = 2\nIf x = 1 Then\nPrint \"one\"\nElseIf x = 2 Then\nPrint \"two\"\n"
       "Else\nPrint \"many\"\nEnd If\n",
       "two\n"},
      {"block If else branch", "If False Then\nPrint 1\nElse\nPrint 2\nEnd If\n", "2\n"},
      {"block If with a statement after Else", "If False Then\nPrint 1\nElse Print 2\nEnd If\n",
       "2\n"},
      {"block If with a statement after ElseIf",
       "x = 3\nIf x = 1 Then\nPrint 1\nElseIf x = 3 Then Print 3 : Print 4\nEnd If\n", "3\n4\n"},
      {"block If without match",
       "If False Then\nPrint 1\nElseIf False Then\nPrint 2\nEnd If\n"
       "Print 3\n",
       "3\n"},
      {"one-line If",
       "If 1 < 2 Then Print \"yes\" Else Print \"no\"\n"
       "If 1 > 2 Then Print \"yes\" Else Print \"no\"\n"
       "If True Then Print \"a\" : Print \"b\"\n",
       "yes\nno\na\nb\n"},
      {"nested one-line If", "If True Then If False Then Print 1 Else Print 2\n", "2\n"},
      {"Do While", "i = 0\nDo While i < 3\ni = i + 1\nLoop\nPrint i\n", "3\n"},
      {"Do Until", "i = 0\nDo Until i >= 3\ni = i + 1\nLoop\nPrint i\n", "3\n"},
      {"Loop While runs once", "i = 10\nDo\ni = i + 1\nLoop While i < 3\nPrint i\n", "11\n"},
      {"Loop Until", "i = 0\nDo\ni = i + 2\nLoop Until i > 5\nPrint i\n", "6\n"},
      {"Exit Do", "i = 0\nDo\ni = i + 1\nIf i = 4 Then Exit Do\nLoop\nPrint i\n", "4\n"},
      {"For", "For i = 1 To 3\nPrint i\nNext\nPrint i\n", "1\n2\n3\n4\n"},
      {"For Step", "For i = 10 To 1 Step -4\nPrint i\nNext i\n", "10\n6\n2\n"},
      {"For with fractional step", "For x = 0 To 1 Step 0.5\nPrint x\nNext\n", "0\n0.5\n1\n"},
      {"For that does not run", "For i = 5 To 1\nPrint i\nNext\nPrint \"after\", i\n", "after 5\n"},
      {"Exit For", "For i = 1 To 10\nIf i = 3 Then Exit For\nNext\nPrint i\n", "3\n"},
      {"Exit Do from inside For",
       "Do\nFor i = 1 To 5\nIf i = 2 Then Exit Do\nNext\nLoop\nPrint i\n", "2\n"},
      {"nested loops", "For i = 1 To 2\nFor j = 1 To 2\nPrint i & j\nNext\nNext\n",
       "11\n12\n21\n22\n"},
      {"Err.Raise handled",
       "On Error Resume Next\nErr.Raise 5\n"
       "Print Err.Number, Err.Source, Err.Description\n",
       "5 kvornxml Invalid procedure call or argument\n"},
      {"Err.Raise with the source left out",
       "On Error Resume Next\nErr.Raise 5, , \"mine\"\n"
       "Print Err.Number, Err.Source, Err.Description\n"
       "Err.Raise(6, \"S\", )\nPrint Err.Number, Err.Source, Err.Description\n",
       "5 kvornxml mine\n6 S Overflow\n"},
      {"Call Err.Raise and Call Err.Clear",
       "On Error Resume Next\nCall Err.Raise(9, \"S\", \"d\")\nPrint Err.Number, Err.Description\n"
       "Call Err.Clear\nPrint Err.Number\n",
       "9 d\n0\n"},
      {"Err.Clear",
       "On Error Resume Next\nErr.Raise 6\nErr.Clear\n"
       "Print Err.Number, \"<\" & Err.Description & \">\"\n",
       "0 <>\n"},
      {"Err alone is the number", "On Error Resume Next\nx = 1 / 0\nPrint Err, Err.Description\n",
       "11 Division by zero\n"},
      {"failing statement is skipped", "On Error Resume Next\nx = 1\nx = 1 / 0\nPrint x\n", "1\n"},
      {"failing If condition skips the block",
       "On Error Resume Next\nIf 1 / 0 Then\nPrint \"in\"\nEnd If\nPrint \"after\"\n", "after\n"},
      {"failing loop condition leaves the loop",
       "On Error Resume Next\nDo While 1 / 0\nPrint \"in\"\nLoop\nPrint \"after\"\n", "after\n"},
      {"Resume Next then GoTo 0 clears Err",
       "On Error Resume Next\nErr.Raise 9\nOn Error GoTo 0\nPrint Err.Number\n", "0\n"},
  };
  // Each case is a run of its own, so variables and the error mode do not carry over to the next.
  for (const Case& c : cases) {
    ToolResult r = RunScript(c.script);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

// The second Raise gives a number alone, and its description is the general text and not "it
// broke", so nothing remains from the error before. The literal &H800407D0 has its top bit set,
// which makes the number negative.
TEST(ScriptErrors, ErrRaiseKeepsNumberSourceAndDescription) {
  ToolResult r = RunScript("On Error Resume Next\nErr.Raise 1000, \"Mine\", \"it broke\"\n"
                           "Print Err.Number, Err.Source, Err.Description\n"
                           "Err.Raise &H800407D0\nPrint Err.Number, Err.Description\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1000 Mine it broke\n-2147219504 Application-defined or object-defined error\n");
}

TEST(ScriptErrors, UnhandledErrorsStopWithOneLineAndStatus1) {
  struct Case {
    const char* script;
    // The expected start of the report; some cases stop before the source or the description and
    // leave the rest open.
    const char* err;
  } cases[] = {
      {"Print 1\nx = 1 / 0\nPrint 2\n",
       "<stdin>:2: error 11 (0x0000000B) in kvornxml: Division by zero\n"},
      {"Err.Raise -2147219504, \"util_KvornXML.KvornXml\", \"Error: Already in the EOF!\"\n",
       "<stdin>:1: error -2147219504 (0x800407D0) in util_KvornXML.KvornXml: Error: Already in "
       "the EOF!\n"},
      {"\n\nErr.Raise 91\n",
       "<stdin>:3: error 91 (0x0000005B) in kvornxml: Object variable or With block variable not "
       "set\n"},
      {"x = CInt(\"abc\")\n", "<stdin>:1: error 13 (0x0000000D) in "},
      {"x = CInt(40000)\n", "<stdin>:1: error 6 (0x00000006) in "},
      {"Print Arg(3)\n", "<stdin>:1: error 9 (0x00000009) in kvornxml: Subscript out of range: "
                         "Arg(3), the script has 0 arguments\n"},
      {"Print Left(\"a\", -1)\n", "<stdin>:1: error 5 (0x00000005) in kvornxml: "},
      {"x = 5\nx.Foo\n", "<stdin>:2: error 424 (0x000001A8) in kvornxml: Object required: 'Foo'"},
      {"Set o = Nothing\no.Foo 1\n", "<stdin>:2: error 91 (0x0000005B) in kvornxml: "},
      {"Set o = 5\n", "<stdin>:1: error 424 (0x000001A8) in kvornxml: Object required: Set "},
      {"Print CreateObject(\"No.Such.Class\")\n", "<stdin>:1: error 429 (0x000001AD) in "},
      {"On Error Resume Next\nOn Error GoTo 0\nErr.Raise 7\n", "<stdin>:3: error 7 "},
      {"s = ChrW(&HD800)\nPrint s\n", "<stdin>:2: error "},
      {"Err.Raise 5, \"S\" & vbCrLf & \"T\", \"a\" & vbLf & \"b\" & vbCr & \"c\"\n",
       "<stdin>:1: error 5 (0x00000005) in S T: a b c\n"},
  };
  for (const Case& c : cases) {
    ToolResult r = RunScript(c.script);
    EXPECT_EQ(r.status, 1) << c.script;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.script << "\ngot: " << r.err;
    // The report stays on one line even when the script puts line breaks in its source or
    // description. They are turned into spaces, and a CRLF pair gives one space, so "S", CRLF, "T"
    // reads "S T".
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // What ran before the error was printed; nothing after it.
  EXPECT_EQ(RunScript("Print 1\nx = 1 / 0\nPrint 2\n").out, "1\n");
}

// Columns count from 1 and point at the offending word. When something is missing they point to
// where it should have been: "x = (1 + 2" has 10 characters, so the missing parenthesis is
// reported at column 11. A block that is not closed is reported at the line that opened it, which
// is more use than the end of the script.
TEST(ScriptErrors, SyntaxErrorsGiveLineAndColumnBeforeAnythingRuns) {
  struct Case {
    const char* script;
    const char* where; // "<stdin>:LINE:COLUMN: syntax error: "
    const char* what;  // part of the description
  } cases[] = {
      {"Print 1\nIf x Print 2\n", "<stdin>:2:6:", "expected 'Then'"},
      {"Print 1\nx = (1 + 2\n", "<stdin>:2:11:", "')'"},
      {"Print 1 +\n", "<stdin>:1:10:", "expected an expression"},
      {"Print \"abc\n", "<stdin>:1:7:", "unterminated string"},
      {"Print 1\nIf True Then\nPrint 2\n", "<stdin>:2:1:", "'If' is never closed"},
      {"For i = 1 To 2\nLoop\n", "<stdin>:2:1:", "'Loop' without 'Do'"},
      {"Next\n", "<stdin>:1:1:", "'Next' without 'For'"},
      {"End If\n", "<stdin>:1:1:", "'End If' without 'If'"},
      {"Exit Do\n", "<stdin>:1:1:", "'Exit Do' outside a Do loop"},
      {"x = 1 $ 2\n", "<stdin>:1:7:", "unexpected character '$'"},
      {"Len = 3\n", "<stdin>:1:1:", "built-in"},
      {"Then = 3\n", "<stdin>:1:1:", "expected a statement"},
      {"Print Len(1, 2)\n", "<stdin>:1:7:", "'Len' takes 1 argument"},
      {"Print 1; 2\n", "<stdin>:1:8:", "unexpected character ';'"},
      {"On Error GoTo Handler\n", "<stdin>:1:15:", "labels are not supported"},
      {"For i = 1 To 3\nNext j\n", "<stdin>:2:6:", "does not match"},
      {"x = 12abc\n", "<stdin>:1:5:", "invalid number"},
      {"Print 1, _\n  2 +\n", "<stdin>:2:6:", "expected an expression"},
      {"Print \xFF\n", "<stdin>:1:7:", "not valid UTF-8"},
      {"Err.Raise , \"S\"\n", "<stdin>:1:11:", "the error number of Err.Raise is missing"},
      {"Err.Raise 1, 2, 3, 4\n", "<stdin>:1:5:", "Err.Raise takes 1 to 3 arguments"},
  };
  for (const Case& c : cases) {
    ToolResult r = RunScript(c.script);
    EXPECT_EQ(r.status, 2) << c.script << "\n" << r.err;
    // Several scripts begin with a valid Print 1, so empty output shows that the whole script is
    // parsed before its first statement runs.
    EXPECT_EQ(r.out, "") << c.script;
    std::string prefix = std::string(c.where) + " syntax error: ";
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << c.script << "\ngot: " << r.err;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << c.script << "\ngot: " << r.err;
  }
}

// Each of the three scripts nests in a different way: parentheses, minus signs and Not. A parser
// that calls itself per level would use up its stack on these, so each way needs to be counted
// against a limit and refused as a syntax error, status 2.
TEST(ScriptErrors, DeepNestingIsASyntaxErrorNotACrash) {
  // The parentheses balance and the expression is otherwise valid, so depth is the one thing left
  // to complain about.
  std::string parens = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n";
  std::string negations = "x = " + std::string(100000, '-') + "1\n";
  std::string nots;
  for (int i = 0; i < 50000; ++i)
    nots += "Not ";
  nots = "x = " + nots + "True\n";
  for (const std::string& script : {parens, negations, nots}) {
    ToolResult r = RunScript(script);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("nested too deeply"), std::string::npos) << r.err;
  }
}

TEST(ScriptErrors, LongChainsAndDeepBlocksRunWithoutRecursion) {
  // 100,000 terms in one expression and 20,000 nested blocks run: neither the parser nor the
  // interpreter recurses per term or per block.
  std::string sum = "x = 0";
  // The sum also crosses 32767 on its way, so the running total has to move from Integer to Long
  // to reach 100000.
  for (int i = 0; i < 100000; ++i)
    sum += " + 1";
  sum += "\nPrint x\n";
  ToolResult r = RunScript(sum);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "100000\n");

  std::string blocks;
  for (int i = 0; i < 20000; ++i)
    blocks += "If True Then\n";
  // The innermost statement is reached after each of the 20,000 conditions has been tested, so its
  // output shows that the blocks were run and not just parsed.
  blocks += "Print \"deep\"\n";
  for (int i = 0; i < 20000; ++i)
    blocks += "End If\n";
  r = RunScript(blocks);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "deep\n");
}

// Unlike the cases above, these name the script as a file, so reports begin with its path as given
// in place of <stdin>.
TEST(ScriptFiles, ScriptFromAFileWithArgumentsAndUnreadableScripts) {
  kvornxml_test::TempDir dir;
  // The file has CRLF line ends, which must not leave a carriage return in the output.
  kvornxml_test::WriteFile(dir / "a.kvs", "Print ArgCount, Arg(0)\r\nPrint \"crlf\"\r\n");
  // What follows the script's name belongs to the script, so "-x" is passed on as Arg(0) and is
  // not taken as an option of the tool.
  ToolResult r = RunTool({"run", (dir / "a.kvs").string(), "-x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 -x\ncrlf\n");

  kvornxml_test::WriteFile(dir / "bad.kvs", "Print 1\nPrint (\n");
  r = RunTool({"run", (dir / "bad.kvs").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind((dir / "bad.kvs").string() + ":2:8: syntax error: ", 0), 0u) << r.err;

  // A script that cannot be read gives status 3, which keeps it apart from one that does not
  // parse, status 2, and one that fails while running, status 1.
  r = RunTool({"run", (dir / "missing.kvs").string()});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("missing.kvs"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;

  r = RunTool({"run", dir.Path().string()});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
}

} // namespace
