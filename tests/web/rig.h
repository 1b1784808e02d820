// A web configurator on 127.0.0.1 for tests: ddhost's session with the
// component linked in, the simulated transmitter in-process, a client, an
// event stream reader and a raw socket for requests no client library sends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "configurator/session.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"
#include "web/server.h"

namespace vlk::web {

// A client of the server at `port` (HTTPS when `tls`, taking any certificate:
// what the certificate is, is the TLS tests' to check).
inline std::unique_ptr<httplib::Client> NewClient(int port, bool tls) {
  auto client =
      std::make_unique<httplib::Client>((tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port));
  client->enable_server_certificate_verification(false);
  client->set_read_timeout(30, 0);
  client->set_connection_timeout(5, 0);
  return client;
}

struct Rig {
  explicit Rig(ServerOptions options = {}) {
    // The history of changes (undo) goes to a state folder of the test's own.
    std::filesystem::create_directories(StateFolder());
    ::setenv("XDG_STATE_HOME", StateFolder().c_str(), 1);
    sim = std::make_shared<sim::Simulator>();
    link = refhost::HartLink::InProcess(sim);
    device = std::make_unique<Device>(session, link);
    device->Connect();
    options.host = "127.0.0.1";
    options.port = 0;
    options.prompt_wait = std::chrono::seconds(20);
    server = std::make_unique<Server>(*device, options);
    server->Start();
    client = NewClient(server->port(), server->tls());
  }
  ~Rig() {
    server->Stop();
    std::filesystem::remove_all(StateFolder());
  }
  static std::string StateFolder() {
    return (std::filesystem::temp_directory_path() / ("web_rig_state_" + std::to_string(::getpid()))).string();
  }

  httplib::Headers Token() const { return {{"X-VLK-Token", server->token()}}; }
  httplib::Result Post(const std::string& path, const nlohmann::json& body) {
    return client->Post(path.c_str(), Token(), body.dump(), "application/json");
  }
  static nlohmann::json J(const httplib::Result& r) { return nlohmann::json::parse(r->body); }

  // The session ddhost serve works with (the component linked in).
  configurator::Session session{refhost::LinkedComponent};
  std::shared_ptr<sim::Simulator> sim;
  std::shared_ptr<refhost::HartLink> link;
  std::unique_ptr<Device> device;
  std::unique_ptr<Server> server;
  std::unique_ptr<httplib::Client> client;
};

// Waits (bounded, `limit`) until `done` holds.
template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Collects the server-sent events of one stream on a thread of its own.
class EventStream {
 public:
  explicit EventStream(int port, httplib::Headers headers = {}, bool tls = false)
      : client_(NewClient(port, tls)), headers_(std::move(headers)) {
    thread_ = std::thread([this] {
      auto r = client_->Get("/api/events", headers_, [this](const char* data, std::size_t n) {
        std::lock_guard lock(mutex_);
        text_.append(data, n);
        arrived_.notify_all();
        return !stop_;
      });
      std::lock_guard lock(mutex_);
      ended_ = true;
      if (r) status_ = r->status;
      arrived_.notify_all();
    });
    // The stream is open once the server's first line came (or it ended).
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(15), [&] { return !text_.empty() || ended_; });
  }
  ~EventStream() { Stop(); }
  // Closes the stream from this side.
  void Stop() {
    stop_ = true;
    client_->stop();
    if (thread_.joinable()) thread_.join();
  }
  template <class F>
  bool WaitFor(F done) {
    return web::WaitFor(done);
  }
  // The data of every event of `type` received so far.
  std::vector<nlohmann::json> Events(const std::string& type) {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    std::size_t at = 0;
    const std::string head = "event: " + type + "\ndata: ";
    while ((at = text_.find(head, at)) != std::string::npos) {
      at += head.size();
      auto end = text_.find('\n', at);
      if (end == std::string::npos) break;
      out.push_back(nlohmann::json::parse(text_.substr(at, end - at)));
    }
    return out;
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // The status of a stream that was refused (it ended at once).
  int status() {
    std::lock_guard lock(mutex_);
    return status_;
  }

 private:
  std::unique_ptr<httplib::Client> client_;
  httplib::Headers headers_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string text_;
  bool ended_ = false;
  int status_ = 0;
  std::atomic<bool> stop_{false};
};

// A plain TCP connection to 127.0.0.1:port for requests written by hand.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const std::string& text) {
    return fd_ >= 0 && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // What arrives until the server closes the connection or `limit` passes.
  std::string ReadAll(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (fd_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Whether the server has closed the connection (looked at without waiting).
  bool Closed() {
    if (closed_ || fd_ < 0) return true;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    closed_ = n == 0 || (n < 0 && errno != EAGAIN);
    return closed_;
  }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace vlk::web
