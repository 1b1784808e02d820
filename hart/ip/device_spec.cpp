/*
 * Turns a device text ("sim", "sim:PATH", one of the four HART-IP schemes with HOST[:PORT], or
 * "serial:...") into a DeviceSpec variant, prints one back, and opens the matching transport.
 * ParseDeviceSpec tries the forms in a fixed order, with ReadHostPort splitting host from port.
 * OpenTransport dispatches on the variant: the simulator factory for sim, SerialTransport for a
 * line, and a Client for HART-IP. A HART-IP transport comes back only once its session is open.
 */
#include "hart/ip/device_spec.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <exception>

#include <fmt/format.h>

#include "hart/serial/transport.h"

namespace vlk::hart::ip {
namespace {

constexpr std::string_view kSim = "sim";
struct Scheme {
  std::string_view prefix;
  Carrier carrier;
  bool secure;
};
// "+udp" picks the UDP carrier and "ips" a secured session; ToString searches this table for the
// row whose carrier and secure flag match a spec.
constexpr Scheme kSchemes[] = {{"hart-ip://", Carrier::Tcp, false},
                               {"hart-ip+udp://", Carrier::Udp, false},
                               {"hart-ips://", Carrier::Tcp, true},
                               {"hart-ips+udp://", Carrier::Udp, true}};
constexpr std::string_view kSerial = "serial:";
constexpr const char* kForms =
    "sim, sim:PATH, hart-ip://HOST:PORT, hart-ip+udp://HOST:PORT, hart-ips://HOST:PORT, hart-ips+udp://HOST:PORT or "
    "serial:PATH";

// The allowed characters exclude ':', so in an unbracketed host a colon can only start the port.
bool IsHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// "HOST[:PORT]" with the port required or optional; port 0 allowed or not.
Result<HartIpSpec> ReadHostPort(std::string_view text, bool port_required, bool zero_port) {
  using R = Result<HartIpSpec>;
  HartIpSpec spec;
  std::string_view rest;
  if (text.empty()) return R::Error("the host is missing");
  // Bracketed form such as "[::1]:5094": the text between the brackets must parse as IPv6, and
  // only nothing or ":PORT" may follow ']'.
  if (text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return R::Error(fmt::format("'{}': '[' without ']'", text));
    spec.host = std::string(text.substr(1, close - 1));
    in6_addr a6{};
    if (inet_pton(AF_INET6, spec.host.c_str(), &a6) != 1)
      return R::Error(fmt::format("'{}' is no IPv6 address", spec.host));
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':')
      return R::Error(fmt::format("'{}' after the address: expected ':PORT'", rest));
  } else {
    auto colon = text.find(':');
    // Two colons without brackets mean a bare IPv6 address, which is refused with a hint rather
    // than misread as HOST:PORT.
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos)
      return R::Error(fmt::format("'{}': an IPv6 address goes in brackets, as [::1]:5094", text));
    spec.host = std::string(text.substr(0, colon));
    // rest keeps its leading colon: "h:5094" gives host "h" and rest ":5094", so the digits below
    // are rest without its first character.
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    if (spec.host.empty()) return R::Error("the host is missing");
    auto bad = std::find_if_not(spec.host.begin(), spec.host.end(), IsHostNameChar);
    if (bad != spec.host.end()) return R::Error(fmt::format("'{}' is no host name or address", spec.host));
  }
  if (rest.empty()) {
    if (port_required) return R::Error(fmt::format("'{}' has no port (HOST:PORT)", text));
    return spec;
  }
  auto digits = rest.substr(1);
  if (digits.empty()) return R::Error(fmt::format("'{}': the port is missing after ':'", text));
  // At most five digits keeps std::stoul from throwing or overflowing; 65536..99999 is then caught
  // by the range check.
  if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return R::Error(fmt::format("'{}' is no port number", digits));
  unsigned long port = std::stoul(std::string(digits));
  // Port 0 passes only when zero_port is set, so "h:0" is accepted by ParseHostPort but refused
  // inside a scheme.
  if (port > 65535 || (port == 0 && !zero_port))
    return R::Error(fmt::format("port {} is out of range (1..65535)", digits));
  spec.port = static_cast<std::uint16_t>(port);
  return spec;
}

}  // namespace

// Port required, 0 allowed.
Result<HartIpSpec> ParseHostPort(std::string_view text) {
  return ReadHostPort(text, true, true);
}

