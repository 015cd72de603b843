// Strict UTF-16 <-> UTF-8 conversions (internal to the library; automation::ToUtf8 and
// automation::FromUtf8 are their public face and turn a fault into an error). Runs of ASCII go
// through in blocks of units; everything else is checked one character at a time. Ill-formed
// input (an unpaired surrogate; a stray continuation byte, a bad lead byte, an overlong form, an
// encoded surrogate, a value above U+10FFFF, a truncated sequence) stops the conversion with
// the position of the offending unit: nothing is repaired or passed through.
//
// The conversions are written once over a block policy: AsciiBlocks is the vector one where
// the machine has one (SSE2 on x86-64) and PortableAsciiBlocks elsewhere; the tests run both.
// A policy has
//   static constexpr size_t kUnits;
//   size_t copyAscii(const char16_t* in, char* out): writes kUnits bytes at out, the low bytes
//     of the kUnits units at in, and returns how many of those units, from the first, are ASCII;
//   size_t copyAscii(const unsigned char* in, char16_t* out): writes kUnits units at out, the
//     kUnits bytes at in widened, and returns how many of those bytes, from the first, are ASCII.
// Only the returned count of what they write is meaningful.
#pragma once

#include "support/LargePages.h"

#include <bit>
#include <cstddef>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace support {

struct PortableAsciiBlocks {
  static constexpr size_t kUnits = 8;

  static size_t copyAscii(const char16_t* in, char* out) noexcept {
    unsigned any = 0;
    for (size_t k = 0; k < kUnits; ++k) {
      any |= in[k];
      out[k] = static_cast<char>(in[k]);
    }
    return any < 0x80 ? kUnits : leading(in);
  }

  static size_t copyAscii(const unsigned char* in, char16_t* out) noexcept {
    unsigned any = 0;
    for (size_t k = 0; k < kUnits; ++k) {
      any |= in[k];
      out[k] = in[k];
    }
    return any < 0x80 ? kUnits : leading(in);
  }

private:
  template <class Unit> static size_t leading(const Unit* in) noexcept {
    size_t k = 0;
    while (in[k] < 0x80)
      ++k;
    return k;
  }
};

#if defined(__SSE2__)
struct Sse2AsciiBlocks {
  static constexpr size_t kUnits = 16;

  static size_t copyAscii(const char16_t* in, char* out) noexcept {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
    // A unit of 0x80 or more gets its top bit set by the saturating add; the signed pack keeps
    // that bit in its byte, and the byte mask has a one for each unit that is not ASCII.
    const __m128i lift = _mm_set1_epi16(0x7F80);
    const auto above = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_adds_epu16(a, lift), _mm_adds_epu16(b, lift))));
    return above == 0 ? kUnits : static_cast<size_t>(std::countr_zero(above));
  }

  static size_t copyAscii(const unsigned char* in, char16_t* out) noexcept {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
    const auto above = static_cast<unsigned>(_mm_movemask_epi8(v));
    return above == 0 ? kUnits : static_cast<size_t>(std::countr_zero(above));
  }
};
using AsciiBlocks = Sse2AsciiBlocks;
#else
using AsciiBlocks = PortableAsciiBlocks;
#endif

// Where ill-formed input stopped a conversion: the UTF-16 index of the unpaired surrogate, or
// the byte offset of the offending UTF-8 byte and what is wrong with it ("is not a continuation
// byte", "starts an overlong form", ...).
struct TextFault {
  size_t at = 0;
  const char* why = "";
};

