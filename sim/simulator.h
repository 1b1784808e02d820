// The simulated transmitter: a radar level transmitter that answers HART
// frames in process, behind the same transport as a real device would be.
//
// It holds its identity and universal data, the four device specific status
// bytes, every parameter of its 16-bit parameter index space in its wire
// type, and the linearisation and dip tables of 32 points each. Values that
// carry a unit are kept in the base unit of their quantity (lengths in
// metres; see units.h) and read and written in the unit their unit variable
// holds, so a change of unit converts every value that follows it.
//
// A scenario (process.h) moves the product surface; the measuring chain
// turns it into distance, level (damped by OutputDamping), the primary value
// (through the linearisation), percent of range and the loop current, and
// raises and clears the status bits and error codes of what happens: a lost
// echo after its delay, a level within the safety distance, a linearisation
// that cannot be used, a simulation. Faults injected into the status bytes
// (state().xmtr_status) are reported on top of those.
//
// It checks writes as the device does: unlock level in OperationCode,
// hardware write protection (OperationCode reads 57214) and overspill
// protection mode (OperationMode 1; OperationCode reads 57213), ranges and
// enumerations in the unit shown, the plausibility of the calibration in
// metres, data length. Writes set the configuration-changed flag; command 38
// clears it; command 42 restarts the device.
//
// Time only moves when the owner calls Advance(). Faults (faults.h) are
// settings. The last requests received are logged (the last
// kDefaultLogCapacity unless the owner sets another size; a test that needs
// every request sets kWholeLog), so that a transmitter that runs for days
// does not grow. The state (not the faults, the log or the request count)
// can be saved to JSON and loaded again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hart/frame.h"
#include "hart/transport.h"
#include "sim/clock.h"
#include "sim/description.h"
#include "sim/faults.h"
#include "sim/process.h"
#include "sim/tables.h"
#include "sim/units.h"

namespace vlk::sim {

inline constexpr std::uint8_t kManufacturerId = 0x11;
inline constexpr std::uint8_t kDeviceType = 0x1F;
inline constexpr std::uint8_t kDeviceRevision = 1;
inline constexpr std::uint8_t kUniversalRevision = 5;
// Parameter indexes of the table points.
inline constexpr std::int32_t kLinFirstIndex = 212;
inline constexpr std::int32_t kDipFirstIndex = 468;
// OperationCode as the device reports it while locked.
inline constexpr std::int64_t kWriteProtectedCode = 57214;
inline constexpr std::int64_t kOverspillModeCode = 57213;

// The measuring chain between two moments: what it measured, and the timers
// and latches of its conditions. Lengths in metres, times on the simulator's
// clock.
struct ChainState {
  std::int64_t time_micros = 0;  // the moment the chain was brought to
  double level = 0;              // measured level after damping, before the offset
  double raw_distance = 0;       // the distance of the last usable echo
  double echo_quality = 0;       // dB; 0 while no echo is usable
  double speed = 0;              // how fast the measured level moves, m/s
  std::optional<std::int64_t> echo_lost_since;
  std::optional<std::int64_t> echo_back_since;  // the echo is back while the lost-echo error stands
  bool lost_echo = false;                       // the lost-echo error stands
  bool safety_latched = false;                  // the level reached the safety distance; held until acknowledged
  double last_current = 4.0;                    // the loop current before an alarm (for "hold")
  std::int32_t error = 0;                       // the code of the conditions' present error (0 none)
  friend bool operator==(const ChainState&, const ChainState&) = default;
};

// Everything that makes up the device between two sessions.
struct DeviceState {
  std::uint32_t device_id = 0x01E240;  // 123456
  std::uint8_t polling_address = 0;
  std::uint8_t request_preambles = 5;
  std::uint8_t response_preambles = 5;
  std::uint8_t software_revision = 1;
  std::uint8_t hardware_revision = 1;
  std::uint8_t physical_signaling = 0;  // Bell 202 current
  std::uint8_t device_flags = 0;
  std::string tag = "LT-101";
  std::string descriptor = "TANK 1 LEVEL";
  std::string message = "SIMULATED TRANSMITTER";
  std::string date = "2024-01-15";
  std::uint32_t final_assembly_number = 320001;
  std::uint8_t burst_command = 1;
  std::uint8_t burst_mode = 0;
  std::array<std::uint8_t, 4> xmtr_status{};
  bool config_changed = false;
  // One more for every change of the configuration (16 bits, wrapping).
  std::uint16_t config_change_counter = 0;
  bool cold_start = true;
  // The hardware lock switch.
  bool write_protect = false;
  // Loop current fixed by command 40 (mA); nothing while it follows the level.
  std::optional<double> fixed_current;
  // Parameters by variable name, in their host form (numbers as Long or
  // Double, strings as String); a value with a unit in its base unit.
  ValueMap parameters;
  // Table points in base units: linearisation level (m) to customer value,
  // dip table distance (m) to dipped level (m).
  Table lin{};
  Table dip{};
  // The process in front of the device, and the measuring chain.
  Scenario scenario;
  ChainState chain;
};

// One request as the device received it.
struct LogEntry {
  std::uint64_t number = 0;  // 1-based request count
  std::int64_t time_micros = 0;
  std::uint8_t command = 0;
  std::vector<std::uint8_t> request;          // request data bytes
  std::optional<std::uint8_t> response_code;  // nothing: not carried out (no reply)
  bool reply_sent = false;                    // false: lost by a fault
  std::string note;
};

class Simulator final : public hart::IFrameResponder {
 public:
  // Requests the log keeps unless told otherwise, and the size that keeps
  // them all.
  static constexpr std::size_t kDefaultLogCapacity = 1024;
  static constexpr std::size_t kWholeLog = std::numeric_limits<std::size_t>::max();

