// Units: values are kept in base units and read and written in the unit their
// unit variable holds; a change of unit converts them and the ranges that
// depend on them.
#include <gtest/gtest.h>

#include "hart/protocol.h"
#include "sim/simulator.h"
#include "sim/units.h"
#include "tests/sim/sim_test_support.h"

namespace vlk::sim {
namespace {

using namespace testing;
using host::Variant;

class UnitsTest : public ::testing::Test {
 protected:
  void SetUp() override { Unlock(sim, 347); }
  std::uint8_t Write(const std::string& name, const Variant& value) {
    const auto* p = sim.description().ParameterNamed(name);
    return sim.Execute(173, Concat(Index(p->index), Encode(p->wire, value)))[0];
  }
  // As the host reads it: in single precision.
  double Read(const std::string& name) {
    const auto* p = sim.description().ParameterNamed(name);
    auto reply = sim.Execute(172, Index(p->index));
    EXPECT_EQ(reply[0], 0) << name;
    return *hart::DecodeValue(p->wire, Bytes(reply.begin() + 4, reply.end())).value().as_double();
  }
  Simulator sim{TestDescription()};
};

TEST(UnitTableTest, ConvertsWithinAQuantityOnly) {
  const auto* ft = units::Find(44);
  const auto* mm = units::Find(49);
  const auto* l = units::Find(41);
  ASSERT_TRUE(ft && mm && l);
  EXPECT_NEAR(units::FromBase(20, ft), 65.6168, 1e-4);
  EXPECT_DOUBLE_EQ(units::ToBase(1500, mm), 1.5);
  EXPECT_TRUE(units::Convertible(ft, mm));
  EXPECT_FALSE(units::Convertible(ft, l));
  EXPECT_FALSE(units::Convertible(units::Find(57), units::Find(251))) << "plain numbers are not converted";
  EXPECT_EQ(units::Find(50), nullptr);
  EXPECT_EQ(units::ToBase(7, nullptr), 7) << "an unknown unit leaves the number";
}

// m -> ft -> mm -> m: what the device stores does not move, what it shows
// follows the unit, ranges included.
TEST_F(UnitsTest, RoundTripKeepsTheStoredValues) {
  ASSERT_EQ(Write("BlockingDistance", Variant::Double(0.45)), 0);
  const auto stored = sim.state().parameters;
  struct Step {
    std::int32_t unit;
    double empty, abs_max, blocking, tube_mm_inch;
    std::int32_t small_unit, speed_unit;
  };
  const Step steps[] = {
      {44, 32.808399, 65.616798, 1.476378, 3.937008, 47, 114},  // ft, with inch and in/s
      {49, 10000, 20000, 450, 100, 49, 247},                    // mm
      {45, 10, 20, 0.45, 100, 49, 247},                         // m
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.unit);
    ASSERT_EQ(Write("DistanceUnit", Variant::Long(s.unit)), 0);
    EXPECT_NEAR(Read("EmptyCalibration"), s.empty, s.empty * 1e-6);
    EXPECT_NEAR(Read("AbsMaxMessDist"), s.abs_max, s.abs_max * 1e-6);
    EXPECT_NEAR(Read("BlockingDistance"), s.blocking, s.blocking * 1e-6);
    EXPECT_NEAR(Read("TubeDiameter"), s.tube_mm_inch, s.tube_mm_inch * 1e-6);
    EXPECT_EQ(sim.Parameter("DistanceUnitMmInch"), Variant::Long(s.small_unit));
    EXPECT_EQ(sim.Parameter("DistUnitMmInchPerSec"), Variant::Long(s.speed_unit));
    // The customer unit (m) and the measured value are not the distance unit's.
    EXPECT_EQ(sim.Parameter("CustomerUnit"), Variant::Long(45));
    // The range follows: just above the largest distance is too high.
    EXPECT_EQ(Write("EmptyCalibration", Variant::Double(s.abs_max * 1.001)), hart::kResponseTooHigh);
  }
  for (const auto& [name, value] : stored) {
    SCOPED_TRACE(name);
    if (name != "DistanceUnit" && name != "ActualError") {
      EXPECT_EQ(sim.state().parameters.at(name), value);
    }
  }
}

TEST_F(UnitsTest, WritesAreConvertedBeforeTheyAreStored) {
  ASSERT_EQ(Write("DistanceUnit", Variant::Long(44)), 0);
  ASSERT_EQ(Write("EmptyCalibration", Variant::Double(30)), 0);
  EXPECT_NEAR(*sim.state().parameters.at("EmptyCalibration").as_double(), 9.144, 1e-6);
  // What was read is written back unchanged, though it is no round number in m.
  const double max = Read("AbsMaxMessDist");
  EXPECT_EQ(Write("EmptyCalibration", Variant::Double(max)), 0);
  EXPECT_EQ(Read("EmptyCalibration"), max);
  // Table points too.
  ASSERT_EQ(Write("Linearisation", Variant::Long(241)), 0);
  ASSERT_EQ(sim.Execute(173, Concat(Index(212), Concat(Float(10), Float(5))))[0], 0);
  EXPECT_NEAR(sim.state().lin[0].x, 3.048, 1e-6);
  EXPECT_EQ(sim.state().lin[0].y, 5) << "in the customer unit, m";
}

// A customer unit of another quantity keeps the numbers as they are shown;
// within one quantity they are converted.
TEST_F(UnitsTest, CustomerUnitConvertsWithinItsQuantity) {
  ASSERT_EQ(Write("CustomerUnit", Variant::Long(41)), 0);  // m -> l
  EXPECT_NEAR(Read("MaxVolume"), 8, 1e-6);
  EXPECT_NEAR(Read("Co20mAValue"), 8, 1e-6);
  ASSERT_EQ(Write("CustomerUnit", Variant::Long(43)), 0);  // l -> m3
  EXPECT_NEAR(Read("MaxVolume"), 0.008, 1e-9);
  ASSERT_EQ(Write("CustomerUnit", Variant::Long(45)), 0);  // m3 -> m: the span again
  EXPECT_NEAR(Read("MaxVolume"), 8, 1e-6);
  // In the distance modes the customer unit is the distance unit.
  ASSERT_EQ(Write("LevelUllageMode", Variant::Long(1)), 0);
  ASSERT_EQ(Write("DistanceUnit", Variant::Long(47)), 0);
  EXPECT_EQ(sim.Parameter("CustomerUnit"), Variant::Long(47));
  EXPECT_EQ(Write("CustomerUnit", Variant::Long(41)), hart::kResponseNearestValue) << "kept";
  EXPECT_EQ(sim.Execute(44, Bytes{41})[0], hart::kResponseInvalidSelection);
  EXPECT_EQ(sim.Parameter("CustomerUnit"), Variant::Long(47));
  sim.SetScenario({Scenario::Kind::Steady, 2.54, {}, 0});
  EXPECT_NEAR(*sim.Parameter("MeasuredValue").as_double(), 100, 1e-4) << "inch";
}

TEST_F(UnitsTest, CalibrationPlausibility) {
  struct Case {
    const char* name;
    const char* param;
    double value;  // in ft
    std::uint8_t code;
  };
  ASSERT_EQ(Write("DistanceUnit", Variant::Long(44)), 0);  // empty 32.808 ft, full 26.247 ft
  const Case cases[] = {
      {"full beyond empty", "FullCalibration", 33, hart::kResponseTooHigh},
      {"full as far as empty", "FullCalibration", 32.8084, 0},
      {"span below the minimum", "FullCalibration", 0.3, hart::kResponseTooLow},
      {"span at the minimum", "FullCalibration", 0.33, 0},
      {"empty below full", "EmptyCalibration", 0.2, hart::kResponseTooLow},
      {"empty at full", "EmptyCalibration", 0.33, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = sim.state().parameters.at(c.param);
    EXPECT_EQ(Write(c.param, Variant::Double(c.value)), c.code);
    if (c.code != 0) {
      EXPECT_EQ(sim.state().parameters.at(c.param), before) << "a refused write changes nothing";
    }
  }
}

TEST_F(UnitsTest, DampingAndLostEchoDelayAreOneValueUnderTwoNames) {
  ASSERT_EQ(sim.Execute(34, Float(7))[0], 0);
  EXPECT_EQ(sim.Parameter("FilterConstMin"), Variant::Double(7));
  ASSERT_EQ(Write("DelayTimeOnLostEcho", Variant::Long(30)), 0);
  EXPECT_EQ(sim.Parameter("EchoLostDelay"), Variant::Long(30));
}

}  // namespace
}  // namespace vlk::sim
