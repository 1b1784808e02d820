// The device the configurator talks to, as --device names it:
//
//   sim                  the built-in simulated transmitter, whose state lives in
//                        the user's state folder (sim.json under
//                        $XDG_STATE_HOME/ddhost, else ~/.local/state/ddhost)
//   sim:PATH             the same with its state in PATH; a path where no file
//                        is yet is a new transmitter in its factory state
//   hart-ip://HOST:PORT  a HART-IP device or gateway (or `ddhost simulate`);
//                        hart-ip+udp:// over UDP; hart-ips:// and
//                        hart-ips+udp:// secured with a pre-shared key
//                        (UseKeyFile)
//   serial:PATH[?...]    a HART modem at the serial port PATH, or a simulated
//                        line (`ddhost simulate --serial PATH`)
//
// On a multidrop line (or behind a gateway) the device is the one at the
// polling address the target names (0 unless told otherwise).
//
// A simulated transmitter keeps its state like a real one keeps its
// configuration in non-volatile memory: the state file is read when the
// device is opened, and every request that changes the state writes it again
// before the reply is handed back (PersistentSimulator), so that what the
// device acknowledged survives the program being killed. From the read to
// the last write the command holds the file (SimStateLock): a second ddhost
// on the same file waits for the first, rather than work on a state that
// misses what the first does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "configurator/files.h"
#include "hart/ip/device_spec.h"
#include "hart/ip/psk.h"
#include "hart/transport.h"
#include "refhost/hart_link.h"
#include "sim/generic_device.h"
#include "sim/simulator.h"

