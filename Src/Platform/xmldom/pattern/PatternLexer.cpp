// Splitting a pattern into tokens. Longest match wins among the punctuation ('//' before '/',
// '..' before '.', '!=' before '!', '<=' before '<'); names may contain '.', '-' and ':' so
// 'first.name' and 'A..' are single names; white space separates tokens and is remembered only
// as the "delimited" property the bare keyword operators need.
#include "xmldom/pattern/PatternLexer.h"

#include "automation/Error.h"
#include "automation/Text.h"
#include "xmldom/DomErrors.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace xmldom::pattern {
namespace {

// No other character separates tokens; a no-break space, for example, goes on to the token switch
// like any other character.
bool isSpace(char16_t c) noexcept {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}
// ASCII digits only, which is what lets the number branch narrow them to char for from_chars.
bool isDigit(char32_t c) noexcept {
  return c >= u'0' && c <= u'9';
}

// Reads the code point at i (a surrogate pair counts as one); n receives its length.
char32_t codePointAt(std::u16string_view s, size_t i, size_t& n) noexcept {
  char16_t c = s[i];
  // A surrogate without its partner, also one at the very end of the text, is returned as it
  // stands with length 1, so a caller stepping by n still moves forward.
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    n = 2;
    // Each half gives ten bits: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
  }
  n = 1;
  return c;
}

// A keyword as written between its '$' signs. cmp and ignoreCase carry meaning only where kind is
// Tok::Cmp; the other rows fill them with Eq and false.
struct Keyword {
  std::u16string_view word;
  Tok kind;
  CmpOp cmp;
  bool ignoreCase;
};

// Words are compared exactly, so '$AND$' is unknown. They must stay unique and consist of ASCII
// letters, since the scan before the lookup accepts nothing else.
constexpr Keyword kKeywords[] = {
    {u"and", Tok::AndAnd, CmpOp::Eq, false},
    {u"or", Tok::OrOr, CmpOp::Eq, false},
    {u"not", Tok::KwNot, CmpOp::Eq, false},
    {u"any", Tok::KwAny, CmpOp::Eq, false},
    {u"all", Tok::KwAll, CmpOp::Eq, false},
    {u"union", Tok::KwUnion, CmpOp::Eq, false},
    {u"intersect", Tok::KwIntersect, CmpOp::Eq, false},
    {u"eq", Tok::Cmp, CmpOp::Eq, false},
    {u"ne", Tok::Cmp, CmpOp::Ne, false},
    {u"lt", Tok::Cmp, CmpOp::Lt, false},
    {u"le", Tok::Cmp, CmpOp::Le, false},
    {u"gt", Tok::Cmp, CmpOp::Gt, false},
    {u"ge", Tok::Cmp, CmpOp::Ge, false},
    {u"ieq", Tok::Cmp, CmpOp::Eq, true},
    {u"ine", Tok::Cmp, CmpOp::Ne, true},
    {u"ilt", Tok::Cmp, CmpOp::Lt, true},
    {u"ile", Tok::Cmp, CmpOp::Le, true},
    {u"igt", Tok::Cmp, CmpOp::Gt, true},
    {u"ige", Tok::Cmp, CmpOp::Ge, true},
};

std::u16string shortened(std::u16string_view s) {
  constexpr size_t kMax = 120;
  if (s.size() <= kMax)
    return std::u16string(s);
  // The limit bounds the quoted pattern, not the message: 121 units come out as the first 120 and
  // three dots.
  return std::u16string(s.substr(0, kMax)) + u"...";
}

} // namespace

void raisePatternError(std::u16string_view pattern, uint32_t column, std::u16string_view what) {
  std::u16string d = u"Invalid pattern '";
  d += shortened(pattern);
  d += u"' at column ";
  d += automation::AsciiToUtf16(std::to_string(column));
  d += u": ";
  d += what;
  automation::Error::Raise(kErrDomInvalidPattern, kDomSource, d);
}

