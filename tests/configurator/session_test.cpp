// The configurator's session against the simulated transmitter in this
// program: what it computes from the component, how it reads, writes and
// runs methods, and what it refuses (with nothing written).
#include <algorithm>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/device.h"
#include "configurator/methods.h"
#include "configurator/session.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"

namespace vlk::configurator {
namespace {

using host::Variant;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_shared<sim::Simulator>();
    sim->set_log_capacity(sim::Simulator::kWholeLog);
    device = Device::InProcess(sim);
    session = std::make_unique<Session>(refhost::LinkedComponent);
  }
  Session& Online() {
    session->Attach(device->link());
    session->Connect();
    return *session;
  }
  std::size_t Writes() const {
    return static_cast<std::size_t>(
        std::count_if(sim->log().begin(), sim->log().end(), [](const sim::LogEntry& e) { return e.command == 173; }));
  }
  std::int64_t Param(const std::string& name) const { return sim->Parameter(name).as_int().value_or(-1); }
  // The device's state, less what any command changes (the cold-start flag
  // is reported once).
  nlohmann::json State(const sim::Simulator& s) const {
    auto j = s.ToJson();
    j.erase("cold_start");
    return j;
  }

  std::shared_ptr<sim::Simulator> sim;
  std::unique_ptr<Device> device;
  std::unique_ptr<Session> session;
};

TEST_F(SessionTest, ConnectReadsTheIdentityAndMarksTheHostOnline) {
  auto id = Online().identity();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->manufacturer_id, 0x11);
  EXPECT_EQ(id->device_type, 0x1F);
  EXPECT_EQ(id->device_id, 123456);
  EXPECT_EQ(id->device_revision, 1);
  // The post-read actions of device_type ran.
  EXPECT_EQ(session->host().Value("__VLK__DTM_is_online"), 1);
}

TEST_F(SessionTest, VariablesAreShownInTheLanguageWithTheirUnitAndEntries) {
  Session& s = Online();
  struct Case {
    const char* lang;
    const char* label;
  };
  for (const auto& c : {Case{"en", "distance unit"}, Case{"de", "Längeneinheit"}, Case{"fr", "Unité longueur"},
                        Case{"ja", "distance unit"}}) {
    SCOPED_TRACE(c.lang);
    Session other(refhost::LinkedComponent, SessionOptions{c.lang});
    EXPECT_EQ(other.Describe("DistanceUnit", false).label, c.label);
  }
  auto unit = s.Describe("DistanceUnit");
  EXPECT_EQ(unit.type_code, 4);
  ASSERT_EQ(unit.entries.size(), 4u);
  EXPECT_EQ(unit.entries[2].value, 49);
  EXPECT_EQ(unit.entries[2].text, "mm");
  EXPECT_EQ(s.ValueText(unit), "m");
  // A length follows the unit relation's variable; a fixed unit is the
  // variable's own.
  auto empty = s.Describe("EmptyCalibration");
  EXPECT_EQ(empty.unit_variable, "DistanceUnit");
  EXPECT_EQ(s.ValueWithUnit(empty, empty.value), "10.000 m");
  EXPECT_EQ(s.Describe("CurrentOutput").unit, "mA");
}

TEST_F(SessionTest, ConditionsAreComputedWithTheDevicesValues) {
  // The device is unlocked; the host has read nothing yet.
  sim->SetParameter("OperationCode", Variant::Long(347));
  Session& s = Online();
  auto v = s.Describe("DistanceUnit");
  EXPECT_TRUE(v.writable);
  EXPECT_THAT(v.write_depends_on, Contains("OperationCode"));
  EXPECT_TRUE(s.Known("OperationCode"));
  // A range that follows another value.
  sim->SetParameter("AbsMaxMessDist", Variant::Double(15.0));
  Session fresh(refhost::LinkedComponent);
  fresh.Attach(device->link());
  fresh.Connect();
  auto empty = fresh.Describe("EmptyCalibration");
  ASSERT_TRUE(empty.max);
  EXPECT_EQ(empty.max->as_double(), 15.0);
}

