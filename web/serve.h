// `ddhost serve`: the web configurator over ddhost's session and a HART link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "configurator/session.h"
#include "refhost/hart_link.h"
#include "sim/simulator.h"

namespace vlk::web {

struct ServeSettings {
  std::string address = "127.0.0.1";
  std::uint16_t port = 8080;
  // Names the Host header may give besides the address and loopback's.
  std::vector<std::string> allow_hosts;
  // The certificate and key to serve HTTPS with (both or neither); without
  // them, beyond loopback, a self-signed certificate kept in ddhost's state
  // folder.
  std::string tls_cert, tls_key;
  // Plain HTTP beyond loopback.
  bool insecure_http = false;
  // Everything an address beyond loopback gets (HTTPS, a login) on a
  // loopback address, for tests.
  bool as_beyond_loopback = false;
};

// Attaches `session` to the device behind `link` and connects, serves the
// page and the API until SIGINT or SIGTERM and prints where to open it (with
// the certificate's SHA-256 fingerprint over HTTPS). `sim`: the simulated
// transmitter behind the link when it runs in this program (its clock then
// follows the wall clock, so that live values move), else null. Returns the
// exit status (0 stopped by a signal, 1 the device or the address failed,
// 2 a certificate or key file cannot be used).
int ServeCommand(configurator::Session& session, std::shared_ptr<refhost::HartLink> link,
                 std::shared_ptr<sim::Simulator> sim, const ServeSettings& settings);

}  // namespace vlk::web
