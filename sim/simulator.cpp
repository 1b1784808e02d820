/*
 * Simulates a HART level transmitter: it keeps float parameters of a device description in base
 * units, answers HART commands, and applies the device's write locks, range checks and write side
 * effects. The constructor gives every described parameter a typed zero, applies the factory
 * settings through SetParameter and starts the measuring chain. Respond accepts a frame, may
 * inject faults (forced codes, lost or corrupted replies, delays) and hands the command to
 * Dispatch, which brings the chain up to the clock, runs Command and evaluates again; Finish
 * prefixes the response code and device status and may restart the device. Units are applied only
 * at the edges, by Shown for reads and Stored for writes.
 */
#include "sim/simulator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "hart/encoding.h"
#include "hart/protocol.h"
#include "sim/frames.h"
#include "sim/values.h"

namespace vlk::sim {

using host::Variant;

namespace {

// Factory settings that differ from zero, in the factory's units (m, mm,
// mm/s; the unit variables come first). Every other parameter starts at 0 or
// an empty text; each value lies within the range or among the entries the
// description gives its parameter.
struct Default {
  const char* name;
  double number;
  // When not null the entry is a text and `number` is ignored.
  const char* text;
};
// Applied in this order through SetParameter, which reads each number in the unit its unit
// variable holds at that moment, so the unit variables must come before the lengths; names the
// description lacks are skipped.
constexpr Default kFactorySettings[] = {
    {"DistanceUnit", 45, nullptr},           // m
    {"CustomerUnit", 45, nullptr},           // m
    {"DistanceUnitMmInch", 49, nullptr},     // mm
    {"DistUnitMmInchPerSec", 247, nullptr},  // mm/s
    {"EmptyCalibration", 10.0, nullptr},
    {"FullCalibration", 8.0, nullptr},
    {"MaxVolume", 8.0, nullptr},  // the customer value of 100 %: the span, in m
    {"Co20mAValue", 8.0, nullptr},
    {"AbsMaxMessDist", 20.0, nullptr},
    {"AbsMaxMessDistMmInch", 20000, nullptr},
    {"EditRangeMaxSampleDist", 20.0, nullptr},
    {"PHYEditRngMaxSampleDist", 20.0, nullptr},
    {"BlockingDistance", 0.3, nullptr},
    {"OutputDamping", 5.0, nullptr},
    {"FilterConstMin", 5.0, nullptr},  // the same time constant, as service staff see it
    {"DelayTimeOnLostEcho", 60, nullptr},
    {"EchoLostDelay", 60, nullptr},  // the same delay, as service staff see it
    {"Preambles", 5, nullptr},
    {"CurOutputOnAlarm", 0, nullptr},  // MAX (22 mA)
    {"OutputOnAlarmValue", 22.0, nullptr},
    {"SimulationValueCurrent", 4.0, nullptr},
    {"FixedCurrentValue", 4.0, nullptr},
    {"TubeDiameter", 100.0, nullptr},   // mm
    {"BackToHome", 900, nullptr},       // s
    {"NoOfDecimalsUpTo4", 3, nullptr},  // the measured value as x.xxx
    {"MamFilterLength", 1, nullptr},
    {"TableNumber", 1, nullptr},
    {"DipTableNumber", 1, nullptr},
    {"HARTBurstCmd", 1, nullptr},   // as the universal burst command number
    {"HARTBurstMode", 1, nullptr},  // the one value the description allows
    {"DeviceName", 0, "LT-101"},
    {"TagNumber8", 0, "LT-101"},
    {"SerialNumber", 0, "SIM00001"},
    {"ProtSoftVersionString", 0, "01.01.00"},
};

// Parameters that are one value inside the device, seen under two names.
constexpr std::pair<const char*, const char*> kSameValue[] = {
    {"OutputDamping", "FilterConstMin"},
    {"DelayTimeOnLostEcho", "EchoLostDelay"},
};

// The device's own limits of a calibration, in metres: from the minimum span
// up to the largest distance it measures.
constexpr const char* kCalibrations[] = {"EmptyCalibration", "FullCalibration"};

// `a` lies above `b` by more than single precision can tell.
bool Beyond(double a, double b) {
  // The slack is relative, 1e-6 of |b| but never under 1e-6: for b = 20 a value up to 20.00002 is
  // not beyond it.
  return a > b + 1e-6 * std::max(1.0, std::abs(b));
}

// Nearest-value is a warning, not an error, so its data is still sent.
bool IsErrorCode(std::uint8_t code) {
  return code != hart::kResponseSuccess && code != hart::kResponseNearestValue;
}

// Appends the value's 4-byte wire float.
void PutFloat(std::vector<std::uint8_t>& out, double v) {
  auto b = hart::EncodeValue(hart::WireType::Float(), Variant::Double(v));
  out.insert(out.end(), b->begin(), b->end());
}

// Callers check that four bytes are present first.
double GetFloat(std::span<const std::uint8_t> bytes) {
  return *hart::DecodeValue(hart::WireType::Float(), bytes.first(4))->as_double();
}

// Metric distance units go with mm and mm/s, imperial ones with inch and in/s.
bool Metric(std::int64_t distance_unit) {
  // Only 45 (m) and 49 (mm) count as metric; any other code, 0 included, selects the other pair.
  return distance_unit == 45 || distance_unit == 49;
}

}  // namespace

// What one command produced: the response code and the data after the two
// status bytes (dropped for error codes).
struct Simulator::Reply {
  // A command that sets nothing answers success with no data.
  std::uint8_t code = hart::kResponseSuccess;
  std::vector<std::uint8_t> data;
  bool silent = false;   // the device does not answer at all
  bool restart = false;  // restart once the reply is out
};

// A null description falls back to the shared one.
Simulator::Simulator(std::shared_ptr<Description> description)
    : description_(description ? std::move(description) : Description::Shared()) {
  // Every described parameter first gets a zero of its wire type, so later lookups by name find an
  // entry of the right kind; dates start at 2000-01-01.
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
  // Going through SetParameter encodes and decodes each value as the device would, converts it to
  // base units and runs unit changes and the twin copies.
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
  // The chain restarts before Evaluate so the first live outputs start from the factory state.
  RestartChain();
  Evaluate();
}

// ---- Values and their units ----

double Simulator::Base(std::string_view name) const {
  // A missing name reads as 0 instead of throwing; Int does the same.
  auto it = state_.parameters.find(name);
  return it == state_.parameters.end() ? 0.0 : AsDouble(it->second);
}

std::int64_t Simulator::Int(std::string_view name) const {
  auto it = state_.parameters.find(name);
  return it == state_.parameters.end() ? 0 : AsInt(it->second);
}

// Takes a value already in base units and passes it through AsStored like every stored float.
void Simulator::SetBase(const std::string& name, double value) {
  state_.parameters[name] = Variant::Double(AsStored(value));
}

// Only floats with a unit variable are converted; the unit is looked up from that variable's
// present code, so changing the code changes what is shown, and an unknown code shows the stored
// value as is.
const units::Unit* Simulator::UnitOf(const sim::Parameter& p) const {
  if (p.unit_variable.empty() || p.wire.kind != hart::WireKind::Float) return nullptr;
  return units::Find(Int(p.unit_variable));
}

Variant Simulator::Shown(const sim::Parameter& p, const Variant& stored) const {
  const auto* unit = UnitOf(p);
  if (!unit) return stored;
  return Variant::Double(units::FromBase(AsDouble(stored), unit));
}

// The inverse of Shown: a number in the shown unit becomes a base-unit value.
Variant Simulator::Stored(const sim::Parameter& p, const Variant& shown) const {
  const auto* unit = UnitOf(p);
  if (!unit) return shown;
  return Variant::Double(AsStored(units::ToBase(AsDouble(shown), unit)));
}

// A snapshot in shown units, which the description uses to evaluate enum entries and ranges that
// depend on other values.
ValueMap Simulator::ShownValues() const {
  ValueMap shown;
  for (const auto& p : description_->parameters()) {
    auto it = state_.parameters.find(p.name);
    if (it != state_.parameters.end()) shown[p.name] = Shown(p, it->second);
  }
  return shown;
}

// Writes the code without locks or range checks, and runs UnitChanged only on a real change; that
// early return also stops further calls when UnitChanged sets units itself.
void Simulator::SetUnit(const std::string& unit_variable, std::int64_t code) {
  const std::int64_t before = Int(unit_variable);
  if (before == code) return;
  state_.parameters[unit_variable] = Variant::Long(static_cast<std::int32_t>(code));
  UnitChanged(unit_variable, before);
}

// Values are kept in base units, so a change between units of one quantity
// changes only what is shown. A change to another quantity (a volume unit for
// a length, a plain number for a mass) keeps the numbers as they are shown.
void Simulator::UnitChanged(const std::string& unit_variable, std::int64_t old_code) {
  const auto* before = units::Find(old_code);
  const std::int64_t code = Int(unit_variable);
  const auto* after = units::Find(code);
  // factor is one base unit shown in the old unit, read back as a value of the new unit;
  // multiplying each stored value by it keeps every shown number unchanged across quantities.
  if (!units::Convertible(before, after)) {
    const double factor = units::ToBase(units::FromBase(1.0, before), after);
    for (const auto& p : description_->parameters())
      if (p.unit_variable == unit_variable && p.wire.kind == hart::WireKind::Float)
        SetBase(p.name, Base(p.name) * factor);
    // The linearisation's y values are in the customer unit, so they are rescaled the same way.
    if (unit_variable == "CustomerUnit")
      for (auto& point : state_.lin) point.y *= factor;
  }
  if (unit_variable == "DistanceUnit") {
    // Small lengths and speeds follow the unit system of the distance unit;
    // in the distance modes the primary value is shown in the distance unit.
    SetUnit("DistanceUnitMmInch", Metric(code) ? 49 : 47);
    SetUnit("DistUnitMmInchPerSec", Metric(code) ? 247 : 114);
    // Modes 1 and 3 are the distance modes, in which the customer unit follows the distance unit.
    const auto mode = Int("LevelUllageMode");
    if (mode == 1 || mode == 3) SetUnit("CustomerUnit", code);
  }
  // With a length as customer unit the customer value of 100 % is the span.
  if (unit_variable == "CustomerUnit" && after && after->quantity == units::Quantity::Length)
    SetBase("MaxVolume", Base("FullCalibration"));
}

// ---- Live values ----

double Simulator::Level() const {
  // SimulationValueLevel when SimulationWithCurrent is 1, else the true surface, shown in
  // MeasuredLevel's unit; without that parameter it stays in base units.
  const auto* p = description_->ParameterNamed("MeasuredLevel");
  const double level = Int("SimulationWithCurrent") == 1 ? Base("SimulationValueLevel") : SurfaceNow().level;
  return p ? AsDouble(Shown(*p, Variant::Double(level))) : level;
}

// Live values are computed at each read: chain outputs come from Compute or the chain state, table
// counts from the tables, and any other name falls back to its stored entry, shown in its unit. An
// unknown name gives an empty Variant.
host::Variant Simulator::LiveValue(const std::string& name) const {
  const auto* p = description_->ParameterNamed(name);
  auto shown = [&](double base) { return p ? Shown(*p, Variant::Double(base)) : Variant::Double(base); };
  auto count = [](std::size_t n) { return Variant::Long(static_cast<std::int32_t>(n)); };
  const auto& c = state_.chain;
  if (name == "MeasuredLevel") return shown(Compute().level);
  if (name == "MeasuredDistance" || name == "UncompMeasuredDistance") return shown(Compute().distance);
  if (name == "UnfilteredDistance" || name == "UnfilteredDistanceRaw" || name == "ActEchoDistance")
    return shown(c.raw_distance);
  if (name == "MeasuredValue") return shown(Compute().value);
  if (name == "percent_range") return Variant::Double(Compute().percent);
  if (name == "CurrentOutput" || name == "NormedOutputCurrent") return Variant::Double(Compute().current);
  // Capped at 255 before rounding so it fits one byte; 12.6 dB reads 13.
  if (name == "EchoQualitydB")
    return Variant::Long(static_cast<std::int32_t>(std::lround(std::min(c.echo_quality, 255.0))));
  if (name == "LevelSpeed") return shown(c.speed);
  if (name == "DelayTimer") {
    // With no loss under way `since` is now, so the timer reads 0; whole seconds are capped at
    // 65535.
    const auto since = c.echo_lost_since.value_or(clock_.now_micros());
    return Variant::Long(
        static_cast<std::int32_t>(std::min<std::int64_t>((clock_.now_micros() - since) / 1'000'000, 65535)));
  }
  // While points are taken semi-automatically the device offers the present
  // distance and level.
  if (name == "MeasuredDistanceKLV" && Int("DipTablePointsHandling") == 2) return shown(Compute().distance);
  if (name == "InputLevelHalfAutomatic" && Int("Linearisation") == 242) return shown(Compute().level);
  if (name == "OperationCode") return Variant::Long(static_cast<std::int32_t>(EffectiveOperationCode()));
  if (name == "FreeDipTablePoints") return count(kTablePoints - UsedPoints(state_.dip));
  if (name == "DipTableLen") return count(UsedPoints(state_.dip));
  if (name == "DipTableValid") return Variant::Long(Usable(state_.dip) ? 1 : 0);
  // The polling address lives in the state, since command 6 and writes of CommAddress both set it
  // there.
  if (name == "CommAddress") return Variant::Long(state_.polling_address);
  auto it = state_.parameters.find(name);
  if (it == state_.parameters.end()) return Variant();
  return p ? Shown(*p, it->second) : it->second;
}

// Throws where LiveValue gives an empty value, that is, for a name neither computed nor stored.
host::Variant Simulator::Parameter(const std::string& name) const {
  auto v = LiveValue(name);
  if (v.empty()) throw std::invalid_argument(fmt::format("simulator: no parameter '{}'", name));
  return v;
}

// Host-side setter: no locks, ranges, plausibility or AfterWrite, but the value is encoded and
// decoded on the description's wire type, so a double ends up narrowed as the device would hold
// it.
void Simulator::SetParameter(const std::string& name, const host::Variant& value) {
  const auto* p = description_->ParameterNamed(name);
  if (!p) throw std::invalid_argument(fmt::format("simulator: no parameter '{}'", name));
  auto bytes = hart::EncodeValue(p->wire, value);
  if (!bytes) throw std::invalid_argument(fmt::format("simulator: {}: {}", name, bytes.error()));
  // Store what the device would read back.
  const std::int64_t before = Int(name);
  state_.parameters[name] = Stored(*p, *hart::DecodeValue(p->wire, *bytes));
  // Counts as a change but does not set the config-changed flag.
  ++changes_;
  if (name == "CommAddress") state_.polling_address = static_cast<std::uint8_t>(Int(name));
  if (description_->IsUnitVariable(name) && Int(name) != before) UnitChanged(name, before);
  SameValueFollows(name);
}

// Copies the stored base value to the other name of a pair; a name in neither pair changes
// nothing.
void Simulator::SameValueFollows(const std::string& name) {
  for (const auto& [a, b] : kSameValue) {
    if (name == a) state_.parameters[b] = state_.parameters[a];
    if (name == b) state_.parameters[a] = state_.parameters[b];
  }
}

// ---- Locks ----

std::int64_t Simulator::EffectiveOperationCode() const {
  // Write protection outranks overspill mode, which outranks the stored OperationCode; Restart
  // resets that code to 0.
  if (state_.write_protect) return kWriteProtectedCode;
  auto mode = state_.parameters.find("OperationMode");
  if (mode != state_.parameters.end() && AsInt(mode->second) == 1) return kOverspillModeCode;
  auto code = state_.parameters.find("OperationCode");
  return code == state_.parameters.end() ? 0 : AsInt(code->second);
}

// 0 allows the write; otherwise a response code. The codes unlock nested levels: 347 the user
// level, 582 user and service, 736 all three.
std::uint8_t Simulator::WriteRefusal(WriteLevel level) const {
  const std::int64_t code = EffectiveOperationCode();
  const bool protect = code == kWriteProtectedCode;
  const bool overspill = code == kOverspillModeCode;
  const bool user = code == 347 || code == 582 || code == 736;
  const bool service = code == 582 || code == 736;
  const bool debug = code == 736;
  // Under write protection or overspill a missing level is refused as write-protected, otherwise
  // as access-restricted.
  const std::uint8_t locked = (protect || overspill) ? hart::kResponseWriteProtected : hart::kResponseAccessRestricted;
  auto need = [&](bool ok) { return ok ? std::uint8_t{0} : locked; };
  switch (level) {
    case WriteLevel::Never: return hart::kResponseAccessRestricted;
    case WriteLevel::Always: return protect ? hart::kResponseWriteProtected : 0;
    case WriteLevel::User: return need(user);
    case WriteLevel::Service: return need(service);
    case WriteLevel::Debug: return need(debug);
    // Unlike the other levels, this one is allowed when write protection is on.
    case WriteLevel::UserOrWriteProtected: return user || protect ? 0 : locked;
    case WriteLevel::UnlessWriteProtected: return protect ? hart::kResponseWriteProtected : 0;
    case WriteLevel::UnlessOverspill: return overspill || protect ? hart::kResponseWriteProtected : 0;
    // Code 347 at level Service gives access-restricted; with overspill on, a write at this level
    // gives write-protected whatever the code.
    case WriteLevel::UserUnlessOverspill: return overspill || protect ? hart::kResponseWriteProtected : need(user);
  }
  return hart::kResponseAccessRestricted;
}

// ---- Parameter writes ----

// ---- Parameter writes ----

std::uint8_t Simulator::WriteParameter(const sim::Parameter& p, const host::Variant& value, host::Variant& echo) {
  // Checks run in order and the first refusal returns with nothing stored: locks, enum entry, NaN
  // and range in shown units, plausibility in base units, then the distance-mode refusal.
  if (auto refusal = WriteRefusal(p.level)) return refusal;
  // Allowed entries may depend on other values, so the present shown values go along.
  if (p.wire.kind == hart::WireKind::Enum && !description_->EnumAllows(p.name, AsInt(value), ShownValues()))
    return hart::kResponseInvalidValueSelection;
  if (p.wire.kind == hart::WireKind::Float || p.wire.kind == hart::WireKind::Signed ||
      p.wire.kind == hart::WireKind::Unsigned) {
    const double v = AsDouble(value);
    if (std::isnan(v)) return hart::kResponseInvalidValueSelection;
    // The range as the description gives it, in the unit the value is shown
    // in (a limit read in single precision may be written back).
    const Range r = description_->RangeOf(p.name, ShownValues());
    if (r.max && Beyond(v, *r.max)) return hart::kResponseTooHigh;
    if (r.min && Beyond(*r.min, v)) return hart::kResponseTooLow;
  }
  const Variant stored = Stored(p, value);
  // Plausibility needs base units because calibrations are compared in metres.
  if (auto refusal = Plausibility(p.name, AsDouble(stored))) return refusal;
  // The reply echoes the value as written, unless the distance-mode check below replaces it.
  echo = value;
  // In the distance modes there is nothing to linearise, and the primary
  // value is a length in the distance unit: the device keeps its
  // linearisation and its customer unit and says so.
  const auto mode = Int("LevelUllageMode");
  // Writing the present value again still succeeds normally.
  if ((mode == 1 || mode == 3) && (p.name == "Linearisation" || p.name == "CustomerUnit") &&
      AsInt(value) != Int(p.name)) {
    // The kept stored value goes back with nearest-value, so the host sees what the device holds.
    echo = state_.parameters[p.name];
    return hart::kResponseNearestValue;
  }
  // The old value goes to AfterWrite so it can tell whether a unit changed.
  const Variant before = state_.parameters[p.name];
  state_.parameters[p.name] = stored;
  AfterWrite(p.name, value, before);
  // Every accepted write counts as a configuration change, even one that stores the same value.
  MarkConfigChanged();
  return hart::kResponseSuccess;
}

// A calibration the device cannot measure with: outside the distances it
// measures, a span below the minimum, or full beyond empty. Compared in
// metres, with the slack of single precision (a value read in one unit and
// written back in it stays the same length).
std::uint8_t Simulator::Plausibility(const std::string& name, double base) const {
  // Only the two calibrations are checked; any other name passes.
  if (std::find(std::begin(kCalibrations), std::end(kCalibrations), name) == std::end(kCalibrations)) return 0;
  if (Beyond(base, Base("AbsMaxMessDist"))) return hart::kResponseTooHigh;
  if (Beyond(chain::kMinimumSpan, base)) return hart::kResponseTooLow;
  // With empty at 10 m, writing full as 10.5 gives too-high, while 8 passes.
  if (name == "FullCalibration" && Beyond(base, Base("EmptyCalibration"))) return hart::kResponseTooHigh;
  if (name == "EmptyCalibration" && Beyond(Base("FullCalibration"), base)) return hart::kResponseTooLow;
  return 0;
}

// What a write sets off in the device.
void Simulator::AfterWrite(const std::string& name, const host::Variant& value, const host::Variant& before) {
  // The delete, store and clear triggers act only on 1 and always drop back to 0, so they read as
  // idle afterwards.
  const auto v = AsInt(value);
  SameValueFollows(name);
  if (description_->IsUnitVariable(name) && AsInt(before) != v) UnitChanged(name, AsInt(before));
  if (name == "DipTableDeleteAllPoints") {
    if (v == 1) state_.dip = Table{};
    state_.parameters[name] = Variant::Long(0);
  } else if (name == "DipTableStorePoint") {
    if (v == 1) {
      // The first all-zero slot takes the point; when no slot is free nothing is stored.
      auto free = std::find(state_.dip.begin(), state_.dip.end(), TablePoint{});
      // In semi-automatic handling (2) the live distance is used, otherwise the entered
      // MeasuredDistanceKLV.
      const double distance = Int("DipTablePointsHandling") == 2 ? Compute().distance : Base("MeasuredDistanceKLV");
      if (free != state_.dip.end()) *free = {distance, Base("DipValue")};
    }
    state_.parameters[name] = Variant::Long(0);
  } else if (name == "DipTableDeletePoint") {
    // Points are numbered from 1; numbers outside 1..kTablePoints are ignored.
    if (v >= 1 && v <= static_cast<std::int64_t>(kTablePoints)) state_.dip[static_cast<std::size_t>(v - 1)] = {};
    state_.parameters[name] = Variant::Long(0);
  } else if (name == "ClearLastError") {
    if (v == 1) state_.parameters["LastError"] = Variant::Long(0);
    state_.parameters[name] = Variant::Long(0);
  } else if (name == "AcknowledgeAlarm") {
    // Releases a level that was held within the safety distance, once the
    // level has left it.
    if (v == 1 && !Compute().in_safety_distance) state_.chain.safety_latched = false;
    state_.parameters[name] = Variant::Long(0);
  } else if (name == "Linearisation") {
    if (v == 243) {  // clear table
      state_.lin = Table{};
      // 241 is the value in which command 173 lets the linearisation table be edited.
      state_.parameters[name] = Variant::Long(241);
    }
  } else if (name == "LevelUllageMode") {
    // In the distance modes the primary value is a length in the distance unit.
    if (v == 1 || v == 3) SetUnit("CustomerUnit", Int("DistanceUnit"));
  } else if (name == "FullCalibration") {
    const auto* customer = units::Find(Int("CustomerUnit"));
    // Keeps the customer value of 100 % at the span, as UnitChanged does.
    if (customer && customer->quantity == units::Quantity::Length) SetBase("MaxVolume", Base(name));
  } else if (name == "CommAddress") {
    // Truncated to one byte.
    state_.polling_address = static_cast<std::uint8_t>(v);
  }
}

// The flag stays set until command 38 clears it; the counter only grows.
void Simulator::MarkConfigChanged() {
  state_.config_changed = true;
  ++state_.config_change_counter;
  ++changes_;
}

// ---- Status ----

std::uint8_t Simulator::DeviceStatus() {
  // Computes the outputs fresh and ORs one bit per condition; a status byte of command 48 that is
  // not zero sets the more-status bit.
  const Outputs out = Compute();
  std::uint8_t s = 0;
  if (state_.config_changed) s |= hart::kStatusConfigChanged;
  if (state_.cold_start) s |= hart::kStatusColdStart;
  if (std::any_of(out.status.begin(), out.status.end(), [](auto b) { return b != 0; })) s |= hart::kStatusMoreStatus;
  if (out.fixed) s |= hart::kStatusCurrentFixed;
  if (out.saturated) s |= hart::kStatusCurrentSaturated;
  if (out.alarm) s |= hart::kStatusMalfunction;
  const double span = Base("FullCalibration");
  // Only with a positive span: with a span of 8 m a level of 8.2 or -0.1 sets the bit.
  if (span > 0 && (out.level < 0 || out.level > span)) s |= hart::kStatusPrimaryOutOfLimits;
  return s;
}

// The cold start is flagged for the next reply, the fixed current and the OperationCode unlock are
// dropped and the chain starts over; other parameters keep their values.
void Simulator::Restart() {
  ++changes_;
  state_.cold_start = true;
  state_.fixed_current.reset();
  state_.parameters["OperationCode"] = Variant::Long(0);
  RestartChain();
  Evaluate();
}

// ---- Frames ----

void Simulator::Log(LogEntry entry) {
  // A capacity of 0 turns logging off; at capacity the oldest entry makes room.
  if (log_capacity_ == 0) return;
  if (log_.size() >= log_capacity_) log_.pop_front();
  log_.push_back(std::move(entry));
}

// Shrinking drops the oldest entries first.
void Simulator::set_log_capacity(std::size_t requests) {
  log_capacity_ = requests;
  while (log_.size() > log_capacity_) log_.pop_front();
}

// Nothing is returned for a frame not addressed here, an unanswered command or a lost reply; n
// counts accepted frames from 1, and the fault settings refer to it.
std::optional<hart::DeviceReply> Simulator::Respond(std::span<const std::uint8_t> request) {
  const auto accepted = AcceptRequest(request, hart::Address::Long(kManufacturerId, kDeviceType, state_.device_id),
                                      state_.polling_address, clock_.now_micros(),
                                      [this](LogEntry e) { Log(std::move(e)); });
  if (!accepted) return std::nullopt;
  const hart::Frame& frame = accepted->frame;

  const std::uint64_t n = ++received_;
  LogEntry entry{n, clock_.now_micros(), frame.command, frame.data, std::nullopt, true, {}};

  Reply reply;
  // A forced reply skips Dispatch, so the chain is not brought up to date and the command has no
  // effect.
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
    Log(std::move(entry));
    return std::nullopt;
  }
  entry.response_code = reply.code;

