// `ddhost serve`: the web configurator over ddhost's session and a HART link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "configurator/device.h"
#include "configurator/session.h"

namespace vlk::web {

// Attaches `session` to the open `device` and connects, serves the page and
// the API on host:port until SIGINT or SIGTERM and prints where to open it.
// A simulated transmitter in this program has its clock follow the wall
// clock (so that live values move), and its state file is held only while a
// request works on it: other ddhost commands can use it between requests.
// Returns the exit status (0 stopped by a signal, 1 the device or the
// address failed).
int ServeCommand(configurator::Session& session, configurator::Device& device, const std::string& address,
                 std::uint16_t port);

}  // namespace vlk::web
