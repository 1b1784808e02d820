// ddhost serve: the web configurator.
#include <iostream>
#include <memory>
#include <string>

#include "cli/common.h"
#include "configurator/device.h"
#include "configurator/session.h"
#include "hart/ip/device_spec.h"
#if VLK_DDHOST_SERVE
#include "web/serve.h"
#endif

namespace vlk::cli {

// The web configurator (web/) until SIGINT or SIGTERM; a simulated
// transmitter's state is saved after every request, its file held only
// while one works on it.
int ServeCommand(const Options& o) {
#if !VLK_DDHOST_SERVE
  (void)o;
  std::cerr << "error: serve: this ddhost was built without the web configurator\n";
  return 1;
#else
  const std::string listen = o.listen.empty() ? "127.0.0.1:8080" : o.listen;
  auto where = hart::ip::ParseHostPort(listen);
  if (!where) {
    std::cerr << "error: serve --listen: " << where.error() << '\n';
    return kUsage;
  }
  std::unique_ptr<Device> device;
  try {
    device = Device::Open(ParseDeviceTarget(o.device));
  } catch (const DeviceSpecError& e) {
    std::cerr << "error: serve --device: " << e.what() << '\n';
    return kUsage;
  } catch (const std::exception& e) {
    std::cerr << "error: serve: " << e.what() << '\n';
    return 1;
  }
  try {
    Session session(ComponentPath(o.component), SessionOptions{o.lang});
    return web::ServeCommand(session, *device, where->host, where->port);
  } catch (const std::exception& e) {
    std::cerr << "error: serve: " << e.what() << '\n';
    return 1;
  }
#endif
}

}  // namespace vlk::cli
