// Tokens of the message script language. The lexer works on UTF-8 source text that has been
// validated beforehand; every token carries its 1-based line and column (in characters), so
// that the parser can point at the place of a syntax error.
#pragma once

#include "automation/Variant.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kvornxml {

enum class Tok : uint8_t {
  Identifier, // names and keywords (keywords are recognised by the parser)
  Number,     // value holds Integer, Long or Double
  String,     // value holds the text
  LParen,
  RParen,
  Comma,
  Dot,
  Colon,
  Newline,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Amp,
  Plus,
  Minus,
  Star,
  Slash,
  Backslash,
  End,
};

struct Token {
  Tok kind = Tok::End;
  std::string text;  // the source text of the token (identifiers: as written)
  std::string lower; // identifiers: ASCII lower case, for case-insensitive matching
  automation::Variant value;
  int32_t line = 0;
  int32_t column = 0;
  bool spaceBefore = false; // blank or line continuation directly before the token
};

// A syntax error with its position (line and column 1-based).
class SyntaxError : public std::runtime_error {
public:
  SyntaxError(int32_t line, int32_t column, const std::string& what)
      : std::runtime_error(what), line_(line), column_(column) {}
  int32_t Line() const noexcept { return line_; }
  int32_t Column() const noexcept { return column_; }

private:
  int32_t line_;
  int32_t column_;
};

// Checks that `source` is well-formed UTF-8; throws SyntaxError at the first bad byte.
void ValidateUtf8(std::string_view source);

// Splits the source into tokens. Comments (' and Rem) and line continuations (" _" at the end
// of a line) are consumed here; the list always ends with a Newline and an End token.
std::vector<Token> Tokenize(std::string_view source);

// Readable name of a token for messages: "'Then'", "end of line", "end of file".
std::string Describe(const Token& token);

} // namespace kvornxml
