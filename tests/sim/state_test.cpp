/*
 * Tests that a simulator's state survives being saved to JSON and loaded back, that an older state
 * format is read and upgraded, and that a broken state is refused. Each test builds a Simulator
 * from TestDescription(), changes it through state(), SetParameter, SetScenario and Advance, then
 * compares ToJson output or single fields after FromJson into a fresh Simulator built the same
 * way.
 */
#include <gtest/gtest.h>

#include "sim/simulator.h"
#include "tests/sim/sim_test_support.h"

namespace vlk::sim {
namespace {

using namespace testing;
using host::Variant;

TEST(SimulatorStateTest, JsonRoundTrip) {
  Simulator a(TestDescription());
  Unlock(a, 347);
  a.state().tag = "TANK 9";
  a.state().write_protect = true;
  a.state().fixed_current = 12.5;
  a.state().xmtr_status = {0, 0x80, 0, 0x01};
  a.state().lin[0] = {1.5, 2.5};
  a.state().dip[31] = {9, 99};
  a.SetParameter("DistanceUnit", Variant::Long(49));
  a.SetParameter("OutputDamping", Variant::Double(7.25));
  a.SetParameter("DeviceName", Variant::String("F\xC3\xBCller"));
  a.SetScenario({Scenario::Kind::Profile, std::nullopt, {{0, 3}, {10, std::nullopt}}, 0});
  // Advance counts microseconds, so 42'000'000 is 42 s; clock().now_micros() must give the same
  // number after the load.
  a.Advance(42'000'000);
  const auto j = a.ToJson();

  Simulator b(TestDescription());
  b.FromJson(j);
  // Comparing the whole JSON first catches any field that the single checks below leave out.
  EXPECT_EQ(b.ToJson(), j);
  EXPECT_EQ(b.state().tag, "TANK 9");
  EXPECT_TRUE(b.state().write_protect);
  EXPECT_EQ(b.state().fixed_current, 12.5);
  EXPECT_EQ(b.state().lin[0], (TablePoint{1.5, 2.5}));
  EXPECT_EQ(b.Parameter("DistanceUnit"), Variant::Long(49));
  EXPECT_EQ(b.Parameter("DeviceName"), Variant::String("F\xC3\xBCller"));
  EXPECT_EQ(b.clock().now_micros(), 42'000'000);
  EXPECT_EQ(b.scenario(), a.scenario());
  EXPECT_EQ(b.state().chain, a.state().chain);
  // The device answers alike, and goes on alike.
  EXPECT_EQ(b.Execute(1, {}), a.Execute(1, {}));
  // Advancing both by another 60 s shows that the restored scenario and chain move the device the
  // same way. A matching snapshot alone would not show this.
  a.Advance(60'000'000);
  b.Advance(60'000'000);
  EXPECT_EQ(b.ToJson(), a.ToJson());
}

// A state saved before the device converted units holds its values as they
// were shown: they are taken in the units it names, and the level moves as it
// did then.
TEST(SimulatorStateTest, LoadsAStateFromBeforeUnits) {
  Simulator a(TestDescription());
  auto j = a.ToJson();
  // Turns a current state into the old form: format 1, with no scenario or chain, and values in
  // the display units that the unit parameters name.
  j["format"] = "vlk-sim-state/1";
  j.erase("scenario");
  j.erase("chain");
  j["parameters"]["DistanceUnit"] = 49;           // mm
  j["parameters"]["EmptyCalibration"] = 12000.0;  // as shown: 12000 mm
  j["parameters"]["FullCalibration"] = 8000.0;
  j["parameters"]["AbsMaxMessDist"] = 20000.0;
  j["parameters"]["CustomerUnit"] = 41;  // l
  j["parameters"]["MaxVolume"] = 500.0;
  j["lin_table"][0] = {1000.0, 250.0};  // 1000 mm, 250 l
  j["clock_micros"] = 150'000'000;
  j["xmtr_status"] = {0, 0, 0, 0x05};  // W611 as it set it itself, and W621 set by hand
  Simulator b(TestDescription());
  b.FromJson(j);
  // Stored values are in base units, so 12000 mm becomes 12.0. Parameter() shows the value in the
  // distance unit again, as 12000.
  EXPECT_DOUBLE_EQ(*b.state().parameters.at("EmptyCalibration").as_double(), 12.0);
  EXPECT_NEAR(*b.Parameter("EmptyCalibration").as_double(), 12000, 1e-6);
  EXPECT_NEAR(*b.Parameter("MaxVolume").as_double(), 500, 1e-6);
  // The table point is converted too: x goes from 1000 mm to 1.0, and y goes from 250 in the
  // customer unit l to 0.25.
  EXPECT_NEAR(b.state().lin[0].x, 1.0, 1e-9);
  EXPECT_NEAR(b.state().lin[0].y, 0.25, 1e-9);
  EXPECT_EQ(b.scenario(), Scenario{}) << "the sine from the clock's start";
  EXPECT_NEAR(b.Level(), 7200, 1e-6) << "mm, a quarter period in";
  // Of the loaded 0x05, only the 0x04 bit remains; the 0x01 bit is dropped on load.
  EXPECT_EQ(b.state().xmtr_status[3], 0x04);
  // Saving again always writes the current format, whatever format was loaded.
  EXPECT_EQ(b.ToJson()["format"], "vlk-sim-state/2");
}

// A broken state file is refused as a whole, with the reason.
TEST(SimulatorStateTest, RefusesBrokenState) {
  Simulator base(TestDescription());
  const auto good = base.ToJson();
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> edit;
    const char* message_part;
  };
  // Each case edits a copy of a valid state, so its edit is the only fault, and message_part must
  // appear in the exception text.
  const Case cases[] = {
      {"not an object", [](nlohmann::json& j) { j = nlohmann::json::array(); }, "not a JSON object"},
      {"wrong format", [](nlohmann::json& j) { j["format"] = "x"; }, "format"},
      {"device id too large", [](nlohmann::json& j) { j["device_id"] = 0x1000000; }, "device_id"},
      {"polling address 64", [](nlohmann::json& j) { j["polling_address"] = 64; }, "polling_address"},
      {"tag in lower case", [](nlohmann::json& j) { j["tag"] = "tank"; }, "packed ASCII"},
      {"date that does not exist", [](nlohmann::json& j) { j["date"] = "2023-02-29"; }, "date"},
      {"unknown parameter", [](nlohmann::json& j) { j["parameters"]["NoSuchThing"] = 1; }, "NoSuchThing"},
      {"parameter of the wrong kind", [](nlohmann::json& j) { j["parameters"]["DistanceUnit"] = "m"; }, "DistanceUnit"},
      {"parameter out of its type", [](nlohmann::json& j) { j["parameters"]["DistanceUnit"] = 256; }, "DistanceUnit"},
      {"table too short", [](nlohmann::json& j) { j["lin_table"].erase(0); }, "lin_table"},
      {"table point not a pair", [](nlohmann::json& j) { j["dip_table"][3] = 1; }, "dip_table"},
      {"flag not a boolean", [](nlohmann::json& j) { j["write_protect"] = 1; }, "write_protect"},
      {"clock missing", [](nlohmann::json& j) { j.erase("clock_micros"); }, "clock_micros"},
      {"scenario missing", [](nlohmann::json& j) { j.erase("scenario"); }, "\"scenario\" is missing"},
      {"scenario unknown", [](nlohmann::json& j) { j["scenario"]["kind"] = "flood"; }, "flood"},
      {"chain not an object", [](nlohmann::json& j) { j["chain"] = 3; }, "\"chain\" must be an object"},
      {"chain level not a number", [](nlohmann::json& j) { j["chain"]["level"] = "x"; }, "level"},
      {"chain ahead of the clock", [](nlohmann::json& j) { j["chain"]["time_micros"] = 5; }, "ahead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = good;
    c.edit(j);
    Simulator s(TestDescription());
    // A tag set before the load must outlive a refused load. This shows that FromJson applies
    // nothing before it finds the fault.
    s.state().tag = "KEEP";
    try {
      s.FromJson(j);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.state().tag, "KEEP") << "nothing changed";
  }
}

}  // namespace
}  // namespace vlk::sim
