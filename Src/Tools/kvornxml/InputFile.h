// Reading the tool's input files. The library keeps quiet about files it cannot load (they load
// as the empty message); the tool does not: a file that cannot be read, or that is not
// well-formed XML, is reported with the reason (and for XML the line and column).
//
// Each FILE is opened once, and what checks it is what loads it: a FIFO or a pipe is read
// once, as it can only be, and standard input ("-") is read where it is, never copied. A
// regular file is read whole; anything else is a stream, which may never end (/dev/zero), and
// is read up to a limit (xmldom::kStreamLimit unless --stream-limit says otherwise).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvornxml {

// Reads a whole file ("-" = standard input) as bytes, a stream up to `streamLimit` bytes.
// Returns false and sets `reason` ("No such file or directory", "Is a directory", ...) when it
// cannot be read.
bool ReadAll(const std::string& name, size_t streamLimit, std::string& bytes, std::string& reason);

// A FILE given on the command line, open for reading: the file itself, or standard input for
// "-". What this object opened it closes.
class InputFile {
public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // false with `reason` set when the file cannot be opened or is a folder.
  bool Open(const std::string& name, std::string& reason);
  int Descriptor() const { return fd_; }
  // How messages name the file: as given, or "<stdin>".
  const std::string& Shown() const { return shown_; }

private:
  int fd_ = -1;
  bool owned_ = false;
  std::string shown_;
};

// A size of the command line: a number of bytes, or of KiB, MiB or GiB with the suffix K, M or
// G ("64M"). false when `text` is none, or is 0.
bool ParseSize(std::string_view text, size_t& bytes);

// "256 MiB", "4 KiB", "1000 bytes".
std::string SizeText(size_t bytes);

} // namespace kvornxml
