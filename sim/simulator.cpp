#include "sim/simulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>

#include "hart/encoding.h"
#include "hart/protocol.h"

namespace vlk::sim {

using host::Variant;

namespace {

// How the level moves: around the middle of the span, by 40 % of the span
// either way, once every ten minutes.
constexpr double kLevelPeriodSeconds = 600.0;
constexpr double kLevelSwing = 0.4;
// Loop current limits of the output stage.
constexpr double kCurrentMin = 3.8;
constexpr double kCurrentMax = 20.5;

// Factory settings that differ from zero. Every other parameter starts at 0
// or an empty text; each value lies within the range or among the entries
// the description gives its parameter.
struct Default {
  const char* name;
  double number;
  const char* text;
};
constexpr Default kFactorySettings[] = {
    {"DistanceUnit", 45, nullptr},  // m
    {"CustomerUnit", 45, nullptr},  // m
    {"EmptyCalibration", 10.0, nullptr},
    {"FullCalibration", 8.0, nullptr},
    {"AbsMaxMessDist", 20.0, nullptr},
    {"AbsMaxMessDistMmInch", 20000, nullptr},
    {"EditRangeMaxSampleDist", 20.0, nullptr},
    {"PHYEditRngMaxSampleDist", 20.0, nullptr},
    {"BlockingDistance", 0.3, nullptr},
    {"OutputDamping", 5.0, nullptr},
    {"Preambles", 5, nullptr},
    {"CurOutputOnAlarm", 0, nullptr},  // MAX (22 mA)
    {"OutputOnAlarmValue", 22.0, nullptr},
    {"SimulationValueCurrent", 4.0, nullptr},
    {"FixedCurrentValue", 4.0, nullptr},
    {"TubeDiameter", 100.0, nullptr},
    {"BackToHome", 900, nullptr},  // s
    {"MamFilterLength", 1, nullptr},
    {"TableNumber", 1, nullptr},
    {"DipTableNumber", 1, nullptr},
    {"HARTBurstCmd", 1, nullptr},            // as the universal burst command number
    {"HARTBurstMode", 1, nullptr},           // the one value the description allows
    {"DistanceUnitMmInch", 49, nullptr},     // mm
    {"DistUnitMmInchPerSec", 247, nullptr},  // mm/s
    {"DeviceName", 0, "LT-101"},
    {"TagNumber8", 0, "LT-101"},
    {"SerialNumber", 0, "SIM00001"},
    {"ProtSoftVersionString", 0, "01.01.00"},
};

bool IsErrorCode(std::uint8_t code) {
  return code != hart::kResponseSuccess && code != hart::kResponseNearestValue;
}

std::int64_t AsInt(const Variant& v) {
  return v.as_int().value_or(0);
}
double AsDouble(const Variant& v) {
  return v.as_double().value_or(0.0);
}

// Linear interpolation over the points with ascending x, at least two.
std::optional<double> Interpolate(const Table& t, double x) {
  std::vector<TablePoint> pts;
  for (const auto& p : t)
    if (p.x != 0 || p.y != 0) pts.push_back(p);
  if (pts.size() < 2) return std::nullopt;
  for (std::size_t i = 1; i < pts.size(); ++i)
    if (pts[i].x <= pts[i - 1].x) return std::nullopt;
  if (x <= pts.front().x) return pts.front().y;
  if (x >= pts.back().x) return pts.back().y;
  for (std::size_t i = 1; i < pts.size(); ++i)
    if (x <= pts[i].x) {
      const double f = (x - pts[i - 1].x) / (pts[i].x - pts[i - 1].x);
      return pts[i - 1].y + f * (pts[i].y - pts[i - 1].y);
    }
  return pts.back().y;
}

std::size_t UsedPoints(const Table& t) {
  return static_cast<std::size_t>(
      std::count_if(t.begin(), t.end(), [](const TablePoint& p) { return p.x != 0 || p.y != 0; }));
}

bool Monotone(const Table& t) {
  std::optional<double> last;
  for (const auto& p : t) {
    if (p.x == 0 && p.y == 0) continue;
    if (last && p.x <= *last) return false;
    last = p.x;
  }
  return true;
}

void PutFloat(std::vector<std::uint8_t>& out, double v) {
  auto b = hart::EncodeValue(hart::WireType::Float(), Variant::Double(v));
  out.insert(out.end(), b->begin(), b->end());
}

double GetFloat(std::span<const std::uint8_t> bytes) {
  return *hart::DecodeValue(hart::WireType::Float(), bytes.first(4))->as_double();
}

}  // namespace

// What one command produced: the response code and the data after the two
// status bytes (dropped for error codes).
struct Simulator::Reply {
  std::uint8_t code = hart::kResponseSuccess;
  std::vector<std::uint8_t> data;
  bool silent = false;   // the device does not answer at all
  bool restart = false;  // restart once the reply is out
};

Simulator::Simulator(std::shared_ptr<Description> description)
    : description_(description ? std::move(description) : Description::Shared()) {
  for (const auto& p : description_->parameters()) {
    if (p.wire.is_string())
      state_.parameters[p.name] = Variant::String("");
    else if (p.wire.kind == hart::WireKind::Float)
      state_.parameters[p.name] = Variant::Double(0.0);
    else if (p.wire.kind == hart::WireKind::Date)
      state_.parameters[p.name] = Variant::String("2000-01-01");
    else
      state_.parameters[p.name] = Variant::Long(0);
  }
  for (const auto& d : kFactorySettings) {
    const auto* p = description_->ParameterNamed(d.name);
    if (!p) continue;
    if (d.text)
      SetParameter(d.name, Variant::String(d.text));
    else if (p->wire.kind == hart::WireKind::Float)
      SetParameter(d.name, Variant::Double(d.number));
    else
      SetParameter(d.name, Variant::Long(static_cast<std::int32_t>(d.number)));
  }
}

// ---- Live values ----

double Simulator::Level() const {
  auto get = [&](const char* name, double fallback) {
    auto it = state_.parameters.find(name);
    return it == state_.parameters.end() ? fallback : AsDouble(it->second);
  };
  if (get("SimulationWithCurrent", 0) == 1) return get("SimulationValueLevel", 0);
  const double span = get("FullCalibration", 8.0);
  const double phase = 2 * std::numbers::pi * clock_.now_seconds() / kLevelPeriodSeconds;
  return span * (0.5 + kLevelSwing * std::sin(phase));
}

host::Variant Simulator::LiveValue(const std::string& name) const {
  auto param = [&](const char* n) {
    auto it = state_.parameters.find(n);
    return it == state_.parameters.end() ? 0.0 : AsDouble(it->second);
  };
  const double level = Level();
  const double span = param("FullCalibration");
  const double percent = span > 0 ? level / span * 100.0 : 0.0;
  if (name == "MeasuredLevel") return Variant::Double(level);
  if (name == "MeasuredDistance" || name == "UnfilteredDistance" || name == "UncompMeasuredDistance")
    return Variant::Double(param("EmptyCalibration") - level);
  if (name == "percent_range") return Variant::Double(percent);
  if (name == "MeasuredValue") {
    const auto mode = static_cast<std::int64_t>(param("LevelUllageMode"));
    const double value = (mode == 2 || mode == 3) ? span - level : level;
    if (static_cast<std::int64_t>(param("Linearisation")) == 4)
      if (auto y = Interpolate(state_.lin, value)) return Variant::Double(*y);
    return Variant::Double(value);
  }
  if (name == "CurrentOutput" || name == "NormedOutputCurrent") {
    if (state_.fixed_current) return Variant::Double(*state_.fixed_current);
    return Variant::Double(std::clamp(4.0 + 16.0 * percent / 100.0, kCurrentMin, kCurrentMax));
  }
  if (name == "OperationCode") return Variant::Long(static_cast<std::int32_t>(EffectiveOperationCode()));
  if (name == "FreeDipTablePoints")
    return Variant::Long(static_cast<std::int32_t>(kTablePoints - UsedPoints(state_.dip)));
  if (name == "DipTableLen") return Variant::Long(static_cast<std::int32_t>(UsedPoints(state_.dip)));
  if (name == "DipTableValid") return Variant::Long(UsedPoints(state_.dip) >= 2 && Monotone(state_.dip) ? 1 : 0);
  if (name == "CommAddress") return Variant::Long(state_.polling_address);
  auto it = state_.parameters.find(name);
  return it == state_.parameters.end() ? Variant() : it->second;
}

host::Variant Simulator::Parameter(const std::string& name) const {
  auto v = LiveValue(name);
  if (v.empty()) throw std::invalid_argument(fmt::format("simulator: no parameter '{}'", name));
  return v;
}

void Simulator::SetParameter(const std::string& name, const host::Variant& value) {
  const auto* p = description_->ParameterNamed(name);
  if (!p) throw std::invalid_argument(fmt::format("simulator: no parameter '{}'", name));
  auto bytes = hart::EncodeValue(p->wire, value);
  if (!bytes) throw std::invalid_argument(fmt::format("simulator: {}: {}", name, bytes.error()));
  // Store what the device would read back.
  state_.parameters[name] = *hart::DecodeValue(p->wire, *bytes);
  if (name == "CommAddress") state_.polling_address = static_cast<std::uint8_t>(AsInt(state_.parameters[name]));
}

// ---- Locks ----

std::int64_t Simulator::EffectiveOperationCode() const {
  if (state_.write_protect) return kWriteProtectedCode;
  auto mode = state_.parameters.find("OperationMode");
  if (mode != state_.parameters.end() && AsInt(mode->second) == 1) return kOverspillModeCode;
  auto code = state_.parameters.find("OperationCode");
  return code == state_.parameters.end() ? 0 : AsInt(code->second);
}

std::uint8_t Simulator::WriteRefusal(WriteLevel level) const {
  const std::int64_t code = EffectiveOperationCode();
  const bool protect = code == kWriteProtectedCode;
  const bool overspill = code == kOverspillModeCode;
  const bool user = code == 347 || code == 582 || code == 736;
  const bool service = code == 582 || code == 736;
  const bool debug = code == 736;
  const std::uint8_t locked = (protect || overspill) ? hart::kResponseWriteProtected : hart::kResponseAccessRestricted;
  auto need = [&](bool ok) { return ok ? std::uint8_t{0} : locked; };
  switch (level) {
    case WriteLevel::Never: return hart::kResponseAccessRestricted;
    case WriteLevel::Always: return protect ? hart::kResponseWriteProtected : 0;
    case WriteLevel::User: return need(user);
    case WriteLevel::Service: return need(service);
    case WriteLevel::Debug: return need(debug);
    case WriteLevel::UserOrWriteProtected: return user || protect ? 0 : locked;
    case WriteLevel::UnlessWriteProtected: return protect ? hart::kResponseWriteProtected : 0;
    case WriteLevel::UnlessOverspill: return overspill || protect ? hart::kResponseWriteProtected : 0;
    case WriteLevel::UserUnlessOverspill: return overspill || protect ? hart::kResponseWriteProtected : need(user);
  }
  return hart::kResponseAccessRestricted;
}

// ---- Parameter writes ----

std::uint8_t Simulator::WriteParameter(const sim::Parameter& p, const host::Variant& value, host::Variant& echo) {
  if (auto refusal = WriteRefusal(p.level)) return refusal;
  if (p.wire.kind == hart::WireKind::Enum && !description_->EnumAllows(p.name, AsInt(value), state_.parameters))
    return hart::kResponseInvalidValueSelection;
  if (p.wire.kind == hart::WireKind::Float || p.wire.kind == hart::WireKind::Signed ||
      p.wire.kind == hart::WireKind::Unsigned) {
    const double v = AsDouble(value);
    if (std::isnan(v)) return hart::kResponseInvalidValueSelection;
    const Range r = description_->RangeOf(p.name, state_.parameters);
    if (r.max && v > *r.max) return hart::kResponseTooHigh;
    if (r.min && v < *r.min) return hart::kResponseTooLow;
  }
  echo = value;
  if (p.name == "Linearisation") {
    const auto mode = AsInt(state_.parameters["LevelUllageMode"]);
    // In the distance modes there is nothing to linearise: the device keeps
    // its setting and says so.
    if (mode == 1 || mode == 3) {
      echo = state_.parameters["Linearisation"];
      return hart::kResponseNearestValue;
    }
  }
  state_.parameters[p.name] = value;
  AfterWrite(p.name, value);
  MarkConfigChanged();
  return hart::kResponseSuccess;
}

// What a write sets off in the device.
void Simulator::AfterWrite(const std::string& name, const host::Variant& value) {
  const auto v = AsInt(value);
  if (name == "DipTableDeleteAllPoints") {
    if (v == 1) state_.dip = Table{};
    state_.parameters[name] = Variant::Long(0);
  } else if (name == "DipTableStorePoint") {
    if (v == 1) {
      auto free = std::find(state_.dip.begin(), state_.dip.end(), TablePoint{});
      if (free != state_.dip.end())
        *free = {AsDouble(state_.parameters["MeasuredDistanceKLV"]), AsDouble(state_.parameters["DipValue"])};
    }
    state_.parameters[name] = Variant::Long(0);
  } else if (name == "DipTableDeletePoint") {
    if (v >= 1 && v <= static_cast<std::int64_t>(kTablePoints)) state_.dip[static_cast<std::size_t>(v - 1)] = {};
    state_.parameters[name] = Variant::Long(0);
  } else if (name == "ClearLastError") {
    if (v == 1) state_.parameters["LastError"] = Variant::Long(0);
    state_.parameters[name] = Variant::Long(0);
  } else if (name == "Linearisation") {
    if (v == 243) {  // clear table
      state_.lin = Table{};
      state_.parameters[name] = Variant::Long(241);
    }
  } else if (name == "CommAddress") {
    state_.polling_address = static_cast<std::uint8_t>(v);
  }
  UpdateTableStatus();
}

void Simulator::MarkConfigChanged() {
  state_.config_changed = true;
  ++state_.config_change_counter;
}

// Warnings about the linearisation table while it is switched on.
void Simulator::UpdateTableStatus() {
  auto& s3 = state_.xmtr_status[3];
  s3 = static_cast<std::uint8_t>(s3 & ~0x03);
  if (AsInt(state_.parameters["Linearisation"]) != 4) return;
  if (UsedPoints(state_.lin) < 2)
    s3 |= 0x01;  // W611 fewer than 2 points
  else if (!Monotone(state_.lin))
    s3 |= 0x02;  // W601 not monotone
}

// ---- Status ----

std::uint8_t Simulator::DeviceStatus() {
  std::uint8_t s = 0;
  if (state_.config_changed) s |= hart::kStatusConfigChanged;
  if (state_.cold_start) s |= hart::kStatusColdStart;
  if (std::any_of(state_.xmtr_status.begin(), state_.xmtr_status.end(), [](auto b) { return b != 0; }))
    s |= hart::kStatusMoreStatus;
  if (state_.fixed_current) s |= hart::kStatusCurrentFixed;
  const double level = Level();
  const double span = AsDouble(state_.parameters["FullCalibration"]);
  if (level < 0 || level > span) s |= hart::kStatusPrimaryOutOfLimits;
  if (!state_.fixed_current) {
    const double current = 4.0 + 16.0 * (span > 0 ? level / span : 0.0);
    if (current < kCurrentMin || current > kCurrentMax) s |= hart::kStatusCurrentSaturated;
  }
  return s;
}

void Simulator::Restart() {
  state_.cold_start = true;
  state_.fixed_current.reset();
  state_.parameters["OperationCode"] = Variant::Long(0);
}

// ---- Frames ----

std::optional<hart::DeviceReply> Simulator::Respond(std::span<const std::uint8_t> request) {
  auto decoded = hart::DecodeFrame(request);
  if (auto* err = hart::AsError(decoded)) {
    log_.push_back({0, clock_.now_micros(), 0, {}, std::nullopt, false, "unreadable request: " + err->Message()});
    return std::nullopt;
  }
  const auto& [frame, preambles] = std::get<hart::Decoded>(decoded);
  if (frame.kind != hart::FrameKind::Request) return std::nullopt;
  const hart::Address& a = frame.address;
  const bool mine = a.is_long() ? a.SameDevice(hart::Address::Long(kManufacturerId, kDeviceType, state_.device_id))
                                : a.polling_address == state_.polling_address;
  if (!mine) return std::nullopt;
  // Revision 5 devices answer only command 0 in a short frame.
  if (!a.is_long() && frame.command != 0) return std::nullopt;

  const std::uint64_t n = ++received_;
  LogEntry entry{n, clock_.now_micros(), frame.command, frame.data, std::nullopt, true, {}};

  Reply reply;
  const bool forced = (faults_.force_response_at != 0 && faults_.force_response_at == n) ||
                      (faults_.force_response_command >= 0 && faults_.force_response_command == frame.command);
  if (forced) {
    reply.code = faults_.forced_response_code;
    entry.note = "forced response code";
  } else {
    reply = Dispatch(frame.command, frame.data);
  }
  if (reply.silent) {
    entry.note = "not answered";
    entry.reply_sent = false;
    log_.push_back(std::move(entry));
    return std::nullopt;
  }
  entry.response_code = reply.code;

  hart::Frame out;
  out.kind = hart::FrameKind::Reply;
  out.address = a;
  out.command = frame.command;
  out.data = Finish(reply);
  auto bytes = hart::EncodeFrame(out, preambles >= hart::kMinPreambles ? state_.response_preambles : 0);

  const bool lost = faults_.lose_reply_at != 0 && n >= faults_.lose_reply_at &&
                    n < faults_.lose_reply_at + std::max<std::uint64_t>(faults_.lose_reply_count, 1);
  if (faults_.corrupt_checksum_at == n) {
    bytes.back() ^= 0xFF;
    entry.note = "checksum corrupted";
  }
  if (lost) {
    entry.reply_sent = false;
    entry.note = "reply lost";
  }
  log_.push_back(std::move(entry));
  if (lost) return std::nullopt;
  return hart::DeviceReply{std::move(bytes), faults_.delay_reply_micros};
}

std::vector<std::uint8_t> Simulator::Execute(std::uint8_t command, std::span<const std::uint8_t> data) {
  Reply reply = Dispatch(command, data);
  return Finish(reply);
}

std::vector<std::uint8_t> Simulator::Finish(const Reply& reply) {
  std::vector<std::uint8_t> out{reply.code, DeviceStatus()};
  // The cold-start flag is reported once.
  state_.cold_start = false;
  if (!IsErrorCode(reply.code)) out.insert(out.end(), reply.data.begin(), reply.data.end());
  if (reply.restart) Restart();
  return out;
}

// ---- Commands ----

Simulator::Reply Simulator::Dispatch(std::uint8_t command, std::span<const std::uint8_t> data) {
  Reply r;
  auto fail = [&](std::uint8_t code) {
    r.code = code;
    r.data.clear();
    return r;
  };
  auto put = [&](const std::string& variable, const Variant& value) {
    auto bytes = hart::EncodeValue(description_->WireTypeOf(variable), value);
    if (!bytes)
      throw std::logic_error(
          fmt::format("simulator: {} holds a value its type cannot carry: {}", variable, bytes.error()));
    r.data.insert(r.data.end(), bytes->begin(), bytes->end());
  };
  auto put_param = [&](const std::string& variable) { put(variable, LiveValue(variable)); };
  auto take = [&](const std::string& variable, std::size_t& pos) -> std::optional<Variant> {
    const auto wire = description_->WireTypeOf(variable);
    if (data.size() < pos + wire.size) return std::nullopt;
    auto v = hart::DecodeValue(wire, data.subspan(pos, wire.size));
    pos += wire.size;
    if (!v) return Variant();  // present but unreadable
    return *v;
  };
  auto identity = [&] {
    r.data = {254,
              kManufacturerId,
              kDeviceType,
              state_.request_preambles,
              kUniversalRevision,
              kDeviceRevision,
              state_.software_revision,
              static_cast<std::uint8_t>((state_.hardware_revision << 3) | (state_.physical_signaling & 0x07)),
              state_.device_flags,
              static_cast<std::uint8_t>(state_.device_id >> 16),
              static_cast<std::uint8_t>(state_.device_id >> 8),
              static_cast<std::uint8_t>(state_.device_id)};
  };
  auto universal_write = [&](WriteLevel level) -> std::uint8_t { return WriteRefusal(level); };

  switch (command) {
    case 0: identity(); return r;
    case 1:
      put_param("CustomerUnit");
      put_param("MeasuredValue");
      return r;
    case 2:
      put_param("CurrentOutput");
      put_param("percent_range");
      return r;
    case 3:
      put_param("CurrentOutput");
      put_param("CustomerUnit");
      put_param("MeasuredValue");
      return r;
    case 6: {
      if (data.size() < 1) return fail(hart::kResponseTooFewBytes);
      if (data[0] > hart::kMaxPollingAddress) return fail(hart::kResponseInvalidSelection);
      if (auto refusal = universal_write(WriteLevel::UnlessWriteProtected)) return fail(refusal);
      state_.polling_address = data[0];
      MarkConfigChanged();
      r.data = {data[0]};
      return r;
    }
    case 11: {
      // Answered only when the tag matches.
      std::size_t pos = 0;
      auto tag = take("tag", pos);
      if (!tag) return fail(hart::kResponseTooFewBytes);
      if (!tag->as_string() || *tag->as_string() != state_.tag) {
        r.silent = true;
        return r;
      }
      identity();
      return r;
    }
    case 12: put("message", Variant::String(state_.message)); return r;
    case 13:
      put("tag", Variant::String(state_.tag));
      put("descriptor", Variant::String(state_.descriptor));
      put("date", Variant::String(state_.date));
      return r;
    case 14: {
      const double max = AsDouble(state_.parameters["AbsMaxMessDist"]);
      put("sensor_serial_number", Variant::Long(static_cast<std::int32_t>(state_.device_id)));
      put_param("DistanceUnit");
      put("sensor_upper_limit", Variant::Double(max));
      put("sensor_lower_limit", Variant::Double(0.0));
      put("sensor_minimum_span", Variant::Double(0.1));
      return r;
    }
    case 15:
      put_param("CurOutputOnAlarm");
      put("output_transfer_function", LiveValue("Linearisation"));
      put_param("CustomerUnit");
      put("dummy_float", LiveValue("FullCalibration"));  // upper range value
      put("dummy_float", Variant::Double(0.0));          // lower range value
      put_param("OutputDamping");
      put("write_protect", Variant::Long(state_.write_protect ? 1 : 0));
      put("private_label_distributor", Variant::Long(kManufacturerId));
      return r;
    case 16:
      put("final_assembly_number", Variant::Long(static_cast<std::int32_t>(state_.final_assembly_number)));
      return r;
    case 17: {
      std::size_t pos = 0;
      auto msg = take("message", pos);
      if (!msg) return fail(hart::kResponseTooFewBytes);
      if (auto refusal = universal_write(description_->LevelOf("message"))) return fail(refusal);
      state_.message = *msg->as_string();
      MarkConfigChanged();
      put("message", Variant::String(state_.message));
      return r;
    }
    case 18: {
      std::size_t pos = 0;
      auto tag = take("tag", pos);
      auto descriptor = take("descriptor", pos);
      auto date = take("date", pos);
      if (!tag || !descriptor || !date) return fail(hart::kResponseTooFewBytes);
      if (date->empty()) return fail(hart::kResponseInvalidSelection);
      if (auto refusal = universal_write(description_->LevelOf("tag"))) return fail(refusal);
      state_.tag = *tag->as_string();
      state_.descriptor = *descriptor->as_string();
      state_.date = *date->as_string();
      MarkConfigChanged();
      put("tag", *tag);
      put("descriptor", *descriptor);
      put("date", *date);
      return r;
    }
    case 19: {
      std::size_t pos = 0;
      auto fan = take("final_assembly_number", pos);
      if (!fan) return fail(hart::kResponseTooFewBytes);
      if (auto refusal = universal_write(WriteLevel::UnlessWriteProtected)) return fail(refusal);
      state_.final_assembly_number = static_cast<std::uint32_t>(AsInt(*fan));
      MarkConfigChanged();
      put("final_assembly_number", *fan);
      return r;
    }
    case 34:
    case 44: {
      const sim::Parameter* p = description_->ParameterNamed(command == 34 ? "OutputDamping" : "CustomerUnit");
      if (!p) return fail(hart::kResponseDeviceSpecific);
      if (data.size() < p->wire.size) return fail(hart::kResponseTooFewBytes);
      auto value = hart::DecodeValue(p->wire, data.first(p->wire.size));
      if (!value) return fail(hart::kResponseInvalidSelection);
      Variant echo;
      const std::uint8_t code = WriteParameter(*p, *value, echo);
      // Command 44 knows no "invalid value selection".
      if (code == hart::kResponseInvalidValueSelection) return fail(hart::kResponseInvalidSelection);
      if (IsErrorCode(code)) return fail(code);
      r.code = code;
      put(p->name, echo);
      return r;
    }
    case 38:
      if (auto refusal = universal_write(WriteLevel::UnlessWriteProtected)) return fail(refusal);
      state_.config_changed = false;
      return r;
    case 40: {
      if (data.size() < 4) return fail(hart::kResponseTooFewBytes);
      const double current = GetFloat(data);
      if (auto refusal = universal_write(WriteLevel::UnlessWriteProtected)) return fail(refusal);
      if (current == 0.0) {
        state_.fixed_current.reset();
      } else {
        if (!(current <= 22.0)) return fail(hart::kResponseTooHigh);
        if (!(current >= 3.6)) return fail(hart::kResponseTooLow);
        state_.fixed_current = current;
      }
      PutFloat(r.data, current);
      return r;
    }
    case 42:
      // The reply still goes out; the device restarts behind it.
      r.restart = true;
      return r;
    case 48: r.data.assign(state_.xmtr_status.begin(), state_.xmtr_status.end()); return r;
    case 59: {
      if (data.size() < 1) return fail(hart::kResponseTooFewBytes);
      if (data[0] > hart::kMaxPreambles) return fail(hart::kResponseTooHigh);
      if (data[0] < 5) return fail(hart::kResponseTooLow);
      if (auto refusal = universal_write(WriteLevel::UnlessWriteProtected)) return fail(refusal);
      state_.response_preambles = data[0];
      MarkConfigChanged();
      r.data = {data[0]};
      return r;
    }
    case 108: {
      if (data.size() < 1) return fail(hart::kResponseTooFewBytes);
      if (data[0] < 1 || data[0] > 3) return fail(hart::kResponseInvalidSelection);
      if (auto refusal = universal_write(WriteLevel::UnlessWriteProtected)) return fail(refusal);
      state_.burst_command = data[0];
      MarkConfigChanged();
      r.data = {data[0]};
      return r;
    }
    case 109: {
      if (data.size() < 1) return fail(hart::kResponseTooFewBytes);
      if (data[0] > 1) return fail(hart::kResponseInvalidSelection);
      if (auto refusal = universal_write(WriteLevel::UnlessWriteProtected)) return fail(refusal);
      state_.burst_mode = data[0];
      MarkConfigChanged();
      r.data = {data[0]};
      return r;
    }
    case 172:
    case 173: {
      if (data.size() < 2) return fail(hart::kResponseTooFewBytes);
      const std::int32_t index = (data[0] << 8) | data[1];
      const bool write = command == 173;
      r.data = {data[0], data[1]};
      auto table_point = [&](Table& table, std::int32_t first) -> Reply {
        const auto k = static_cast<std::size_t>(index - first);
        if (write) {
          if (data.size() < 2 + 8) return fail(hart::kResponseTooFewBytes);
          if (auto refusal = WriteRefusal(WriteLevel::User)) return fail(refusal);
          const bool editing = &table == &state_.lin ? AsInt(state_.parameters["Linearisation"]) == 241
                                                     : AsInt(state_.parameters["DipTablePointsHandling"]) == 1 ||
                                                           AsInt(state_.parameters["DipTablePointsHandling"]) == 2;
          if (!editing) return fail(hart::kResponseAccessRestricted);
          const double x = GetFloat(data.subspan(2, 4));
          const double y = GetFloat(data.subspan(6, 4));
          if (std::isnan(x) || std::isnan(y)) return fail(hart::kResponseInvalidValueSelection);
          table[k] = {x, y};
          MarkConfigChanged();
          UpdateTableStatus();
        }
        PutFloat(r.data, table[k].x);
        PutFloat(r.data, table[k].y);
        return r;
      };
      if (index >= kLinFirstIndex && index < kLinFirstIndex + static_cast<std::int32_t>(kTablePoints))
        return table_point(state_.lin, kLinFirstIndex);
      if (index >= kDipFirstIndex && index < kDipFirstIndex + static_cast<std::int32_t>(kTablePoints))
        return table_point(state_.dip, kDipFirstIndex);
      const sim::Parameter* p = description_->ParameterAt(index);
      if (!p) return fail(hart::kResponseInvalidSelection);
      if (write) {
        if (data.size() < std::size_t{2} + p->wire.size) return fail(hart::kResponseTooFewBytes);
        auto value = hart::DecodeValue(p->wire, data.subspan(2, p->wire.size));
        if (!value) return fail(hart::kResponseInvalidValueSelection);
        Variant echo;
        const std::uint8_t code = WriteParameter(*p, *value, echo);
        if (IsErrorCode(code)) return fail(code);
        r.code = code;
        put(p->name, echo);
        return r;
      }
      put_param(p->name);
      return r;
    }
    default: return fail(hart::kResponseNotImplemented);
  }
}

// ---- JSON ----

namespace {

nlohmann::json ToJsonValue(const Variant& v) {
  switch (v.kind()) {
    case Variant::Kind::Double: return *v.as_double();
    case Variant::Kind::String: return *v.as_string();
    case Variant::Kind::Byte:
    case Variant::Kind::Integer:
    case Variant::Kind::Long:
    case Variant::Kind::Boolean: return *v.as_int();
    case Variant::Kind::Empty:
    case Variant::Kind::Object: return nullptr;
  }
  return nullptr;
}

Variant FromJsonValue(const hart::WireType& wire, const nlohmann::json& j, const std::string& where) {
  Variant v;
  if (wire.is_string() || wire.kind == hart::WireKind::Date) {
    if (!j.is_string()) throw std::invalid_argument(where + ": expects a text");
    v = Variant::String(j.get<std::string>());
  } else if (wire.kind == hart::WireKind::Float) {
    if (!j.is_number()) throw std::invalid_argument(where + ": expects a number");
    v = Variant::Double(j.get<double>());
  } else {
    if (!j.is_number_integer()) throw std::invalid_argument(where + ": expects an integer");
    const auto n = j.get<std::int64_t>();
    v = n >= INT32_MIN && n <= INT32_MAX ? Variant::Long(static_cast<std::int32_t>(n))
                                         : Variant::Double(static_cast<double>(n));
  }
  auto bytes = hart::EncodeValue(wire, v);
  if (!bytes) throw std::invalid_argument(where + ": " + bytes.error());
  return *hart::DecodeValue(wire, *bytes);
}

template <class T>
T Number(const nlohmann::json& j, const char* key, T min, T max) {
  if (!j.contains(key)) throw std::invalid_argument(fmt::format("device state: \"{}\" is missing", key));
  const auto& v = j.at(key);
  if (!v.is_number_integer()) throw std::invalid_argument(fmt::format("device state: \"{}\" must be an integer", key));
  const auto n = v.get<std::int64_t>();
  if (n < static_cast<std::int64_t>(min) || n > static_cast<std::int64_t>(max))
    throw std::invalid_argument(fmt::format("device state: \"{}\" = {} outside {}..{}", key, n, min, max));
  return static_cast<T>(n);
}

std::string Text(const nlohmann::json& j, const char* key) {
  if (!j.contains(key) || !j.at(key).is_string())
    throw std::invalid_argument(fmt::format("device state: \"{}\" must be a text", key));
  return j.at(key).get<std::string>();
}

bool Flag(const nlohmann::json& j, const char* key) {
  if (!j.contains(key) || !j.at(key).is_boolean())
    throw std::invalid_argument(fmt::format("device state: \"{}\" must be true or false", key));
  return j.at(key).get<bool>();
}

nlohmann::json TableJson(const Table& t) {
  auto out = nlohmann::json::array();
  for (const auto& p : t) out.push_back({p.x, p.y});
  return out;
}

Table TableFromJson(const nlohmann::json& j, const char* key) {
  if (!j.contains(key) || !j.at(key).is_array() || j.at(key).size() != kTablePoints)
    throw std::invalid_argument(fmt::format("device state: \"{}\" must be an array of {} points", key, kTablePoints));
  Table t;
  for (std::size_t i = 0; i < kTablePoints; ++i) {
    const auto& p = j.at(key)[i];
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
      throw std::invalid_argument(fmt::format("device state: \"{}\" point {} must be [x, y]", key, i));
    t[i] = {p[0].get<double>(), p[1].get<double>()};
  }
  return t;
}

}  // namespace

nlohmann::json Simulator::ToJson() const {
  nlohmann::json j;
  j["format"] = "vlk-sim-state/1";
  j["device_id"] = state_.device_id;
  j["polling_address"] = state_.polling_address;
  j["request_preambles"] = state_.request_preambles;
  j["response_preambles"] = state_.response_preambles;
  j["software_revision"] = state_.software_revision;
  j["hardware_revision"] = state_.hardware_revision;
  j["physical_signaling"] = state_.physical_signaling;
  j["device_flags"] = state_.device_flags;
  j["tag"] = state_.tag;
  j["descriptor"] = state_.descriptor;
  j["message"] = state_.message;
  j["date"] = state_.date;
  j["final_assembly_number"] = state_.final_assembly_number;
  j["burst_command"] = state_.burst_command;
  j["burst_mode"] = state_.burst_mode;
  j["xmtr_status"] = state_.xmtr_status;
  j["config_changed"] = state_.config_changed;
  j["config_change_counter"] = state_.config_change_counter;
  j["cold_start"] = state_.cold_start;
  j["write_protect"] = state_.write_protect;
  j["fixed_current"] = state_.fixed_current ? nlohmann::json(*state_.fixed_current) : nlohmann::json(nullptr);
  auto& params = j["parameters"] = nlohmann::json::object();
  for (const auto& [name, value] : state_.parameters) params[name] = ToJsonValue(value);
  j["lin_table"] = TableJson(state_.lin);
  j["dip_table"] = TableJson(state_.dip);
  j["clock_micros"] = clock_.now_micros();
  return j;
}

void Simulator::FromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("device state: not a JSON object");
  if (!j.contains("format") || j.at("format") != "vlk-sim-state/1")
    throw std::invalid_argument("device state: \"format\" must be \"vlk-sim-state/1\"");
  DeviceState s = state_;
  s.device_id = Number<std::uint32_t>(j, "device_id", 0, 0xFFFFFF);
  s.polling_address = Number<std::uint8_t>(j, "polling_address", 0, hart::kMaxPollingAddress);
  s.request_preambles = Number<std::uint8_t>(j, "request_preambles", 2, 20);
  s.response_preambles = Number<std::uint8_t>(j, "response_preambles", 2, 20);
  s.software_revision = Number<std::uint8_t>(j, "software_revision", 0, 255);
  s.hardware_revision = Number<std::uint8_t>(j, "hardware_revision", 0, 31);
  s.physical_signaling = Number<std::uint8_t>(j, "physical_signaling", 0, 7);
  s.device_flags = Number<std::uint8_t>(j, "device_flags", 0, 255);
  s.tag = Text(j, "tag");
  s.descriptor = Text(j, "descriptor");
  s.message = Text(j, "message");
  s.date = Text(j, "date");
  for (auto [key, wire] :
       {std::pair{"tag", std::string("tag")}, {"descriptor", "descriptor"}, {"message", "message"}, {"date", "date"}}) {
    auto ok = hart::EncodeValue(description_->WireTypeOf(wire), Variant::String(j.at(key).get<std::string>()));
    if (!ok) throw std::invalid_argument(fmt::format("device state: \"{}\": {}", key, ok.error()));
  }
  s.final_assembly_number = Number<std::uint32_t>(j, "final_assembly_number", 0, 0xFFFFFF);
  s.burst_command = Number<std::uint8_t>(j, "burst_command", 1, 3);
  s.burst_mode = Number<std::uint8_t>(j, "burst_mode", 0, 1);
  if (!j.contains("xmtr_status") || !j.at("xmtr_status").is_array() || j.at("xmtr_status").size() != 4)
    throw std::invalid_argument("device state: \"xmtr_status\" must be an array of 4 bytes");
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& b = j.at("xmtr_status")[i];
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      throw std::invalid_argument(fmt::format("device state: \"xmtr_status\" byte {} must be 0..255", i));
    s.xmtr_status[i] = b.get<std::uint8_t>();
  }
  s.config_changed = Flag(j, "config_changed");
  // Older state files have no counter: it starts at 0.
  s.config_change_counter =
      j.contains("config_change_counter") ? Number<std::uint16_t>(j, "config_change_counter", 0, 0xFFFF) : 0;
  s.cold_start = Flag(j, "cold_start");
  s.write_protect = Flag(j, "write_protect");
  if (!j.contains("fixed_current")) throw std::invalid_argument("device state: \"fixed_current\" is missing");
  if (j.at("fixed_current").is_null())
    s.fixed_current.reset();
  else if (j.at("fixed_current").is_number())
    s.fixed_current = j.at("fixed_current").get<double>();
  else
    throw std::invalid_argument("device state: \"fixed_current\" must be a number or null");
  if (!j.contains("parameters") || !j.at("parameters").is_object())
    throw std::invalid_argument("device state: \"parameters\" must be an object");
  for (const auto& [name, value] : j.at("parameters").items()) {
    const auto* p = description_->ParameterNamed(name);
    if (!p) throw std::invalid_argument(fmt::format("device state: no parameter \"{}\"", name));
    s.parameters[name] = FromJsonValue(p->wire, value, "device state: parameter \"" + name + "\"");
  }
  s.lin = TableFromJson(j, "lin_table");
  s.dip = TableFromJson(j, "dip_table");
  const auto clock = Number<std::int64_t>(j, "clock_micros", 0, INT64_MAX);
  state_ = std::move(s);
  clock_.Set(clock);
}

}  // namespace vlk::sim
