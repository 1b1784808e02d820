// ddhost serve: the web configurator.
#include <cstdlib>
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
// transmitter saves every change as it accepts it, its file held only while
// a request works on it. VLK_SERVE_BEYOND_LOOPBACK=1 in the environment gives
// a loopback address everything an address beyond it gets (HTTPS, a login):
// for tests, which must stay on loopback.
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
  if (o.tls_cert.empty() != o.tls_key.empty()) {
    std::cerr << "error: serve: --tls-cert and --tls-key go together\n";
    return kUsage;
  }
  for (const auto& name : o.allow_hosts)
    if (name.empty() || name.find_first_of(" /:@\t") != std::string::npos) {
      std::cerr << "error: serve --allow-host: '" << name << "' is no host name\n";
      return kUsage;
    }
  web::ServeSettings settings;
  settings.address = where->host;
  settings.port = where->port;
  settings.allow_hosts = o.allow_hosts;
  settings.tls_cert = o.tls_cert;
  settings.tls_key = o.tls_key;
  settings.insecure_http = o.insecure_http;
  const char* beyond = std::getenv("VLK_SERVE_BEYOND_LOOPBACK");
  settings.as_beyond_loopback = beyond && std::string(beyond) == "1";
  std::unique_ptr<Device> device;
  const DeviceTarget target = DeviceTargetOf(o, "serve");
  try {
    device = Device::Open(target);
  } catch (const DeviceSpecError& e) {
    std::cerr << "error: serve --device: " << e.what() << '\n';
    return kUsage;
  } catch (const std::exception& e) {
    std::cerr << "error: serve: " << e.what() << '\n';
    return 1;
  }
  // Every change the simulated transmitter accepts is in its state file
  // before the page hears of it; one it cannot save is not acknowledged.
  if (auto* persistent = device->persistent())
    persistent->set_on_error([](const std::string& what) { std::cerr << "error: serve --device: " << what << '\n'; });
  try {
    Session session(ComponentPath(o.component), SessionOptions{o.lang});
    return web::ServeCommand(session, *device, settings);
  } catch (const refhost::ComponentLoadError& e) {
    std::cerr << "error: serve --component: " << e.what() << '\n';
    return kUsage;
  } catch (const std::exception& e) {
    std::cerr << "error: serve: " << e.what() << '\n';
    return 1;
  }
#endif
}

}  // namespace vlk::cli
