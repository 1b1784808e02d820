// The device's status as the configurator reads it from the simulated
// transmitter: the status byte and the status groups decoded by the
// description's texts, sorted by kind, and "device OK" when nothing but
// notes is set.
#include <array>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/device.h"
#include "configurator/status.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"

namespace vlk::configurator {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_shared<sim::Simulator>();
    device = Device::InProcess(sim);
    session = std::make_unique<Session>(refhost::LinkedComponent);
    session->Attach(device->link());
    session->Connect();
  }
  static std::vector<std::string> SetCodes(const StatusReport& r) {
    std::vector<std::string> out;
    for (const auto& b : r.bits)
      if (b.set) out.push_back(b.code.empty() ? b.variable + "/" + std::to_string(b.mask) : b.code);
    return out;
  }

  std::shared_ptr<sim::Simulator> sim;
  std::unique_ptr<Device> device;
  std::unique_ptr<Session> session;
};

TEST_F(StatusTest, AFactoryStateTransmitterIsOk) {
  auto r = ReadStatus(*session);
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(r.failed());
  EXPECT_FALSE(r.error);
  EXPECT_EQ(StatusSummary(r, "en"), "device OK");
  EXPECT_EQ(StatusSummary(r, "de"), "Gerät OK");
  EXPECT_THAT(r.extended, ElementsAre(0, 0, 0, 0));
  // The cold start the connection's reply reported once, as a note.
  EXPECT_THAT(SetCodes(r), ElementsAre("device_status/32"));
  EXPECT_EQ(r.Count(StatusKind::Note), 1u);
  // Read again since then: nothing is new.
  const auto since = session->link()->status_news();
  EXPECT_THAT(SetCodes(ReadStatus(*session, since)), IsEmpty());
  // Every bit the description means something by is listed, set or not.
  EXPECT_EQ(r.bits.size(), 8u + 28u);
}

TEST_F(StatusTest, SetBitsAreDecodedAndSortedByKind) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 4> groups;
    std::vector<std::string> codes;
    bool failed, ok;
    const char* summary;
  };
  // An alarm of the transmitter also sets the malfunction bit of the
  // device status, which counts as an error of its own.
  const Case cases[] = {
      {"an alarm", {0, 0x08, 0, 0}, {"A231"}, true, false, "1 alarm, 1 error"},
      {"a warning", {0, 0, 0, 0x01}, {"W611"}, false, false, "1 warning"},
      {"one code in two groups, counted once", {0, 0x80, 0x08, 0}, {"E641"}, true, false, "2 errors"},
      {"of each kind", {0x22, 0, 0x22, 0}, {"A111", "A102", "E651", "W681"}, true, false,
       "2 alarms, 2 errors, 1 warning"},
      {"a bit the description leaves empty", {0x01, 0, 0, 0}, {}, false, true, "device OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim->state().xmtr_status = c.groups;
    const auto r = ReadStatus(*session, session->link()->status_news());
    std::vector<std::string> codes;
    for (const auto& b : r.bits)
      if (b.set && !b.code.empty()) {
        codes.push_back(b.code);
        EXPECT_FALSE(b.text.empty()) << b.code;
        EXPECT_EQ(b.text.find(b.code), std::string::npos) << "the code is not repeated in the text";
      }
    EXPECT_THAT(codes, ElementsAreArray(c.codes));
    EXPECT_EQ(r.failed(), c.failed);
    EXPECT_EQ(r.ok(), c.ok);
    EXPECT_EQ(StatusSummary(r, "en"), c.summary);
    // The device says more status is there whenever a group has a bit set.
    const bool any = c.groups != std::array<std::uint8_t, 4>{};
    EXPECT_EQ((r.device_status & 0x10) != 0, any);
  }
  sim->state().xmtr_status = {0, 0x08, 0, 0};
  const auto r = ReadStatus(*session);
  for (const auto& b : r.bits) {
    if (b.code == "A231") {
      EXPECT_EQ(b.text, "sensor 1 defect check connection");
    }
  }
  const auto j = StatusJson(r, "de");
  EXPECT_EQ(j["summary"], "1 Alarm, 1 Fehler");
  EXPECT_EQ(j["alarms"][0]["code"], "A231");
  EXPECT_EQ(j["failed"], true);
}

// The status byte's own bits: an output fixed by a loop test is a warning.
TEST_F(StatusTest, TheStatusBytesOwnBitsHaveTheirKind) {
  sim->state().fixed_current = 12.0;
  const auto r = ReadStatus(*session, session->link()->status_news());
  EXPECT_EQ(r.Count(StatusKind::Warning), 1u);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(StatusSummary(r, "fr"), "1 avertissement");
}

TEST_F(StatusTest, AnExtendedStatusTheDeviceDoesNotGiveIsSaid) {
  sim->faults().force_response_command = 48;
  sim->faults().forced_response_code = 6;
  const auto r = ReadStatus(*session);
  ASSERT_TRUE(r.error);
  EXPECT_THAT(*r.error, ::testing::HasSubstr("response code 6"));
  EXPECT_THAT(r.extended, ElementsAre(0, 0, 0, 0));
}

}  // namespace
}  // namespace vlk::configurator