  // A transmitter in its factory state, described by `description`
  // (Description::Shared() by default).
  explicit Simulator(std::shared_ptr<Description> description = nullptr);

  // hart::IFrameResponder: one request frame in, the reply (or nothing) out.
  std::optional<hart::DeviceReply> Respond(std::span<const std::uint8_t> request) override;
  std::optional<std::uint16_t> ConfigChangeCounter() const override { return state_.config_change_counter; }

  // Carries out one decoded request and returns the reply data (response
  // code and device status first), without faults, framing or logging.
  std::vector<std::uint8_t> Execute(std::uint8_t command, std::span<const std::uint8_t> data);

  // Time. Advance() moves the clock and the measuring chain with it (a clock
  // moved by other means is caught up with at the next request).
  SimClock& clock() { return clock_; }
  void Advance(std::int64_t micros);

  // The process: the scenario starts now, and the chain starts afresh at its
  // level (no damping to wait for, no timer running).
  void SetScenario(Scenario scenario);
  const Scenario& scenario() const { return state_.scenario; }

  Faults& faults() { return faults_; }
  // The last requests received, oldest first.
  const std::deque<LogEntry>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // How many requests the log keeps; a smaller size lets the oldest go now.
  void set_log_capacity(std::size_t requests);
  std::size_t log_capacity() const { return log_capacity_; }
  std::uint64_t requests_received() const { return received_; }

  // State.
  DeviceState& state() { return state_; }
  const DeviceState& state() const { return state_; }
  // A parameter's value by name as the device reports it, in its unit (also
  // the live values such as MeasuredLevel).
  host::Variant Parameter(const std::string& name) const;
  // Sets a parameter directly, as the factory would, in the unit it is shown
  // in: checked against the wire type only (std::invalid_argument when it
  // does not fit or is unknown). A unit variable converts what follows it.
  void SetParameter(const std::string& name, const host::Variant& value);
  // The true level of the process right now (the simulation value while the
  // level is simulated), in the distance unit.
  double Level() const;
  // Power cycle: what command 42 does after replying.
  void Restart();