// One pass over the text, one token per round. Token texts are views into p, so the caller's
// buffer must outlive the returned tokens.
std::vector<Token> tokenizePattern(std::u16string_view p) {
  std::vector<Token> out;
  size_t i = 0;
  const size_t n = p.size();
  // Takes a 0-based offset and raises with the 1-based column. It does not return, and the code
  // after each call relies on that.
  auto fail = [&](size_t at, std::u16string_view what) {
    raisePatternError(p, static_cast<uint32_t>(at + 1), what);
  };
  auto quoteChar = [](char16_t c) {
    std::u16string s = u"'";
    s += c;
    s += u"'";
    return s;
  };
  while (true) {
    while (i < n && isSpace(p[i]))
      ++i;
    // Only now is it known whether space followed the previous token. In 'a  = b' the name ends at
    // 1 and i is 3, so it is marked; in 'a=b' both are 1. Leading space has no token to mark.
    if (!out.empty())
      out.back().spaceAfter = out.back().end < i;
    Token t;
    t.start = static_cast<uint32_t>(i);
    // Reached after trailing space is skipped, so an empty or blank pattern yields just this
    // token.
    if (i >= n) {
      t.kind = Tok::End;
      t.end = t.start;
      out.push_back(t);
      return out;
    }
    char16_t c = p[i];
    // The zero at the end of the text matches no second character, so the cases below need no
    // bounds check of their own.
    char16_t next = i + 1 < n ? p[i + 1] : u'\0';
    size_t len = 1;
    switch (c) {
    case u'/':
      t.kind = next == u'/' ? Tok::DSlash : Tok::Slash;
      len = next == u'/' ? 2 : 1;
      break;
    // A number cannot begin with a point: '.5' gives Dot and then the number 5.
    case u'.':
      if (next == u'.') {
        t.kind = Tok::DDot;
        len = 2;
      } else {
        t.kind = Tok::Dot;
      }
      break;
    case u'*':
      t.kind = Tok::Star;
      break;
    case u'@':
      t.kind = Tok::At;
      break;
    case u'[':
      t.kind = Tok::LBracket;
      break;
    case u']':
      t.kind = Tok::RBracket;
      break;
    case u'(':
      t.kind = Tok::LParen;
      break;
    case u')':
      t.kind = Tok::RParen;
      break;
    case u'|':
      t.kind = next == u'|' ? Tok::OrOr : Tok::Pipe;
      len = next == u'|' ? 2 : 1;
      break;
    case u'&':
      if (next != u'&')
        fail(i, u"a single '&' is no operator (use '&&', 'and' or '$and$')");
      t.kind = Tok::AndAnd;
      len = 2;
      break;
    case u'!':
      if (next == u'=') {
        t.kind = Tok::Cmp;
        t.cmp = CmpOp::Ne;
        len = 2;
      } else {
        t.kind = Tok::Bang;
      }
      break;
    case u'=':
      t.kind = Tok::Cmp;
      t.cmp = CmpOp::Eq;
      break;
    case u'<':
      t.kind = Tok::Cmp;
      t.cmp = next == u'=' ? CmpOp::Le : CmpOp::Lt;
      len = next == u'=' ? 2 : 1;
      break;
    case u'>':
      t.kind = Tok::Cmp;
      t.cmp = next == u'=' ? CmpOp::Ge : CmpOp::Gt;
      len = next == u'=' ? 2 : 1;
      break;
    case u'\'':
    case u'"': {
      // There is no escape: the literal runs to the next quote of the same kind and may contain
      // the other kind. For '' the close is at i + 1, giving an empty text and a length of 2.
      size_t close = p.find(c, i + 1);
      if (close == std::u16string_view::npos)
        fail(i, u"the string literal is not closed");
      t.kind = Tok::Literal;
      t.text = p.substr(i + 1, close - i - 1);
      len = close - i + 1;
      break;
    }
    case u'$': {
      size_t j = i + 1;
      while (j < n && ((p[j] >= u'a' && p[j] <= u'z') || (p[j] >= u'A' && p[j] <= u'Z')))
        ++j;
      // Rejects a missing closing '$', an empty '$$', and a word broken by anything but a letter,
      // as in '$x1$'.
      if (j >= n || p[j] != u'$' || j == i + 1)
        fail(i, u"'$' must start an operator keyword such as '$eq$' (variables are not "
                u"supported)");
      std::u16string_view word = p.substr(i + 1, j - i - 1);
      const Keyword* found = nullptr;
      for (const Keyword& k : kKeywords)
        if (k.word == word)
          found = &k;
      if (!found)
        fail(i, u"unknown operator '$" + std::u16string(word) + u"$'");
      t.kind = found->kind;
      t.cmp = found->cmp;
      t.ignoreCase = found->ignoreCase;
      len = j - i + 1;
      break;
    }
    default: {
      // Tested before names, so '12ab' splits into the number 12 and the name 'ab'. A '-' counts
      // as a sign only directly before a digit.
      if (isDigit(c) || (c == u'-' && isDigit(next))) {
        size_t j = i + (c == u'-' ? 1 : 0);
        while (j < n && isDigit(p[j]))
          ++j;
        bool real = false;
        if (j < n && p[j] == u'.') {
          // The error points at the decimal point, not the number's start: '12.' fails at column
          // 3.
          if (j + 1 >= n || !isDigit(p[j + 1]))
            fail(j, u"a digit is expected after the decimal point");
          real = true;
          ++j;
          while (j < n && isDigit(p[j]))
            ++j;
        }
        std::string ascii;
        for (size_t k = i; k < j; ++k)
          ascii += static_cast<char>(p[k]);
        double v = 0;
        auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
        if (r.ec == std::errc::result_out_of_range)
          v = ascii[0] == '-' ? -std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::infinity();
        t.kind = Tok::Number;
        t.number = v;
        t.negative = c == u'-';
        t.integer = !real && !t.negative;
        t.text = p.substr(i, j - i);
        len = j - i;
        break;
      }
      size_t cl = 0;
      char32_t cp = codePointAt(p, i, cl);
      if (!isPatternNameStart(cp)) {
        if (c == u'-')
          fail(i, u"unexpected '-': arithmetic is not supported");
        fail(i, u"unexpected character " + quoteChar(c));
      }
      // Steps by whole code points, so a surrogate pair is tested as one character and never split
      // between tokens.
      size_t j = i + cl;
      while (j < n) {
        char32_t q = codePointAt(p, j, cl);
        if (!isPatternNameChar(q))
          break;
        j += cl;
      }
      t.kind = Tok::Name;
      t.text = p.substr(i, j - i);
      // The name scan takes colons along, so 'child::a' arrives here as one name; a single colon,
      // as in 'x:a', passes.
      if (t.text.find(u"::") != std::u16string_view::npos)
        fail(i, u"axis names such as 'child::' are not supported");
      len = j - i;
      break;
    }
    }
    // These three kinds have set their text already; setting it here would put the quotes back
    // around a literal. Keywords keep their '$' signs.
    if (t.kind != Tok::Literal && t.kind != Tok::Number && t.kind != Tok::Name)
      t.text = p.substr(i, len);
    // len covers the whole source text, a literal's quotes included, and is at least 1, so every
    // round advances.
    i += len;
    t.end = static_cast<uint32_t>(i);
    out.push_back(t);
  }
}

} // namespace xmldom::pattern
