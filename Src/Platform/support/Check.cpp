// The end of a failed KVORN_DCHECK: the process stops where the fault is, with a line that says
// which invariant broke.
#include "support/Check.h"

#include <cstdio>
#include <cstdlib>

namespace support {

void checkFailed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

} // namespace support
