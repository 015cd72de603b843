// The commands of the kvornxml tool. Each takes its own arguments (after the command word),
// writes results to `out` and diagnostics to `err`, and returns the exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kvornxml {

// Exit statuses shared by the commands (run has its own, see ScriptHost.h).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;     // the library or the system refused the operation
inline constexpr int kExitUsage = 2;      // the command line is wrong
inline constexpr int kExitUnreadable = 3; // FILE does not exist or cannot be read
inline constexpr int kExitMalformed = 4;  // FILE is not well-formed XML

using Args = std::vector<std::string>;

struct Streams {
  std::istream* in;
  std::ostream* out;
  std::ostream* err;
};

int RunCommand(const Args& args, const Streams& io);     // run SCRIPT [ARG ...]
int PrettyCommand(const Args& args, const Streams& io);  // pretty FILE
int GetCommand(const Args& args, const Streams& io);     // get FILE PATH ...
int CountCommand(const Args& args, const Streams& io);   // count FILE PATH
int RecordsCommand(const Args& args, const Streams& io); // records [--format F] FILE [PATH]
int TypelibCommand(const Args& args, const Streams& io); // typelib
int RegisterCommand(const Args& args, const Streams& io, bool unregister);

// The whole tool: argv without the program name.
int Main(const Args& args, const Streams& io);

} // namespace kvornxml
