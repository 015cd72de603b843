// Loading a 100,000-record message through the strict parser and through the expat path, beside
// a bare expat pass over the same text with empty callbacks, in one run; then the same message
// with an internal subset (entities and attribute defaults) and as a UTF-8 file. Every loaded tree
// is checked (record count), so a broken load cannot look fast.
#include "automation/Text.h"
#include "xmldom/Dom.h"
#include "xmldom/parse/Load.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Every count check below rests on this number, and it also scales the item counters, so the text
// builder and the checks must go on sharing it.
constexpr int kRecords = 100'000;

// Zeros are added on the left up to width and a longer number is never cut: number(42, 6) gives
// 000042, while the default width of 0 adds nothing. The digits are ASCII, so widening them one by
// one yields correct UTF-16.
std::u16string number(int i, int width = 0) {
  std::string s = std::to_string(i);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return std::u16string(s.begin(), s.end());
}

// A header of two fields and records of eight short fields, as the message layer writes them.
const std::u16string& messageText() {
  // Built on the first call and then shared. Callers fetch the reference before their timed loop,
  // which keeps the building out of the figures.
  static const std::u16string text = [] {
    std::u16string s =
        u"<KvornMSG><Header><Date>2026-12-22</Date><Sender>Depot 7</Sender></Header>";
    for (int i = 0; i < kRecords; ++i) {
      // Record 10, for example, gets Id 10, Sku SKU-000010, the Smith name ending in 10, Qty 11,
      // Price 10.50 and the date 2026-12-11. The remainder by 28 keeps the day between 01 and 28.
      // subsetText() searches for the exact Smith and EUR spellings, so a change here must be
      // repeated there.
      s += u"<Line><Id>" + number(i) + u"</Id><Sku>SKU-" + number(i % 5000, 6) + u"</Sku><Name>" +
           (i % 10 == 0 ? u"Smith &amp; Sons " : u"Customer ") + number(i) + u"</Name><Qty>" +
           number(i % 97 + 1) + u"</Qty><Price>" + number(i % 1000) +
           u".50</Price><Cur>EUR</Cur><Date>2026-12-" + number(i % 28 + 1, 2) +
           u"</Date><Note>ok</Note></Line>";
    }
    s += u"</KvornMSG>";
    return s;
  }();
  return text;
}

// Counts the records and adds up the lengths of their field values.
size_t browse(const xmldom::Document& d, size_t& records) {
  size_t sum = 0;
  records = 0;
  // Takes the document's first child as the root, which fits only texts that start with the root
  // element; loadSubset() has a document type in front and walks from the last child instead. A
  // document without children yields zero records.
  const xmldom::Node* root = d.rawFirstChild();
  for (const xmldom::Node* line = root ? root->rawFirstChild() : nullptr; line;
       line = line->rawNextSibling()) {
    if (line->rawName()->qname != u"Line")
      continue;
    ++records;
    // Only the first child of a field is read, and an empty field adds nothing to the sum.
    for (const xmldom::Node* f = line->rawFirstChild(); f; f = f->rawNextSibling())
      if (const xmldom::Node* t = f->rawFirstChild())
        sum += t->rawValue().size();
  }
  return sum;
}

