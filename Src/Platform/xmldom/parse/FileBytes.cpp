// A file is read whole before it is parsed, as the strict parser works on it in place; the
// mapping it is read into is its own, so its spent pages can be given back one by one.
#include "xmldom/parse/FileBytes.h"

#include "support/LargePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

namespace xmldom {

FileBytes::FileBytes() : page_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))), granule_(page_) {}

FileBytes::~FileBytes() {
  if (base_)
    ::munmap(base_, capacity_);
}

FileBytes::Read FileBytes::read(int fd, size_t sizeHint, size_t limit) {
  // Enough for the bytes up to the limit and one more, which tells that there are more.
  const size_t most = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  reserve(std::min(sizeHint, most - 1) + 1); // + 1: the read that finds the end
  for (;;) {
    if (size_ == capacity_)
      reserve(capacity_ > most / 2 ? most : capacity_ * 2);
    const ssize_t n = ::read(fd, base_ + size_, std::min(capacity_, most) - size_);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Read::Failed;
    }
    if (n == 0)
      return Read::Whole;
    size_ += static_cast<size_t>(n);
    if (size_ == most)
      return Read::TooLong;
  }
}

void FileBytes::spent(const char* upTo) noexcept {
  // Whole pages only; whole large pages where the mapping may have them, so that none is
  // split and kept.
  const auto at = reinterpret_cast<uintptr_t>(upTo) & ~(uintptr_t{granule_} - 1);
  const size_t end = at > reinterpret_cast<uintptr_t>(base_)
                         ? static_cast<size_t>(at - reinterpret_cast<uintptr_t>(base_))
                         : 0;
  if (end > given_) {
    ::madvise(base_ + given_, end - given_, MADV_DONTNEED);
    given_ = end;
  }
}

void FileBytes::reserve(size_t bytes) {
  bytes = (bytes + page_ - 1) & ~(page_ - 1);
  void* m =
      base_ ? ::mremap(base_, capacity_, bytes, MREMAP_MAYMOVE)
            : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED)
    throw std::bad_alloc();
  base_ = static_cast<char*>(m);
  capacity_ = bytes;
  // A large file is read into large pages: a few faults instead of one per page.
  if (support::adviseLargePages(base_, bytes))
    granule_ = support::kLargePage;
}

} // namespace xmldom
