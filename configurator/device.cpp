/*
 * Turns a --device value and an optional key file into a DeviceTarget and opens it as a Device.
 * For a simulated device, Open makes the default state folder and takes the state file's lock
 * through OpenSimState, which then loads the state. The loaded device goes inside a
 * PersistentSimulator, which writes the file after each request that changed the state, and is
 * reached over an in-process link. Release and Hold let the lock go and take it back, reloading
 * the state when another program changed the file. For a HART-IP or serial device, Open opens a
 * transport and wraps it in a hart::Master and a HartLink; SimulatedDevice forwards each call to
 * whichever of its two devices is set.
 */
#include "configurator/device.h"

#include <cmath>

#include <fmt/format.h>

#include "configurator/files.h"

namespace vlk::configurator {

// No state folder is a DeviceSpecError telling the user to name a path; otherwise the state is
// sim.json in that folder.
std::string DefaultSimStatePath() {
  auto folder = StateFolder();
  if (!folder)
    throw DeviceSpecError(
        "the simulated transmitter keeps its state in the user's state folder, but neither $XDG_STATE_HOME nor "
        "$HOME is set; name a state file with --device sim:PATH");
  return *folder + "/sim.json";
}

DeviceTarget ParseDeviceTarget(std::string_view text, std::optional<std::uint8_t> polling_address) {
  auto spec = hart::ip::ParseDeviceSpec(text);
  if (!spec) throw DeviceSpecError(spec.error());
  DeviceTarget t;
  t.text = std::string(text);
  // The polling address defaults to 0 when neither the caller nor a serial spec gives one.
  t.polling_address = polling_address.value_or(0);
  if (const auto* ip = std::get_if<hart::ip::HartIpSpec>(&*spec)) {
    t.hart_ip = *ip;
    return t;
  }
  if (const auto* line = std::get_if<hart::serial::SerialSpec>(&*spec)) {
    // Two addresses must agree: 3 given and address=3 in the spec pass, 3 and 5 throw; the spec's
    // address is used whenever it has one.
    if (polling_address && line->address && *polling_address != *line->address)
      throw DeviceSpecError(fmt::format("polling address {} given, but the device {} says address={}", *polling_address,
                                        text, *line->address));
    t.serial = *line;
    if (line->address) t.polling_address = *line->address;
    return t;
  }
  // The remaining alternative of the parsed spec is the simulated device.
  const auto& sim = std::get<hart::ip::SimSpec>(*spec);
  // A bare "sim" uses the default file; default_state tells Open and Save to make its folder.
  if (sim.state_path.empty()) {
    t.state_path = DefaultSimStatePath();
    t.default_state = true;
    return t;
  }
  // The state file itself need not exist yet (a new transmitter in its factory state), but its
  // folder must.
  if (FolderExists(sim.state_path))
    throw DeviceSpecError("sim:" + sim.state_path + " is a folder; name the state file in it");
  const std::string folder = FolderOf(sim.state_path);
  if (!FolderExists(folder))
    throw DeviceSpecError("the folder " + folder + " of the state file " + sim.state_path + " does not exist");
  t.state_path = sim.state_path;
  return t;
}

void UseKeyFile(DeviceTarget& target, const std::string& key_file) {
  // Only a HART-IP spec can be secured, so a serial or simulated target never takes a key.
  const bool secure = target.hart_ip && target.hart_ip->secure;
  if (key_file.empty()) {
    if (secure)
      throw DeviceSpecError(target.text +
                            " is a secured device: name the key file with --psk-file FILE (one line IDENTITY HEXKEY, "
                            "readable by its owner only)");
    return;
  }
  if (!secure)
    throw DeviceSpecError("a key belongs to a secured device (hart-ips:// or hart-ips+udp://), not to " + target.text);
  auto keys = hart::ip::KeyStore::Read(key_file);
  if (!keys) throw DeviceSpecError(keys.error());
  // Exactly one key is accepted: a client's file holds its own.
  if (keys->size() != 1)
    throw DeviceSpecError(
        fmt::format("{} holds {} keys; a client's key file holds its own key only", key_file, keys->size()));
  // Shared and const, so copies of the target share one key store.
  target.psk = std::make_shared<const hart::ip::KeyStore>(std::move(keys).value());
}

SimStateLock::SimStateLock(const std::string& state_path, std::chrono::milliseconds wait,
                           const std::function<void()>& waiting)
    : state_path_(state_path) {
  // A lock file that cannot be made is a DeviceSpecError; an empty lock after the call means the
  // wait ran out, which is DeviceBusy, e.g. "for 10 s" for the default 10000 ms.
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
  // Leftover temporary files are removed only once the lock is held, so no live writer's file is
  // touched.
  RemoveStaleTemporaryFiles(state_path);
}

void SimStateLock::RemoveLockFile() {
  if (lock_) lock_->Remove();
}

// The generic device when set, else the transmitter; the other three members make the same choice.
std::shared_ptr<hart::IFrameResponder> SimulatedDevice::responder() const {
  if (generic) return generic;
  return transmitter;
}

nlohmann::json SimulatedDevice::ToJson() const {
  return generic ? generic->ToJson() : transmitter->ToJson();
}

std::uint64_t SimulatedDevice::state_changes() const {
  return generic ? generic->state_changes() : transmitter->state_changes();
}

SimulatedDevice FactoryDevice(std::string_view profile) {
  if (profile == "transmitter") return {std::make_shared<sim::Simulator>(), nullptr};
  if (profile == sim::kGenericProfile) return {nullptr, std::make_shared<sim::GenericDevice>()};
  std::string known;
  // Lists the known profiles joined with ", " for the message.
  for (auto p : kSimProfiles) known += (known.empty() ? "" : ", ") + std::string(p);
  throw DeviceSpecError("'" + std::string(profile) + "' is no profile of a simulated device (" + known + ")");
}

SimulatedDevice LoadSimulatedDevice(const std::string& path) {
  // No file is the factory transmitter, never the generic device.
  if (!FileExists(path)) return FactoryDevice("transmitter");
  std::string text;
  try {
    text = ReadTextFile(path);
  } catch (const std::exception& e) {
    throw DeviceSpecError(e.what());
  }
  // Parsed without exceptions: bad text comes back as a discarded value.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) throw DeviceSpecError(path + " is no state of a simulated device (no JSON)");
  // A "profile" other than the generic one or "transmitter" is refused here; anything else that is
  // not a transmitter's state is left for its FromJson to report.
  if (j.is_object() && j.contains("profile") && !sim::IsGenericState(j) && j.at("profile") != "transmitter")
    throw DeviceSpecError(path + ": device state: \"profile\" must be \"transmitter\" or \"generic\"");
  SimulatedDevice d = FactoryDevice(sim::IsGenericState(j) ? sim::kGenericProfile : "transmitter");
  try {
    if (d.generic)
      d.generic->FromJson(j);
    else
      d.transmitter->FromJson(j);
  } catch (const std::exception& e) {
    throw DeviceSpecError(path + ": " + e.what());
  }
  return d;
}

void SaveSimulatedDevice(const SimulatedDevice& device, const std::string& path) {
  // 0600 keeps the state, and the access code in it, to its owner.
  WriteFileAtomically(path, device.ToJson().dump(2) + "\n", 0600);
}

std::shared_ptr<sim::Simulator> LoadSimulator(const std::string& path) {
  auto d = LoadSimulatedDevice(path);
  // A generic device's state is refused: callers here need the transmitter.
  if (!d.transmitter)
    throw DeviceSpecError(path + " holds the simulated device of profile \"" + d.profile() +
                          "\", not the simulated transmitter");
  return d.transmitter;
}

void SaveSimulator(const sim::Simulator& sim, const std::string& path) {
  WriteFileAtomically(path, sim.ToJson().dump(2) + "\n", 0600);
}

HeldSimState OpenSimState(const std::string& path, const std::function<void()>& waiting) {
  HeldSimState held;
  // The lock is taken before the read, so no other ddhost writes the file between the read and
  // this command's last save.
  held.lock = std::make_unique<SimStateLock>(path, kSimStateWait, waiting);
  try {
    held.device = LoadSimulatedDevice(path);
  } catch (...) {
    held.lock->RemoveLockFile();
    throw;
  }
  return held;
}

PersistentSimulator::PersistentSimulator(SimulatedDevice device, std::string path,
                                         std::function<void(const std::string&)> on_error)
    : device_(std::move(device)), path_(std::move(path)), on_error_(std::move(on_error)) {
  // What was loaded is what the file holds.
  saved_changes_ = device_.state_changes();
  // The stamp recorded here is what Hold compares the file's stamp against.
  stamp_ = FileStamp(path_);
}

void PersistentSimulator::Save() {
  // The write comes first: when it throws, the mark and stamp stay old and Unsaved stays true.
  SaveSimulatedDevice(device_, path_);
  saved_changes_ = device_.state_changes();
  stamp_ = FileStamp(path_);
  ++saves_;
}

void PersistentSimulator::Reloaded() {
  saved_changes_ = device_.state_changes();
  stamp_ = FileStamp(path_);
}

std::optional<hart::DeviceReply> PersistentSimulator::Respond(std::span<const std::uint8_t> request) {
  auto reply = device_.responder()->Respond(request);
  // A request that changed nothing writes nothing.
  if (device_.state_changes() == saved_changes_) return reply;
  try {
    // A failed save withholds the reply; the mark stays behind, so the next change saves it all.
    Flush();
  } catch (const std::exception& e) {
    if (on_error_) on_error_(std::string(e.what()) + "; the request was not acknowledged");
    return std::nullopt;
  }
  return reply;
}

// Saves whether or not the counter moved, so state that moved with time without counting as a
// change is written too.
void PersistentSimulator::SaveAll() {
  Save();
}

void PersistentSimulator::Flush() {
  if (Unsaved()) Save();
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
    auto held = OpenSimState(*target.state_path, waiting);
    d->state_lock_ = std::move(held.lock);
    d->sim_ = held.device.transmitter;
    d->generic_ = held.device.generic;
    // No on_error is given here, so a failed save withholds the reply without a message unless
    // set_on_error gives one.
    d->persistent_ = std::make_shared<PersistentSimulator>(held.device, *target.state_path);
    // The in-process link answers at the target's polling address.
    d->link_ = refhost::HartLink::InProcess(d->persistent_, {}, {.polling_address = target.polling_address});
    return d;
  }
  hart::MasterOptions master{.polling_address = target.polling_address};
  // A serial line takes its preamble count from the spec.
  if (target.serial) master.preambles = target.serial->preambles;
  hart::ip::ClientOptions options;
  options.psk = target.psk;
  auto transport = hart::ip::OpenTransport(
      target.serial ? hart::ip::DeviceSpec(*target.serial) : hart::ip::DeviceSpec(*target.hart_ip), nullptr, options);
  if (!transport) throw std::runtime_error(transport.error());
  d->link_ = std::make_shared<refhost::HartLink>(std::make_shared<hart::Master>(*transport, master));
  return d;
}

