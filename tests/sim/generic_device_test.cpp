// The generic HART 7 device: the universal commands in their revision 7
// layouts, everything else refused with response code 64, the frames a
// master sends it, and its state file.
#include "sim/generic_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hart/master.h"
#include "hart/protocol.h"
#include "hart/universal.h"

namespace vlk::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// Skips the response code and the device status at the start of a reply, leaving the command's
// data for the decoders.
std::span<const std::uint8_t> Data(const Bytes& reply) {
  return std::span<const std::uint8_t>(reply).subspan(2);
}

TEST(GenericDevice, AnswersTheUniversalCommandsInRevision7Layouts) {
  GenericDevice d;
  auto id = hart::DecodeIdentity(d.Execute(0, {}));
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(id->universal_revision, 7);
  EXPECT_EQ(id->manufacturer_id, kGenericManufacturerId);
  EXPECT_EQ(id->device_type, kGenericDeviceType);
  EXPECT_EQ(id->device_revision, kGenericDeviceRevision);
  EXPECT_EQ(id->device_variables, kGenericDeviceVariables);

  // Command 1: the primary variable equals the flow the device is simulating.
  auto pv = hart::DecodePrimaryVariable(Data(d.Execute(1, {})));
  ASSERT_TRUE(pv);
  EXPECT_EQ(pv->unit, 19);
  EXPECT_NEAR(pv->value, d.Flow(), 1e-4);
  auto loop = hart::DecodeLoopCurrent(Data(d.Execute(2, {})));
  ASSERT_TRUE(loop);
  // The loop current of command 2 must match its percent of range on a 4 to 20 mA scale, so 50 %
  // would be 12 mA.
  EXPECT_NEAR(loop->milliamperes, 4 + 16 * loop->percent_of_range / 100, 1e-4);
  EXPECT_EQ(hart::DecodeDynamicVariables(Data(d.Execute(3, {})))->variables.size(), 3u);
  // Code 200 is one the device does not have; it still gets an entry, with the status bad,
  // constant.
  const Bytes codes = {0, 1, 2, 200};
  auto dv = hart::DecodeDeviceVariables(Data(d.Execute(9, codes)), codes.size(), 7);
  ASSERT_TRUE(dv) << dv.error();
  ASSERT_EQ(dv->variables.size(), 4u);
  EXPECT_EQ(dv->variables[1].unit, 32);
  EXPECT_EQ(hart::DeviceVariableStatusText(dv->variables[3].status), "bad, constant") << "a code it has not";
  EXPECT_TRUE(hart::DecodeOutputInfo(Data(d.Execute(15, {})), 7));
  EXPECT_EQ(*hart::DecodeLongTag(Data(d.Execute(20, {}))), d.state().long_tag);
  EXPECT_EQ(hart::DecodeAdditionalStatus(Data(d.Execute(48, {})), 7)->bytes.size(), kGenericStatusBytes);

  // Writes of the texts change the device and count as configuration.
  const auto counter = d.state().config_change_counter;
  // Command 18 writes tag, descriptor and date, and command 22 the long tag; each write adds one
  // to the counter, and the next reply's device status carries the configuration-changed flag.
  EXPECT_EQ(d.Execute(18, *hart::EncodeTagDescriptorDate("FT-202", "NEW", "2026-01-02"))[0], 0);
  EXPECT_EQ(d.Execute(22, *hart::EncodeLongTag("north inlet"))[0], 0);
  EXPECT_EQ(d.state().tag, "FT-202");
  EXPECT_EQ(d.state().long_tag, "north inlet");
  EXPECT_EQ(d.state().config_change_counter, counter + 2);
  EXPECT_EQ(d.Execute(1, {})[1] & hart::kStatusConfigChanged, hart::kStatusConfigChanged);
}

TEST(GenericDevice, RefusesEveryOtherCommandWithResponseCode64) {
  GenericDevice d;
  // Each refused command answers with two bytes only, response code 64 and the device status,
  // however much data it was sent.
  for (std::uint8_t command : {172, 173, 34, 44, 40, 42}) {
    SCOPED_TRACE(static_cast<int>(command));
    const auto reply = d.Execute(command, Bytes{0, 25, 1, 2, 3, 4});
    EXPECT_EQ(reply, (Bytes{hart::kResponseNotImplemented, reply[1]}));
  }
  // Command 17 is answered, but two data bytes are too few for it.
  EXPECT_EQ(d.Execute(17, Bytes{1, 2})[0], hart::kResponseTooFewBytes);
}

TEST(GenericDevice, AMasterConnectsByItsExpandedTypeAndItLogsEveryRequest) {
  auto d = std::make_shared<GenericDevice>();
  auto master = std::make_shared<hart::Master>(std::make_shared<hart::InProcessTransport>(d));
  // Connect sends one request, logged as entry 0, so the 172 request is entry 1 and is logged with
  // its refusal.
  ASSERT_TRUE(master->Connect().ok());
  EXPECT_EQ(master->identity()->device_type, kGenericDeviceType);
  const auto ex = master->Transact(172, {0, 25});
  ASSERT_TRUE(ex.ok()) << ex.problem;
  EXPECT_EQ(ex.reply.response_code(), hart::kResponseNotImplemented);
  ASSERT_EQ(d->log().size(), 2u);
  EXPECT_EQ(d->log()[1].command, 172);
  EXPECT_EQ(d->log()[1].response_code, hart::kResponseNotImplemented);
}

TEST(GenericDevice, StateRoundTripsAndBadStatesAreRefusedWhole) {
  GenericDevice a;
  a.state().tag = "FT-9";
  a.state().long_tag = "Kühlwasser";
  a.state().additional_status[6] = 0x01;
  // A state with a non-ASCII long tag, a set status bit and advanced time, to be carried through
  // ToJson and FromJson.
  a.Advance(5'000'000);
  const auto j = a.ToJson();
  EXPECT_TRUE(IsGenericState(j));
  GenericDevice b;
  b.FromJson(j);
  EXPECT_EQ(b.ToJson(), j);
  // The restored device answers command 1 byte for byte like the original.
  EXPECT_EQ(b.Execute(1, {}), a.Execute(1, {}));

  struct Case {
    const char* key;
    nlohmann::json value;
    const char* says;
  };
  // Each case spoils one key of a good state; FromJson must throw std::invalid_argument with the
  // given text in its message.
  for (const auto& c : {Case{"profile", "transmitter", "\"profile\" must be \"generic\""},
                        Case{"tag", "lower", "tag: character 1"}, Case{"date", "2025-02-30", "does not exist"},
                        Case{"additional_status", nlohmann::json::array({1, 2}), "an array of 14 bytes"},
                        Case{"device_id", 0x1000000, "outside"}}) {
    SCOPED_TRACE(c.key);
    auto bad = j;
    bad[c.key] = c.value;
    GenericDevice e;
    try {
      e.FromJson(bad);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& err) {
      EXPECT_THAT(err.what(), HasSubstr(c.says));
    }
    // A refused state leaves the device equal to a fresh one, so FromJson applies nothing from it.
    EXPECT_EQ(e.ToJson(), GenericDevice().ToJson()) << "nothing changed";
  }
}

}  // namespace
}  // namespace vlk::sim
