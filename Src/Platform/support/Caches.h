// The one switch of the per-thread caches of the library (internal to the library): every
// cache asks cachesOn() and, when it says no, neither answers from what it holds nor keeps
// anything, so the code behind it runs as on a first call every time. Tests run a suite so to
// show that no result depends on a cache. The caches and how each is invalidated are listed in
// Docs/internals.md.
//
// The caches are on unless the environment variable KVORN_NO_CACHES is set, to anything but
// "0" or the empty text, when the process starts.
#pragma once

namespace support {

namespace detail {
extern const bool g_cachesOn; // read once, at static initialization (false before it)
} // namespace detail

inline bool cachesOn() noexcept {
  return detail::g_cachesOn;
}

} // namespace support
