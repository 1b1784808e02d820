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
// step, when the command is done (Save).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "hart/ip/device_spec.h"
#include "refhost/hart_link.h"
#include "sim/simulator.h"

namespace vlk::cli {

// A --device value that names no device or a state that cannot be used
// (exit status 2), as opposed to a device that does not answer.
class DeviceSpecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
  // Opens the device: reads the simulated transmitter's state, or opens the
  // HART-IP session. DeviceSpecError for an unusable state file,
  // std::runtime_error for a HART-IP device that cannot be reached.
  static std::unique_ptr<Device> Open(const DeviceTarget& target);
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

 private:
  DeviceTarget target_;
  std::shared_ptr<sim::Simulator> sim_;
  std::shared_ptr<refhost::HartLink> link_;
};

}  // namespace vlk::cli
