// The strict parser: the layer's own reader for the common case, documents without a document
// type declaration in UTF-8 or UTF-16. It checks well-formedness in full and builds the tree
// straight from the input through the TreeBuilder, so it gives the same tree, and the same
// verdict, as the expat path. What it does not handle (a document type declaration, another
// encoding) it declines before building anything but the prolog; the caller then clears the
// document and hands the input to expat.
#pragma once

#include "xmldom/Dom.h"

#include <string_view>

namespace xmldom {

enum class StrictOutcome : uint8_t {
  Parsed,   // well-formed; the tree is built
  Refused,  // not well-formed; the error is filled in, the document holds a partial tree
  Declined, // not for this parser; the document may hold a partial prolog
};

// Text given as UTF-16 (host order); the encoding its declaration names is not consulted.
StrictOutcome strictParseText(Document& doc, std::u16string_view text, ParseError& error);

// Told, while a UTF-8 file is parsed, how far the parser is done with its bytes: those before
// the place given are not read again, not even to describe a failure, so their memory may be
// given back. Nothing before the document element is handed over, so a file the parser declines
// is still whole.
class SpentInput {
public:
  virtual void spent(const char* upTo) noexcept = 0;

protected:
  ~SpentInput() = default;
};

// The bytes of a file: UTF-8 (with or without a byte order mark) or UTF-16 with a byte order
// mark, whose declaration names no other encoding. Anything else is declined.
StrictOutcome strictParseFile(Document& doc, std::string_view bytes, ParseError& error,
                              SpentInput* spent = nullptr);

} // namespace xmldom
