// ddhost simulate: a simulated device served over HART-IP, or its state put
// back to the factory state. The device is the transmitter, or with
// --profile generic a generic HART 7 device of another manufacturer; a state
// file says which it holds.
#include "cli/common.h"

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "configurator/device.h"
#include "configurator/files.h"
#include "hart/ip/server.h"

namespace vlk::cli {

int SimulateCommand(const Options& o) {
  CountArgs(o, "simulate", 0, 0, "");
  // The profile named, checked before anything is touched.
  std::optional<SimulatedDevice> factory;
  try {
    factory = FactoryDevice(o.profile.empty() ? "transmitter" : o.profile);
  } catch (const DeviceSpecError& e) {
    Usage("simulate --profile", e.what());
  }
  if (!o.profile.empty() && !o.reset && !o.state.empty())
    Usage("simulate --profile",
          "a state file says which device it holds; --profile is for --reset, or --listen "
          "without --state");
  if (o.reset) {
    if (!o.listen.empty()) Usage("simulate --reset", "--reset puts the state file back and ends; it serves nothing");
    std::string path;
    bool default_state = false;
    if (!o.state.empty()) {
      path = o.state;
    } else {
      DeviceTarget t;
      try {
        t = ParseDeviceTarget(o.device);
      } catch (const DeviceSpecError& e) {
        Usage("simulate --device", e.what());
      }
      if (!t.state_path) Usage("simulate --reset", "--device " + o.device + " is no simulated transmitter");
      path = *t.state_path;
      default_state = t.default_state;
    }
    if (FolderExists(path)) Usage("simulate --reset " + path, "is a folder");
    if (!default_state && !FolderExists(FolderOf(path)))
      Usage("simulate --reset", "the folder " + FolderOf(path) + " does not exist");
    if (default_state) MakeFolders(FolderOf(path));
    try {
      SimStateLock hold(path);
      SaveSimulatedDevice(*factory, path);
    } catch (const DeviceSpecError& e) {
      Usage("simulate --reset " + path, e.what());
    } catch (const DeviceBusy& e) {
      throw Failure{"simulate --reset " + path, e.what(), kFailed};
    }
    std::cout << (factory->generic ? "the generic simulated device in " : "the simulated transmitter in ") << path
              << " is in its factory state\n";
    return kOk;
  }
  const std::string listen = o.listen.empty() ? "127.0.0.1:5094" : o.listen;
  auto where = hart::ip::ParseHostPort(listen);
  if (!where) Usage("simulate --listen", where.error());
  auto max_sessions = CountOption(o.max_sessions, "simulate --max-sessions");
  if (!max_sessions) Usage("simulate --max-sessions", "must be at least 1");
  SimulatedDevice sim;
  // The state file is the server's until it has written it back.
  std::optional<SimStateLock> hold;
  if (o.state.empty()) {
    sim = *factory;
  } else {
    if (!FileExists(o.state)) throw Failure{"simulate --state", "cannot read " + o.state + ": no such file", kFailed};
    try {
      hold.emplace(o.state);
      sim = LoadSimulatedDevice(o.state);
    } catch (const DeviceSpecError& e) {
      Usage("simulate --state", e.what());
    } catch (const DeviceBusy& e) {
      throw Failure{"simulate --state " + o.state, e.what(), kFailed};
    }
  }
  hart::ip::ServerOptions options;
  options.address = where->host;
  options.port = where->port;
  options.max_sessions = static_cast<std::size_t>(*max_sessions);
  options.stop_on_signals = true;
  options.log = [](std::string_view line) { std::cerr << "simulate: " << line << std::endl; };
  std::unique_ptr<hart::ip::Server> server;
  try {
    server = std::make_unique<hart::ip::Server>(sim.responder(), options);
  } catch (const std::invalid_argument& e) {
    Usage("simulate --listen " + listen, e.what());
  }
  try {
    server->Start();
  } catch (const std::system_error& e) {
    throw Failure{"simulate --listen " + listen, e.what(), kFailed};
  }
  // Where clients find it (with the port the system chose for port 0).
  std::cout << hart::ip::ToString(hart::ip::HartIpSpec{where->host, server->port()}) << std::endl;
  server->Wait();
  server.reset();
  // The state the clients left, kept for the next start.
  if (!o.state.empty()) {
    try {
      SaveSimulatedDevice(sim, o.state);
    } catch (const std::exception& e) {
      throw Failure{"simulate --state " + o.state, e.what(), kFailed};
    }
  }
  return kOk;
}

}  // namespace vlk::cli
