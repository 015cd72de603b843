// The built-in functions of the script language.
#pragma once

#include "ScriptProgram.h"

#include <string>
#include <vector>

namespace kvornxml {

// Runs built-in `id` on `count` argument values. `args` are the script's command-line
// arguments (Arg, ArgCount).
automation::Variant CallBuiltin(Builtin id, const automation::Variant* values, int32_t count,
                                const std::vector<std::u16string>& args);

} // namespace kvornxml
