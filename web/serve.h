// `ddhost serve`: the web configurator over a registered host and a HART link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "refhost/hart_link.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"

namespace vlk::web {

// Connects to the device, serves the page and the API on host:port until
// SIGINT or SIGTERM and prints where to open it. `sim`: the simulated
// transmitter behind the link when it runs in this program (its clock then
// follows the wall clock, so that live values move), else null. Returns the
// exit status (0 stopped by a signal, 1 the device or the address failed).
int ServeCommand(refhost::Host& host, std::shared_ptr<refhost::HartLink> link, std::shared_ptr<sim::Simulator> sim,
                 const std::string& address, std::uint16_t port);

}  // namespace vlk::web
