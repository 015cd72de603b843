// Scans of short runs of UTF-16 units, eight units at a time where the vector unit allows
// (internal to the library): the checks that tell values and tags apart are built on them.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace support {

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

// Whether s holds the unit c.
[[gnu::always_inline]] inline bool hasUnit(std::u16string_view s, char16_t c) noexcept {
  const auto lanes = [c](auto v) noexcept {
#if defined(__SSE2__)
    return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(c))));
#else
    return v;
#endif
  };
  return anyUnit(s.data(), s.size(), lanes, [c](char16_t u) noexcept { return u == c; });
}

} // namespace support
