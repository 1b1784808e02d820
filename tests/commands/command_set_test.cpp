// The device's commands as the host receives them: frames, masks, constants,
// index fields and response codes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "command_view.h"
#include "commands/catalogue.h"

namespace vlk::commands {
namespace {

using host::Variant;
using testing::CommandView;
using testing::ReportsSince;
using testing::View;
using Frame = std::vector<std::string>;

// Each test gets its own RegisteredHost, so values set here or in a test never carry over into
// another test.
class CommandSetTest : public ::testing::Test {
 protected:
  // The values are chosen to sit inside their tables: Lin2index 212 is the first point of the
  // linearisation table and Dip2index 499 the last point of the dip table. Tests that expect an
  // empty report list rely on these values.
  CommandSetTest() {
    // Every index variable inside its table: no computation reports anything.
    host_->SetValue("variable_array_index", Variant::Long(25));
    // 212 is the lowest value that still resolves; 211 would leave the lin fields empty and add
    // reports.
    host_->SetValue("Lin2index", Variant::Long(212));
    host_->SetValue("Dip2index", Variant::Long(499));
  }
  // Flattens the computed command into value structs once, so a test can compare whole frames and
  // code lists with a single equality check.
  CommandView Compute(const std::string& name) {
    auto cmd = host_->ComputeCommand(name);
    return View(*cmd);
  }
  testing::RegisteredHost host_;
};

// Both identity commands expect this reply. Field 2 is a constant. Fields 9 and 10 split one byte
// between them: mask 248 is 0xF8 and mask 7 is 0x07.
const Frame kIdentityReply = {
    "var response_code",      "var device_status",          "const 254",
    "var manufacturer_id",    "var device_type",            "var request_preambles",
    "var universal_revision", "var transmitter_revision",   "var software_revision",
    "var hardware_revision mask 248", "var physical_signaling_code mask 7",
    "var device_flags",       "var device_id",
};

TEST_F(CommandSetTest, IdentityCommandsShareThirteenReplyFieldsWithOneMaskedByte) {
  const auto c0 = Compute("read_unique_identifier");
  const auto c11 = Compute("read_unique_identifier_with_tag");

  // Command number and operation are checked as plain integers; command 0 has operation 0 and
  // command 11 has operation 2.
  EXPECT_EQ(c0.number, 0);
  EXPECT_EQ(c0.operation, 0);
  ASSERT_EQ(c0.transactions.size(), 1u);
  EXPECT_EQ(c0.transactions[0].number, 0);
  // Comparing with an empty Frame also proves the request list exists, because Fields renders an
  // absent list as "<no list>".
  EXPECT_EQ(c0.transactions[0].request, Frame{});
  EXPECT_EQ(c0.transactions[0].reply, kIdentityReply);

  EXPECT_EQ(c11.number, 11);
  EXPECT_EQ(c11.operation, 2);
  ASSERT_EQ(c11.transactions.size(), 1u);
  EXPECT_EQ(c11.transactions[0].number, 0);
  // The tag variable is the only request field that separates command 11 from command 0.
  EXPECT_EQ(c11.transactions[0].request, Frame{"var tag"});
  EXPECT_EQ(c11.transactions[0].reply, kIdentityReply);

  // The constant travels as a 16-bit integer and the masks cover one byte
  // between them.
  auto cmd = host_->ComputeCommand("read_unique_identifier");
  // Reads the raw reply list rather than the view, so the constant's Variant and the masks are
  // checked as values and not as text.
  auto reply = cmd->Transactions()->Item(0)->Reply();
  ASSERT_EQ(reply->Count(), 13);
  // Equality with Variant::Integer checks the constant's kind as well as its value 254.
  EXPECT_EQ(reply->Item(2)->Value(), Variant::Integer(254));
  // 0xF8 | 0x07 = 0xFF and 0xF8 & 0x07 = 0, so the two masks cover the byte with no overlap.
  EXPECT_EQ(reply->Item(9)->Mask() | reply->Item(10)->Mask(), 0xFF);
  EXPECT_EQ(reply->Item(9)->Mask() & reply->Item(10)->Mask(), 0);
}

// An empty request must still be a list with zero items, not a null list.
TEST_F(CommandSetTest, RequestWithoutDataIsAnEmptyList) {
  auto cmd = host_->ComputeCommand("read_pv");
  ASSERT_EQ(cmd->Transactions()->Count(), 1);
  auto request = cmd->Transactions()->Item(0)->Request();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->Count(), 0);
  // The reply of read_pv still has its four fields.
  EXPECT_EQ(cmd->Transactions()->Item(0)->Reply()->Count(), 4);
}

// The primary variable's fields go through dynamic_variables[1] and land on
// the members' variables.
TEST_F(CommandSetTest, PrimaryVariableFieldsResolveToTheMembersVariables) {
  struct Case {
    const char* command;
    Frame request;
    Frame reply;
  };
  // Each command has exactly one transaction. The primary variable fields are expected to show up
  // under the members' own variable names, such as MeasuredValue and CustomerUnit.
  const Case cases[] = {
      {"read_pv", {}, {"var response_code", "var device_status", "var CustomerUnit", "var MeasuredValue"}},
      {"read_pv_current_and_percent_range",
       {},
       {"var response_code", "var device_status", "var CurrentOutput", "var percent_range"}},
      {"read_dynamic_variables_and_pv_current",
       {},
       {"var response_code", "var device_status", "var CurrentOutput", "var CustomerUnit", "var MeasuredValue"}},
      {"read_pv_sensor_info",
       {},
       {"var response_code", "var device_status", "var sensor_serial_number", "var DistanceUnit",
        "var sensor_upper_limit", "var sensor_lower_limit", "var sensor_minimum_span"}},
      {"read_pv_output_info",
       {},
       {"var response_code", "var device_status", "var CurOutputOnAlarm", "var output_transfer_function",
        "var CustomerUnit", "var dummy_float", "var dummy_float", "var OutputDamping", "var write_protect",
        "var private_label_distributor"}},
      {"write_pv_damping_value",
       {"var OutputDamping"},
       {"var response_code", "var device_status", "var OutputDamping"}},
      {"enter_exit_fixed_pv_current_mode",
       {"var CurrentOutput"},
       {"var response_code", "var device_status", "var CurrentOutput"}},
      {"write_pv_units", {"var CustomerUnit"}, {"var response_code", "var device_status", "var CustomerUnit"}},
  };
  // The count is taken once before the loop, so a report from any of the eight computations makes
  // the final check fail.
  const auto before = host_->reports().size();
  for (const auto& c : cases) {
    // Labels any failure with the command that produced it.
    SCOPED_TRACE(c.command);
    const auto v = Compute(c.command);
    ASSERT_EQ(v.transactions.size(), 1u);
    EXPECT_EQ(v.transactions[0].request, c.request);
    EXPECT_EQ(v.transactions[0].reply, c.reply);
  }
  // Reports added during the loop must be none, which confirms that every member reference
  // resolved.
  EXPECT_EQ(ReportsSince(*host_, before), std::vector<std::string>{});
}

TEST_F(CommandSetTest, IndexCommandsCarryIndexFieldsAndParameterConstants) {
  struct Case {
    const char* command;
    std::int32_t transaction;
    Frame request;
    Frame reply;
  };
  // Transactions 2, 3 and 4 send constant pairs instead of an index field. Transaction 4's reply
  // also leaves out the variable_array_index echo, so it has three fields.
  const Case cases[] = {
      {"read_index_parameter", 1, {"index variable_array_index"},
       {"var response_code", "var device_status", "var variable_array_index", "var DistanceUnit"}},
      {"read_index_parameter", 2, {"const 0", "const 2"},
       {"var response_code", "var device_status", "var variable_array_index", "var ActualError_DIAGNOSTIC"}},
      {"read_index_parameter", 3, {"const 0", "const 25"},
       {"var response_code", "var device_status", "var variable_array_index", "var DistanceUnit_DIAGNOSTIC"}},
      {"read_index_parameter", 4, {"const 0", "const 0"},
       {"var response_code", "var device_status", "var OperationCode_DIAGNOSTIC"}},
      {"read_index_parameter", 10, {"index Lin2index"},
       {"var response_code", "var device_status", "var Lin2index", "var XValue00_StdLin", "var YValue00_StdLin"}},
      {"read_index_parameter", 11, {"index Dip2index"},
       {"var response_code", "var device_status", "var Dip2index", "var XValue31_DipTbl", "var YValue31_DipTbl"}},
      {"write_index_parameter", 1, {"index variable_array_index", "var DistanceUnit"},
       {"var response_code", "var device_status", "var variable_array_index", "var DistanceUnit"}},
      {"write_index_parameter", 3, {"const 0", "const 25", "var DistanceUnit_DIAGNOSTIC"},
       {"var response_code", "var device_status", "var variable_array_index", "var DistanceUnit_DIAGNOSTIC"}},
      {"write_index_parameter", 10, {"index Lin2index", "var XValue00_StdLin", "var YValue00_StdLin"},
       {"var response_code", "var device_status", "var Lin2index", "var XValue00_StdLin", "var YValue00_StdLin"}},
      {"write_index_parameter", 11, {"index Dip2index", "var XValue31_DipTbl", "var YValue31_DipTbl"},
       {"var response_code", "var device_status", "var Dip2index", "var XValue31_DipTbl", "var YValue31_DipTbl"}},
  };
  // Each command is computed once and reused for all its cases. Cases then look up transactions by
  // number, not by position.
  const auto c172 = Compute("read_index_parameter");
  const auto c173 = Compute("write_index_parameter");
  EXPECT_EQ(c172.operation, 0);
  EXPECT_EQ(c173.operation, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " transaction " + std::to_string(c.transaction));
    // Transaction() searches by transaction number. If the number is not found, it records a
    // failure and returns an empty view, so the loop goes on to the next case.
    const auto& t = testing::Transaction(std::string(c.command) == "read_index_parameter" ? c172 : c173,
                                         c.transaction);
    EXPECT_EQ(t.request, c.request);
    EXPECT_EQ(t.reply, c.reply);
  }
}

