/*
 * Splits script text into tokens that carry their line and column, and checks beforehand that the
 * text is valid UTF-8. The lexer makes one pass: run looks at the current byte, skips blanks,
 * comments and joined lines, and hands the rest to a routine for its kind of token. These routines
 * share a position that moves through advance and newLine, which keeps the reported columns and
 * lines in step with it. Some choices look back at the last token stored, so tokens must be
 * appended in source order. The first fault throws SyntaxError. ValidateUtf8 should run before
 * Tokenize, which doesn't check the encoding itself.
 */
#include "ScriptLexer.h"

#include "automation/Text.h"

#include <charconv>
#include <cstdio>

namespace kvornxml {
namespace {

// These tests take unsigned char so that bytes from 0x80 up compare as large values and not as
// negative ones. They don't depend on the locale.
bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool isHexDigit(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Every byte of a non-ASCII character counts as a letter, so such characters can appear in names.
// An underscore can't begin a name, which leaves a separate "_" free to join lines.
bool isIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}
bool isIdentPart(unsigned char c) {
  return isIdentStart(c) || isDigit(c) || c == '_';
}
// Line breaks are left out because they end statements and become tokens.
bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

// Folds A to Z only. Names that differ in the case of a non-ASCII letter therefore stay different.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Good for one run, which moves the token list out. It holds only a view of the source, so the
// text must stay alive until run returns.
class Lexer {
public:
  explicit Lexer(std::string_view src) : src_(src) {}

