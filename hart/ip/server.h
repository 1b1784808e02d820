// A HART-IP server over TCP that puts one device (an IFrameResponder, such
// as the simulated transmitter) on the network.
//
// It binds the loopback address unless told otherwise, holds at most
// max_sessions sessions at once (one more connection is told "all sessions in
// use"; connections beyond twice the limit are closed at once), reads no
// message longer than max_message_size, and closes connections that stay
// quiet past their idle limit. What each request gets is in session.h.
//
// Threads: all I/O and every call of the device run on one thread, the
// server's own (Start) or the caller's (Run); the device is never called
// from two threads. The owner must not use the device while the server runs.
// Stop() may be called from any thread.
//
//   Server server(simulator, {.address = "127.0.0.1", .port = 0});
//   server.Start();                          // serves on its own thread
//   auto port = server.port();               // the port it is bound to
//   ...
//   server.Stop();
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "hart/ip/message.h"
#include "hart/ip/session.h"
#include "hart/transport.h"

namespace vlk::hart::ip {

struct ServerOptions {
  // Address to bind: an IPv4 or IPv6 literal. Loopback unless told otherwise.
  std::string address = "127.0.0.1";
  // 0: a free port chosen by the system (see port()).
  std::uint16_t port = kDefaultPort;
  std::size_t max_sessions = 4;
  SessionLimits limits;
  // Stop when the process gets SIGINT or SIGTERM (for a server that is the
  // whole program).
  bool stop_on_signals = false;
  // Events worth a line in a log (sessions opened and closed, refused
  // requests); called on the server's thread.
  std::function<void(std::string_view)> log;
};

// Counts since Start(); readable from any thread.
struct ServerStats {
  std::uint64_t connections = 0;
  std::uint64_t sessions_opened = 0;
  std::uint64_t idle_closed = 0;   // connections closed for staying quiet
  std::uint64_t refused = 0;       // requests answered with an error status
  std::uint64_t frames = 0;        // HART frames given to the device
};

class Server {
 public:
  // Throws std::invalid_argument for options that make no server (an address
  // that is no IP literal, max_sessions 0, a message limit under one header
  // or over what any message can say, an inactivity range upside down).
  Server(std::shared_ptr<IFrameResponder> device, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds, listens and serves on a thread of the server's own. Throws
  // std::system_error when the address cannot be bound.
  void Start();
  // Binds, listens and serves on the calling thread until Stop().
  void Run();
  // Closes every connection and the listener, and ends Run() or the
  // server's thread. Idempotent.
  void Stop();
  // After Start: blocks until the server has stopped (by Stop from another
  // thread, or by a signal with stop_on_signals).
  void Wait();

  // The port listened on (after Start or while Run runs), else 0.
  std::uint16_t port() const;
  // "127.0.0.1:5094".
  std::string endpoint() const;
  ServerStats stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vlk::hart::ip
