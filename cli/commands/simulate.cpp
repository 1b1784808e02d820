// ddhost simulate: a simulated device served over HART-IP (TCP and UDP on one
// port; secured sessions for the clients of --psk-file; with --state, its
// memory kept in the file as it changes), or its state file changed: put back
// to the factory state, given a scenario, or moved on in time. The device is
// the transmitter, or with --profile generic a generic HART 7 device of
// another manufacturer; a state file says which it holds.
#include "cli/common.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "configurator/device.h"
#include "configurator/files.h"
#include "configurator/value.h"
#include "hart/ip/psk.h"
#include "hart/ip/server.h"
#include "sim/process.h"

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

// Lets time pass on a simulated device's clock.
void Advance(const SimulatedDevice& d, std::int64_t micros) {
  if (d.generic) d.generic->Advance(micros);
  if (d.transmitter) d.transmitter->Advance(micros);
}

double ClockSeconds(const SimulatedDevice& d) {
  return d.generic ? d.generic->clock().now_seconds() : d.transmitter->clock().now_seconds();
}

// The served device's clock moves with the time that passes while it
// serves: before each request, by the time since the one before.
// `device` answers: the simulated device itself or what keeps it in its file.
class PacedSimulator final : public hart::IFrameResponder {
 public:
  PacedSimulator(SimulatedDevice sim, std::shared_ptr<hart::IFrameResponder> device)
      : sim_(std::move(sim)), device_(std::move(device)), last_(std::chrono::steady_clock::now()) {}
  std::optional<hart::DeviceReply> Respond(std::span<const std::uint8_t> request) override {
    const auto now = std::chrono::steady_clock::now();
    Advance(sim_, std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count());
    last_ = now;
    return device_->Respond(request);
  }

 private:
  SimulatedDevice sim_;
  std::shared_ptr<hart::IFrameResponder> device_;
  std::chrono::steady_clock::time_point last_;
};

// --scenario NAME or FILE, with --level.
std::optional<sim::Scenario> ScenarioOption(const Options& o) {
  if (o.scenario.empty()) {
    if (!o.level.empty()) Usage("simulate --level", "goes with --scenario");
    return std::nullopt;
  }
  sim::Scenario s;
  if (auto kind = sim::ScenarioKind(o.scenario)) {
    s.kind = *kind;
  } else if (FileExists(o.scenario)) {
    s.kind = sim::Scenario::Kind::Profile;
    const std::string where = "simulate --scenario " + o.scenario;
    try {
      s.points = sim::ParseProfile(ReadTextFile(o.scenario));
    } catch (const std::exception& e) {
      Usage(where, e.what());
    }
  } else {
    Usage("simulate --scenario",
          "'" + o.scenario + "' is no scenario (" + sim::ScenarioNames() + ") and no file of rows time,level");
  }
  if (!o.level.empty()) {
    if (s.kind == sim::Scenario::Kind::Profile) Usage("simulate --level", "a profile gives its levels itself");
    auto parsed = ParseValue(o.level);
    auto level = parsed.value ? parsed.value->as_double() : std::nullopt;
    if (!level || !std::isfinite(*level)) Usage("simulate --level", "'" + o.level + "' is no level in metres");
    s.level = *level;
  }
  return s;
}

std::string Describe(const sim::Scenario& s) {
  std::string text = sim::ToString(s.kind);
  if (s.kind == sim::Scenario::Kind::Profile) text += fmt::format(" of {} rows", s.points.size());
  if (s.level) text += fmt::format(" at {} m", *s.level);
  return text;
}

}  // namespace

