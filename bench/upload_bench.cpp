// A full upload from the simulated transmitter: host time, transactions
// against the least set, and the estimated time on a 1200 bit/s loop against
// the least set's frame times.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/upload.h"

namespace vlk::bench {
namespace {

void Report(benchmark::State& state, const UploadFigures& f) {
  state.counters["variables"] = static_cast<double>(f.variables);
  state.counters["transactions"] = static_cast<double>(f.transactions);
  state.counters["least_transactions"] = static_cast<double>(f.least);
  state.counters["loop_seconds"] = static_cast<double>(f.micros) / 1e6;
  state.counters["least_loop_seconds"] = static_cast<double>(f.least_micros) / 1e6;
  std::string label;
  for (const auto& [command, n] : f.repeated)
    label += (label.empty() ? "repeated: " : ", ") + command + " x" + std::to_string(n);
  state.SetLabel(label);
}

void BM_Upload(benchmark::State& state) {
  UploadFigures f;
  for (auto _ : state) f = Upload();
  Report(state, f);
}
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every variable read on its own (DeviceSession::Read one name at a time).
void BM_UploadSingleReads(benchmark::State& state) {
  UploadFigures f;
  for (auto _ : state) f = Upload({.one_read_per_route = false});
  Report(state, f);
}
BENCHMARK(BM_UploadSingleReads)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same upload over a simulated serial line at 1200 bit/s, in real time
// (about two minutes): the wall clock against the model's estimate.
void BM_UploadOverSerialLine(benchmark::State& state) {
  UploadFigures f;
  for (auto _ : state) f = UploadOverSerialLine();
  Report(state, f);
}
BENCHMARK(BM_UploadOverSerialLine)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1)->UseRealTime();

// The upload of `ddhost upload` (configurator::Upload), hooks and post-read actions
// included.
void BM_DdhostUpload(benchmark::State& state) {
  DdhostUploadFigures f;
  for (auto _ : state) f = DdhostUpload();
  state.counters["variables"] = static_cast<double>(f.read);
  state.counters["transactions"] = static_cast<double>(f.transactions);
  state.counters["loop_seconds"] = static_cast<double>(f.micros) / 1e6;
}
BENCHMARK(BM_DdhostUpload)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace vlk::bench
