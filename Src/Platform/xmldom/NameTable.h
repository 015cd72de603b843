// How a document finds the names it holds (internal to the DOM): the key every lookup compares
// first, the table of recent names it is the slot of, and the numbers that tell name tables
// apart. The tables themselves are fields of Document::Impl (DocumentImpl.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace xmldom {

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const noexcept {
    return std::hash<std::u16string_view>{}(s);
  }
};

// Size of the table of recently found names of a document (a power of two).
inline constexpr size_t kRecentNames = 64;
// Names a document holds in a plain array before it sets up a hash table for the rest.
inline constexpr size_t kFewNames = 16;

// Length, first, middle and last unit of a name in one word: two names of different keys
// differ, so most comparisons of a lookup stop at the key.
inline uint64_t nameKey(std::u16string_view s) noexcept {
  if (s.empty())
    return 0;
  return uint64_t{static_cast<uint16_t>(s.size())} | uint64_t{s.front()} << 16 |
         uint64_t{s[s.size() / 2]} << 32 | uint64_t{s.back()} << 48;
}

// The slot among the recent names: the top bits of the key times a large odd constant.
static_assert(kRecentNames == 64);
inline size_t recentSlot(uint64_t key) noexcept {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 58);
}

// Whether a and b, two names of the same key and of the same length up to eight, are the same
// text: up to three units the key holds every unit; up to eight, two words from each end
// cover them all.
inline bool sameShortKeyedText(std::u16string_view a, std::u16string_view b) noexcept {
  const size_t n = a.size();
  if (n <= 3)
    return true;
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a.data(), 8);
  std::memcpy(&a1, a.data() + n - 4, 8);
  std::memcpy(&b0, b.data(), 8);
  std::memcpy(&b1, b.data() + n - 4, 8);
  return a0 == b0 && a1 == b1;
}

// A number no other name table of the process had (see Document::Impl::nameTable).
inline uint64_t newNameTable() noexcept {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace xmldom
