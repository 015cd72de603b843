// The bytes of a file read whole into memory mapped for them alone (internal to the DOM): the
// pages the strict parser is done with go back to the system while the tree grows, so a large
// file and its tree are not both held in full.
#pragma once

#include "xmldom/parse/StrictParse.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xmldom {

class FileBytes final : public SpentInput {
public:
  FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  enum class Read : uint8_t { Whole, Failed, TooLong };
  // Reads fd to its end: Whole; Failed, with errno set, when a read fails; TooLong when there
  // is more than `limit` bytes (the first limit + 1 are read). sizeHint: the size the file had
  // when it was opened, 0 when unknown.
  Read read(int fd, size_t sizeHint, size_t limit = SIZE_MAX);

  std::string_view view() const noexcept { return {base_, size_}; }

  void spent(const char* upTo) noexcept override;

private:
  void reserve(size_t bytes);

  const size_t page_;
  size_t granule_; // what spent() gives back in
  char* base_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t given_ = 0; // the first bytes, whose pages went back
};

} // namespace xmldom
