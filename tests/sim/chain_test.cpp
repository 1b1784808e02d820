// The measuring chain: from the product surface to distance, level, percent
// of range, loop current and status, and what the scenarios make of it.
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "hart/protocol.h"
#include "sim/simulator.h"
#include "tests/sim/sim_test_support.h"

namespace vlk::sim {
namespace {

using namespace testing;
using host::Variant;

// Reads a parameter of the simulator as a number; the optional from as_double is dereferenced
// directly, so the tests pass only names that hold a numeric value.
double Number(const Simulator& sim, const char* name) {
  return *sim.Parameter(name).as_double();
}

// The four device-specific status bytes and the device status (without the
// configuration-changed and cold-start flags).
struct Status {
  // Bytes 2 to 5 of the command 48 reply, the data that follows the response code and the device
  // status.
  std::array<std::uint8_t, 4> bytes{};
  // Device status byte with the configuration-changed and cold-start flags masked out, so only the
  // flags the measuring conditions raise are compared.
  std::uint8_t device = 0;
  friend bool operator==(const Status&, const Status&) = default;
};
// Asks the device with command 48 and splits the reply: reply[0] is the response code and is not
// looked at, reply[1] is the device status, and reply[2] to reply[5] are the status bytes, so a
// reply of six bytes or more is expected.
Status StatusOf(Simulator& sim) {
  const auto reply = sim.Execute(48, {});
  return {{reply[2], reply[3], reply[4], reply[5]},
          static_cast<std::uint8_t>(reply[1] & ~(hart::kStatusConfigChanged | hart::kStatusColdStart))};
}
// Lets gtest print a Status as two-digit hex when an EXPECT_EQ on it fails.
std::ostream& operator<<(std::ostream& os, const Status& s) {
  return os << fmt::format("[{:02X} {:02X} {:02X} {:02X}] device {:02X}", s.bytes[0], s.bytes[1], s.bytes[2],
                           s.bytes[3], s.device);
}

// A scenario that holds the product surface at one level, with no profile points.
Scenario Steady(double level) {
  return {Scenario::Kind::Steady, level, {}, 0};
}

// Every expected status in these tests with a nonzero status byte also carries this flag in the
// device status; the fixed-current case, whose four bytes are all zero, does not.
constexpr std::uint8_t kMore = hart::kStatusMoreStatus;

// Factory: empty calibration 10 m, span 8 m, blocking distance 0.3 m, alarm
// current MAX, customer unit m, standard current output.
TEST(ChainTest, ConfigurationAndLevelGiveDistanceLevelPercentCurrentAndStatus) {
  // One configuration and level checked against the values the chain must produce; the factory
  // setup puts empty at 10 m distance and full at 2 m. For the first case, level 4 gives distance
  // 10 - 4 = 6 m, percent 4 / 8 = 50 % and current 4 + 16 · 0.5 = 12 mA.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, Variant>> settings;
    double level;
    // Distance from the sensor, level as displayed, percent of range and loop current in mA; with
    // an offset of 0.5 m the level reads 4.5, percent 4.5 / 8 = 56.25 % and current 4 + 16 ·
    // 0.5625 = 13 mA.
    double distance, measured, percent, current;
    // Expected status after masking, and the code ActualError must show, which is 0 when nothing
    // is raised.
    Status status;
    std::int32_t error;
  };
  // Short builders for the Double and Long values the settings are written with.
  const auto D = [](double v) { return Variant::Double(v); };
  const auto L = [](std::int32_t v) { return Variant::Long(v); };
  // Above the span, level 9 gives 112.5 % and the current stops at 20.5 mA with saturation
  // flagged; the turn-down case puts 4 mA at 1 m and 20 mA at 9 m, so level 5 is (5 - 1) / 8 = 50
  // % and 12 mA; with ullage the output follows the 2 m left above the 6 m level, which is 25 %
  // and 8 mA.
  const Case cases[] = {
      {"middle of the span", {}, 4, 6, 4, 50, 12, {}, 0},
      {"full", {}, 8, 2, 8, 100, 20, {}, 0},
      {"empty", {}, 0, 10, 0, 0, 4, {}, 0},
      {"offset", {{"OffsetOfMeasuredLevel", D(0.5)}}, 4, 6, 4.5, 56.25, 13, {}, 0},
      {"turn-down 1 m to 9 m",
       {{"CurrentOutputMode", L(1)}, {"Co4mAValue", D(1)}, {"Co20mAValue", D(9)}},
       5,
       5,
       5,
       50,
       12,
       {},
       0},
      {"above the span: saturated",
       {},
       9,
       1,
       9,
       112.5,
       20.5,
       {{0, 0, 0x20, 0}, kMore | hart::kStatusCurrentSaturated | hart::kStatusPrimaryOutOfLimits},
       681},
      {"below the zero point, low output limit",
       {{"LowOutputLimit", L(1)}},
       -0.5,
       10.5,
       -0.5,
       -6.25,
       4,
       {{0, 0, 0x20, 0}, kMore | hart::kStatusCurrentSaturated | hart::kStatusPrimaryOutOfLimits},
       681},
      {"ullage in the distance unit", {{"LevelUllageMode", L(3)}}, 6, 4, 6, 25, 8, {}, 0},
      {"in the safety distance: alarm",
       {{"FullCalibration", D(9.6)}, {"LevelWithinSafetyDistance", D(0.5)}},
       9.5,
       0.5,
       9.5,
       9.5 / 9.6 * 100,
       22,
       {{0, 0, 0x02, 0}, kMore | hart::kStatusMalfunction},
       651},
      {"in the safety distance: warning",
       {{"FullCalibration", D(9.6)}, {"LevelWithinSafetyDistance", D(0.5)}, {"InSafetyDistance", L(1)}},
       9.5,
       0.5,
       9.5,
       9.5 / 9.6 * 100,
       4 + 16 * 9.5 / 9.6,
       {{0, 0, 0x10, 0}, kMore},
       651},
      {"alarm current MIN",
       {{"LevelWithinSafetyDistance", D(8)}, {"CurOutputOnAlarm", L(1)}},
       4,
       6,
       4,
       50,
       3.6,
       {{0, 0, 0x02, 0}, kMore | hart::kStatusMalfunction},
       651},
      {"alarm current of the user",
       {{"LevelWithinSafetyDistance", D(8)}, {"CurOutputOnAlarm", L(253)}, {"OutputOnAlarmValue", D(21)}},
       4,
       6,
       4,
       50,
       21,
       {{0, 0, 0x02, 0}, kMore | hart::kStatusMalfunction},
       651},
      {"simulated level",
       {{"SimulationWithCurrent", L(1)}, {"SimulationValueLevel", D(2)}},
       4,
       8,
       2,
       25,
       8,
       {{0, 0, 0, 0x04}, kMore},
       621},
      {"simulated current",
       {{"SimulationWithCurrent", L(3)}, {"SimulationValueCurrent", D(15)}},
       4,
       6,
       4,
       50,
       15,
       {{0, 0, 0, 0x04}, kMore | hart::kStatusCurrentFixed},
       621},
      {"fixed current",
       {{"CurrentOutputMode", L(2)}, {"FixedCurrentValue", D(10)}},
       4,
       6,
       4,
       50,
       10,
       {{}, hart::kStatusCurrentFixed},
       0},
      {"table switched on with one point",
       {{"Linearisation", L(4)}},
       4,
       6,
       4,
       50,
       22,
       {{0, 0, 0x01, 0x01}, kMore | hart::kStatusMalfunction},
       671},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh simulator per case, so the settings of one case never reach the next.
    Simulator sim(TestDescription());
    for (const auto& [name, value] : c.settings) sim.SetParameter(name, value);
    // Gives the linearisation table a single point; only the case that switches the table on uses
    // it, and there one point raises error 671 and the alarm current of 22 mA.
    sim.state().lin[0] = {1, 10};
    // No Advance follows: the values are read as they stand right after the scenario is set, with
    // the settings already applied.
    sim.SetScenario(Steady(c.level));
    EXPECT_NEAR(Number(sim, "MeasuredDistance"), c.distance, 1e-5);
    EXPECT_NEAR(Number(sim, "MeasuredLevel"), c.measured, 1e-5);
    EXPECT_NEAR(Number(sim, "percent_range"), c.percent, 1e-4);
    EXPECT_NEAR(Number(sim, "CurrentOutput"), c.current, 1e-5);
    EXPECT_EQ(StatusOf(sim), c.status);
    EXPECT_EQ(sim.Parameter("ActualError"), Variant::Long(c.error));
  }
}

TEST(ChainTest, LinearisationTurnsTheLevelIntoTheCustomerValue) {
  struct Case {
    const char* name;
    std::int32_t linearisation;
    std::int32_t customer_unit;
    double level;
    double value, percent;
  };
  // The table maps level in m to volume in m3: (1, 0.05), (2, 0.15), (8, 0.4); at level 2 it gives
  // 0.15 m3, which reads 150 in litres. The cylinder case with MaxVolume 100 is half full at level
  // 4 and reads 50.
  const Case cases[] = {
      {"linear, in m", 0, 45, 2, 2, 25},
      {"linear, in %", 0, 57, 2, 25, 25},         // the scale of 100 % set to 100 below
      {"table, in l", 4, 41, 2, 150, 100 / 3.5},  // (1,50) (2,150) (8,400)
      {"horizontal cylinder, half full", 245, 43, 4, 50, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Simulator sim(TestDescription());
    sim.SetParameter("CustomerUnit", Variant::Long(c.customer_unit));
    // Every case but the metre one gets a scale of 100, so the % case reads level 2 in the 8 m
    // span as 25.
    if (c.customer_unit != 45) sim.SetParameter("MaxVolume", Variant::Double(100));
    sim.SetParameter("CylinderVessel", Variant::Double(8));
    sim.state().lin[0] = {1, 0.05};  // m3
    sim.state().lin[1] = {2, 0.15};
    sim.state().lin[2] = {8, 0.4};
    // Switched on last, once the three points and the scale are in place.
    sim.SetParameter("Linearisation", Variant::Long(c.linearisation));
    sim.SetScenario(Steady(c.level));
    EXPECT_NEAR(Number(sim, "MeasuredValue"), c.value, 1e-3);
    EXPECT_NEAR(Number(sim, "percent_range"), c.percent, 1e-3);
    EXPECT_EQ(StatusOf(sim), Status{}) << "a usable table raises nothing";
  }
}

// Damping: a level that jumps is followed with the output damping's time
// constant; the unfiltered distance jumps at once.
TEST(ChainTest, OutputDampingIsAFirstOrderFilter) {
  Simulator sim(TestDescription());
  // Level 2 until 10 s, then a jump to 6 m at 10.001 s.
  sim.SetScenario({Scenario::Kind::Profile, std::nullopt, {{0, 2}, {10, 2}, {10.001, 6}}, 0});
  // 15 s is 5 s after the jump; the expected 6 - 4 · e^-1 ≈ 4.53 m fits a first-order filter with
  // a 5 s time constant, and the speed 4 · e^-1 / 5 m/s is that filter's slope at this moment.
  sim.Advance(15'000'000);
  EXPECT_NEAR(Number(sim, "MeasuredLevel"), 6 - 4 * std::exp(-1.0), 0.02);
  // The unfiltered distance is already at the new level: 10 m - 6 m = 4000 mm.
  EXPECT_NEAR(Number(sim, "UnfilteredDistance"), 4000, 1e-3) << "mm";
  EXPECT_NEAR(Number(sim, "LevelSpeed"), 4 * std::exp(-1.0) / 5 * 1000, 5) << "mm/s";
  // With damping 0, the level is exactly 6 just 0.1 s later.
  sim.SetParameter("OutputDamping", Variant::Double(0));
  sim.Advance(100'000);
  EXPECT_NEAR(Number(sim, "MeasuredLevel"), 6, 1e-9) << "no damping";
}

// What every scenario does over time, and the status it raises.
TEST(ChainTest, Scenarios) {
  struct Sample {
    double seconds;  // since the start
    double level;    // measured (m)
    bool echo;       // a usable echo
    Status status;
    std::int32_t error;
  };
  struct Case {
    const char* name;
    Scenario scenario;
    std::vector<std::pair<const char*, Variant>> settings;
    std::vector<Sample> samples;
  };
  // Lost echo as a failure sets a bit in status byte 1 and the malfunction flag; as a warning
  // (hold or ramp) it sets a bit in byte 2 without that flag.
  const Status lost_alarm{{0, 0x80, 0, 0}, kMore | hart::kStatusMalfunction};
  const Status lost_warning{{0, 0, 0x08, 0}, kMore};
  // In the default lost-echo case the echo goes at 18.6 s, and the alarm is not raised at 75 s but
  // is at 85 s. In the ramp case -10 %/min of the 8 m span is 0.8 m a minute, so at 80 s, 61.4 s
  // after the loss, the level is 4 - 0.82 ≈ 3.18 m. In the profile case the level holds at 2 after
  // the echo goes at 100 s.
  const Case cases[] = {
      {"steady", Steady(3), {}, {{0, 3, true, {}, 0}, {900, 3, true, {}, 0}}},
      {"fill",
       {Scenario::Kind::Fill, std::nullopt, {}, 0},
       {{"OutputDamping", Variant::Double(0)}},
       {{0, 0, true, {}, 0}, {300, 4, true, {}, 0}, {900, 8, true, {}, 0}}},
      {"drain",
       {Scenario::Kind::Drain, std::nullopt, {}, 0},
       {{"OutputDamping", Variant::Double(0)}},
       {{0, 8, true, {}, 0}, {150, 6, true, {}, 0}, {900, 0, true, {}, 0}}},
      {"sine",
       {Scenario::Kind::Sine, 4.0, {}, 0},
       {{"OutputDamping", Variant::Double(0)}},
       {{0, 4, true, {}, 0}, {150, 7.2, true, {}, 0}, {450, 0.8, true, {}, 0}}},
      {"lost echo: alarm after the delay",
       {Scenario::Kind::LostEcho, 4.0, {}, 0},
       {},
       {{10, 4, true, {}, 0}, {25, 4, false, {}, 0}, {75, 4, false, {}, 0}, {85, 4, false, lost_alarm, 641}}},
      {"lost echo: hold, with a delay of its own",
       {Scenario::Kind::LostEcho, 4.0, {}, 0},
       {{"ReactionLostEcho", Variant::Long(239)}, {"DelayTimeOnLostEcho", Variant::Long(5)}},
       {{22, 4, false, {}, 0}, {26, 4, false, lost_warning, 641}}},
      {"lost echo: ramp",
       {Scenario::Kind::LostEcho, 4.0, {}, 0},
       {{"ReactionLostEcho", Variant::Long(2)},
        {"DelayTimeOnLostEcho", Variant::Long(0)},
        {"RampInPercentPerMin", Variant::Double(-10)}},
       // The echo is gone 18.6 s after the start; from then on 0.8 m a minute.
       {{80, 4 - 0.8 * (80 - 18.6) / 60, false, lost_warning, 641}}},
      {"profile: the echo goes and comes back",
       {Scenario::Kind::Profile, std::nullopt, {{0, 2}, {100, std::nullopt}, {200, 5}}, 0},
       {{"OutputDamping", Variant::Double(0)}},
       {{50, 2, true, {}, 0}, {150, 2, false, {}, 0}, {190, 2, false, lost_alarm, 641}, {250, 5, true, {}, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Simulator sim(TestDescription());
    for (const auto& [name, value] : c.settings) sim.SetParameter(name, value);
    sim.SetScenario(c.scenario);
    double at = 0;
    for (const auto& s : c.samples) {
      SCOPED_TRACE(s.seconds);
      // Advance takes microseconds and the step is the gap since the previous sample, so samples
      // must be listed in rising time.
      sim.Advance(static_cast<std::int64_t>((s.seconds - at) * 1e6));
      at = s.seconds;
      EXPECT_NEAR(Number(sim, "MeasuredLevel"), s.level, 0.02);
      // An echo counts as usable when its quality is above 0 dB.
      EXPECT_EQ(sim.Parameter("EchoQualitydB").as_int() > 0, s.echo);
      EXPECT_EQ(StatusOf(sim), s.status);
      EXPECT_EQ(sim.Parameter("ActualError"), Variant::Long(s.error));
    }
  }
}

TEST(ChainTest, LostEchoErrorGoesAndBecomesThePreviousError) {
  Simulator sim(TestDescription());
  // LostEcho with no level of its own.
  sim.SetScenario({Scenario::Kind::LostEcho, std::nullopt, {}, 0});
  const double quality = Number(sim, "EchoQualitydB");
  EXPECT_GT(quality, 10);
  sim.Advance(10'000'000);
  EXPECT_LT(Number(sim, "EchoQualitydB"), quality) << "the echo fades";
  sim.Advance(30'000'000);
  // At 40 s the delay timer counts from the loss at 18.6 s: 40 - 18.6 ≈ 21 s.
  EXPECT_NEAR(Number(sim, "DelayTimer"), 21, 1) << "lost since 18.6 s";
  sim.Advance(60'000'000);
  EXPECT_EQ(sim.Parameter("ActualError"), Variant::Long(641));
  EXPECT_EQ(sim.Parameter("LastError"), Variant::Long(0));
  // A new scenario: the echo is back.
  sim.SetScenario(Steady(4));
  // Setting the scenario ends the error at once and moves 641 into LastError; level 4 gives 12 mA
  // again.
  EXPECT_EQ(sim.Parameter("ActualError"), Variant::Long(0));
  EXPECT_EQ(sim.Parameter("LastError"), Variant::Long(641));
  EXPECT_DOUBLE_EQ(Number(sim, "CurrentOutput"), 12);
  // Unlocks with 347 before the command 173 write.
  Unlock(sim, 347);
  const auto* clear = sim.description().ParameterNamed("ClearLastError");
  // Command 173 data is the parameter index followed by the value; writing 1 to ClearLastError,
  // with response code 0 in reply[0], empties LastError.
  ASSERT_EQ(sim.Execute(173, Concat(Index(clear->index), {1}))[0], 0);
  EXPECT_EQ(sim.Parameter("LastError"), Variant::Long(0));
}

TEST(ChainTest, SelfHoldingSafetyAlarmWaitsForTheAcknowledgement) {
  Simulator sim(TestDescription());
  sim.SetParameter("InSafetyDistance", Variant::Long(2));
  sim.SetParameter("LevelWithinSafetyDistance", Variant::Double(0.5));
  sim.SetParameter("OutputDamping", Variant::Double(0));
  // Level 9.5 is 0.5 m from the sensor, within the 0.5 m safety distance, until 10 s; from 11 s it
  // is 4 m.
  sim.SetScenario({Scenario::Kind::Profile, std::nullopt, {{0, 9.5}, {10, 9.5}, {11, 4}}, 0});
  EXPECT_EQ(sim.Parameter("ActualError"), Variant::Long(651));
  sim.Advance(20'000'000);
  EXPECT_NEAR(Number(sim, "MeasuredLevel"), 4, 1e-6);
  EXPECT_EQ(sim.Parameter("ActualError"), Variant::Long(651)) << "held after the level went down";
  EXPECT_DOUBLE_EQ(Number(sim, "CurrentOutput"), 22);
  Unlock(sim, 347);
  const auto* ack = sim.description().ParameterNamed("AcknowledgeAlarm");
  // Writing 1 to AcknowledgeAlarm ends the held alarm, and the parameter then reads back 0.
  ASSERT_EQ(sim.Execute(173, Concat(Index(ack->index), {1}))[0], 0);
  EXPECT_EQ(sim.Parameter("ActualError"), Variant::Long(0));
  EXPECT_EQ(sim.Parameter("AcknowledgeAlarm"), Variant::Long(0));
  EXPECT_DOUBLE_EQ(Number(sim, "CurrentOutput"), 12);
}

// Faults injected into the status bytes come on top of the conditions and
// count like them (from the device's next request on).
TEST(ChainTest, InjectedStatusBitsComeOnTop) {
  Simulator sim(TestDescription());
  // Level simulation on: warning 621, status byte 3 at 0x04 and no alarm current.
  sim.SetParameter("SimulationWithCurrent", Variant::Long(1));
  sim.SetParameter("SimulationValueLevel", Variant::Double(4));
  sim.SetScenario(Steady(4));
  EXPECT_EQ(sim.Parameter("ActualError"), Variant::Long(621));
  sim.state().xmtr_status[0] = 0x02;  // A111 electronics defect
  EXPECT_EQ(StatusOf(sim), (Status{{0x02, 0, 0, 0x04}, kMore | hart::kStatusMalfunction}));
  EXPECT_EQ(sim.Parameter("ActualError"), Variant::Long(111)) << "a failure before a warning";
  EXPECT_EQ(sim.Parameter("LastError"), Variant::Long(621));
  EXPECT_DOUBLE_EQ(Number(sim, "CurrentOutput"), 22);
  // Clearing the injected byte brings back the warning alone.
  sim.state().xmtr_status = {};
  EXPECT_EQ(StatusOf(sim), (Status{{0, 0, 0, 0x04}, kMore}));
  EXPECT_EQ(sim.Parameter("ActualError"), Variant::Long(621));
  // A present error set by hand stays until the conditions change.
  sim.SetParameter("ActualError", Variant::Long(113));
  EXPECT_EQ(StatusOf(sim), (Status{{0, 0, 0, 0x04}, kMore}));
  EXPECT_EQ(sim.Parameter("ActualError"), Variant::Long(113));
}

}  // namespace
}  // namespace vlk::sim
