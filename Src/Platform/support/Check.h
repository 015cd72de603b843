// Checks of invariants in the style of a debug assertion (internal to the library):
// KVORN_DCHECK(condition) stops the process with the condition, file and line when the
// condition does not hold. They are compiled in where KVORN_DCHECKS is set (the debug preset,
// the sanitizer preset and the fuzzers; see the top CMakeLists.txt) and compiled out elsewhere:
// in a release build the condition is not even evaluated, so a check may cost what it likes.
#pragma once

#if defined(KVORN_DCHECKS) && KVORN_DCHECKS
#define KVORN_DCHECK_IS_ON 1
#else
#define KVORN_DCHECK_IS_ON 0
#endif

namespace support {

[[noreturn]] void checkFailed(const char* condition, const char* file, int line) noexcept;

} // namespace support

#if KVORN_DCHECK_IS_ON
#define KVORN_DCHECK(condition)                                                                    \
  (static_cast<bool>(condition) ? static_cast<void>(0)                                             \
                                : ::support::checkFailed(#condition, __FILE__, __LINE__))
#else
// Not evaluated, but still compiled, so that a check cannot rot where it is off.
#define KVORN_DCHECK(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
