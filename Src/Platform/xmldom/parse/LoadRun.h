// The steps of one load (internal to the DOM), shared by the library's own loads (the strict
// parser, DocumentLoad.cpp) and by the oracle's (expat, OracleLoad.cpp): the tree and the parse
// error are cleared, one parser reads the input, and a failed or aborted load leaves the document
// empty.
#pragma once

#include "xmldom/NodeInternals.h"
#include "xmldom/parse/FileBytes.h"

#include <cstddef>
#include <string_view>

namespace xmldom {

// Runs parse(error) for d, which is emptied first; parse returns whether the input is
// well-formed and fills in the error when it is not.
template <class Parse> bool runLoad(Document* d, Parse parse) {
  NodeInternals::removeAllChildren(d);
  ParseError& pe = NodeInternals::parseError(d);
  pe = ParseError{};
  bool ok = false;
  try {
    ok = parse(pe);
  } catch (...) {
    NodeInternals::removeAllChildren(d);
    throw;
  }
  if (!ok)
    NodeInternals::removeAllChildren(d);
  return ok;
}

// Reads the file at path whole into bytes, for loadFile (a stream up to kStreamLimit). False
// when it cannot be opened or read: d is then empty and its parse error says why.
bool readFileToLoad(Document* d, std::u16string_view path, FileBytes& bytes);
// The same for what the open descriptor fd reads (Document::loadFrom), named `name` in the
// reasons: a regular file whole, anything else up to streamLimit bytes.
bool readDescriptorToLoad(Document* d, int fd, std::u16string_view name, size_t streamLimit,
                          FileBytes& bytes);

} // namespace xmldom