// No state file and no lock: Save and Release do nothing for this device.
std::unique_ptr<Device> Device::InProcess(std::shared_ptr<sim::Simulator> simulator) {
  auto d = std::make_unique<Device>();
  d->target_.text = "sim (in this program)";
  d->sim_ = std::move(simulator);
  d->link_ = refhost::HartLink::InProcess(d->sim_);
  return d;
}

std::unique_ptr<Device> Device::InProcess(std::shared_ptr<sim::GenericDevice> generic) {
  auto d = std::make_unique<Device>();
  d->target_.text = "sim (in this program)";
  d->generic_ = std::move(generic);
  d->link_ = refhost::HartLink::InProcess(d->generic_);
  return d;
}

void Device::Advance(double seconds) {
  // Also rejects zero, negative times and NaN.
  if (!(seconds > 0)) return;
  // Rounded to whole microseconds: 2.5 s is 2500000 µs.
  const auto micros = static_cast<std::int64_t>(std::llround(seconds * 1e6));
  if (sim_) sim_->Advance(micros);
  if (generic_) generic_->Advance(micros);
  // Set only when a simulated device exists, and cleared only by a save or a reload.
  moved_ = moved_ || sim_ || generic_;
}

void Device::Release() {
  if (!state_lock_) return;
  // The destructor drops the lock even when Save throws, and only after the save has finished.
  struct Unlock {
    std::unique_ptr<SimStateLock>& lock;
    ~Unlock() { lock.reset(); }
  } unlock{state_lock_};
  // Writes only when time moved or a change made past the requests is unsaved.
  if (persistent_ && (moved_ || persistent_->Unsaved())) Save();
}

