// UTF-8 in and out of a message: the byte entry points (MessageBytes.h) against what a client
// did without them, the interface's UTF-16 text plus automation::FromUtf8 / ToUtf8. The message
// is the peer comparison's: a header and 100,000 records of eight short ASCII fields (16.5 MB
// as UTF-8); "Mixed" runs use values past ASCII (Latin, CJK, emoji) in every fourth record.
//
// Each benchmark reports, beside the time, the system time per iteration (sys_ms: page faults
// and the kernel zeroing fresh pages) and the UTF-8 bytes produced or read per second. A
// client's output string is kept across iterations where the route lets it be used again (the
// byte entry points); the UTF-16 route returns a new string each call.
//
// Browsing: TagsCount / Tags(i, elTag_Value) over every record, Query by name, and the DOM's own
// walk over the same fields (the floor: a child walk plus reading each value) per field.
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/MessageBytes.h"
#include "util_KvornXML/MessageViews.h"

#include "automation/Text.h"
#include "xmldom/Dom.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

using util_KvornXML::_KvornXml;
using util_KvornXML::KvornXml;
using Message = automation::Ref<util_KvornXML::_KvornXml>;

constexpr int kRecords = 100000;
constexpr std::array<const char*, 8> kFields = {"Id",    "Sku", "Name", "Qty",
                                                "Price", "Cur", "Date", "Note"};

// The values of record r; mixed: every fourth record holds text past ASCII.
std::array<std::string, 8> Values(int r, bool mixed) {
  static const char* const currencies[] = {"EUR", "USD", "CHF"};
  char sku[16], price[16], date[16];
  std::snprintf(sku, sizeof sku, "SKU-%06d", static_cast<int>((r * 7919LL) % 1000000));
  std::snprintf(price, sizeof price, "%d.%02d", static_cast<int>((r * 37LL) % 1000), r % 100);
  std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + r % 12, 1 + r % 28);
  std::string name = "Item " + std::to_string(r % 5000);
  std::string note = "note " + std::to_string(r % 100);
  if (mixed && r % 4 == 0) {
    name = "Caf\xC3\xA9 cr\xC3\xA8me " + std::to_string(r % 5000);
    note = "\xE6\xB3\xA8\xE6\x84\x8F \xF0\x9F\x98\x80 " + std::to_string(r % 100);
  }
  return {std::to_string(r + 1), sku,  name, std::to_string(1 + r % 20), price,
          currencies[r % 3],     date, note};
}

const std::string& MessageText(bool mixed) {
  static std::string texts[2];
  std::string& out = texts[mixed];
  if (!out.empty())
    return out;
  out = "<KvornMSG><Header><Date>2026-12-22</Date><Sender>Warehouse North</Sender></Header>";
  for (int r = 0; r < kRecords; ++r) {
    const auto v = Values(r, mixed);
    out += "<Line>";
    for (size_t f = 0; f < kFields.size(); ++f)
      out.append("<")
          .append(kFields[f])
          .append(">")
          .append(v[f])
          .append("</")
          .append(kFields[f])
          .append(">");
    out += "</Line>";
  }
  out += "</KvornMSG>";
  return out;
}

Message Loaded(bool mixed) {
  Message m = KvornXml::Create();
  m->loadXML(automation::FromUtf8(MessageText(mixed)));
  return m;
}

double SystemSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6;
}

// Counts the system time of the timed loop.
struct SystemTime {
  explicit SystemTime(benchmark::State& s) : state(s), start(SystemSeconds()) {}
  ~SystemTime() {
    state.counters["sys_ms"] = benchmark::Counter((SystemSeconds() - start) * 1e3 /
                                                  static_cast<double>(state.iterations()));
  }
  benchmark::State& state;
  double start;
};

void Bytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// --- Serialize: GetXML's text as UTF-8 ---

// The UTF-16 member's text converted, against the byte entry point into one reused string.
template <std::u16string (_KvornXml::*Member)()> void ConvertedText(benchmark::State& state) {
  Message m = Loaded(state.range(0) != 0);
  size_t bytes = 0;
  SystemTime sys(state);
  for (auto _ : state) {
    const std::string out = automation::ToUtf8(((*m).*Member)());
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state, bytes);
}
template <void (*Entry)(_KvornXml&, std::string&)> void ByteText(benchmark::State& state) {
  Message m = Loaded(state.range(0) != 0);
  std::string out;
  SystemTime sys(state);
  for (auto _ : state) {
    Entry(*m, out);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state, out.size());
}

