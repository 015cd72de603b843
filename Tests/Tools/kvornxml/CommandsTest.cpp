// The inspection commands, registration, help and the bundled example, through the binary.
#include "ToolTestSupport.h"

#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/TypeLib.h"

#include "automation/Text.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>

namespace {

using kvornxml_test::ReadFile;
using kvornxml_test::RunTool;
using kvornxml_test::SourcePath;
using kvornxml_test::TempDir;
using kvornxml_test::ToolResult;
using kvornxml_test::WriteFile;

// Runs the kvornxml tool through RunTool and checks the exit status, standard output and standard
// error it hands back. The statuses form a contract: 0 for success, 1 for a failure while a
// command works, 2 for a wrong command line, 3 for a file that cannot be read and 4 for one that
// is not well-formed. Small cases share the bundled orders file named here, so an edit to that
// example changes expected text in several tests. Large or broken inputs are built by the test
// that needs them, in a TempDir or as standard input.
const std::string kOrders = SourcePath("Examples/orders.xml");

// The expected text comes from the library's own PrettyXML rather than from a literal, so the test
// holds the command and the library to the same layout. The command adds one CRLF after the text.
TEST(Commands, PrettyPrintsWhatTheLibraryRendersFromAFileAndFromStandardInput) {
  auto m = util_KvornXML::KvornXml::Create();
  m->Load(automation::FromUtf8(kOrders));
  std::string expected = automation::ToUtf8(m->PrettyXML()) + "\r\n";
  // Without this check a library that stopped indenting could still agree with the tool, and the
  // comparisons below would prove nothing about layout.
  ASSERT_NE(expected.find("\r\n\t<Header>\r\n\t\t<Date>"), std::string::npos) << expected;

  ToolResult r = RunTool({"pretty", kOrders});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);

