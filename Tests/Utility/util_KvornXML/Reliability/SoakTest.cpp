// A long run that builds, extracts, merges and releases messages over and over and checks that
// memory stays flat: the resident size at the end is within 10% of the size after the first
// minute (the first minute lets allocator pools and caches reach their working size).
// KVORN_SOAK_SECONDS sets the duration (default 600); the baseline is taken after a tenth of it
// when the run is shorter than ten minutes.
#include "Workload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Resident set size of this process in KiB, from /proc/self/status.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

TEST(Soak, MemoryStaysFlat) {
  using Clock = std::chrono::steady_clock;
  const char* env = std::getenv("KVORN_SOAK_SECONDS");
  const long seconds = env ? std::strtol(env, nullptr, 10) : 600;
  ASSERT_GT(seconds, 0) << "KVORN_SOAK_SECONDS must be a positive number of seconds";
  const auto total = std::chrono::seconds(seconds);
  const auto warmup = std::min<Clock::duration>(std::chrono::seconds(60), total / 10);
  const std::string file = reliability::ScratchPath(::testing::TempDir(), "soak");
  const std::u16string reference = reliability::RunWorkload(20, file);

  const auto start = Clock::now();
  long baseline = -1, peak = 0, rounds = 0;
  while (Clock::now() - start < total) {
    ASSERT_EQ(reliability::RunWorkload(20, file), reference) << "round " << rounds;
    // A larger record set through merge, extraction and a second merge, all released at the
    // end of the round.
    reliability::Obj holder = reliability::KvornXml::Create();
    holder->MergeMRS(u"Orders", reliability::BuildRecords(500, 0));
    reliability::Obj part = holder->ExtractMRS(u"Orders");
    ASSERT_EQ(part->GetCount(), 500);
    holder->MergeMRS(u"Again/Orders", part);
    ASSERT_EQ(holder->GetMRSCount(u"/KvornMSG/Again/Orders/Orders").ToString(), u"500");
    ++rounds;
    long rss = ResidentKiB();
    peak = std::max(peak, rss);
    if (baseline < 0 && Clock::now() - start >= warmup)
      baseline = rss;
  }
  const long end = ResidentKiB();
  std::printf("soak: %ld rounds in %ld s; resident after warm-up %ld KiB, at the end %ld KiB "
              "(%+.1f%%), peak %ld KiB\n",
              rounds, seconds, baseline, end, 100.0 * (end - baseline) / baseline, peak);
  ASSERT_GT(baseline, 0);
  EXPECT_LE(end, baseline + baseline / 10) << "resident size grew by more than 10%";
}

} // namespace