namespace vlk::configurator {

// A --device value that names no device or a state that cannot be used
// (exit status 2), as opposed to a device that does not answer.
class DeviceSpecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Another ddhost held the simulated transmitter's state file for longer than
// a command waits (exit status 1: the device is busy, nothing was done).
class DeviceBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How long a command waits for the state file another ddhost holds.
inline constexpr std::chrono::milliseconds kSimStateWait{10'000};

// A simulated transmitter's state file held by one command: an advisory lock
// on PATH.lock beside it (made 0600 where missing, and left there). Waits up
// to `wait` (calling `waiting` once, when it has to wait), then DeviceBusy
// naming the file; DeviceSpecError when the lock file cannot be made. Once it
// holds the file, it removes the temporary files a killed writer of the state
// left (PATH.tmp.XXXXXX). LoadSimulator and SaveSimulator take no lock
// themselves: hold one from the load to the save.
class SimStateLock {
 public:
  explicit SimStateLock(const std::string& state_path, std::chrono::milliseconds wait = kSimStateWait,
                        const std::function<void()>& waiting = {});
  const std::string& state_path() const { return state_path_; }
  // Removes the lock file (for an open that failed: it leaves nothing
  // behind); the lock is held until the object goes.
  void RemoveLockFile();

 private:
  std::string state_path_;
  std::optional<FileLock> lock_;
};

struct DeviceTarget {
  // The simulated transmitter: its state file (never empty).
  std::optional<std::string> state_path;
  // The state file is the default one in the user's state folder.
  bool default_state = false;
  // A HART-IP device, and the key of a secured one.
  std::optional<hart::ip::HartIpSpec> hart_ip;
  std::shared_ptr<const hart::ip::KeyStore> psk;
  // A HART modem at a serial port, or a simulated line.
  std::optional<hart::serial::SerialSpec> serial;
  // The polling address of the device, 0..63.
  std::uint8_t polling_address = 0;
  // As the user wrote it.
  std::string text;
};

// Reads a --device value and the polling address given apart from it (a
// serial spec may carry one too). DeviceSpecError says what is wrong: no
// device, a state folder that cannot be found (no $XDG_STATE_HOME or $HOME
// for `sim`), a state file whose folder does not exist, two polling
// addresses that differ.
DeviceTarget ParseDeviceTarget(std::string_view text, std::optional<std::uint8_t> polling_address = std::nullopt);

// Reads the client's key for a secured HART-IP device from `key_file` (one
// IDENTITY HEXKEY line, readable by its owner only). DeviceSpecError says
// what is wrong: no key file for a secured device, a key file for any other,
// a file that cannot be read, is open to other users, or holds anything but
// one key.
void UseKeyFile(DeviceTarget& target, const std::string& key_file);

// The default state file of the simulated transmitter; DeviceSpecError when
// the user's state folder cannot be found.
std::string DefaultSimStatePath();

// A simulated device: the transmitter, or the generic HART 7 device of
// another manufacturer (sim/generic_device.h). A state file says which by
// its "profile" ("generic"; none is the transmitter).
struct SimulatedDevice {
  std::shared_ptr<sim::Simulator> transmitter;
  std::shared_ptr<sim::GenericDevice> generic;

  std::shared_ptr<hart::IFrameResponder> responder() const;
  const char* profile() const { return generic ? sim::kGenericProfile : "transmitter"; }
  nlohmann::json ToJson() const;
  // Counts the changes of its stored state (see PersistentSimulator).
  std::uint64_t state_changes() const;
};

// The profiles `ddhost simulate --reset --profile` knows.
inline constexpr std::string_view kSimProfiles[] = {"transmitter", "generic"};
// A simulated device in its factory state; DeviceSpecError for a profile
// that is none of kSimProfiles.
SimulatedDevice FactoryDevice(std::string_view profile);

// Reads a simulated device's state file: the transmitter's factory state
// when there is no file at `path`. DeviceSpecError naming the path for a
// file that is no state of a simulated device (which is then left as it is).
SimulatedDevice LoadSimulatedDevice(const std::string& path);
// Writes the state in one step (0600: the transmitter's holds the access
// code), on the disk when it returns (WriteFileAtomically).
void SaveSimulatedDevice(const SimulatedDevice& device, const std::string& path);

// The same for the transmitter alone: DeviceSpecError for a state file of
// another profile.
std::shared_ptr<sim::Simulator> LoadSimulator(const std::string& path);
// Writes the state in one step (0600: the state holds the access code), on
// the disk when it returns (WriteFileAtomically).
void SaveSimulator(const sim::Simulator& sim, const std::string& path);

// A state file held and read: LoadSimulatedDevice under a SimStateLock. An
// open that fails removes the lock file again: it leaves nothing behind.
// Throws as both do.
struct HeldSimState {
  std::unique_ptr<SimStateLock> lock;
  SimulatedDevice device;
};
HeldSimState OpenSimState(const std::string& path, const std::function<void()>& waiting = {});

// A simulated device with its memory in a state file, as an
// instrument keeps its configuration in non-volatile memory: a request that
// changed the stored state (a write, a method's step, a table point, the
// configuration-changed flag) is saved (SaveSimulator) before its reply is
// handed back; one that changed nothing saves nothing. A state that cannot
// be saved withholds the reply, so that the device never acknowledges what
// it could not keep; `on_error` says why, and the next change saves it all.
// Hold the state file (SimStateLock) while it lives.
class PersistentSimulator final : public hart::IFrameResponder {
 public:
  PersistentSimulator(SimulatedDevice device, std::string path, std::function<void(const std::string&)> on_error = {});
  PersistentSimulator(std::shared_ptr<sim::Simulator> simulator, std::string path,
                      std::function<void(const std::string&)> on_error = {})
      : PersistentSimulator(SimulatedDevice{std::move(simulator), nullptr}, std::move(path), std::move(on_error)) {}
  std::optional<hart::DeviceReply> Respond(std::span<const std::uint8_t> request) override;
  void set_on_error(std::function<void(const std::string&)> on_error) { on_error_ = std::move(on_error); }
  // Saves what changed since the last save (changes made past Respond);
  // std::runtime_error when the file cannot be written.
  void Flush();
  // Saves the whole state now, what moved with the time included.
  void SaveAll();
  // Changes not saved yet (those Respond saves itself aside: changes made
  // past it).
  bool Unsaved() const { return device_.state_changes() != saved_changes_; }
  // The file as this program last wrote or read it (FileStamp): the same
  // stamp later means nobody else changed it.
  const std::string& stamp() const { return stamp_; }
  // The state was read from the file again (the device holds what it holds).
  void Reloaded();
  // The transmitter, or null for another simulated device.
  const std::shared_ptr<sim::Simulator>& simulator() const { return device_.transmitter; }
  const SimulatedDevice& device() const { return device_; }
  const std::string& path() const { return path_; }
  std::uint64_t saves() const { return saves_; }

 private:
  SimulatedDevice device_;
  std::string path_;
  std::function<void(const std::string&)> on_error_;
  std::uint64_t saved_changes_ = 0;
  std::uint64_t saves_ = 0;
  std::string stamp_;
  void Save();
};

// An open device.
class Device {
 public:
  // Opens the device: holds the simulated transmitter's state file (until
  // the Device goes) and reads it, opens the HART-IP session, or opens the
  // serial port. DeviceSpecError for an unusable state file, DeviceBusy for
  // one another ddhost holds longer than kSimStateWait, std::runtime_error
  // for a HART-IP device that cannot be reached or a serial port that cannot
  // be used (none there, no permission, busy, no serial port).
  static std::unique_ptr<Device> Open(const DeviceTarget& target);
  // The same, calling `waiting` once when another ddhost holds the state
  // file and the command has to wait for it.
  static std::unique_ptr<Device> Open(const DeviceTarget& target, const std::function<void()>& waiting);
  // A device in this program, for tests and tools: the simulated
  // transmitter given, saved nowhere.
  static std::unique_ptr<Device> InProcess(std::shared_ptr<sim::Simulator> simulator);
  static std::unique_ptr<Device> InProcess(std::shared_ptr<sim::GenericDevice> generic);

  const std::shared_ptr<refhost::HartLink>& link() const { return link_; }
  // The transport under the link, for what talks to every device on it (a
  // scan).
  std::shared_ptr<hart::ITransport> transport() const { return {link_, &link_->master().transport()}; }
  // The simulated transmitter when it runs in this program, else null.
  const std::shared_ptr<sim::Simulator>& simulator() const { return sim_; }
  // The simulated device's state file kept up to date, or null (a
  // device in this program saved nowhere, a HART-IP device).
  PersistentSimulator* persistent() const { return persistent_.get(); }
  // The generic simulated device when it runs in this program, else null.
  const std::shared_ptr<sim::GenericDevice>& generic() const { return generic_; }
  const DeviceTarget& target() const { return target_; }

  // Lets time pass for a simulated transmitter (its clock; nothing for a
  // device with a clock of its own).
  void Advance(double seconds);
  // Writes the simulated device's state file (its requests save their
  // changes themselves; this keeps what moved with the time too); nothing
  // for other devices. std::runtime_error when the file cannot be written.
  void Save();

  // For a program that keeps the device open while other commands use it
  // too (ddhost serve): Release saves a simulated device's state when
  // something is not saved yet (the clock moved, a change made past its
  // requests) and lets its file go (also when the save fails, which it
  // throws then); Hold takes the file again, waiting up to `wait`
  // (DeviceBusy after), and when another command changed the file in the
  // meantime, reads it anew and returns true (DeviceSpecError, the file
  // let go again, for a state that cannot be read); a file nobody touched
  // is not read. Neither does anything for other devices, nor for a file
  // already held or let go.
  void Release();
  bool Hold(std::chrono::milliseconds wait = kSimStateWait);

 private:
  DeviceTarget target_;
  // Held from Open on, over the last Save.
  std::unique_ptr<SimStateLock> state_lock_;
  std::shared_ptr<sim::Simulator> sim_;
  std::shared_ptr<PersistentSimulator> persistent_;
  std::shared_ptr<sim::GenericDevice> generic_;
  std::shared_ptr<refhost::HartLink> link_;
  // The simulated clock moved since the last save (Advance).
  bool moved_ = false;
};

}  // namespace vlk::configurator
