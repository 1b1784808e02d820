// ddhost simulate: a simulated device served over HART-IP (TCP and UDP on one
// port; secured sessions for the clients of --psk-file), simulated
// transmitters on a serial line (a pseudo-terminal), or a state file changed:
// put back to the factory state, given a scenario, or moved on in time. With
// --state a served device keeps its memory in the file as it changes. The
// device is the transmitter, or with --profile generic a generic HART 7
// device of another manufacturer; a state file says which it holds.
#include "cli/common.h"

#include <algorithm>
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
#include "hart/serial/device_line.h"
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

// Who a device on a line is: its polling address, device id and tag.
std::uint8_t PollingAddress(const SimulatedDevice& d) {
  return d.generic ? d.generic->state().polling_address : d.transmitter->state().polling_address;
}
std::uint32_t DeviceId(const SimulatedDevice& d) {
  return d.generic ? d.generic->state().device_id : d.transmitter->state().device_id;
}
const std::string& Tag(const SimulatedDevice& d) {
  return d.generic ? d.generic->state().tag : d.transmitter->state().tag;
}

// The devices of the --state files, each file held while they are served and
// every change saved before its reply; the factory device of --profile when
// there is none. The scenario, if any, is every transmitter's.
struct ServedDevices {
  std::vector<SimulatedDevice> devices;
  std::vector<std::string> paths;                                // beside devices; empty for the factory one
  std::vector<std::shared_ptr<PersistentSimulator>> persistent;  // beside devices; null for the factory one
  std::vector<HeldSimState> held;

  ServedDevices(const Options& o, const SimulatedDevice& factory, const std::optional<sim::Scenario>& scenario) {
    if (o.states.empty()) {
      devices.push_back(factory);
      paths.emplace_back();
      persistent.emplace_back();
    }
    for (const auto& path : o.states) {
      if (std::find(paths.begin(), paths.end(), path) != paths.end())
        Usage("simulate --state " + path, "given twice: one device per state file");
      if (!FileExists(path)) throw Failure{"simulate --state", "cannot read " + path + ": no such file", kFailed};
      HeldSimState h;
      try {
        h = OpenSimState(path);
      } catch (const DeviceSpecError& e) {
        Usage("simulate --state", e.what());
      } catch (const DeviceBusy& e) {
        throw Failure{"simulate --state " + path, e.what(), kFailed};
      }
      if (scenario && !h.device.transmitter)
        Usage("simulate --scenario", path + " holds the generic simulated device; a scenario is for the transmitter");
      devices.push_back(h.device);
      paths.push_back(path);
      persistent.push_back(std::make_shared<PersistentSimulator>(h.device, path, [path](const std::string& what) {
        std::cerr << "simulate: error: --state " << path << ": " << what << std::endl;
      }));
      held.push_back(std::move(h));
    }
    if (scenario)
      for (const auto& d : devices) d.transmitter->SetScenario(*scenario);
  }

  // Each served with its clock moving with the time.
  std::vector<std::shared_ptr<hart::IFrameResponder>> Paced() const {
    std::vector<std::shared_ptr<hart::IFrameResponder>> out;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      std::shared_ptr<hart::IFrameResponder> answering = devices[i].responder();
      if (persistent[i]) answering = persistent[i];
      out.push_back(std::make_shared<PacedSimulator>(devices[i], answering));
    }
    return out;
  }

  // Every change is saved as it is made; at the end once more, with the time
  // the clocks have reached (and a change that could not be saved before).
  void Save() {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (paths[i].empty()) continue;
      try {
        SaveSimulatedDevice(devices[i], paths[i]);
      } catch (const std::exception& e) {
        throw Failure{"simulate --state " + paths[i], e.what(), kFailed};
      }
    }
  }
};

