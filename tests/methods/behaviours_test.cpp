// Reset, restart, configuration flag, the refresh countdown and the unit
// table.
#include "tests/methods/method_test_support.h"

namespace vlk::methods::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives single device methods through the MethodTest fixture and checks four things: the exact
// runtime call sequence, what reached the fake device, the stored variables and the saves. The
// table-driven tests reset *device_ to a fresh FakeDevice, or re-Set their inputs, before each
// case so that sends and rejection settings don't leak between cases. SCOPED_TRACE names the
// failing case. Order is part of what is checked: response and status handling is configured
// before a send, and the reset countdown stores its counter and the refresh request in one
// SaveValues call.
TEST_F(MethodTest, ResetCcfShowsANonZeroResponseCodeItself) {
  // Code 0 lets every send be accepted, while 7 makes the fake device reject the send at position
  // 0 with that response code.
  for (std::uint8_t code : {0, 7}) {
    SCOPED_TRACE(static_cast<int>(code));
    *device_ = FakeDevice{};
    if (code != 0) {
      device_->reject_at = 0;
      device_->reject_code = code;
    }
    const auto result = Run("__VLK__ResetCCFMethod");
    EXPECT_FALSE(result.aborted) << "response codes and device status are ignored";
    // The accepted run still ends with an Aborted check after the status send. A rejection appends
    // the method's own DisplayResponseStatus for command 38 with code 7, followed by one more
    // Aborted check.
    std::vector<std::string> expected = {
        "AsExt []",
        "SetResponseCodesAction [0]",
        "SetSecondaryResponseCodesAction [0]",
        "SetDeviceStatusAction [255,0]",
        "SetSecondaryDeviceStatusAction [255,0]",
        "Send [38,\"<IStatusBytes>\"]",
        "Aborted []",
    };
    if (code != 0) expected.insert(expected.end(), {"DisplayResponseStatus [38,7]", "Aborted []"});
    EXPECT_EQ(RuntimeCalls(), expected);
    // The status-bytes buffer is read once whether or not the send was rejected.
    EXPECT_EQ(Count("IStatusBytes.Byte"), 1u);
    // result.response_statuses holds the displayed pairs: none for code 0, and exactly {38, 7} for
    // code 7.
    if (code == 0) {
      EXPECT_THAT(result.response_statuses, IsEmpty());
    }
    if (code != 0) {
      EXPECT_THAT(result.response_statuses, ElementsAre(std::pair<std::int32_t, std::uint8_t>{38, 7}));
    }
  }
}

// Each method asks one fixed question and sends its command, 38 or 42, only when the prompt
// handler answers true. A false answer aborts the run with nothing sent.
TEST_F(MethodTest, PromptedCommandsSendOnlyWhenAcknowledged) {
  const struct {
    std::string method;
    std::string prompt;
    std::int32_t command;
  } cases[] = {
      {"Reset_Config_changed_Flag", "Do you want to reset the 'Config Changed Flag' ?", 38},
      {"Restart_Device", "Attention !   Device will be restarted !\r\n \r\n \r\n Loss of information possible !", 42},
  };
  for (const auto& c : cases) {
    for (bool acknowledged : {true, false}) {
      SCOPED_TRACE(c.method + (acknowledged ? " acknowledged" : " cancelled"));
      *device_ = FakeDevice{};
      // The handler captures acknowledged by reference and is replaced on every pass, so it always
      // answers for the current iteration.
      host_.set_prompt_handler([&](const std::string&) { return acknowledged; });
      const auto result = Run(c.method);
      EXPECT_THAT(result.prompts, ElementsAre(c.prompt));
      EXPECT_EQ(result.aborted, !acknowledged);
      const auto statements = Statements();
      // At least three statements are needed before checking the prompt preparation at index 1 and
      // the final statement.
      ASSERT_GE(statements.size(), 3u);
      EXPECT_EQ(statements[1], "PreparePrompt [\"<ICollection>\"]");
      if (acknowledged) {
        ASSERT_EQ(device_->sent().size(), 1u);
        EXPECT_EQ(device_->sent()[0].command, c.command);
        // On acknowledgement the send is the last statement, coming after the prompt.
        EXPECT_EQ(statements.back(), "SendCommand [" + std::to_string(c.command) + "]");
      } else {
        EXPECT_TRUE(device_->sent().empty());
        // Cancellation is checked at both ends: nothing reaches the device, and the runtime never
        // gets a SendCommand call.
        EXPECT_EQ(Count("IMethodRuntime.SendCommand"), 0u);
      }
    }
  }
}

