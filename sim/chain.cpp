// The simulated transmitter's measuring chain: from the product surface the
// scenario gives to distance, level, primary value, percent of range, loop
// current and the status of what happens on the way.
#include <algorithm>
#include <cmath>

#include "sim/simulator.h"
#include "sim/values.h"

namespace vlk::sim {

using host::Variant;

namespace {

// The chain moves in steps of at most 0.1 s, and in no more than this many
// steps however far the clock jumps.
constexpr std::int64_t kStepMicros = 100'000;
constexpr std::int64_t kMaxSteps = 100'000;

// Codes of the conditions the device raises itself.
constexpr std::int32_t kLostEcho = 641;               // E641 no usable echo
constexpr std::int32_t kSafetyDistance = 651;         // E651 level in the safety distance
constexpr std::int32_t kLinearisationUnusable = 671;  // A671 linearisation not usable
constexpr std::int32_t kLinearisationPoints = 611;    // W611 fewer than 2 points
constexpr std::int32_t kLinearisationMonotone = 601;  // W601 curve not monotone
constexpr std::int32_t kSimulation = 621;             // W621 simulation on
constexpr std::int32_t kCurrentRange = 681;           // W681 current out of range

// ReactionLostEcho, InSafetyDistance and CurrentOutputMode entries.
constexpr std::int64_t kReactionAlarm = 0;
constexpr std::int64_t kReactionRamp = 2;
constexpr std::int64_t kSafetyWarning = 1;
constexpr std::int64_t kSafetySelfHolding = 2;
constexpr std::int64_t kTurnDown = 1;
constexpr std::int64_t kFixedCurrent = 2;

}  // namespace

void Simulator::Advance(std::int64_t micros) {
  clock_.Advance(micros);
  CatchUp();
}

void Simulator::SetScenario(Scenario scenario) {
  CatchUp();
  scenario.start_micros = clock_.now_micros();
  state_.scenario = std::move(scenario);
  RestartChain();
  Evaluate();
  ++changes_;
}

Surface Simulator::SurfaceNow() const {
  const double seconds = static_cast<double>(clock_.now_micros() - state_.scenario.start_micros) / 1e6;
  return SurfaceAt(state_.scenario, seconds, Base("FullCalibration"));
}

// The chain starts with what it sees now: no damping to wait for and no
// timer running. A level held within the safety distance stays held.
void Simulator::RestartChain() {
  auto& c = state_.chain;
  const double empty = Base("EmptyCalibration");
  const Surface s = SurfaceNow();
  const double level = std::min(s.level, empty);
  c.time_micros = clock_.now_micros();
  c.level = level;
  c.raw_distance = empty - level;
  c.echo_quality = chain::EchoQuality(c.raw_distance, Int("DielectricConstant"), s.echo);
  c.speed = 0;
  c.echo_lost_since.reset();
  c.echo_back_since.reset();
  c.lost_echo = false;
}

void Simulator::CatchUp() {
  const std::int64_t now = clock_.now_micros();
  if (now < state_.chain.time_micros) {
    RestartChain();
    return;
  }
  if (now > state_.chain.time_micros) Step(now);
}

void Simulator::Step(std::int64_t to_micros) {
  auto& c = state_.chain;
  const std::int64_t step = std::max(kStepMicros, (to_micros - c.time_micros) / kMaxSteps + 1);
  while (c.time_micros < to_micros) {
    const std::int64_t dt_micros = std::min(step, to_micros - c.time_micros);
    c.time_micros += dt_micros;
    const double dt = static_cast<double>(dt_micros) / 1e6;
    const double empty = Base("EmptyCalibration");
    const double span = Base("FullCalibration");
    const double seconds = static_cast<double>(c.time_micros - state_.scenario.start_micros) / 1e6;
    const Surface s = SurfaceAt(state_.scenario, seconds, span);
    // A surface above the antenna is seen at the antenna.
    const double distance = std::max(empty - s.level, 0.0);
    const double quality = chain::EchoQuality(distance, Int("DielectricConstant"), s.echo);
    const bool echo = quality >= 1.0 && distance <= Base("AbsMaxMessDist");
    const double before = c.level;
    if (echo) {
      c.raw_distance = distance;
      c.echo_quality = quality;
      c.echo_lost_since.reset();
      if (c.lost_echo) {
        // The error stands until the echo has been back for its delay.
        if (!c.echo_back_since) c.echo_back_since = c.time_micros;
        if (c.time_micros - *c.echo_back_since >= Int("EchoFoundDelay") * 1'000'000) {
          c.lost_echo = false;
          c.echo_back_since.reset();
        }
      }
      if (!c.lost_echo) c.level = chain::Damp(c.level, empty - distance, dt, Base("OutputDamping"));
    } else {
      // Without an echo the last level is held; once the delay has passed the
      // error stands and the level is held or ramps, as the reaction says.
      c.echo_quality = 0;
      c.echo_back_since.reset();
      if (!c.echo_lost_since) c.echo_lost_since = c.time_micros - dt_micros;
      if (!c.lost_echo && c.time_micros - *c.echo_lost_since >= Int("DelayTimeOnLostEcho") * 1'000'000)
        c.lost_echo = true;
      if (c.lost_echo && Int("ReactionLostEcho") == kReactionRamp)
        c.level =
            std::clamp(c.level + Base("RampInPercentPerMin") / 100.0 * span * dt / 60.0, 0.0, std::max(span, 0.0));
    }
    c.speed = (c.level - before) / dt;
    Evaluate();
  }
}

double Simulator::ValueOf(double x) const {
  const auto mode = Int("LevelUllageMode");
  if (mode == 1 || mode == 3) return x;  // a length, in the distance unit
  const double span = Base("FullCalibration");
  const double scale = Base("MaxVolume");
  switch (Int("Linearisation")) {
    case 4:
      if (auto y = Interpolate(state_.lin, x)) return *y;
      break;
    case 245: return scale * chain::HorizontalCylinderFraction(x, Base("CylinderVessel"));
    default: break;
  }
  return span > 0 ? scale * x / span : 0.0;
}

Simulator::Outputs Simulator::Compute() const {
  Outputs out;
  const auto& c = state_.chain;
  const double empty = Base("EmptyCalibration");
  const double span = Base("FullCalibration");
  const auto simulation = Int("SimulationWithCurrent");
  const auto mode = Int("LevelUllageMode");

  // Level and distance; a simulated level takes the measured one's place.
  if (simulation == 1) {
    out.level = Base("SimulationValueLevel");
    out.distance = empty - out.level;
  } else {
    out.level = c.level + Base("OffsetOfMeasuredLevel");
    out.distance = empty - c.level;
  }
  // The primary value and its range.
  const bool ullage = mode == 2 || mode == 3;
  const double x = ullage ? span - out.level : out.level;
  out.value = simulation == 2 ? Base("SimulationValueVolume") : ValueOf(x);
  if (Int("CurrentOutputMode") == kTurnDown) {
    out.lower = Base("Co4mAValue");
    out.upper = Base("Co20mAValue");
  } else {
    out.lower = ValueOf(0);
    out.upper = ValueOf(span);
  }
  out.percent = chain::PercentOfRange(out.value, out.lower, out.upper);

  // Conditions, on top of what was injected into the status bytes.
  out.status = state_.xmtr_status;
  auto raise = [&](std::int32_t code, bool failure) {
    if (const auto* bit = description_->StatusBitFor(code, failure)) out.status[bit->byte] |= bit->mask;
  };
  if (c.lost_echo && simulation != 1) raise(kLostEcho, Int("ReactionLostEcho") == kReactionAlarm);
  const double safety = Base("BlockingDistance") + Base("LevelWithinSafetyDistance");
  out.in_safety_distance = out.distance < safety;
  const auto safety_reaction = Int("InSafetyDistance");
  if (out.in_safety_distance || (safety_reaction == kSafetySelfHolding && c.safety_latched))
    raise(kSafetyDistance, safety_reaction != kSafetyWarning);
  if (!(mode == 1 || mode == 3) && Int("Linearisation") == 4 && !Usable(state_.lin)) {
    raise(kLinearisationUnusable, true);
    raise(UsedPoints(state_.lin) < 2 ? kLinearisationPoints : kLinearisationMonotone, false);
  }
  if (simulation != 0) raise(kSimulation, false);
  for (const auto& bit : description_->status_bits())
    if (bit.failure && (out.status[bit.byte] & bit.mask)) out.alarm = true;

  // The loop current: fixed by command 40, simulated, fixed by the output
  // mode, the alarm current, or the percent of range within the output
  // stage's limits.
  out.fixed = true;
  if (state_.fixed_current) {
    out.current = *state_.fixed_current;
  } else if (simulation == 3) {
    out.current = Base("SimulationValueCurrent");
  } else if (Int("CurrentOutputMode") == kFixedCurrent) {
    out.current = Base("FixedCurrentValue");
  } else {
    out.fixed = false;
    if (out.alarm) {
      out.current = chain::AlarmCurrent(Int("CurOutputOnAlarm"), Base("OutputOnAlarmValue"), c.last_current);
    } else {
      const double low = Int("LowOutputLimit") == 1 ? chain::kCurrentLowLimit : chain::kCurrentMin;
      const double current = chain::CurrentOf(out.percent);
      out.current = std::clamp(current, low, chain::kCurrentMax);
      out.saturated = out.current != current;
      if (out.saturated) raise(kCurrentRange, false);
    }
  }

  // The present error: the first failure, else the first warning.
  for (const bool failure : {true, false}) {
    for (const auto& bit : description_->status_bits())
      if (bit.failure == failure && (out.status[bit.byte] & bit.mask)) {
        out.error = bit.code;
        break;
      }
    if (out.error) break;
  }
  return out;
}

// After every request and every step: a level reaching the safety distance
// is latched where it holds itself, the last current before an alarm is
// kept for "hold", and when the conditions name another error it becomes
// the present error and the one before it the previous error. (A present
// error set by hand stays until the conditions change.)
void Simulator::Evaluate() {
  const Outputs out = Compute();
  auto& c = state_.chain;
  if (out.in_safety_distance && Int("InSafetyDistance") == kSafetySelfHolding) c.safety_latched = true;
  if (!out.alarm) c.last_current = out.current;
  if (out.error != c.error) {
    const std::int64_t before = Int("ActualError");
    if (before != 0) state_.parameters["LastError"] = Variant::Long(static_cast<std::int32_t>(before));
    state_.parameters["ActualError"] = Variant::Long(out.error);
    c.error = out.error;
  }
}

}  // namespace vlk::sim
