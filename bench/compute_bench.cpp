// Computing items through the reference host against replaying the same host
// operations without the component; allocations per computed variable.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "bench/alloc_counter.h"
#include "bench/call_replay.h"
#include "bench/cpu_clock.h"
#include "refhost/refhost.h"

namespace vlk::bench {
namespace {

// One host with call recording off, every item computed once (live items
// resolved), and the script of one computation of every item.
struct ComputeSetup {
  refhost::Host host{refhost::HostOptions{.record_calls = false}};
  std::vector<Item> items;
  std::vector<Item> variables;
  CallScript script;

  ComputeSetup() {
    host.Attach(refhost::LinkedComponent(host.factory()));
    host.RegisterAll();
    items = ComputableItems(host);
    for (const auto& item : items) {
      Compute(host, item);
      if (item.kind == host::ItemKind::Variable) variables.push_back(item);
    }
    script = Record(items);
    mismatch = CheckReplay(items, script);
    script.Replay(host);  // once, so both sides start warm
  }
  // Where the replay's call log differs from the computation's, or nothing.
  std::optional<std::string> mismatch;
};

ComputeSetup& Setup() {
  static ComputeSetup setup;
  return setup;
}

// The replay stands for the component's host operations only when it makes
// exactly those.
bool ReplayChecked(benchmark::State& state) {
  const auto& mismatch = Setup().mismatch;
  if (mismatch) state.SkipWithError(("the replay differs from the computation: " + *mismatch).c_str());
  return !mismatch;
}

void BM_ComputeAllItems(benchmark::State& state) {
  auto& s = Setup();
  for (auto _ : state)
    for (const auto& item : s.items) Compute(s.host, item);
  state.counters["items"] = static_cast<double>(s.items.size());
}
BENCHMARK(BM_ComputeAllItems)->Unit(benchmark::kMillisecond);

void BM_ReplayAllItems(benchmark::State& state) {
  if (!ReplayChecked(state)) return;
  auto& s = Setup();
  for (auto _ : state) s.script.Replay(s.host);
  state.counters["items"] = static_cast<double>(s.script.items());
  state.counters["host_operations"] = static_cast<double>(s.script.operations());
}
BENCHMARK(BM_ReplayAllItems)->Unit(benchmark::kMillisecond);

// Both sides in turn within every iteration: the ratio the goal is about.
void BM_ComputeAgainstReplay(benchmark::State& state) {
  if (!ReplayChecked(state)) return;
  auto& s = Setup();
  Alternating t;
  bool compute_first = true;
  for (auto _ : state) {
    t.Round(
        compute_first,
        [&] {
          for (const auto& item : s.items) Compute(s.host, item);
        },
        [&] { s.script.Replay(s.host); });
    compute_first = !compute_first;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["compute_ms"] = t.a / n * 1e3;
  state.counters["replay_ms"] = t.b / n * 1e3;
  state.counters["ratio"] = t.a / t.b;
}
BENCHMARK(BM_ComputeAgainstReplay)->Unit(benchmark::kMillisecond);

// Allocations of one pass over the variables: the component's computation,
// and the host's share (the replay of the same variables).
void BM_ComputeVariables(benchmark::State& state) {
  auto& s = Setup();
  for (auto _ : state)
    for (const auto& item : s.variables) Compute(s.host, item);
  const double n = static_cast<double>(s.variables.size());
  std::uint64_t computed = 0, replayed = 0;
  {
    CountAllocations count;
    for (const auto& item : s.variables) Compute(s.host, item);
    computed = count.count();
  }
  {
    CountAllocations count;
    s.script.Replay(s.host, host::ItemKind::Variable);
    replayed = count.count();
  }
  state.counters["variables"] = n;
  state.counters["allocs_per_variable"] = static_cast<double>(computed) / n;
  state.counters["host_allocs_per_variable"] = static_cast<double>(replayed) / n;
}
BENCHMARK(BM_ComputeVariables)->Unit(benchmark::kMillisecond);

void BM_ReplayVariables(benchmark::State& state) {
  auto& s = Setup();
  for (auto _ : state) s.script.Replay(s.host, host::ItemKind::Variable);
}
BENCHMARK(BM_ReplayVariables)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vlk::bench
