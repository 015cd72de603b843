/*
 * Gets input bytes from a named file or standard input, and gives the library a path in either
 * case. ReadAll returns the content itself; InputFile::Open only probes a named file, but copies
 * standard input to a temporary file that the destructor deletes. Failures come back as false with
 * the system's error text.
 */
#include "InputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvornxml {
namespace {

bool readFd(int fd, std::string& bytes, std::string& reason) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0)
      return true;
    if (n < 0) {
      // A signal cut the call short before any data came; this is no error, so the read is
      // repeated.
      if (errno == EINTR)
        continue;
      reason = std::strerror(errno);
      return false;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
}

bool writeAll(int fd, const std::string& bytes, std::string& reason) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      reason = std::strerror(errno);
      return false;
    }
    // write may take fewer bytes than offered, so the next round continues after those.
    done += static_cast<size_t>(n);
  }
  return true;
}

} // namespace

bool ReadAll(const std::string& name, std::string& bytes, std::string& reason) {
  bytes.clear();
  if (name == "-")
    return readFd(STDIN_FILENO, bytes, reason);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = true;
  if (::fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
    ok = false;
  } else if (S_ISDIR(st.st_mode)) {
    reason = std::strerror(EISDIR);
    ok = false;
  } else {
    ok = readFd(fd, bytes, reason);
  }
  ::close(fd);
  return ok;
}

InputFile::~InputFile() {
  if (temporary_) {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
}

bool InputFile::Open(const std::string& name, std::string& reason) {
  if (name != "-") {
    // Check readability here: the library would load an unreadable file as the empty message.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      reason = std::strerror(errno);
      return false;
    }
    // Opening a directory for reading succeeds, so it has to be told apart by its type.
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
      reason = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
      reason = std::strerror(EISDIR), ok = false;
    ::close(fd);
    if (!ok)
      return false;
    path_ = name;
    shown_ = name;
    return true;
  }
  shown_ = "<stdin>";
  std::string bytes;
  if (!ReadAll("-", bytes, reason))
    return false;
  std::string dir = "/tmp";
  if (const char* t = std::getenv("TMPDIR"); t && *t)
    dir = t;
  std::string pattern = dir + "/kvornxml-stdin-XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    reason = std::string("cannot create a temporary file in ") + dir + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp has replaced the X's in place, so pattern now holds the real name.
  path_ = pattern;
  // Set before writing, so that the file is removed even if the copy fails.
  temporary_ = true;
  bool ok = writeAll(fd, bytes, reason);
  // close can report a late write error; an earlier reason is kept.
  if (::close(fd) != 0 && ok) {
    reason = std::strerror(errno);
    ok = false;
  }
  return ok;
}

} // namespace kvornxml
