// Differential fuzzing of the two parsers: the same input through the strict parser and through
// expat must give the same verdict and, when accepted, the same serialized tree (but for names
// only the fifth edition allows, which expat refuses). The first byte
// chooses how the rest is read: as the bytes of a file, as UTF-8 text given to loadXML, or as
// raw UTF-16 units given to loadXML (so unpaired surrogates and the like reach it too).
#include "automation/Error.h"
#include "automation/Text.h"
#include "xmldom/Dom.h"
#include "xmldom/parse/Load.h"
#include "xmldom/parse/OlderNames.h"
#include "xmldom/parse/StrictParse.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using xmldom::Document;
using xmldom::ParseError;
using xmldom::ParserPath;
using xmldom::Ref;
using xmldom::StrictOutcome;

[[noreturn]] void disagree(const char* what, const Ref<Document>& strict,
                           const ParseError& strictError, const Ref<Document>& expat, bool strictOk,
                           bool expatOk) {
  auto printable = [](const std::u16string& s) {
    try {
      return automation::ToUtf8(s);
    } catch (const automation::Error&) {
      return std::string("(not printable)");
    }
  };
  auto text = [&](const Ref<Document>& d, bool ok) {
    return printable(ok ? d->xml() : d == strict ? strictError.reason : d->parseError().reason);
  };
  std::fprintf(stderr, "%s\nstrict %s: %s\nexpat %s: %s\n", what, strictOk ? "accepted" : "refused",
               text(strict, strictOk).c_str(), expatOk ? "accepted" : "refused",
               text(expat, expatOk).c_str());
  std::abort();
}

void compare(const Ref<Document>& strict, StrictOutcome outcome, const ParseError& strictError,
             const Ref<Document>& expat, bool expatOk) {
  bool strictOk = outcome == StrictOutcome::Parsed;
  // The one known difference: expat's name tables are older than the fifth edition's, so a
  // document with names only the fifth edition allows is taken by the strict parser alone.
  if (strictOk && !expatOk && !xmldom::older::namesHoldOnlyOlderChars(*strict))
    return;
  if (strictOk != expatOk)
    disagree("the parsers disagree on the verdict", strict, strictError, expat, strictOk, expatOk);
  if (strictOk && strict->xml() != expat->xml())
    disagree("the parsers build different trees", strict, strictError, expat, strictOk, expatOk);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  unsigned mode = data[0] % 3;
  ++data;
  --size;
  Ref<Document> strict = Document::create();
  Ref<Document> expat = Document::create();
  ParseError error;
  if (mode == 0) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    StrictOutcome r = xmldom::strictParseFile(*strict, bytes, error);
    bool ok = xmldom::loadBytes(expat.get(), bytes, ParserPath::Expat);
    compare(strict, r, error, expat, ok);
    return 0;
  }
  std::u16string text;
  if (mode == 1) {
    try {
      text = automation::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const automation::Error&) {
      return 0;
    }
  } else {
    text.resize(size / 2);
    if (!text.empty())
      std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
  }
  StrictOutcome r = xmldom::strictParseText(*strict, text, error);
  bool ok = xmldom::loadText(expat.get(), text, ParserPath::Expat);
  compare(strict, r, error, expat, ok);
  return 0;
}
