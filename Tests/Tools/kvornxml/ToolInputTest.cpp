// How the tool reads FILE and SCRIPT: one open of each (a FIFO fed once is read), standard
// input read where it is, streams cut at the stream limit, read failures exit 3 while
// not-well-formed stays 4, and running out of memory is an error, not an abort.
#include "ToolTestSupport.h"

#include "util_KvornXML/KvornXml.h"

#include "automation/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace {

using automation_test::FifoFeed;
using kvornxml_test::ReadFile;
using kvornxml_test::RunShell;
using kvornxml_test::RunTool;
using kvornxml_test::SourcePath;
using kvornxml_test::TempDir;
using kvornxml_test::ToolResult;
using kvornxml_test::WriteFile;

// Runs the tool on regular files, FIFOs, pipes, devices and broken input, and checks its exit
// status and messages. RunTool hands over an argument list with standard input from a regular
// file, while RunShell is used where redirection, a pipe or a process limit is needed. The sample
// message here serves as the reference input for most of the stream checks, and its exact size
// matters to one of them.
const std::string kOrders = SourcePath("Examples/orders.xml");

// Quoted for use inside shell command lines; RunTool starts the binary without a shell and does
// not use it.
const std::string kTool = kvornxml_test::ShellQuoted(KVORNXML_EXE);

TEST(ToolInput, AFifoFedOnceIsReadOnce) {
  TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  const std::vector<std::vector<std::string>> commands = {
      {"pretty", fifo},
      {"get", fifo, "Header/Customer", "Line[2]/Note"},
      {"count", fifo, "KvornMSG"},
      {"records", "--format", "json", fifo, "Line[1]/Items"}};
  // The arguments are copied in each round, and the result from the regular file is the expected
  // output, so the test does not depend on how each command formats it.
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> fromFile = args;
    // Swaps by value, because the path is not at the same position in every command: it comes
    // second for pretty but fourth for records.
    std::replace(fromFile.begin(), fromFile.end(), fifo, kOrders);
    const ToolResult expected = RunTool(fromFile);
    ASSERT_EQ(expected.status, 0) << expected.err;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The feed has to exist before RunTool is called: opening a FIFO for reading blocks until a
    // writer opens it, and RunTool returns only when the child has ended.
    FifoFeed feed(fifo, ReadFile(kOrders));
    const ToolResult r = RunTool(args);
    EXPECT_TRUE(feed.Wait());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
    // Without this the next round's mkfifo would fail, as the name would already exist.
    std::filesystem::remove(fifo);
  }
}

TEST(ToolInput, StandardInputIsReadWhereItIsNeverCopied) {
  TempDir dir;
  // No folder for temporary files: a copy of standard input could not be made.
  const std::vector<std::string> env = {"TMPDIR=" + (dir / "missing").string()};
  // Here standard input is a regular file, as RunTool stores the input in one; the shell command
  // below covers a pipe. The setting reaches only the child, so RunTool's own folder is not
  // affected.
  ToolResult r = RunTool({"get", "-", "Header/Customer"}, ReadFile(kOrders), env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Brightwater Supplies\n");
  r = RunShell("cat " + kvornxml_test::ShellQuoted(kOrders) + " | TMPDIR=missing " + kTool +
               " count - KvornMSG");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3\n");
}

TEST(ToolInput, StreamsAreReadUpToTheStreamLimit) {
  TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  const std::string limit = "it is not a regular file, and it holds more than ";
  struct Case {
    std::string command; // after the tool's name
    int status;
    // The whole of standard error, except for status 2, where it is only the beginning.
    std::string err;
  } cases[] = {
      {"pretty /dev/zero", 3,
       "kvornxml pretty: Cannot read the file '/dev/zero': " + limit +
           "256 MiB, the most read from a stream\n"},
      {"pretty --stream-limit 1M /dev/urandom", 3,
       "kvornxml pretty: Cannot read the file '/dev/urandom': " + limit +
           "1 MiB, the most read from a stream\n"},
      {"get --stream-limit=64K - Header < /dev/zero", 3,
       "kvornxml get: Cannot read the file '<stdin>': " + limit +
           "64 KiB, the most read from a stream\n"},
      {"records --stream-limit 1000 - < " + kvornxml_test::ShellQuoted(kOrders), 0,
       ""}, // a regular file: read whole
      {"run --stream-limit 1M /dev/zero", 3,
       "kvornxml run: cannot read script '/dev/zero': " + limit +
           "1 MiB, the most read from a stream\n"},
      {"run --stream-limit 2 - < /dev/null", 0, ""},
      {"count --stream-limit 0 - KvornMSG", 2,
       "kvornxml count: --stream-limit '0' is not a SIZE (bytes, or with K, M or G; above 0)\n"},
      {"count --stream-limit 5X - KvornMSG", 2,
       "kvornxml count: --stream-limit '5X' is not a SIZE (bytes, or with K, M or G; above 0)\n"},
      {"count - KvornMSG --stream-limit", 2,
       "kvornxml count: --stream-limit needs a SIZE (bytes, or with K, M or G)\n"},
  };
  // The devices /dev/zero and /dev/urandom never end, so these commands finish only because
  // reading stops at the limit. Redirecting a regular file to standard input does not make it a
  // stream: the 1018 bytes of the sample pass under a limit of 1000.
  for (const Case& c : cases) {
    const ToolResult r = RunShell(kTool + " " + c.command);
    EXPECT_EQ(r.status, c.status) << c.command << ": " << r.err;
    // A wrong command line is followed by the hint to --help.
    EXPECT_EQ(c.status == 2 ? r.err.substr(0, c.err.size()) : r.err, c.err) << c.command;
  }
  // The limit of a pipe, at and above the size of the message it carries (1018 bytes).
  const std::string orders = ReadFile(kOrders);
  // Guards the two sizes below: if the sample file changes, they no longer sit on either side of
  // the boundary and must be changed with it.
  ASSERT_EQ(orders.size(), 1018u);
  // The limit is inclusive: 1018 bytes pass under 1018 and are refused under 1017.
  for (const char* size : {"1018", "1017"}) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoFeed feed(fifo, orders);
    const ToolResult r = RunTool({"count", "--stream-limit", size, fifo, "KvornMSG"});
    // The result is not checked, since in the 1017 round the tool is expected to give up on the
    // message.
    feed.Wait();
    // Converted to std::string because comparing two char pointers would compare addresses, not
    // text.
    if (std::string(size) == "1018") {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "3\n");
    } else {
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(r.err, "kvornxml count: Cannot read the file '" + fifo + "': " + limit +
                           "1017 bytes, the most read from a stream\n");
    }
    std::filesystem::remove(fifo);
  }
}

