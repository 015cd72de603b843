// Speed of the conversions at the edge of the process (automation::ToUtf8 / FromUtf8) on four
// kinds of text: ASCII (markup and numbers), Latin (Western European words, about one character
// in six outside ASCII), CJK (ideographs and kana, three bytes each) and emoji (surrogate
// pairs, four bytes each, between ASCII blanks). Each text is given at three sizes: about 64
// bytes of UTF-8 (a field value), 64 KiB, which stays in the cache, and 16 MiB, which does not.
// Throughput is counted in UTF-8 bytes for both directions (bytes_per_second; MB/s =
// bytes_per_second / 1e6).
#include "automation/Text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {

using automation::FromUtf8;
using automation::ToUtf8;

// One paragraph of each kind; a text is the paragraph repeated up to the asked size.
constexpr std::string_view kAscii =
    "<Line><Id>104729</Id><Sku>SKU-004711</Sku><Name>Item 4711</Name><Qty>12</Qty>"
    "<Price>398.11</Price><Cur>EUR</Cur><Date>2026-12-22</Date><Note>note 11</Note></Line>\n";
constexpr std::string_view kLatin =
    "Le cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 du caf\xC3\xA9 \xC3\xA0 c\xC3\xB4t\xC3\xA9 de la "
    "gare; die Gr\xC3\xB6\xC3\x9F\x65 der T\xC3\xBCr in M\xC3\xBCnchen; "
    "\xC3\x86r\xC3\xB8sk\xC3\xB8\x62ing p\xC3\xA5 Sj\xC3\xA6lland; se\xC3\xB1or "
    "Mu\xC3\xB1oz, a\xC3\xA7\xC3\xA3o e cora\xC3\xA7\xC3\xA3o.\n";
constexpr std::string_view kCjk =
    "\xE6\xBC\xA2\xE5\xAD\x97\xE4\xBB\xAE\xE5\x90\x8D\xE4\xBA\xA4\xE3\x81\x98\xE3\x82\x8A"
    "\xE6\x96\x87\xE3\x81\xAE\xE4\xBE\x8B\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\xE8\xA8\x98"
    "\xE9\x8C\xB2\xE3\x81\xA8\xE9\xA0\x85\xE7\x9B\xAE\xE3\x82\x92\xE8\xAA\xAD\xE3\x82\x80"
    "\xE3\x80\x82\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE5\x8D\x83\xE4\xBB\xA3\xE7\x94\xB0"
    "\xE5\x8C\xBA\xE3\x80\x82";
constexpr std::string_view kEmoji =
    "\xF0\x9F\x98\x80\xF0\x9F\x9A\x80 \xF0\x9F\x8E\x89\xF0\x9F\x91\x8D "
    "\xF0\x9F\x8C\x8D\xF0\x9F\x93\xA6\xF0\x9F\x94\xA5 \xF0\x9F\x98\x8E\xF0\x9F\x92\xA1 ";

// The paragraph repeated to at least `bytes` bytes; a text shorter than one paragraph is cut at
// the last character boundary within `bytes`.
std::string Repeat(std::string_view paragraph, size_t bytes) {
  std::string out;
  out.reserve(bytes + paragraph.size());
  while (out.size() < bytes)
    out.append(paragraph);
  if (bytes < paragraph.size()) {
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
      --cut;
    out.resize(cut);
  }
  return out;
}

void ToUtf8Bench(benchmark::State& state, std::string_view paragraph) {
  const std::string utf8 = Repeat(paragraph, static_cast<size_t>(state.range(0)));
  const std::u16string text = FromUtf8(utf8);
  for (auto _ : state) {
    std::string out = ToUtf8(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(utf8.size()));
}

void FromUtf8Bench(benchmark::State& state, std::string_view paragraph) {
  const std::string utf8 = Repeat(paragraph, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::u16string out = FromUtf8(utf8);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(utf8.size()));
}

constexpr int64_t kField = 64;
constexpr int64_t kCached = 64 << 10;
constexpr int64_t kLarge = 16 << 20;

#define KVORN_TEXT_BENCH(Name, Paragraph)                                                          \
  BENCHMARK_CAPTURE(ToUtf8Bench, Name, Paragraph)->Arg(kField)->Arg(kCached)->Arg(kLarge);         \
  BENCHMARK_CAPTURE(FromUtf8Bench, Name, Paragraph)->Arg(kField)->Arg(kCached)->Arg(kLarge)

KVORN_TEXT_BENCH(ascii, kAscii);
KVORN_TEXT_BENCH(latin, kLatin);
KVORN_TEXT_BENCH(cjk, kCjk);
KVORN_TEXT_BENCH(emoji, kEmoji);

} // namespace

BENCHMARK_MAIN();