void BM_Serialize_XmlThenToUtf8(benchmark::State& state) {
  ConvertedText<&_KvornXml::XML>(state);
}
BENCHMARK(BM_Serialize_XmlThenToUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Serialize_GetXmlUtf8(benchmark::State& state) {
  ByteText<static_cast<void (*)(_KvornXml&, std::string&)>(util_KvornXML::GetXmlUtf8)>(state);
}
BENCHMARK(BM_Serialize_GetXmlUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The UTF-16 text itself, which the UTF-8 writer must not have slowed.
void BM_Serialize_XmlUtf16(benchmark::State& state) {
  Message m = Loaded(state.range(0) != 0);
  size_t units = 0;
  SystemTime sys(state);
  for (auto _ : state) {
    const std::u16string out = m->XML();
    units = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state, units * 2);
}
BENCHMARK(BM_Serialize_XmlUtf16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- W1: build the message, then its UTF-8 text ---

template <bool kBytes> void BuildAndSerialize(benchmark::State& state) {
  std::vector<std::array<std::u16string, 8>> values;
  for (int r = 0; r < kRecords; ++r) {
    auto& w = values.emplace_back();
    const auto v = Values(r, false);
    for (size_t f = 0; f < 8; ++f)
      w[f] = automation::FromUtf8(v[f]);
  }
  std::array<std::u16string, 8> names;
  for (size_t f = 0; f < 8; ++f)
    names[f] = automation::AsciiToUtf16(kFields[f]);
  std::string out;
  SystemTime sys(state);
  for (auto _ : state) {
    Message m = KvornXml::Create();
    m->Generate(u"Header/Date", u"2026-12-22");
    m->Generate(u"Header/Sender", u"Warehouse North");
    for (const auto& record : values) {
      m->AddNew();
      for (size_t f = 0; f < 8; ++f)
        m->Generate(names[f], record[f]);
      m->Update();
    }
    if constexpr (kBytes)
      util_KvornXML::GetXmlUtf8(*m, out);
    else
      out = automation::ToUtf8(m->GetXML());
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state, out.size());
}
void BM_W1_BuildThenXmlToUtf8(benchmark::State& state) {
  BuildAndSerialize<false>(state);
}
void BM_W1_BuildThenGetXmlUtf8(benchmark::State& state) {
  BuildAndSerialize<true>(state);
}
BENCHMARK(BM_W1_BuildThenXmlToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_W1_BuildThenGetXmlUtf8)->Unit(benchmark::kMillisecond);

// --- Load from UTF-8 bytes in memory ---

void BM_Load_FromUtf8ThenLoadXML(benchmark::State& state) {
  const std::string& text = MessageText(state.range(0) != 0);
  SystemTime sys(state);
  for (auto _ : state) {
    Message m = KvornXml::Create();
    m->loadXML(automation::FromUtf8(text));
    benchmark::DoNotOptimize(m.get());
  }
  Bytes(state, text.size());
}
BENCHMARK(BM_Load_FromUtf8ThenLoadXML)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Load_LoadXmlUtf8(benchmark::State& state) {
  const std::string& text = MessageText(state.range(0) != 0);
  SystemTime sys(state);
  for (auto _ : state) {
    Message m = KvornXml::Create();
    util_KvornXML::LoadXmlUtf8(*m, text);
    benchmark::DoNotOptimize(m.get());
  }
  Bytes(state, text.size());
}
BENCHMARK(BM_Load_LoadXmlUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- W4: PrettyXML's text as UTF-8 ---

void BM_Pretty_PrettyXMLThenToUtf8(benchmark::State& state) {
  ConvertedText<&_KvornXml::PrettyXML>(state);
}
BENCHMARK(BM_Pretty_PrettyXMLThenToUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Pretty_PrettyXmlUtf8(benchmark::State& state) {
  ByteText<static_cast<void (*)(_KvornXml&, std::string&)>(util_KvornXML::PrettyXmlUtf8)>(state);
}
BENCHMARK(BM_Pretty_PrettyXmlUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct CountingSink final : util_KvornXML::ByteSink {
  size_t bytes = 0;
  void write(const char* data, size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
  }
};

void BM_Pretty_PrettyXmlUtf8ToSink(benchmark::State& state) {
  Message m = Loaded(state.range(0) != 0);
  size_t bytes = 0;
  SystemTime sys(state);
  for (auto _ : state) {
    CountingSink sink;
    util_KvornXML::PrettyXmlUtf8(*m, sink);
    bytes = sink.bytes;
  }
  Bytes(state, bytes);
}
BENCHMARK(BM_Pretty_PrettyXmlUtf8ToSink)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Pretty_PrettyXMLUtf16(benchmark::State& state) {
  Message m = Loaded(state.range(0) != 0);
  size_t units = 0;
  SystemTime sys(state);
  for (auto _ : state) {
    const std::u16string out = m->PrettyXML();
    units = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state, units * 2);
}
BENCHMARK(BM_Pretty_PrettyXMLUtf16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- Browsing, per field ---

void Fields(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kRecords * 8);
}

void BM_Browse_TagsCountTags(benchmark::State& state) {
  Message m = Loaded(false);
  m->SetIntStatus(util_KvornXML::stsRecordSet);
  size_t chars = 0;
  for (auto _ : state) {
    chars = 0;
    for (m->MoveFirst(); !m->IsEOF(); m->MoveNext()) {
      const int16_t n = m->TagsCount();
      for (int16_t i = 0; i < n; ++i)
        chars += m->Tags(i, util_KvornXML::elTag_Value).size();
    }
  }
  benchmark::DoNotOptimize(chars);
  Fields(state);
}
BENCHMARK(BM_Browse_TagsCountTags)->Unit(benchmark::kMillisecond);

void BM_Browse_QueryByName(benchmark::State& state) {
  Message m = Loaded(false);
  m->SetIntStatus(util_KvornXML::stsRecordSet);
  std::array<std::u16string, 8> names;
  for (size_t f = 0; f < 8; ++f)
    names[f] = automation::AsciiToUtf16(kFields[f]);
  size_t chars = 0;
  for (auto _ : state) {
    chars = 0;
    for (m->MoveFirst(); !m->IsEOF(); m->MoveNext())
      for (const auto& name : names)
        chars += m->Query(name).size();
  }
  benchmark::DoNotOptimize(chars);
  Fields(state);
}
BENCHMARK(BM_Browse_QueryByName)->Unit(benchmark::kMillisecond);

void BM_Browse_TagsCountTagsView(benchmark::State& state) {
  Message m = Loaded(false);
  m->SetIntStatus(util_KvornXML::stsRecordSet);
  size_t chars = 0;
  for (auto _ : state) {
    chars = 0;
    for (m->MoveFirst(); !m->IsEOF(); m->MoveNext()) {
      const int16_t n = m->TagsCount();
      for (int16_t i = 0; i < n; ++i)
        chars += util_KvornXML::TagsView(*m, i, util_KvornXML::elTag_Value).size();
    }
  }
  benchmark::DoNotOptimize(chars);
  Fields(state);
}
BENCHMARK(BM_Browse_TagsCountTagsView)->Unit(benchmark::kMillisecond);

void BM_Browse_QueryViewByName(benchmark::State& state) {
  Message m = Loaded(false);
  m->SetIntStatus(util_KvornXML::stsRecordSet);
  std::array<std::u16string, 8> names;
  for (size_t f = 0; f < 8; ++f)
    names[f] = automation::AsciiToUtf16(kFields[f]);
  size_t chars = 0;
  for (auto _ : state) {
    chars = 0;
    for (m->MoveFirst(); !m->IsEOF(); m->MoveNext())
      for (const auto& name : names)
        chars += util_KvornXML::QueryView(*m, name).size();
  }
  benchmark::DoNotOptimize(chars);
  Fields(state);
}
BENCHMARK(BM_Browse_QueryViewByName)->Unit(benchmark::kMillisecond);

// The floor: the DOM's raw child walk over the records, reading each field's value in place.
void BM_Browse_DomChildWalk(benchmark::State& state) {
  Message m = Loaded(false);
  const auto doc = m->cloneNode()->ownerDocument();
  size_t chars = 0;
  for (auto _ : state) {
    chars = 0;
    for (const xmldom::Node* line = doc->documentElement()->rawFirstChild(); line;
         line = line->rawNextSibling())
      for (const xmldom::Node* f = line->rawFirstChild(); f; f = f->rawNextSibling())
        if (const xmldom::Node* t = f->rawFirstChild())
          chars += t->rawValue().size();
  }
  benchmark::DoNotOptimize(chars);
  Fields(state);
}
BENCHMARK(BM_Browse_DomChildWalk)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
