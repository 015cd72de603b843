// How the serializer writes values, shared with the indented rendering of a message so that both
// write them to the letter alike (internal to the DOM; the library reaches it through
// DirectAccess.h).
//
// Escaping is chosen so that parsing the output gives back the same values: in text '&', '<',
// '>' and CR (which a parser would turn into LF); in attribute values '&', '<', '"' and TAB, LF,
// CR (which a parser would turn into blanks). A CDATA section cannot hold "]]>" nor keep a CR,
// so those split it.
//
// The writers run on a sink `out` with `out.put(std::u16string_view)`.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xmldom {

// Copies n units to p and returns the end of the copy: a short run in a few moves of a fixed
// size (the two moves of a range overlap, so nothing outside it is read or written; the way a
// library copy handles short lengths, without the call), a longer one by memcpy.
inline char16_t* copyUnits(char16_t* p, const char16_t* from, size_t n) noexcept {
  if (n >= 4 && n <= 8) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 4, 8);
    std::memcpy(p, &head, 8);
    std::memcpy(p + n - 4, &tail, 8);
  } else if (n > 8 && n <= 16) {
    char16_t head[8], tail[8];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + n - 8, 16);
    std::memcpy(p, head, 16);
    std::memcpy(p + n - 8, tail, 16);
  } else if (n >= 2 && n < 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 2, 4);
    std::memcpy(p, &head, 4);
    std::memcpy(p + n - 2, &tail, 4);
  } else if (n == 1) {
    *p = *from;
  } else if (n > 16) {
    std::memcpy(p, from, n * sizeof(char16_t));
  }
  return p + n;
}

// The characters escaped, as bit masks: all of them lie below 64.
constexpr uint64_t escapeBit(char16_t c) noexcept {
  return uint64_t{1} << c;
}
inline constexpr uint64_t kTextEscapes =
    escapeBit(u'&') | escapeBit(u'<') | escapeBit(u'>') | escapeBit(u'\r');
inline constexpr uint64_t kAttrEscapes = escapeBit(u'&') | escapeBit(u'<') | escapeBit(u'"') |
                                         escapeBit(u'\t') | escapeBit(u'\n') | escapeBit(u'\r');
// The longest reference written for a character of each mask ("&#13;", "&quot;").
inline constexpr size_t kLongestTextEscape = 5;
inline constexpr size_t kLongestAttrEscape = 6;

constexpr bool escapes(char16_t c, uint64_t mask) noexcept {
  return c < 64 && ((mask >> c) & 1) != 0;
}

// The characters of a mask, in increasing order.
template <uint64_t kMask>
inline constexpr auto kEscapedChars = [] {
  std::array<char16_t, std::popcount(kMask)> chars{};
  size_t k = 0;
  for (unsigned c = 0; c < 64; ++c)
    if ((kMask >> c) & 1)
      chars[k++] = static_cast<char16_t>(c);
  return chars;
}();

#if defined(__SSE2__)
// Two bits for each of the eight units of v that is a character of kMask.
template <uint64_t kMask> inline unsigned escapeLanes(__m128i v) noexcept {
  __m128i hit = _mm_setzero_si128();
  for (const char16_t c : kEscapedChars<kMask>)
    hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(c))));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// How many units at the start of [s, s + n) need no escape under kMask. Eight units at a time
// where the vector unit allows (a last block overlapping the one before it, four to seven
// units as two overlapping halves), one by one below; nothing outside the range is read.
template <uint64_t kMask> inline size_t plainPrefix(const char16_t* s, size_t n) noexcept {
  size_t i = 0;
#if defined(__SSE2__)
  const auto at = [s](size_t k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
  };
  if (n >= 8) {
    for (; i + 8 <= n; i += 8)
      if (const unsigned lanes = escapeLanes<kMask>(at(i)))
        return i + std::countr_zero(lanes) / 2;
    if (i == n)
      return n;
    // The units before i hold no escape, so the first one of the last block is at i or later.
    const unsigned lanes = escapeLanes<kMask>(at(n - 8));
    return lanes ? n - 8 + std::countr_zero(lanes) / 2 : n;
  }
  if (n >= 4) {
    const __m128i v =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 4)));
    if (escapeLanes<kMask>(v) == 0)
      return n;
  }
#endif
  for (; i < n; ++i)
    if (escapes(s[i], kMask))
      return i;
  return n;
}

// Whether any unit of [s, s + n) needs an escape under kMask (plainPrefix(s, n) != n). A run
// of 2 to 16 units, the bulk of a message's values, is looked at in one step: two overlapping
// halves narrowed to bytes (units above 255 become 255 or 0, which no mask holds).
template <uint64_t kMask> inline bool needsEscape(const char16_t* s, size_t n) noexcept {
#if defined(__SSE2__)
  if (n >= 2 && n <= 16) {
    __m128i head, tail;
    if (n >= 8) {
      head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 8));
    } else if (n >= 4) {
      head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
      tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 4));
    } else {
      uint32_t h, t;
      std::memcpy(&h, s, 4);
      std::memcpy(&t, s + n - 2, 4);
      head = _mm_cvtsi32_si128(static_cast<int>(h));
      tail = _mm_cvtsi32_si128(static_cast<int>(t));
    }
    const __m128i bytes = _mm_packus_epi16(head, tail);
    __m128i hit = _mm_setzero_si128();
    for (const char16_t c : kEscapedChars<kMask>)
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(c))));
    return _mm_movemask_epi8(hit) != 0;
  }
#endif
  return plainPrefix<kMask>(s, n) != n;
}

// Calls put with the reference written for c, a character of one of the masks above, as a
// literal (an array of fixed size, so the copy can be too).
template <class Put> void putEscape(char16_t c, Put&& put) {
  switch (c) {
  case u'&':
    put(u"&amp;");
    break;
  case u'<':
    put(u"&lt;");
    break;
  case u'>':
    put(u"&gt;");
    break;
  case u'"':
    put(u"&quot;");
    break;
  case u'\t':
    put(u"&#9;");
    break;
  case u'\n':
    put(u"&#10;");
    break;
  default: // CR
    put(u"&#13;");
    break;
  }
}

// s with the characters of kMask escaped; the runs between them are put whole.
template <uint64_t kMask, class Out> void writeEscaped(Out& out, std::u16string_view s) {
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!escapes(s[i], kMask))
      continue;
    out.put(s.substr(run, i - run));
    putEscape(s[i],
              [&](const auto& ref) { out.put(std::u16string_view(ref, std::size(ref) - 1)); });
    run = i + 1;
  }
  out.put(s.substr(run));
}

// A CDATA section holding s, split at every CR (written as a reference between two sections)
// and inside every "]]>".
template <class Out> void writeCData(Out& out, std::u16string_view s) {
  out.put(u"<![CDATA[");
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r') {
      out.put(s.substr(run, i - run));
      out.put(u"]]>&#13;<![CDATA[");
      run = i + 1;
    } else if (s[i] == u']' && s.substr(i, 3) == u"]]>") {
      out.put(s.substr(run, i + 2 - run));
      out.put(u"]]><![CDATA[");
      run = i + 2;
      i += 1;
    }
  }
  out.put(s.substr(run));
  out.put(u"]]>");
}

} // namespace xmldom