void setCounters(benchmark::State& state, size_t bytes) {
  state.SetItemsProcessed(state.iterations() * kRecords);
  // The callers pass the size of their own input: UTF-16 bytes for texts in memory, UTF-8 bytes
  // for the file. For this ASCII message the first is twice the second, so compare records per
  // second, not bytes, between the two groups.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// With walk set, each field value is visited as well; without it only the root's children are
// counted. The document lives inside the loop body, so creating and freeing the tree is part of
// each timing.
void loadText(benchmark::State& state, xmldom::ParserPath path, bool walk) {
  const std::u16string& text = messageText();
  for (auto _ : state) {
    xmldom::Ref<xmldom::Document> d = xmldom::Document::create();
    if (!xmldom::loadText(d.get(), text, path)) {
      // SkipWithError does not leave the loop by itself, hence the break after it here and in the
      // other loops.
      state.SkipWithError("the message did not load");
      break;
    }
    size_t records = 0;
    if (walk) {
      benchmark::DoNotOptimize(browse(*d, records));
    } else {
      const xmldom::Node* root = d->rawFirstChild();
      for (const xmldom::Node* n = root->rawFirstChild(); n; n = n->rawNextSibling())
        ++records;
      // The count above takes in every child of the root, 100,001 for a complete tree, so the
      // header has to come off before the comparison.
      --records; // the header
    }
    if (records != kRecords) {
      state.SkipWithError("the tree does not hold every record");
      break;
    }
  }
  setCounters(state, messageText().size() * sizeof(char16_t));
}

void BM_LoadXML_Strict(benchmark::State& state) {
  loadText(state, xmldom::ParserPath::Auto, false);
}
BENCHMARK(BM_LoadXML_Strict)->Unit(benchmark::kMillisecond);

void BM_LoadXML_ExpatPath(benchmark::State& state) {
  loadText(state, xmldom::ParserPath::Expat, false);
}
BENCHMARK(BM_LoadXML_ExpatPath)->Unit(benchmark::kMillisecond);

void BM_LoadXMLAndBrowse_Strict(benchmark::State& state) {
  loadText(state, xmldom::ParserPath::Auto, true);
}
BENCHMARK(BM_LoadXMLAndBrowse_Strict)->Unit(benchmark::kMillisecond);

void BM_LoadXMLAndBrowse_ExpatPath(benchmark::State& state) {
  loadText(state, xmldom::ParserPath::Expat, true);
}
BENCHMARK(BM_LoadXMLAndBrowse_ExpatPath)->Unit(benchmark::kMillisecond);

// A global because no user data is set on the parser, so the handlers have no other place to
// count. It must be reset before each parse.
int elements = 0;
void XMLCALL onStart(void*, const XML_Char*, const XML_Char**) {
  ++elements;
}
void XMLCALL onEnd(void*, const XML_Char*) {}
void XMLCALL onChars(void*, const XML_Char*, int) {}

void BM_ExpatEmptyCallbacks(benchmark::State& state) {
  const std::u16string& text = messageText();
  // The text is in native byte order and carries no byte order mark, so expat has to be told which
  // of the two encodings it gets.
  const char* encoding = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
  for (auto _ : state) {
    elements = 0;
    XML_Parser p = XML_ParserCreate(encoding);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onChars);
    // The whole text goes in as one final buffer. The length parameter is an int, which about 160
    // characters a record, roughly 32 MB in all, fits easily; a much larger kRecords would not.
    XML_Status st = XML_Parse(p, reinterpret_cast<const char*>(text.data()),
                              static_cast<int>(text.size() * sizeof(char16_t)), XML_TRUE);
    XML_ParserFree(p);
    // Four elements come from the root, the header and its two fields, and nine from each record,
    // the Line and its eight fields: 900,004 in total. The parser is already freed here, so the
    // break leaks nothing.
    if (st != XML_STATUS_OK || elements != 4 + kRecords * 9) {
      state.SkipWithError("expat refused the message");
      break;
    }
  }
  setCounters(state, messageText().size() * sizeof(char16_t));
}
BENCHMARK(BM_ExpatEmptyCallbacks)->Unit(benchmark::kMillisecond);

// A small message (a header of two fields and three records), loaded again and again: the
// parser's set-up counts here, not its scanning speed.
void loadSmall(benchmark::State& state, xmldom::ParserPath path) {
  const std::u16string text =
      u"<KvornMSG><Header><Date>2026-12-22</Date><Sender>Depot 7</Sender></Header>"
      u"<Line><Id>1</Id><Name>A</Name></Line><Line><Id>2</Id><Name>B</Name></Line>"
      u"<Line><Id>3</Id><Name>C &amp; D</Name></Line></KvornMSG>";
  for (auto _ : state) {
    xmldom::Ref<xmldom::Document> d = xmldom::Document::create();
    size_t records = 0;
    // The comma runs browse() for the count it leaves in records, and only after a successful
    // load.
    if (!xmldom::loadText(d.get(), text, path) || (browse(*d, records), records != 3)) {
      state.SkipWithError("the small message did not load");
      break;
    }
  }
  // One item is one message here, not one record.
  state.SetItemsProcessed(state.iterations());
}

void BM_SmallMessage_Strict(benchmark::State& state) {
  loadSmall(state, xmldom::ParserPath::Auto);
}
BENCHMARK(BM_SmallMessage_Strict);

void BM_SmallMessage_ExpatPath(benchmark::State& state) {
  loadSmall(state, xmldom::ParserPath::Expat);
}
BENCHMARK(BM_SmallMessage_ExpatPath);

