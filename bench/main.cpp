// The benchmark program: runs the benchmarks, then prints each goal's figure
// as a ratio of times measured in this run, the memory figures, and a last
// line that sums them up.
//
//   vlk_bench [Google Benchmark flags]   # e.g. --benchmark_repetitions=5
//   vlk_bench --upload-child             # one upload, nothing else (for its peak size)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/child.h"
#include "bench/upload.h"

// The process environment, passed unchanged to every program PeakResidentKiB starts.
extern char** environ;

namespace vlk::bench {
namespace {

// One benchmark's figures as Summarise reads them, all in seconds per iteration; Summarise turns
// them into ratios and rates.
struct Result {
  // Per iteration. The in-process ratios use the processor time, which other
  // programs on the machine disturb less than the wall clock.
  double real_seconds = 0;
  double cpu_seconds = 0;
  // Every user counter of the run by name, as its plain value; a name the benchmark never set is
  // absent, and Summarise reads that as 0.
  std::map<std::string, double> counters;
  std::string label;
};

// Keeps the median of repeated runs (or the one run) of every benchmark.
class Collector final : public benchmark::ConsoleReporter {
 public:
  // Stores runs that did not fail and whose aggregate, if any, is the median. Mean and deviation
  // aggregates are dropped. Each single repetition overwrites the last until a median of that name
  // arrives. From then on the median is kept and later single runs of that name are ignored.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      // Keyed by function name alone, so runs of one function with different arguments share one
      // entry and the last stored one wins.
      const std::string name = run.run_name.function_name;
      // A median replaces the single repetitions; a single run stands alone.
      if (!aggregate && medians_.count(name)) continue;
      Result r;
      // The adjusted times are per iteration in the run's own unit, and the multiplier turns them
      // into seconds; for example 2500 with nanoseconds gives 2500 / 1e9 = 2.5e-6 s.
      r.real_seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      r.cpu_seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [key, counter] : run.counters) r.counters[key] = counter.value;
      r.label = run.report_label;
      results_[name] = r;
      // Used as a set: marks that this name now holds a median, so the check above skips later
      // single runs.
      if (aggregate) medians_.insert({name, true});
    }
    // Passed on so the normal console table is still printed for every run, including the ones
    // skipped above.
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns a pointer into the stored map, or null when the benchmark was filtered out, failed or
  // never ran.
  const Result* Find(const std::string& name) const {
    auto it = results_.find(name);
    return it == results_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Result> results_;
  std::map<std::string, bool> medians_;
};

// Resolves this running binary's own path through the Linux /proc link, so the program can start
// itself again as an upload child.
std::filesystem::path SelfPath() {
  return std::filesystem::read_symlink("/proc/self/exe");
}

// Runs a program and returns its peak resident size in KiB, or nothing when
// it could not run or failed.
std::optional<long> PeakResidentKiB(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // posix_spawn takes non-const strings. The pointers stay valid because argv outlives the spawn
  // call, and the array ends with the null it requires.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes to /dev/null so it cannot mix with the report; its standard
  // error is left alone.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn does no PATH search, so args[0] must be a usable path, as DdhostPath and SelfPath
  // give.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  // wait4 returns the child's own resource usage; on Linux ru_maxrss is the peak resident size in
  // KiB.
  if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  // A child killed by a signal or exiting nonzero gives no figure, and the report prints n/a.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return usage.ru_maxrss;
}

const char* Verdict(bool met) {
  return met ? "met" : "NOT MET";
}

// Converts KiB to MiB with one decimal, for example 153600 KiB gives "150.0 MiB"; an absent figure
// prints n/a.
std::string MiB(std::optional<long> kib) {
  return kib ? fmt::format("{:.1f} MiB", static_cast<double>(*kib) / 1024.0) : std::string("n/a");
}

// The item count that BM_ReplayAllItems reports, or 0 when that benchmark or its counter is
// absent; OperationsOf below reads its host operation count the same way.
double ItemsOf(const Collector& c) {
  const Result* r = c.Find("BM_ReplayAllItems");
  return r && r->counters.count("items") ? r->counters.at("items") : 0;
}
double OperationsOf(const Collector& c) {
  const Result* r = c.Find("BM_ReplayAllItems");
  return r && r->counters.count("host_operations") ? r->counters.at("host_operations") : 0;
}

// Peak resident sizes, measured before the benchmarks make this process
// large: a child's peak as the kernel reports it includes this process's peak
// at the time the child was started.
struct Memory {
  // Absent when the measured program could not start or failed.
  std::optional<long> export_kib, upload_kib;
};

// Called in main before the benchmarks run. The second child is this binary with --upload-child,
// which main answers with a single upload and an exit.
Memory MeasureMemory() {
  Memory m;
  m.export_kib = PeakResidentKiB({DdhostPath(), "export", "--out", "/dev/null"});
  m.upload_kib = PeakResidentKiB({SelfPath().string(), "--upload-child"});
  return m;
}

// Prints one section per goal and collects short parts for the last line. A section is printed
// only if its main benchmark has a result; otherwise need prints a note naming it. Secondary
// figures are looked up with Find and simply left out when absent. It returns 0 whether or not the
// goals are met.
int Summarise(const Collector& c, const Memory& memory) {
  std::vector<std::string> summary;
  // Like Find, but reports a missing main result so an empty section is explained.
  auto need = [&](const char* name) -> const Result* {
    const Result* r = c.Find(name);
    if (!r) std::cout << "missing result: " << name << " (filtered out or failed)\n";
    return r;
  };
  // Reads a counter, or 0.0 when the benchmark did not set it.
  auto counter = [](const Result* r, const char* key) {
    auto it = r->counters.find(key);
    return it == r->counters.end() ? 0.0 : it->second;
  };
  std::cout << "\n";

  // 1. Compute overhead.
  if (auto* both = need("BM_ComputeAgainstReplay")) {
    // The ratio comes from the combined benchmark, which times both in turn. The separate timings
    // below are only extra context.
    const double ratio = counter(both, "ratio");
    std::string apart;
    // Processor time per iteration of each benchmark run on its own; for example 1.2 ms against
    // 1.0 ms prints ratio 1.200.
    if (auto* compute = c.Find("BM_ComputeAllItems"), *replay = c.Find("BM_ReplayAllItems"); compute && replay)
      apart = fmt::format("; timed apart {:.3f} ms and {:.3f} ms, ratio {:.3f}", compute->cpu_seconds * 1e3,
                          replay->cpu_seconds * 1e3, compute->cpu_seconds / replay->cpu_seconds);
    std::cout << fmt::format(
        "1 compute overhead: all {} items computed {:.3f} ms, the same {} host operations replayed without the "
        "component {:.3f} ms (processor time, in turn; the replay's call log equals the computation's); "
        "compute/replay {:.3f} (goal <= 1.25: {}){}\n",
        ItemsOf(c), counter(both, "compute_ms"), OperationsOf(c), counter(both, "replay_ms"), ratio,
        Verdict(ratio <= 1.25), apart);
    summary.push_back(fmt::format("compute/replay {:.2f} (<=1.25 {})", ratio, Verdict(ratio <= 1.25)));
  }
  // 2. Dispatch.
  if (auto* both = need("BM_DispatchLastAgainstFirst")) {
    // The last/first ratio comes from the combined benchmark's counter and must be at most 1.2 to
    // meet the goal.
    const double ratio = counter(both, "ratio");
    std::string chain;
    // Appended only when both comparison-chain benchmarks ran, in nanoseconds per iteration.
    if (auto* cf = c.Find("BM_CompareChainFirstVariable"), *cl = c.Find("BM_CompareChainLastVariable"); cf && cl)
      chain = fmt::format("; as a chain of exact comparisons in registration order: first {:.1f} ns, last {:.1f} ns",
                          cf->cpu_seconds * 1e9, cl->cpu_seconds * 1e9);
    std::cout << fmt::format(
        "2 dispatch: first-registered variable {:.1f} ns, last {:.1f} ns (processor time, in turn); last/first "
        "{:.3f} (goal <= 1.2: {}){}\n",
        counter(both, "first_ns"), counter(both, "last_ns"), ratio, Verdict(ratio <= 1.2), chain);
    summary.push_back(fmt::format("dispatch last/first {:.2f} (<=1.2 {})", ratio, Verdict(ratio <= 1.2)));
  }
  // 3. Upload.
  if (auto* up = need("BM_Upload")) {
    const double tx = counter(up, "transactions"), least = counter(up, "least_transactions");
    const double secs = counter(up, "loop_seconds"), least_secs = counter(up, "least_loop_seconds");
    // The upload's time under the timing model over the least set's time; for example 10.5 s
    // against 10.0 s gives 1.050, which still meets the goal of at most 1.05.
    const double time_ratio = secs / least_secs;
    std::string single;
    if (auto* s = c.Find("BM_UploadSingleReads"))
      single = fmt::format("; reading each variable on its own: {} transactions, {:.1f} s ({})",
                           counter(s, "transactions"), counter(s, "loop_seconds"), s->label);
    // Appended to the same optional text as the single-read figures and measured against the same
    // least-set time.
    if (auto* d = c.Find("BM_DdhostUpload"))
      single += fmt::format(
          "; ddhost's upload (configurator::Upload, with the upload hooks and post-read actions): {} "
          "transactions, {:.1f} s, ratio {:.3f} to the least set's time",
          counter(d, "transactions"), counter(d, "loop_seconds"), counter(d, "loop_seconds") / least_secs);
    std::cout << fmt::format(
        "3 upload: {} variables, {} transactions against the least set's {} (goal equal: {}); at 1200 bit/s "
        "{:.1f} s against {:.1f} s, ratio {:.3f} (goal <= 1.05: {}); host time {:.0f} ms{}\n",
        counter(up, "variables"), tx, least, Verdict(tx == least), secs, least_secs, time_ratio,
        Verdict(time_ratio <= 1.05), up->real_seconds * 1e3, single);
    // Kept for both the printed line and the summary part below.
    const Result* line = c.Find("BM_UploadOverSerialLine");
    if (line)
      std::cout << fmt::format(
          "3 upload over a simulated serial line (pseudo-terminal, 1200 bit/s in real time): {} transactions in "
          "{:.1f} s against the timing model's {:.1f} s for the least set, ratio {:.3f}\n",
          counter(line, "transactions"), counter(line, "loop_seconds"), least_secs,
          counter(line, "loop_seconds") / least_secs);
    // The transaction goal is met only when the counts are exactly equal.
    summary.push_back(fmt::format("upload transactions {}/{} ({})", tx, least, Verdict(tx == least)));
    summary.push_back(fmt::format("upload time {:.3f} (<=1.05 {})", time_ratio, Verdict(time_ratio <= 1.05)));
    // The ddhost upload is judged against the same least set: equal transactions, and a time ratio
    // of at most 1.05.
    if (auto* d = c.Find("BM_DdhostUpload"))
      summary.push_back(fmt::format(
          "ddhost upload {}/{} transactions ({}), time {:.3f} ({})", counter(d, "transactions"), least,
          counter(d, "transactions") == least ? "equal" : "NOT EQUAL", counter(d, "loop_seconds") / least_secs,
          Verdict(counter(d, "loop_seconds") / least_secs <= 1.05)));
    if (line)
      summary.push_back(fmt::format("serial line upload time {:.3f}", counter(line, "loop_seconds") / least_secs));
  }
  // 4. HART-IP.
  if (auto* one = need("BM_HartIp172OneSession")) {
    // One iteration is one round trip, so its reciprocal is round trips per second; for example 80
    // us gives 12500/s, which meets the goal.
    const double rate = 1.0 / one->real_seconds;
    std::string many;
    double many_rate = 0;
    if (auto* m = c.Find("BM_HartIp172HundredSessions")) {
      many_rate = counter(m, "items_per_second");
      many = fmt::format("; 100 sessions at once {:.0f}/s in all ({:.0f} failed)", many_rate, counter(m, "failed"));
    }
    std::string durable, durable_summary;
    // Printed only when both the durable-write and the persistent-read benchmarks ran; reads are
    // also given as a fraction of the plain one-session rate.
    if (auto* w = c.Find("BM_HartIpDurableWrites"), *r = c.Find("BM_HartIp172Persistent"); w && r) {
      const double writes = 1.0 / w->real_seconds, reads = 1.0 / r->real_seconds;
      durable = fmt::format(
          "; with the state in a file: {:.0f} acknowledged writes/s (command 19, {:.2f} saves per write), reads "
          "{:.0f}/s ({} saves; {:.2f} of the round trips without the file)",
          writes, counter(w, "saves_per_write"), reads, counter(r, "saves"), reads / rate);
      durable_summary = fmt::format(", durable writes {:.0f}/s, reads {:.2f} of plain", writes, reads / rate);
    }
    std::cout << fmt::format(
        "4 HART-IP: command 172 round trips over loopback, one session {:.0f}/s (goal >= 10000: {}){}{}\n", rate,
        Verdict(rate >= 10000), many, durable);
    summary.push_back(fmt::format("HART-IP 172 {:.0f}/s (>=10000 {}), 100 sessions {:.0f}/s{}", rate,
                                  Verdict(rate >= 10000), many_rate, durable_summary));
  }
  // HART-IP over each transport, one session.
  {
    // Only transports whose benchmark ran are listed, and the whole line is left out when none
    // did.
    std::vector<std::string> rates;
    for (const char* mode : {"Tcp", "Udp", "Tls", "Dtls"}) {
      if (auto* r = c.Find(std::string("BM_HartIpRoundTrip") + mode))
        rates.push_back(fmt::format("{} {:.0f}/s", mode, 1.0 / r->real_seconds));
    }
    if (!rates.empty()) {
      std::string joined;
      // Joins with a comma after the first, for example "Tcp 12000/s, Udp 15000/s".
      for (const auto& r : rates) joined += (joined.empty() ? "" : ", ") + r;
      std::cout << "4 HART-IP transports: command 172 round trips on one session: " << joined << "\n";
      summary.push_back("HART-IP " + joined);
    }
  }
  // 5. Memory.
  {
    // Both sizes were measured in MeasureMemory before any benchmark ran.
    const auto exported = memory.export_kib;
    const auto uploaded = memory.upload_kib;
    std::string allocs;
    double per_variable = 0;
    // Without BM_ComputeVariables the allocation figure is left out of the printed line and shows
    // as 0.0 in the summary.
    if (auto* v = c.Find("BM_ComputeVariables")) {
      per_variable = counter(v, "allocs_per_variable");
      allocs = fmt::format("; {:.1f} allocations per computed variable (the host's share, from the replay: {:.1f})",
                           per_variable, counter(v, "host_allocs_per_variable"));
    }
    std::cout << fmt::format("5 memory: peak resident size of `ddhost export` {}, of a full upload {}{}\n",
                             MiB(exported), MiB(uploaded), allocs);
    summary.push_back(fmt::format("export peak {}, upload peak {}, {:.1f} allocs/variable", MiB(exported),
                                  MiB(uploaded), per_variable));
  }
  // 6. Soak runs of the long-running programs.
  if (auto* s = need("BM_SoakSimulate")) {
    // Growth is measured from the warm-up point to the end, not from the start, and meets the goal
    // at 2 MiB or less.
    const double growth = counter(s, "growth_mib");
    std::cout << fmt::format(
        "6 soak, ddhost simulate --listen: {} HART-IP requests (mixed reads and writes, {} failed) from 4 sessions, "
        "{:.0f}/s; resident {:.1f} MiB at the start, {:.1f} MiB after a tenth, {:.1f} MiB at the end (peak {:.1f} "
        "MiB): growth after the warm-up {:.2f} MiB (goal <= 2: {}); answer times median {:.0f} us, p99.9 {:.0f} us, "
        "max {:.0f} us\n",
        counter(s, "requests"), counter(s, "failed"), counter(s, "per_second"), counter(s, "start_mib"),
        counter(s, "warm_mib"), counter(s, "end_mib"), counter(s, "peak_mib"), growth, Verdict(growth <= 2.0),
        counter(s, "median_us"), counter(s, "p999_us"), counter(s, "max_us"));
    summary.push_back(fmt::format("simulate soak growth {:.2f} MiB (<=2 {}), p99.9 {:.0f} us", growth,
                                  Verdict(growth <= 2.0), counter(s, "p999_us")));
  }
  if (auto* s = need("BM_SoakServe")) {
    const double growth = counter(s, "growth_mib");
    // Meets its goal only strictly above 1000 answers per second.
    const double keepalive = counter(s, "keepalive_per_second");
    std::cout << fmt::format(
        "6 soak, ddhost serve: {} requests (3/4 reads of a measured value from the device, live values, status, "
        "writes, identity; {} failed) on 3 connections, {:.0f}/s; resident {:.1f} MiB at the start, {:.1f} MiB "
        "after a tenth, {:.1f} MiB at the end (peak {:.1f} MiB): growth after the warm-up {:.2f} MiB (goal <= 2: "
        "{}); answer times median {:.0f} us, p99.9 {:.0f} us, max {:.0f} us; one keep-alive connection {:.0f} "
        "answers/s (goal > 1000: {})\n",
        counter(s, "requests"), counter(s, "failed"), counter(s, "per_second"), counter(s, "start_mib"),
        counter(s, "warm_mib"), counter(s, "end_mib"), counter(s, "peak_mib"), growth, Verdict(growth <= 2.0),
        counter(s, "median_us"), counter(s, "p999_us"), counter(s, "max_us"), keepalive, Verdict(keepalive > 1000));
    summary.push_back(fmt::format("serve soak growth {:.2f} MiB (<=2 {}), keep-alive {:.0f}/s (>1000 {})", growth,
                                  Verdict(growth <= 2.0), keepalive, Verdict(keepalive > 1000)));
  }
  // 7. The web configurator: one keep-alive connection reading a cheap
  // route, alone and beside slow clients and open event streams.
  if (auto* alone = need("BM_WebReadAlone")) {
    // Requests per second on one keep-alive connection with nothing else running; meets the goal
    // only strictly above 1000.
    const double rate = counter(alone, "requests_per_second");
    std::string loaded;
    double loaded_rate = 0;
    if (auto* l = c.Find("BM_WebReadBesideSlowClientsAndStreams")) {
      loaded_rate = counter(l, "requests_per_second");
      loaded = fmt::format("; beside 64 slow clients and {:.0f} open event streams {:.0f}/s, p99 {:.2f} ms",
                           counter(l, "open_streams"), loaded_rate, counter(l, "p99_ms"));
    }
    std::cout << fmt::format(
        "7 web: GET /api/identity on one keep-alive connection {:.0f}/s (goal > 1000: {}), p99 {:.2f} ms{}\n", rate,
        Verdict(rate > 1000), counter(alone, "p99_ms"), loaded);
    summary.push_back(
        fmt::format("web read {:.0f}/s (>1000 {}), loaded {:.0f}/s", rate, Verdict(rate > 1000), loaded_rate));
  }
  // The first part follows a space and later ones follow "; ", giving one line such as "summary:
  // a; b".
  std::string line = "summary:";
  for (std::size_t i = 0; i < summary.size(); ++i) line += (i ? "; " : " ") + summary[i];
  std::cout << line << std::endl;
  return 0;
}

}  // namespace
}  // namespace vlk::bench

// Only the exact single argument --upload-child selects child mode. It is checked before
// Initialize, so Google Benchmark never sees it.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--upload-child") == 0) {
    const auto f = vlk::bench::Upload();
    // A nonzero exit when no variable was read makes PeakResidentKiB report no figure for a failed
    // upload.
    return f.variables > 0 ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  // Flags that Google Benchmark did not recognise end the program with exit status 1 before
  // anything is measured.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Must come before the benchmarks: a child's peak includes this process's peak at the moment the
  // child starts.
  const auto memory = vlk::bench::MeasureMemory();
  vlk::bench::Collector collector;
  // The collector stores the results and still prints the usual console output.
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  return vlk::bench::Summarise(collector, memory);
}
