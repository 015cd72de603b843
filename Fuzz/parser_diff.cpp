// Differential fuzzing of the two parsers: the same input through the strict parser and through
// expat must give the same verdict and, when accepted, the same serialized tree (but for names
// only the fifth edition allows, which expat refuses). The first byte
// chooses how the rest is read: as the bytes of a file, as UTF-8 text given to loadXML, or as
// raw UTF-16 units given to loadXML (so unpaired surrogates and the like reach it too).
//
// UTF-8 text is also given as it is to the byte entry points: on either parser it must give what
// the text converted to UTF-16 gives (the verdict, the place and reason of a refusal, the tree),
// ill-formed UTF-8 must not parse, and a message loaded from the bytes must serialize and lay out
// as UTF-8 exactly as the UTF-16 text converted.
#include "automation/Error.h"
#include "automation/Text.h"
#include "util_KvornXML/KvornXml.h"
#include "util_KvornXML/MessageBytes.h"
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

// A text and its UTF-8 bytes, each loaded by the default path: the same result.
void compareUtf8Entry(std::string_view bytes, const std::u16string& text) {
  Ref<Document> wide = Document::create();
  Ref<Document> narrow = Document::create();
  const bool wideOk = wide->loadXML(text);
  const bool narrowOk = narrow->loadXMLUtf8(bytes);
  const ParseError& we = wide->parseError();
  const ParseError& ne = narrow->parseError();
  if (wideOk != narrowOk)
    disagree("loadXMLUtf8 and loadXML disagree on the verdict", wide, we, narrow, wideOk, narrowOk);
  if (!wideOk && (we.reason != ne.reason || we.line != ne.line || we.linepos != ne.linepos ||
                  we.errorCode != ne.errorCode))
    disagree("loadXMLUtf8 and loadXML refuse differently", wide, we, narrow, false, false);
  if (!wideOk)
    return;
  std::string out;
  narrow->xmlUtf8(out);
  if (out != automation::ToUtf8(wide->xml()))
    disagree("xmlUtf8 is not ToUtf8(xml())", wide, we, narrow, true, true);

  // The message: loaded from either, serialized and laid out either way.
  auto m16 = util_KvornXML::KvornXml::Create();
  auto m8 = util_KvornXML::KvornXml::Create();
  m16->loadXML(text);
  util_KvornXML::LoadXmlUtf8(*m8, bytes);
  std::string xml8, pretty8;
  util_KvornXML::GetXmlUtf8(*m8, xml8);
  util_KvornXML::PrettyXmlUtf8(*m8, pretty8);
  if (xml8 != automation::ToUtf8(m16->GetXML()) ||
      pretty8 != automation::ToUtf8(m16->PrettyXML())) {
    std::fprintf(stderr, "the message's UTF-8 text differs from its UTF-16 text converted\n");
    std::abort();
  }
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
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (mode == 1) {
    // The byte entry: both parsers on the bytes themselves.
    Ref<Document> strict8 = Document::create();
    Ref<Document> expat8 = Document::create();
    ParseError error8;
    const StrictOutcome r8 = xmldom::strictParseUtf8Text(*strict8, bytes, error8);
    const bool ok8 = xmldom::loadUtf8Text(expat8.get(), bytes, ParserPath::Expat);
    compare(strict8, r8, error8, expat8, ok8);
    try {
      text = automation::FromUtf8(bytes);
    } catch (const automation::Error&) {
      if (r8 == StrictOutcome::Parsed || ok8)
        disagree("ill-formed UTF-8 was parsed", strict8, error8, expat8,
                 r8 == StrictOutcome::Parsed, ok8);
      return 0;
    }
    compareUtf8Entry(bytes, text);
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