  std::vector<Token> run() {
    bool spaceBefore = false;
    while (pos_ < src_.size()) {
      unsigned char c = cur();
      if (isBlank(c)) {
        advance();
        spaceBefore = true;
        continue;
      }
      // Stops in front of the line break, so a line ending in a comment still gets its Newline
      // token.
      if (c == '\'') {
        skipToEndOfLine();
        continue;
      }
      // A joined line produces no Newline token and counts as a blank. An underscore attached to a
      // name never gets here, because the name has already taken it.
      if (c == '_' && continuationAhead()) {
        spaceBefore = true;
        continue;
      }
      Token t;
      t.line = line_;
      t.column = col_;
      t.spaceBefore = spaceBefore;
      spaceBefore = false;
      // CR LF, CR and LF each give one Newline token. Its position was taken before newLine, so it
      // belongs to the line it ends.
      if (c == '\r' || c == '\n') {
        advance();
        if (c == '\r' && pos_ < src_.size() && cur() == '\n')
          advance();
        newLine();
        t.kind = Tok::Newline;
        t.text = "\n";
        tokens_.push_back(std::move(t));
        continue;
      }
      if (isIdentStart(c)) {
        size_t start = pos_;
        while (pos_ < src_.size() && isIdentPart(cur()))
          advance();
        t.kind = Tok::Identifier;
        t.text = std::string(src_.substr(start, pos_ - start));
        t.lower = lowerAscii(t.text);
        // The word starts a comment only where a statement can begin; elsewhere it is an ordinary
        // name. The token is dropped, and the line break that follows still produces its own.
        if (t.lower == "rem" && atStatementStart()) {
          skipToEndOfLine();
          continue;
        }
        tokens_.push_back(std::move(t));
        continue;
      }
      // ".5" is a number at the start of an operand. In "x .5" the blank keeps it a number, while
      // "x.5" gives a name, a dot and 5.
      if (isDigit(c) || (c == '.' && pos_ + 1 < src_.size() && isDigit(peek(1)) &&
                         !previousEndsOperand(t.spaceBefore))) {
        lexNumber(t);
        tokens_.push_back(std::move(t));
        continue;
      }
      // A hex digit must follow "&h", otherwise "&" is an operator: "&hF" is a number, but
      // "&house" is "&" and a name. This test must come before lexOperator, which would take the
      // "&" alone.
      if (c == '&' && pos_ + 2 < src_.size() && (peek(1) == 'h' || peek(1) == 'H') &&
          isHexDigit(peek(2))) {
        lexHex(t);
        tokens_.push_back(std::move(t));
        continue;
      }
      if (c == '"') {
        lexString(t);
        tokens_.push_back(std::move(t));
        continue;
      }
      lexOperator(t);
      tokens_.push_back(std::move(t));
    }
    // A Newline is added even if the source already ends with one, so the last statement is always
    // terminated. An empty source gives just Newline and End.
    Token nl;
    nl.kind = Tok::Newline;
    nl.text = "\n";
    nl.line = line_;
    nl.column = col_;
    tokens_.push_back(nl);
    Token end;
    end.kind = Tok::End;
    end.line = line_;
    end.column = col_;
    tokens_.push_back(std::move(end));
    return std::move(tokens_);
  }

private:
  // Neither cur nor peek checks bounds; callers compare the position with the source size first.
  unsigned char cur() const { return static_cast<unsigned char>(src_[pos_]); }
  unsigned char peek(size_t n) const { return static_cast<unsigned char>(src_[pos_ + n]); }
  // Moves by one byte. A tab adds one column like any other character, and after a line break the
  // caller must also call newLine.
  void advance() {
    // Columns count characters: continuation bytes of a UTF-8 sequence add nothing.
    if ((cur() & 0xC0) != 0x80)
      ++col_;
    ++pos_;
  }
  void newLine() {
    ++line_;
    col_ = 1;
  }
  void skipToEndOfLine() {
    while (pos_ < src_.size() && cur() != '\n' && cur() != '\r')
      advance();
  }
  // Looks at the tokens before the current word, which has not been stored yet. "Then" and "Else"
  // count because a statement may follow them on the same line.
  bool atStatementStart() const {
    return tokens_.empty() || tokens_.back().kind == Tok::Newline ||
           tokens_.back().kind == Tok::Colon ||
           (tokens_.back().kind == Tok::Identifier &&
            (tokens_.back().lower == "then" || tokens_.back().lower == "else"));
  }
  // A '.' directly after a name or ')' is member access, not the start of a number.
  bool previousEndsOperand(bool spaceBefore) const {
    if (spaceBefore || tokens_.empty())
      return false;
    Tok k = tokens_.back().kind;
    return k == Tok::Identifier || k == Tok::RParen || k == Tok::Number || k == Tok::String;
  }
  // " _" followed by blanks and the end of the line joins the next line to this one.
  bool continuationAhead() {
    size_t p = pos_ + 1;
    while (p < src_.size() && isBlank(static_cast<unsigned char>(src_[p])))
      ++p;
    // Nothing has been consumed at this point, so after a false result the "_" goes on to
    // lexOperator, which rejects it.
    if (p < src_.size() && src_[p] != '\n' && src_[p] != '\r')
      return false;
    while (pos_ < p)
      advance();
    // An underscore at the very end of the source is accepted too; there is just no line break to
    // consume.
    if (pos_ < src_.size()) {
      bool cr = cur() == '\r';
      advance();
      if (cr && pos_ < src_.size() && cur() == '\n')
        advance();
      newLine();
    }
    return true;
  }

  [[noreturn]] void fail(int32_t line, int32_t col, const std::string& what) {
    throw SyntaxError(line, col, what);
  }

