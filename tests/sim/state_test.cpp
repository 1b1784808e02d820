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
  a.Advance(42'000'000);
  const auto j = a.ToJson();

  Simulator b(TestDescription());
  b.FromJson(j);
  EXPECT_EQ(b.ToJson(), j);
  EXPECT_EQ(b.state().tag, "TANK 9");
  EXPECT_TRUE(b.state().write_protect);
  EXPECT_EQ(b.state().fixed_current, 12.5);
  EXPECT_EQ(b.state().lin[0], (TablePoint{1.5, 2.5}));
  EXPECT_EQ(b.Parameter("DistanceUnit"), Variant::Long(49));
  EXPECT_EQ(b.Parameter("DeviceName"), Variant::String("F\xC3\xBCller"));
  EXPECT_EQ(b.clock().now_micros(), 42'000'000);
  // The device answers alike.
  EXPECT_EQ(b.Execute(1, {}), a.Execute(1, {}));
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
  const Case cases[] = {
      {"not an object", [](nlohmann::json& j) { j = nlohmann::json::array(); }, "not a JSON object"},
      {"wrong format", [](nlohmann::json& j) { j["format"] = "x"; }, "format"},
      {"device id too large", [](nlohmann::json& j) { j["device_id"] = 0x1000000; }, "device_id"},
      {"polling address 16", [](nlohmann::json& j) { j["polling_address"] = 16; }, "polling_address"},
      {"tag in lower case", [](nlohmann::json& j) { j["tag"] = "tank"; }, "packed ASCII"},
      {"date that does not exist", [](nlohmann::json& j) { j["date"] = "2023-02-29"; }, "date"},
      {"unknown parameter", [](nlohmann::json& j) { j["parameters"]["NoSuchThing"] = 1; }, "NoSuchThing"},
      {"parameter of the wrong kind", [](nlohmann::json& j) { j["parameters"]["DistanceUnit"] = "m"; }, "DistanceUnit"},
      {"parameter out of its type", [](nlohmann::json& j) { j["parameters"]["DistanceUnit"] = 256; }, "DistanceUnit"},
      {"table too short", [](nlohmann::json& j) { j["lin_table"].erase(0); }, "lin_table"},
      {"table point not a pair", [](nlohmann::json& j) { j["dip_table"][3] = 1; }, "dip_table"},
      {"flag not a boolean", [](nlohmann::json& j) { j["write_protect"] = 1; }, "write_protect"},
      {"clock missing", [](nlohmann::json& j) { j.erase("clock_micros"); }, "clock_micros"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = good;
    c.edit(j);
    Simulator s(TestDescription());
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
