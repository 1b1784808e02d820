// Name dispatch: the first- and the last-registered variable through the
// component's lookup, and the same through a chain of exact comparisons in
// registration order (what the lookup saves).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "bench/cpu_clock.h"
#include "component/dispatch.h"
#include "component/registry.h"

namespace vlk::bench {
namespace {

using host::ItemKind;

const std::string& FirstVariable() {
  static const std::string name(component::Names(ItemKind::Variable).front());
  return name;
}
const std::string& LastVariable() {
  static const std::string name(component::Names(ItemKind::Variable).back());
  return name;
}

// Compares `name` with every name of the kind in registration order.
std::optional<std::size_t> FindByComparison(ItemKind kind, std::string_view name) {
  const auto names = component::Names(kind);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

void BM_DispatchFirstVariable(benchmark::State& state) {
  const std::string& name = FirstVariable();
  for (auto _ : state) benchmark::DoNotOptimize(component::Find(ItemKind::Variable, name));
}
BENCHMARK(BM_DispatchFirstVariable);

void BM_DispatchLastVariable(benchmark::State& state) {
  const std::string& name = LastVariable();
  for (auto _ : state) benchmark::DoNotOptimize(component::Find(ItemKind::Variable, name));
}
BENCHMARK(BM_DispatchLastVariable);

// Both names in turn, a batch of lookups each, within every iteration: the
// ratio the goal is about.
void BM_DispatchLastAgainstFirst(benchmark::State& state) {
  constexpr int kBatch = 1000;
  const std::string& first = FirstVariable();
  const std::string& last = LastVariable();
  auto batch = [](const std::string& name) {
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(component::Find(ItemKind::Variable, name));
  };
  Alternating t;
  bool last_first = true;
  for (auto _ : state) {
    t.Round(
        last_first, [&] { batch(last); }, [&] { batch(first); });
    last_first = !last_first;
  }
  const auto n = static_cast<double>(state.iterations()) * kBatch;
  state.counters["last_ns"] = t.a / n * 1e9;
  state.counters["first_ns"] = t.b / n * 1e9;
  state.counters["ratio"] = t.a / t.b;
}
BENCHMARK(BM_DispatchLastAgainstFirst);

void BM_CompareChainFirstVariable(benchmark::State& state) {
  const std::string& name = FirstVariable();
  for (auto _ : state) {
    benchmark::DoNotOptimize(name.data());
    benchmark::DoNotOptimize(FindByComparison(ItemKind::Variable, name));
  }
}
BENCHMARK(BM_CompareChainFirstVariable);

void BM_CompareChainLastVariable(benchmark::State& state) {
  const std::string& name = LastVariable();
  for (auto _ : state) {
    benchmark::DoNotOptimize(name.data());
    benchmark::DoNotOptimize(FindByComparison(ItemKind::Variable, name));
  }
}
BENCHMARK(BM_CompareChainLastVariable);

}  // namespace
}  // namespace vlk::bench
