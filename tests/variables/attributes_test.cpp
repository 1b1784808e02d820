// The attribute record: groups in order, class flags, handling, validity,
// action lists.
#include <algorithm>

#include "tests/variables/fixture.h"

namespace vlk::variables::testing {
namespace {

using ::testing::ElementsAre;

class Attributes : public VariablesTest {};

// Class flags: all 13 cleared in index order, then the variable's own flags
// set in its own order.
TEST_F(Attributes, ClassFlagsAreClearedThenSetInTheVariablesOrder) {
  struct Case {
    std::string name;
    std::vector<int> set;
  };
  const std::vector<Case> cases = {
      {"device_status", {7, 9, 10}},
      {"xmtr_specific_status_0", {8, 9, 10}},
      {"response_code", {7, 10}},
      {"format", {0}},
      {"units_code", {12}},
      {"AbsMaxMessDistMmInch", {1, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = NewRecord();
    record->ClassFlags()->Flag(3, true);  // arrives with a stray flag
    record->ClassFlags()->Flag(12, true);
    Compute(c.name, record);
    const auto calls = CallsOf("IClassFlags.Flag");
    ASSERT_EQ(calls.size(), 13 + c.set.size());
    for (int i = 0; i < 13; ++i) EXPECT_EQ(calls[i].args, nlohmann::json({i, false}));
    for (std::size_t i = 0; i < c.set.size(); ++i) EXPECT_EQ(calls[13 + i].args, nlohmann::json({c.set[i], true}));
    auto expected = c.set;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(record->class_flags().flags().true_indexes(), std::vector<std::int32_t>(expected.begin(), expected.end()));
  }
}

// Handling: both flags cleared (0 then 1), then read before write; variables
// without a handling group leave the record's flags as they came.
TEST_F(Attributes, HandlingFlagsPerGroup) {
  struct Case {
    std::string name;
    std::vector<std::string> calls;  // argument lists of IVariable.Handling
  };
  const std::vector<Case> cases = {
      {"device_id", {"[0,false]", "[1,false]", "[1,true]"}},
      {"polling_address", {"[0,false]", "[1,false]", "[0,true]"}},
      {"OperationCode_1", {"[0,false]", "[1,false]", "[1,true]", "[0,true]"}},
      {"final_assembly_number", {}},
      {"response_code", {}},
      {"units_code", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = NewRecord();
    record->Handling(0, true);
    Compute(c.name, record);
    std::vector<std::string> got;
    for (const auto& call : CallsOf("IVariable.Handling")) got.push_back(call.args.dump());
    EXPECT_EQ(got, c.calls);
    if (c.calls.empty()) {
      EXPECT_EQ(record->handling().at(0), std::optional<bool>(true)) << "came in set, stays set";
    }
  }
}

// Write permission of tag, message, descriptor and date: never under
// overspill protection, otherwise at user level.
TEST_F(Attributes, TagFamilyWritePermission) {
  struct State {
    std::int32_t mode, code;
    bool writable;
  };
  const std::vector<State> states = {
      {0, 0, false},   {0, 347, true},  {0, 582, true}, {0, 736, true},  {0, 57214, false},
      {1, 347, false}, {1, 736, false}, {2, 347, true}, {0, 348, false},
  };
  for (std::string name : {"tag", "message", "descriptor", "date"}) {
    for (const auto& s : states) {
      SCOPED_TRACE(name + " OperationMode=" + std::to_string(s.mode) + " OperationCode=" + std::to_string(s.code));
      Set("OperationMode", s.mode);
      Set("OperationCode", s.code);
      auto record = Compute(name);
      EXPECT_EQ(record->handling().at(1), std::optional<bool>(true));
      EXPECT_EQ(record->handling().at(0), std::optional<bool>(s.writable));
      // Under overspill protection the unlock code is not consulted at all.
      EXPECT_EQ(Reads("OperationMode"), 1);
      EXPECT_EQ(Reads("OperationCode"), s.mode == 1 ? 0 : 3);
    }
  }
}

TEST_F(Attributes, ValidityOfVariablesWithoutARuleIsWhatTheRecordHolds) {
  for (std::string name : {"tag", "units_code", "device_status", "OperationCode_BACKUP"}) {
    SCOPED_TRACE(name);
    for (bool held : {false, true}) {
      auto record = NewRecord();
      record->Validity(held);
      EXPECT_EQ(Validity(name, record), held);
      for (const auto& c : CallsOf("IVariable.Validity")) EXPECT_TRUE(c.args.empty()) << "validity written";
      Compute(name, record);
      EXPECT_TRUE(CallsOf("IVariable.Validity").empty());
      EXPECT_EQ(record->validity(), held);
    }
  }
}

// Constant validities: one write of the constant, from both routines.
TEST_F(Attributes, ConstantValidity) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"INSERT_LANGUAGES", false}, {"parDisplayHidden", false}, {"__VLK__INVOKEFUNCTIONID", true},
      {"RESETING_LOCAL", true}};
  for (const auto& [name, valid] : cases) {
    SCOPED_TRACE(name);
    auto record = NewRecord();
    record->Validity(!valid);
    EXPECT_EQ(Validity(name, record), valid);
    auto computed = Compute(name);
    const auto writes = CallsOf("IVariable.Validity");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args, nlohmann::json({valid}));
    EXPECT_EQ(computed->validity(), valid);
  }
  EXPECT_EQ(Compute("INSERT_LANGUAGES")->label(), std::optional<std::string>("|ja|Dummy|zh|dummy"));
}

// A computed validity comes first in the attribute routine: true, the rule's
// reads, then the result.
TEST_F(Attributes, ComputedValidityComesFirst) {
  Set("TankShape", 4);
  auto record = Compute("DVP_basic_setup2_1");
  const auto lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "IVariable.Validity [true]");
  const auto writes = CallsOf("IVariable.Validity");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].args, nlohmann::json({false}));
  EXPECT_FALSE(record->validity());
  // The rule's reads happen between the two writes, before any other group.
  const auto second = std::find(lines.begin() + 1, lines.end(), "IVariable.Validity [false]");
  ASSERT_NE(second, lines.end());
  for (auto it = lines.begin(); it != second; ++it) EXPECT_EQ(it->find("IClassFlags"), std::string::npos);
  EXPECT_EQ(Reads("TankShape"), 5);
}

