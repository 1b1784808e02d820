#include "configurator/device.h"

#include <cmath>

#include <fmt/format.h>

#include "configurator/files.h"

namespace vlk::configurator {

std::string DefaultSimStatePath() {
  auto folder = StateFolder();
  if (!folder)
    throw DeviceSpecError(
        "the simulated transmitter keeps its state in the user's state folder, but neither $XDG_STATE_HOME nor "
        "$HOME is set; name a state file with --device sim:PATH");
  return *folder + "/sim.json";
}

DeviceTarget ParseDeviceTarget(std::string_view text) {
  auto spec = hart::ip::ParseDeviceSpec(text);
  if (!spec) throw DeviceSpecError(spec.error());
  DeviceTarget t;
  t.text = std::string(text);
  if (const auto* ip = std::get_if<hart::ip::HartIpSpec>(&*spec)) {
    t.hart_ip = *ip;
    return t;
  }
  const auto& sim = std::get<hart::ip::SimSpec>(*spec);
  if (sim.state_path.empty()) {
    t.state_path = DefaultSimStatePath();
    t.default_state = true;
    return t;
  }
  if (FolderExists(sim.state_path))
    throw DeviceSpecError("sim:" + sim.state_path + " is a folder; name the state file in it");
  const std::string folder = FolderOf(sim.state_path);
  if (!FolderExists(folder))
    throw DeviceSpecError("the folder " + folder + " of the state file " + sim.state_path + " does not exist");
  t.state_path = sim.state_path;
  return t;
}

SimStateLock::SimStateLock(const std::string& state_path, std::chrono::milliseconds wait,
                           const std::function<void()>& waiting)
    : state_path_(state_path) {
  try {
    lock_ = FileLock::Acquire(state_path + ".lock", wait, waiting);
  } catch (const std::exception& e) {
    throw DeviceSpecError(e.what());
  }
  if (!lock_)
    throw DeviceBusy(fmt::format(
        "another ddhost has been using the simulated transmitter in {} for {:.0f} s (its lock file {}.lock); try "
        "again when it is done",
        state_path, std::chrono::duration<double>(wait).count(), state_path));
}

std::shared_ptr<sim::Simulator> LoadSimulator(const std::string& path) {
  auto sim = std::make_shared<sim::Simulator>();
  if (!FileExists(path)) return sim;
  std::string text;
  try {
    text = ReadTextFile(path);
  } catch (const std::exception& e) {
    throw DeviceSpecError(e.what());
  }
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) throw DeviceSpecError(path + " is no state of the simulated transmitter (no JSON)");
  try {
    sim->FromJson(j);
  } catch (const std::exception& e) {
    throw DeviceSpecError(path + ": " + e.what());
  }
  return sim;
}

void SaveSimulator(const sim::Simulator& sim, const std::string& path) {
  WriteFileAtomically(path, sim.ToJson().dump(2) + "\n", 0600);
}

std::unique_ptr<Device> Device::Open(const DeviceTarget& target) {
  return Open(target, {});
}

std::unique_ptr<Device> Device::Open(const DeviceTarget& target, const std::function<void()>& waiting) {
  auto d = std::make_unique<Device>();
  d->target_ = target;
  if (target.state_path) {
    // The lock file lives beside the state: the user's state folder is made
    // now rather than at the first save.
    if (target.default_state) {
      try {
        MakeFolders(FolderOf(*target.state_path));
      } catch (const std::exception& e) {
        throw DeviceSpecError(e.what());
      }
    }
    d->state_lock_.emplace(*target.state_path, kSimStateWait, waiting);
    d->sim_ = LoadSimulator(*target.state_path);
    d->link_ = refhost::HartLink::InProcess(d->sim_);
    return d;
  }
  auto transport = hart::ip::OpenTransport(hart::ip::DeviceSpec(*target.hart_ip), nullptr);
  if (!transport) throw std::runtime_error(transport.error());
  d->link_ = std::make_shared<refhost::HartLink>(std::make_shared<hart::Master>(*transport));
  return d;
}

std::unique_ptr<Device> Device::InProcess(std::shared_ptr<sim::Simulator> simulator) {
  auto d = std::make_unique<Device>();
  d->target_.text = "sim (in this program)";
  d->sim_ = std::move(simulator);
  d->link_ = refhost::HartLink::InProcess(d->sim_);
  return d;
}

void Device::Advance(double seconds) {
  if (!sim_ || !(seconds > 0)) return;
  sim_->Advance(static_cast<std::int64_t>(std::llround(seconds * 1e6)));
}

void Device::Release() {
  if (!state_lock_) return;
  struct Unlock {
    std::optional<SimStateLock>& lock;
    ~Unlock() { lock.reset(); }
  } unlock{state_lock_};
  Save();
}

bool Device::Hold(std::chrono::milliseconds wait) {
  if (!sim_ || !target_.state_path || state_lock_) return false;
  state_lock_.emplace(*target_.state_path, wait);
  std::shared_ptr<sim::Simulator> now;
  try {
    now = LoadSimulator(*target_.state_path);
  } catch (...) {
    state_lock_.reset();
    throw;
  }
  // What this program saved last is what it holds: anything else is news.
  auto state = now->ToJson();
  if (state == sim_->ToJson()) return false;
  sim_->FromJson(state);
  return true;
}

void Device::Save() {
  if (!sim_ || !target_.state_path) return;
  if (target_.default_state) MakeFolders(FolderOf(*target_.state_path));
  SaveSimulator(*sim_, *target_.state_path);
}

}  // namespace vlk::configurator
