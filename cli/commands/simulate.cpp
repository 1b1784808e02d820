// ddhost simulate: the simulated transmitter served over HART-IP (with --state,
// its memory kept in the file as it changes), or its state put back to the
// factory state.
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
      SaveSimulator(sim::Simulator(), path);
    } catch (const DeviceSpecError& e) {
      Usage("simulate --reset " + path, e.what());
    } catch (const DeviceBusy& e) {
      throw Failure{"simulate --reset " + path, e.what(), kFailed};
    }
    std::cout << "the simulated transmitter in " << path << " is in its factory state\n";
    return kOk;
  }
  const std::string listen = o.listen.empty() ? "127.0.0.1:5094" : o.listen;
  auto where = hart::ip::ParseHostPort(listen);
  if (!where) Usage("simulate --listen", where.error());
  auto max_sessions = CountOption(o.max_sessions, "simulate --max-sessions");
  if (!max_sessions) Usage("simulate --max-sessions", "must be at least 1");
  auto log = [](std::string_view line) { std::cerr << "simulate: " << line << std::endl; };
  // The device the server puts on the network: with --state, every change it
  // accepts is in the file before its reply leaves.
  std::shared_ptr<hart::IFrameResponder> device;
  std::shared_ptr<PersistentSimulator> persistent;
  // The state file is the server's while it runs.
  HeldSimState held;
  if (o.state.empty()) {
    device = std::make_shared<sim::Simulator>();
  } else {
    if (!FileExists(o.state)) throw Failure{"simulate --state", "cannot read " + o.state + ": no such file", kFailed};
    try {
      held = OpenSimState(o.state);
    } catch (const DeviceSpecError& e) {
      Usage("simulate --state", e.what());
    } catch (const DeviceBusy& e) {
      throw Failure{"simulate --state " + o.state, e.what(), kFailed};
    }
    persistent = std::make_shared<PersistentSimulator>(
        held.simulator, o.state, [log](const std::string& what) { log("error: --state " + what); });
    device = persistent;
  }
  hart::ip::ServerOptions options;
  options.address = where->host;
  options.port = where->port;
  options.max_sessions = static_cast<std::size_t>(*max_sessions);
  options.stop_on_signals = true;
  options.log = log;
  std::unique_ptr<hart::ip::Server> server;
  try {
    server = std::make_unique<hart::ip::Server>(device, options);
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
  // Every change is saved as it is made; one that could not be is tried once more.
  if (persistent) {
    try {
      persistent->Flush();
    } catch (const std::exception& e) {
      throw Failure{"simulate --state " + o.state, e.what(), kFailed};
    }
  }
  return kOk;
}

}  // namespace vlk::cli
