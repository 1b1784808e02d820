// The device the configurator talks to, as --device names it:
//
//   sim                  the built-in simulated transmitter, whose state lives in
//                        the user's state folder (sim.json under
//                        $XDG_STATE_HOME/ddhost, else ~/.local/state/ddhost)
//   sim:PATH             the same with its state in PATH; a path where no file
//                        is yet is a new transmitter in its factory state
//   hart-ip://HOST:PORT  a HART-IP device or gateway (or `ddhost simulate`)
//   serial:PATH[?...]    a HART modem at the serial port PATH, or a simulated
//                        line (`ddhost simulate --serial PATH`)
//
// On a multidrop line (or behind a gateway) the device is the one at the
// polling address the target names (0 unless told otherwise).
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

  const std::shared_ptr<refhost::HartLink>& link() const { return link_; }
  // The transport under the link, for what talks to every device on it (a
  // scan).
  std::shared_ptr<hart::ITransport> transport() const { return {link_, &link_->master().transport()}; }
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

 private:
  DeviceTarget target_;
  // Held from Open on, over the last Save.
  std::optional<SimStateLock> state_lock_;
  std::shared_ptr<sim::Simulator> sim_;
  std::shared_ptr<refhost::HartLink> link_;
};

}  // namespace vlk::configurator
