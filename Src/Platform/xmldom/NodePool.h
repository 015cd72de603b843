// Memory for the nodes of one document, carved from large chunks instead of one heap call per
// node.
//
// Slots come in size classes of 8 bytes (64 to 176 bytes: every element and every valued node
// whose value is short). A freed slot goes to a free list of the pool of the document that owns
// the node when it is freed, which need not be the document whose pool made it: nodes move
// between documents, and their memory stays where it is. Each chunk therefore counts what keeps
// it: the slots out of it, and the share of the pool that made it (one, plus the slots it has
// not carved yet or holds in its own free lists, which it tallies without atomics and settles
// all at once when it goes); the chunk is given back when that count reaches zero. The count is
// atomic because two documents used on two threads may share a chunk this way; the free lists
// belong to one document and so to one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace xmldom {

class NodePool {
public:
  // Size classes 1 .. kClasses; class 0 means "from the heap".
  static constexpr unsigned kClasses = 15;
  static constexpr size_t kGranule = 8;
  static constexpr size_t kSmallest = 64;
  static constexpr size_t kLargest = kSmallest + (kClasses - 1) * kGranule;

  NodePool() = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool();

  // The class that serves a request of `bytes`, or 0 when the heap must.
  static constexpr unsigned classOf(size_t bytes) noexcept {
    if (bytes > kLargest)
      return 0;
    return bytes <= kSmallest
               ? 1
               : static_cast<unsigned>((bytes - kSmallest + kGranule - 1) / kGranule) + 1;
  }
  static constexpr size_t bytesOf(unsigned cls) noexcept {
    return kSmallest + (cls - 1) * kGranule;
  }

  // A slot of class cls (1 .. kClasses) carved from the current chunk, or null when it takes
  // more than that: a freed slot of the class is at hand (it goes first), the chunk is used up,
  // or the pool is built for the address sanitizer. Calls nothing.
  void* carve(unsigned cls) noexcept {
#if !defined(__SANITIZE_ADDRESS__)
    const size_t bytes = bytesOf(cls);
    if (free_[cls] == nullptr && foreign_[cls] == nullptr &&
        static_cast<size_t>(end_ - bump_) >= bytes) {
      void* slot = bump_;
      bump_ += bytes;
      ++carved_;
      return slot;
    }
#else
    (void)cls;
#endif
    return nullptr;
  }
  // Two slots, of classes first and second, carved one after the other from the current chunk
  // (the second at the returned address plus bytesOf(first)): what two calls of carve give
  // when both succeed, or null, with nothing carved, when either would not.
  void* carvePair(unsigned first, unsigned second) noexcept {
#if !defined(__SANITIZE_ADDRESS__)
    const size_t bytes = bytesOf(first) + bytesOf(second);
    if (free_[first] == nullptr && foreign_[first] == nullptr && free_[second] == nullptr &&
        foreign_[second] == nullptr && static_cast<size_t>(end_ - bump_) >= bytes) {
      void* slot = bump_;
      bump_ += bytes;
      carved_ += 2;
      return slot;
    }
#else
    (void)first;
    (void)second;
#endif
    return nullptr;
  }
  // A slot of class cls (1 .. kClasses). Carving from the current chunk, when no freed slot of
  // the class is at hand, is done inline.
  void* allocate(unsigned cls) {
    if (void* slot = carve(cls))
      return slot;
    return allocateSlow(cls);
  }
  // Takes back a slot of class cls, made by this pool or by any other.
  void release(void* slot, unsigned cls) noexcept;
  // Gives back every chunk this pool made, whatever is still carved out of them, and leaves the
  // pool empty. Only for a pool none of whose slots is used any more: each slot out of its
  // chunks belongs to what is being dropped with it (no other pool took one back or holds one
  // in use), and it holds no slot of another pool's chunks.
  void releaseAll() noexcept;
  // The same for a pool that goes on serving: every chunk but the newest goes back, and the
  // pool is left as it is when it has just made that one (no slot carved or free).
  void recycle() noexcept;

private:
  struct FreeSlot {
    FreeSlot* next;
  };
  void* allocateSlow(unsigned cls);
  void* newChunk(size_t bytes);
  void settleCarved() noexcept; // takes carved_ off the current chunk's share

  FreeSlot* free_[kClasses + 1] = {};    // slots of this pool's own chunks
  FreeSlot* foreign_[kClasses + 1] = {}; // slots of other pools' chunks, freed here
  char* bump_ = nullptr;
  char* end_ = nullptr;
  void* newest_ = nullptr; // the last chunk this pool made; each links to the one before
  uint64_t carved_ = 0;    // slots carved from newest_ not yet taken off its share
};

} // namespace xmldom
