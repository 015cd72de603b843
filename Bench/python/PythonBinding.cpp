// The cost of a member call from Python: the 100,000 records of LateBinding.cpp (AddNew, two
// Generate calls with an integer that the member coerces to text, Update) built by Python code
// through kvornxml.KvornXml (early bound: the C++ object's members) and through
// kvornxml.Dispatch (late bound: GetIDsOfNames and Invoke). The counter "per_call" is the time
// of one member call, the Python loop included, comparable with bench_LateBinding's figures for
// the same calls from C++ and from the tool's script host.
//
// Warm figures: every benchmark builds the records once untimed first, as LateBinding.cpp
// does. Cold figures: the *Cold benchmarks time the first build only; run each alone in a fresh
// process (--benchmark_filter=PythonEarlyBoundCold) for a first call after import.
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace {

constexpr int kRecords = 100000;
constexpr int kCallsPerRecord = 4;

constexpr const char* kCode = R"PY(
import kvornxml

def build(message, records):
    m = message()
    for i in range(1, records + 1):
        m.AddNew()
        m.Generate("Id", i)
        m.Generate("Qty", i * 10)
        m.Update()
    return m

def early(records):
    build(kvornxml.KvornXml, records)

def late(records):
    build(lambda: kvornxml.Dispatch("util_KvornXML.KvornXml"), records)
)PY";

py::object& code() {
  static py::scoped_interpreter* interpreter = [] {
    auto* i = new py::scoped_interpreter(); // kept until the process ends
    py::module_::import("sys").attr("path").attr("insert")(0, KVORN_PYTHON_PATH);
    return i;
  }();
  (void)interpreter;
  static py::object* scope = [] {
    auto* d = new py::object(py::dict());
    (*d)["__builtins__"] = py::module_::import("builtins");
    py::exec(kCode, *d);
    return d;
  }();
  return *scope;
}

void setCounters(benchmark::State& state) {
  const double calls = static_cast<double>(kRecords) * kCallsPerRecord;
  state.counters["per_call"] = benchmark::Counter(
      calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["records"] = kRecords;
}

template <bool Warm> void run(benchmark::State& state, const char* which) {
  try {
    py::object build = code()[which];
    if (Warm)
      build(kRecords);
    for (auto _ : state)
      build(kRecords);
    setCounters(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void PythonEarlyBound(benchmark::State& state) {
  run<true>(state, "early");
}
void PythonLateBound(benchmark::State& state) {
  run<true>(state, "late");
}
void PythonEarlyBoundCold(benchmark::State& state) {
  run<false>(state, "early");
}
void PythonLateBoundCold(benchmark::State& state) {
  run<false>(state, "late");
}

BENCHMARK(PythonEarlyBound)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PythonLateBound)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PythonEarlyBoundCold)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PythonLateBoundCold)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
