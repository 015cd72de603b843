// The cost of late binding: 100,000 records built with AddNew, two Generate calls and Update,
// (1) early-bound through the C++ interface, (2) late-bound from C++ through GetIDsOfNames once
// and Invoke per call, and (3) by a script run by the kvornxml script host. The counter
// "per_call" is the time of one member call (four calls per record); the script's figure
// includes its loop and the compilation of the script.
#include "ScriptHost.h"

#include "automation/Component.h"
#include "automation/Error.h"
#include "automation/Text.h"
#include "automation/Unknown.h"
#include "util_KvornXML/KvornXml.h"

#include <benchmark/benchmark.h>

#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>

namespace {

constexpr int kRecords = 100000;
constexpr int kCallsPerRecord = 4;

void setCounters(benchmark::State& state) {
  const double calls = static_cast<double>(kRecords) * kCallsPerRecord;
  state.counters["per_call"] = benchmark::Counter(
      calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["records"] = kRecords;
}

void buildEarlyBound() {
  {
    auto m = util_KvornXML::KvornXml::Create();
    for (int i = 1; i <= kRecords; ++i) {
      std::u16string id = automation::Variant(static_cast<int32_t>(i)).ToString();
      std::u16string qty = automation::Variant(static_cast<int32_t>(i * 10)).ToString();
      m->AddNew();
      m->Generate(u"Id", id);
      m->Generate(u"Qty", qty);
      m->Update();
    }
    benchmark::DoNotOptimize(m.get());
  }
}

void buildLateBound() {
  {
    auto m = automation::CreateObject(u"util_KvornXML.KvornXml");
    const std::u16string_view names[] = {u"AddNew", u"Generate", u"Update"};
    automation::DispId ids[3];
    for (int k = 0; k < 3; ++k)
      if (automation::Failed(m->GetIDsOfNames(&names[k], 1, &ids[k])))
        throw std::runtime_error("member not found");
    auto call = [&](automation::DispId id, automation::Variant* args, uint32_t n) {
      automation::DispParams p{args, n};
      automation::Variant result;
      automation::ExcepInfo ex;
      uint32_t argErr = 0;
      if (automation::Failed(m->Invoke(id, automation::INVOKE_FUNC, p, &result, &ex, &argErr)))
        throw std::runtime_error("call failed: " + automation::ToUtf8(ex.description));
    };
    for (int i = 1; i <= kRecords; ++i) {
      automation::Variant id[] = {automation::Variant(u"Id"),
                                  automation::Variant(static_cast<int32_t>(i))};
      automation::Variant qty[] = {automation::Variant(u"Qty"),
                                   automation::Variant(static_cast<int32_t>(i * 10))};
      call(ids[0], nullptr, 0);
      call(ids[1], id, 2);
      call(ids[1], qty, 2);
      call(ids[2], nullptr, 0);
    }
    benchmark::DoNotOptimize(m.get());
  }
}

// One untimed build first, so that every variant is measured with the allocator and the
// caches equally warm.
template <void (*Build)()> void timed(benchmark::State& state) {
  Build();
  for (auto _ : state)
    Build();
  setCounters(state);
}
void EarlyBoundBody(benchmark::State& state) {
  timed<buildEarlyBound>(state);
}
void LateBoundFromCppBody(benchmark::State& state) {
  timed<buildLateBound>(state);
}

class NullBuffer : public std::streambuf {
protected:
  int overflow(int c) override { return c; }
};

void ScriptHostBody(benchmark::State& state) {
  const std::string script = "Set m = CreateObject(\"util_KvornXML.KvornXml\")\n"
                             "For i = 1 To " +
                             std::to_string(kRecords) +
                             "\n"
                             "  m.AddNew\n"
                             "  m.Generate \"Id\", i\n"
                             "  m.Generate \"Qty\", i * 10\n"
                             "  m.Update\n"
                             "Next\n";
  NullBuffer nothing;
  std::ostream out(&nothing);
  std::ostringstream err;
  kvornxml::ScriptRun run;
  run.name = "bench.kvs";
  run.out = &out;
  run.err = &err;
  auto once = [&] {
    if (kvornxml::RunScript(script, run) != kvornxml::kScriptOk)
      throw std::runtime_error("script failed: " + err.str());
  };
  once();
  for (auto _ : state)
    once();
  setCounters(state);
}

// A failing call (a member still pending, for instance) skips the benchmark with its message.
template <void (*Body)(benchmark::State&)> void Guarded(benchmark::State& state) {
  try {
    Body(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
void EarlyBound(benchmark::State& state) {
  Guarded<EarlyBoundBody>(state);
}
void LateBoundFromCpp(benchmark::State& state) {
  Guarded<LateBoundFromCppBody>(state);
}
void ScriptHost(benchmark::State& state) {
  Guarded<ScriptHostBody>(state);
}

BENCHMARK(EarlyBound)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LateBoundFromCpp)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ScriptHost)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
