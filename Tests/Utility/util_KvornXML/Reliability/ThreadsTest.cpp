// Eight threads, each driving objects of its own through the whole interface at the same
// time. Objects share nothing, so every thread must produce exactly the transcript of a run
// made alone; under ThreadSanitizer the run must also be free of data races (the component
// table, the pattern caches and the error texts are the shared places).
#include "Workload.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::string ScratchFile(int thread) {
  return reliability::ScratchPath(::testing::TempDir(), "threads-" + std::to_string(thread));
}

TEST(Threads, EightThreadsDriveTheirOwnObjects) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  const std::u16string reference = reliability::RunWorkload(12, ScratchFile(-1));
  ASSERT_NE(reference.find(u"<KvornMSG/>"), std::u16string::npos);

  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      try {
        for (int r = 0; r < kRounds; ++r)
          if (reliability::RunWorkload(12, ScratchFile(t)) != reference)
            ++mismatches[t];
      } catch (const std::exception& e) {
        failures[t] = e.what();
      }
    });
  for (std::thread& th : threads)
    th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(mismatches[t], 0) << "thread " << t << " differed from the reference run";
  }
}

} // namespace
