// Listing every child of a wide message with TagsCount and Tags(i), per child, at two sizes:
// the time per child stays flat when the walk is linear.
#include "util_KvornXML/KvornXml.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void TagsWalk(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::u16string text = u"<KvornMSG>";
  for (int i = 0; i < n; ++i)
    text += u"<F" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u">v</F" +
            std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u">";
  text += u"</KvornMSG>";
  auto m = util_KvornXML::KvornXml::Create();
  m->loadXML(text);
  size_t total = 0;
  for (auto _ : state) {
    const int16_t count = m->TagsCount();
    for (int16_t i = 0; i < count; ++i)
      total += m->Tags(i).size() + m->Tags(i, util_KvornXML::elTag_Value).size();
  }
  if (total != static_cast<size_t>(state.iterations()) * static_cast<size_t>(n) * 3)
    state.SkipWithError("wrong names or values");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(TagsWalk)->Arg(1000)->Arg(30000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