TEST_F(SessionTest, WritePermissionNamesTheUnlockLevelOrWhatElseDecides) {
  struct Case {
    const char* variable;
    std::int32_t code;  // OperationCode of the device
    bool allowed;
    std::optional<std::string> level;
    const char* reason;
  };
  const Case cases[] = {
      {"DistanceUnit", 0, false, "user", "locked: the user level is needed"},
      {"MamFilterLength", 0, false, "service", "locked: the service level is needed"},
      {"MamFilterLength", 347, false, "service", "locked: the service level is needed"},
      {"DaaIndex1", 582, false, "debug", "locked: the debug level is needed"},
      {"DistanceUnit", 347, true, std::nullopt, "writable"},
      {"MeasuredLevel", 736, false, std::nullopt, "read-only"},
      {"Co4mAValue", 347, false, std::nullopt, "not writable while curr.output mode (CurrentOutputMode) is standard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " at " + std::to_string(c.code));
    sim->SetParameter("OperationCode", Variant::Long(c.code));
    Session s(refhost::LinkedComponent);
    s.Attach(device->link());
    s.Connect();
    auto p = s.Permission(s.Describe(c.variable));
    EXPECT_EQ(p.allowed, c.allowed);
    EXPECT_EQ(p.level, c.level);
    EXPECT_EQ(p.reason, c.reason);
  }
  // The device's own locks open with no code.
  sim->state().write_protect = true;
  Session locked(refhost::LinkedComponent);
  locked.Attach(device->link());
  locked.Connect();
  EXPECT_EQ(locked.Permission(locked.Describe("DistanceUnit")).reason, "the device is write protected");
}

TEST_F(SessionTest, AccessCodesAreShownByTheAccessTheyGive) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "locked"}, {347, "user level"}, {582, "service level"}, {736, "debug level"}, {1234, "locked"}};
  for (auto [code, text] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(AccessText(Variant::Long(code)), text);
  }
  sim->SetParameter("OperationCode", Variant::Long(582));
  Session& s = Online();
  auto v = s.Describe("OperationCode");
  EXPECT_TRUE(v.access_code);
  EXPECT_EQ(s.ValueText(v), "service level");
  EXPECT_EQ(s.ValueWithUnit(v, v.value).find("582"), std::string::npos);
}

