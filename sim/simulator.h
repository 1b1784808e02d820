// The simulated transmitter: a radar level transmitter that answers HART
// frames in process, behind the same transport as a real device would be.
//
// It holds its identity and universal data, a primary variable and loop
// current that follow a slowly moving simulated level, the four device
// specific status bytes, every parameter of its 16-bit parameter index space
// in its wire type, and the linearisation and dip tables of 32 points each.
// It checks writes as the device does: unlock level in OperationCode,
// hardware write protection (OperationCode reads 57214) and overspill
// protection mode (OperationMode 1; OperationCode reads 57213), ranges and
// enumerations, data length. Writes set the configuration-changed flag;
// command 38 clears it; command 42 restarts the device.
//
// Time only moves when the owner calls Advance(). Faults (faults.h) are
// settings; every request received is logged. The state (not the faults, the
// log or the request count) can be saved to JSON and loaded again.
#pragma once

#include <array>
#include <cstdint>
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

namespace vlk::sim {

inline constexpr std::uint8_t kManufacturerId = 0x11;
inline constexpr std::uint8_t kDeviceType = 0x1F;
inline constexpr std::uint8_t kDeviceRevision = 1;
inline constexpr std::uint8_t kUniversalRevision = 5;
inline constexpr std::size_t kTablePoints = 32;
// Parameter indexes of the table points.
inline constexpr std::int32_t kLinFirstIndex = 212;
inline constexpr std::int32_t kDipFirstIndex = 468;
// OperationCode as the device reports it while locked.
inline constexpr std::int64_t kWriteProtectedCode = 57214;
inline constexpr std::int64_t kOverspillModeCode = 57213;

struct TablePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const TablePoint&, const TablePoint&) = default;
};
using Table = std::array<TablePoint, kTablePoints>;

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
  // Double, strings as String).
  ValueMap parameters;
  Table lin{};
  Table dip{};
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
  // A transmitter in its factory state, described by `description`
  // (Description::Shared() by default).
  explicit Simulator(std::shared_ptr<Description> description = nullptr);

  // hart::IFrameResponder: one request frame in, the reply (or nothing) out.
  std::optional<hart::DeviceReply> Respond(std::span<const std::uint8_t> request) override;
  std::optional<std::uint16_t> ConfigChangeCounter() const override { return state_.config_change_counter; }

  // Carries out one decoded request and returns the reply data (response
  // code and device status first), without faults, framing or logging.
  std::vector<std::uint8_t> Execute(std::uint8_t command, std::span<const std::uint8_t> data);

  // Time.
  SimClock& clock() { return clock_; }
  void Advance(std::int64_t micros) { clock_.Advance(micros); }

  Faults& faults() { return faults_; }
  const std::vector<LogEntry>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  std::uint64_t requests_received() const { return received_; }

  // State.
  DeviceState& state() { return state_; }
  const DeviceState& state() const { return state_; }
  // A parameter's value by name (also the live values such as MeasuredLevel).
  host::Variant Parameter(const std::string& name) const;
  // Sets a parameter directly, as the factory would: checked against the wire
  // type only (std::invalid_argument when it does not fit or is unknown).
  void SetParameter(const std::string& name, const host::Variant& value);
  // The simulated level right now, in the distance unit.
  double Level() const;
  // Power cycle: what command 42 does after replying.
  void Restart();

  // JSON form of the state; FromJson replaces the state or throws
  // std::invalid_argument naming what is wrong (and then changes nothing).
  nlohmann::json ToJson() const;
  void FromJson(const nlohmann::json& j);

  Description& description() { return *description_; }

 private:
  struct Reply;
  Reply Dispatch(std::uint8_t command, std::span<const std::uint8_t> data);
  std::uint8_t DeviceStatus();
  std::vector<std::uint8_t> Finish(const Reply& reply);

  std::int64_t EffectiveOperationCode() const;
  // 0 when a write at `level` is allowed now, else the response code.
  std::uint8_t WriteRefusal(WriteLevel level) const;
  // Validates and stores a parameter write; fills `stored` with the value
  // the reply echoes. Returns the response code (0 or a warning on success).
  std::uint8_t WriteParameter(const sim::Parameter& p, const host::Variant& value, host::Variant& echo);
  void AfterWrite(const std::string& name, const host::Variant& value);
  void UpdateTableStatus();
  // The configuration changed: the flag and the counter.
  void MarkConfigChanged();
  host::Variant LiveValue(const std::string& name) const;

  std::shared_ptr<Description> description_;
  DeviceState state_;
  SimClock clock_;
  Faults faults_;
  std::vector<LogEntry> log_;
  std::uint64_t received_ = 0;
};

}  // namespace vlk::sim
