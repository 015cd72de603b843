// UTF-8 <-> UTF-16 for text already known to be well-formed: the DOM's parsers widen the UTF-8
// they have checked with it. ASCII, the bulk of every message, goes through in blocks.
#include "support/Utf16.h"

#include "support/Utf8Strict.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace support {

namespace {

// The character of the well-formed UTF-8 sequence of two to four bytes at p; p moves past it.
inline char32_t decodeUtf8(const unsigned char*& p) noexcept {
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
    cp -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
  return out;
}

} // namespace

void appendUtf8AsUtf16(std::u16string& out, const char* s, size_t n) {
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
    out.append(units, putUtf16(units, decodeUtf8(p)));
  }
}

namespace {

// Widens the 8 (4) ASCII bytes of w, in memory order, into 8 (4) units at out.
inline void widen8(char16_t* out, uint64_t w) noexcept {
#if defined(__SSE2__)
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

void writeUtf8AsUtf16(char16_t* out, const char* s, size_t n) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const unsigned char* end = p + n;
  // A value of 4 to 16 ASCII bytes, the common case, in two words that may overlap.
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 8 && n <= 16) {
      uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, end - 8, 8);
      if (((a | b) & 0x8080808080808080u) == 0) {
        widen8(out, a);
        widen8(out + n - 8, b);
        return;
      }
    } else if (n >= 4 && n < 8) {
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
    if (p == end)
      return;
    out = putUtf16(out, decodeUtf8(p));
  }
}

bool utf16ToUtf8(std::u16string_view s, std::string& out) {
  TextFault fault;
  return utf16ToUtf8Strict(s, out, fault);
}

void appendCodePointAsUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

} // namespace support
