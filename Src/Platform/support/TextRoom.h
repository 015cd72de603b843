// Room at the end of a string that text is written into in place (internal to the library):
// the serializer and the indented rendering of a message write through it.
//
// The free room is held as two pointers, so that making sure of some is a compare. The string
// is allocated once at a guess of what will be written, and its length is extended as the text
// goes, a few pages at a time: those pages are still in the cache when the text is written over
// their zeros, and the memory past the end of the text is never touched (a large buffer is
// mapped on demand, so that tail costs no memory). A guess that falls short is doubled, the text
// so far moving with it. finish() cuts the string to what was written.
#pragma once

#include "support/LargePages.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace support {

class TextRoom {
public:
  // `guess`: characters the writer will likely add to `out`.
  TextRoom(std::u16string& out, size_t guess) : out_(out) {
    at_ = end_ = out_.data() + out_.size();
    reserve(out_.size() + std::max(guess, kLeastGuess));
  }
  TextRoom(const TextRoom&) = delete;
  TextRoom& operator=(const TextRoom&) = delete;
  ~TextRoom() { finish(); }

  // Makes sure of room for n characters at at().
  void room(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) [[unlikely]]
      grow(n);
  }
  // Where the next characters go; a writer moves it past what it wrote, within the room.
  char16_t*& at() { return at_; }
  // n characters to write into at once.
  char16_t* take(size_t n) {
    room(n);
    char16_t* p = at_;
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
    if (out_.capacity() > 2 * used + 256 && out_.capacity() * sizeof(char16_t) < kKeepTailFrom)
      out_.shrink_to_fit();
    at_ = end_ = nullptr;
  }

private:
  static constexpr size_t kLeastGuess = 256;                // characters
  static constexpr size_t kStep = size_t{16} << 10;         // characters the length grows by
  static constexpr size_t kKeepTailFrom = size_t{32} << 20; // bytes

  [[gnu::noinline]] void grow(size_t n) {
    const auto used = static_cast<size_t>(at_ - out_.data());
    if (n > out_.capacity() - used)
      reserve(std::max(2 * out_.capacity(), used + n));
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
    adviseLargePagesInside(out_.data(), out_.capacity() * sizeof(char16_t));
    at_ = end_ = out_.data() + used;
  }

  std::u16string& out_;
  char16_t* at_;  // where the next characters go
  char16_t* end_; // the end of the room made
};

} // namespace support
