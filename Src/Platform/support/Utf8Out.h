// UTF-16 written as UTF-8 straight into room made for it (internal to the library): the writers
// that serialize a document or lay out a message as UTF-8 put their values through these, so
// that no UTF-16 copy of the text is made on the way. ASCII, the bulk of every message, is
// narrowed eight units at a time where the vector unit allows.
//
// Room: a UTF-16 unit never takes more than kUtf8PerUnit bytes (a unit of the basic plane three,
// a surrogate pair four).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace support {

inline constexpr size_t kUtf8PerUnit = 3;

#if defined(__SSE2__)
// Whether all eight units of v are below 0x80.
inline bool asciiBlock(__m128i v) noexcept {
  const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}
inline __m128i loadUnits(const char16_t* s) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}
#endif

// Writes [s, s + n), units all below 0x80, at p as bytes; returns the end. A short run is two
// overlapping blocks (nothing outside the range is read or written), a long one eight units a
// time.
inline char* narrowAscii(char* p, const char16_t* s, size_t n) noexcept {
#if defined(__SSE2__)
  if (n >= 8) {
    if (n <= 16) {
      const __m128i both = _mm_packus_epi16(loadUnits(s), loadUnits(s + n - 8));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), both);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 8), _mm_unpackhi_epi64(both, both));
      return p + n;
    }
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const __m128i v = loadUnits(s + i);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(v, v));
    }
    if (i != n) {
      const __m128i v = loadUnits(s + n - 8);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 8), _mm_packus_epi16(v, v));
    }
    return p + n;
  }
  if (n >= 4) {
    const __m128i both = _mm_packus_epi16(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 4))),
        _mm_setzero_si128());
    const auto head = static_cast<uint32_t>(_mm_cvtsi128_si32(both));
    const auto tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(both, 4)));
    std::memcpy(p, &head, 4);
    std::memcpy(p + n - 4, &tail, 4);
    return p + n;
  }
#endif
  for (size_t i = 0; i < n; ++i)
    p[i] = static_cast<char>(s[i]);
  return p + n;
}

// Writes c = s[i], which is not ASCII, and the unit after it when they are a pair, as UTF-8 at w
// (room for four bytes), moving i and w past them; false, with nothing written, when c is an
// unpaired surrogate.
[[gnu::always_inline]] inline bool putUtf8Char(char32_t c, const char16_t* s, size_t n, size_t& i,
                                               char*& w) noexcept {
  if (c < 0x800) {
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
    return false;
  }
  return true;
}

// Writes [s, s + n) as UTF-8 at p, which has room for kUtf8PerUnit * n bytes; returns the end,
// or null when s holds an unpaired surrogate (what was written before it stays).
inline char* writeUtf8(char* p, const char16_t* s, size_t n) noexcept {
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    while (i + 8 <= n) {
      const __m128i v = loadUnits(s + i);
      if (!asciiBlock(v))
        break;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
      p += 8;
      i += 8;
    }
    if (i == n)
      break;
#endif
    const char32_t c = s[i];
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
      ++i;
    } else if (!putUtf8Char(c, s, n, i, p)) {
      return nullptr;
    }
  }
  return p;
}

// The UTF-8 length of well-formed UTF-16 (a surrogate counts two bytes, a pair four; writeUtf8
// refuses an unpaired one). The strict conversion (Utf8Strict.h) sizes its output by it too.
inline size_t utf8Length(const char16_t* s, size_t n) noexcept {
  size_t len = n;
  for (size_t i = 0; i < n; ++i) {
    const unsigned u = s[i];
    len += static_cast<size_t>(u >= 0x80) + static_cast<size_t>(u >= 0x800) -
           static_cast<size_t>((u & 0xF800) == 0xD800);
  }
  return len;
}

} // namespace support
