// Registration: every Init operation creates one host item and one reference
// per item, in registration order; only commands and relations touch the lists.
#include <gtest/gtest.h>

#include <set>

#include "component/registry.h"
#include "refhost/refhost.h"

namespace vlk {
namespace {

using host::ItemKind;

// The component is attached but nothing is registered, so each test runs the Init operations it
// checks.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() { host_.Attach(refhost::LinkedComponent(host_.factory())); }

  // Runs one Init operation on fresh lists and returns what it logged.
  std::vector<refhost::Call> RunInit(void (host::IDDDataModel::*init)(const host::ComponentModelPtr&,
                                                                      const host::ItemRefListPtr&,
                                                                      const host::ItemRefListPtr&),
                                     const host::ItemRefListPtr& commands, const host::ItemRefListPtr& relations) {
    // Clearing first makes the returned log hold only the calls of this one Init operation, called
    // through the member pointer.
    host_.log().clear();
    (host_.data_model().*init)(host_.model(), commands, relations);
    return host_.log().calls();
  }

  refhost::Host host_;
};

TEST_F(RegistryTest, CountsAndOrderPerKind) {
  struct Case {
    ItemKind kind;
    std::size_t count;
    const char* first;
    const char* last;
  };
  // Edit displays and write-as-one relations register nothing. The eight other counts add up to
  // the total checked below: 483+25+67+50+4+53+12+15 = 709.
  const Case cases[] = {
      {ItemKind::Variable, 483, "__VLK__DynAvailTime", "__VLK__DTM_is_online"},
      {ItemKind::Command, 25, "read_unique_identifier", "write_index_parameter"},
      {ItemKind::Menu, 67, "__VLK__connection_menu", "LinearisationMenu_DipTbl"},
      {ItemKind::Method, 50, "post_read_StartMappingRecord", "__VLK__init_unit_table"},
      {ItemKind::UnitRelation, 4, "DistanceUnit_relation", "DistUnitMmInchPerSec_relation"},
      {ItemKind::RefreshRelation, 53, "AbsMaxMessDistNeg_refresh", "debug_parameter_refresh"},
      {ItemKind::ItemArray, 12, "hart_var", "YValue_DipTbl_com"},
      {ItemKind::Collection, 15, "DTMData", "DipTblVariables"},
      {ItemKind::EditDisplay, 0, nullptr, nullptr},
      {ItemKind::WriteAsOneRelation, 0, nullptr, nullptr},
  };
  std::size_t total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto names = component::Names(c.kind);
    ASSERT_EQ(names.size(), c.count);
    total += names.size();
    // Empty kinds skip the first and last checks, because front() and back() need at least one
    // name.
    if (c.count == 0) continue;
    EXPECT_EQ(names.front(), c.first);
    EXPECT_EQ(names.back(), c.last);
    // The set drops repeats, so its size is smaller than the list only if some name occurs twice
    // within its kind.
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size()) << "a name occurs twice within its kind";
  }
  EXPECT_EQ(total, 709u);
}

TEST_F(RegistryTest, RegisterAllFillsTheItemTableAndBothLists) {
  host_.RegisterAll();
  auto commands = host_.command_list();
  ASSERT_EQ(commands->Count(), 25);
  for (std::int32_t i = 0; i < 25; ++i) {
    EXPECT_EQ(commands->Item(i)->Name(), component::Names(ItemKind::Command)[static_cast<std::size_t>(i)]);
    // Every command reference carries kind value 1.
    EXPECT_EQ(commands->Item(i)->Kind(), 1);
  }
  auto relations = host_.relation_list();
  ASSERT_EQ(relations->Count(), 57);
  EXPECT_EQ(relations->Item(0)->Name(), "DistanceUnit_relation");
  // 57 = 4 unit relations followed by 53 refresh relations. The first four carry kind value 6 and
  // the rest carry 5.
  for (std::int32_t i = 0; i < 57; ++i) EXPECT_EQ(relations->Item(i)->Kind(), i < 4 ? 6 : 5) << i;

  // Every registered item can be found under its own reference.
  for (auto kind : {ItemKind::Variable, ItemKind::Command, ItemKind::Menu, ItemKind::Method,
                    ItemKind::RefreshRelation, ItemKind::UnitRelation, ItemKind::ItemArray, ItemKind::Collection}) {
    for (auto name : component::Names(kind)) {
      auto ref = host_.factory().NewItemRef();
      // A fresh reference with the same name and kind value must find the registered item, so the
      // item table matches by name and kind, not by object identity.
      ref->Init(std::string(name), static_cast<std::int32_t>(kind));
      auto item = host_.model()->Items()->Find(ref);
      ASSERT_NE(item, nullptr) << name;
      EXPECT_EQ(item->Reference()->Name(), name);
      EXPECT_EQ(item->Reference()->Kind(), static_cast<std::int32_t>(kind));
    }
  }
}