  // A FILE of "-" means standard input; the second argument of RunTool is what the tool reads
  // there.
  r = RunTool({"pretty", "-"}, ReadFile(kOrders));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

#if !defined(__SANITIZE_ADDRESS__)
// In a child: `pretty` of a message nested 20,000 deep with 256 MB of address space (its
// indented text is 400 MB); exits with the tool's status.
[[noreturn]] void PrettyOfADeepMessageUnderAMemoryLimit(const std::string& file) {
  // 256 << 20 is 268,435,456 bytes. The tool started below inherits the limit, and since this runs
  // in the child of EXPECT_EXIT, the test program itself keeps its own address space.
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = size_t{256} << 20;
  setrlimit(RLIMIT_AS, &limit);
  // The output goes to /dev/null because collecting some 400 MB of text here would break the same
  // limit. The size comes from the tabs: about two lines per level, with as many tabs as the level
  // is deep, so 2 * (1 + ... + 20,000) is near 400 million.
  const ToolResult r = RunTool({"pretty", file}, {}, {}, "/dev/null");
  std::exit(r.status);
}
#endif

// The indented text grows with the square of the depth; `pretty` writes it as it walks.
TEST(Commands, PrettyOfADeepMessageStreamsWithinAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space limit does not go with AddressSanitizer";
#else
  TempDir dir;
  std::string text = "<KvornMSG>";
  for (int i = 0; i < 20000; ++i)
    text += "<a>";
  for (int i = 0; i < 20000; ++i)
    text += "</a>";
  WriteFile(dir / "deep.xml", text + "</KvornMSG>");
  // EXPECT_EXIT runs the function in a child process, which is needed because a lowered hard limit
  // cannot in general be raised again.
  EXPECT_EXIT(PrettyOfADeepMessageUnderAMemoryLimit((dir / "deep.xml").string()),
              ::testing::ExitedWithCode(0), "");
#endif
}

TEST(Commands, GetQueriesEachPathAndCountCountsRecords) {
  // Paths are answered in the order given, one line each. A path may start at the root element or
  // leave it out, and one that finds nothing gives an empty line without making the command fail.
  ToolResult r = RunTool({"get", kOrders, "Header/Customer", "/KvornMSG/Header/Date",
                          "Header/Currency", "Header/Missing", "Line[2]/Note"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Five paths give five lines; the blank fourth one is Header/Missing.
  EXPECT_EQ(r.out, "Brightwater Supplies\n2026-12-22\nEUR\n\ncall before delivery\n");

  // Indexes count from zero: Line[2] is the third order, which has 3 items, and Line[1] the
  // second, with 1. A name that does not occur counts as 0 and is no error.
  struct Case {
    const char* path;
    const char* count;
  } cases[] = {{"KvornMSG", "3\n"},
               {"/KvornMSG/Line[2]/Items", "3\n"},
               {"Line[1]/Items", "1\n"},
               {"Orders", "0\n"}};
  for (const Case& c : cases) {
    r = RunTool({"count", kOrders, c.path});
    EXPECT_EQ(r.status, 0) << c.path << ": " << r.err;
    EXPECT_EQ(r.out, c.count) << c.path;
  }

  r = RunTool({"get", "-", "Header/Currency"}, ReadFile(kOrders));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "EUR\n");
  r = RunTool({"count", "-", "KvornMSG"}, ReadFile(kOrders));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3\n");

  // The first path is answered with an empty line before the malformed second one fails, so output
  // already made stays and the status still tells of the failure.
  r = RunTool({"get", kOrders, "Header[1]", "Header["});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n");
  // rfind with position 0 can match only at the start of the text, so this is a "starts with"
  // test.
  EXPECT_EQ(r.err.rfind("kvornxml get: error ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("Header["), std::string::npos) << r.err;
}

TEST(Commands, GetReadsAttributesAndEndsRunawayPatterns) {
  // 20,000 records: a filter that walked the message again for every record would run for
  // many seconds; these share that walk, or stop at the evaluation budget.
  TempDir dir;
  // Record i carries i as its attribute n and as its Id, and a B that cycles through b0 to b6. So
  // 'zz' matches nowhere, while 'b3' first occurs in record 3.
  std::string xml = "<KvornMSG>";
  for (int i = 0; i < 20000; ++i)
    xml += "<Line n=\"" + std::to_string(i) + "\"><Id>" + std::to_string(i) + "</Id><B>b" +
           std::to_string(i % 7) + "</B></Line>";
  xml += "</KvornMSG>";
  WriteFile(dir / "recs.xml", xml);
  const std::string recs = (dir / "recs.xml").string();
  ToolResult r =
      RunTool({"get", recs, "Line[//B = 'zz']", "Line[../Line/B = 'zz']", "*[//*[//B = 'zz']]",
               "Line[../Line[../Line/B = 'zz']]", "Line[../Line/B = 'b3']/Id", "Line[12]/@n"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The four 'zz' patterns give four empty lines. The 'b3' filter looks at the B of all siblings,
  // so it holds for record 0 as well, and get prints the first match, Id 0. Line[12]/@n is the
  // record at zero-based index 12, whose n is 12.
  EXPECT_EQ(r.out, "\n\n\n\n0\n12\n");
  // Each record compared with every record: stopped, with the pattern and the reason.
  r = RunTool({"get", recs, "Line[../Line/B = Id]"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("0x80040609"), std::string::npos) << r.err;
  // The message quotes the pattern as it was evaluated: the relative path has gained the root
  // element in front and text() at the end.
  EXPECT_NE(r.err.find("'/KvornMSG/Line[../Line/B = Id]/text()' was stopped at column"),
            std::string::npos)
      << r.err;
}

// The three formats treat nested and absent values differently. Table and CSV show nested records
// as a count, "(1 record)" or "(2 records)", where JSON writes them out. Note occurs in order 1003
// alone: the other rows leave its cell empty, and JSON omits the key. JSON also puts nested
// records after the plain fields, so Note precedes Items there though the column order is the
// reverse.
TEST(Commands, RecordsInEachFormat) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"records", kOrders},
       "OrderId  Status   Items        Note\n"
       "-------  -------  -----------  --------------------\n"
       "1001     open     (2 records)\n"
       "1002     shipped  (1 record)\n"
       "1003     open     (3 records)  call before delivery\n"},
      {{"records", kOrders, "/KvornMSG/Line[2]/Items"},
       "Sku    Qty  Price\n"
       "-----  ---  -----\n"
       "A-100  1    9.50\n"
       "D-400  3    12.00\n"
       "E-500  10   0.75\n"},
      {{"records", "--format", "csv", kOrders},
       "OrderId,Status,Items,Note\n"
       "1001,open,(2 records),\n"
       "1002,shipped,(1 record),\n"
       "1003,open,(3 records),call before delivery\n"},
      {{"records", "--format=json", kOrders, "Line[1]/Items"},
       "[\n  {\"Sku\":\"C-300\",\"Qty\":\"5\",\"Price\":\"3.25\"}\n]\n"},
      {{"records", "--format", "json", kOrders},
       "[\n"
       "  {\"OrderId\":\"1001\",\"Status\":\"open\",\"Items\":["
       "{\"Sku\":\"A-100\",\"Qty\":\"2\",\"Price\":\"9.50\"},"
       "{\"Sku\":\"B-200\",\"Qty\":\"1\",\"Price\":\"24.00\"}]},\n"
       "  {\"OrderId\":\"1002\",\"Status\":\"shipped\",\"Items\":["
       "{\"Sku\":\"C-300\",\"Qty\":\"5\",\"Price\":\"3.25\"}]},\n"
       "  {\"OrderId\":\"1003\",\"Status\":\"open\",\"Note\":\"call before delivery\",\"Items\":["
       "{\"Sku\":\"A-100\",\"Qty\":\"1\",\"Price\":\"9.50\"},"
       "{\"Sku\":\"D-400\",\"Qty\":\"3\",\"Price\":\"12.00\"},"
       "{\"Sku\":\"E-500\",\"Qty\":\"10\",\"Price\":\"0.75\"}]}\n"
       "]\n"},
      {{"records", kOrders, "Nowhere"}, "(no records)\n"},
  };
  // The last argument labels a failure; it is the path, or the file when no path is given.
  for (const Case& c : cases) {
    ToolResult r = RunTool(c.args);
    EXPECT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
  // An unknown format is a wrong command line, hence status 2, even though the file itself is
  // good.
  ToolResult r = RunTool({"records", "--format", "xml", kOrders});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unknown format 'xml'"), std::string::npos) << r.err;
}

TEST(Commands, RecordsOfADeeplyNestedMessageAsJson) {
  // 20,000 levels of records within records: the JSON writer does not recurse per level.
  std::string xml = "<KvornMSG>";
  const int depth = 20000;
  for (int i = 0; i < depth; ++i)
    xml += "<Line><Sub>";
  for (int i = 0; i < depth; ++i)
    xml += "</Sub></Line>";
  xml += "</KvornMSG>";
  ToolResult r = RunTool({"records", "--format", "json", "-"}, xml);
  EXPECT_EQ(r.status, 0) << r.err;
  // One '[' per level: one opens the list of top records, and each Sub that holds a Line opens
  // another. The innermost Sub is empty and opens none, so the total is 1 + 19,999 = 20,000.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '['), depth);
}

TEST(Commands, UnreadableAndMalformedFilesAreErrorsNamingTheCause) {
  TempDir dir;
  WriteFile(dir / "bad.xml", "<KvornMSG>\n  <A>1</B>\n</KvornMSG>\n");
  const std::string missing = (dir / "missing.xml").string();
  const std::string bad = (dir / "bad.xml").string();
  // A command of one word gets the file appended; in a longer one the second element is a
  // placeholder that withFile replaces.
  const std::vector<std::vector<std::string>> commands = {
      {"pretty"}, {"get", "", "A"}, {"count", "", "KvornMSG"}, {"records"}};
  for (std::vector<std::string> c : commands) {
    // The lambda works on a copy of the command, so the same one can be tried with each kind of
    // file in turn.
    auto withFile = [&](const std::string& file) {
      std::vector<std::string> a = c;
      if (a.size() == 1)
        a.push_back(file);
      else
        a[1] = file;
      return a;
    };
    ToolResult r = RunTool(withFile(missing));
    EXPECT_EQ(r.status, 3) << c[0];
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c[0];

    // A folder exists and can be named like a file, so it must be told apart from a missing file,
    // yet it ends with the same status 3.
    r = RunTool(withFile(dir.Path().string()));
    EXPECT_EQ(r.status, 3) << c[0];
    EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;

    r = RunTool(withFile(bad));
    EXPECT_EQ(r.status, 4) << c[0];
    // The mismatched end tag stands on the second line of the file. The position belongs in the
    // prefix, so the parser's own "at line" wording must not appear again in the description.
    EXPECT_NE(r.err.find(bad + ":2:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not well-formed XML: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("at line"), std::string::npos) << "position given twice: " << r.err;
    EXPECT_EQ(r.out, "") << c[0];

    // Input taken through "-" is reported as <stdin>. Having no document in it counts as
    // malformed, status 4, and not as unreadable, status 3.
    r = RunTool(withFile("-"), "");
    EXPECT_EQ(r.status, 4) << c[0] << ": " << r.err;
    EXPECT_NE(r.err.find("<stdin>:"), std::string::npos) << r.err;
  }
}

// The listing is compared with the library's own type information, so a renamed or renumbered
// member is followed without a second list to maintain here.
TEST(Commands, TypelibListsEveryMemberOfTheTypeLibrary) {
  ToolResult r = RunTool({"typelib"});
  ASSERT_EQ(r.status, 0) << r.err;
  const automation::TypeLibrary& lib = util_KvornXML::KvornXmlTypeLibrary();
  EXPECT_NE(r.out.find("library " + automation::ToUtf8(lib.name) + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("version(3.0)"), std::string::npos);
  EXPECT_NE(r.out.find("typedef enum KMSGTagType {\n        elTag_Name = 1,\n        elTag_Value = "
                       "2\n    } KMSGTagType;"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("coclass KvornXml {\n        [default] interface _KvornXml;"),
            std::string::npos);
  const automation::TypeInfo& info = util_KvornXML::KvornXmlTypeInfo();
  // Adding or removing an entry of the table fails here until the number is changed with it.
  EXPECT_EQ(info.funcs.size(), 49u);
  for (const automation::FuncDesc& f : info.funcs) {
    // The closing parenthesis keeps ids apart: "[id(1)" does not match inside "[id(13)".
    std::string head = "[id(" + std::to_string(f.id) + ")";
    // The leading space and the opening parenthesis make this a whole name, so XML is not found
    // inside PrettyXML.
    std::string name = " " + automation::ToUtf8(f.name) + "(";
    bool found = false;
    // Several lines can carry the same id, as when a property is both read and written. The search
    // therefore goes on past a line with the right id but without the name, and looks at one line
    // at a time so that a name further down does not count.
    for (size_t p = r.out.find(head); p != std::string::npos; p = r.out.find(head, p + 1))
      found = found || r.out.substr(p, r.out.find('\n', p) - p).find(name) != std::string::npos;
    EXPECT_TRUE(found) << automation::ToUtf8(f.name);
  }
  EXPECT_NE(r.out.find("[id(13)] HRESULT Generate([in] BSTR strTag, [in] BSTR strContent, [in, "
                       "optional, defaultvalue(0)] VARIANT_BOOL bForce);"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("HRESULT Delete([in, out, optional] BSTR* strTag);"), std::string::npos);
  EXPECT_NE(r.out.find("[id(35), propput] HRESULT XML([in] BSTR strXML);"), std::string::npos);
}

#ifdef KVORN_SERVER_LIB
TEST(Commands, RegisterAndUnregisterTheServerLibrary) {
  TempDir dir;
  // KVORN_REGISTRY sends the registration to a file in the temporary folder, so the test leaves
  // the user's own registry alone. Both commands need the same value to see each other's entries.
  const std::string env = "KVORN_REGISTRY=" + (dir / "registry").string();
  ToolResult r = RunTool({"register", KVORN_SERVER_LIB}, {}, {env});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find((dir / "registry").string()), std::string::npos) << r.out;
  EXPECT_NE(ReadFile(dir / "registry").find("util_KvornXML.KvornXml"), std::string::npos);

  r = RunTool({"unregister", KVORN_SERVER_LIB}, {}, {env});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "registry").find("util_KvornXML.KvornXml"), std::string::npos);

  // A library that cannot be found is a failure of the command, status 1, and not the status 3
  // that the message commands give for a missing file.
  r = RunTool({"register", (dir / "nowhere.so").string()}, {}, {env});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nowhere.so"), std::string::npos) << r.err;
}
#endif

TEST(Commands, HelpVersionAndWrongCommandLines) {
  ToolResult r = RunTool({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: kvornxml COMMAND", 0), 0u) << r.out;
  for (const char* c :
       {"run", "pretty", "get", "count", "records", "typelib", "register", "unregister"}) {
    r = RunTool({c, "--help"});
    EXPECT_EQ(r.status, 0) << c;
    EXPECT_NE(r.out.find(std::string("Usage: kvornxml ") + c), std::string::npos) << r.out;
    // "help COMMAND" and "COMMAND --help" must give the same text, so a change to one has to reach
    // the other.
    EXPECT_EQ(RunTool({"help", c}).out, r.out) << c;
  }
  r = RunTool({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kvornxml 3.0.0\n");

  // Each of these ends with status 2 and explains itself on standard error. With no arguments the
  // usage goes there too, whereas --help prints it on standard output with status 0.
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {{{}, "Usage: kvornxml"},
               {{"frobnicate"}, "unknown command 'frobnicate'"},
               {{"run"}, "the SCRIPT to run is missing"},
               {{"pretty"}, "the FILE is missing"},
               {{"get", kOrders}, "a PATH is missing"},
               {{"count", kOrders}, "FILE and PATH are needed"},
               {{"typelib", "x"}, "no arguments are taken"},
               {{"register"}, "the LIBRARY is missing"}};
  for (const Case& c : cases) {
    r = RunTool(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST(Commands, OutputThatCannotBeWrittenIsAFailure) {
  // /dev/full is a Linux device on which a write fails with "No space left on device".
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full on this system";
  // The outputs are short, so a tool that buffers them may meet the error as late as its last
  // flush; a flush whose result was dropped would end with status 0.
  struct Case {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {{{"typelib"}, ""},
               {{"pretty", kOrders}, ""},
               {{"records", kOrders}, ""},
               {{"run", "-"}, "Print \"x\"\n"}};
  for (const Case& c : cases) {
    // The last argument names the file that standard output is sent to.
    ToolResult r = RunTool(c.args, c.input, {}, "/dev/full");
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_NE(r.err.find("cannot write standard output: No space left on device"),
              std::string::npos)
        << r.err;
  }
}

TEST(Examples, TheOrdersScriptPrintsTheExpectedOutput) {
  ToolResult r = RunTool({"run", SourcePath("Examples/orders.kvs")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, ReadFile(SourcePath("Examples/orders.expected")));
}

} // namespace