namespace utf8detail {

// Output goes through a block on the stack and is appended to the string a block at a time, so
// the string's memory is written once (growing it first would write it twice, zeros first).
inline constexpr size_t kRoomBytes = 8192;

// Makes room for `total` characters in out; a large output is asked for large pages, so the
// first write of it is not a fault per system page.
template <class Char> void reserve(std::basic_string<Char>& out, size_t total) {
  out.reserve(total);
  adviseLargePagesInside(out.data() + out.size(), (out.capacity() - out.size()) * sizeof(Char));
}

// Copies the ASCII that starts at s[i] to w, a block at a time while a whole block is left, then
// a unit at a time; stops at the first unit outside ASCII, at the end of the text, or once w has
// reached `full`. A block starts below `full`: the buffer holds Blocks::kUnits more.
template <class Blocks, class In, class Out>
[[gnu::always_inline]] inline void copyAscii(const In* s, size_t n, size_t& i, Out*& w,
                                             const Out* full) noexcept {
  while (w < full) {
    if (n - i >= Blocks::kUnits) {
      const size_t run = Blocks::copyAscii(s + i, w);
      i += run;
      w += run;
      if (run < Blocks::kUnits)
        return;
    } else {
      if (i == n || s[i] >= 0x80)
        return;
      *w++ = static_cast<Out>(s[i++]);
    }
  }
}

// The UTF-8 length of well-formed UTF-16 (a surrogate counts two bytes, a pair four).
inline size_t utf8Length(const char16_t* s, size_t n) noexcept {
  size_t len = n;
  for (size_t i = 0; i < n; ++i) {
    const unsigned u = s[i];
    len += static_cast<size_t>(u >= 0x80) + static_cast<size_t>(u >= 0x800) -
           static_cast<size_t>((u & 0xF800) == 0xD800);
  }
  return len;
}

// The UTF-16 length of well-formed UTF-8: each byte that is no continuation byte starts a
// unit, each lead byte of four bytes a second one.
inline size_t utf16Length(const unsigned char* s, size_t n) noexcept {
  size_t len = 0;
  for (size_t i = 0; i < n; ++i)
    len += static_cast<size_t>((s[i] & 0xC0) != 0x80) + static_cast<size_t>(s[i] >= 0xF0);
  return len;
}

// What is wrong with the UTF-8 sequence that starts at s[i], which the fast path refused. The
// checks run in the order that names the first offending byte: the lead byte, then each
// following byte (a sequence cut short by the end of the text is named by its lead byte), then
// the value.
inline TextFault diagnoseUtf8(const unsigned char* s, size_t n, size_t i) noexcept {
  const unsigned b0 = s[i];
  size_t len = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF)
    len = 2, c = b0 & 0x1F, minimum = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF)
    len = 3, c = b0 & 0x0F, minimum = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4)
    len = 4, c = b0 & 0x07, minimum = 0x10000;
  else if (b0 == 0xC0 || b0 == 0xC1)
    return {i, "starts an overlong form"};
  else if (b0 >= 0x80 && b0 <= 0xBF)
    return {i, "is a continuation byte without a lead byte"};
  else
    return {i, "is not a valid lead byte"};
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= n)
      return {i, "starts a truncated sequence"};
    if ((s[i + k] & 0xC0) != 0x80)
      return {i + k, "is not a continuation byte"};
    c = (c << 6) | (s[i + k] & 0x3F);
  }
  if (c < minimum)
    return {i, "starts an overlong form"};
  if (c >= 0xD800 && c <= 0xDFFF)
    return {i, "starts an encoded surrogate code point"};
  if (c > 0x10FFFF)
    return {i, "starts a value above U+10FFFF"};
  return {i, "starts an ill-formed sequence"};
}

