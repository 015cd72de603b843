// The node pool. Chunks are aligned to their size, so the chunk of any slot is found from the
// slot's address alone. They come from regions mapped from the system and go back to a
// process-wide list of free chunks (a short critical section per 64 KiB, not per node), by way
// of a few kept by each thread for itself without a lock, so that a thread making and dropping
// small documents one after another takes no lock at all; the pages of free chunks beyond a
// small reserve are returned to the system.
//
// Under AddressSanitizer free slots and unused chunk space are poisoned, so a use of a freed
// node is still reported as one.
#include "xmldom/NodePool.h"

#include "support/Caches.h"

#include <sys/mman.h>

#include <cassert>
#include <mutex>
#include <new>
#include <vector>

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

// `held` counts what keeps the chunk: each slot out of it, and the maker's share. That share is
// one for the maker itself, plus a reserve of kReserve slots it may still carve, less those it
// has carved, plus those parked in its own free lists; the maker keeps it in `owedByMaker`
// without atomics and takes it off `held` when it goes. What it carves from its newest chunk
// it counts in the pool itself (carved_) and takes off that chunk's share when it makes the
// next one or goes, so that carving touches no chunk header. Slots parked with another pool stay in
// `held` until that pool goes. So neither carving nor reuse touches the atomic count.
struct ChunkHeader {
  std::atomic<uint64_t> held;
  std::atomic<const NodePool*> maker;
  uint64_t owedByMaker;
  ChunkHeader* previous; // the maker's chunk made before this one
};
constexpr size_t kHeaderBytes = 32;
static_assert(sizeof(ChunkHeader) <= kHeaderBytes);
// More than a chunk can ever carve.
constexpr uint64_t kReserve = kChunkBytes / NodePool::kSmallest;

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
    if (local.count != 0)
      return local.chunks[--local.count];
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
    if (local.state != Local::kGone && local.count < Local::kChunks && support::cachesOn()) {
      if (local.state == Local::kUnused)
        armFlush();
      local.chunks[local.count++] = c;
      return;
    }
    giveShared(c);
  }

private:
  // The free chunks a thread keeps for itself; they go to the shared list when it ends.
  struct Local {
    static constexpr unsigned kChunks = 8;
    enum State : uint8_t { kUnused, kArmed, kGone };
    void* chunks[kChunks];
    unsigned count;
    State state;
  };
  struct Flush {
    ~Flush() {
      while (local.count != 0)
        instance().giveShared(local.chunks[--local.count]);
      local.state = Local::kGone; // chunks this thread frees from now on go to the shared list
    }
  };
  static void armFlush() noexcept {
    local.state = Local::kArmed;
    static thread_local Flush flush; // its destructor runs when the thread ends
    (void)flush;
  }
  static thread_local Local local;

  void giveShared(void* c) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      if (resident_.size() < kKeptResident && support::cachesOn()) {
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

thread_local ChunkSource::Local ChunkSource::local{};

void drop(ChunkHeader* c, uint64_t count) noexcept {
  if (c->held.fetch_sub(count, std::memory_order_acq_rel) == count) {
    c->~ChunkHeader();
    KVORN_POISON(c, kChunkBytes);
    ChunkSource::instance().give(c);
  }
}

} // namespace

void NodePool::settleCarved() noexcept {
  if (newest_)
    static_cast<ChunkHeader*>(newest_)->owedByMaker -= carved_;
  carved_ = 0;
}

void* NodePool::newChunk(size_t bytes) {
  void* mem = ChunkSource::instance().take();
  settleCarved();
  KVORN_UNPOISON(mem, kHeaderBytes);
  new (mem) ChunkHeader{{kReserve + 1}, {this}, kReserve + 1, static_cast<ChunkHeader*>(newest_)};
  newest_ = mem;
  bump_ = static_cast<char*>(mem) + kHeaderBytes;
  end_ = static_cast<char*>(mem) + kChunkBytes;
  char* slot = bump_;
  bump_ += bytes;
  return slot;
}

void* NodePool::allocateSlow(unsigned cls) {
  const size_t bytes = bytesOf(cls);
  if (FreeSlot* f = free_[cls]) {
    KVORN_UNPOISON(f, bytes);
    free_[cls] = f->next;
    --chunkOf(f)->owedByMaker;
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
  ++carved_;
  return slot;
}

void NodePool::release(void* slot, unsigned cls) noexcept {
  auto* f = static_cast<FreeSlot*>(slot);
  ChunkHeader* c = chunkOf(slot);
  if (c->maker.load(std::memory_order_relaxed) == this) {
    ++c->owedByMaker;
    f->next = free_[cls];
    free_[cls] = f;
  } else {
    f->next = foreign_[cls];
    foreign_[cls] = f;
  }
  KVORN_POISON(slot, bytesOf(cls));
}

void NodePool::releaseAll() noexcept {
  for (const FreeSlot* f : foreign_) {
    assert(f == nullptr);
    (void)f;
  }
  for (auto* c = static_cast<ChunkHeader*>(newest_); c;) {
    ChunkHeader* previous = c->previous;
    c->~ChunkHeader();
    KVORN_POISON(c, kChunkBytes);
    ChunkSource::instance().give(c);
    c = previous;
  }
  newest_ = nullptr;
  carved_ = 0;
  bump_ = end_ = nullptr;
  for (FreeSlot*& f : free_)
    f = nullptr;
}

void NodePool::recycle() noexcept {
  auto* keep = static_cast<ChunkHeader*>(newest_);
  if (!keep) {
    releaseAll();
    return;
  }
  for (const FreeSlot* f : foreign_) {
    assert(f == nullptr);
    (void)f;
  }
  for (ChunkHeader* c = keep->previous; c;) {
    ChunkHeader* previous = c->previous;
    c->~ChunkHeader();
    KVORN_POISON(c, kChunkBytes);
    ChunkSource::instance().give(c);
    c = previous;
  }
  keep->~ChunkHeader();
  new (keep) ChunkHeader{{kReserve + 1}, {this}, kReserve + 1, nullptr};
  bump_ = reinterpret_cast<char*>(keep) + kHeaderBytes;
  end_ = reinterpret_cast<char*>(keep) + kChunkBytes;
  KVORN_POISON(bump_, kChunkBytes - kHeaderBytes);
  carved_ = 0;
  for (FreeSlot*& f : free_)
    f = nullptr;
}

NodePool::~NodePool() {
  // Slots parked here from other pools' chunks go back a run of one chunk at a time; the own
  // chunks are settled with the pool's share of each.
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
  settleCarved();
  for (auto* c = static_cast<ChunkHeader*>(newest_); c;) {
    ChunkHeader* previous = c->previous;
    const uint64_t own = c->owedByMaker;
    c->maker.store(nullptr, std::memory_order_release);
    drop(c, own);
    c = previous;
  }
}

} // namespace xmldom
