// Room at the end of a string that text is written into in place (internal to the library):
// the serializer and the indented rendering of a message write through it.
//
// The free room is held as two pointers, so that making sure of some is a compare. The string
// is allocated once at a guess of what will be written, and its length is extended as the text
// goes, a few pages at a time: those pages are still in the cache when the text is written over
// their zeros, and the memory past the end of the text is never touched (a large buffer is
// mapped on demand, so that tail costs no memory). A guess that falls short is doubled, the text
// so far moving with it. finish() cuts the string to what was written.
//
// The string is of UTF-16 units (TextRoom) or of UTF-8 bytes (ByteRoom): "characters" below are
// its units.
#pragma once

#include "support/LargePages.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

namespace support {

template <class Unit> class BasicTextRoom {
public:
  // `guess`: characters the writer will likely add to `out`.
  BasicTextRoom(std::basic_string<Unit>& out, size_t guess) : out_(out) {
    at_ = end_ = out_.data() + out_.size();
    reserve(out_.size() + std::max(guess, kLeastGuess));
  }
  BasicTextRoom(const BasicTextRoom&) = delete;
  BasicTextRoom& operator=(const BasicTextRoom&) = delete;
  ~BasicTextRoom() { finish(); }

  // The longest the whole string may grow: making room beyond it throws std::length_error
  // before any memory is taken for it.
  void limit(size_t characters) noexcept { limit_ = characters; }

  // Makes sure of room for n characters at at().
  void room(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) [[unlikely]]
      grow(n);
  }
  // Where the next characters go; a writer moves it past what it wrote, within the room.
  Unit*& at() { return at_; }
  // n characters to write into at once.
  Unit* take(size_t n) {
    room(n);
    Unit* p = at_;
    at_ += n;
    return p;
  }

  // Cuts the string to what was written. A guess far above the text gives its memory back,
  // unless the buffer is so large that it is mapped on its own: its tail was then never
  // touched, and copying the text would cost more than the tail. The room is gone after it.
  void finish() {
    if (!at_)
      return;
    const auto used = static_cast<size_t>(at_ - out_.data());
    out_.resize(used);
    if (out_.capacity() > 2 * used + 256 && out_.capacity() * sizeof(Unit) < kKeepTailFrom)
      out_.shrink_to_fit();
    at_ = end_ = nullptr;
  }

private:
  static constexpr size_t kLeastGuess = 256;                // characters
  static constexpr size_t kStep = size_t{16} << 10;         // characters the length grows by
  static constexpr size_t kKeepTailFrom = size_t{32} << 20; // bytes

  [[gnu::noinline]] void grow(size_t n) {
    const auto used = static_cast<size_t>(at_ - out_.data());
    if (n > limit_ - used)
      throw std::length_error("text longer than its limit");
    if (n > out_.capacity() - used)
      reserve(std::min(std::max(2 * out_.capacity(), used + n), limit_));
    out_.resize(std::min(out_.capacity(), used + std::max(n, kStep)));
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  void reserve(size_t capacity) {
    const auto used = static_cast<size_t>(at_ - out_.data());
    out_.resize(used);
    out_.reserve(capacity);
    // The text of a big message is tens of megabytes, and faulting that in page by page costs
    // more than writing it.
    adviseLargePagesInside(out_.data(), out_.capacity() * sizeof(Unit));
    at_ = end_ = out_.data() + used;
  }

  std::basic_string<Unit>& out_;
  Unit* at_;  // where the next characters go
  Unit* end_; // the end of the room made
  size_t limit_ = std::numeric_limits<size_t>::max();
};

using TextRoom = BasicTextRoom<char16_t>;
using ByteRoom = BasicTextRoom<char>;

} // namespace support
