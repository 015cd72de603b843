// Selection patterns on a message with many records: the lookups the library makes per field
// (first match on the document, in record context, indexed steps), whole lists, '//' walks,
// filters, and the cost of a cached versus a fresh compilation.
#include "automation/Text.h"
#include "xmldom/Dom.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using xmldom::Document;
using xmldom::Node;
using xmldom::Ref;

Ref<Document> message(int64_t records) {
  std::string xml = "<KvornMSG><Header><Date>2024-01-02</Date></Header>";
  // Qty cycles through 0 to 99, so a test such as Qty > 50 holds for 49 records in every hundred
  // (51 to 99), or 490 of 1000.
  for (int64_t i = 0; i < records; ++i)
    xml += "<Line><Name>n" + std::to_string(i) + "</Name><Qty>" + std::to_string(i % 100) +
           "</Qty></Line>";
  // Placed after the records, so that a lookup of Total has all of them in front of it.
  xml += "<Trailer><Total>1</Total></Trailer></KvornMSG>";
  Ref<Document> d = Document::create();
  d->loadXML(automation::FromUtf8(xml));
  return d;
}

void singleNode(benchmark::State& state, const char16_t* pattern) {
  Ref<Document> d = message(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(d->selectSingleNode(pattern));
}

// Times the selection together with length(), which needs the full number of matches. Items are
// counted as records in the message, not as matches, so the rates of different patterns share one
// base.
void nodeList(benchmark::State& state, const char16_t* pattern) {
  Ref<Document> d = message(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(d->selectNodes(pattern)->length());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FieldText(benchmark::State& s) {
  singleNode(s, u"/KvornMSG/Header/Date/text()");
}
// Trailer is the last child of the root. Set beside BM_FieldText, whose target comes first, the
// two sizes show what passing over the records costs.
void BM_FieldAfterRecords(benchmark::State& s) {
  singleNode(s, u"/KvornMSG/Trailer/Total");
}
// The index needs a message of more than 500 records, hence the smallest size of 1000.
void BM_IndexedRecord(benchmark::State& s) {
  singleNode(s, u"KvornMSG/Line[500]/Name/text()");
}
void BM_RecordList(benchmark::State& s) {
  nodeList(s, u"KvornMSG/Line");
}
void BM_AnyDepth(benchmark::State& s) {
  nodeList(s, u"//Name");
}
void BM_AnyDepthInTheMiddle(benchmark::State& s) {
  nodeList(s, u"/KvornMSG//Line/Qty");
}
void BM_NumericFilter(benchmark::State& s) {
  nodeList(s, u"/KvornMSG/Line[Qty > 50]");
}
// All Line elements share one parent, so the filter has to be settled over a single group of
// 100,000 candidates.
void BM_LastPerParent(benchmark::State& s) {
  nodeList(s, u"//Line[end()]");
}
// Name and Qty alternate in document order, so the results of the two operands interleave
// throughout instead of following one another. There are two matches per record.
void BM_UnionMerge(benchmark::State& s) {
  nodeList(s, u"//Qty | //Name");
}

void BM_RecordContext(benchmark::State& state) {
  Ref<Document> d = message(state.range(0));
  // Takes the record in the middle of the list (item 50,000 of 100,000) before the loop, so the
  // timing covers just the relative lookup.
  Ref<Node> line = d->selectNodes(u"KvornMSG/Line")->item(static_cast<int32_t>(state.range(0) / 2));
  for (auto _ : state)
    benchmark::DoNotOptimize(line->selectSingleNode(u"Name/text()"));
}

void BM_CompileEveryTime(benchmark::State& state) {
  // Ten records keep the evaluation short, so that compiling the pattern carries most of the
  // weight.
  Ref<Document> d = message(10);
  // Changes the index in the pattern, giving 100,000 different texts before one comes back.
  // Putting the text together is inside the timing too.
  int64_t i = 0;
  for (auto _ : state) {
    // A new text each time defeats the cache.
    std::u16string p = u"/KvornMSG/Line[" + automation::AsciiToUtf16(std::to_string(i++ % 100000)) +
                       u"][Qty > 3 and Name != 'x']/Name/text()";
    benchmark::DoNotOptimize(d->selectSingleNode(p));
  }
}

// A pattern of the same shape as in BM_CompileEveryTime, but with a constant text; the gap between
// the two is mainly the compilation.
void BM_CompileCached(benchmark::State& state) {
  Ref<Document> d = message(10);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        d->selectSingleNode(u"/KvornMSG/Line[3][Qty > 3 and Name != 'x']/Name/text()"));
}

BENCHMARK(BM_FieldText)->Arg(100)->Arg(100000);
BENCHMARK(BM_FieldAfterRecords)->Arg(100)->Arg(100000);
BENCHMARK(BM_IndexedRecord)->Arg(1000)->Arg(100000);
BENCHMARK(BM_RecordContext)->Arg(100000);
BENCHMARK(BM_RecordList)->Arg(1000)->Arg(100000);
BENCHMARK(BM_AnyDepth)->Arg(1000)->Arg(100000);
BENCHMARK(BM_AnyDepthInTheMiddle)->Arg(1000)->Arg(100000);
BENCHMARK(BM_NumericFilter)->Arg(1000)->Arg(100000);
BENCHMARK(BM_LastPerParent)->Arg(100000);
BENCHMARK(BM_UnionMerge)->Arg(1000)->Arg(100000);
BENCHMARK(BM_CompileEveryTime);
BENCHMARK(BM_CompileCached);

} // namespace

BENCHMARK_MAIN();