  // Counts the changes of the stored state (what ToJson holds) made by
  // requests, SetParameter, Restart and FromJson: an owner that keeps the
  // state elsewhere saves it again when the count has moved. Requests that
  // only read leave it alone. Changes made through state() are not counted.
  std::uint64_t state_changes() const { return changes_; }

  // JSON form of the state; FromJson replaces the state or throws
  // std::invalid_argument naming what is wrong (and then changes nothing).
  nlohmann::json ToJson() const;
  void FromJson(const nlohmann::json& j);

  Description& description() { return *description_; }

 private:
  struct Reply;
  Reply Dispatch(std::uint8_t command, std::span<const std::uint8_t> data);
  Reply Command(std::uint8_t command, std::span<const std::uint8_t> data);
  std::uint8_t DeviceStatus();
  void Log(LogEntry entry);
  std::vector<std::uint8_t> Finish(const Reply& reply);

  // What the chain shows at this moment.
  struct Outputs {
    double level = 0;     // measured level (m), with the offset
    double distance = 0;  // measured distance (m)
    double value = 0;     // primary value, in the customer unit's base unit
    double lower = 0;     // primary value of 0 % and of 100 %
    double upper = 0;
    double percent = 0;
    double current = 4;      // mA
    bool alarm = false;      // the output shows an alarm
    bool fixed = false;      // the current is fixed or simulated
    bool saturated = false;  // the current is held at a limit of the output stage
    bool in_safety_distance = false;
    std::array<std::uint8_t, 4> status{};  // device-specific status bytes
    std::int32_t error = 0;                // the code the present error names; 0 none
  };
  Outputs Compute() const;
  // The primary value of a level (or ullage) `x` in metres, in base units.
  double ValueOf(double x) const;

  // Stored values: numbers in base units.
  double Base(std::string_view name) const;
  std::int64_t Int(std::string_view name) const;
  void SetBase(const std::string& name, double value);
  const units::Unit* UnitOf(const sim::Parameter& p) const;
  host::Variant Shown(const sim::Parameter& p, const host::Variant& stored) const;
  host::Variant Stored(const sim::Parameter& p, const host::Variant& shown) const;
  ValueMap ShownValues() const;
  // A unit variable changed from `old_code`: what follows it.
  void UnitChanged(const std::string& unit_variable, std::int64_t old_code);
  // The other name of a value the device keeps under two names gets it too.
  void SameValueFollows(const std::string& name);
  void SetUnit(const std::string& unit_variable, std::int64_t code);

  // The measuring chain.
  void CatchUp();
  void Step(std::int64_t to_micros);
  void RestartChain();
  void Evaluate();
  Surface SurfaceNow() const;

  std::int64_t EffectiveOperationCode() const;
  // 0 when a write at `level` is allowed now, else the response code.
  std::uint8_t WriteRefusal(WriteLevel level) const;
  // Validates and stores a parameter write; fills `stored` with the value
  // the reply echoes. Returns the response code (0 or a warning on success).
  std::uint8_t WriteParameter(const sim::Parameter& p, const host::Variant& value, host::Variant& echo);
  // 0, or the response code that refuses a calibration the device cannot use.
  std::uint8_t Plausibility(const std::string& name, double base) const;
  void AfterWrite(const std::string& name, const host::Variant& value, const host::Variant& before);
  // The configuration changed: the flag and the counter.
  void MarkConfigChanged();
  host::Variant LiveValue(const std::string& name) const;

  std::shared_ptr<Description> description_;
  DeviceState state_;
  SimClock clock_;
  Faults faults_;
  std::deque<LogEntry> log_;
  std::size_t log_capacity_ = kDefaultLogCapacity;
  std::uint64_t received_ = 0;
  std::uint64_t changes_ = 0;
};

}  // namespace vlk::sim