  // Finish runs even for replies about to be lost or corrupted, so its state changes, the cleared
  // cold-start flag or a restart, still happen.
  auto bytes = ReplyFrame(*accepted, Finish(reply), state_.response_preambles);

  // From lose_reply_at on, lose_reply_count requests lose their reply, at least one: at 5 with a
  // count of 3, requests 5, 6 and 7 get none.
  const bool lost = faults_.lose_reply_at != 0 && n >= faults_.lose_reply_at &&
                    n < faults_.lose_reply_at + std::max<std::uint64_t>(faults_.lose_reply_count, 1);
  if (faults_.corrupt_checksum_at == n) {
    // Inverting every bit of the last byte, the checksum, makes the frame fail its check.
    bytes.back() ^= 0xFF;
    entry.note = "checksum corrupted";
  }
  if (lost) {
    entry.reply_sent = false;
    entry.note = "reply lost";
  }
  Log(std::move(entry));
  if (lost) return std::nullopt;
  return hart::DeviceReply{std::move(bytes), faults_.delay_reply_micros};
}

// The same command path as Respond, without framing, logging or faults.
std::vector<std::uint8_t> Simulator::Execute(std::uint8_t command, std::span<const std::uint8_t> data) {
  Reply reply = Dispatch(command, data);
  return Finish(reply);
}

