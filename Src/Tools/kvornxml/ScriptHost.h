// The script host: compiles a script and runs it. Objects are reached only through the
// component system (CreateObject by ProgID) and IDispatch (GetIDsOfNames, Invoke).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kvornxml {

// Exit statuses of `kvornxml run`.
inline constexpr int kScriptOk = 0;
inline constexpr int kScriptError = 1;       // an unhandled error stopped the script
inline constexpr int kScriptSyntaxError = 2; // nothing ran
inline constexpr int kScriptUnreadable = 3;  // the script file could not be read

struct ScriptRun {
  std::string name;                 // how messages name the script ("orders.kvs", "<stdin>")
  std::vector<std::u16string> args; // Arg(0) ...
  std::ostream* out = nullptr;      // Print
  std::ostream* err = nullptr;      // error reports
  uint64_t maxSteps = 0;            // stop with kScriptError after this many steps; 0: no limit
};

// Compiles and runs `source` (UTF-8, an optional byte order mark is skipped). Returns the exit
// status; a syntax error or an unhandled error is written to *run.err as one line.
int RunScript(std::string_view source, const ScriptRun& run);

struct Program;
// Runs an already compiled program (RunScript without the compilation step).
int RunProgram(const Program& program, const ScriptRun& run);

// UTF-16 to UTF-8 for diagnostics: unpaired surrogates become U+FFFD instead of failing.
std::string DiagnosticUtf8(std::u16string_view text);

// DiagnosticUtf8 for one line of a report: each line break (CR LF, CR or LF) becomes a blank.
std::string DiagnosticLine(std::u16string_view text);

// "-2147219504 (0x800407D0)"
std::string ErrorNumberText(int32_t number);

} // namespace kvornxml
