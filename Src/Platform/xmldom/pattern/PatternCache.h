// Compiled patterns are kept per thread, most recently used first, so a pattern that a caller
// uses in a loop is compiled once. Each thread has its own cache: no locks, no sharing.
#pragma once

#include "xmldom/pattern/PatternAst.h"

#include <memory>
#include <string_view>

namespace xmldom::pattern {

// Number of patterns each thread keeps compiled.
inline constexpr size_t kPatternCacheSize = 256;

// The compiled form of `pattern`, from the cache or compiled now. A malformed pattern raises
// the DOM's invalid-pattern error every time it is asked for (errors are not cached).
// The reference stays valid until the next call on the same thread, which may evict it.
const std::shared_ptr<const CompiledPattern>& cachedPattern(std::u16string_view pattern);

} // namespace xmldom::pattern