// send_Reset writes the stored Reset value, 33 here, to index 35 through command 173. Response and
// status handling is switched off both before and after the send, so the rejection armed at
// position 0 does not abort the method.
TEST_F(MethodTest, SendResetWritesTheResetCodeIgnoringResponses) {
  Set("Reset", 33);
  device_->reject_at = 0;
  const auto result = Run("send_Reset");
  EXPECT_FALSE(result.aborted);
  ASSERT_EQ(device_->sent().size(), 1u);
  EXPECT_EQ(device_->sent()[0].index, 35);
  EXPECT_EQ(device_->sent()[0].written, 33);
  const std::vector<std::string> handling = {"SetResponseCodesAction [0]", "SetDeviceStatusAction [255,0]",
                                             "SetSecondaryResponseCodesAction [0]",
                                             "SetSecondaryDeviceStatusAction [255,0]"};
  // The expected sequence is AsExt, the four handling calls, the index assignment, the send and an
  // Aborted check, then the same four handling calls again in the same order.
  std::vector<std::string> expected = {"AsExt []"};
  expected.insert(expected.end(), handling.begin(), handling.end());
  expected.insert(expected.end(), {"AssignInt [\"variable_array_index\",35]", "SendCommand [173]", "Aborted []"});
  expected.insert(expected.end(), handling.begin(), handling.end());
  EXPECT_EQ(RuntimeCalls(), expected);
}

// The value itself is the host's to apply: gotokeep only asks for it.
TEST_F(MethodTest, GoToKeepAsksForTheRestingValueOfTheActionVariable) {
  // Each action variable is set to 1 and passed by name to host_.RunMethod. Even so, the only
  // runtime call after AsExt is a request for action value 0.
  for (const std::string variable : {"ClearLastError", "AcknowledgeAlarm", "Reset"}) {
    SCOPED_TRACE(variable);
    Set(variable, 1);
    // Clearing the log after Set leaves only the calls made by the run.
    host_.log().clear();
    const auto result = host_.RunMethod("gotokeep", false, variable);
    EXPECT_THAT(RuntimeCalls(), ElementsAre("AsExt []", "SetActionIntValue [0]"));
    EXPECT_TRUE(result.saved.empty()) << "no save of its own";
  }
}

