// Parses a script and compiles it into a Program. Blocks are tracked on an explicit stack;
// expressions are parsed by recursive descent whose depth is bounded (kMaxNesting), so a
// script nested too deeply is a syntax error, never a stack overflow.
#pragma once

#include "ScriptLexer.h"
#include "ScriptProgram.h"

#include <string_view>

namespace kvornxml {

inline constexpr int kMaxNesting = 128;

// Throws SyntaxError with the line and column of the first fault.
Program Compile(std::string_view source);

} // namespace kvornxml
