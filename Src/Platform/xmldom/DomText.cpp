// Character and name rules of XML 1.0 (fifth edition), UTF-8 <-> UTF-16 at the parser's edge,
// and the helpers that word the DOM's error descriptions.
#include "xmldom/DomInternal.h"

#include "automation/Error.h"
#include "automation/Text.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xmldom {

// The throwing checks at the end of this file, checkName and checkChars, report through here, so
// their errors all carry kDomSource as the source.
void raiseDom(int32_t number, std::u16string_view description) {
  automation::Error::Raise(number, kDomSource, description);
}

// Keeps messages short: a text of exactly 60 units is shown whole, one of 61 as its first 60
// followed by three dots inside the quotes.
std::u16string quoted(std::u16string_view s) {
  constexpr size_t kMax = 60;
  std::u16string out = u"'";
  if (s.size() > kMax) {
    out.append(s.substr(0, kMax));
    out += u"...";
  } else {
    out.append(s);
  }
  out += u'\'';
  return out;
}

// Digits come out lowest first, so the buffer is filled from its end backwards. The largest 64-bit
// value has 20 digits, which 24 places hold, and the do loop runs once even for 0, giving "0".
std::u16string decimal(uint64_t n) {
  char16_t buf[24];
  size_t i = sizeof buf / sizeof buf[0];
  do {
    buf[--i] = static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
  } while (n != 0);
  return std::u16string(buf + i, buf + sizeof buf / sizeof buf[0]);
}

namespace {

// The character of the well-formed UTF-8 sequence of two to four bytes at p; p moves past it.
inline char32_t decodeUtf8(const unsigned char*& p) noexcept {
  // The lead byte alone picks the length, and nothing is checked, so the caller must hand over a
  // complete sequence. Example: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
  const unsigned c = *p;
  char32_t cp;
  if (c < 0xE0) {
    cp = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    p += 2;
  } else if (c < 0xF0) {
    cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    p += 3;
  } else {
    cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    p += 4;
  }
  return cp;
}

// Writes cp as one unit or a surrogate pair at out; returns the end of what it wrote.
inline char16_t* putUtf16(char16_t* out, char32_t cp) noexcept {
  if (cp < 0x10000) {
    *out++ = static_cast<char16_t>(cp);
  } else {
    // Example: 0x1F600 less 0x10000 is 0xF600; its upper ten bits 0x3D give D83D and its lower ten
    // 0x200 give DE00.
    cp -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
  return out;
}

} // namespace

// The bytes must be well-formed UTF-8: the end is tested only between characters, so a sequence
// cut off at the end would be read past it.
void appendUtf8(std::u16string& out, const char* s, size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const unsigned char* end = p + n;
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      // Runs of ASCII are the common case.
      const unsigned char* q = p;
      while (q < end && *q < 0x80)
        ++q;
      out.append(p, q);
      p = q;
      continue;
    }
    char16_t units[2];
    // decodeUtf8 moves p past the sequence, which is what advances the loop here; putUtf16 returns
    // the end of the one or two units to append.
    out.append(units, putUtf16(units, decodeUtf8(p)));
  }
}

namespace {

// Widens the 8 (4) ASCII bytes of w, in memory order, into 8 (4) units at out.
inline void widen8(char16_t* out, uint64_t w) noexcept {
#if defined(__SSE2__)
  // Interleaving with zero bytes puts each ASCII byte in the low half of a little-endian 16-bit
  // unit.
  const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(w));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
#else
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<char16_t>((w >> (8 * i)) & 0xFF);
#endif
}

inline void widen4(char16_t* out, uint32_t w) noexcept {
#if defined(__SSE2__)
  const __m128i v = _mm_cvtsi32_si128(static_cast<int>(w));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
#else
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char16_t>((w >> (8 * i)) & 0xFF);
#endif
}

} // namespace

// Nothing is returned, so the caller must already know the length of the result. It is never more
// than n units, since every UTF-8 sequence has at least as many bytes as its character has UTF-16
// units. No write goes beyond those units, and no terminator is added.
void widenUtf8(char16_t* out, const char* s, size_t n) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const unsigned char* end = p + n;
  // A value of 4 to 16 ASCII bytes, the common case, in two words that may overlap.
  if constexpr (std::endian::native == std::endian::little) {
    // Example for n = 11: a holds bytes 0 to 7 and b bytes 3 to 10. Units 3 to 7 are written twice
    // with the same values, which spares a loop for the remainder.
    if (n >= 8 && n <= 16) {
      uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, end - 8, 8);
      // A set top bit in either word means a byte beyond ASCII; nothing has been written yet, so
      // the general loop below starts afresh.
      if (((a | b) & 0x8080808080808080u) == 0) {
        widen8(out, a);
        widen8(out + n - 8, b);
        return;
      }
    } else if (n >= 4 && n < 8) {
      // The same with two 4-byte words: for n = 6 they cover bytes 0 to 3 and 2 to 5.
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, end - 4, 4);
      if (((a | b) & 0x80808080u) == 0) {
        widen4(out, a);
        widen4(out + n - 4, b);
        return;
      }
    }
  }
  while (p < end) {
#if defined(__SSE2__)
    // Sixteen ASCII bytes at a time, each made a unit by a zero high byte.
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // The mask collects the top bit of each byte. A block with any of them set is left to the
      // byte loop, which takes the ASCII before the first such byte.
      if (_mm_movemask_epi8(v) != 0)
        break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
      p += 16;
      out += 16;
    }
#endif
    while (p < end && *p < 0x80)
      *out++ = static_cast<char16_t>(*p++);
    // The byte loop also stops at the end of the input, where there is no lead byte to decode.
    if (p == end)
      return;
    out = putUtf16(out, decodeUtf8(p));
  }
}

