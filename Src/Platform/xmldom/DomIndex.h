// Per-element indexes by name, kept beside the tree for wide elements only (not part of the
// public interface).
//
// An element with a record here carries kFlagIndexed. The record holds
// - the child index: for each name, the element children of that name in document order. It
//   is built on the first lookup by name once the element has more than kWideChildren
//   children, follows appends at the end, removals of the first or last child of a name and
//   insertions of a name not yet present, and is dropped on any other edit. A dropped index
//   is rebuilt only after kStaleLookups lookups have scanned, so that alternating edits and
//   lookups cost no more than the scans they replace;
// - the attribute index: each attribute by name, built once a lookup scans more than
//   kWideAttributes attributes, with the attribute count, and a cursor that makes sequential
//   item(i) O(1).
// Keys are the owner document's interned names, so a subtree moving to another document
// drops the records of its elements.
#pragma once

#include "xmldom/Dom.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace xmldom {

inline constexpr size_t kWideChildren = 32;
inline constexpr size_t kWideAttributes = 32;
inline constexpr uint8_t kStaleLookups = 2;

// Open-addressing map from interned name to V; entries are never removed (a value is emptied
// instead) until the whole map is cleared.
template <class V> class NameMap {
public:
  V* find(const Name* key) noexcept {
    if (slots_.empty())
      return nullptr;
    for (size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].key == key)
        return &slots_[i].value;
      if (!slots_[i].key)
        return nullptr;
    }
  }
  V& at(const Name* key) {
    if ((size_ + 1) * 4 > slots_.size() * 3)
      grow();
    for (size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].key == key)
        return slots_[i].value;
      if (!slots_[i].key) {
        slots_[i].key = key;
        ++size_;
        return slots_[i].value;
      }
    }
  }
  void reserve(size_t count) {
    while ((size_ + count) * 4 > slots_.size() * 3)
      grow();
  }
  void clear() noexcept {
    std::vector<Slot>().swap(slots_);
    size_ = 0;
    mask_ = 0;
  }

private:
  struct Slot {
    const Name* key = nullptr;
    V value{};
  };
  static size_t hash(const Name* p) noexcept {
    auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 20);
  }
  void grow() {
    std::vector<Slot> bigger(slots_.empty() ? 16 : slots_.size() * 2);
    size_t mask = bigger.size() - 1;
    for (Slot& s : slots_) {
      if (!s.key)
        continue;
      size_t i = hash(s.key) & mask;
      while (bigger[i].key)
        i = (i + 1) & mask;
      bigger[i].key = s.key;
      bigger[i].value = std::move(s.value);
    }
    slots_.swap(bigger);
    mask_ = mask;
  }
  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
};

// The children of one name: a single node inline, more in a vector read from `head`.
class NameRun {
public:
  size_t size() const noexcept { return many_ ? many_->nodes.size() - many_->head : one_ ? 1 : 0; }
  Node* const* data() const noexcept { return many_ ? many_->nodes.data() + many_->head : &one_; }
  void pushBack(Node* n);
  // Puts n before the others; false when that is not cheap.
  bool pushFront(Node* n);
  // Removes n when it is the first or the last of the run; false otherwise.
  bool remove(const Node* n) noexcept;

private:
  struct Many {
    std::vector<Node*> nodes;
    size_t head = 0;
  };
  // From the single inline node to a vector holding first and then second.
  void spill(Node* first, Node* second);
  Node* one_ = nullptr;
  std::unique_ptr<Many> many_;
};

struct ElementIndex {
  enum class Children : uint8_t { None, Built, Dropped };
  Children children = Children::None;
  uint8_t staleLookups = 0;
  bool attributesBuilt = false;
  NameMap<NameRun> byName;
  NameMap<Node*> attributes; // null for a name whose attribute was removed
  size_t attributeCount = 0;
  Node* cursor = nullptr; // attribute at cursorIndex, valid while cursor is not null
  int32_t cursorIndex = 0;
};

} // namespace xmldom
