// The web configurator listener's limits on connections and the time and
// size of requests (see http_server.h for what each does).
#pragma once

#include <chrono>
#include <cstddef>

namespace vlk::web {

struct ListenerLimits {
  std::size_t max_connections = 256;
  std::chrono::milliseconds head_timeout{10000};
  std::chrono::milliseconds body_timeout{30000};
  std::chrono::milliseconds write_timeout{10000};
  std::chrono::milliseconds keep_alive{5000};
  std::size_t max_head_bytes = 32 * 1024;
  // Bytes of a body on the wire (chunk framing included): past them the
  // connection is dropped, whatever route reads it.
  std::size_t max_body_wire_bytes = std::size_t{64} << 20;
  // Requests on one connection before it is closed.
  std::size_t max_requests_per_connection = 10000;
};

}  // namespace vlk::web
