// HART-IP over loopback: command 172 round trips against one in-process
// server, from one session and from 100 sessions at once; from one session
// over each of TCP, UDP, TLS and DTLS, side by side; and against a simulated
// transmitter that keeps its state in a file, acknowledged writes per second
// (each saved before its reply) and reads (which save nothing).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "configurator/device.h"

#include "hart/ip/client.h"
#include "hart/ip/psk.h"
#include "hart/ip/server.h"
#include "hart/master.h"
#include "sim/simulator.h"

namespace vlk::bench {
namespace {

// Parameter 25 (DistanceUnit), most significant byte first.
const std::vector<std::uint8_t> kReadDistanceUnit{0x00, 0x19};
constexpr std::uint8_t kReadIndexed = 172;
constexpr std::size_t kSessions = 100;
constexpr int kRoundTripsPerSession = 100;
// No run of the many-session case goes on longer than this.
constexpr auto kDeadline = std::chrono::seconds(20);

hart::ip::ServerOptions LoopbackOptions() {
  hart::ip::ServerOptions o;
  o.address = "127.0.0.1";
  o.port = 0;
  o.max_sessions = kSessions + 4;
  return o;
}

struct Loopback {
  std::shared_ptr<sim::Simulator> device = std::make_shared<sim::Simulator>();
  hart::ip::Server server{device, LoopbackOptions()};
  Loopback() { server.Start(); }
  ~Loopback() { server.Stop(); }
};

// The simulated transmitter with its state in a file of the temporary folder
// (as `ddhost simulate --state` serves it), its cold start reported already.
std::shared_ptr<sim::Simulator> Started() {
  auto sim = std::make_shared<sim::Simulator>();
  sim->state().cold_start = false;
  return sim;
}
struct PersistentLoopback {
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vlk-bench-state-" + std::to_string(::getpid()) + ".json");
  std::shared_ptr<configurator::PersistentSimulator> device =
      std::make_shared<configurator::PersistentSimulator>(Started(), file.string());
  hart::ip::Server server{device, LoopbackOptions()};
  PersistentLoopback() { server.Start(); }
  ~PersistentLoopback() {
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
};

struct Session {
  explicit Session(std::uint16_t port)
      : client(std::make_shared<hart::ip::Client>("127.0.0.1", port)), master(client) {}
  std::shared_ptr<hart::ip::Client> client;
  hart::Master master;
};

// Round trips of one session until the benchmark has its time: `command`
// with the data `data(n)` gives for the n-th.
template <class Data>
void RoundTrips(benchmark::State& state, std::uint16_t port, std::uint8_t command, const Data& data) {
  Session s(port);
  if (!s.master.Connect().ok()) {
    state.SkipWithError("no connection to the HART-IP server");
    return;
  }
  std::uint32_t n = 0;
  for (auto _ : state) {
    if (!s.master.Transact(command, data(++n)).ok()) {
      state.SkipWithError("a request got no reply");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

std::vector<std::uint8_t> ReadDistanceUnit(std::uint32_t) {
  return kReadDistanceUnit;
}

void BM_HartIp172OneSession(benchmark::State& state) {
  Loopback loop;
  RoundTrips(state, loop.server.port(), kReadIndexed, ReadDistanceUnit);
}
BENCHMARK(BM_HartIp172OneSession)->UseRealTime()->MinTime(1.0);

// Command 19 (final assembly number): each write acknowledged only once the
// state file holds it.
void BM_HartIpDurableWrites(benchmark::State& state) {
  constexpr std::uint8_t kWriteFinalAssemblyNumber = 19;
  PersistentLoopback loop;
  RoundTrips(state, loop.server.port(), kWriteFinalAssemblyNumber, [](std::uint32_t n) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                                     static_cast<std::uint8_t>(n)};
  });
  state.counters["saves_per_write"] = static_cast<double>(loop.device->saves()) /
                                      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_HartIpDurableWrites)->UseRealTime()->MinTime(1.0);

// Command 172 reads from the same device: no save.
void BM_HartIp172Persistent(benchmark::State& state) {
  PersistentLoopback loop;
  RoundTrips(state, loop.server.port(), kReadIndexed, ReadDistanceUnit);
  state.counters["saves"] = static_cast<double>(loop.device->saves());
}
BENCHMARK(BM_HartIp172Persistent)->UseRealTime()->MinTime(1.0);

void BM_HartIp172HundredSessions(benchmark::State& state) {
  Loopback loop;
  std::vector<std::unique_ptr<Session>> sessions;
  for (std::size_t i = 0; i < kSessions; ++i) {
    sessions.push_back(std::make_unique<Session>(loop.server.port()));
    if (!sessions.back()->master.Connect().ok()) {
      state.SkipWithError("a session could not connect");
      return;
    }
  }
  std::atomic<std::int64_t> done{0}, failed{0};
  for (auto _ : state) {
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    std::vector<std::thread> threads;
    for (auto& s : sessions)
      threads.emplace_back([&, m = &s->master] {
        for (int i = 0; i < kRoundTripsPerSession && std::chrono::steady_clock::now() < until; ++i) {
          if (m->Transact(kReadIndexed, kReadDistanceUnit).ok())
            done.fetch_add(1, std::memory_order_relaxed);
          else
            failed.fetch_add(1, std::memory_order_relaxed);
        }
      });
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(done.load());
  state.counters["sessions"] = static_cast<double>(kSessions);
  state.counters["failed"] = static_cast<double>(failed.load());
}
BENCHMARK(BM_HartIp172HundredSessions)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// A key made for this run (random bytes), under one identity.
std::shared_ptr<const hart::ip::KeyStore> RunKey() {
  std::random_device random;
  std::vector<std::uint8_t> key(32);
  for (auto& b : key) b = static_cast<std::uint8_t>(random());
  auto store = hart::ip::KeyStore::Single("bench-client", std::move(key));
  return store ? std::make_shared<const hart::ip::KeyStore>(std::move(store).value()) : nullptr;
}

// Command 172 round trips on one session over `carrier`, in the clear or
// secured. Every frame travels as a token-passing PDU (a secured client
// would send frames to the server's own device as Direct PDUs; here the four
// differ in their transport only).
void RoundTrips(benchmark::State& state, hart::ip::Carrier carrier, bool secure) {
  auto keys = RunKey();
  auto options = LoopbackOptions();
  options.keys = keys;
  auto device = std::make_shared<sim::Simulator>();
  hart::ip::Server server(device, options);
  server.Start();
  hart::ip::ClientOptions co;
  co.carrier = carrier;
  co.direct_pdu = false;
  if (secure) co.psk = keys;
  auto client = std::make_shared<hart::ip::Client>("127.0.0.1", server.port(), co);
  hart::Master master(client);
  if (!keys || !master.Connect().ok()) {
    state.SkipWithError(("no session: " + client->last_error()).c_str());
    return;
  }
  for (auto _ : state) {
    if (!master.Transact(kReadIndexed, kReadDistanceUnit).ok()) {
      state.SkipWithError("command 172 got no reply");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(client->cipher());
}
void BM_HartIpRoundTripTcp(benchmark::State& s) {
  RoundTrips(s, hart::ip::Carrier::Tcp, false);
}
void BM_HartIpRoundTripUdp(benchmark::State& s) {
  RoundTrips(s, hart::ip::Carrier::Udp, false);
}
void BM_HartIpRoundTripTls(benchmark::State& s) {
  RoundTrips(s, hart::ip::Carrier::Tcp, true);
}
void BM_HartIpRoundTripDtls(benchmark::State& s) {
  RoundTrips(s, hart::ip::Carrier::Udp, true);
}
BENCHMARK(BM_HartIpRoundTripTcp)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HartIpRoundTripUdp)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HartIpRoundTripTls)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_HartIpRoundTripDtls)->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace vlk::bench
