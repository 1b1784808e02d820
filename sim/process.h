// The tank in front of the simulated transmitter and the rules of its
// measuring chain.
//
// A scenario says where the product surface truly is, in metres above the
// zero point of the tank, and how strong its echo is, at any time after the
// scenario started. The chain's rules are small functions of plain numbers
// in base units (metres, seconds, milliamperes); the simulator applies them
// to its parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vlk::sim {

// One row of a level profile: from `seconds` on the level moves in a
// straight line to the next row's; a row without a level has no usable echo
// until the next row that has one.
struct ProfilePoint {
  double seconds = 0;
  std::optional<double> level;  // metres
  friend bool operator==(const ProfilePoint&, const ProfilePoint&) = default;
};

struct Scenario {
  enum class Kind : std::uint8_t { Steady, Fill, Drain, Sine, LostEcho, Profile };
  Kind kind = Kind::Sine;
  // Where it starts or stays (metres); nothing: from the span, as each kind says.
  std::optional<double> level;
  // The rows of a profile (Kind::Profile only).
  std::vector<ProfilePoint> points;
  // When it started, on the simulator's clock.
  std::int64_t start_micros = 0;
  friend bool operator==(const Scenario&, const Scenario&) = default;
};

// The scenarios by name: steady, fill, drain, sine, lost-echo (a profile has
// no name of its own: it comes from a file).
const char* ToString(Scenario::Kind kind);
std::optional<Scenario::Kind> ScenarioKind(std::string_view name);
// The names, for messages: "steady, fill, drain, sine, lost-echo".
std::string ScenarioNames();

// Most rows a profile may have.
inline constexpr std::size_t kMaxProfilePoints = 100'000;

// Reads a level profile: one row "time,level" per line, the time in seconds
// from the start, the level in metres; times rise from row to row; an empty
// level means no usable echo. Blank lines, lines starting with '#' and a
// first line of column names are skipped. std::invalid_argument naming the
// line and what is wrong.
std::vector<ProfilePoint> ParseProfile(std::string_view text);

// The product surface at one moment.
struct Surface {
  double level = 0;  // metres above the zero point
  double echo = 1;   // echo strength: 1 a good echo, 0 none
};

// The surface `seconds` after the scenario started, in a tank whose span
// (full calibration) is `span` metres.
Surface SurfaceAt(const Scenario& scenario, double seconds, double span);

nlohmann::json ToJson(const Scenario& scenario);
// std::invalid_argument naming what is wrong.
Scenario ScenarioFromJson(const nlohmann::json& j);

namespace chain {

// How the scenarios move: fill and drain cross the span in ten minutes, the
// sine swings 40 % of the span either way once every ten minutes, a lost echo
// fades away in 20 s.
inline constexpr double kTravelSeconds = 600.0;
inline constexpr double kSinePeriodSeconds = 600.0;
inline constexpr double kSineSwing = 0.4;
inline constexpr double kEchoFadeSeconds = 20.0;

// Loop current limits of the output stage, and the lower one while the low
// output limit is on.
inline constexpr double kCurrentMin = 3.8;
inline constexpr double kCurrentMax = 20.5;
inline constexpr double kCurrentLowLimit = 4.0;
// The alarm currents of the "MIN" and "MAX" settings.
inline constexpr double kAlarmCurrentMin = 3.6;
inline constexpr double kAlarmCurrentMax = 22.0;
// The smallest span a calibration may have (metres).
inline constexpr double kMinimumSpan = 0.1;

// One step of a first-order low-pass with time constant `tau` seconds: where
// `y` is after `dt` seconds of following `x`. No damping (tau 0) follows at once.
double Damp(double y, double x, double dt, double tau);

// Echo quality in dB of a surface `distance` metres away, for the medium's
// dielectric class (the DielectricConstant entry, 0 unknown to 4 above 10)
// and an echo of `strength` (0..1); below 1 dB no echo is usable.
double EchoQuality(double distance, std::int64_t dielectric_class, double strength);

// The part of a horizontal cylinder of diameter `diameter` that is filled to
// `height` (0..1).
double HorizontalCylinderFraction(double height, double diameter);

// Percent of range of `value` between the values of 0 % and 100 % (0 when
// the two are equal).
double PercentOfRange(double value, double lower, double upper);

// The loop current of `percent` before the output stage's limits.
inline double CurrentOf(double percent) {
  return 4.0 + 16.0 * percent / 100.0;
}

// The alarm current of the CurOutputOnAlarm setting: MIN, MAX, the user's
// value, or `hold` (the last current).
double AlarmCurrent(std::int64_t setting, double user_value, double hold);

}  // namespace chain

}  // namespace vlk::sim