// Lists are built with front insertion, last method first, so they read in
// run order.
TEST_F(Attributes, ActionListsReadInRunOrder) {
  auto record = Compute("device_type");
  ASSERT_TRUE(record->post_read_actions());
  auto list = *record->post_read_actions();
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Item(0)->Name(), "set__VLK__DTM_is_online");
  EXPECT_EQ(list->Item(1)->Name(), "post_read_device_type");
  EXPECT_EQ(list->Item(0)->Kind(), static_cast<std::int32_t>(host::ItemKind::Method));
  EXPECT_FALSE(record->post_edit_actions());
  EXPECT_FALSE(record->post_write_actions());

  std::vector<std::string> adds;
  for (const auto& c : CallsOf("ItemRefList.Add")) adds.push_back(c.args.dump());
  EXPECT_THAT(adds, ElementsAre(R"([["post_read_device_type",4],1,0])", R"([["set__VLK__DTM_is_online",4],1,0])"));
}

// Fields that a variable does not have are never written.
TEST_F(Attributes, AbsentAttributesAreNotWritten) {
  auto code_table = Compute("units_code");
  EXPECT_FALSE(code_table->label());
  EXPECT_FALSE(code_table->help());
  EXPECT_FALSE(code_table->constant_unit());
  EXPECT_FALSE(code_table->validity_written());

  auto dummy = Compute("dummy_menu");
  EXPECT_EQ(dummy->label(), std::optional<std::string>(""));

  auto id = Compute("device_id");
  ASSERT_TRUE(id->help());
  EXPECT_EQ(*id->help(),
            "Field Device Identification- Uniquely identifies the Field Device when combined with the Manufacturer "
            "Identification and Device Type. Therefore, this variable cannot be modified by the Host user.");
  EXPECT_EQ(Compute("percent_range")->constant_unit(), std::optional<std::string>("%"));
}

// Group order of an ordinary variable: label, help, class, handling, unit,
// type, actions.
TEST_F(Attributes, GroupsFollowTheVariablesOrder) {
  Compute("device_type");
  std::vector<std::string> groups;
  for (const auto& c : host_.log().calls()) {
    std::string g;
    if (c.op == "IVariable.Label") g = "label";
    else if (c.op == "IVariable.Help") g = "help";
    else if (c.op == "IVariable.ClassFlags") g = "class";
    else if (c.op == "IVariable.Handling") g = "handling";
    else if (c.op == "ITypeSpec.TypeCode") g = "type";
    else if (c.op == "IVariable.PostReadActions") g = "actions";
    if (!g.empty() && (groups.empty() || groups.back() != g)) groups.push_back(g);
  }
  EXPECT_THAT(groups, ElementsAre("label", "help", "class", "handling", "type", "actions"));
}

// A name that matches no variable leaves the record untouched.
TEST_F(Attributes, UnknownNamesTouchNothing) {
  for (std::string name : {"Tag", "tag ", "read_pv", ""}) {
    SCOPED_TRACE("[" + name + "]");
    auto record = NewRecord();
    const auto before = Snapshot(*record);
    Compute(name, record);
    EXPECT_TRUE(host_.log().calls().empty());
    EXPECT_EQ(Snapshot(*record), before);
  }
}

}  // namespace
}  // namespace vlk::variables::testing
