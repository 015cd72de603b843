// Scans of short runs of UTF-16 units that values and tags are told apart by, eight units at a
// time where the vector unit allows (internal to the library, not part of the DOM interface).
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xmldom {

namespace detail {

// Whether any unit of [s, s + n) is one `unit` tells. `lanes` gives, for a vector of eight
// units, a mask that is not zero when any of them is one. The last block overlaps the one
// before, four to seven units are two overlapping halves of one block, fewer are looked at one
// by one: nothing outside the range is read.
template <class Lanes, class Unit>
[[gnu::always_inline]] inline bool anyUnit(const char16_t* s, size_t n, Lanes lanes,
                                           Unit unit) noexcept {
#if defined(__SSE2__)
  if (n >= 4) {
    const auto block = [](const char16_t* at) noexcept {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    if (n < 8) {
      const auto half = [](const char16_t* at) noexcept {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
      };
      return lanes(_mm_unpacklo_epi64(half(s), half(s + n - 4))) != 0;
    }
    const char16_t* last = s + n - 8;
    for (; s < last; s += 8)
      if (lanes(block(s)) != 0)
        return true;
    return lanes(block(last)) != 0;
  }
#else
  (void)lanes;
#endif
  for (size_t i = 0; i < n; ++i)
    if (unit(s[i]))
      return true;
  return false;
}

} // namespace detail

// Whether every unit of s is a character XML 1.0 carries as it is, U+0020 to U+D7FF: nearly
// every value is made of these alone. A value with any other unit needs the full check.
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
  return !detail::anyUnit(s.data(), s.size(), lanes,
                          [](char16_t c) noexcept { return c < 0x20 || c >= 0xD800; });
}

// Whether s holds the unit c.
[[gnu::always_inline]] inline bool hasUnit(std::u16string_view s, char16_t c) noexcept {
  const auto lanes = [c](auto v) noexcept {
#if defined(__SSE2__)
    return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(c))));
#else
    return v;
#endif
  };
  return detail::anyUnit(s.data(), s.size(), lanes, [c](char16_t u) noexcept { return u == c; });
}

} // namespace xmldom
