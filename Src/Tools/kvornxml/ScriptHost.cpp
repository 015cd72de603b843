// The script host's entry points: a script's source compiled and run, and the wording of its
// diagnostics. The virtual machine that runs a program is ScriptMachine.cpp.
#include "ScriptHost.h"

#include "ScriptCompiler.h"
#include "ScriptMachine.h"
#include "ScriptValues.h"

#include "automation/Text.h"

#include <cstdio>
#include <ostream>

namespace kvornxml {

std::string DiagnosticUtf8(std::u16string_view s) {
  return automation::ToUtf8Lenient(s);
}

// Rewrites the text in place. The write index w never passes the read index r, so no unread byte
// is overwritten: "a", CR, LF, "b" becomes "a b".
std::string DiagnosticLine(std::u16string_view s) {
  std::string out = DiagnosticUtf8(s);
  size_t w = 0;
  for (size_t r = 0; r < out.size(); ++r) {
    if (out[r] == '\r' && r + 1 < out.size() && out[r + 1] == '\n')
      continue; // the LF of this CR LF writes the blank
    out[w++] = out[r] == '\r' || out[r] == '\n' ? ' ' : out[r];
  }
  out.resize(w);
  return out;
}

std::string ErrorNumberText(int32_t number) {
  // The longest result, "-2147483648 (0x80000000)", has 24 characters and fits.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%d (0x%08X)", number, static_cast<uint32_t>(number));
  return buf;
}

int RunScript(std::string_view source, const ScriptRun& run) {
  // The mark is removed before anything counts columns. Left in, its bytes would be lexed as the
  // start of a name.
  if (source.size() >= 3 && static_cast<unsigned char>(source[0]) == 0xEF &&
      static_cast<unsigned char>(source[1]) == 0xBB &&
      static_cast<unsigned char>(source[2]) == 0xBF)
    source.remove_prefix(3);
  Program program;
  try {
    // Validation comes first because the lexer accepts any byte from 0x80 up as part of a name.
    // Both calls report faults as SyntaxError, so a faulty script ends here before any instruction
    // runs.
    ValidateUtf8(source);
    program = Compile(source);
  } catch (const SyntaxError& e) {
    *run.err << run.name << ":" << e.Line() << ":" << e.Column() << ": syntax error: " << e.what()
             << "\n";
    run.err->flush();
    return kScriptSyntaxError;
  }
  return RunProgram(program, run);
}

int RunProgram(const Program& program, const ScriptRun& run) {
  return RunOnMachine(program, run);
}

} // namespace kvornxml
