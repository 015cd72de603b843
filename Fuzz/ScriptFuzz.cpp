// The script host on arbitrary text: the compiler either compiles it or reports a syntax error
// with a position inside the text, never anything else. Every program that compiles is also
// run, loops included, within a budget of steps and with its output thrown away: a run ends
// with status 0 or 1, whatever the operators, built-ins and objects meet.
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

// Enough for the seed scripts; an endless loop stops here instead of timing out.
constexpr uint64_t kMaxSteps = 20'000;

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
  NullBuffer nothing;
  std::ostream out(&nothing);
  std::ostringstream err;
  kvornxml::ScriptRun run;
  run.name = "fuzz.kvs";
  run.args = {u"a", u"1"};
  run.out = &out;
  run.err = &err;
  run.maxSteps = kMaxSteps;
  int status = kvornxml::RunProgram(program, run);
  if (status != kvornxml::kScriptOk && status != kvornxml::kScriptError)
    std::abort();
  return 0;
}
