// The node pool. Chunks are aligned to their size, so the chunk of any slot is found from the
// slot's address alone. They come from regions mapped from the system and go back to a
// process-wide list of free chunks (a short critical section per 64 KiB, not per node); the
// pages of free chunks beyond a small reserve are returned to the system.
//
// Under AddressSanitizer free slots and unused chunk space are poisoned, so a use of a freed
// node is still reported as one.
#include "xmldom/NodePool.h"

#include <sys/mman.h>

#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KVORN_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KVORN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define KVORN_POISON(p, n) ((void)(p), (void)(n))
#define KVORN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace xmldom {
namespace {

constexpr size_t kChunkBytes = size_t{64} * 1024;
constexpr size_t kRegionChunks = 32;   // 2 MiB mapped at a time
constexpr size_t kKeptResident = 4096; // free chunks whose pages are kept (256 MiB)

// Slots handed out count in `held` until they come back: parked in the free list of their
// maker, they are counted in `parkedByMaker` instead (by the maker alone, without atomics), so
// the maker settles them all at once when it goes; parked with another pool, they stay in
// `held` until that pool goes.
struct ChunkHeader {
  std::atomic<uint64_t> held; // slots out of the chunk, plus one for the pool that made it
  std::atomic<const NodePool*> maker;
  uint64_t parkedByMaker;
};
constexpr size_t kHeaderBytes = 32;
static_assert(sizeof(ChunkHeader) <= kHeaderBytes);

ChunkHeader* chunkOf(const void* slot) noexcept {
  return reinterpret_cast<ChunkHeader*>(reinterpret_cast<uintptr_t>(slot) &
                                        ~(uintptr_t{kChunkBytes} - 1));
}

class ChunkSource {
public:
  static ChunkSource& instance() {
    // Never destroyed: documents may outlive static destruction.
    static ChunkSource* source = new ChunkSource;
    return *source;
  }

  void* take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!resident_.empty()) {
      void* c = resident_.back();
      resident_.pop_back();
      return c;
    }
    if (!released_.empty()) {
      void* c = released_.back();
      released_.pop_back();
      return c;
    }
    if (next_ == end_)
      mapRegion();
    void* c = next_;
    next_ += kChunkBytes;
    return c;
  }

  void give(void* c) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      if (resident_.size() < kKeptResident) {
        resident_.push_back(c);
        return;
      }
      ::madvise(c, kChunkBytes, MADV_DONTNEED);
      released_.push_back(c);
    } catch (const std::bad_alloc&) {
      // The list could not grow: the chunk's pages go back and its address stays unused.
      ::madvise(c, kChunkBytes, MADV_DONTNEED);
    }
  }

private:
  void mapRegion() {
    const size_t want = kRegionChunks * kChunkBytes;
    void* m = ::mmap(nullptr, want + kChunkBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
      throw std::bad_alloc();
    // Keep the aligned part only.
    auto base = reinterpret_cast<uintptr_t>(m);
    const uintptr_t aligned = (base + kChunkBytes - 1) & ~(uintptr_t{kChunkBytes} - 1);
    if (aligned > base)
      ::munmap(m, aligned - base);
    const uintptr_t tail = aligned + want;
    const uintptr_t mappedEnd = base + want + kChunkBytes;
    if (mappedEnd > tail)
      ::munmap(reinterpret_cast<void*>(tail), mappedEnd - tail);
    next_ = reinterpret_cast<char*>(aligned);
    end_ = next_ + want;
  }

  std::mutex mutex_;
  std::vector<void*> resident_;
  std::vector<void*> released_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

void drop(ChunkHeader* c, uint64_t count) noexcept {
  if (c->held.fetch_sub(count, std::memory_order_acq_rel) == count) {
    c->~ChunkHeader();
    KVORN_POISON(c, kChunkBytes);
    ChunkSource::instance().give(c);
  }
}

} // namespace

void* NodePool::newChunk(size_t bytes) {
  if (chunks_.size() == chunks_.capacity())
    chunks_.reserve(chunks_.empty() ? 16 : chunks_.size() * 2);
  void* mem = ChunkSource::instance().take();
  KVORN_UNPOISON(mem, kHeaderBytes);
  new (mem) ChunkHeader{{1}, {this}, 0};
  chunks_.push_back(mem);
  bump_ = static_cast<char*>(mem) + kHeaderBytes;
  end_ = static_cast<char*>(mem) + kChunkBytes;
  char* slot = bump_;
  bump_ += bytes;
  return slot;
}

void* NodePool::allocate(unsigned cls) {
  const size_t bytes = bytesOf(cls);
  if (FreeSlot* f = free_[cls]) {
    KVORN_UNPOISON(f, bytes);
    free_[cls] = f->next;
    --chunkOf(f)->parkedByMaker;
    return f;
  }
  if (FreeSlot* f = foreign_[cls]) {
    KVORN_UNPOISON(f, bytes);
    foreign_[cls] = f->next;
    return f; // still counted as out of its chunk
  }
  void* slot;
  if (static_cast<size_t>(end_ - bump_) >= bytes) {
    slot = bump_;
    bump_ += bytes;
  } else {
    slot = newChunk(bytes);
  }
  KVORN_UNPOISON(slot, bytes);
  chunkOf(slot)->held.fetch_add(1, std::memory_order_relaxed);
  return slot;
}

void NodePool::release(void* slot, unsigned cls) noexcept {
  auto* f = static_cast<FreeSlot*>(slot);
  ChunkHeader* c = chunkOf(slot);
  if (c->maker.load(std::memory_order_relaxed) == this) {
    ++c->parkedByMaker;
    f->next = free_[cls];
    free_[cls] = f;
  } else {
    f->next = foreign_[cls];
    foreign_[cls] = f;
  }
  KVORN_POISON(slot, bytesOf(cls));
}

NodePool::~NodePool() {
  // Slots parked here from other pools' chunks go back a run of one chunk at a time; the own
  // parked slots are settled per chunk, with the pool's own count.
  for (unsigned cls = 1; cls <= kClasses; ++cls) {
    ChunkHeader* run = nullptr;
    uint64_t count = 0;
    for (FreeSlot* f = foreign_[cls]; f;) {
      KVORN_UNPOISON(f, sizeof(FreeSlot));
      FreeSlot* next = f->next;
      ChunkHeader* c = chunkOf(f);
      if (c != run) {
        if (run)
          drop(run, count);
        run = c;
        count = 0;
      }
      ++count;
      f = next;
    }
    if (run)
      drop(run, count);
  }
  for (void* mem : chunks_) {
    auto* c = static_cast<ChunkHeader*>(mem);
    const uint64_t own = c->parkedByMaker + 1;
    c->maker.store(nullptr, std::memory_order_release);
    drop(c, own);
  }
}

} // namespace xmldom
