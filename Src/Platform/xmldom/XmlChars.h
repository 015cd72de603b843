// The characters and names of XML 1.0, in one place (internal to the DOM). The parsers, the
// pattern lexer and the writers' checks all ask here, so what a load accepts, what a writer
// lets into a tree and what a pattern may name cannot drift apart.
//
// Names follow the fifth edition's productions NameStartChar and NameChar everywhere: the
// strict parser reads them, the writers check them (isNameStart, isNameChar,
// findInvalidNameChar) and the pattern language names them by the same rule. (Expat, kept as
// the oracle of tests, knows the older tables of parse/OlderNames.h.)
// Everything here is inline: the parsers and the writers call it on their hot paths.
#pragma once

#include "support/UnitScan.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xmldom {

// --- characters ---------------------------------------------------------------------------

// The production Char: a character XML 1.0 can carry.
constexpr bool isXmlChar(char32_t c) noexcept {
  if (c < 0x20)
    return c == 0x9 || c == 0xA || c == 0xD;
  return c < 0xD800 || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The production S, one unit of it.
constexpr bool isXmlSpace(char32_t c) noexcept {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

inline bool isAllXmlSpace(std::u16string_view s) noexcept {
  for (char16_t c : s)
    if (!isXmlSpace(c))
      return false;
  return true;
}

// Position of the first unit of s that is not part of a character XML 1.0 can carry (a
// control, an unpaired surrogate, U+FFFE or U+FFFF), or npos.
inline size_t findInvalidXmlChar(std::u16string_view s) noexcept {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0x20 && c < 0xD800)
      continue;
    if (c == 0x9 || c == 0xA || c == 0xD)
      continue;
    if (c >= 0xE000 && c <= 0xFFFD)
      continue;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    return i;
  }
  return std::u16string_view::npos;
}

// Whether every unit of s is a character XML 1.0 carries as it is, U+0020 to U+D7FF: nearly
// every value is made of these alone. A value with any other unit needs findInvalidXmlChar.
[[gnu::always_inline]] inline bool plainChars(std::u16string_view s) noexcept {
  const auto lanes = [](auto v) noexcept {
#if defined(__SSE2__)
    // A lane is zero when its unit is plain: below U+0020 the first saturating difference is
    // zero (and the comparison sets the lane), above U+D7FF the second is not.
    const __m128i zero = _mm_setzero_si128();
    const __m128i below = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x1F)), zero);
    const __m128i above = _mm_subs_epu16(v, _mm_set1_epi16(static_cast<short>(0xD7FF)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(below, above), zero)) ^ 0xFFFF;
#else
    return v;
#endif
  };
  return !support::anyUnit(s.data(), s.size(), lanes,
                           [](char16_t c) noexcept { return c < 0x20 || c >= 0xD800; });
}

// --- names: ASCII -------------------------------------------------------------------------

// ASCII letters, '_' and ':' may begin a name; digits, '-' and '.' may follow. Both rules of
// names agree on ASCII.
constexpr bool isAsciiNameStart(unsigned c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}
constexpr bool isAsciiNameChar(unsigned c) noexcept {
  return isAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

inline constexpr uint8_t kAsciiNameStart = 1;
inline constexpr uint8_t kAsciiNameChar = 2;
inline constexpr std::array<uint8_t, 128> kAsciiNameClass = [] {
  std::array<uint8_t, 128> t{};
  for (unsigned c = 0; c < 128; ++c)
    t[c] = static_cast<uint8_t>((isAsciiNameStart(c) ? kAsciiNameStart : 0) |
                                (isAsciiNameChar(c) ? kAsciiNameChar : 0));
  return t;
}();

// --- names: the fifth edition's productions ------------------------------------------------

constexpr bool isNameStartProduction(char32_t c) noexcept {
  if (c < 0x80)
    return isAsciiNameStart(c);
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

constexpr bool isNameCharProduction(char32_t c) noexcept {
  if (c < 0x80)
    return isAsciiNameChar(c);
  return isNameStartProduction(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

// --- names: the names a document holds ----------------------------------------------------

// Past ASCII (c >= 0x80): whether c may begin a name, and stand inside one.
constexpr bool isWideNameStart(char32_t c) noexcept {
  return isNameStartProduction(c);
}
constexpr bool isWideNameChar(char32_t c) noexcept {
  return isNameCharProduction(c);
}

constexpr bool isNameStart(char32_t c) noexcept {
  return c < 0x80 ? (kAsciiNameClass[c] & kAsciiNameStart) != 0 : isWideNameStart(c);
}
constexpr bool isNameChar(char32_t c) noexcept {
  return c < 0x80 ? (kAsciiNameClass[c] & kAsciiNameChar) != 0 : isWideNameChar(c);
}

// Whether s is a name of ASCII characters only (the common case, decided by the table).
inline bool isAsciiName(std::u16string_view s) noexcept {
  if (s.empty() || s[0] >= 0x80 || !(kAsciiNameClass[s[0]] & kAsciiNameStart))
    return false;
  for (char16_t c : s)
    if (c >= 0x80 || !(kAsciiNameClass[c] & kAsciiNameChar))
      return false;
  return true;
}

// Position of the first unit of s that is not a name character at its place in a name, or
// npos; 0 for the empty name. A surrogate pair is one character (U+10000 to U+EFFFF are name
// characters); a surrogate alone is refused where it stands.
inline size_t findInvalidNameChar(std::u16string_view s) noexcept {
  if (isAsciiName(s))
    return std::u16string_view::npos;
  if (s.empty())
    return 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t at = i;
    char32_t c = s[i];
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

} // namespace xmldom
