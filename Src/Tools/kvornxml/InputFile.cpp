#include "InputFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvornxml {
namespace {

// The descriptor of FILE, opened once; a folder is refused here, as reading it gives nothing
// useful. -1 with `reason` set on failure; `owned` tells whether the caller must close it.
int openInput(const std::string& name, bool& owned, std::string& reason) {
  owned = false;
  int fd = STDIN_FILENO;
  if (name != "-") {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      reason = std::strerror(errno);
      return -1;
    }
    owned = true;
  }
  struct stat st {};
  const int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (err != 0) {
    reason = std::strerror(err);
    if (owned)
      ::close(fd);
    owned = false;
    return -1;
  }
  return fd;
}

bool readFd(int fd, size_t limit, std::string& bytes, std::string& reason) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0)
      return true;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      reason = std::strerror(errno);
      return false;
    }
    if (static_cast<size_t>(n) > limit - bytes.size()) {
      reason = "it is not a regular file, and it holds more than " + SizeText(limit) +
               ", the most read from a stream";
      return false;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
}

} // namespace

bool ReadAll(const std::string& name, size_t streamLimit, std::string& bytes, std::string& reason) {
  bytes.clear();
  bool owned = false;
  const int fd = openInput(name, owned, reason);
  if (fd < 0)
    return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool ok = readFd(fd, regular ? bytes.max_size() : streamLimit, bytes, reason);
  if (owned)
    ::close(fd);
  return ok;
}

InputFile::~InputFile() {
  if (owned_)
    ::close(fd_);
}

bool InputFile::Open(const std::string& name, std::string& reason) {
  shown_ = name == "-" ? "<stdin>" : name;
  fd_ = openInput(name, owned_, reason);
  return fd_ >= 0;
}

std::string SizeText(size_t bytes) {
  if (bytes != 0 && bytes % (size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  if (bytes != 0 && bytes % 1024 == 0)
    return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool ParseSize(std::string_view text, size_t& bytes) {
  size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end == text.data() || n == 0)
    return false;
  std::string_view unit(end, static_cast<size_t>(text.data() + text.size() - end));
  unsigned shift = 0;
  if (unit == "K" || unit == "k")
    shift = 10;
  else if (unit == "M" || unit == "m")
    shift = 20;
  else if (unit == "G" || unit == "g")
    shift = 30;
  else if (!unit.empty())
    return false;
  if (n > (SIZE_MAX >> shift))
    return false;
  bytes = n << shift;
  return true;
}

} // namespace kvornxml
