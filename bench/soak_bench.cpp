// Soak runs: a long-running ddhost (`simulate --listen`, `serve`) as a child
// process under many requests from several sessions at once. Its resident
// size is read from /proc before the first request, when a tenth of the
// requests has started (the end of the warm-up) and after the last; the
// growth after the warm-up must stay under 2 MiB. Every answer is timed: the
// median, the 99.9th percentile and the slowest are reported.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/child.h"
#include "hart/encoding.h"
#include "hart/ip/client.h"
#include "hart/master.h"
#include "sim/description.h"

namespace vlk::bench {
namespace {

using Clock = std::chrono::steady_clock;

// One request of a soak run, by its number: true when it was answered.
using Sender = std::function<bool(std::uint64_t n)>;

struct SoakFigures {
  std::uint64_t requests = 0, failed = 0;
  long start_kib = 0, warm_kib = 0, end_kib = 0, peak_kib = 0;
  double median_us = 0, p999_us = 0, max_us = 0, seconds = 0;
};

// Sends requests 0..total-1 from `threads` threads; thread t sends through
// what make(t) returns (its own sessions).
SoakFigures Soak(pid_t pid, std::uint64_t total, int threads, const std::function<Sender(int)>& make) {
  SoakFigures f;
  std::vector<Sender> senders;
  for (int t = 0; t < threads; ++t) senders.push_back(make(t));
  f.start_kib = StatusKiB(pid, "VmRSS").value_or(0);
  std::atomic<std::uint64_t> next{0}, failed{0};
  std::vector<std::vector<float>> times(static_cast<std::size_t>(threads));
  const std::uint64_t warm = total / 10;
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      auto& mine = times[static_cast<std::size_t>(t)];
      mine.reserve(total / static_cast<std::uint64_t>(threads) + 1024);
      for (std::uint64_t n; (n = next.fetch_add(1)) < total;) {
        if (n == warm) f.warm_kib = StatusKiB(pid, "VmRSS").value_or(0);
        const auto sent = Clock::now();
        const bool ok = senders[static_cast<std::size_t>(t)](n);
        mine.push_back(std::chrono::duration<float, std::micro>(Clock::now() - sent).count());
        if (!ok) failed.fetch_add(1);
      }
    });
  for (auto& th : pool) th.join();
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.end_kib = StatusKiB(pid, "VmRSS").value_or(0);
  f.peak_kib = StatusKiB(pid, "VmHWM").value_or(0);
  std::vector<float> all;
  for (auto& v : times) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  f.requests = all.size();
  f.failed = failed.load();
  if (!all.empty()) {
    auto at = [&](double q) {
      return all[std::min(all.size() - 1, static_cast<std::size_t>(std::ceil(q * all.size())) - 1)];
    };
    f.median_us = at(0.5);
    f.p999_us = at(0.999);
    f.max_us = all.back();
  }
  return f;
}

void Report(benchmark::State& state, const SoakFigures& f) {
  auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
  state.counters["requests"] = static_cast<double>(f.requests);
  state.counters["failed"] = static_cast<double>(f.failed);
  state.counters["start_mib"] = mib(f.start_kib);
  state.counters["warm_mib"] = mib(f.warm_kib);
  state.counters["end_mib"] = mib(f.end_kib);
  state.counters["peak_mib"] = mib(f.peak_kib);
  state.counters["growth_mib"] = mib(f.end_kib - f.warm_kib);
  state.counters["median_us"] = f.median_us;
  state.counters["p999_us"] = f.p999_us;
  state.counters["max_us"] = f.max_us;
  state.counters["per_second"] = f.seconds > 0 ? static_cast<double>(f.requests) / f.seconds : 0;
}

// How many requests a run sends: the default, or $NAME.
std::uint64_t Requests(const char* name, std::uint64_t fallback) {
  const char* env = std::getenv(name);
  return env ? std::strtoull(env, nullptr, 10) : fallback;
}

// ---- ddhost simulate --listen ----

constexpr int kHartIpSessions = 4;
// A session is closed and a new one opened after this many requests.
constexpr std::uint64_t kRequestsPerHartIpSession = 50'000;

struct HartIpRequest {
  std::uint8_t command;
  std::vector<std::uint8_t> data;
};

// Reads of the identity, the dynamic variables, tag and descriptor, the
// status and a device parameter; writes of the access code (user level, so
// that the next write is allowed) and of the message.
std::vector<HartIpRequest> HartIpMix() {
  auto& d = *sim::Description::Shared();
  const auto* code = d.ParameterNamed("OperationCode");
  std::vector<std::uint8_t> unlock{static_cast<std::uint8_t>(code->index >> 8), static_cast<std::uint8_t>(code->index)};
  const auto value = hart::EncodeValue(code->wire, host::Variant::Long(347)).value();
  unlock.insert(unlock.end(), value.begin(), value.end());
  const auto message = hart::EncodeValue(d.WireTypeOf("message"), host::Variant::String("SOAK TEST MESSAGE")).value();
  return {{0, {}}, {1, {}}, {3, {}}, {13, {}}, {173, unlock}, {48, {}}, {172, {0x00, 0x19}}, {17, message}};
}

