// Which device a program talks to, as a user names it on a command line:
//
//   sim                    the simulated transmitter, in this process
//   sim:PATH               the same, starting from the state saved in PATH
//   hart-ip://HOST:PORT    a HART-IP server (a device, a gateway, or
//                          `ddhost simulate` in another process) over TCP,
//                          in the clear; HOST a name, an IPv4 address or
//                          [IPv6]; without :PORT the registered port 5094
//   hart-ip+udp://...      the same over UDP
//   hart-ips://...         a secured (version 2) session over TLS, with a
//                          pre-shared key
//   hart-ips+udp://...     a secured session over DTLS
//   serial:PATH[?OPTIONS]  a HART modem at the serial port PATH, or a
//                          simulated line (`ddhost simulate --serial`);
//                          the options are in hart/serial/serial_url.h
//
// and the transport that reaches it. This layer knows no simulator: whoever
// opens a "sim" spec says how the in-process device is made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "hart/ip/client.h"
#include "hart/result.h"
#include "hart/serial/serial_url.h"
#include "hart/transport.h"

namespace vlk::hart::ip {

struct SimSpec {
  std::string state_path;  // empty: the factory state
  friend bool operator==(const SimSpec&, const SimSpec&) = default;
};

struct HartIpSpec {
  std::string host;  // without brackets
  std::uint16_t port = kDefaultPort;
  Carrier carrier = Carrier::Tcp;
  // Version 2: TLS or DTLS with a pre-shared key.
  bool secure = false;
  friend bool operator==(const HartIpSpec&, const HartIpSpec&) = default;
};

using DeviceSpec = std::variant<SimSpec, HartIpSpec, serial::SerialSpec>;

// Reads a device spec; the error says what is wrong with the text.
Result<DeviceSpec> ParseDeviceSpec(std::string_view text);
// The spec written as ParseDeviceSpec reads it.
std::string ToString(const DeviceSpec& spec);

// Reads "HOST:PORT" (HOST a name, an IPv4 address or [IPv6]; the port
// required) as a listening address is given.
Result<HartIpSpec> ParseHostPort(std::string_view text);

// Makes the in-process device of a "sim" spec; throws what it cannot do.
using SimulatorFactory = std::function<std::shared_ptr<IFrameResponder>(const SimSpec&)>;

// The transport to the device a spec names: an in-process transport to what
// `simulator` makes, a HART-IP client that has opened its session (with the
// spec's carrier; a secured spec needs options.psk, a plaintext one leaves it
// unused), or the serial transport on its port. The error says what failed
// (a state file the factory refused, no key for a secured spec, a server that
// does not answer or refuses the session or the key, a port that cannot be
// used).
Result<std::shared_ptr<ITransport>> OpenTransport(const DeviceSpec& spec, const SimulatorFactory& simulator,
                                                  ClientOptions options = {});
Result<std::shared_ptr<ITransport>> OpenTransport(std::string_view spec, const SimulatorFactory& simulator,
                                                  ClientOptions options = {});

}  // namespace vlk::hart::ip