// --reset, --scenario or --advance on a state file, served nowhere.
int ChangeStateFile(const Options& o, const SimulatedDevice& factory, const std::optional<sim::Scenario>& scenario,
                    bool advance, double advance_seconds) {
  if (!o.listen.empty() || !o.serial.empty())
    Usage("simulate --reset", "--reset puts the state file back and ends; it serves nothing");
  if (o.states.size() > 1) Usage("simulate --state", "one state file at a time");
  std::string path;
  bool default_state = false;
  if (!o.states.empty()) {
    path = o.states.front();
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
  if (!default_state && !FolderExists(FolderOf(path))) Usage(where, "the folder " + FolderOf(path) + " does not exist");
  if (default_state) MakeFolders(FolderOf(path));
  try {
    SimStateLock hold(path);
    SimulatedDevice dev = o.reset ? factory : LoadSimulatedDevice(path);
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

int OverHartIp(const Options& o, const SimulatedDevice& factory, const std::optional<sim::Scenario>& scenario) {
  if (o.states.size() > 1)
    Usage("simulate --state", "HART-IP serves one device: give --state once (a serial line takes several)");
  if (o.fast) Usage("simulate --fast", "--fast is for a serial line (--serial PATH)");
  const std::string listen = o.listen.empty() ? "127.0.0.1:5094" : o.listen;
  auto where = hart::ip::ParseHostPort(listen);
  if (!where) Usage("simulate --listen", where.error());
  auto max_sessions = CountOption(o.max_sessions, "simulate --max-sessions");
  if (!max_sessions) Usage("simulate --max-sessions", "must be at least 1");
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
  ServedDevices served(o, factory, scenario);
  options.audit_file = AuditFileFor(o.states.empty() ? std::string() : o.states.front());
  options.stop_on_signals = true;
  options.log = [](std::string_view line) { std::cerr << "simulate: " << line << std::endl; };
  std::unique_ptr<hart::ip::Server> server;
  try {
    server = std::make_unique<hart::ip::Server>(served.Paced().front(), options);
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
  served.Save();
  return kOk;
}

int OnSerialLine(const Options& o, const SimulatedDevice& factory, const std::optional<sim::Scenario>& scenario) {
  if (!o.listen.empty())
    Usage("simulate --serial", "--listen and --serial exclude each other: HART-IP or a serial line, not both");
  if (o.allow_v1) Usage("simulate --allow-v1", "is for HART-IP (--listen); a serial line has no sessions");
  if (!o.psk_file.empty()) Usage("simulate --psk-file", "is for HART-IP (--listen); a serial line has no sessions");
  ServedDevices served(o, factory, scenario);
  // Every device on the line answers to its own polling address and long
  // address only.
  const auto& devices = served.devices;
  for (std::size_t i = 0; i < devices.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const std::string where = "simulate --state " + served.paths[i];
      if (PollingAddress(devices[j]) == PollingAddress(devices[i]))
        Usage(where, fmt::format("polling address {} is taken by {} on the same line", PollingAddress(devices[i]),
                                 served.paths[j]));
      if (DeviceId(devices[j]) == DeviceId(devices[i]))
        Usage(where, fmt::format("device id {} is taken by {} on the same line", Hex(DeviceId(devices[i]), 6),
                                 served.paths[j]));
    }
  hart::serial::DeviceLineOptions options;
  options.timing = o.fast ? hart::serial::LineTiming::Fast() : hart::serial::LineTiming::Loop();
  options.stop_on_signals = true;
  std::unique_ptr<hart::serial::DeviceLine> line;
  try {
    line = std::make_unique<hart::serial::DeviceLine>(served.Paced(), o.serial, options);
  } catch (const std::exception& e) {
    throw Failure{"simulate --serial " + o.serial, e.what(), kFailed};
  }
  for (std::size_t i = 0; i < devices.size(); ++i)
    std::cerr << fmt::format("simulate: polling address {}: device id {}, tag {}{}", PollingAddress(devices[i]),
                             Hex(DeviceId(devices[i]), 6), Tag(devices[i]),
                             served.paths[i].empty() ? "" : ", state " + served.paths[i])
              << std::endl;
  // Where masters find it.
  std::cout << hart::serial::ToString(hart::serial::SerialSpec{.path = o.serial, .fast = o.fast}) << std::endl;
  line->Run();
  line.reset();
  served.Save();
  return kOk;
}

}  // namespace

int SimulateCommand(const Options& o) {
  CountArgs(o, "simulate", 0, 0, "");
  const auto scenario = ScenarioOption(o);
  const bool advance = !o.advance.empty();
  const double advance_seconds = advance ? SecondsOption(o.advance, "simulate --advance") : 0.0;
  const bool serving = !o.listen.empty() || !o.serial.empty();
  if (advance && serving)
    Usage("simulate --advance", "moves the clock of a state file; a served transmitter's clock moves with the time");
  // The profile named, checked before anything is touched.
  std::optional<SimulatedDevice> factory;
  try {
    factory = FactoryDevice(o.profile.empty() ? "transmitter" : o.profile);
  } catch (const DeviceSpecError& e) {
    Usage("simulate --profile", e.what());
  }
  if (!o.profile.empty() && !o.reset && (!o.states.empty() || !serving))
    Usage("simulate --profile",
          "a state file says which device it holds; --profile is for --reset, or --listen or --serial without "
          "--state");
  if (factory->generic && scenario) Usage("simulate --scenario", "is for the simulated transmitter");
  if (o.reset || (!serving && (scenario || advance)))
    return ChangeStateFile(o, *factory, scenario, advance, advance_seconds);
  if (!o.serial.empty()) return OnSerialLine(o, *factory, scenario);
  return OverHartIp(o, *factory, scenario);
}

}  // namespace vlk::cli
