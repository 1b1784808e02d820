// The web configurator over loopback: a cheap read route (GET /api/identity)
// asked again and again on one keep-alive connection, alone and while 64
// clients send a request a byte at a time and 64 event streams are open.
// Counters: requests per second and the 99th percentile of the latency.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "configurator/session.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"
#include "web/server.h"

namespace vlk::bench {
namespace {

constexpr int kSlowClients = 64;
constexpr int kStreams = 64;

struct WebRig {
  configurator::Session session{refhost::LinkedComponent};
  std::shared_ptr<sim::Simulator> sim = std::make_shared<sim::Simulator>();
  std::unique_ptr<web::Device> device;
  std::unique_ptr<web::Server> server;
  WebRig() {
    device = std::make_unique<web::Device>(session, refhost::HartLink::InProcess(sim));
    device->Connect();
    web::ServerOptions o;
    o.host = "127.0.0.1";
    o.port = 0;
    server = std::make_unique<web::Server>(*device, o);
    server->Start();
  }
  ~WebRig() { server->Stop(); }
};

// A connection that has sent `text` and then holds still.
class Held {
 public:
  Held(int port, const std::string& text) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  ~Held() { ::close(fd_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// `loaded`: beside the slow clients and the open streams.
void WebRead(benchmark::State& state, bool loaded) {
  WebRig rig;
  const int port = rig.server->port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  std::vector<std::unique_ptr<Held>> held;
  if (loaded) {
    for (int i = 0; i < kSlowClients; ++i) held.push_back(std::make_unique<Held>(port, "G"));
    for (int i = 0; i < kStreams; ++i)
      held.push_back(std::make_unique<Held>(port, "GET /api/events HTTP/1.1\r\n" + host + "\r\n"));
    for (const auto& h : held)
      if (!h->ok()) {
        state.SkipWithError("a held connection could not be made");
        return;
      }
    // Until the server holds them all.
    for (int i = 0; i < 500 && rig.server->event_streams() < kStreams; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  std::vector<double> latencies;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r = client.Get("/api/identity");
    latencies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!r || r->status != 200) {
      state.SkipWithError("the read failed");
      break;
    }
  }
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  double sum = 0;
  for (double l : latencies) sum += l;
  state.counters["requests_per_second"] = static_cast<double>(latencies.size()) / sum;
  state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100] * 1e3;
  state.counters["open_streams"] = static_cast<double>(rig.server->event_streams());
  state.SetItemsProcessed(state.iterations());
}
void BM_WebReadAlone(benchmark::State& state) {
  WebRead(state, false);
}
void BM_WebReadBesideSlowClientsAndStreams(benchmark::State& state) {
  WebRead(state, true);
}
BENCHMARK(BM_WebReadAlone)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_WebReadBesideSlowClientsAndStreams)->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace vlk::bench
