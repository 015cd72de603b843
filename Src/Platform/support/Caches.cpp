// The switch of the caches, read once: a cache asked before static initialization reaches this
// file sees false and keeps nothing, which is always safe.
#include "support/Caches.h"

#include <cstdlib>

namespace support::detail {

namespace {

bool readSwitch() noexcept {
  const char* off = std::getenv("KVORN_NO_CACHES");
  return !off || off[0] == '\0' || (off[0] == '0' && off[1] == '\0');
}

} // namespace

const bool g_cachesOn = readSwitch();

} // namespace support::detail
