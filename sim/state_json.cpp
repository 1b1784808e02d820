// The simulated transmitter's state as JSON.
//
// "vlk-sim-state/2" keeps values that carry a unit, and the table points, in
// base units (see units.h), with the scenario and the measuring chain. A
// "vlk-sim-state/1" file, from before the device converted units, holds them
// as they were shown: they are taken in the units its unit variables name,
// and its process is the sine it had then.
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "hart/encoding.h"
#include "hart/protocol.h"
#include "sim/simulator.h"
#include "sim/values.h"

namespace vlk::sim {

using host::Variant;

namespace {

// ToJson always writes this name. FromJson accepts it or kFormatBeforeUnits, and refuses any other
// value of "format", a missing one included.
constexpr const char* kFormat = "vlk-sim-state/2";
// A file with this name takes FromJson's conversion branch: its unit-carrying Float parameters and
// both tables are turned into base units, and no scenario or chain is read from it.
constexpr const char* kFormatBeforeUnits = "vlk-sim-state/1";

// Integer-like kinds, Boolean included, go out through as_int as JSON numbers, so a Boolean is
// written as a number rather than as true or false. Empty and Object become null.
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

// Checks a JSON value against a parameter's wire type and returns it as the device would hold it.
// The JSON type must suit the wire kind, then the value is encoded and decoded again, so any
// refusal by the encoder throws with `where` in front.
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
    // Integers that fit 32 bits become Long. Larger ones, such as 5000000000, become Double and
    // are left to the encoder to accept or refuse.
    v = n >= INT32_MIN && n <= INT32_MAX ? Variant::Long(static_cast<std::int32_t>(n))
                                         : Variant::Double(static_cast<double>(n));
  }
  auto bytes = hart::EncodeValue(wire, v);
  if (!bytes) throw std::invalid_argument(where + ": " + bytes.error());
  // The stored Variant is the decoded one, so its kind is the one DecodeValue gives for the wire
  // type, whatever kind was built above.
  return *hart::DecodeValue(wire, *bytes);
}

// Compares a required integer with min..max in 64-bit arithmetic before narrowing it to T, so 300
// for a uint8_t field is refused instead of wrapping to 44. A missing key or a non-integer such as
// 3.5 throws too.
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

// Text and Flag require the key and the exact JSON type. A number where text is expected, or 0 and
// 1 for a flag, is refused, not converted.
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

// All 32 slots are written, free (0, 0) ones included, so TableFromJson can demand exactly
// kTablePoints pairs.
nlohmann::json TableJson(const Table& t) {
  auto out = nlohmann::json::array();
  for (const auto& p : t) out.push_back({p.x, p.y});
  return out;
}

// Neither the order of x nor which slots are in use is checked here, so a table that Usable
// rejects still loads.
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

// The key must be present even when there is no time. Null gives nullopt; anything else must be an
// integer of 0 or more.
std::optional<std::int64_t> OptionalMicros(const nlohmann::json& j, const char* key) {
  if (!j.contains(key)) throw std::invalid_argument(fmt::format("device state: chain: \"{}\" is missing", key));
  const auto& v = j.at(key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_number_integer() || v.get<std::int64_t>() < 0)
    throw std::invalid_argument(
        fmt::format("device state: chain: \"{}\" must be an integer of 0 or more, or null", key));
  return v.get<std::int64_t>();
}

double Finite(const nlohmann::json& j, const char* key) {
  if (!j.contains(key) || !j.at(key).is_number() || !std::isfinite(j.at(key).get<double>()))
    throw std::invalid_argument(fmt::format("device state: chain: \"{}\" must be a number", key));
  return j.at(key).get<double>();
}

// Writes the same keys ChainFromJson reads. The optional times go out as explicit null because
// ChainFromJson requires their keys either way.
nlohmann::json ChainJson(const ChainState& c) {
  auto micros = [](const std::optional<std::int64_t>& t) { return t ? nlohmann::json(*t) : nlohmann::json(nullptr); };
  return {{"time_micros", c.time_micros},
          {"level", c.level},
          {"raw_distance", c.raw_distance},
          {"echo_quality", c.echo_quality},
          {"speed", c.speed},
          {"echo_lost_since", micros(c.echo_lost_since)},
          {"echo_back_since", micros(c.echo_back_since)},
          {"lost_echo", c.lost_echo},
          {"safety_latched", c.safety_latched},
          {"last_current", c.last_current},
          {"error", c.error}};
}

ChainState ChainFromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("device state: \"chain\" must be an object");
  ChainState c;
  const auto time = OptionalMicros(j, "time_micros");
  if (!time) throw std::invalid_argument("device state: chain: \"time_micros\" must be an integer of 0 or more");
  c.time_micros = *time;
  c.level = Finite(j, "level");
  c.raw_distance = Finite(j, "raw_distance");
  c.echo_quality = Finite(j, "echo_quality");
  c.speed = Finite(j, "speed");
  c.echo_lost_since = OptionalMicros(j, "echo_lost_since");
  c.echo_back_since = OptionalMicros(j, "echo_back_since");
  for (auto [key, flag] : {std::pair{"lost_echo", &c.lost_echo}, std::pair{"safety_latched", &c.safety_latched}}) {
    if (!j.contains(key) || !j.at(key).is_boolean())
      throw std::invalid_argument(fmt::format("device state: chain: \"{}\" must be true or false", key));
    *flag = j.at(key).get<bool>();
  }
  c.last_current = Finite(j, "last_current");
  if (!j.contains("error") || !j.at("error").is_number_integer() || j.at("error").get<std::int64_t>() < 0 ||
      j.at("error").get<std::int64_t>() > 999)
    throw std::invalid_argument("device state: chain: \"error\" must be a code from 0 to 999");
  c.error = j.at("error").get<std::int32_t>();
  return c;
}

}  // namespace

