// ddhost simulate: the simulated transmitter served over HART-IP, simulated
// transmitters on a serial line (a pseudo-terminal), or a state file
// changed: put back to the factory state, given a scenario (what the product
// surface does), or moved on in time.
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
#include "hart/ip/server.h"
#include "hart/serial/device_line.h"
#include "sim/process.h"

namespace vlk::cli {

namespace {

// A served transmitter's clock moves with the time that passes while it
// serves: before each request, by the time since the one before.
class PacedSimulator final : public hart::IFrameResponder {
 public:
  explicit PacedSimulator(std::shared_ptr<sim::Simulator> sim)
      : sim_(std::move(sim)), last_(std::chrono::steady_clock::now()) {}
  std::optional<hart::DeviceReply> Respond(std::span<const std::uint8_t> request) override {
    const auto now = std::chrono::steady_clock::now();
    sim_->Advance(std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count());
    last_ = now;
    return sim_->Respond(request);
  }

 private:
  std::shared_ptr<sim::Simulator> sim_;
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

// The transmitters of the --state files, each file held until its state is
// written back; a factory transmitter when there is none. The scenario, if
// any, is every transmitter's.
struct Transmitters {
  std::vector<std::shared_ptr<sim::Simulator>> sims;
  std::vector<std::string> paths;  // beside sims; empty for the factory one
  std::vector<std::unique_ptr<SimStateLock>> holds;

  Transmitters(const Options& o, const std::optional<sim::Scenario>& scenario) {
    if (o.states.empty()) {
      sims.push_back(std::make_shared<sim::Simulator>());
      paths.emplace_back();
    }
    for (const auto& path : o.states) {
      if (std::find(paths.begin(), paths.end(), path) != paths.end())
        Usage("simulate --state " + path, "given twice: one transmitter per state file");
      if (!FileExists(path)) throw Failure{"simulate --state", "cannot read " + path + ": no such file", kFailed};
      try {
        holds.push_back(std::make_unique<SimStateLock>(path));
        sims.push_back(LoadSimulator(path));
      } catch (const DeviceSpecError& e) {
        Usage("simulate --state", e.what());
      } catch (const DeviceBusy& e) {
        throw Failure{"simulate --state " + path, e.what(), kFailed};
      }
      paths.push_back(path);
    }
    if (scenario)
      for (const auto& s : sims) s->SetScenario(*scenario);
  }

  // Each served with its clock moving with the time.
  std::vector<std::shared_ptr<hart::IFrameResponder>> Paced() const {
    std::vector<std::shared_ptr<hart::IFrameResponder>> out;
    for (const auto& s : sims) out.push_back(std::make_shared<PacedSimulator>(s));
    return out;
  }

