// The step budget of a script run: a run that exceeds it stops with the error status and says
// where; a run within it is not affected; 0 means no limit.
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

using kvornxml_test::ToolResult;

ToolResult RunWithBudget(std::string_view source, uint64_t maxSteps) {
  return kvornxml_test::RunScriptInProcess(source, "limit.kvs", maxSteps);
}

TEST(ScriptStepLimit, StopsAnEndlessLoopAndLeavesShortRunsAlone) {
  const ToolResult endless = RunWithBudget("Print \"start\"\nDo\nx = x + 1\nLoop\n", 1000);
  EXPECT_EQ(endless.status, kvornxml::kScriptError);
  EXPECT_EQ(endless.out, "start\n");
  EXPECT_EQ(endless.err.rfind("limit.kvs:", 0), 0u) << endless.err;
  EXPECT_NE(endless.err.find("stopped after 1000 steps"), std::string::npos) << endless.err;

  const char* counted = "For i = 1 To 100\nn = n + i\nNext\nPrint n\n";
  for (uint64_t budget : {uint64_t{0}, uint64_t{100'000}}) {
    const ToolResult r = RunWithBudget(counted, budget);
    EXPECT_EQ(r.status, kvornxml::kScriptOk) << budget << ": " << r.err;
    EXPECT_EQ(r.out, "5050\n") << budget;
  }
  EXPECT_EQ(RunWithBudget(counted, 50).status, kvornxml::kScriptError);
}

} // namespace
