// The side-by-side comparison: this library and pugixml, libxml2 and tinyxml2 doing the same
// six workloads on the same data, UTF-8 bytes in and UTF-8 bytes out. Benchmarks are named
// <workload>/<library>; each iteration is one whole run of the workload, so repetitions give
// the runs the medians are taken over. scripts/bench-peers.sh runs every library in processes of
// its own, warm and cold, and writes the report.
//
// A run is cold when it is the first of its workload in the process: the memory it takes is
// mapped and faulted in as it goes. With --warm each workload first runs once untimed in the
// process, so the timed runs find the allocator's memory already there (the script also tells
// the allocator to keep its pages). The JSON context says which ("mode") and how each library
// takes and gives its bytes ("route <library>").
//
// Own options (before the Google Benchmark ones):
//   --records=N       records of the message of W1, W2, W4, W5 (default 100000)
//   --small=N         small messages of W3 (default 20000)
//   --w6-records=N    records of the file of W6 (default 300000)
//   --w6-file=PATH    the file W6 loads (written first with --make-w6-file)
//   --make-w6-file=PATH  write that file and exit
//   --warm            one untimed run of each workload before its timed runs
#include "Workloads.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace peers {
namespace {

int gRecords = 100000;
int gSmall = 20000;
int gW6Records = 300000;
std::string gW6File;
bool gWarm = false;

// The single table of libraries: its names become the second part of the benchmark names and the
// keys of Get, and its order is the order of registration within a workload.
const std::vector<std::pair<const char*, std::function<std::unique_ptr<Library>()>>>&
LibraryMakers() {
  static const std::vector<std::pair<const char*, std::function<std::unique_ptr<Library>()>>>
      makers = {{"kvornxml", MakeKvornXml},
                {"pugixml", MakePugixml},
                {"libxml2", MakeLibxml2},
                {"tinyxml2", MakeTinyxml2}};
  return makers;
}

// Makes a library on first use and keeps it until the process ends, so what prepare holds is still
// there for later workloads and repetitions. The name must be one from LibraryMakers(), as the
// result is dereferenced without a check; main takes the names from that table.
Library& Get(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Library>> made;
  std::unique_ptr<Library>& lib = made[name];
  if (!lib)
    for (const auto& [n, make] : LibraryMakers())
      if (name == n)
        lib = make();
  return *lib;
}

// Whether the untimed run of this workload and library is still to be made (only with --warm).
bool WarmUpDue(const char* workload, const std::string& lib) {
  static std::map<std::string, bool> done;
  return gWarm && !std::exchange(done[std::string(workload) + "/" + lib], true);
}

std::string Describe(const Tally& t) {
  return std::to_string(t.records) + " records, " + std::to_string(t.chars) + " field chars";
}

// SkipWithError marks the run as failed but does not leave the benchmark function, so callers must
// return when this gives false.
bool CheckTally(benchmark::State& state, const char* what, const Tally& got, const Tally& want) {
  if (got == want)
    return true;
  const std::string msg =
      std::string(what) + ": got " + Describe(got) + ", expected " + Describe(want);
  state.SkipWithError(msg.c_str());
  return false;
}

// The text without the layout an indenting writer adds: CR, and LF with the blanks and TABs
// after it. The data holds no such characters, so what remains is the compact text.
std::string WithoutIndentation(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r')
      continue;
    if (s[i] == '\n') {
      while (i + 1 < s.size() && (s[i + 1] == ' ' || s[i + 1] == '\t'))
        ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

bool CheckText(benchmark::State& state, const char* what, TextView got, const Data& d,
               bool indented) {
  if (indented ? WithoutIndentation(got) == d.text : got == d.text)
    return true;
  const std::string msg = std::string(what) + ": the text (" + std::to_string(got.size()) +
                          " bytes) is not the message of " + std::to_string(d.records) + " records";
  state.SkipWithError(msg.c_str());
  return false;
}

void SetCounters(benchmark::State& state, const Tally& t) {
  state.counters["records"] = static_cast<double>(t.records);
  state.counters["chars"] = static_cast<double>(t.chars);
}

void W1(benchmark::State& state, const std::string& lib) {
  const Data& d = SharedData(gRecords);
  Library& l = Get(lib);
  if (WarmUpDue("W1", lib) && !CheckText(state, "W1 (untimed)", l.build(d), d, false))
    return;
  size_t bytes = 0;
  for (auto _ : state) {
    const TextView out = l.build(d);
    state.PauseTiming();
    if (!CheckText(state, "W1", out, d, false))
      return;
    bytes = out.size();
    state.ResumeTiming();
  }
  SetCounters(state, Tally{static_cast<uint64_t>(d.records), d.fieldChars});
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

void W2(benchmark::State& state, const std::string& lib) {
  const Data& d = SharedData(gRecords);
  Library& l = Get(lib);
  Tally t;
  if (WarmUpDue("W2", lib) && !CheckTally(state, "W2 (untimed)", l.parseBrowse(d),
                                          {static_cast<uint64_t>(d.records), d.fieldChars}))
    return;
  for (auto _ : state) {
    t = l.parseBrowse(d);
    if (!CheckTally(state, "W2", t, {static_cast<uint64_t>(d.records), d.fieldChars}))
      return;
  }
  SetCounters(state, t);
}

void W3(benchmark::State& state, const std::string& lib) {
  const Data& d = SharedData(gRecords);
  Library& l = Get(lib);
  Tally want{static_cast<uint64_t>(gSmall) * kSmallRecords, 0};
  for (int i = 0; i < gSmall; ++i) {
    want.chars += std::strlen(kHeaderDate) + std::strlen(kHeaderSender);
    for (int k = 0; k < kSmallRecords; ++k)
      want.chars += d.values[SmallRecord(d, i, k)][0].size();
  }
  Tally t;
  if (WarmUpDue("W3", lib) && !CheckTally(state, "W3 (untimed)", l.small(d, gSmall), want))
    return;
  for (auto _ : state) {
    t = l.small(d, gSmall);
    if (!CheckTally(state, "W3", t, want))
      return;
  }
  SetCounters(state, t);
}

void W4(benchmark::State& state, const std::string& lib) {
  const Data& d = SharedData(gRecords);
  Library& l = Get(lib);
  l.prepare(d);
  if (WarmUpDue("W4", lib) && !CheckText(state, "W4 (untimed)", l.pretty(), d, true))
    return;
  size_t bytes = 0;
  for (auto _ : state) {
    const TextView out = l.pretty();
    state.PauseTiming();
    if (!CheckText(state, "W4", out, d, true))
      return;
    bytes = out.size();
    state.ResumeTiming();
  }
  SetCounters(state, Tally{static_cast<uint64_t>(d.records), d.fieldChars});
  // Each library lays the text out its own way: the report also compares time per byte.
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

void W5(benchmark::State& state, const std::string& lib) {
  const Data& d = SharedData(gRecords);
  Library& l = Get(lib);
  l.prepare(d);
  const Tally want{static_cast<uint64_t>(d.records),
                   d.fieldChars + static_cast<uint64_t>(d.records) * std::strlen(kHeaderDate)};
  Tally t;
  if (WarmUpDue("W5", lib) && !CheckTally(state, "W5 (untimed)", l.lookups(), want))
    return;
  for (auto _ : state) {
    t = l.lookups();
    if (!CheckTally(state, "W5", t, want))
      return;
  }
  SetCounters(state, t);
}

// Peak resident memory of the process since the last reset, in bytes (0 if unknown).
uint64_t PeakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// Lets the peak start again from the current resident size (Linux: clear_refs value 5).
void ResetPeakResident() {
  // If the file cannot be opened nothing is reset and nothing is reported; the peak then still
  // covers what ran before.
  std::ofstream("/proc/self/clear_refs") << "5";
}

uint64_t FileSize(const std::string& path) {
  // Opening at the end makes the position equal to the size. A file that cannot be opened gives 0,
  // which W6 treats like an empty one.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return f ? static_cast<uint64_t>(f.tellg()) : 0;
}

// The file has a declaration and a final line break around the message, so the parsers meet both
// when they load it.
std::string FileText(int records) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + MessageText(records) + "\n";
}

// Adds up the values record by record without SharedData, so W6 does not itself bring that data
// set into the process whose memory it measures.
Tally FileTally(int records) {
  Tally t{static_cast<uint64_t>(records), 0};
  for (int r = 0; r < records; ++r)
    for (const std::string& v : RecordValues(r))
      t.chars += v.size();
  return t;
}

void W6(benchmark::State& state, const std::string& lib) {
  const uint64_t size = FileSize(gW6File);
  if (gW6File.empty() || size == 0) {
    state.SkipWithError("W6: no file to load; give --w6-file (written by --make-w6-file)");
    return;
  }
  const Tally want = FileTally(gW6Records);
  Library& l = Get(lib);
  if (WarmUpDue("W6", lib)) {
    l.loadFile(gW6File);
    const bool ok = CheckTally(state, "W6 (untimed)", l.browseLoaded(), want);
    l.dropLoaded();
    if (!ok)
      return;
  }
  uint64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeakResident();
    state.ResumeTiming();
    l.loadFile(gW6File);
    state.PauseTiming();
    peak = std::max(peak, PeakResident());
    const bool ok = CheckTally(state, "W6", l.browseLoaded(), want);
    l.dropLoaded();
    if (!ok)
      return;
    state.ResumeTiming();
  }
  SetCounters(state, want);
  state.counters["peak_rss_mb"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["file_mb"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

// For "--records=500" and the name "--records", n is 9, arg[9] is the equals sign and value
// becomes "500". A matching prefix means arg has at least n characters, so arg[n] is at worst the
// terminating zero. Without a match value is left alone.
bool TakeOption(const char* arg, const char* name, std::string& value) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
    return false;
  value = arg + n + 1;
  return true;
}

} // namespace
} // namespace peers

int main(int argc, char** argv) {
  using namespace peers;
  std::vector<char*> rest;
  std::string value;
  std::string makeFile;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && TakeOption(argv[i], "--records", value))
      gRecords = std::stoi(value);
    else if (i > 0 && TakeOption(argv[i], "--small", value))
      gSmall = std::stoi(value);
    else if (i > 0 && TakeOption(argv[i], "--w6-records", value))
      gW6Records = std::stoi(value);
    else if (i > 0 && TakeOption(argv[i], "--w6-file", value))
      gW6File = value;
    else if (i > 0 && TakeOption(argv[i], "--make-w6-file", value))
      makeFile = value;
    else if (i > 0 && std::strcmp(argv[i], "--warm") == 0)
      gWarm = true;
    else
      rest.push_back(argv[i]);
  }
  if (gRecords < 1 || gSmall < 1 || gW6Records < 1) {
    std::fprintf(stderr, "bench_peers: --records, --small and --w6-records must be positive\n");
    return 2;
  }
  if (!makeFile.empty()) {
    std::ofstream out(makeFile, std::ios::binary);
    out << FileText(gW6Records);
    if (!out.flush()) {
      std::fprintf(stderr, "bench_peers: cannot write %s\n", makeFile.c_str());
      return 1;
    }
    return 0;
  }

  using Workload = void (*)(benchmark::State&, const std::string&);
  const std::pair<const char*, Workload> workloads[] = {{"W1_build", W1},   {"W2_parse_browse", W2},
                                                        {"W3_small", W3},   {"W4_pretty", W4},
                                                        {"W5_lookups", W5}, {"W6_load_file", W6}};
  for (const auto& [wname, run] : workloads)
    for (const auto& maker : LibraryMakers()) {
      const std::string lib = maker.first;
      benchmark::RegisterBenchmark((std::string(wname) + "/" + lib).c_str(),
                                   [run = run, lib](benchmark::State& s) { run(s, lib); })
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }

  benchmark::AddCustomContext("mode", gWarm ? "warm" : "cold");
  for (const auto& maker : LibraryMakers())
    benchmark::AddCustomContext(std::string("route ") + maker.first, Get(maker.first).route());
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data()))
    return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
