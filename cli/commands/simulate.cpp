// ddhost simulate: the simulated transmitter served over HART-IP (TCP and UDP
// on one port; secured sessions for the clients of --psk-file), or its state
// put back to the factory state.
#include "cli/common.h"

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "configurator/device.h"
#include "configurator/files.h"
#include "hart/ip/psk.h"
#include "hart/ip/server.h"

namespace vlk::cli {
namespace {

// The server's audit log lives beside the state it serves, else in the
// user's state folder (in memory only when there is none).
std::string AuditFileFor(const std::string& state) {
  if (!state.empty()) return state + ".audit";
  auto folder = StateFolder();
  if (!folder) {
    std::cerr << "simulate: no state folder ($XDG_STATE_HOME, $HOME): the audit log is kept in memory only\n";
    return {};
  }
  try {
    MakeFolders(*folder);
  } catch (const std::exception& e) {
    throw Failure{"simulate", e.what(), kFailed};
  }
  return *folder + "/hart-ip-audit";
}

}  // namespace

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
  std::shared_ptr<sim::Simulator> sim;
  // The state file is the server's until it has written it back.
  std::optional<SimStateLock> hold;
  if (o.state.empty()) {
    sim = std::make_shared<sim::Simulator>();
  } else {
    if (!FileExists(o.state)) throw Failure{"simulate --state", "cannot read " + o.state + ": no such file", kFailed};
    try {
      hold.emplace(o.state);
      sim = LoadSimulator(o.state);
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
  options.allow_v1 = o.allow_v1;
  if (!o.psk_file.empty()) {
    auto keys = hart::ip::KeyStore::Read(o.psk_file);
    if (!keys) Usage("simulate --psk-file", keys.error());
    options.keys = std::make_shared<const hart::ip::KeyStore>(std::move(keys).value());
  }
  options.audit_file = AuditFileFor(o.state);
  options.stop_on_signals = true;
  options.log = [](std::string_view line) { std::cerr << "simulate: " << line << std::endl; };
  std::unique_ptr<hart::ip::Server> server;
  try {
    server = std::make_unique<hart::ip::Server>(sim, options);
  } catch (const std::invalid_argument& e) {
    Usage("simulate --listen " + listen, e.what());
  }
  try {
    server->Start();
  } catch (const std::system_error& e) {
    throw Failure{"simulate --listen " + listen, e.what(), kFailed};
  } catch (const std::runtime_error& e) {
    Usage("simulate", e.what());  // a damaged audit log, left for the user to look at
  }
  // Where clients find it (with the port the system chose for port 0):
  // secured where only secured sessions are served.
  hart::ip::HartIpSpec spec{where->host, server->port()};
  spec.secure = !server->v1_allowed();
  std::cout << hart::ip::ToString(spec) << std::endl;
  server->Wait();
  server.reset();
  // The state the clients left, kept for the next start.
  if (!o.state.empty()) {
    try {
      SaveSimulator(*sim, o.state);
    } catch (const std::exception& e) {
      throw Failure{"simulate --state " + o.state, e.what(), kFailed};
    }
  }
  return kOk;
}

}  // namespace vlk::cli