// Returns false at the first unpaired surrogate, and out then holds the text converted before it,
// so callers must not use out after a failure. The reserve is exact for ASCII only; other text may
// grow it.
bool toUtf8(std::u16string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      // Refuses a low surrogate that comes first, and a high one that is last or not followed by a
      // low one. The length test must precede the reads of s[i + 1].
      if (c >= 0xDC00 || i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
        return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    automation::AppendUtf8(out, c);
  }
  return true;
}

// Gives the index of the first offending unit, or npos when there is none, as for an empty text.
size_t findInvalidXmlChar(std::u16string_view s) noexcept {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0x20 && c < 0xD800)
      continue;
    if (c == 0x9 || c == 0xA || c == 0xD)
      continue;
    // The range ends at FFFD because XML excludes FFFE and FFFF.
    if (c >= 0xE000 && c <= 0xFFFD)
      continue;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // Any proper pair is accepted, as pairs reach exactly 0x10000 to 0x10FFFF; a lone surrogate
      // falls through to the return.
      ++i;
      continue;
    }
    return i;
  }
  return std::u16string_view::npos;
}

namespace {

// The gaps are deliberate parts of the XML rule: D7 and F7, the multiplication and division signs,
// and 37E are not name characters. The colon is accepted, so prefixed names pass and their
// prefixes are not examined here.
bool isNameStart(char32_t c) noexcept {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c) noexcept {
  if (isNameStart(c))
    return true;
  if (c < 0x80)
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
  return c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

} // namespace

namespace {

// ASCII letters, '_' and ':' may begin a name; digits, '-' and '.' may follow.
constexpr uint8_t kAsciiStart = 1;
constexpr uint8_t kAsciiName = 2;
// A letter carries both bits (3), a digit only kAsciiName (2), a space none. Since start
// characters carry the name bit too, isAsciiName can run one test over the whole name, its first
// character included.
constexpr auto kAsciiNameTable = [] {
  std::array<uint8_t, 128> t{};
  for (unsigned c = 0; c < 128; ++c) {
    const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    const bool name = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    t[c] = static_cast<uint8_t>((start ? kAsciiStart : 0) | (name ? kAsciiName : 0));
  }
  return t;
}();

// Whether s is a valid name made of ASCII characters only (the common case, decided by a table).
bool isAsciiName(std::u16string_view s) noexcept {
  // The comparison with 0x80 must come before the lookup, as the table has only 128 entries.
  if (s.empty() || s[0] >= 0x80 || !(kAsciiNameTable[s[0]] & kAsciiStart))
    return false;
  for (char16_t c : s)
    if (c >= 0x80 || !(kAsciiNameTable[c] & kAsciiName))
      return false;
  return true;
}

} // namespace

// An empty name gives 0, the same as a bad first character, so a caller must test for emptiness
// before reading the unit at the result.
size_t findInvalidNameChar(std::u16string_view s) noexcept {
  if (s.empty())
    return 0;
  if (isAsciiName(s))
    return std::u16string_view::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Kept because i moves on to the low surrogate of a pair, while the index reported, and the
    // test for the first character, need the pair's first unit.
    size_t at = i;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return at;
    }
    if (at == 0 ? !isNameStart(c) : !isNameChar(c))
      return at;
  }
  return std::u16string_view::npos;
}

bool isXmlSpace(char16_t c) noexcept {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// True for an empty text.
bool isAllXmlSpace(std::u16string_view s) noexcept {
  for (char16_t c : s)
    if (!isXmlSpace(c))
      return false;
  return true;
}

namespace {

std::u16string describeChar(char16_t c) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out = u"U+";
  // Goes from the highest four bits to the lowest, so leading zeros stay: 0x1F becomes U+001F.
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[(c >> shift) & 0xF];
  return out;
}

} // namespace

void checkName(std::u16string_view what, std::u16string_view name) {
  if (isAsciiName(name))
    return;
  size_t bad = findInvalidNameChar(name);
  if (bad == std::u16string_view::npos) {
    // Beyond ASCII the parser's own name tables decide, so that every name the tree holds
    // can be read back from its serialization.
    bool ascii = true;
    for (char16_t c : name)
      ascii = ascii && c < 0x80;
    if (ascii)
      return;
    // The parser's answer takes the place of bad, so a refusal from either check is worded by the
    // code below.
    bad = parserRefusesName(name);
    if (bad == std::u16string_view::npos)
      return;
  }
  std::u16string d = u"Invalid ";
  d.append(what);
  if (name.empty()) {
    d += u": the name is empty";
  } else {
    // Positions are told from one and counted in UTF-16 units: index 0 is character 1.
    d += u" name " + quoted(name) + u" at character " + decimal(bad + 1) + u": ";
    d += describeChar(name[bad]);
    d += bad == 0 ? u" cannot begin a name" : u" cannot appear in a name";
  }
  raiseDom(kErrDomInvalidName, d);
}

void checkChars(std::u16string_view what, std::u16string_view value) {
  size_t bad = findInvalidXmlChar(value);
  if (bad == std::u16string_view::npos)
    return;
  std::u16string d = u"Invalid character in ";
  d.append(what);
  d += u" at character " + decimal(bad + 1) + u": " + describeChar(value[bad]);
  char16_t c = value[bad];
  // A surrogate found here has no partner, since findInvalidXmlChar steps over proper pairs.
  d += (c >= 0xD800 && c <= 0xDFFF) ? u" is an unpaired surrogate"
                                    : u" cannot be represented in XML 1.0";
  raiseDom(kErrDomInvalidCharacter, d);
}

} // namespace xmldom