// Writes the whole DeviceState in base units under kFormat, plus the clock's reading. FromJson
// checks the chain and the scenario against that reading and then sets the clock to it.
nlohmann::json Simulator::ToJson() const {
  nlohmann::json j;
  j["format"] = kFormat;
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
  // Parameters are written by name, in the map's own order. FromJson looks each name up in the
  // description, so a name the description lacks makes the file unloadable.
  for (const auto& [name, value] : state_.parameters) params[name] = ToJsonValue(value);
  j["lin_table"] = TableJson(state_.lin);
  j["dip_table"] = TableJson(state_.dip);
  j["scenario"] = sim::ToJson(state_.scenario);
  j["chain"] = ChainJson(state_.chain);
  j["clock_micros"] = clock_.now_micros();
  return j;
}

// Every field is parsed and checked into the copy s, and s is moved into state_ only when all
// checks pass, so an invalid_argument leaves the simulator, its change count and its clock as they
// were. What a file does not set keeps its current value: parameters the file omits and, for a
// format 1 file, the measuring chain.
void Simulator::FromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("device state: not a JSON object");
  if (!j.contains("format") || !(j.at("format") == kFormat || j.at("format") == kFormatBeforeUnits))
    throw std::invalid_argument(
        fmt::format("device state: \"format\" must be \"{}\" (or the older \"{}\")", kFormat, kFormatBeforeUnits));
  const bool before_units = j.at("format") == kFormatBeforeUnits;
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
  // Each text is also encoded with the description's wire type of the same name, only to prove it
  // fits. The bytes are thrown away, and s keeps the text as read.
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
  // Each name must be one the description knows, and its value must pass FromJsonValue for that
  // parameter's wire type. The first failure aborts the load and names the parameter.
  for (const auto& [name, value] : j.at("parameters").items()) {
    const auto* p = description_->ParameterNamed(name);
    if (!p) throw std::invalid_argument(fmt::format("device state: no parameter \"{}\"", name));
    s.parameters[name] = FromJsonValue(p->wire, value, "device state: parameter \"" + name + "\"");
  }
  s.lin = TableFromJson(j, "lin_table");
  s.dip = TableFromJson(j, "dip_table");
  // Read for both formats: the format 2 branch checks the chain and the scenario start against it,
  // and the clock is set to it after the commit.
  const auto clock = Number<std::int64_t>(j, "clock_micros", 0, INT64_MAX);
  if (before_units) {
    // Shown values into base units, by the units the file names.
    auto unit = [&](const std::string& unit_variable) {
      auto it = s.parameters.find(unit_variable);
      // A file without the unit variable gives code 0, which kUnits does not list. Find then
      // returns null, and ToBase leaves those values as they are.
      return units::Find(it == s.parameters.end() ? 0 : AsInt(it->second));
    };
    // Only Float parameters that name a unit variable are converted, each by its own variable.
    // Example: DistanceUnit 49 (mm in kUnits) and EmptyCalibration 12500 give 12500 * 0.001 =
    // 12.5, which AsStored then rounds to single precision.
    for (const auto& p : description_->parameters())
      if (!p.unit_variable.empty() && p.wire.kind == hart::WireKind::Float)
        s.parameters[p.name] =
            Variant::Double(AsStored(units::ToBase(AsDouble(s.parameters[p.name]), unit(p.unit_variable))));
    const auto* distance = unit("DistanceUnit");
    const auto* customer = unit("CustomerUnit");
    // Linearisation x is a distance and y a customer value, so each axis takes its own unit. Both
    // axes of the dip table are distances.
    for (auto& p : s.lin) p = {AsStored(units::ToBase(p.x, distance)), AsStored(units::ToBase(p.y, customer))};
    for (auto& p : s.dip) p = {AsStored(units::ToBase(p.x, distance)), AsStored(units::ToBase(p.y, distance))};
    s.scenario = Scenario{};
  } else {
    if (!j.contains("scenario")) throw std::invalid_argument("device state: \"scenario\" is missing");
    try {
      s.scenario = ScenarioFromJson(j.at("scenario"));
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(std::string("device state: ") + e.what());
    }
    if (!j.contains("chain")) throw std::invalid_argument("device state: \"chain\" is missing");
    s.chain = ChainFromJson(j.at("chain"));
    // Neither may lie after the saved clock; a time equal to it is accepted.
    if (s.chain.time_micros > clock || s.scenario.start_micros > clock)
      throw std::invalid_argument("device state: the chain or the scenario is ahead of \"clock_micros\"");
  }
  state_ = std::move(s);
  ++changes_;
  clock_.Set(clock);
  if (before_units) {
    // The table warnings it set itself are conditions now, not faults.
    state_.xmtr_status[3] &= static_cast<std::uint8_t>(~0x03);
    // One value under two names was two values then: the first name's counts.
    SameValueFollows("OutputDamping");
    SameValueFollows("DelayTimeOnLostEcho");
    // These run after the commit, as members working on state_, so RestartChain and Evaluate see
    // the converted values and a cleared chain error.
    state_.chain.error = 0;
    RestartChain();
    Evaluate();
  }
}

}  // namespace vlk::sim