TEST_F(CommandSetTest, ResponseCodeSetsPerCommand) {
  struct Case {
    const char* command;
    std::vector<std::int32_t> values;
  };
  // Codes are expected in the order the command lists them, since the comparison is between
  // vectors.
  const Case cases[] = {
      {"read_unique_identifier", {0, 6, 16}},
      {"read_pv", {0, 6, 8, 16}},
      {"read_pv_current_and_percent_range", {0, 6, 8, 16}},
      {"read_dynamic_variables_and_pv_current", {0, 6, 8, 16}},
      {"write_polling_address", {0, 2, 5, 6, 7, 16}},
      {"read_unique_identifier_with_tag", {0, 5, 6, 16}},
      {"read_message", {0, 6, 16}},
      {"read_tag_descriptor_date", {0, 6, 16}},
      {"read_pv_sensor_info", {0, 6, 16}},
      {"read_pv_output_info", {0, 6, 16}},
      {"read_final_assembly_number", {0, 6, 16}},
      {"write_message", {0, 5, 6, 7, 16}},
      {"write_tag_descriptor_date", {0, 5, 6, 7, 16}},
      {"write_final_assembly_number", {0, 5, 6, 7, 16}},
      {"write_pv_damping_value", {0, 3, 4, 5, 6, 7, 8, 16}},
      {"reset_configuration_change_flag", {0, 6, 7, 16}},
      {"enter_exit_fixed_pv_current_mode", {0, 3, 4, 5, 6, 7, 11, 16}},
      {"perform_master_reset", {0, 6, 16}},
      {"write_pv_units", {0, 2, 5, 6, 7, 16}},
      {"read_additional_transmitter_status", {0, 6, 8, 16}},
      {"write_number_of_response_preambles", {0, 3, 4, 5, 6, 7, 16}},
      {"write_burst_command_number", {0, 2, 5, 6, 7, 16}},
      {"burst_mode_control", {0, 2, 5, 6, 7, 16}},
      {"read_index_parameter", {0, 2, 5}},
      {"write_index_parameter", {0, 2, 3, 4, 5, 7, 8, 9, 16}},
  };
  // The class of every code but 8 is the same wherever it occurs.
  const std::map<std::int32_t, std::int32_t> kClass = {{0, 0}, {2, 3}, {3, 3}, {4, 3}, {5, 6}, {6, 6},
                                                        {7, 4}, {9, 3}, {11, 4}, {16, 4}};
  // With 25 cases, this check makes the test fail when a command is added to or removed from the
  // catalogue without this table being updated.
  ASSERT_EQ(std::size(cases), Catalogue().size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto v = Compute(c.command);
    std::vector<std::int32_t> values;
    for (const auto& code : v.codes) {
      values.push_back(code.value);
      // Every code must have an empty help text and a non-empty description.
      EXPECT_EQ(code.help, "");
      EXPECT_FALSE(code.description.empty());
      // Code 8 is skipped because its class is 1 or 2 depending on the command. For any other code
      // that is not in kClass, at() throws std::out_of_range and the test fails.
      if (code.value != 8) {
        EXPECT_EQ(code.type, kClass.at(code.value)) << "code " << code.value;
      }
    }
    EXPECT_EQ(values, c.values);
  }
}

