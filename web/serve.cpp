#include "web/serve.h"

#include <chrono>
#include <iostream>
#include <utility>

#include "web/server.h"

namespace vlk::web {

int ServeCommand(configurator::Session& session, configurator::Device& opened, const std::string& address,
                 std::uint16_t port) {
  Device device(session, opened);
  try {
    // Opened, the device is held: connected, it is let go until a request.
    struct End {
      Device& device;
      ~End() { device.End(); }
    } end{device};
    device.Connect();
  } catch (const std::exception& e) {
    std::cerr << "error: serve: the device does not answer: " << e.what() << std::endl;
    return 1;
  }
  ServerOptions options;
  options.host = address;
  options.port = port;
  if (auto sim = opened.simulator()) {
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
