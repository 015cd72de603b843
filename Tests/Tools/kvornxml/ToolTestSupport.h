// The tool's suite runs the kvornxml binary as a user would (a child process with its standard
// input, output and error connected to files, and its exit status; or a shell command line
// for what a shell gives it), or a script in-process through the script host; it also writes
// large messages to feed it.
#pragma once

#include "AutomationTestSupport.h"
#include "ScriptHost.h"

#include "automation/HostText.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kvornxml_test {

struct ToolResult {
  int status = -1; // exit status; 128 + signal number when the tool was killed
  std::string out;
  std::string err;
};

// Runs `source` in this process as the script `name`, stopped after `maxSteps` steps (0: no
// limit); the result holds the script's status and what it wrote.
inline ToolResult RunScriptInProcess(std::string_view source, const std::string& name,
                                     uint64_t maxSteps = 0) {
  std::ostringstream out, err;
  kvornxml::ScriptRun run;
  run.name = name;
  run.out = &out;
  run.err = &err;
  run.maxSteps = maxSteps;
  const int status = kvornxml::RunScript(source, run);
  return {status, out.str(), err.str()};
}

using automation_test::ReadFile;
using automation_test::TempDir;
using automation_test::WriteFile;

// `env` entries ("NAME=value") are added to the tool's environment. With `stdoutPath` the tool
// writes its standard output there instead (ToolResult::out is then empty).
inline ToolResult RunTool(const std::vector<std::string>& args, const std::string& input = {},
                          const std::vector<std::string>& env = {},
                          const std::string& stdoutPath = {}) {
  TempDir dir;
  WriteFile(dir / "in", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (dir / "in").c_str(), O_RDONLY, 0);
  const std::string outPath = stdoutPath.empty() ? (dir / "out").string() : stdoutPath;
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> argStore{KVORNXML_EXE};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e)
    envStore.emplace_back(*e);
  envStore.insert(envStore.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : envStore)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ToolResult r;
  int rc = posix_spawn(&pid, KVORNXML_EXE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    r.err = "posix_spawn failed";
    return r;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (stdoutPath.empty())
    r.out = ReadFile(dir / "out");
  r.err = ReadFile(dir / "err");
  return r;
}

// `kvornxml run -` with the script on standard input.
inline ToolResult RunScript(const std::string& script, const std::vector<std::string>& args = {}) {
  std::vector<std::string> all{"run", "-"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(all, script);
}

// A message of `records` records of two fields each ("<Line><Id>N</Id><Name>customer</Name>
// </Line>"), 48 bytes a record and more, written to `file`.
inline void WriteManyRecords(const std::filesystem::path& file, int records) {
  std::string text = "<KvornMSG>";
  for (int i = 0; i < records; ++i)
    text += "<Line><Id>" + std::to_string(i) + "</Id><Name>customer</Name></Line>";
  text += "</KvornMSG>";
  WriteFile(file, text);
}

// `text` in single quotes for a shell command line.
inline std::string ShellQuoted(const std::string& text) {
  return automation::host::Quote(text);
}

// The tool run by the shell, for what RunTool cannot give it (standard input from a device,
// limits of the process): `command` is a shell command line, run in a private folder.
inline ToolResult RunShell(const std::string& command) {
  TempDir dir;
  const std::string line =
      "cd " + ShellQuoted(dir.Path().string()) + " && " + command + " >out 2>err";
  const int status = std::system(line.c_str());
  ToolResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(dir / "out");
  r.err = ReadFile(dir / "err");
  return r;
}

inline std::string SourcePath(const std::string& relative) {
  return std::string(KVORN_SOURCE_DIR) + "/" + relative;
}

} // namespace kvornxml_test
