// Cost of the text coercions that every typed field query pays once per call.
#include "automation/Coercion.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <string>

namespace {

using namespace automation;

void BM_TextToLong(benchmark::State& state) {
  // Pins the process-wide locale before the timed loop, so the reading of '.' and ',' cannot
  // depend on what ran earlier in the process.
  std::setlocale(LC_ALL, "C");
  // Blanks at both ends, grouping commas and a fraction make the coercion do more than read plain
  // digits.
  const std::u16string text = u" 1,234,567.5 ";
  for (auto _ : state)
    benchmark::DoNotOptimize(TextToLong(text));
}
BENCHMARK(BM_TextToLong);

void BM_TextToDouble(benchmark::State& state) {
  std::setlocale(LC_ALL, "C");
  const std::u16string text = u"-12345.678901234e-3";
  for (auto _ : state)
    benchmark::DoNotOptimize(TextToDouble(text));
}
BENCHMARK(BM_TextToDouble);

void BM_TextToDate(benchmark::State& state) {
  std::setlocale(LC_ALL, "C");
  const std::u16string text = u"Dec 22, 2026 2:30 PM";
  for (auto _ : state)
    benchmark::DoNotOptimize(TextToDate(text));
}
BENCHMARK(BM_TextToDate);

void BM_DoubleToText(benchmark::State& state) {
  double v = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DoubleToText(v));
    // Moves to a new value on each pass (0.1, 1.1, 2.1, ...), so one fixed input does not decide
    // the figure.
    v += 1.0;
  }
}
BENCHMARK(BM_DoubleToText);

// A long digit string must stay linear in its length.
void BM_TextToDoubleLongDigits(benchmark::State& state) {
  std::setlocale(LC_ALL, "C");
  const std::u16string text = u"1." + std::u16string(static_cast<size_t>(state.range(0)), u'3');
  for (auto _ : state)
    benchmark::DoNotOptimize(TextToDouble(text));
  state.SetComplexityN(state.range(0));
}
// Runs at 64, 512, 4096, 32768 and 262144 digits; Complexity() fits a growth curve to the lengths
// given to SetComplexityN.
BENCHMARK(BM_TextToDoubleLongDigits)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity();

} // namespace

BENCHMARK_MAIN();
