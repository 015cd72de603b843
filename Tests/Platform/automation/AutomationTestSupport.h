// What the tests of every layer share at the automation level: the error a call raises,
// private temporary folders and registration stores, a scoped environment variable, whole file
// reads and writes, a one-shot writer of a FIFO, and whether a library is loaded. The suites above
// build their own support headers on this one. The dispatch object of the tests is in
// TestDispatch.h.
#pragma once

#include "TestDispatch.h"

#include "automation/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace automation_test {

// The error f raises. A test failure when f returns normally; the error given back is then
// one with number 0 and no text, which no expectation of a real error matches.
template <class F> automation::Error ErrorRaisedBy(F&& f) {
  try {
    f();
  } catch (const automation::Error& e) {
    return e;
  }
  ADD_FAILURE() << "expected an automation error, none was raised";
  return automation::Error(0, u"", u"");
}

// The number of the error f raises, or 0 when it returns normally; checks nothing itself, for
// tests where both are answers (tables of conversions, two routes compared).
template <class F> int32_t ErrorNumberOf(F&& f) {
  try {
    f();
  } catch (const automation::Error& e) {
    return e.Number();
  }
  return 0;
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Whether the shared library at `path` is loaded in this process (asked without loading it).
inline bool LibraryLoaded(const char* path) {
  void* h = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr)
    ::dlclose(h);
  return h != nullptr;
}

// A private temporary folder, removed with the object.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvorn-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// Feeds a FIFO as a one-shot writer does: once a reader has it open, writes `text` and closes
// it. A reader that opened the FIFO again would then wait for a writer forever, so from
// `rescueAfter` on the feeder opens it again and again and closes it at once: such a reader
// reads nothing instead of hanging the test. The feeder is stopped and joined with the object.
class FifoFeed {
public:
  FifoFeed(std::filesystem::path fifo, std::string text,
           std::chrono::milliseconds rescueAfter = std::chrono::seconds(3))
      : thread_([this, fifo = std::move(fifo), text = std::move(text), rescueAfter] {
          // A reader that is gone makes the write fail (EPIPE) instead of killing the test.
          sigset_t pipe;
          sigemptyset(&pipe);
          sigaddset(&pipe, SIGPIPE);
          pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
          const auto start = std::chrono::steady_clock::now();
          int fd = -1;
          while (!stop_ && fd < 0 && std::chrono::steady_clock::now() - start < rescueAfter) {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // ENXIO: no reader yet
            if (fd < 0)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            size_t done = 0;
            while (done < text.size()) {
              const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
              if (n <= 0)
                break;
              done += static_cast<size_t>(n);
            }
            fed_ = done == text.size();
            ::close(fd);
          }
          const auto written = std::chrono::steady_clock::now();
          while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (std::chrono::steady_clock::now() - written < rescueAfter)
              continue;
            const int again = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (again >= 0)
              ::close(again);
          }
        }) {}
  ~FifoFeed() { Wait(); }
  FifoFeed(const FifoFeed&) = delete;
  FifoFeed& operator=(const FifoFeed&) = delete;

  // Stops the feeder: the text was written in full (or false).
  bool Wait() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    return fed_;
  }

private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> fed_{false};
  std::thread thread_;
};

// Sets an environment variable (unsets it for nullptr) and restores its old state with the
// object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const char* value) const {
    if (value != nullptr)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
  }

private:
  std::string name_;
  std::optional<std::string> old_;
};

// A registration store of the test's own: the file "registry" in a private folder, named by
// $KVORN_REGISTRY for as long as the object lives.
class PrivateRegistry {
public:
  PrivateRegistry() : env_("KVORN_REGISTRY", (dir_ / "registry").c_str()) {}

  const std::filesystem::path& Dir() const { return dir_.Path(); }
  std::filesystem::path File() const { return dir_ / "registry"; }
  // Names another file as the store, until the object goes.
  void NameFile(const std::filesystem::path& file) const { env_.Set(file.c_str()); }

private:
  TempDir dir_;
  ScopedEnv env_;
};

} // namespace automation_test
