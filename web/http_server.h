// The web configurator's listener: cpp-httplib reads requests, routes them
// and writes the answers; the connections are kept here, so that no client
// holds the server up.
//
// - Each connection has a thread of its own while it lasts (made on demand,
//   kept a while when idle); there is no fixed pool that long requests or
//   open event streams could fill. Beyond `max_connections` at once a new
//   connection is answered 503 at once and closed.
// - A request's line and headers must arrive within `head_timeout` of its
//   first byte (and stay within `max_head_bytes`), its body within
//   `body_timeout` of the headers' end: a client that sends a byte now and
//   then is dropped, whatever its pace. Each write waits at most
//   `write_timeout` for a client that does not read. An idle connection is
//   closed after `keep_alive`.
// - With a TLS context every connection speaks TLS; the handshake counts as
//   part of the first request's head.
// - The socket is not shared with other programs (SO_REUSEADDR, no
//   SO_REUSEPORT: a second server on the port fails to bind) and sends
//   small answers at once (TCP_NODELAY: headers and body go out as two
//   writes, which would otherwise wait for the client's delayed ACK). Its
//   queue of connections not yet accepted is the system's largest
//   (cpp-httplib's 5 would drop a burst of connections, which clients
//   then try again only a second later).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include <httplib.h>

#include "web/limits.h"
#include "web/tls.h"

namespace vlk::web {

// The connection of the request a handler serves (handlers run on the
// connection's thread).
class Connection {
 public:
  virtual ~Connection() = default;
  // Closed once this answer is out (a body left unread, a refused request).
  virtual void CloseAfterResponse() = 0;
  // Whether the client has gone (closed its side, or the connection failed).
  virtual bool ClientGone() = 0;
};
// Null outside a handler.
Connection* CurrentConnection();

class HttpServer : public httplib::Server {
 public:
  // `tls`: null for plain HTTP.
  HttpServer(ListenerLimits limits, std::shared_ptr<TlsContext> tls);
  ~HttpServer() override;

  bool is_valid() const override { return true; }
  // Binds to host:port (port 0: any free port) and listens; the port, or
  // -1 with errno saying why not.
  int Bind(const std::string& host, int port);
  // Connections open now.
  std::size_t connections() const { return open_.load(); }

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool Stopping() const { return svr_sock_ == INVALID_SOCKET; }

  ListenerLimits limits_;
  std::shared_ptr<TlsContext> tls_;
  std::atomic<std::size_t> open_{0};
};

}  // namespace vlk::web