  // The states the masters left, kept for the next start.
  void Save() {
    for (std::size_t i = 0; i < sims.size(); ++i) {
      if (paths[i].empty()) continue;
      try {
        SaveSimulator(*sims[i], paths[i]);
      } catch (const std::exception& e) {
        throw Failure{"simulate --state " + paths[i], e.what(), kFailed};
      }
    }
  }
};

// --reset, --scenario or --advance on a state file, served nowhere.
int ChangeStateFile(const Options& o, const std::optional<sim::Scenario>& scenario, bool advance,
                    double advance_seconds) {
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
    auto sim = o.reset ? std::make_shared<sim::Simulator>() : LoadSimulator(path);
    if (scenario) sim->SetScenario(*scenario);
    if (advance) sim->Advance(static_cast<std::int64_t>(std::llround(advance_seconds * 1e6)));
    SaveSimulator(*sim, path);
    std::cout << "the simulated transmitter in " << path;
    const std::string clock = fmt::format("at {:.1f} s on its clock", sim->clock().now_seconds());
    if (o.reset) std::cout << " is in its factory state" << (advance ? ", " + clock : "");
    if (!o.reset) std::cout << " is " << clock;
    if (scenario) std::cout << ", scenario " << Describe(sim->scenario());
    std::cout << '\n';
  } catch (const DeviceSpecError& e) {
    Usage(where, e.what());
  } catch (const DeviceBusy& e) {
    throw Failure{where, e.what(), kFailed};
  }
  return kOk;
}

int OverHartIp(const Options& o, const std::optional<sim::Scenario>& scenario) {
  if (o.states.size() > 1)
    Usage("simulate --state", "HART-IP serves one transmitter: give --state once (a serial line takes several)");
  if (o.fast) Usage("simulate --fast", "--fast is for a serial line (--serial PATH)");
  const std::string listen = o.listen.empty() ? "127.0.0.1:5094" : o.listen;
  auto where = hart::ip::ParseHostPort(listen);
  if (!where) Usage("simulate --listen", where.error());
  auto max_sessions = CountOption(o.max_sessions, "simulate --max-sessions");
  if (!max_sessions) Usage("simulate --max-sessions", "must be at least 1");
  Transmitters transmitters(o, scenario);
  hart::ip::ServerOptions options;
  options.address = where->host;
  options.port = where->port;
  options.max_sessions = static_cast<std::size_t>(*max_sessions);
  options.stop_on_signals = true;
  options.log = [](std::string_view line) { std::cerr << "simulate: " << line << std::endl; };
  std::unique_ptr<hart::ip::Server> server;
  try {
    server = std::make_unique<hart::ip::Server>(transmitters.Paced().front(), options);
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
  transmitters.Save();
  return kOk;
}

int OnSerialLine(const Options& o, const std::optional<sim::Scenario>& scenario) {
  if (!o.listen.empty())
    Usage("simulate --serial", "--listen and --serial exclude each other: HART-IP or a serial line, not both");
  Transmitters transmitters(o, scenario);
  // Every device on the line answers to its own polling address and long
  // address only.
  const auto& sims = transmitters.sims;
  for (std::size_t i = 0; i < sims.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const auto& a = sims[j]->state();
      const auto& b = sims[i]->state();
      const std::string where = "simulate --state " + transmitters.paths[i];
      if (a.polling_address == b.polling_address)
        Usage(where, fmt::format("polling address {} is taken by {} on the same line", b.polling_address,
                                 transmitters.paths[j]));
      if (a.device_id == b.device_id)
        Usage(where,
              fmt::format("device id {} is taken by {} on the same line", Hex(b.device_id, 6), transmitters.paths[j]));
    }
  hart::serial::DeviceLineOptions options;
  options.timing = o.fast ? hart::serial::LineTiming::Fast() : hart::serial::LineTiming::Loop();
  options.stop_on_signals = true;
  std::unique_ptr<hart::serial::DeviceLine> line;
  try {
    line = std::make_unique<hart::serial::DeviceLine>(transmitters.Paced(), o.serial, options);
  } catch (const std::exception& e) {
    throw Failure{"simulate --serial " + o.serial, e.what(), kFailed};
  }
  for (std::size_t i = 0; i < sims.size(); ++i) {
    const auto& st = sims[i]->state();
    std::cerr << fmt::format("simulate: polling address {}: device id {}, tag {}{}", st.polling_address,
                             Hex(st.device_id, 6), st.tag,
                             transmitters.paths[i].empty() ? "" : ", state " + transmitters.paths[i])
              << std::endl;
  }
  // Where masters find it.
  std::cout << hart::serial::ToString(hart::serial::SerialSpec{.path = o.serial, .fast = o.fast}) << std::endl;
  line->Run();
  line.reset();
  transmitters.Save();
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
  if (o.reset || (!serving && (scenario || advance))) return ChangeStateFile(o, scenario, advance, advance_seconds);
  if (!o.serial.empty()) return OnSerialLine(o, scenario);
  return OverHartIp(o, scenario);
}

}  // namespace vlk::cli