  // Whole numbers get the smallest type that holds them: 32767 is 16-bit, 32768 is 32-bit and
  // 2147483648 is a double. A minus sign is a token of its own, so the value here is never
  // negative.
  void lexNumber(Token& t) {
    size_t start = pos_;
    bool isReal = false;
    while (pos_ < src_.size() && isDigit(cur()))
      advance();
    if (pos_ < src_.size() && cur() == '.') {
      isReal = true;
      advance();
      while (pos_ < src_.size() && isDigit(cur()))
        advance();
    }
    if (pos_ < src_.size() && (cur() == 'e' || cur() == 'E')) {
      // The exponent is examined through p before anything is consumed. It is taken only if a
      // digit follows, as in "2E-3"; in "1e" the "e" stays behind and fails the check below.
      size_t p = pos_ + 1;
      if (p < src_.size() && (src_[p] == '+' || src_[p] == '-'))
        ++p;
      if (p < src_.size() && isDigit(static_cast<unsigned char>(src_[p]))) {
        isReal = true;
        while (pos_ < p)
          advance();
        while (pos_ < src_.size() && isDigit(cur()))
          advance();
      }
    }
    t.text = std::string(src_.substr(start, pos_ - start));
    // Catches text glued to a number, such as "12abc", and a second point, as in "1.2.3", instead
    // of splitting it into two tokens.
    if (pos_ < src_.size() && (isIdentPart(cur()) || cur() == '.'))
      fail(t.line, t.column, "invalid number '" + t.text + std::string(1, src_[pos_]) + "'");
    t.kind = Tok::Number;
    if (!isReal) {
      uint64_t v = 0;
      auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
      // Digits that overflow 64 bits set ec and fall through to the double conversion, as do
      // values above 2147483647.
      if (ec == std::errc() && p == t.text.data() + t.text.size()) {
        if (v <= 32767) {
          t.value = automation::Variant(static_cast<int16_t>(v));
          return;
        }
        if (v <= 2147483647) {
          t.value = automation::Variant(static_cast<int32_t>(v));
          return;
        }
      }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), d);
    // A real number too large for a double, such as 1e999, is a syntax error and does not become
    // infinity.
    if (ec != std::errc() || p != t.text.data() + t.text.size())
      fail(t.line, t.column, "number '" + t.text + "' is out of range");
    t.value = automation::Variant(d);
  }

  // The value and not the count of digits picks the type, so &H0000FFFF is also -1, while &H10000
  // is 65536.
  void lexHex(Token& t) {
    size_t start = pos_;
    advance();
    advance();
    uint64_t v = 0;
    while (pos_ < src_.size() && isHexDigit(cur())) {
      unsigned char c = cur();
      // Setting bit 0x20 turns an upper-case letter into lower case, so "F" and "f" both give 15.
      unsigned d = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      // Checked before each multiplication, so v stays far below the 64-bit limit however many
      // digits follow. The last digit can still push it over, as in &H100000000, which is why the
      // test is repeated after the loop.
      if (v > 0xFFFFFFFFull)
        fail(t.line, t.column, "hexadecimal number is out of range");
      v = v * 16 + d;
      advance();
    }
    t.text = std::string(src_.substr(start, pos_ - start));
    if (pos_ < src_.size() && isIdentPart(cur()))
      fail(t.line, t.column,
           "invalid hexadecimal number '" + t.text + std::string(1, src_[pos_]) + "'");
    if (v > 0xFFFFFFFFull)
      fail(t.line, t.column, "hexadecimal number '" + t.text + "' is out of range");
    t.kind = Tok::Number;
    // Up to 4 hex digits' worth the value is a 16-bit pattern (&HFFFF is -1), above it 32-bit.
    if (v <= 0xFFFF)
      t.value = automation::Variant(static_cast<int16_t>(static_cast<uint16_t>(v)));
    else
      t.value = automation::Variant(static_cast<int32_t>(static_cast<uint32_t>(v)));
  }

  // Reads a literal in which a doubled quote stands for one: "a""b" holds a"b. The text is kept
  // without its outer quotes. Comment signs and underscores inside have no special meaning, since
  // the whole literal is consumed here.
  void lexString(Token& t) {
    advance(); // opening quote
    std::string bytes;
    for (;;) {
      // A string can't continue on the next line. The error points at the opening quote, where the
      // token began.
      if (pos_ >= src_.size() || cur() == '\n' || cur() == '\r')
        fail(t.line, t.column, "unterminated string: the closing '\"' is missing");
      if (cur() == '"') {
        advance();
        if (pos_ < src_.size() && cur() == '"') {
          bytes.push_back('"');
          advance();
          continue;
        }
        break;
      }
      bytes.push_back(src_[pos_]);
      advance();
    }
    t.kind = Tok::String;
    t.text = bytes;
    t.value = automation::Variant(automation::FromUtf8(bytes));
  }