// Decodes the well-formed sequence of two to four bytes at s[i] to w, moving both past it;
// false, moving neither, when it is not well formed.
[[gnu::always_inline]] inline bool decodeOne(const unsigned char* s, size_t n, size_t& i,
                                             char16_t*& w) noexcept {
  const unsigned b0 = s[i];
  const auto tail = [s, i](size_t k) { return static_cast<unsigned>(s[i + k]) ^ 0x80; };
  if (b0 < 0xE0) {
    if (b0 < 0xC2 || i + 1 >= n || tail(1) > 0x3F)
      return false;
    *w++ = static_cast<char16_t>(((b0 & 0x1F) << 6) | tail(1));
    i += 2;
  } else if (b0 < 0xF0) {
    if (i + 2 >= n || (tail(1) | tail(2)) > 0x3F)
      return false;
    const unsigned c = ((b0 & 0x0F) << 12) | (tail(1) << 6) | tail(2);
    if (c < 0x800 || (c & 0xF800) == 0xD800)
      return false;
    *w++ = static_cast<char16_t>(c);
    i += 3;
  } else {
    if (b0 > 0xF4 || i + 3 >= n || (tail(1) | tail(2) | tail(3)) > 0x3F)
      return false;
    const unsigned c = ((b0 & 0x07) << 18) | (tail(1) << 12) | (tail(2) << 6) | tail(3);
    if (c < 0x10000 || c > 0x10FFFF)
      return false;
    w[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    w[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    w += 2;
    i += 4;
  }
  return true;
}

} // namespace utf8detail

// Converts text to UTF-8 into out (replacing what it held). False, with fault.at the index of
// the unit, on an unpaired surrogate; out then holds an unspecified part of the text.
template <class Blocks = AsciiBlocks>
bool utf16ToUtf8Strict(std::u16string_view text, std::string& out, TextFault& fault) {
  constexpr size_t kBlock = Blocks::kUnits;
  constexpr size_t kRoom = utf8detail::kRoomBytes;
  // Every step starts below kRoom, with room for a whole block (or the longest character).
  char buf[kRoom + kBlock];
  const char16_t* const s = text.data();
  const size_t n = text.size();
  out.clear();
  bool ascii = true;  // every unit so far
  bool sized = false; // reserved exactly for all of the text
  size_t i = 0;
  while (i < n) {
    char* w = buf;
    for (;;) {
      utf8detail::copyAscii<Blocks>(s, n, i, w, buf + kRoom);
      if (i == n || w >= buf + kRoom)
        break;
      if (ascii) {
        // Text already appended went out at one byte a unit: size the string for the rest.
        ascii = false;
        if (!out.empty() && !sized) {
          utf8detail::reserve(out, out.size() + static_cast<size_t>(w - buf) +
                                       utf8detail::utf8Length(s + i, n - i));
          sized = true;
        }
      }
      // Characters outside ASCII one at a time, with the single ASCII units between them
      // (blanks between words); two ASCII units in a row go back to the blocks.
      do {
        const char32_t c = s[i];
        if (c < 0x80) {
          *w++ = static_cast<char>(c);
          ++i;
        } else if (c < 0x800) {
          w[0] = static_cast<char>(0xC0 | (c >> 6));
          w[1] = static_cast<char>(0x80 | (c & 0x3F));
          w += 2;
          ++i;
        } else if ((c & 0xF800) != 0xD800) {
          w[0] = static_cast<char>(0xE0 | (c >> 12));
          w[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          w[2] = static_cast<char>(0x80 | (c & 0x3F));
          w += 3;
          ++i;
        } else if (c <= 0xDBFF && i + 1 < n && (s[i + 1] & 0xFC00) == 0xDC00) {
          const char32_t cp = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
          w[0] = static_cast<char>(0xF0 | (cp >> 18));
          w[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          w[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          w[3] = static_cast<char>(0x80 | (cp & 0x3F));
          w += 4;
          i += 2;
        } else {
          fault = {i, "is an unpaired surrogate"};
          return false;
        }
      } while (i < n && w < buf + kRoom && (s[i] >= 0x80 || (i + 1 < n && s[i + 1] >= 0x80)));
    }
    // More to come: all ASCII so far, the text's length is what the output will at least
    // need; otherwise the rest is counted.
    if (i < n && !sized) {
      if (!ascii) {
        utf8detail::reserve(out, out.size() + static_cast<size_t>(w - buf) +
                                     utf8detail::utf8Length(s + i, n - i));
        sized = true;
      } else if (out.capacity() < n) {
        utf8detail::reserve(out, n);
      }
    }
    out.append(buf, static_cast<size_t>(w - buf));
  }
  return true;
}

// Converts UTF-8 text to UTF-16 into out (replacing what it held). False, with fault naming the
// offending byte, on ill-formed input; out then holds an unspecified part of the text.
template <class Blocks = AsciiBlocks>
bool utf8ToUtf16Strict(std::string_view text, std::u16string& out, TextFault& fault) {
  constexpr size_t kBlock = Blocks::kUnits;
  constexpr size_t kRoom = utf8detail::kRoomBytes / sizeof(char16_t);
  char16_t buf[kRoom + kBlock];
  const auto* const s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out.clear();
  bool ascii = true;  // every byte so far
  bool sized = false; // reserved for all of the text
  size_t i = 0;
  while (i < n) {
    char16_t* w = buf;
    for (;;) {
      utf8detail::copyAscii<Blocks>(s, n, i, w, buf + kRoom);
      if (i == n || w >= buf + kRoom)
        break;
      ascii = false;
      // Characters outside ASCII one at a time, with the single ASCII bytes between them
      // (blanks between words); two ASCII bytes in a row go back to the blocks.
      do {
        if (s[i] < 0x80) {
          *w++ = s[i++];
        } else if (!utf8detail::decodeOne(s, n, i, w)) {
          fault = utf8detail::diagnoseUtf8(s, n, i);
          return false;
        }
      } while (i < n && w < buf + kRoom && (s[i] >= 0x80 || (i + 1 < n && s[i + 1] >= 0x80)));
    }
    // More to come: all ASCII so far, one unit a byte is all the text can need; otherwise the
    // rest is counted.
    if (i < n && !sized) {
      utf8detail::reserve(out, ascii ? n
                                     : out.size() + static_cast<size_t>(w - buf) +
                                           utf8detail::utf16Length(s + i, n - i));
      sized = true;
    }
    out.append(buf, static_cast<size_t>(w - buf));
  }
  return true;
}

} // namespace support
