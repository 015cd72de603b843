// Tokens of the selection pattern language. The lexer splits the whole pattern up front and
// raises the DOM's invalid-pattern error for text that is no token at all (an unknown '$'
// keyword, a lone '&', an unterminated literal, a stray character).
#pragma once

#include "xmldom/XmlChars.h"
#include "xmldom/pattern/PatternAst.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xmldom::pattern {

enum class Tok : uint8_t {
  End,
  Slash,       // /
  DSlash,      // //
  Dot,         // .
  DDot,        // ..
  Star,        // *
  At,          // @
  LBracket,    // [
  RBracket,    // ]
  LParen,      // (
  RParen,      // )
  Pipe,        // |
  Bang,        // !
  Cmp,         // = != < <= > >=  and the $xx$ comparison keywords
  AndAnd,      // && $and$
  OrOr,        // || $or$
  KwNot,       // $not$
  KwAny,       // $any$
  KwAll,       // $all$
  KwUnion,     // $union$
  KwIntersect, // $intersect$
  Name,
  Literal,
  Number,
};

struct Token {
  Tok kind = Tok::End;
  uint32_t start = 0;       // offset of the first code unit
  uint32_t end = 0;         // offset after the last code unit
  std::u16string_view text; // the token as written (a literal: without its quotes)
  CmpOp cmp = CmpOp::Eq;    // Cmp
  bool ignoreCase = false;  // Cmp
  bool integer = false;     // Number: no decimal point and no sign
  bool negative = false;    // Number
  double number = 0;        // Number
  bool spaceAfter = false;  // white space follows directly
  uint32_t column() const noexcept { return start + 1; }
};

// Raises the invalid-pattern error for `pattern` at a 1-based column.
[[noreturn]] void raisePatternError(std::u16string_view pattern, uint32_t column,
                                    std::u16string_view what);

// Splits `pattern` into tokens; the last one is Tok::End (its column is one past the text).
std::vector<Token> tokenizePattern(std::u16string_view pattern);

// Character classes of pattern names: the fifth edition's name productions, but for ':', which
// may not begin a name in a pattern.
constexpr bool isPatternNameStart(char32_t c) noexcept {
  return c != u':' && isNameStartProduction(c);
}
constexpr bool isPatternNameChar(char32_t c) noexcept {
  return isNameCharProduction(c);
}

} // namespace xmldom::pattern