// The message with an internal subset: an entity in the name of every tenth record and an
// attribute default on every record, as a message that declares its vocabulary carries them.
const std::u16string& subsetText() {
  static const std::u16string text = [] {
    // The ampersand in co is escaped twice: the declaration resolves the outer reference, and the
    // inner one is resolved when the entity is used, giving a literal ampersand. Escaped once, it
    // would leave a bare ampersand in the replacement text, which is not well-formed.
    std::u16string s = u"<!DOCTYPE KvornMSG [\n<!ELEMENT KvornMSG (Header, Line*)>\n"
                       u"<!ENTITY co \"Smith &#38;#38; Sons\">\n<!ENTITY cur \"EUR\">\n"
                       u"<!ATTLIST Line kind CDATA \"order\" state (open|done) \"open\">\n]>";
    const std::u16string& plain = messageText();
    std::u16string body = plain;
    // Every "Smith &amp; Sons " becomes "&co; ", every currency "&cur;".
    auto replaceAll = [&body](std::u16string_view from, std::u16string_view to) {
      std::u16string out;
      out.reserve(body.size());
      size_t at = 0;
      // Copies the stretch before each match, then the replacement, and resumes behind the match.
      // Building a new string keeps this to one pass, where replacing in place would shift the
      // tail for each of the 100,000 currencies.
      for (size_t f; (f = body.find(from, at)) != std::u16string::npos; at = f + from.size())
        out.append(body, at, f - at).append(to);
      out.append(body, at, std::u16string::npos);
      body.swap(out);
    };
    replaceAll(u"Smith &amp; Sons ", u"&co; ");
    replaceAll(u"<Cur>EUR</Cur>", u"<Cur>&cur;</Cur>");
    return s + body;
  }();
  return text;
}

// Loads the message with its internal subset; every record must carry its defaulted attributes.
void loadSubset(benchmark::State& state, xmldom::ParserPath path) {
  const std::u16string& text = subsetText();
  for (auto _ : state) {
    xmldom::Ref<xmldom::Document> d = xmldom::Document::create();
    if (!xmldom::loadText(d.get(), text, path)) {
      state.SkipWithError("the message did not load");
      break;
    }
    // The document type comes before the root element in this text, so the root is the last child.
    const xmldom::Node* root = d->rawLastChild();
    size_t records = 0, sum = 0;
    for (const xmldom::Node* line = root->rawFirstChild(); line; line = line->rawNextSibling()) {
      if (line->rawName()->qname != u"Line")
        continue;
      ++records;
      for (const xmldom::Node* f = line->rawFirstChild(); f; f = f->rawNextSibling())
        if (const xmldom::Node* t = f->rawFirstChild())
          sum += t->rawValue().size();
    }
    benchmark::DoNotOptimize(sum);
    const xmldom::Node* line = root->rawLastChild();
    // The defaults are tested on the last record. The text writes no attributes itself, so the
    // value can only come from the declaration, and kind, declared first, is expected as the first
    // attribute.
    if (records != kRecords || !line->rawFirstAttribute() ||
        line->rawFirstAttribute()->rawValue() != u"order") {
      state.SkipWithError("the tree does not hold every record with its defaults");
      break;
    }
  }
  setCounters(state, subsetText().size() * sizeof(char16_t));
}

void BM_LoadXMLWithSubset_Strict(benchmark::State& state) {
  loadSubset(state, xmldom::ParserPath::Auto);
}
BENCHMARK(BM_LoadXMLWithSubset_Strict)->Unit(benchmark::kMillisecond);

void BM_LoadXMLWithSubset_ExpatPath(benchmark::State& state) {
  loadSubset(state, xmldom::ParserPath::Expat);
}
BENCHMARK(BM_LoadXMLWithSubset_ExpatPath)->Unit(benchmark::kMillisecond);

// The message as a UTF-8 file, removed at exit.
class MessageFile {
public:
  MessageFile() {
    // The process id keeps two runs at the same time from writing to the same file.
    path_ = std::filesystem::temp_directory_path() /
            ("kvorn_strict_bench_" + std::to_string(::getpid()) + ".xml");
    std::string bytes = automation::ToUtf8(messageText());
    size_ = bytes.size();
    // The temporary stream is flushed and closed at the end of this statement, before anything
    // loads the file. Binary mode keeps the bytes on disk equal to size_.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~MessageFile() { std::filesystem::remove(path_); }
  std::u16string path() const { return automation::FromUtf8(path_.string()); }
  size_t size() const { return size_; }

private:
  std::filesystem::path path_;
  size_t size_ = 0;
};

void loadFile(benchmark::State& state, xmldom::ParserPath path) {
  // Static, so the file is written once, before the first timed loop, and serves both parser
  // paths; its destructor removes it at normal exit.
  static const MessageFile file;
  std::u16string name = file.path();
  for (auto _ : state) {
    xmldom::Ref<xmldom::Document> d = xmldom::Document::create();
    size_t records = 0;
    if (!xmldom::loadFile(d.get(), name, path) || (browse(*d, records), records != kRecords)) {
      state.SkipWithError("the file did not load in full");
      break;
    }
  }
  setCounters(state, file.size());
}

void BM_LoadUtf8File_Strict(benchmark::State& state) {
  loadFile(state, xmldom::ParserPath::Auto);
}
BENCHMARK(BM_LoadUtf8File_Strict)->Unit(benchmark::kMillisecond);

void BM_LoadUtf8File_ExpatPath(benchmark::State& state) {
  loadFile(state, xmldom::ParserPath::Expat);
}
BENCHMARK(BM_LoadUtf8File_ExpatPath)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