  // Handles single characters and the two-character comparisons. The helper one sets kind and text
  // and consumes the character.
  void lexOperator(Token& t) {
    unsigned char c = cur();
    auto one = [&](Tok k) {
      t.kind = k;
      t.text = std::string(1, static_cast<char>(c));
      advance();
    };
    switch (c) {
    case '(':
      return one(Tok::LParen);
    case ')':
      return one(Tok::RParen);
    case ',':
      return one(Tok::Comma);
    case '.':
      return one(Tok::Dot);
    case ':':
      return one(Tok::Colon);
    case '=':
      return one(Tok::Eq);
    case '&':
      return one(Tok::Amp);
    case '+':
      return one(Tok::Plus);
    case '-':
      return one(Tok::Minus);
    case '*':
      return one(Tok::Star);
    case '/':
      return one(Tok::Slash);
    case '\\':
      return one(Tok::Backslash);
    case '<':
      // The short form is set first and replaced if the next character extends it. With a blank
      // between them, "<" and ">" remain two tokens.
      one(Tok::Lt);
      if (pos_ < src_.size() && cur() == '>') {
        advance();
        t.kind = Tok::Ne;
        t.text = "<>";
      } else if (pos_ < src_.size() && cur() == '=') {
        advance();
        t.kind = Tok::Le;
        t.text = "<=";
      }
      return;
    case '>':
      one(Tok::Gt);
      if (pos_ < src_.size() && cur() == '=') {
        advance();
        t.kind = Tok::Ge;
        t.text = ">=";
      }
      return;
    default:
      break;
    }
    // Characters without a visible form are shown as a hex code such as 0x01, which keeps the
    // message readable.
    char buf[16];
    if (c >= 0x20 && c < 0x7F)
      std::snprintf(buf, sizeof buf, "'%c'", c);
    else
      std::snprintf(buf, sizeof buf, "0x%02X", c);
    fail(t.line, t.column, std::string("unexpected character ") + buf);
  }

  std::string_view src_;
  size_t pos_ = 0;
  int32_t line_ = 1;
  int32_t col_ = 1;
  std::vector<Token> tokens_;
};

} // namespace

// Throws at the first byte sequence that is not valid UTF-8, with its line and column.
void ValidateUtf8(std::string_view s) {
  int32_t line = 1, col = 1;
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    uint32_t cp = 0;
    // Bytes that can't begin a sequence (0x80 to 0xC1, and 0xF5 upward) leave len at 0, which the
    // next check rejects together with a sequence cut off by the end of the text.
    if (b < 0x80)
      len = 1, cp = b;
    else if (b >= 0xC2 && b <= 0xDF)
      len = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
      len = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
      len = 4, cp = b & 0x07;
    bool ok = len != 0 && i + len <= s.size();
    // Adds six bits for each continuation byte: C3 A9 starts with 3 and becomes 0xE9.
    for (size_t k = 1; ok && k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80)
        ok = false;
      cp = (cp << 6) | (cb & 0x3F);
    }
    // Rejects values written with more bytes than needed, surrogates, and values above 0x10FFFF.
    // E0 80 80 has the right shape but decodes to 0, so it fails here.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "the script is not valid UTF-8 (byte 0x%02X)", b);
      throw SyntaxError(line, col, buf);
    }
    // Lines and columns are counted as in the lexer. In CR LF only the LF starts a new line, so
    // the pair counts once.
    if (b == '\n' || (b == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) {
      ++line;
      col = 1;
    } else if (b != '\r') {
      ++col;
    }
    i += len;
  }
}

// Tokens own copies of their text, so the source may be released after this returns.
std::vector<Token> Tokenize(std::string_view source) {
  return Lexer(source).run();
}

// Words a token for an error message. Line and file ends are named because their text would break
// the line or show nothing, and strings get back the outer quotes that lexString removed.
std::string Describe(const Token& t) {
  switch (t.kind) {
  case Tok::Newline:
    return "end of line";
  case Tok::End:
    return "end of file";
  case Tok::String:
    return "string \"" + t.text + "\"";
  default:
    return "'" + t.text + "'";
  }
}

} // namespace kvornxml