// Every refusal: a clear reason, and nothing written to the device.
TEST_F(SessionTest, RefusedWritesSendNothing) {
  struct Case {
    const char* name;
    const char* variable;
    Variant value;
    bool unlocked;
    const char* says;
  };
  const Case cases[] = {
      {"locked", "DistanceUnit", Variant::Long(49), false, "locked: the user level is needed"},
      {"no entry", "DistanceUnit", Variant::Long(27), true, "27 is no entry: choose one of m (45), ft (44)"},
      {"above the range", "EmptyCalibration", Variant::Double(25.0), true, "25 is above the range 0 to 20"},
      {"text too long", "tag", Variant::String("MUCH TOO LONG"), true, "at most 8 fit"},
      {"no packed ASCII", "tag", Variant::String("lower"), true, "has no packed ASCII form"},
      {"read-only", "MeasuredLevel", Variant::Double(1.0), true, "read-only"},
      {"held in the host", "LocalDistanceUnit_DipTbl", Variant::Long(49), true, "held in the host only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim->SetParameter("OperationCode", Variant::Long(c.unlocked ? 347 : 0));
    const auto before = State(*sim);
    sim->ClearLog();
    Session s(refhost::LinkedComponent);
    s.Attach(device->link());
    s.Connect();
    try {
      s.Write(c.variable, c.value);
      ADD_FAILURE() << "written";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(State(*sim), before);
  }
  EXPECT_THROW(Online().Write("NoSuchVariable", Variant::Long(1)), InputError);
}

TEST_F(SessionTest, AWriteGoesTheHostsWay) {
  sim->SetParameter("OperationCode", Variant::Long(347));
  Session& s = Online();
  auto r = s.Write("DistanceUnit", s.Parse(s.Describe("DistanceUnit"), "mm"));
  EXPECT_TRUE(r.sent);
  EXPECT_EQ(Param("DistanceUnit"), 49);
  // Post-edit actions, in list order; DistanceUnit_refresh read again.
  EXPECT_THAT(r.actions,
              ElementsAre("post_edit_DistanceUnit", "m_CopyDeviceToLocal_DistanceUnit", "give_update_notice"));
  EXPECT_EQ(r.reread.size(), 20u);
  EXPECT_THAT(r.reread, Contains("EmptyCalibration"));
  EXPECT_EQ(s.host().Value("LocalDistanceUnit_DipTbl"), 49);
  // The lengths now show the new unit.
  auto empty = s.Describe("EmptyCalibration");
  EXPECT_EQ(empty.unit, "mm");
}

// gotokeep gives the action variable its resting value in the host.
TEST_F(SessionTest, ActionsSetTheEditedVariableBack) {
  sim->SetParameter("OperationCode", Variant::Long(347));
  sim->SetParameter("LastError", Variant::Long(641));
  Session& s = Online();
  auto r = s.Write("ClearLastError", Variant::Long(1));
  EXPECT_TRUE(r.sent);
  EXPECT_THAT(r.actions, ElementsAre("gotokeep"));
  EXPECT_EQ(s.host().Value("ClearLastError"), 0);
  EXPECT_EQ(s.host().Value("LastError"), 0) << "ClearLastError_refresh read it again";

  // Reset: its edit actions send the value themselves and take it back to
  // rest, so the host's own write is not needed.
  sim->ClearLog();
  auto reset = s.Write("Reset", Variant::Long(1));
  EXPECT_FALSE(reset.sent);
  EXPECT_THAT(reset.actions, ElementsAre("send_Reset", "gotokeep"));
  EXPECT_EQ(Writes(), 1u);
  EXPECT_EQ(s.host().Value("Reset"), 0);
  EXPECT_FALSE(reset.reread.empty()) << "Reset_refresh";
}

TEST_F(SessionTest, MethodsReadWhatTheHostDoesNotKnowFromTheDevice) {
  // Writing the linearisation table tests the access code the host holds:
  // the session reads it from the device first.
  sim->SetParameter("OperationCode", Variant::Long(347));
  Session& s = Online();
  EXPECT_FALSE(s.Known("OperationCode"));
  auto run = s.Run("WriteTableToDevice_StdLin");
  EXPECT_FALSE(run.aborted);
  EXPECT_EQ(s.host().Value("StatusCallback_StdLin"), 10);

  // A locked device: the same method stops before it writes.
  sim->SetParameter("OperationCode", Variant::Long(0));
  Session locked(refhost::LinkedComponent);
  locked.Attach(device->link());
  locked.Connect();
  sim->ClearLog();
  EXPECT_TRUE(locked.Run("WriteTableToDevice_StdLin").aborted);
  EXPECT_EQ(Writes(), 0u);
}

// At the connection the post-read action of device_type reads parameter 2
// by 172 transaction 2 (constants 0, 2, into ActualError_DIAGNOSTIC): the
// request ActualError's own read sends (transaction 1 at index 2). The
// host knows ActualError from it and does not ask again; its post-read
// actions are due once, and a value read with them is not due.
TEST_F(SessionTest, WhatAMethodsSendBroughtIsKnownUnderEveryTransactionOfThatRequest) {
  sim->SetParameter("ActualError", Variant::Long(111));
  sim->SetParameter("LastError", Variant::Long(113));
  Session& s = Online();
  ASSERT_EQ(sim->log().size(), 2u) << "command 0, then 172 by the action";
  EXPECT_EQ(s.host().Value("ActualError_DIAGNOSTIC"), 111);
  EXPECT_TRUE(s.Known("ActualError"));
  EXPECT_EQ(s.host().Value("ActualError"), 111);
  EXPECT_EQ(s.Value("ActualError"), 111);
  EXPECT_EQ(sim->log().size(), 2u) << "not read again";
  // Another parameter is another request.
  EXPECT_FALSE(s.Known("LastError"));
  EXPECT_EQ(s.Value("LastError"), 113);
  EXPECT_EQ(sim->log().size(), 3u);

  struct Case {
    const char* name;
    bool due;
  };
  const Case after_connect[] = {
      {"device_type", false},  // read with its actions
      {"ActualError", true},   // brought by a method's send
      {"ActualError_DIAGNOSTIC", true},
      {"LastError", false},  // read with its actions
  };
  for (const auto& c : after_connect) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.PostReadDue(c.name), c.due);
  }
  s.RunPostReadActions("ActualError");
  EXPECT_FALSE(s.PostReadDue("ActualError"));
  s.ReadOnly("DistanceUnit");
  EXPECT_TRUE(s.PostReadDue("DistanceUnit"));
  s.Read("DistanceUnit");
  EXPECT_FALSE(s.PostReadDue("DistanceUnit"));
  s.ReadOnly("DistanceUnit");
  s.Forget("DistanceUnit");
  EXPECT_FALSE(s.PostReadDue("DistanceUnit")) << "forgotten: read anew, with its actions";
}
TEST_F(SessionTest, ProgressFollowsTheStatusAndProgressVariables) {
  Session& s = Online();
  std::vector<std::int64_t> points;
  std::vector<std::string> statuses;
  s.set_progress_handler([&](const MethodProgress& p) {
    EXPECT_EQ(p.table, "DipTbl");
    if (points.empty() || points.back() != p.points) points.push_back(p.points);
    if (statuses.empty() || statuses.back() != p.status) statuses.push_back(p.status);
  });
  EXPECT_FALSE(s.Run("ReadTableFromDevice_DipTbl").aborted);
  ASSERT_EQ(points.size(), 34u);  // 0, 1 .. 32, 0
  EXPECT_EQ(points[1], 1);
  EXPECT_EQ(points[32], 32);
  EXPECT_EQ(points.back(), 0);
  EXPECT_THAT(statuses, ElementsAre("IDLE", "ENTRY_READ_TABLE", "EXIT_READ_TABLE"));
}

