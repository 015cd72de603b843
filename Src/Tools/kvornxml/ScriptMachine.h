// The virtual machine of the script host (ScriptMachine.cpp).
#pragma once

#include "ScriptHost.h"

namespace kvornxml {

struct Program;

// Runs `program` to its end or to an unhandled error; returns the exit status (ScriptHost.h).
int RunOnMachine(const Program& program, const ScriptRun& run);

} // namespace kvornxml
