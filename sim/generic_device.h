// A generic HART 7 device of another manufacturer and device type than the
// Altiro S: a flow meter that answers the universal commands in their
// revision 7 layouts and refuses every other command, the transmitter's own
// (172, 173) among them, with response code 64 "command not implemented".
// A host meets it to show that it serves any HART device through the
// universal commands, and sends it nothing a description of another device
// would send.
//
// Answered: 0 and 11 (identity), 1, 2, 3 (primary variable, loop current,
// dynamic variables), 9 (device variables), 12, 13, 20 (message, tag,
// descriptor, date, long tag), 14, 15, 16 (transducer, output, final
// assembly number), 17, 18, 22 (writes of the texts), 38 (reset the
// configuration-changed flag) and 48 (additional status). It has three
// device variables: volume flow (code 0, the primary variable, in m3/h),
// process temperature (1, degrees Celsius) and totalised volume (2, m3); the
// flow moves slowly with the device's clock.
//
// Like the transmitter it logs the last requests it received, keeps its state
// in JSON (with "profile": "generic", so that a state file says which device
// it is) and lets time pass only when its owner advances the clock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hart/transport.h"
#include "sim/clock.h"
#include "sim/simulator.h"

namespace vlk::sim {

// The profile name a state file of this device carries.
inline constexpr const char* kGenericProfile = "generic";

inline constexpr std::uint16_t kGenericManufacturerId = 0x60A5;
inline constexpr std::uint16_t kGenericDeviceType = 0xE2C7;  // expanded
inline constexpr std::uint8_t kGenericDeviceRevision = 3;
inline constexpr std::uint8_t kGenericUniversalRevision = 7;
inline constexpr std::uint8_t kGenericDeviceVariables = 3;
// Bytes of its command 48 reply.
inline constexpr std::size_t kGenericStatusBytes = 14;

struct GenericState {
  std::uint32_t device_id = 0x00A1B2;
  std::uint8_t polling_address = 0;
  std::string tag = "FT-201";
  std::string descriptor = "FLOW METER";
  std::string message = "GENERIC HART 7 DEVICE";
  std::string date = "2025-03-01";
  std::string long_tag = "FT-201 cooling water inlet";
  std::uint32_t final_assembly_number = 500123;
  std::uint16_t config_change_counter = 0;
  bool config_changed = false;
  bool cold_start = true;
  // The command 48 bytes: six device-specific, extended status, operating
  // mode, standardized status 0 and 1, analog channels saturated,
  // standardized status 2 and 3, analog channels fixed.
  std::array<std::uint8_t, kGenericStatusBytes> additional_status{};
};

class GenericDevice final : public hart::IFrameResponder {
 public:
  GenericDevice() = default;

  std::optional<hart::DeviceReply> Respond(std::span<const std::uint8_t> request) override;
  // Carries out one request: the reply data, response code and device
  // status first.
  std::vector<std::uint8_t> Execute(std::uint8_t command, std::span<const std::uint8_t> data);

  SimClock& clock() { return clock_; }
  void Advance(std::int64_t micros) { clock_.Advance(micros); }
  // The last Simulator::kDefaultLogCapacity requests.
  const std::deque<LogEntry>& log() const { return log_; }
  void ClearLog() { log_.clear(); }

  GenericState& state() { return state_; }
  const GenericState& state() const { return state_; }
  // The volume flow now (m3/h).
  double Flow() const;

  // The state as JSON; FromJson replaces it or throws std::invalid_argument
  // naming what is wrong (and then changes nothing).
  nlohmann::json ToJson() const;
  void FromJson(const nlohmann::json& j);
  // Counts the changes of what the state file keeps (writes, a reset
  // flag, a state read), so that its owner knows when to save.
  std::uint64_t state_changes() const { return changes_; }

 private:
  struct Reply {
    std::uint8_t code = 0;
    std::vector<std::uint8_t> data;
    bool silent = false;
  };
  Reply Dispatch(std::uint8_t command, std::span<const std::uint8_t> data);
  std::uint8_t DeviceStatus() const;
  void Changed();

  GenericState state_;
  SimClock clock_;
  std::deque<LogEntry> log_;
  void Log(LogEntry entry);
  std::uint64_t changes_ = 0;
  std::uint64_t received_ = 0;
};

// Whether a simulated device's state (as JSON) is the generic device's.
bool IsGenericState(const nlohmann::json& j);

}  // namespace vlk::sim
