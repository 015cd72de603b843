// Loading with expat (the oracle library): the parser tests and fuzzers hold the strict parser
// against. Both build through the same TreeBuilder.
#pragma once

#include "xmldom/Dom.h"

#include <string_view>

namespace xmldom {

// Parse text given as UTF-16 (host order) or the bytes of a file into doc, which is empty; on
// failure e describes it and doc may hold a partial tree.
bool expatLoadText(Document& doc, std::u16string_view text, ParseError& e);
bool expatLoadBytes(Document& doc, std::string_view bytes, ParseError& e);

} // namespace xmldom
