// `ddhost serve`: the web configurator over ddhost's session and a HART link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "configurator/session.h"
#include "refhost/hart_link.h"
#include "sim/simulator.h"

namespace vlk::web {

// Attaches `session` to the device behind `link` and connects, serves the
// page and the API on host:port until SIGINT or SIGTERM and prints where to
// open it. `sim`: the simulated transmitter behind the link when it runs in
// this program (its clock then follows the wall clock, so that live values
// move), else null. Returns the exit status (0 stopped by a signal, 1 the
// device or the address failed).
int ServeCommand(configurator::Session& session, std::shared_ptr<refhost::HartLink> link, std::shared_ptr<sim::Simulator> sim,
                 const std::string& address, std::uint16_t port);

}  // namespace vlk::web
