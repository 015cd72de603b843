// PrettyXML against GetXML on the same message of 100,000 records (three fields each). The
// pretty printer renders the message's tree directly; it should stay within a small factor of
// the plain serialization. The parsed-copy case shows the cost of the path that parses the
// serialization first.
#include "util_KvornXML/KvornXml.h"

#include "automation/Text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using util_KvornXML::KvornXml;

// withDocType: a document type makes the pretty printer parse a copy of the message, as it
// does for anything whose text might not parse back into the same tree.
automation::Ref<util_KvornXML::_KvornXml> RecordMessage(int records, bool withDocType = false) {
  std::string text = withDocType ? "<!DOCTYPE KvornMSG>" : "";
  text += "<KvornMSG><Header><Date>2026-12-22</Date><From>bench</From></Header>";
  for (int i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    text +=
        "<Line><Id>" + n + "</Id><Name>Item " + n + " &amp; co</Name><Qty>" + n + "</Qty></Line>";
  }
  text += "</KvornMSG>";
  auto m = KvornXml::Create();
  m->loadXML(automation::FromUtf8(text));
  return m;
}

constexpr int kRecords = 100000;

void BM_GetXML(benchmark::State& state) {
  auto m = RecordMessage(kRecords);
  size_t bytes = 0;
  for (auto _ : state) {
    std::u16string xml = m->GetXML();
    bytes = xml.size() * sizeof(char16_t);
    benchmark::DoNotOptimize(xml.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_GetXML)->Unit(benchmark::kMillisecond);

void BM_PrettyXML(benchmark::State& state) {
  auto m = RecordMessage(kRecords);
  size_t bytes = 0;
  for (auto _ : state) {
    std::u16string pretty = m->PrettyXML();
    bytes = pretty.size() * sizeof(char16_t);
    benchmark::DoNotOptimize(pretty.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_PrettyXML)->Unit(benchmark::kMillisecond);

void BM_PrettyXML_ParsedCopy(benchmark::State& state) {
  auto m = RecordMessage(kRecords, true);
  for (auto _ : state) {
    std::u16string pretty = m->PrettyXML();
    benchmark::DoNotOptimize(pretty.data());
  }
}
BENCHMARK(BM_PrettyXML_ParsedCopy)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
