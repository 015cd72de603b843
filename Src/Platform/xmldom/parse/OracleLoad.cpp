// The loads that tests, fuzzers and benchmarks hold against each other (Load.h): the strict
// parser's, as Document::loadXML and Document::load take them, or expat's.
#include "xmldom/parse/Load.h"

#include "xmldom/parse/ExpatLoad.h"
#include "xmldom/parse/LoadRun.h"
#include "xmldom/parse/StrictParse.h"

namespace xmldom {

bool loadText(Document* d, std::u16string_view text, ParserPath path) {
  return runLoad(d, [&](ParseError& pe) {
    return path == ParserPath::Expat ? expatLoadText(*d, text, pe)
                                     : strictParseText(*d, text, pe) == StrictOutcome::Parsed;
  });
}

bool loadBytes(Document* d, std::string_view bytes, ParserPath path, SpentInput* spent) {
  return runLoad(d, [&](ParseError& pe) {
    return path == ParserPath::Expat
               ? expatLoadBytes(*d, bytes, pe)
               : strictParseFile(*d, bytes, pe, spent) == StrictOutcome::Parsed;
  });
}

bool loadFile(Document* d, std::u16string_view fileName, ParserPath path) {
  FileBytes bytes;
  if (!readFileToLoad(d, fileName, bytes))
    return false;
  return loadBytes(d, bytes.view(), path, &bytes);
}

} // namespace xmldom
