// Field writers against the same trees built through the DOM directly, side by side:
//   - Generate of a two-step path "P<i>/F" into a new parent per call, in the message;
//   - Generate of "Head/Date" into a new record per call (AddNew, Generate, Update);
//   - Generate of a bare tag into the record being built.
// Each benchmark iteration makes kCalls calls; "per_call" is the time of one call.
#include "util_KvornXML/KvornXml.h"

#include "automation/Text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using util_KvornXML::KvornXml;

constexpr int kCalls = 100000;

// Names P0 to P99999, built once and kept. Both two-step benchmarks draw on them, which gives the
// two trees the same parents and keeps the string building out of the timed loops.
const std::vector<std::u16string>& ParentNames() {
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> out;
    out.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) {
      std::u16string name(u"P");
      name.append(automation::AsciiToUtf16(std::to_string(i)));
      out.push_back(std::move(name));
    }
    return out;
  }();
  return names;
}

// Adds the field step to each parent name, P0/F to P99999/F, in the same order. The DOM benchmark
// has no use for these, since it creates the two levels itself.
const std::vector<std::u16string>& TwoStepPaths() {
  static const std::vector<std::u16string> paths = [] {
    std::vector<std::u16string> out;
    out.reserve(kCalls);
    for (const std::u16string& name : ParentNames())
      out.push_back(name + u"/F");
    return out;
  }();
  return paths;
}

void PerCall(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kCalls);
  // The rate flag scales kCalls by the iterations and divides by the time; kInvert turns calls per
  // second into seconds per call. An iteration of 50 ms thus shows as 500 ns.
  state.counters["per_call"] = benchmark::Counter(
      kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GenerateTwoStepNewParents(benchmark::State& state) {
  const auto& paths = TwoStepPaths();
  for (auto _ : state) {
    // Setting up the message is not part of a writer's cost, so the clock is stopped for it. The
    // pause happens per 100,000 calls, which spreads its own overhead thin.
    state.PauseTiming();
    auto msg = KvornXml::Create();
    state.ResumeTiming();
    // All paths differ, so no call finds its parent made by an earlier one.
    for (const std::u16string& path : paths)
      msg->Generate(path, u"v");
    benchmark::DoNotOptimize(msg.get());
    state.PauseTiming();
    // Released by hand while the clock is stopped. Left to the end of the scope, the freeing of
    // the whole tree would be timed.
    msg = nullptr;
    state.ResumeTiming();
  }
  PerCall(state);
}

// The same tree: each parent holds an empty text node and the field, the field its value.
void BM_DomTwoStepNewParents(benchmark::State& state) {
  const auto& names = ParentNames();
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = xmldom::Document::create();
    // Supplies the root element that the new parents are attached to.
    doc->loadXML(u"<KvornMSG></KvornMSG>");
    xmldom::Ref<xmldom::Node> root = doc->documentElement();
    state.ResumeTiming();
    for (const std::u16string& name : names) {
      auto parent = doc->createElement(name);
      parent->appendChild(doc->createTextNode(u""));
      auto field = doc->createElement(u"F");
      field->appendChild(doc->createTextNode(u"v"));
      parent->appendChild(field);
      // The parent is attached last, when its subtree is complete.
      root->appendChild(parent);
    }
    benchmark::DoNotOptimize(root.get());
    state.PauseTiming();
    // Both references are dropped during the pause; one left over would be released at the end of
    // the iteration, with the clock running.
    root = nullptr;
    doc = nullptr;
    state.ResumeTiming();
  }
  PerCall(state);
}

// A two-step path into a new record per call: the lookups stay inside the record.
void BM_GenerateTwoStepNewRecords(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto msg = KvornXml::Create();
    state.ResumeTiming();
    // AddNew opens the record that Generate writes into and Update finishes it, so the three must
    // stay in this order. The per_call figure covers all three together.
    for (int i = 0; i < kCalls; ++i) {
      msg->AddNew();
      msg->Generate(u"Head/Date", u"v");
      msg->Update();
    }
    benchmark::DoNotOptimize(msg.get());
    state.PauseTiming();
    msg = nullptr;
    state.ResumeTiming();
  }
  PerCall(state);
}

// Builds by hand the shape used for comparison with the record writer: a Line holding a Head,
// which holds an empty text node and then Date with its value.
void BM_DomTwoStepNewRecords(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = xmldom::Document::create();
    doc->loadXML(u"<KvornMSG></KvornMSG>");
    xmldom::Ref<xmldom::Node> root = doc->documentElement();
    state.ResumeTiming();
    for (int i = 0; i < kCalls; ++i) {
      auto record = doc->createElement(u"Line");
      auto head = doc->createElement(u"Head");
      head->appendChild(doc->createTextNode(u""));
      auto date = doc->createElement(u"Date");
      date->appendChild(doc->createTextNode(u"v"));
      head->appendChild(date);
      record->appendChild(head);
      root->appendChild(record);
    }
    benchmark::DoNotOptimize(root.get());
    state.PauseTiming();
    root = nullptr;
    doc = nullptr;
    state.ResumeTiming();
  }
  PerCall(state);
}

void BM_GenerateBareTagInNewRecord(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto msg = KvornXml::Create();
    // The record is opened before the clock starts and Update is not called, so the loop measures
    // Generate alone on a record still being built.
    msg->AddNew();
    state.ResumeTiming();
    for (int i = 0; i < kCalls; ++i)
      msg->Generate(u"Amount", u"v");
    benchmark::DoNotOptimize(msg.get());
    state.PauseTiming();
    msg = nullptr;
    state.ResumeTiming();
  }
  PerCall(state);
}

void BM_DomBareTagInNewRecord(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = xmldom::Document::create();
    doc->loadXML(u"<KvornMSG></KvornMSG>");
    // The record is left unattached to the root, as a counterpart to one still being built, and it
    // gathers 100,000 Amount children in the loop.
    xmldom::Ref<xmldom::Node> record = doc->createElement(u"Line");
    state.ResumeTiming();
    for (int i = 0; i < kCalls; ++i) {
      auto field = doc->createElement(u"Amount");
      field->appendChild(doc->createTextNode(u"v"));
      record->appendChild(field);
    }
    benchmark::DoNotOptimize(record.get());
    state.PauseTiming();
    // The record has its own reference because nothing in the document's tree holds it; it is
    // dropped with the document while the clock is stopped.
    record = nullptr;
    doc = nullptr;
    state.ResumeTiming();
  }
  PerCall(state);
}

// Each writer is registered next to its DOM counterpart, so the pairs appear together in the
// output. The millisecond figure is for one iteration of 100,000 calls; per_call gives the single
// call.
BENCHMARK(BM_GenerateTwoStepNewParents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomTwoStepNewParents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateTwoStepNewRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomTwoStepNewRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateBareTagInNewRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomBareTagInNewRecord)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
