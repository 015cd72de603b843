// Compiling selection patterns: text -> CompiledPattern. A malformed pattern raises
// automation::Error with kErrDomInvalidPattern and a description naming the pattern, the
// 1-based column and what is wrong ("Invalid pattern 'a/' at column 3: a step is expected
// after '/'"). The empty or blank pattern compiles to a pattern that selects nothing.
#pragma once

#include "xmldom/pattern/PatternAst.h"

#include <memory>
#include <string_view>

namespace xmldom::pattern {

std::shared_ptr<const CompiledPattern> compilePattern(std::u16string_view pattern);

} // namespace xmldom::pattern
