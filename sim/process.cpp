/*
 * Turns a scenario into the true product surface at any time after it started, and holds the
 * measuring chain's small rules as stateless functions of plain numbers. A scenario's kind maps to
 * and from its text name through one table. A profile's rows come either from CSV-like text
 * through ParseProfile or, as for every other kind, from JSON through ScenarioFromJson, and ToJson
 * writes the same fields back in the shape that function reads. SurfaceAt treats negative times as
 * zero and then either computes a closed-form motion from the span or, for a profile, interpolates
 * between rows.
 */
#include "sim/process.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>

namespace vlk::sim {

namespace {

struct KindName {
  Scenario::Kind kind;
  const char* name;
};
// The one table behind ToString, ScenarioKind and ScenarioNames; the order of its rows is the
// order of the names in ScenarioNames.
constexpr KindName kKindNames[] = {
    {Scenario::Kind::Steady, "steady"}, {Scenario::Kind::Fill, "fill"},          {Scenario::Kind::Drain, "drain"},
    {Scenario::Kind::Sine, "sine"},     {Scenario::Kind::LostEcho, "lost-echo"}, {Scenario::Kind::Profile, "profile"},
};

// Strips only spaces, tabs and carriage returns, so CRLF line endings and padded fields parse like
// plain ones.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A finite number that takes the whole field.
std::optional<double> Number(std::string_view field) {
  double v = 0;
  const char* first = field.data();
  const char* last = field.data() + field.size();
  // std::from_chars does not accept a leading '+', so it is skipped here; a lone "+" leaves first
  // == last and is refused below.
  if (!field.empty() && field.front() == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, v);
  // end != last refuses trailing text such as "1.5m", and isfinite refuses the "inf" and "nan"
  // that from_chars accepts.
  if (ec != std::errc() || end != last || first == last || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Only the first character is looked at: "time,level" fails it, while "-1,2" or ".5,3" passes and
// is then parsed as a row.
bool LooksNumeric(std::string_view line) {
  return !line.empty() && (std::isdigit(static_cast<unsigned char>(line.front())) || line.front() == '-' ||
                           line.front() == '+' || line.front() == '.');
}

// Level with echo 1 on or between rows that have levels, or the last known level with echo 0
// inside an echo gap.
Surface ProfileAt(const std::vector<ProfilePoint>& points, double seconds) {
  if (points.empty()) return {0, 0};
  // The last row at or before `seconds` (the first row before it starts).
  auto next = std::upper_bound(points.begin(), points.end(), seconds,
                               [](double s, const ProfilePoint& p) { return s < p.seconds; });
  // Before the first row `at` is the first row itself, so its level holds from time 0 until then.
  const auto at = next == points.begin() ? next : std::prev(next);
  if (!at->level) {
    // No echo; the level is the last one known (it is not measured).
    for (auto it = at; it != points.begin();) {
      --it;
      if (it->level) return {*it->level, 0};
    }
    // No earlier row had a level: level 0 and no echo.
    return {0, 0};
  }
  // Flat at the row's level past the last row, before the first row, or when the next row has no
  // echo: rows (10, 2) and (20, none) give 2 at 15 s.
  if (next == points.begin() || next == points.end() || !next->level) return {*at->level, 1};
  // Rows (0, 1) and (10, 3) at 4 s: f = 0.4, so the level is 1 + 0.4 * 2 = 1.8.
  const double f = (seconds - at->seconds) / (next->seconds - at->seconds);
  return {*at->level + f * (*next->level - *at->level), 1};
}

}  // namespace

// A value outside the table gives "?".
const char* ToString(Scenario::Kind kind) {
  for (const auto& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "?";
}

// The match is exact and case-sensitive; the name "profile" is refused here, so ScenarioFromJson
// matches it separately.
std::optional<Scenario::Kind> ScenarioKind(std::string_view name) {
  for (const auto& k : kKindNames)
    if (k.name == name && k.kind != Scenario::Kind::Profile) return k.kind;
  return std::nullopt;
}

// The separator goes in front of every name except the first.
std::string ScenarioNames() {
  std::string out;
  for (const auto& k : kKindNames)
    if (k.kind != Scenario::Kind::Profile) out += (out.empty() ? "" : ", ") + std::string(k.name);
  return out;
}

// Every line is counted, skipped ones included, so an error names the line as it stands in the
// text.
std::vector<ProfilePoint> ParseProfile(std::string_view text) {
  std::vector<ProfilePoint> points;
  std::size_t line_number = 0;
  bool first = true;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // The last line without a newline empties the text and ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    // Only the first line that is neither blank nor a comment may be a header; a later non-numeric
    // line fails as a row.
    const bool header = first && !LooksNumeric(line);
    first = false;
    if (header) continue;
    auto fail = [&](const std::string& what) {
      throw std::invalid_argument(fmt::format("line {}: {}", line_number, what));
    };
    // Exactly one comma: both "1,2,3" and "1 2" fail.
    const auto comma = line.find(',');
    if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos)
      fail("expects two columns, time,level");
    const auto time_field = Trim(line.substr(0, comma));
    const auto level_field = Trim(line.substr(comma + 1));
    const auto time = Number(time_field);
    if (!time) fail(fmt::format("the time '{}' is no number", time_field));
    if (*time < 0) fail("the time is negative");
    // Times must rise strictly, so a repeated time fails as well.
    if (!points.empty() && *time <= points.back().seconds)
      fail(fmt::format("the time {} does not come after the row before ({})", *time, points.back().seconds));
    ProfilePoint p{*time, std::nullopt};
    // An empty level after trimming leaves the level unset, so "5," is a valid row with no echo.
    if (!level_field.empty()) {
      p.level = Number(level_field);
      if (!p.level) fail(fmt::format("the level '{}' is no number", level_field));
    }
    // Checked before the push, so row kMaxProfilePoints is still accepted and the one after it
    // fails.
    if (points.size() == kMaxProfilePoints) fail(fmt::format("a profile has at most {} rows", kMaxProfilePoints));
    points.push_back(p);
  }
  // A text of only blank lines, comments or a header throws as well.
  if (points.empty()) throw std::invalid_argument("no row time,level");
  return points;
}

// The echo stays 1 for every kind except LostEcho and a profile.
Surface SurfaceAt(const Scenario& s, double seconds, double span) {
  using Kind = Scenario::Kind;
  const double t = std::max(seconds, 0.0);
  // The full span takes kTravelSeconds: with a span of 8 m, after 150 s travel is 8 * 150 / 600 =
  // 2 m.
  const double travel = span * t / chain::kTravelSeconds;
  switch (s.kind) {
    case Kind::Steady: return {s.level.value_or(span / 2), 1};
    case Kind::Fill: {
      const double start = s.level.value_or(0.0);
      // A start already at or above the span stays where it is instead of being pulled down to the
      // span; Drain below does the same at 0.
      return {start >= span ? start : std::min(span, start + travel), 1};
    }
    case Kind::Drain: {
      const double start = s.level.value_or(span);
      return {start <= 0 ? start : std::max(0.0, start - travel), 1};
    }
    case Kind::Sine: {
      const double phase = 2 * std::numbers::pi * t / chain::kSinePeriodSeconds;
      // Not clamped to the tank: with no level and a span of 8 m the level swings 4 ± 3.2 m.
      return {s.level.value_or(span / 2) + chain::kSineSwing * span * std::sin(phase), 1};
    }
    // The echo falls linearly: 1 at 0 s, 0.5 at 10 s, 0 from 20 s on, while the level stays put.
    case Kind::LostEcho: return {s.level.value_or(span / 2), std::max(0.0, 1.0 - t / chain::kEchoFadeSeconds)};
    case Kind::Profile: return ProfileAt(s.points, t);
  }
  // Reached only for a Kind value outside the enumerators.
  return {0, 0};
}

// The level is written as null when unset; points appear only for a profile, each as [seconds,
// level or null].
nlohmann::json ToJson(const Scenario& s) {
  nlohmann::json j;
  j["kind"] = ToString(s.kind);
  j["level"] = s.level ? nlohmann::json(*s.level) : nlohmann::json(nullptr);
  j["start_micros"] = s.start_micros;
  if (s.kind == Scenario::Kind::Profile) {
    auto& rows = j["points"] = nlohmann::json::array();
    for (const auto& p : s.points) rows.push_back({p.seconds, p.level ? nlohmann::json(*p.level) : nullptr});
  }
  return j;
}

// Every field is required, the level as null when unset, and each is type-checked before get() so
// a bad document throws std::invalid_argument naming the field.
Scenario ScenarioFromJson(const nlohmann::json& j) {
  auto fail = [](const std::string& what) { throw std::invalid_argument("scenario: " + what); };
  if (!j.is_object()) fail("not a JSON object");
  Scenario s;
  if (!j.contains("kind") || !j.at("kind").is_string()) fail("\"kind\" must be a text");
  const auto name = j.at("kind").get<std::string>();
  // Handled apart because ScenarioKind refuses the profile's name.
  if (name == ToString(Scenario::Kind::Profile))
    s.kind = Scenario::Kind::Profile;
  else if (auto kind = ScenarioKind(name))
    s.kind = *kind;
  else
    fail(fmt::format("\"kind\" \"{}\" is none of {}, profile", name, ScenarioNames()));
  // Integers count as numbers here too.
  auto finite = [](const nlohmann::json& v) { return v.is_number() && std::isfinite(v.get<double>()); };
  if (!j.contains("level") || !(j.at("level").is_null() || finite(j.at("level"))))
    fail("\"level\" must be a number or null");
  if (!j.at("level").is_null()) s.level = j.at("level").get<double>();
  // A negative integer fails the < 0 test, so start_micros is never below 0.
  if (!j.contains("start_micros") || !j.at("start_micros").is_number_integer() ||
      j.at("start_micros").get<std::int64_t>() < 0)
    fail("\"start_micros\" must be an integer of 0 or more");
  s.start_micros = j.at("start_micros").get<std::int64_t>();
  if (s.kind == Scenario::Kind::Profile) {
    // Points are read only for a profile; for any other kind a "points" field is ignored.
    if (!j.contains("points") || !j.at("points").is_array() || j.at("points").empty() ||
        j.at("points").size() > kMaxProfilePoints)
      fail(fmt::format("\"points\" must be an array of 1 to {} rows", kMaxProfilePoints));
    for (const auto& row : j.at("points")) {
      if (!row.is_array() || row.size() != 2 || !finite(row[0]) || !(row[1].is_null() || finite(row[1])))
        fail("a row of \"points\" must be [seconds, level or null]");
      ProfilePoint p{row[0].get<double>(), std::nullopt};
      if (!row[1].is_null()) p.level = row[1].get<double>();
      // The same rule ParseProfile keeps: times from 0 on, strictly rising.
      if (p.seconds < 0 || (!s.points.empty() && p.seconds <= s.points.back().seconds))
        fail("the times of \"points\" must rise from 0 on");
      s.points.push_back(p);
    }
  }
  return s;
}

namespace chain {

// Exact step of a first-order lag: with dt equal to tau the output closes 1 - e^-1, about 63 %, of
// the gap to x. A tau of 0, below 0 or NaN returns x.
double Damp(double y, double x, double dt, double tau) {
  if (!(tau > 0)) return x;
  return y + (x - y) * (1.0 - std::exp(-dt / tau));
}

double EchoQuality(double distance, std::int64_t dielectric_class, double strength) {
  // Echo quality at 1 m by the medium's dielectric constant: unknown, below
  // 1.9, 1.9 to 4, 4 to 10, above 10. It falls with the distance as the
  // echo of a flat surface does (20 dB per decade).
  constexpr double kAtOneMetre[] = {30, 10, 20, 30, 40};
  // A class outside 0..4 falls back to the unknown entry.
  const double at_one_metre =
      dielectric_class >= 0 && dielectric_class < 5 ? kAtOneMetre[dielectric_class] : kAtOneMetre[0];
  // Distances under 1 m count as 1 m, so quality never exceeds the 1 m figure; class 4 at 10 m
  // with strength 0.5 gives (40 - 20) * 0.5 = 10 dB.
  const double q = (at_one_metre - 20.0 * std::log10(std::max(distance, 1.0))) * std::clamp(strength, 0.0, 1.0);
  return std::max(q, 0.0);
}

// Circular segment area over the full circle area, so the result runs from 0 to 1; at height r,
// acos(0) gives r²π/2 and the fraction 0.5. The max keeps sqrt off tiny negative rounding.
double HorizontalCylinderFraction(double height, double diameter) {
  if (!(diameter > 0)) return 0;
  const double r = diameter / 2;
  const double h = std::clamp(height, 0.0, diameter);
  const double area = r * r * std::acos((r - h) / r) - (r - h) * std::sqrt(std::max(0.0, 2 * r * h - h * h));
  return area / (std::numbers::pi * r * r);
}

// An inverted range works too: 2 between lower 10 and upper 0 is 80 %.
double PercentOfRange(double value, double lower, double upper) {
  if (upper == lower) return 0;
  return (value - lower) / (upper - lower) * 100.0;
}

// Any setting other than the three listed, 0 included, gives the MAX current.
double AlarmCurrent(std::int64_t setting, double user_value, double hold) {
  switch (setting) {
    case 1: return kAlarmCurrentMin;
    case 239: return hold;
    case 253: return user_value;
    default: return kAlarmCurrentMax;
  }
}

}  // namespace chain

}  // namespace vlk::sim