void BM_SoakSimulate(benchmark::State& state) {
  const std::uint64_t total = Requests("VLK_SOAK_SIMULATE_REQUESTS", 1'000'000);
  for (auto _ : state) {
    std::unique_ptr<Child> child;
    try {
      child = std::make_unique<Child>(std::vector<std::string>{DdhostPath(), "simulate", "--listen", "127.0.0.1:0",
                                                               "--max-sessions", std::to_string(kHartIpSessions)});
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    const auto port =
        static_cast<std::uint16_t>(std::stoi(child->first_line().substr(child->first_line().rfind(':') + 1)));
    const auto mix = HartIpMix();
    const auto f = Soak(child->pid(), total, kHartIpSessions, [&](int) -> Sender {
      auto client = std::make_shared<hart::ip::Client>("127.0.0.1", port);
      auto master = std::make_shared<hart::Master>(client);
      master->Connect();
      return [client, master, &mix](std::uint64_t n) {
        if (n % kRequestsPerHartIpSession == kRequestsPerHartIpSession - 1) client->Close();
        const auto& r = mix[n % mix.size()];
        return master->Transact(r.command, r.data).ok();
      };
    });
    Report(state, f);
  }
}
BENCHMARK(BM_SoakSimulate)->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(benchmark::kSecond);

// ---- ddhost serve ----

constexpr int kWebConnections = 3;
// The page's answer to a cheap request, timed on one keep-alive connection.
constexpr auto kKeepAliveTime = std::chrono::seconds(3);

struct Web {
  int port = 0;
  std::string token;
  std::unique_ptr<httplib::Client> Client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    // A request's body leaves at once, not after the server's delayed
    // acknowledgement of its headers.
    c->set_tcp_nodelay(true);
    c->set_read_timeout(30, 0);
    return c;
  }
  httplib::Headers Token() const { return {{"X-VLK-Token", token}}; }
};

// Out of every 16 requests: 12 reads of a measured value from the device, one
// live-values sample of the page, one status, one write of the tag (the
// session is unlocked first) and the identity (held by the session).
bool WebRequest(const Web& web, httplib::Client& c, std::uint64_t n) {
  auto answer = [&]() -> httplib::Result {
    switch (n % 16) {
      case 0: return c.Get("/api/observe");
      case 4:
        return c.Post("/api/variable/tag", web.Token(), fmt::format(R"({{"value":"SOAK{}"}})", n % 100),
                      "application/json");
      case 8: return c.Get("/api/status");
      case 12: return c.Get("/api/identity");
      default: return c.Post("/api/read", web.Token(), R"({"names":["MeasuredValue"]})", "application/json");
    }
  }();
  return answer && answer->status == 200;
}

void BM_SoakServe(benchmark::State& state) {
  const std::uint64_t total = Requests("VLK_SOAK_SERVE_REQUESTS", 54'000);
  const auto folder = std::filesystem::temp_directory_path() / fmt::format("vlk-soak-{}", getpid());
  std::filesystem::create_directories(folder);
  for (auto _ : state) {
    std::unique_ptr<Child> child;
    try {
      child = std::make_unique<Child>(std::vector<std::string>{
          DdhostPath(), "serve", "--device", "sim:" + (folder / "sim.json").string(), "--listen", "127.0.0.1:0"});
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    Web web;
    std::smatch m;
    const std::string& line = child->first_line();
    if (std::regex_search(line, m, std::regex(R"(http://127\.0\.0\.1:([0-9]+)/)"))) web.port = std::stoi(m[1]);
    auto first = web.Client();
    if (auto page = first->Get("/");
        page && std::regex_search(page->body, m, std::regex(R"(vlk-token" content="([0-9a-f]+))")))
      web.token = m[1];
    if (web.port == 0 || web.token.empty() ||
        !first->Post("/api/unlock", web.Token(), R"({"code":347})", "application/json")) {
      state.SkipWithError("ddhost serve gave no page with its token");
      break;
    }
    const auto f = Soak(child->pid(), total, kWebConnections, [&](int) -> Sender {
      std::shared_ptr<httplib::Client> c = web.Client();
      return [&web, c](std::uint64_t n) { return WebRequest(web, *c, n); };
    });
    Report(state, f);
    // Answers per second on one keep-alive connection, from a request the
    // session answers without the device.
    auto one = web.Client();
    std::uint64_t answered = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < kKeepAliveTime)
      if (auto r = one->Get("/api/identity"); r && r->status == 200) ++answered;
    state.counters["keepalive_per_second"] =
        static_cast<double>(answered) / std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SoakServe)->Iterations(1)->Repetitions(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vlk::bench
