// `ddhost serve`: the web configurator over ddhost's session and a HART link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "configurator/device.h"
#include "configurator/session.h"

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

// Attaches `session` to the open `device` and connects, serves the page and
// the API until SIGINT or SIGTERM and prints where to open it (with the
// certificate's SHA-256 fingerprint over HTTPS). A simulated transmitter in
// this program has its clock follow the wall clock (so that live values
// move), and its state file is held only while a request works on it: other
// ddhost commands can use it between requests. Returns the exit status (0
// stopped by a signal, 1 the device or the address failed, 2 a certificate or
// key file cannot be used).
int ServeCommand(configurator::Session& session, configurator::Device& device, const ServeSettings& settings);

}  // namespace vlk::web
