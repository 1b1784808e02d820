/*
 * Turns the serve command's settings into server options and runs the server. An address beyond
 * loopback, or a loopback one marked as such, gets a login and HTTPS: from the given certificate,
 * or else, unless plain HTTP is asked for, from a self-signed one kept in the state folder. The
 * device is connected once and let go again before serving. A simulated or generic device gets a
 * tick that advances its clock by the wall time passed.
 */
#include "web/serve.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <utility>

#include "configurator/files.h"
#include "web/server.h"
#include "web/tls.h"

namespace vlk::web {
namespace {

// The names a self-signed certificate is made for: this computer's.
std::vector<std::string> CertificateNames(const std::string& address) {
  std::vector<std::string> names{"localhost", "127.0.0.1", "::1"};
  std::string bare = address;
  // Brackets are stripped, e.g. "[fe80::1]" becomes "fe80::1", so the certificate names the bare
  // address.
  if (bare.size() > 2 && bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
  if (bare != "0.0.0.0" && bare != "::" && bare != "localhost" && bare != "127.0.0.1" && bare != "::1")
    names.push_back(bare);
  char host[256] = {};
  // One byte is kept back, so a truncated name still ends in a zeroed byte.
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) names.emplace_back(host);
  return names;
}

}  // namespace

int ServeCommand(configurator::Session& session, configurator::Device& opened, const ServeSettings& settings) {
  ServerOptions options;
  options.host = settings.address;
  options.port = settings.port;
  options.allow_hosts = settings.allow_hosts;
  options.insecure_http = settings.insecure_http;
  const bool beyond = settings.as_beyond_loopback || !IsLoopback(settings.address);
  if (beyond) options.login = true;
  try {
    // A certificate given by file is used even when insecure_http is set, and no self-signed one
    // is made.
    if (!settings.tls_cert.empty()) {
      options.tls = TlsContext::FromFiles(settings.tls_cert, settings.tls_key);
      std::cout << "TLS certificate " << settings.tls_cert << std::endl;
    } else if (beyond && !settings.insecure_http) {
      const auto folder = configurator::StateFolder();
      if (!folder) {
        std::cerr << "error: serve: no state folder to keep a certificate in ($XDG_STATE_HOME or $HOME); give "
                     "--tls-cert FILE --tls-key FILE"
                  << std::endl;
        return 1;
      }
      const std::string file = *folder + "/serve-tls.pem";
      bool made = false;
      options.tls = TlsContext::SelfSigned(file, CertificateNames(settings.address), made);
      std::cout << "TLS certificate " << (made ? "made now, kept in " : "") << file << " (self-signed)" << std::endl;
    }
  } catch (const TlsError& e) {
    std::cerr << "error: serve: " << e.what() << std::endl;
    return 2;
  }
  if (options.tls) std::cout << "SHA-256 fingerprint " << options.tls->fingerprint() << std::endl;

  Device device(session, opened);
  try {
    // Opened, the device is held: connected, it is let go until a request.
    struct End {
      Device& device;
      ~End() { device.End(); }
    } end{device};
    // Connect runs with the device held; End's destructor lets it go whether Connect returns or
    // throws, so the catch below never leaves the device held.
    device.Connect();
  } catch (const std::exception& e) {
    std::cerr << "error: serve: the device does not answer: " << e.what() << std::endl;
    return 1;
  }
  // A simulated device's clock (the transmitter's or the generic device's)
  // follows the wall clock.
  if (opened.simulator() || opened.generic()) {
    // `last` starts when the tick is made; each call advances by the seconds since the previous
    // call, e.g. 0.5 for calls half a second apart.
    options.tick = [&opened, last = std::chrono::steady_clock::now()]() mutable {
      const auto now = std::chrono::steady_clock::now();
      opened.Advance(std::chrono::duration<double>(now - last).count());
      last = now;
    };
  }
  return Serve(device, options, std::cout, std::cerr);
}

}  // namespace vlk::web
