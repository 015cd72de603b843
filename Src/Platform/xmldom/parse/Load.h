// Loading a document from a text, from bytes or from a file (internal to the DOM): the choice of
// parser and the entry points that tests, fuzzers and benchmarks use to hold one parser against
// the other. Document::loadXML and Document::load take the default path.
#pragma once

#include "xmldom/Dom.h"

#include <cstdint>
#include <string_view>

namespace xmldom {

// Which parser reads a text or file: the strict parser wherever it can (documents without a
// document type declaration, in UTF-8 or UTF-16), expat for the rest; or expat alone. Both
// give the same tree and the same verdict.
enum class ParserPath : uint8_t { Auto, Expat };
bool loadText(Document* d, std::u16string_view text, ParserPath path);
class SpentInput; // StrictParse.h
bool loadBytes(Document* d, std::string_view fileBytes, ParserPath path,
               SpentInput* spent = nullptr);
bool loadFile(Document* d, std::u16string_view fileName, ParserPath path);
// What fd reads, as Document::loadFrom reads it.
bool loadDescriptor(Document* d, int fd, std::u16string_view name, size_t streamLimit,
                    ParserPath path);

} // namespace xmldom
