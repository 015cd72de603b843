// Walking a record set: the object's cursor (MoveNext, IsEOF and 8 Query calls per record)
// against the same walk done directly on the DOM (item(i) of the record list and
// selectSingleNode("Fk/text()") per field). Both run on the same message, in one run; the
// per_record counter is the time per record, and the two sizes show that it stays flat.
#include "util_KvornXML/KvornXml.h"
#include "xmldom/Dom.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

constexpr int kFields = 8;

const std::array<std::u16string, kFields>& FieldNames() {
  static const std::array<std::u16string, kFields> names = [] {
    std::array<std::u16string, kFields> n;
    for (int f = 0; f < kFields; ++f)
      n[f].append(u"F").push_back(static_cast<char16_t>(u'0' + f));
    return n;
  }();
  return names;
}

std::u16string Message(int records) {
  std::u16string xml = u"<KvornMSG><Header><Date>2026-12-22</Date></Header>";
  for (int r = 0; r < records; ++r) {
    xml.append(u"<Line>");
    for (const std::u16string& name : FieldNames()) {
      xml.append(u"<").append(name).append(u">v");
      xml.push_back(static_cast<char16_t>(u'a' + r % 26));
      xml.append(u"</").append(name).append(u">");
    }
    xml.append(u"</Line>");
  }
  xml.append(u"</KvornMSG>");
  return xml;
}

void PerRecord(benchmark::State& state, int records) {
  state.counters["per_record"] = benchmark::Counter(
      records, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CursorWalk(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  auto obj = util_KvornXML::KvornXml::Create();
  obj->loadXML(Message(records));
  obj->SetIntStatus(util_KvornXML::stsRecordSet);
  obj->MoveFirst(); // selects the record list once, outside the timing
  if (obj->GetCount() != records)
    state.SkipWithError("the record list does not hold every record");
  for (auto _ : state) {
    size_t chars = 0;
    for (obj->MoveFirst(); !obj->IsEOF(); obj->MoveNext())
      for (const std::u16string& name : FieldNames())
        chars += obj->Query(name).size();
    benchmark::DoNotOptimize(chars);
  }
  PerRecord(state, records);
}

void BM_DirectDomWalk(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  auto doc = xmldom::Document::create();
  doc->loadXML(Message(records));
  auto lines = doc->selectNodes(u"KvornMSG/Line");
  if (lines->length() != records)
    state.SkipWithError("the record list does not hold every record");
  std::array<std::u16string, kFields> patterns;
  for (int f = 0; f < kFields; ++f)
    patterns[f].append(FieldNames()[f]).append(u"/text()");
  for (auto _ : state) {
    size_t chars = 0;
    const int32_t count = lines->length();
    for (int32_t i = 0; i < count; ++i) {
      const xmldom::Ref<xmldom::Node> record = lines->item(i);
      for (const std::u16string& pattern : patterns) {
        const xmldom::Ref<xmldom::Node> text = record->selectSingleNode(pattern);
        chars += text ? text->nodeValue().size() : 0;
      }
    }
    benchmark::DoNotOptimize(chars);
  }
  PerRecord(state, records);
}

BENCHMARK(BM_CursorWalk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectDomWalk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
