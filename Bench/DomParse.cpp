// Loading and serializing a message of 100,000 records, beside a bare expat pass over the same
// text with empty callbacks (the floor any tree built on expat stands on).
#include "xmldom/Dom.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <bit>
#include <string>

namespace {

constexpr int kRecords = 100'000;

// Builds the text once, on the first call, and hands out the same string afterwards. The
// benchmarks call it before their loops, so the building is not timed.
const std::u16string& messageText() {
  static const std::u16string text = [] {
    std::u16string s = u"<KvornMSG><Header><Date>2026-12-22</Date><Kind>orders</Kind></Header>";
    for (int i = 0; i < kRecords; ++i) {
      std::u16string n;
      // Decimal digits are ASCII, so widening each char gives the right UTF-16 unit.
      for (char c : std::to_string(i))
        n += static_cast<char16_t>(c);
      s += u"<Line><Id>" + n + u"</Id><Name>Customer &amp; Co " + n +
           u"</Name><Amount>1234.50</Amount><Flag>Y</Flag></Line>";
    }
    s += u"</KvornMSG>";
    return s;
  }();
  return text;
}

void setCounters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kRecords);
  // Bytes are counted as UTF-16 storage, two per code unit, in all the benchmarks here, so their
  // throughput figures compare directly.
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(messageText().size() * sizeof(char16_t)));
}

void BM_LoadXML(benchmark::State& state) {
  const std::u16string& text = messageText();
  for (auto _ : state) {
    // The document lives for one iteration, so creating it and releasing its tree are part of the
    // figure.
    xmldom::Ref<xmldom::Document> d = xmldom::Document::create();
    bool ok = d->loadXML(text);
    benchmark::DoNotOptimize(ok);
    if (!ok)
      state.SkipWithError("the message did not parse");
  }
  setCounters(state);
}
BENCHMARK(BM_LoadXML)->Unit(benchmark::kMillisecond);

void BM_Xml(benchmark::State& state) {
  xmldom::Ref<xmldom::Document> d = xmldom::Document::create();
  // Parsed once before the loop, which leaves only the serialization in the timing.
  if (!d->loadXML(messageText()))
    state.SkipWithError("the message did not parse");
  for (auto _ : state) {
    std::u16string out = d->xml();
    benchmark::DoNotOptimize(out.data());
  }
  setCounters(state);
}
BENCHMARK(BM_Xml)->Unit(benchmark::kMillisecond);

void XMLCALL onStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL onEnd(void*, const XML_Char*) {}
void XMLCALL onChars(void*, const XML_Char*, int) {}

void BM_ExpatEmptyCallbacks(benchmark::State& state) {
  const std::u16string& text = messageText();
  // The text carries no byte order mark, so expat has to be told the order in which this machine
  // stores char16_t.
  const char* encoding = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreate(encoding);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onChars);
    // Everything goes in as one final buffer. The length is an int counted in bytes: about 100
    // units per record gives some 20 MB, well within range.
    XML_Status st = XML_Parse(p, reinterpret_cast<const char*>(text.data()),
                              static_cast<int>(text.size() * sizeof(char16_t)), XML_TRUE);
    XML_ParserFree(p);
    if (st != XML_STATUS_OK)
      state.SkipWithError("expat refused the message");
  }
  setCounters(state);
}
BENCHMARK(BM_ExpatEmptyCallbacks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
