// Loading a document from a text, from bytes or from a file by the parser asked for: the entry
// points that tests, fuzzers and benchmarks use to hold one parser against the other. They live
// in the oracle library (kvorn_xmldom_oracle), which links expat; the DOM's own loads
// (Document::loadXML and Document::load) read with the strict parser alone.
#pragma once

#include "xmldom/Dom.h"

#include <cstdint>
#include <string_view>

namespace xmldom {

// Which parser reads a text or file: the strict parser (Auto, what every load takes), or expat,
// the oracle the strict parser is held against. Both give the same verdict and the same tree,
// but for names of the characters only the fifth edition allows, which expat refuses.
enum class ParserPath : uint8_t { Auto, Expat };
bool loadText(Document* d, std::u16string_view text, ParserPath path);
class SpentInput; // StrictParse.h
bool loadBytes(Document* d, std::string_view fileBytes, ParserPath path,
               SpentInput* spent = nullptr);
bool loadFile(Document* d, std::u16string_view fileName, ParserPath path);

} // namespace xmldom