// Each case uses its own host and fresh lists, so counts from earlier Init operations never add up
// across cases.
TEST_F(RegistryTest, OnlyCommandsAndRelationsTouchTheLists) {
  using Init = void (host::IDDDataModel::*)(const host::ComponentModelPtr&, const host::ItemRefListPtr&,
                                            const host::ItemRefListPtr&);
  struct Case {
    const char* name;
    Init init;
    std::int32_t commands;
    std::int32_t relations;
  };
  const Case cases[] = {
      {"InitVariables", &host::IDDDataModel::InitVariables, 0, 0},
      {"InitCommands", &host::IDDDataModel::InitCommands, 25, 0},
      {"InitCollections", &host::IDDDataModel::InitCollections, 0, 0},
      {"InitMenus", &host::IDDDataModel::InitMenus, 0, 0},
      {"InitEditDisplays", &host::IDDDataModel::InitEditDisplays, 0, 0},
      {"InitMethods", &host::IDDDataModel::InitMethods, 0, 0},
      {"InitRelations", &host::IDDDataModel::InitRelations, 0, 57},
      {"InitArrays", &host::IDDDataModel::InitArrays, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refhost::Host host;
    host.Attach(refhost::LinkedComponent(host.factory()));
    auto commands = host.factory().NewItemRefList();
    auto relations = host.factory().NewItemRefList();
    host.log().clear();
    (host.data_model().*c.init)(host.model(), commands, relations);
    // InitEditDisplays registers nothing, so any logged call at all fails the test.
    if (c.init == &host::IDDDataModel::InitEditDisplays) {
      for (const auto& call : host.log().calls()) ADD_FAILURE() << call.Line();
    }
    EXPECT_EQ(commands->Count(), c.commands);
    EXPECT_EQ(relations->Count(), c.relations);
  }
}

TEST_F(RegistryTest, RegistrationSetsNothingButTheReference) {
  auto commands = host_.factory().NewItemRefList();
  auto relations = host_.factory().NewItemRefList();
  auto calls = RunInit(&host::IDDDataModel::InitVariables, commands, relations);
  // Per variable: new IVariable, new ItemRef, ItemRef.Init, IVariable.Reference,
  // IVariable.AsItem, IComponentModel.Items, IItemTable.Add.
  ASSERT_EQ(calls.size(), 483u * 7);
  const char* expected[] = {"new IVariable",   "new ItemRef",           "ItemRef.Init",  "IVariable.Reference",
                            "IVariable.AsItem", "IComponentModel.Items", "IItemTable.Add"};
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].op, expected[i % 7]) << i;
  EXPECT_EQ(calls[2].args, nlohmann::json::parse(R"(["__VLK__DynAvailTime", 0])"));

  // Reuses the same lists; InitVariables left them empty. Each command first adds its reference to
  // the command list and only then creates the command object: 25 * 8 = 200 calls.
  calls = RunInit(&host::IDDDataModel::InitCommands, commands, relations);
  const char* command_steps[] = {"new ItemRef",       "ItemRef.Init",   "ItemRefList.Add",       "new ICommand",
                                 "ICommand.Reference", "ICommand.AsItem", "IComponentModel.Items", "IItemTable.Add"};
  ASSERT_EQ(calls.size(), 25u * 8);
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].op, command_steps[i % 8]) << i;
  // The list's Add receives the reference, shown as name and kind 1, followed by two zeros.
  EXPECT_EQ(calls[2].args, nlohmann::json::parse(R"([["read_unique_identifier", 1], 0, 0])"));
}

}  // namespace
}  // namespace vlk