// Stopped from outside, a table transfer sends nothing more and takes the
// abort path it registered: the transfer is marked invalid.
TEST_F(SessionTest, AStoppedMethodTakesItsAbortPath) {
  sim->SetParameter("OperationCode", Variant::Long(347));
  Session& s = Online();
  const auto before = sim->requests_received();
  s.set_stop_check([&] { return sim->requests_received() >= before + 10; });
  auto r = s.Run("WriteTableToDevice_DipTbl");
  EXPECT_TRUE(r.aborted);
  EXPECT_THAT(r.abort_methods_run, ElementsAre("abort_WriteTableToDevice_DipTbl"));
  EXPECT_EQ(sim->requests_received(), before + 10) << "nothing sent after the stop";
  EXPECT_EQ(s.Value("StatusCallback_DipTbl").as_int().value_or(-1), 21) << "marked invalid by the abort method";
  s.set_stop_check({});
  EXPECT_FALSE(s.Run("ReadTableFromDevice_DipTbl").aborted);
}

TEST_F(SessionTest, PromptsGoToTheHandlerAndAMethodThatIsNotValidIsRefused) {
  Session& s = Online();
  std::vector<std::string> asked;
  s.set_prompt_handler([&](const std::string& text) {
    asked.push_back(text);
    return false;
  });
  sim->ClearLog();
  EXPECT_TRUE(s.Run("Restart_Device").aborted);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_THAT(asked[0], HasSubstr("Device will be restarted"));
  EXPECT_TRUE(std::none_of(sim->log().begin(), sim->log().end(), [](const auto& e) { return e.command == 42; }));

  // Clearing the configuration flag is offered only while locked.
  sim->SetParameter("OperationCode", Variant::Long(347));
  Session unlocked(refhost::LinkedComponent);
  unlocked.Attach(device->link());
  unlocked.Connect();
  EXPECT_FALSE(unlocked.DescribeMethod("__VLK__ResetCCFMethod").valid);
  EXPECT_THROW(unlocked.Run("__VLK__ResetCCFMethod"), Refused);
  EXPECT_THROW(unlocked.Run("NoSuchMethod"), InputError);
}

