#include "web/serve.h"

#include <chrono>
#include <iostream>
#include <utility>

#include "web/server.h"

namespace vlk::web {

int ServeCommand(configurator::Session& session, std::shared_ptr<refhost::HartLink> link, std::shared_ptr<sim::Simulator> sim,
                 const std::string& address, std::uint16_t port) {
  Device device(session, std::move(link));
  try {
    device.Connect();
  } catch (const std::exception& e) {
    std::cerr << "error: serve: the device does not answer: " << e.what() << std::endl;
    return 1;
  }
  ServerOptions options;
  options.host = address;
  options.port = port;
  if (sim) {
    auto last = std::chrono::steady_clock::now();
    options.tick = [sim, last]() mutable {
      auto now = std::chrono::steady_clock::now();
      sim->Advance(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count());
      last = now;
    };
  }
  return Serve(device, options, std::cout, std::cerr);
}

}  // namespace vlk::web
