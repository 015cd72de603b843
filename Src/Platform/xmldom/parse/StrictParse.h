// The strict parser: the layer's reader of every document. It reads all of XML 1.0 fifth edition
// but external entities, which it never opens: the internal subset with its entity, attribute-list,
// element and notation declarations and parameter entities, entity expansion within expat's
// limits of amplification, attribute defaults and normalization by type. It checks
// well-formedness in full and builds the tree straight from the input through the TreeBuilder.
#pragma once

#include "xmldom/Dom.h"

#include <string_view>

namespace xmldom {

enum class StrictOutcome : uint8_t {
  Parsed,  // well-formed; the tree is built
  Refused, // not well-formed; the error is filled in, the document holds a partial tree
};

// Text given as UTF-16 (host order); the encoding its declaration names is not consulted.
StrictOutcome strictParseText(Document& doc, std::u16string_view text, ParseError& error);

// Told, while a UTF-8 file is parsed, how far the parser is done with its bytes: those before
// the place given are not read again, not even to describe a failure, so their memory may be
// given back. Nothing before the document element is handed over.
class SpentInput {
public:
  virtual void spent(const char* upTo) noexcept = 0;

protected:
  ~SpentInput() = default;
};

// The bytes of a file: UTF-8 (with or without a byte order mark), UTF-16 (with a byte order mark,
// or without one when a zero byte comes first or second), or a single-byte encoding its
// declaration names (ISO-8859-1, US-ASCII, others through iconv), transcoded for the parse.
StrictOutcome strictParseFile(Document& doc, std::string_view bytes, ParseError& error,
                              SpentInput* spent = nullptr);

} // namespace xmldom
