// Record-set composition on 100,000 records (three fields each), each beside the plain
// serialize-and-load of the same text it is built on:
//   MergeMRS of a 100,000-record message into another   vs  GetXML + loadXML of the source;
//   ExtractMRS of that record set back into a new object vs  xml() of the element + loadXML.
// Both sides create their result objects in the loop and drop the previous ones, so the cost of
// freeing a 100,000-record tree is in every figure. Target: composition within 1.5 times the
// serialize-and-load figure beside it.
#include "util_KvornXML/KvornXml.h"

#include "automation/Text.h"
#include "xmldom/Dom.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using util_KvornXML::KvornXml;
using Message = automation::Ref<util_KvornXML::_KvornXml>;

constexpr int kRecords = 100000;

std::u16string RecordText(int records) {
  std::string text = "<KvornMSG>";
  for (int i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    text.append("<Line><Id>").append(n).append("</Id><Name>Item ").append(n);
    text.append(" &amp; co</Name><Qty>").append(n).append("</Qty></Line>");
  }
  text += "</KvornMSG>";
  return automation::FromUtf8(text);
}

Message Loaded(std::u16string_view text) {
  auto m = KvornXml::Create();
  m->loadXML(text);
  return m;
}

void BM_MergeMRS(benchmark::State& state) {
  const Message source = Loaded(RecordText(kRecords));
  Message target;
  for (auto _ : state) {
    target = Loaded(u"<Header><Id>1</Id></Header>");
    target->MergeMRS(u"Data/Orders", source);
  }
  if (target->GetMRSCount(u"/KvornMSG/Data/Orders").ToLong() != kRecords)
    state.SkipWithError("the merge lost records");
}
BENCHMARK(BM_MergeMRS)->Unit(benchmark::kMillisecond);

void BM_MergeMRS_SerializeAndLoad(benchmark::State& state) {
  const Message source = Loaded(RecordText(kRecords));
  Message target;
  for (auto _ : state) {
    target = KvornXml::Create();
    target->loadXML(source->GetXML());
  }
  benchmark::DoNotOptimize(target.get());
}
BENCHMARK(BM_MergeMRS_SerializeAndLoad)->Unit(benchmark::kMillisecond);

// The message the merge above produces: the record set sits at /KvornMSG/Data/Orders.
Message MergedMessage() {
  Message m = Loaded(u"<Header><Id>1</Id></Header>");
  m->MergeMRS(u"Data/Orders", Loaded(RecordText(kRecords)));
  return m;
}

void BM_ExtractMRS(benchmark::State& state) {
  const Message m = MergedMessage();
  Message extracted;
  for (auto _ : state)
    extracted = m->ExtractMRS(u"Data/Orders");
  if (extracted->GetCount() != kRecords)
    state.SkipWithError("the extraction lost records");
}
BENCHMARK(BM_ExtractMRS)->Unit(benchmark::kMillisecond);

void BM_ExtractMRS_SerializeAndLoad(benchmark::State& state) {
  const Message m = MergedMessage();
  const xmldom::Ref<xmldom::Node> orders = m->cloneNode()->selectSingleNode(u"Data/Orders");
  xmldom::Ref<xmldom::Document> copy;
  for (auto _ : state) {
    copy = xmldom::Document::create();
    copy->loadXML(orders->xml());
  }
  benchmark::DoNotOptimize(copy.get());
}
BENCHMARK(BM_ExtractMRS_SerializeAndLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
