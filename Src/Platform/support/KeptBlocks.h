// The memory of freed objects of one class, kept by each thread for its next objects of that
// class (internal to the library). Programs that make and drop the same objects one after
// another then skip the allocator. Under AddressSanitizer nothing is
// kept, so a use of a freed object is still caught.
//
// A class takes it in its own allocation functions:
//   void* T::operator new(size_t bytes) { return KeptBlocks<T>::allocate(bytes); }
//   void T::operator delete(void* p, size_t bytes) noexcept { KeptBlocks<T>::deallocate(p, bytes);
//   }
#pragma once

#include "support/Caches.h"

#include <cstddef>
#include <new>

namespace support {

template <class T, size_t kMost = 4> class KeptBlocks {
public:
  static void* allocate(size_t bytes) {
    if (kKeep && bytes == sizeof(T) && !t_gone && t_kept.count != 0)
      return t_kept.blocks[--t_kept.count];
    return ::operator new(bytes);
  }
  static void deallocate(void* p, size_t bytes) noexcept {
    if (kKeep && bytes == sizeof(T) && !t_gone && t_kept.count != kMost && cachesOn()) {
      t_kept.blocks[t_kept.count++] = p;
      return;
    }
    ::operator delete(p);
  }

private:
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kKeep = false;
#else
  static constexpr bool kKeep = true;
#endif
  struct Kept {
    void* blocks[kMost] = {};
    size_t count = 0;
    Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept() {
      while (count != 0)
        ::operator delete(blocks[--count]);
      t_gone = true; // objects freed later in the thread's exit go back to the heap
    }
  };
  static inline thread_local bool t_gone = false; // set for good once the kept blocks are freed
  static inline thread_local Kept t_kept;
};

} // namespace support