Result<DeviceSpec> ParseDeviceSpec(std::string_view text) {
  using R = Result<DeviceSpec>;
  if (text == kSim) return DeviceSpec{SimSpec{}};
  // "sim:" with nothing after it is refused; text like "simx" falls through and ends as "is no
  // device".
  if (text.starts_with(kSim) && text.size() > kSim.size() && text[kSim.size()] == ':') {
    auto path = text.substr(kSim.size() + 1);
    if (path.empty()) return R::Error("'sim:' needs the path of a saved state after the colon");
    return DeviceSpec{SimSpec{std::string(path)}};
  }
  // The serial prefix is matched case-sensitively, unlike the schemes below.
  if (text.starts_with(kSerial)) {
    auto serial = serial::ParseSerialSpec(text.substr(kSerial.size()));
    if (!serial) return R::Error(fmt::format("'{}': {}", text, serial.error()));
    return DeviceSpec{std::move(serial).value()};
  }
  for (const auto& scheme : kSchemes) {
    if (!StartsWithNoCase(text, scheme.prefix)) continue;
    // In a scheme the port may be left out, in which case spec.port keeps HartIpSpec's default;
    // port 0 is refused.
    auto hp = ReadHostPort(text.substr(scheme.prefix.size()), false, false);
    if (!hp) return R::Error(fmt::format("'{}': {}", text, hp.error()));
    hp.value().carrier = scheme.carrier;
    hp.value().secure = scheme.secure;
    return DeviceSpec{std::move(hp).value()};
  }
  // Empty text gets its own message listing the accepted forms.
  if (text.empty()) return R::Error(fmt::format("no device given: use {}", kForms));
  return R::Error(fmt::format("'{}' is no device: use {}", text, kForms));
}

std::string ToString(const DeviceSpec& spec) {
  if (const auto* sim = std::get_if<SimSpec>(&spec))
    return sim->state_path.empty() ? std::string(kSim) : fmt::format("{}:{}", kSim, sim->state_path);
  if (const auto* line = std::get_if<serial::SerialSpec>(&spec)) return serial::ToString(*line);
  // Neither sim nor serial, so the variant must hold a HartIpSpec.
  const auto& ip = std::get<HartIpSpec>(spec);
  for (const auto& scheme : kSchemes)
    if (scheme.carrier == ip.carrier && scheme.secure == ip.secure)
      return std::string(scheme.prefix) + HostPort(ip.host, ip.port);
  return HostPort(ip.host, ip.port);
}

Result<std::shared_ptr<ITransport>> OpenTransport(const DeviceSpec& spec, const SimulatorFactory& simulator,
                                                  ClientOptions options) {
  using R = Result<std::shared_ptr<ITransport>>;
  if (const auto* sim = std::get_if<SimSpec>(&spec)) {
    if (!simulator) return R::Error("no simulated device in this program");
    std::shared_ptr<IFrameResponder> device;
    // Exceptions from the factory become an error prefixed with the spec's text.
    try {
      device = simulator(*sim);
    } catch (const std::exception& e) {
      return R::Error(fmt::format("{}: {}", ToString(spec), e.what()));
    }
    if (!device) return R::Error(fmt::format("{}: no device made", ToString(spec)));
    return std::shared_ptr<ITransport>(std::make_shared<InProcessTransport>(std::move(device)));
  }
  if (const auto* line = std::get_if<serial::SerialSpec>(&spec)) {
    auto transport = serial::SerialTransport::Open(line->path, {.rts = line->rts, .timing = line->Timing()});
    if (!transport) return R::Error(transport.error());
    return std::shared_ptr<ITransport>(std::move(transport).value());
  }
  const auto& ip = std::get<HartIpSpec>(spec);
  options.carrier = ip.carrier;
  // A spec without security drops any key so the Client speaks version 1; a secured spec without a
  // key fails before any Client is built.
  if (!ip.secure) options.psk = nullptr;
  if (ip.secure && !options.psk)
    return R::Error(
        fmt::format("{}: a secured session needs a key (a key file of one IDENTITY HEXKEY line)", ToString(spec)));
  std::shared_ptr<Client> client;
  try {
    // The Client constructor throws std::invalid_argument for an empty host, port 0, non-positive
    // timeouts or a store that is not one key; that becomes an error here.
    client = std::make_shared<Client>(ip.host, ip.port, std::move(options));
  } catch (const std::exception& e) {
    return R::Error(fmt::format("{}: {}", ToString(spec), e.what()));
  }
  // Connecting now makes an unreachable server or a rejected key fail here, not on the first
  // exchange.
  auto session = client->Connect();
  if (!session) return R::Error(session.error());
  return std::shared_ptr<ITransport>(std::move(client));
}

// Parse errors are passed through unchanged; a parsed spec goes to the overload above.
Result<std::shared_ptr<ITransport>> OpenTransport(std::string_view spec, const SimulatorFactory& simulator,
                                                  ClientOptions options) {
  auto parsed = ParseDeviceSpec(spec);
  if (!parsed) return Result<std::shared_ptr<ITransport>>::Error(parsed.error());
  return OpenTransport(*parsed, simulator, std::move(options));
}

}  // namespace vlk::hart::ip