// DeviceStatus is read before the cold-start flag is cleared, so the first reply after a restart
// carries it.
std::vector<std::uint8_t> Simulator::Finish(const Reply& reply) {
  std::vector<std::uint8_t> out{reply.code, DeviceStatus()};
  // The cold-start flag is reported once.
  if (state_.cold_start) {
    state_.cold_start = false;
    ++changes_;
  }
  if (!IsErrorCode(reply.code)) out.insert(out.end(), reply.data.begin(), reply.data.end());
  // The restart comes after the bytes are built, so the reply describes the state before it.
  if (reply.restart) Restart();
  return out;
}

// ---- Commands ----

// The chain is brought to the present before a request is carried out, and
// its conditions looked at again after.
Simulator::Reply Simulator::Dispatch(std::uint8_t command, std::span<const std::uint8_t> data) {
  CatchUp();
  Reply r = Command(command, data);
  Evaluate();
  return r;
}

// Each case fills r.data in the field order of the reply; fail clears the data so an error code
// carries none.
Simulator::Reply Simulator::Command(std::uint8_t command, std::span<const std::uint8_t> data) {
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
  // Three outcomes: nullopt when the request is too short, an empty Variant when the bytes are
  // there but do not decode, or the value; pos moves only in the last two.
  auto take = [&](const std::string& variable, std::size_t& pos) -> std::optional<Variant> {
    const auto wire = description_->WireTypeOf(variable);
    if (data.size() < pos + wire.size) return std::nullopt;
    auto v = hart::DecodeValue(wire, data.subspan(pos, wire.size));
    pos += wire.size;
    if (!v) return Variant();  // present but unreadable
    return *v;
  };
  // The twelve-byte identity reply: the hardware revision goes in the upper five bits of one byte
  // with the signaling code in the lower three, and the device id fills the last three bytes, most
  // significant first.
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
      // The address is checked before the lock, so an out-of-range address fails even under write
      // protection.
      if (data[0] > hart::kMaxPollingAddressRevision5) return fail(hart::kResponseInvalidSelection);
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
      // A tag that does not decode or differs leaves the request silent, and Respond then sends
      // nothing.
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
      const auto* unit = units::Find(Int("DistanceUnit"));
      put("sensor_serial_number", Variant::Long(static_cast<std::int32_t>(state_.device_id)));
      put_param("DistanceUnit");
      put("sensor_upper_limit", LiveValue("AbsMaxMessDist"));
      put("sensor_lower_limit", Variant::Double(0.0));
      // The minimum span is shown in the distance unit.
      put("sensor_minimum_span", Variant::Double(units::FromBase(chain::kMinimumSpan, unit)));
      return r;
    }
    case 15: {
      const auto* unit = units::Find(Int("CustomerUnit"));
      // The range values are the chain's, in base units, shown below in the customer unit.
      const Outputs out = Compute();
      put_param("CurOutputOnAlarm");
      put("output_transfer_function", LiveValue("Linearisation"));
      put_param("CustomerUnit");
      put("dummy_float", Variant::Double(units::FromBase(out.upper, unit)));  // upper range value
      put("dummy_float", Variant::Double(units::FromBase(out.lower, unit)));  // lower range value
      put_param("OutputDamping");
      put("write_protect", Variant::Long(state_.write_protect ? 1 : 0));
      put("private_label_distributor", Variant::Long(kManufacturerId));
      return r;
    }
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
      // A date that did not decode comes back from take as an empty Variant and is refused.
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
      // Both go through WriteParameter, so they meet the same locks, ranges and side effects as a
      // write by command 173.
      const sim::Parameter* p = description_->ParameterNamed(command == 34 ? "OutputDamping" : "CustomerUnit");
      if (!p) return fail(hart::kResponseDeviceSpecific);
      if (data.size() < p->wire.size) return fail(hart::kResponseTooFewBytes);
      auto value = hart::DecodeValue(p->wire, data.first(p->wire.size));
      if (!value) return fail(hart::kResponseInvalidSelection);
      Variant echo;
      const std::uint8_t code = WriteParameter(*p, *value, echo);
      // Command 44 knows neither "invalid value selection" nor "set to the
      // nearest value".
      if (command == 44 && (code == hart::kResponseInvalidValueSelection || code == hart::kResponseNearestValue))
        return fail(hart::kResponseInvalidSelection);
      if (IsErrorCode(code)) return fail(code);
      r.code = code;
      put(p->name, echo);
      return r;
    }
    case 38:
      if (auto refusal = universal_write(WriteLevel::UnlessWriteProtected)) return fail(refusal);
      // Only the flag is cleared; the change counter keeps its value.
      state_.config_changed = false;
      ++changes_;
      return r;
    case 40: {
      if (data.size() < 4) return fail(hart::kResponseTooFewBytes);
      const double current = GetFloat(data);
      if (auto refusal = universal_write(WriteLevel::UnlessWriteProtected)) return fail(refusal);
      // 0 leaves fixed-current mode; any other value must lie between the alarm currents 3.6 and
      // 22 mA, and NaN fails the first test as too high.
      if (current == 0.0) {
        state_.fixed_current.reset();
      } else {
        if (!(current <= 22.0)) return fail(hart::kResponseTooHigh);
        if (!(current >= 3.6)) return fail(hart::kResponseTooLow);
        state_.fixed_current = current;
      }
      ++changes_;
      PutFloat(r.data, current);
      return r;
    }
    case 42:
      // The reply still goes out; the device restarts behind it.
      r.restart = true;
      return r;
    case 48: {
      const auto status = Compute().status;
      r.data.assign(status.begin(), status.end());
      return r;
    }
    case 59: {
      if (data.size() < 1) return fail(hart::kResponseTooFewBytes);
      if (data[0] > hart::kMaxPreambles) return fail(hart::kResponseTooHigh);
      // Accepts 5 up to hart::kMaxPreambles; the lock is checked after the value.
      if (data[0] < 5) return fail(hart::kResponseTooLow);
      if (auto refusal = universal_write(WriteLevel::UnlessWriteProtected)) return fail(refusal);
      state_.response_preambles = data[0];
      MarkConfigChanged();
      r.data = {data[0]};
      return r;
    }
    case 108: {
      if (data.size() < 1) return fail(hart::kResponseTooFewBytes);
      // Only 1 to 3 are accepted, and 109 accepts only 0 or 1.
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
      // A 16-bit index, most significant byte first; the two table ranges are tried before the
      // description's parameter index.
      const std::int32_t index = (data[0] << 8) | data[1];
      const bool write = command == 173;
      r.data = {data[0], data[1]};
      // Points are shown as levels or distances in the distance unit, and
      // the linearisation's values in the customer unit.
      auto table_point = [&](Table& table, std::int32_t first) -> Reply {
        // The slot within the table, counted from 0.
        const auto k = static_cast<std::size_t>(index - first);
        const auto* x_unit = units::Find(Int("DistanceUnit"));
        const auto* y_unit = &table == &state_.lin ? units::Find(Int("CustomerUnit")) : x_unit;
        if (write) {
          // A point write needs the two index bytes plus two 4-byte floats.
          if (data.size() < 2 + 8) return fail(hart::kResponseTooFewBytes);
          if (auto refusal = WriteRefusal(WriteLevel::User)) return fail(refusal);
          // Editing needs the table's edit mode: Linearisation 241 for the linearisation table,
          // dip handling 1 or 2 for the dip table.
          const bool editing = &table == &state_.lin
                                   ? Int("Linearisation") == 241
                                   : Int("DipTablePointsHandling") == 1 || Int("DipTablePointsHandling") == 2;
          if (!editing) return fail(hart::kResponseAccessRestricted);
          const double x = GetFloat(data.subspan(2, 4));
          const double y = GetFloat(data.subspan(6, 4));
          if (std::isnan(x) || std::isnan(y)) return fail(hart::kResponseInvalidValueSelection);
          // Both values are stored in base units, x from the distance unit and y from the unit
          // chosen above.
          table[k] = {AsStored(units::ToBase(x, x_unit)), AsStored(units::ToBase(y, y_unit))};
          MarkConfigChanged();
        }
        // A read and a write both answer with the point as now stored, converted back into the
        // shown units.
        PutFloat(r.data, units::FromBase(table[k].x, x_unit));
        PutFloat(r.data, units::FromBase(table[k].y, y_unit));
        return r;
      };
      if (index >= kLinFirstIndex && index < kLinFirstIndex + static_cast<std::int32_t>(kTablePoints))
        return table_point(state_.lin, kLinFirstIndex);
      if (index >= kDipFirstIndex && index < kDipFirstIndex + static_cast<std::int32_t>(kTablePoints))
        return table_point(state_.dip, kDipFirstIndex);
      // Outside both table ranges the index picks a described parameter; a read returns its live
      // value.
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

}  // namespace vlk::sim