int SimulateCommand(const Options& o) {
  CountArgs(o, "simulate", 0, 0, "");
  const auto scenario = ScenarioOption(o);
  const bool advance = !o.advance.empty();
  const double advance_seconds = advance ? SecondsOption(o.advance, "simulate --advance") : 0.0;
  if (advance && !o.listen.empty())
    Usage("simulate --advance", "moves the clock of a state file; a served transmitter's clock moves with the time");
  // The profile named, checked before anything is touched.
  std::optional<SimulatedDevice> factory;
  try {
    factory = FactoryDevice(o.profile.empty() ? "transmitter" : o.profile);
  } catch (const DeviceSpecError& e) {
    Usage("simulate --profile", e.what());
  }
  if (!o.profile.empty() && !o.reset && (!o.state.empty() || o.listen.empty()))
    Usage("simulate --profile",
          "a state file says which device it holds; --profile is for --reset, or --listen "
          "without --state");
  if (factory->generic && scenario) Usage("simulate --scenario", "is for the simulated transmitter");
  if (o.reset || (o.listen.empty() && (scenario || advance))) {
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
      if (!t.state_path) Usage("simulate", "--device " + o.device + " is no simulated transmitter with a state file");
      path = *t.state_path;
      default_state = t.default_state;
    }
    const std::string where = std::string("simulate ") + (o.reset ? "--reset " : "") + path;
    if (FolderExists(path)) Usage(where, "is a folder");
    if (!default_state && !FolderExists(FolderOf(path)))
      Usage(where, "the folder " + FolderOf(path) + " does not exist");
    if (default_state) MakeFolders(FolderOf(path));
    try {
      SimStateLock hold(path);
      SimulatedDevice dev = o.reset ? *factory : LoadSimulatedDevice(path);
      if (scenario) {
        if (!dev.transmitter) Usage(where, "holds the generic simulated device; a scenario is for the transmitter");
        dev.transmitter->SetScenario(*scenario);
      }
      if (advance) Advance(dev, static_cast<std::int64_t>(std::llround(advance_seconds * 1e6)));
      SaveSimulatedDevice(dev, path);
      std::cout << (dev.generic ? "the generic simulated device in " : "the simulated transmitter in ") << path;
      const std::string clock = fmt::format("at {:.1f} s on its clock", ClockSeconds(dev));
      if (o.reset) std::cout << " is in its factory state" << (advance ? ", " + clock : "");
      if (!o.reset) std::cout << " is " << clock;
      if (scenario) std::cout << ", scenario " << Describe(dev.transmitter->scenario());
      std::cout << '\n';
    } catch (const DeviceSpecError& e) {
      Usage(where, e.what());
    } catch (const DeviceBusy& e) {
      throw Failure{where, e.what(), kFailed};
    }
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
  SimulatedDevice sim;
  std::shared_ptr<hart::IFrameResponder> device;
  std::shared_ptr<PersistentSimulator> persistent;
  // The state file is the server's while it runs.
  HeldSimState held;
  if (o.state.empty()) {
    sim = *factory;
    device = sim.responder();
  } else {
    if (!FileExists(o.state)) throw Failure{"simulate --state", "cannot read " + o.state + ": no such file", kFailed};
    try {
      held = OpenSimState(o.state);
    } catch (const DeviceSpecError& e) {
      Usage("simulate --state", e.what());
    } catch (const DeviceBusy& e) {
      throw Failure{"simulate --state " + o.state, e.what(), kFailed};
    }
    sim = held.device;
    if (scenario && !sim.transmitter)
      Usage("simulate --scenario", o.state + " holds the generic simulated device; a scenario is for the transmitter");
    persistent = std::make_shared<PersistentSimulator>(
        held.device, o.state, [log](const std::string& what) { log("error: --state " + what); });
    device = persistent;
  }
  if (scenario) sim.transmitter->SetScenario(*scenario);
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
  options.log = log;
  std::unique_ptr<hart::ip::Server> server;
  try {
    server = std::make_unique<hart::ip::Server>(std::make_shared<PacedSimulator>(sim, device), options);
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
  // Every change is saved as it is made; at the end once more, with the
  // time the transmitter's clock has reached (and a change that could not be
  // saved before).
  if (persistent) {
    try {
      SaveSimulatedDevice(sim, o.state);
    } catch (const std::exception& e) {
      throw Failure{"simulate --state " + o.state, e.what(), kFailed};
    }
  }
  return kOk;
}

}  // namespace vlk::cli
