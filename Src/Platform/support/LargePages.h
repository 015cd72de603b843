// Large pages for a large buffer about to be written for the first time: it is then faulted in
// a few times instead of once per system page. The advice changes only how the memory is
// mapped, never what it holds; where the system offers no such advice nothing is done (internal
// to the library).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace support {

inline constexpr size_t kLargePage = size_t{2} << 20;
// Buffers below this size are left as they are: they hold one whole large page at the most.
inline constexpr size_t kLargePagesFrom = 2 * kLargePage;

// Asks for large pages for [at, at + bytes), at on a system page; true when the system takes
// the advice.
inline bool requestLargePages([[maybe_unused]] void* at, [[maybe_unused]] size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
  return ::madvise(at, bytes, MADV_HUGEPAGE) == 0;
#else
  return false;
#endif
}

// A mapping of one's own, advised whole (at and bytes on system pages), so the mapping is not
// split and can still be remapped as one. True when the system takes the advice.
inline bool adviseLargePages(void* at, size_t bytes) noexcept {
  return bytes >= kLargePagesFrom && requestLargePages(at, bytes);
}

// A buffer from the heap: only the whole large pages inside [at, at + bytes) are advised, as
// the memory around them may hold other allocations.
inline void adviseLargePagesInside(void* at, size_t bytes) noexcept {
  if (bytes < kLargePagesFrom)
    return;
  const auto begin = reinterpret_cast<uintptr_t>(at);
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (first < last)
    (void)requestLargePages(reinterpret_cast<void*>(first), last - first);
}

} // namespace support
