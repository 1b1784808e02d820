/*
 * Simulates the generic flow meter. Respond filters each frame through AcceptRequest, hands the
 * command to Dispatch, logs the request and frames the reply, while Execute runs Dispatch directly
 * with no addressing or logging. Dispatch derives every measured value from the device clock on
 * each call, so the same command returns other values once the owner advances time. Writes go
 * through Changed, which sets the configuration-changed flag and bumps both the counter and the
 * change count that tells the owner to save. ToJson and FromJson carry the state and the clock,
 * and FromJson validates into a temporary before replacing anything.
 */
#include "sim/generic_device.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>

#include "hart/encoding.h"
#include "hart/frame.h"
#include "hart/protocol.h"
#include "hart/universal.h"
#include "sim/frames.h"

namespace vlk::sim {
namespace {

// Written by ToJson and required verbatim by FromJson, so a state file in any other format is
// refused.
constexpr const char* kFormat = "vlk-sim-state/1";

// The flow moves around the middle of its range, once every five minutes.
constexpr double kUpperRange = 100.0;  // m3/h
constexpr double kLowerRange = 0.0;
constexpr double kFlowMiddle = 50.0;
constexpr double kFlowSwing = 30.0;
constexpr double kFlowPeriodSeconds = 300.0;
constexpr double kTemperature = 21.5;    // degC
constexpr double kVolumeAtStart = 1250;  // m3
constexpr double kCurrentMin = 3.8, kCurrentMax = 20.5;

// Unit codes, device variable classifications and status.
constexpr std::uint8_t kUnitCubicMetresPerHour = 19;
constexpr std::uint8_t kUnitDegreesCelsius = 32;
constexpr std::uint8_t kUnitCubicMetres = 43;
constexpr std::uint8_t kUnitMilliamperes = 39;
constexpr std::uint8_t kUnitPercent = 57;
constexpr std::uint8_t kUnitNotUsed = 250;
constexpr std::uint8_t kClassTemperature = 64;
constexpr std::uint8_t kClassVolumetricFlow = 66;
constexpr std::uint8_t kClassVolume = 68;
constexpr std::uint8_t kStatusGood = 0xC0;
constexpr std::uint8_t kStatusBadConstant = 0x30;
// Device variable codes that stand for the dynamic variables and the loop.
constexpr std::uint8_t kCodePercentRange = 244;
constexpr std::uint8_t kCodeLoopCurrent = 245;
constexpr std::uint8_t kCodePrimary = 246;
constexpr std::uint8_t kConfigCounterMismatch = 9;
constexpr std::uint8_t kHardwareRevision = 1;
constexpr std::uint8_t kSoftwareRevision = 2;
constexpr std::uint8_t kPreambles = 5;
constexpr std::uint8_t kProfileProcessAutomation = 1;

// Appends v in the wire encoding of a Float, passing it to the encoder as a Variant double.
void PutFloat(std::vector<std::uint8_t>& out, double v) {
  auto b = hart::EncodeValue(hart::WireType::Float(), host::Variant::Double(v));
  out.insert(out.end(), b->begin(), b->end());
}

// Appends the low 16 bits of v, most significant byte first; higher bits are dropped, so 0x12345
// gives 0x23 0x45.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Appends the low 24 bits, most significant byte first: 0x00A1B2 gives 0x00 0xA1 0xB2.
void Put24(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  Put16(out, v & 0xFFFF);
}

// Reads key as a 64-bit integer and checks it against min..max before narrowing to T, so an
// out-of-range value throws instead of wrapping; a missing key, a floating-point number or a text
// throws too.
template <class T>
T Number(const nlohmann::json& j, const char* key, std::int64_t min, std::int64_t max) {
  if (!j.contains(key) || !j.at(key).is_number_integer())
    throw std::invalid_argument(fmt::format("device state: \"{}\" must be an integer", key));
  const auto n = j.at(key).get<std::int64_t>();
  if (n < min || n > max)
    throw std::invalid_argument(fmt::format("device state: \"{}\" = {} outside {}..{}", key, n, min, max));
  return static_cast<T>(n);
}

bool Flag(const nlohmann::json& j, const char* key) {
  if (!j.contains(key) || !j.at(key).is_boolean())
    throw std::invalid_argument(fmt::format("device state: \"{}\" must be true or false", key));
  return j.at(key).get<bool>();
}

// A text the device's own write would take: checked by the request it
// makes.
std::string Text(const nlohmann::json& j, const char* key) {
  // Only the JSON type is checked here; FromJson checks the content by running the texts through
  // the encoders.
  if (!j.contains(key) || !j.at(key).is_string())
    throw std::invalid_argument(fmt::format("device state: \"{}\" must be a text", key));
  return j.at(key).get<std::string>();
}

}  // namespace

// Looks only at the profile and not at the format, so FromJson checks the format separately before
// calling this.
bool IsGenericState(const nlohmann::json& j) {
  return j.is_object() && j.contains("profile") && j.at("profile") == kGenericProfile;
}

// A sine of the clock time: 50 at 0 s, a peak of 80 at 75 s, a low of 20 at 225 s, repeating every
// 300 s.
double GenericDevice::Flow() const {
  return kFlowMiddle + kFlowSwing * std::sin(2 * std::numbers::pi * clock_.now_seconds() / kFlowPeriodSeconds);
}

// Built afresh for each reply; the more-status bit stays set while any additional status byte is
// non-zero.
std::uint8_t GenericDevice::DeviceStatus() const {
  std::uint8_t s = 0;
  if (state_.config_changed) s |= hart::kStatusConfigChanged;
  if (state_.cold_start) s |= hart::kStatusColdStart;
  if (std::any_of(state_.additional_status.begin(), state_.additional_status.end(), [](auto b) { return b != 0; }))
    s |= hart::kStatusMoreStatus;
  return s;
}

void GenericDevice::Log(LogEntry entry) {
  // Drops the oldest entry once the log holds kDefaultLogCapacity, so only the most recent
  // requests are kept.
  if (log_.size() >= Simulator::kDefaultLogCapacity) log_.pop_front();
  log_.push_back(std::move(entry));
}

void GenericDevice::Changed() {
  state_.config_changed = true;
  // The 16-bit cast makes the counter wrap from 65535 to 0.
  state_.config_change_counter = static_cast<std::uint16_t>(state_.config_change_counter + 1);
  ++changes_;
}

std::optional<hart::DeviceReply> GenericDevice::Respond(std::span<const std::uint8_t> request) {
  // The long address is made of the two bytes of the expanded device type and the 24-bit device
  // ID.
  const auto me = hart::Address::Long(static_cast<std::uint8_t>(kGenericDeviceType >> 8),
                                      static_cast<std::uint8_t>(kGenericDeviceType & 0xFF), state_.device_id);
  const auto accepted = AcceptRequest(request, me, state_.polling_address, clock_.now_micros(),
                                      [this](LogEntry e) { Log(std::move(e)); });
  if (!accepted) return std::nullopt;
  const hart::Frame& frame = accepted->frame;
  // received_ counts accepted frames only, starting at 1; frames for other devices and unreadable
  // frames do not advance it.
  LogEntry entry{++received_, clock_.now_micros(), frame.command, frame.data, std::nullopt, true, {}};
  Reply reply = Dispatch(frame.command, frame.data);
  // A silent result, from command 11 with another tag, is logged without a response code and
  // produces no frame.
  if (reply.silent) {
    entry.note = "not answered";
    entry.reply_sent = false;
    Log(std::move(entry));
    return std::nullopt;
  }
  entry.response_code = reply.code;
  Log(std::move(entry));
  std::vector<std::uint8_t> data{reply.code, DeviceStatus()};
  data.insert(data.end(), reply.data.begin(), reply.data.end());
  // Cold start is cleared only after an answer, so the first answered request reports it and later
  // ones do not; a silent command 11 leaves it set.
  state_.cold_start = false;
  return hart::DeviceReply{ReplyFrame(*accepted, std::move(data), kPreambles), 0};
}

// Uses the same dispatch and status byte as Respond but skips address filtering, logging and the
// received count; a silent result yields just the code and status bytes.
std::vector<std::uint8_t> GenericDevice::Execute(std::uint8_t command, std::span<const std::uint8_t> data) {
  Reply reply = Dispatch(command, data);
  std::vector<std::uint8_t> out{reply.code, DeviceStatus()};
  out.insert(out.end(), reply.data.begin(), reply.data.end());
  state_.cold_start = false;
  return out;
}

GenericDevice::Reply GenericDevice::Dispatch(std::uint8_t command, std::span<const std::uint8_t> data) {
  Reply r;
  auto fail = [&](std::uint8_t code) {
    r.code = code;
    r.data.clear();
    return r;
  };
  // All values come from one clock reading per request: at a flow of 50, percent is 50 and current
  // is 4 + 16 × 0.5 = 12 mA; while flow stays within 20..80 the clamp to 3.8..20.5 never binds.
  const double flow = Flow();
  const double percent = (flow - kLowerRange) / (kUpperRange - kLowerRange) * 100.0;
  const double current = std::clamp(4.0 + 16.0 * percent / 100.0, kCurrentMin, kCurrentMax);
  // Volume grows at the middle flow rate rather than the momentary one: after one hour it is 1250
  // + 50 = 1300 m3.
  const double volume = kVolumeAtStart + kFlowMiddle * clock_.now_seconds() / 3600.0;
  struct Variable {
    std::uint8_t classification, unit;
    double value;
  };
  // The array index is the device variable code: 0 flow, 1 temperature, 2 volume.
  const Variable variables[kGenericDeviceVariables] = {
      {kClassVolumetricFlow, kUnitCubicMetresPerHour, flow},
      {kClassTemperature, kUnitDegreesCelsius, kTemperature},
      {kClassVolume, kUnitCubicMetres, volume},
  };
  // Shared by commands 0 and 11, so both return identical identity bytes.
  auto identity = [&] {
    r.data = {254,
              static_cast<std::uint8_t>(kGenericDeviceType >> 8),
              static_cast<std::uint8_t>(kGenericDeviceType & 0xFF),
              kPreambles,
              kGenericUniversalRevision,
              kGenericDeviceRevision,
              kSoftwareRevision,
              static_cast<std::uint8_t>(kHardwareRevision << 3),
              0};
    Put24(r.data, state_.device_id);
    r.data.push_back(kPreambles);
    r.data.push_back(kGenericDeviceVariables);
    Put16(r.data, state_.config_change_counter);
    // The extended status byte is slot 6 of additional_status, following the layout described on
    // GenericState.
    r.data.push_back(state_.additional_status[6]);
    Put16(r.data, kGenericManufacturerId);
    Put16(r.data, kGenericManufacturerId);
    r.data.push_back(kProfileProcessAutomation);
  };
  switch (command) {
    case 0: identity(); return r;
    case 11: {
      if (data.size() < 6) return fail(hart::kResponseTooFewBytes);
      // Compares the request's first six bytes, unpacked, with the tag packed as eight characters
      // and unpacked; a mismatch is silence rather than an error, so only the device carrying that
      // tag answers.
      if (hart::UnpackAscii(data.first(6)) != hart::UnpackAscii(*hart::PackAscii(state_.tag, 8))) {
        r.silent = true;
        return r;
      }
      identity();
      return r;
    }
    case 1:
      r.data.push_back(kUnitCubicMetresPerHour);
      PutFloat(r.data, flow);
      return r;
    case 2:
      PutFloat(r.data, current);
      PutFloat(r.data, percent);
      return r;
    // Loop current first, then the unit and value of each of the three device variables in code
    // order.
    case 3:
      PutFloat(r.data, current);
      for (const auto& v : variables) {
        r.data.push_back(v.unit);
        PutFloat(r.data, v.value);
      }
      return r;
    case 9: {
      if (data.empty()) return fail(hart::kResponseTooFewBytes);
      // A request with more codes than the revision allows is refused as an invalid selection, not
      // truncated.
      if (data.size() > hart::DeviceVariablesPerRequest(kGenericUniversalRevision))
        return fail(hart::kResponseInvalidSelection);
      r.data.push_back(state_.additional_status[6]);
      for (const std::uint8_t code : data) {
        std::optional<Variable> v;
        if (code < kGenericDeviceVariables) v = variables[code];
        // Codes from 246 upward alias the same three variables, so 247 reads the temperature just
        // like code 1.
        if (code >= kCodePrimary && code < kCodePrimary + kGenericDeviceVariables) v = variables[code - kCodePrimary];
        if (code == kCodePercentRange) v = Variable{0, kUnitPercent, percent};
        if (code == kCodeLoopCurrent) v = Variable{0, kUnitMilliamperes, current};
        // An unknown code is still echoed back with classification 0, the not-used unit, NaN and a
        // bad-constant status, and the request as a whole still succeeds.
        r.data.push_back(code);
        r.data.push_back(v ? v->classification : 0);
        r.data.push_back(v ? v->unit : kUnitNotUsed);
        PutFloat(r.data, v ? v->value : std::nan(""));
        r.data.push_back(v ? kStatusGood : kStatusBadConstant);
      }
      // Time of day in units of 1/32 ms: milliseconds since midnight on the device clock, times
      // 32, wrapping at 24 h; it is written as four bytes, most significant first.
      const auto millis = static_cast<std::uint64_t>(clock_.now_micros() / 1000) % (24ULL * 3600 * 1000);
      const auto time = static_cast<std::uint32_t>(millis * 32);
      r.data.push_back(static_cast<std::uint8_t>(time >> 24));
      Put24(r.data, time & 0xFFFFFF);
      return r;
    }
    case 12: r.data = *hart::EncodeMessage(state_.message); return r;
    case 13: r.data = *hart::EncodeTagDescriptorDate(state_.tag, state_.descriptor, state_.date); return r;
    case 14:
      Put24(r.data, state_.device_id);
      r.data.push_back(kUnitCubicMetresPerHour);
      PutFloat(r.data, 200.0);
      PutFloat(r.data, 0.0);
      PutFloat(r.data, 5.0);
      return r;
    // The reported range uses the same constants as the percent calculation, so a host that scales
    // by them gets 50 % at 50 m3/h.
    case 15:
      r.data = {0, 0, kUnitCubicMetresPerHour};
      PutFloat(r.data, kUpperRange);
      PutFloat(r.data, kLowerRange);
      PutFloat(r.data, 1.0);
      r.data.push_back(0);    // not write protected
      r.data.push_back(250);  // reserved
      r.data.push_back(0);    // analog channel flags
      return r;
    case 16: Put24(r.data, state_.final_assembly_number); return r;
    case 17: {
      auto message = hart::DecodeMessage(data);
      // Any request that does not decode as a message is answered with the too-few-bytes code,
      // whatever its actual fault.
      if (!message) return fail(hart::kResponseTooFewBytes);
      state_.message = *message;
      Changed();
      r.data = *hart::EncodeMessage(state_.message);
      return r;
    }
    case 18: {
      auto t = hart::DecodeTagDescriptorDate(data);
      if (!t) return fail(hart::kResponseTooFewBytes);
      // A request whose tag and descriptor decode but whose date does not is refused as an invalid
      // selection and changes nothing.
      if (!t->date) return fail(hart::kResponseInvalidSelection);
      state_.tag = t->tag;
      state_.descriptor = t->descriptor;
      state_.date = *t->date;
      Changed();
      r.data = *hart::EncodeTagDescriptorDate(state_.tag, state_.descriptor, state_.date);
      return r;
    }
    case 20: r.data = *hart::EncodeLongTag(state_.long_tag); return r;
    case 22: {
      auto tag = hart::DecodeLongTag(data);
      if (!tag) return fail(hart::kResponseTooFewBytes);
      state_.long_tag = *tag;
      Changed();
      r.data = *hart::EncodeLongTag(state_.long_tag);
      return r;
    }
    case 38:
      // The counter is compared only when the request carries two bytes, so an empty request
      // always resets the flag; with a counter of 5, a request of 00 05 resets it and 00 04 fails
      // with code 9.
      if (data.size() >= 2 && ((data[0] << 8) | data[1]) != state_.config_change_counter)
        return fail(kConfigCounterMismatch);
      state_.config_changed = false;
      // Counts as a change to save but skips Changed, so the counter itself stays as it is.
      ++changes_;
      Put16(r.data, state_.config_change_counter);
      return r;
    case 48: r.data.assign(state_.additional_status.begin(), state_.additional_status.end()); return r;
    default: return fail(hart::kResponseNotImplemented);
  }
}

nlohmann::json GenericDevice::ToJson() const {
  nlohmann::json j;
  j["format"] = kFormat;
  j["profile"] = kGenericProfile;
  j["device_id"] = state_.device_id;
  j["polling_address"] = state_.polling_address;
  j["tag"] = state_.tag;
  j["descriptor"] = state_.descriptor;
  j["message"] = state_.message;
  j["date"] = state_.date;
  j["long_tag"] = state_.long_tag;
  j["final_assembly_number"] = state_.final_assembly_number;
  j["config_change_counter"] = state_.config_change_counter;
  j["config_changed"] = state_.config_changed;
  j["cold_start"] = state_.cold_start;
  j["additional_status"] = state_.additional_status;
  j["clock_micros"] = clock_.now_micros();
  return j;
}

void GenericDevice::FromJson(const nlohmann::json& j) {
  // Every check fills the local s, and state_ and the clock are assigned only at the end, so any
  // throw leaves the device as it was.
  if (!j.is_object()) throw std::invalid_argument("device state: not a JSON object");
  if (!j.contains("format") || j.at("format") != kFormat)
    throw std::invalid_argument(fmt::format("device state: \"format\" must be \"{}\"", kFormat));
  if (!IsGenericState(j))
    throw std::invalid_argument(fmt::format("device state: \"profile\" must be \"{}\"", kGenericProfile));
  GenericState s;
  s.device_id = Number<std::uint32_t>(j, "device_id", 0, 0xFFFFFF);
  s.polling_address = Number<std::uint8_t>(j, "polling_address", 0, hart::kMaxPollingAddress);
  s.tag = Text(j, "tag");
  s.descriptor = Text(j, "descriptor");
  s.message = Text(j, "message");
  s.date = Text(j, "date");
  s.long_tag = Text(j, "long_tag");
  // Each text goes through the same encoder that its reply command uses, so a text the encoder
  // refuses fails the load here instead of in a later reply.
  if (auto ok = hart::EncodeTagDescriptorDate(s.tag, s.descriptor, s.date); !ok)
    throw std::invalid_argument("device state: " + ok.error());
  if (auto ok = hart::EncodeMessage(s.message); !ok)
    throw std::invalid_argument("device state: message: " + ok.error());
  if (auto ok = hart::EncodeLongTag(s.long_tag); !ok)
    throw std::invalid_argument("device state: long_tag: " + ok.error());
  s.final_assembly_number = Number<std::uint32_t>(j, "final_assembly_number", 0, 0xFFFFFF);
  s.config_change_counter = Number<std::uint16_t>(j, "config_change_counter", 0, 0xFFFF);
  s.config_changed = Flag(j, "config_changed");
  s.cold_start = Flag(j, "cold_start");
  // A missing key becomes a null JSON value, which fails the array check with the same message.
  const auto& status = j.contains("additional_status") ? j.at("additional_status") : nlohmann::json();
  if (!status.is_array() || status.size() != kGenericStatusBytes)
    throw std::invalid_argument(
        fmt::format("device state: \"additional_status\" must be an array of {} bytes", kGenericStatusBytes));
  for (std::size_t i = 0; i < kGenericStatusBytes; ++i) {
    // Each byte is range-checked as a 64-bit integer before narrowing, so 256 or -1 throws instead
    // of wrapping.
    if (!status[i].is_number_integer() || status[i].get<std::int64_t>() < 0 || status[i].get<std::int64_t>() > 255)
      throw std::invalid_argument(fmt::format("device state: \"additional_status\" byte {} must be 0..255", i));
    s.additional_status[i] = status[i].get<std::uint8_t>();
  }
  // A negative clock is refused; the clock is applied only after the state has been replaced.
  const auto clock = Number<std::int64_t>(j, "clock_micros", 0, INT64_MAX);
  state_ = std::move(s);
  ++changes_;
  clock_.Set(clock);
}

}  // namespace vlk::sim