bool Device::Hold(std::chrono::milliseconds wait) {
  // Nothing for a device without a state file, or when the lock is already held.
  if (!persistent_ || state_lock_) return false;
  const std::string& path = *target_.state_path;
  // DeviceBusy or DeviceSpecError from here leaves state_lock_ empty.
  state_lock_ = std::make_unique<SimStateLock>(path, wait);
  // Nobody wrote the file since this program did: what it holds is news to
  // nobody.
  if (!persistent_->stamp().empty() && FileStamp(path) == persistent_->stamp()) return false;
  SimulatedDevice now;
  try {
    now = LoadSimulatedDevice(path);
    // A state of the other profile cannot replace the running device.
    if (static_cast<bool>(now.generic) != static_cast<bool>(generic_))
      throw DeviceSpecError(path + " holds another simulated device now (profile \"" + now.profile() + "\")");
  } catch (...) {
    // A failed read lets the file go again before rethrowing.
    state_lock_.reset();
    throw;
  }
  // What this program saved last is what it holds: anything else is news.
  auto state = now.ToJson();
  // Same content written by someone else: only the stamp and mark are refreshed.
  if (state == persistent_->device().ToJson()) {
    persistent_->Reloaded();
    return false;
  }
  // Loads into the existing objects, so the link and the PersistentSimulator that share them see
  // the new state.
  if (generic_)
    generic_->FromJson(state);
  else
    sim_->FromJson(state);
  persistent_->Reloaded();
  // The running state is now the file's, so no time has moved since.
  moved_ = false;
  return true;
}

void Device::Save() {
  if (!persistent_) return;
  // Made again in case the folder was removed since Open.
  if (target_.default_state) MakeFolders(FolderOf(*target_.state_path));
  // Every change is in the file already; what moved with the time (the
  // clock, the measuring chain) is kept too.
  persistent_->SaveAll();
  moved_ = false;
}

}  // namespace vlk::configurator