// The invoke method arms the countdown at 1. Each GlobalBehavior_Reseting run with a positive
// counter sends command 0 once, decrements the counter and saves it; reaching 0 also sets
// __VLK__INVOKEFUNCTIONID to -2 in the same save. Counter 3 gives one send and counter 2, with the
// id left at 7. A counter of 0 or below sends nothing, saves nothing and keeps its value.
TEST_F(MethodTest, RefreshAfterResetCountsDownOnDeviceIdentity) {
  Run("GlobalBehavior_InvokeRefreshAfterReset");
  EXPECT_EQ(Get("RESETING_LOCAL"), 1);

  const struct {
    std::int32_t counter;
    std::size_t sends;
    std::int64_t after;
    std::int64_t invoke;  // __VLK__INVOKEFUNCTIONID afterwards (7: untouched)
  } cases[] = {{1, 1, 0, -2}, {3, 1, 2, 7}, {0, 0, 0, 7}, {-4, 0, -4, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    *device_ = FakeDevice{};
    Set("RESETING_LOCAL", c.counter);
    Set("__VLK__INVOKEFUNCTIONID", 7);
    const auto result = Run("GlobalBehavior_Reseting");
    EXPECT_EQ(device_->sent().size(), c.sends);
    // sent()[0] is only indexed when a send was expected.
    if (c.sends) {
      EXPECT_EQ(device_->sent()[0].command, 0);
    }
    EXPECT_EQ(Get("RESETING_LOCAL"), c.after);
    EXPECT_EQ(Get("__VLK__INVOKEFUNCTIONID"), c.invoke);
    EXPECT_EQ(Count("IMethodRuntime.SaveValues"), c.sends) << "counter and request saved together";
  }
}

// With the identity reply lost on the first send, the run aborts before the decrement, so the
// counter stays 1 and nothing is saved.
TEST_F(MethodTest, RefreshAfterResetStopsOnALostIdentityReply) {
  Set("RESETING_LOCAL", 1);
  device_->fail_at = 0;
  const auto result = Run("GlobalBehavior_Reseting");
  EXPECT_TRUE(result.aborted);
  EXPECT_EQ(Get("RESETING_LOCAL"), 1);
  EXPECT_EQ(Count("IMethodRuntime.SaveValues"), 0u);
}

// GlobalBehavior_Static_Refresh reads the counter once, never touches the device and saves exactly
// once. Counter 1 is the last cycle: it stays 1 and requests a refresh by setting the id to -2.
// Counters above 1 drop by one (25 to 24, 2 to 1), and 0 or negative counters restart at 25.
TEST_F(MethodTest, StaticRefreshRestartsAt25AndAsksForARefreshAtTheLastCycle) {
  const struct {
    std::int32_t counter;
    std::int64_t after;
    std::int64_t invoke;  // 7: untouched
  } cases[] = {{0, 25, 7}, {-3, 25, 7}, {2, 1, 7}, {25, 24, 7}, {1, 1, -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    Set("RESETING_LOCAL", c.counter);
    Set("__VLK__INVOKEFUNCTIONID", 7);
    Run("GlobalBehavior_Static_Refresh");
    EXPECT_EQ(Get("RESETING_LOCAL"), c.after);
    EXPECT_EQ(Get("__VLK__INVOKEFUNCTIONID"), c.invoke);
    EXPECT_EQ(Count("IMethodRuntime.IntValue"), 1u);
    EXPECT_EQ(Count("IMethodRuntime.SaveValues"), 1u);
    // device_ is not reset between these cases, so an empty sent() also shows that no earlier case
    // sent anything.
    EXPECT_TRUE(device_->sent().empty());
  }
}

// __VLK__init_unit_table defines eleven units through IMethodRuntimeExt.DefineUnit, each with a
// code, factor, offset, |en| label and empty text. The host's unit_table must hold them in call
// order: codes 0 to 3, then 93 to 99.
TEST_F(MethodTest, UnitTableDefinesElevenRowsInOrder) {
  Run("__VLK__init_unit_table");
  std::vector<std::string> defines;
  // Only DefineUnit lines are kept, so other calls made by the method don't shift the positions
  // checked below.
  for (const auto& c : host_.log().calls())
    if (c.op == "IMethodRuntimeExt.DefineUnit") defines.push_back(c.Line());
  ASSERT_EQ(defines.size(), 11u);
  EXPECT_EQ(defines.front(), "IMethodRuntimeExt.DefineUnit [0,1.0,0.0,\"|en|°C\",\"\"]");
  EXPECT_EQ(defines.back(), "IMethodRuntimeExt.DefineUnit [99,3.28084,0.0,\"|en|ft\",\"\"]");

  const auto& table = host_.unit_table();
  ASSERT_EQ(table.size(), 11u);
  std::vector<std::int32_t> codes;
  for (const auto& row : table) {
    codes.push_back(row.code);
    EXPECT_EQ(row.text, "");
    // rfind at position 0 matches only a prefix at the very start of the label.
    EXPECT_EQ(row.label.rfind("|en|", 0), 0u);
  }
  EXPECT_THAT(codes, ElementsAre(0, 1, 2, 3, 93, 94, 95, 96, 97, 98, 99));
  EXPECT_EQ(table[1].label, "|en|°F");
  EXPECT_DOUBLE_EQ(table[1].factor, 1.8);
  // Row 1 is applied as (value + offset) x factor, so 0 on the °C row maps to (0 + 17.7778) x 1.8,
  // about 32.
  EXPECT_DOUBLE_EQ(table[1].offset, 17.7778);
  EXPECT_DOUBLE_EQ(table[3].offset, 273.15);
  EXPECT_EQ(table[8].label, "|en|inch");
  EXPECT_EQ(table[9].label, "|en|in");
  // Rows 8 and 9 are two labels sharing one factor.
  EXPECT_DOUBLE_EQ(table[8].factor, table[9].factor);
  // (value in metres + offset) x factor: 2 m are 2000 mm.
  EXPECT_DOUBLE_EQ((2.0 + table[4].offset) * table[4].factor, 2000.0);
}

}  // namespace
}  // namespace vlk::methods::testing