TEST_F(SessionTest, MenusComeFromTheComponentUnderTheDevicesState) {
  Session& s = Online();
  auto matrix = s.DescribeMenu("matrix_parameters");
  EXPECT_EQ(matrix.label, "MATRIX GROUP SEL.");
  EXPECT_EQ(matrix.entries.size(), 9u) << "no service menu while locked";
  EXPECT_THAT(matrix.depends_on, Contains("OperationCode"));
  sim->SetParameter("OperationCode", Variant::Long(582));
  Session service(refhost::LinkedComponent);
  service.Attach(device->link());
  service.Connect();
  EXPECT_EQ(service.DescribeMenu("matrix_parameters").entries.size(), 10u);
  EXPECT_THROW(s.DescribeMenu("DistanceUnit"), InputError);
}

TEST_F(SessionTest, CommandsThatCarryAVariable) {
  Session& s = Online();
  auto uses = s.CommandsCarrying("DistanceUnit");
  ASSERT_EQ(uses.size(), 3u);
  // The primary variable's unit, through the dynamic variables.
  EXPECT_EQ(uses[0].command, 14);
  EXPECT_TRUE(uses[0].reply);
  EXPECT_EQ(uses[1].command, 172);
  EXPECT_EQ(uses[1].index_variable, "variable_array_index");
  EXPECT_EQ(uses[1].index, 25);
  EXPECT_EQ(uses[2].command, 173);
  EXPECT_TRUE(uses[2].request);
  auto tag = s.CommandsCarrying("tag");
  EXPECT_TRUE(std::any_of(tag.begin(), tag.end(), [](const CommandUse& u) { return u.command == 13 && u.reply; }));
  EXPECT_TRUE(std::any_of(tag.begin(), tag.end(), [](const CommandUse& u) { return u.command == 18 && u.request; }));
}

// A method the device's state does not offer says, in words, when it would:
// the component's own rule asked under the other access levels.
TEST_F(SessionTest, AMethodNotOfferedNowSaysWhenItWouldBe) {
  auto& s = Online();
  EXPECT_TRUE(Availability(s, "__VLK__ResetCCFMethod", "en").available);
  s.Write("OperationCode", Variant::Long(347));
  const auto a = Availability(s, "__VLK__ResetCCFMethod", "en");
  EXPECT_FALSE(a.available);
  EXPECT_EQ(a.condition, "only while the device is locked (now: user level)");
  EXPECT_EQ(Availability(s, "__VLK__ResetCCFMethod", "de").condition,
            "nur bei gesperrtem Gerät (jetzt: Benutzerebene)");
  try {
    s.Run("__VLK__ResetCCFMethod");
    ADD_FAILURE() << "ran";
  } catch (const Refused& e) {
    EXPECT_THAT(e.what(), HasSubstr("is not available now: only while the device is locked"));
  }
}

// A code that opens no level is written (the device decides) and said to
// have unlocked nothing; 0 locks, which is what it is for.
TEST_F(SessionTest, AnAccessCodeThatOpensNothingIsSaid) {
  auto& s = Online();
  struct Case {
    std::int32_t code;
    bool not_unlocked;
  };
  for (const auto& c : {Case{123, true}, Case{347, false}, Case{0, false}, Case{999, true}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(s.Write("OperationCode", Variant::Long(c.code)).not_unlocked, c.not_unlocked);
  }
}

// The link counts what the device status byte reported: a cold start once,
// a configuration change where the flag appears.
TEST_F(SessionTest, TheLinkCountsRestartsAndConfigurationChanges) {
  auto& s = Online();
  const auto first = s.link()->status_news();
  EXPECT_EQ(first.cold_starts, 1u) << "the connection's reply";
  EXPECT_EQ(first.config_changes, 0u);
  s.Read("tag");
  EXPECT_EQ(s.link()->status_news().cold_starts, 1u) << "reported once";
  s.Write("OperationCode", Variant::Long(347));
  s.Write("tag", Variant::String("LT-202"));
  const auto after = s.link()->status_news();
  EXPECT_EQ(after.config_changes, 1u);
  s.Write("tag", Variant::String("LT-303"));
  EXPECT_EQ(s.link()->status_news().config_changes, 1u) << "the flag stays: no new change is counted";
  EXPECT_GT(s.link()->status_news().replies, after.replies);
}

}  // namespace
}  // namespace vlk::configurator
