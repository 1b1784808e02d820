// A HART-IP server that puts one device (an IFrameResponder, such as the
// simulated transmitter) on the network, over TCP and UDP on the same port.
//
// It binds the loopback address unless told otherwise, holds at most
// max_sessions sessions at once over both (one more is told "all sessions in
// use"; TCP connections beyond twice the limit are closed at once), reads no
// message longer than max_message_size, and closes sessions that stay quiet
// past their idle limit. What each request gets is in session.h.
//
// UDP: one message per datagram, a session per client address and port. A
// datagram that is no readable message is dropped (the next one is read as
// before); an address without a session is answered only what its datagram
// asked for, never more bytes than it sent, and nothing is kept for it unless
// a session opened.
//
// Version 2: with keys (ServerOptions::keys) a version 2 session initiate is
// answered in the clear and then secured with TLS (TCP) or DTLS (UDP, with a
// cookie exchange) under the client's pre-shared key; a client whose
// identity or key does not match is cut off before any request is read.
// Without keys a version 2 initiate is told "security not initialized". A
// server bound to an address other than loopback refuses version 1 sessions
// unless allow_v1 is set.
//
// The audit log (audit.h) records every session; with audit_file set it is
// read at Start and written back (at most a few times a second while
// sessions come and go, and when the server stops).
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
#include "hart/ip/psk.h"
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
  // Serve UDP beside TCP on the same port.
  bool udp = true;
  // The clients' keys: version 2 sessions for these identities. None: no
  // version 2.
  std::shared_ptr<const KeyStore> keys;
  // Serve version 1 sessions on an address other than loopback too.
  bool allow_v1 = false;
  // Where the audit log is kept across restarts; empty: in memory only.
  std::string audit_file;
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
  std::uint64_t idle_closed = 0;  // sessions closed for staying quiet
  std::uint64_t refused = 0;      // requests answered with an error status
  std::uint64_t frames = 0;       // HART frames given to the device
  std::uint64_t datagrams = 0;    // UDP datagrams received
  std::uint64_t dropped = 0;      // UDP datagrams dropped unread
  std::uint64_t secured = 0;      // version 2 sessions whose handshake succeeded
  std::uint64_t handshakes_failed = 0;
  std::uint64_t audit_save_failures = 0;
};

class Server {
 public:
  // Throws std::invalid_argument for options that make no server (an address
  // that is no IP literal, max_sessions 0, a message limit under one header
  // or over what any message can say, an inactivity range upside down, an
  // empty key store).
  Server(std::shared_ptr<IFrameResponder> device, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Reads the audit log, binds, listens and serves on a thread of the
  // server's own. Throws std::system_error when the address cannot be
  // bound, std::runtime_error when the audit file cannot be read.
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
  // Whether version 1 sessions are served (loopback, or allow_v1).
  bool v1_allowed() const;
  // "127.0.0.1:5094".
  std::string endpoint() const;
  ServerStats stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vlk::hart::ip
