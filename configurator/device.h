// The device the configurator talks to, as --device names it:
//
//   sim                  the built-in simulated transmitter, whose state lives in
//                        the user's state folder (sim.json under
//                        $XDG_STATE_HOME/ddhost, else ~/.local/state/ddhost)
//   sim:PATH             the same with its state in PATH; a path where no file
//                        is yet is a new transmitter in its factory state
//   hart-ip://HOST:PORT  a HART-IP device or gateway (or `ddhost simulate`)
//
// A simulated transmitter keeps its state between commands like a real one:
// the state file is read when the device is opened and written again, in one
// step, when the command is done (Save). From the read to the write the
// command holds the file (SimStateLock): a second ddhost on the same file
// waits for the first, rather than write back a state that misses what the
// first did.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "configurator/files.h"
#include "hart/ip/device_spec.h"
#include "refhost/hart_link.h"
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
// naming the file; DeviceSpecError when the lock file cannot be made.
// LoadSimulator and SaveSimulator take no lock themselves: hold one from the
// load to the save.
class SimStateLock {
 public:
  explicit SimStateLock(const std::string& state_path, std::chrono::milliseconds wait = kSimStateWait,
                        const std::function<void()>& waiting = {});
  const std::string& state_path() const { return state_path_; }

 private:
  std::string state_path_;
  std::optional<FileLock> lock_;
};

struct DeviceTarget {
  // The simulated transmitter: its state file (never empty).
  std::optional<std::string> state_path;
  // The state file is the default one in the user's state folder.
  bool default_state = false;
  // A HART-IP device.
  std::optional<hart::ip::HartIpSpec> hart_ip;
  // As the user wrote it.
  std::string text;
};

// Reads a --device value. DeviceSpecError says what is wrong: no device, a
// state folder that cannot be found (no $XDG_STATE_HOME or $HOME for `sim`),
// a state file whose folder does not exist.
DeviceTarget ParseDeviceTarget(std::string_view text);

// The default state file of the simulated transmitter; DeviceSpecError when
// the user's state folder cannot be found.
std::string DefaultSimStatePath();

// Reads a simulated transmitter's state file: the factory state when there
// is no file at `path`. DeviceSpecError naming the path for a file that is
// no state of the simulated transmitter (which is then left as it is).
std::shared_ptr<sim::Simulator> LoadSimulator(const std::string& path);
// Writes the state in one step (0600: the state holds the access code).
void SaveSimulator(const sim::Simulator& sim, const std::string& path);

// An open device.
class Device {
 public:
  // Opens the device: holds the simulated transmitter's state file (until
  // the Device goes) and reads it, or opens the HART-IP session.
  // DeviceSpecError for an unusable state file, DeviceBusy for one another
  // ddhost holds longer than kSimStateWait, std::runtime_error for a HART-IP
  // device that cannot be reached.
  static std::unique_ptr<Device> Open(const DeviceTarget& target);
  // The same, calling `waiting` once when another ddhost holds the state
  // file and the command has to wait for it.
  static std::unique_ptr<Device> Open(const DeviceTarget& target, const std::function<void()>& waiting);
  // A device in this program, for tests and tools: the simulated
  // transmitter given, saved nowhere.
  static std::unique_ptr<Device> InProcess(std::shared_ptr<sim::Simulator> simulator);

  const std::shared_ptr<refhost::HartLink>& link() const { return link_; }
  // The simulated transmitter when it runs in this program, else null.
  const std::shared_ptr<sim::Simulator>& simulator() const { return sim_; }
  const DeviceTarget& target() const { return target_; }

  // Lets time pass for a simulated transmitter (its clock; nothing for a
  // device with a clock of its own).
  void Advance(double seconds);
  // Writes the simulated transmitter's state file (a default one's folder is
  // made first); nothing for other devices. std::runtime_error when the file
  // cannot be written.
  void Save();

  // For a program that keeps the device open while other commands use it
  // too (ddhost serve): Release saves a simulated transmitter's state and
  // lets its file go (also when the save fails, which it throws then); Hold
  // takes the file again, waiting up to `wait`
  // (DeviceBusy after), and when another command changed the state in the
  // meantime, reads it anew and returns true (DeviceSpecError, the file
  // let go again, for a state that cannot be read). Neither does anything
  // for other devices, nor for a file already held or let go.
  void Release();
  bool Hold(std::chrono::milliseconds wait = kSimStateWait);

 private:
  DeviceTarget target_;
  // Held from Open on, over the last Save.
  std::optional<SimStateLock> state_lock_;
  std::shared_ptr<sim::Simulator> sim_;
  std::shared_ptr<refhost::HartLink> link_;
};

}  // namespace vlk::configurator