TEST(ToolInput, ReadFailuresExitThreeAndMalformedFilesFour) {
  TempDir dir;
  // A is still open when the root's end tag comes, so the file can be read but not parsed, which
  // separates status 4 from status 3.
  WriteFile(dir / "bad.xml", "<KvornMSG><A></KvornMSG>");
  struct Case {
    std::vector<std::string> args;
    int status;
    // Only a prefix of standard error, so the malformed case can stop after the line number and
    // leave the parser's own wording open.
    std::string err;
  } cases[] = {
      {{"pretty", "/proc/self/mem"},
       3,
       "kvornxml pretty: Cannot read the file '/proc/self/mem': Input/output error\n"},
      {{"get", dir.Path().string(), "A"},
       3,
       "kvornxml get: cannot read '" + dir.Path().string() + "': Is a directory\n"},
      {{"count", (dir / "missing.xml").string(), "A"},
       3,
       "kvornxml count: cannot read '" + (dir / "missing.xml").string() +
           "': No such file or directory\n"},
      {{"records", (dir / "bad.xml").string()},
       4,
       "kvornxml records: " + (dir / "bad.xml").string() + ":1:"},
  };
  // /proc/self/mem opens normally and fails on the first read, as nothing is mapped at address 0,
  // so it covers an error during reading; the directory and the missing file are refused with a
  // different wording.
  for (const Case& c : cases) {
    const ToolResult r = RunTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(ToolInput, RunningOutOfMemoryIsAnErrorNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime does not run in a small address space";
#else
  TempDir dir;
  // 19 MB of records: well more than 48 MB of address space holds as a tree.
  kvornxml_test::WriteManyRecords(dir / "big.xml", 400000);
  const std::string file = kvornxml_test::ShellQuoted((dir / "big.xml").string());
  for (const std::string& command :
       {"count " + file + " KvornMSG", "pretty " + file, "records " + file, "get " + file + " A"}) {
    // ulimit -v counts in KiB, so this is about 49 MB. The limit applies to this shell and what it
    // starts, not to the test process, and && keeps the tool from running if the limit could not
    // be set.
    const ToolResult r = RunShell("ulimit -v 48000 && " + kTool + " " + command);
    // An abort would show up as 134, which is 128 plus SIGABRT (6), so status 1 proves that the
    // tool ended by itself.
    EXPECT_EQ(r.status, 1) << command << ": " << r.err;
    // The text up to the first space is the subcommand, so "count '...' KvornMSG" expects
    // "kvornxml count: out of memory".
    EXPECT_EQ(r.err, "kvornxml " + command.substr(0, command.find(' ')) + ": out of memory\n");
  }
#endif
}

} // namespace