TEST_F(CommandSetTest, CodeEightDiffersBetweenCommands) {
  // Returns the first code 8 of the command. If there is none, it records a failure and returns a
  // default CodeView with value and type -1, so the checks that follow fail instead of crashing.
  auto code8 = [&](const char* command) {
    for (const auto& code : Compute(command).codes) {
      if (code.value == 8) return code;
    }
    ADD_FAILURE() << command << " has no code 8";
    return testing::CodeView{};
  };
  const auto c34 = code8("write_pv_damping_value");
  const auto c173 = code8("write_index_parameter");
  // The same code value has class 1 in write_pv_damping_value but class 2 in
  // write_index_parameter.
  EXPECT_EQ(c34.type, 1);
  // The full description keeps all its parts and the |fr|, |de| and |kt| separators exactly as
  // they are. write_index_parameter's code 8 has only the first part.
  EXPECT_EQ(c34.description,
            "Set to nearest possible value|fr|Prend la plus proche val possible|de|Auf nächstmögl.Wert "
            "gesetzt|kt|tikai ataini seltutosimasu");
  EXPECT_EQ(c173.type, 2);
  EXPECT_EQ(c173.description, "Set to nearest possible value");

  const auto c48 = code8("read_additional_transmitter_status");
  EXPECT_EQ(c48.type, 2);
  // rfind with start position 0 checks for a prefix, so only the opening of this description is
  // fixed.
  EXPECT_EQ(c48.description.rfind("Update In progress|fr|", 0), 0u);
  // These three read commands share one code 8 with class 2 and the same text.
  for (const char* command :
       {"read_pv", "read_pv_current_and_percent_range", "read_dynamic_variables_and_pv_current"}) {
    SCOPED_TRACE(command);
    const auto c = code8(command);
    EXPECT_EQ(c.type, 2);
    EXPECT_EQ(c.description,
              "Update fail|fr|La mise à jour a échoué|de|Fehlerbehebung|kt|altupude-toni siltupaisimasita");
  }
  // 173 alone has code 9, without translations.
  const auto v173 = Compute("write_index_parameter");
  // The codes are {0, 2, 3, 4, 5, 7, 8, 9, 16}, so code 9 sits at position 7 of the nine.
  ASSERT_EQ(v173.codes.size(), 9u);
  // Class 3 agrees with kClass for code 9, and the help text is empty like every other code's.
  EXPECT_EQ(v173.codes[7], (testing::CodeView{9, 3, "Invalid value selection", ""}));
}

}  // namespace
}  // namespace vlk::commands
