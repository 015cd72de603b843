// The script compiler on arbitrary text: it either compiles or reports a syntax error with a
// position inside the text, never anything else. Programs without backward jumps (so they
// cannot loop for ever) are also run, with their output thrown away: a run ends with status 0
// or 1, whatever the operators, built-ins and objects meet.
#include "ScriptCompiler.h"
#include "ScriptHost.h"

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string_view>

namespace {

class NullBuffer : public std::streambuf {
protected:
  int overflow(int c) override { return c; }
};

bool straightLine(const kvornxml::Program& p) {
  for (size_t i = 0; i < p.code.size(); ++i) {
    const kvornxml::Instr& in = p.code[i];
    bool jump = in.op == kvornxml::Op::Jump || in.op == kvornxml::Op::JumpIfFalse ||
                in.op == kvornxml::Op::JumpIfTrue;
    if ((jump && static_cast<size_t>(in.a) <= i) || in.op == kvornxml::Op::ForStep)
      return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kvornxml::Program program;
  try {
    kvornxml::ValidateUtf8(text);
    program = kvornxml::Compile(text);
  } catch (const kvornxml::SyntaxError& e) {
    if (e.Line() < 1 || e.Column() < 1)
      std::abort();
    return 0;
  }
  if (!straightLine(program))
    return 0;
  NullBuffer nothing;
  std::ostream out(&nothing);
  std::ostringstream err;
  kvornxml::ScriptRun run;
  run.name = "fuzz.kvs";
  run.args = {u"a", u"1"};
  run.out = &out;
  run.err = &err;
  int status = kvornxml::RunProgram(program, run);
  if (status != kvornxml::kScriptOk && status != kvornxml::kScriptError)
    std::abort();
  return 0;
}
