// records writes its rows as it makes them, from the loaded message itself: in every format it
// runs in an address space that holds the loaded message and little more, where a copy of the
// message or of all its rows would not fit.
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

namespace {

using kvornxml_test::RunShell;
using kvornxml_test::TempDir;
using kvornxml_test::ToolResult;

TEST(RecordsCommand, NeedsLittleMoreMemoryThanTheLoadedMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime does not run in a small address space";
#else
  TempDir dir;
  // 19 MB of records; loading them takes some 200 MB of address space, and 280 MB are given:
  // a second copy of the message, or all its rows held at once, would need more than 400 MB.
  kvornxml_test::WriteManyRecords(dir / "big.xml", 400000);
  const std::string tool = kvornxml_test::ShellQuoted(KVORNXML_EXE);
  const std::string file = kvornxml_test::ShellQuoted((dir / "big.xml").string());
  const ToolResult loaded =
      RunShell("ulimit -v 280000 && " + tool + " count " + file + " KvornMSG");
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  ASSERT_EQ(loaded.out, "400000\n");
  for (const char* format : {"table", "csv", "json"}) {
    const ToolResult r = RunShell("ulimit -v 280000 && " + tool + " records --format " + format +
                                  " " + file + " | tail -n 2");
    EXPECT_EQ(r.status, 0) << format << ": " << r.err;
    EXPECT_EQ(r.err, "") << format;
    const std::string last =
        std::string(format) == "json"  ? "  {\"Id\":\"399999\",\"Name\":\"customer\"}\n]\n"
        : std::string(format) == "csv" ? "399998,customer\n399999,customer\n"
                                       : "399998  customer\n399999  customer\n";
    EXPECT_EQ(r.out, last) << format;
  }
#endif
}

} // namespace
