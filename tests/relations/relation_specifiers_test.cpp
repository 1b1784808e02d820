// Refresh and unit relations through the host.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "relations/catalogue.h"
#include "tests/relations/test_support.h"

namespace vlk::relations::testing {
namespace {

using host::ItemKind;

// Fixture on HostTest, so each test starts with the linked component attached, every item
// registered and the call log cleared.
class RelationSpecifiersTest : public HostTest {
 protected:
  // Every reference object held by `list`.
  static std::set<const host::ItemRef*> Objects(const host::RelationMemberListPtr& list) {
    // A set of raw pointers collapses repeats, so its size falls short of Count() exactly when
    // some reference object appears twice in the list.
    std::set<const host::ItemRef*> out;
    for (std::int32_t i = 0; i < list->Count(); ++i) out.insert(list->Item(i).get());
    return out;
  }
};

// Computed twice into two objects, Reset_refresh gives equal lists made of
// different objects.
TEST_F(RelationSpecifiersTest, ResetRefreshTwiceGivesEqualFreshLists) {
  auto a = host_.ComputeRefreshRelation("Reset_refresh");
  auto b = host_.ComputeRefreshRelation("Reset_refresh");
  // Pointer comparison: the two calls returned two distinct relation objects, not one cached
  // object.
  ASSERT_NE(a, b);
  auto refreshed = Read(a->Refreshed());
  ASSERT_EQ(refreshed.size(), 132u);
  EXPECT_EQ(refreshed.front(), (Ref{"SeparationCharacter", 0}));
  EXPECT_EQ(refreshed[2], (Ref{"OperationCode", 0}));
  EXPECT_EQ(refreshed.back(), (Ref{"FACWidthDistance", 0}));
  // Besides the spot checks above, the whole list must match the catalogue's table for this
  // relation, in order.
  EXPECT_EQ(refreshed, Expected(FindRefreshRelation("Reset_refresh")->refreshed));
  EXPECT_EQ(Read(a->Triggers()), (std::vector<Ref>{{"Reset", 0}}));

  EXPECT_EQ(Read(b->Refreshed()), refreshed);
  EXPECT_EQ(Read(b->Triggers()), Read(a->Triggers()));
  // Equal contents but distinct list objects: nothing is shared between the two computations.
  EXPECT_NE(a->Refreshed(), b->Refreshed());
  EXPECT_NE(a->Triggers(), b->Triggers());

  // No reference object is shared: within a list, between the lists, or
  // between the two computations.
  std::set<const host::ItemRef*> all;
  std::size_t total = 0;
  for (const auto& list : {a->Refreshed(), a->Triggers(), b->Refreshed(), b->Triggers()}) {
    auto objects = Objects(list);
    total += static_cast<std::size_t>(list->Count());
    all.insert(objects.begin(), objects.end());
  }
  // Equal only if no pointer was seen twice across all four lists. With 132 refreshed items and 1
  // trigger per computation, the total is 2 × 133 = 266.
  EXPECT_EQ(all.size(), total);
  EXPECT_EQ(total, 2u * 133u);
}

// Computing into an object that already holds lists replaces them.
TEST_F(RelationSpecifiersTest, RecomputingReplacesBothLists) {
  auto obj = host_.factory().NewRefreshRelation();
  host_.data_model().ComputeRefreshSpecifier(host_.kernel(), host_.model(), "OperationMode_refresh", obj);
  auto first_refreshed = obj->Refreshed();
  auto first_triggers = obj->Triggers();
  // A second compute into the same object returns that same object rather than a new one.
  auto result = host_.data_model().ComputeRefreshSpecifier(host_.kernel(), host_.model(), "OperationMode_refresh", obj);
  EXPECT_EQ(result, obj);
  EXPECT_NE(obj->Refreshed(), first_refreshed);
  EXPECT_NE(obj->Triggers(), first_triggers);
  EXPECT_EQ(obj->Refreshed()->Count(), 182);
  EXPECT_EQ(obj->Triggers()->Count(), 1);
  // The replacement lists are new objects but hold the same names as the first computation.
  EXPECT_EQ(Read(obj->Refreshed()), Read(first_refreshed));

  auto unit = host_.factory().NewUnitRelation();
  host_.data_model().ComputeUnitSpecifier(host_.kernel(), host_.model(), "CustomerUnit_relation", unit);
  auto first_variables = unit->Variables();
  auto first_unit = unit->UnitVariable();
  // Recomputing a unit relation also replaces both its unit variable and its variables list.
  host_.data_model().ComputeUnitSpecifier(host_.kernel(), host_.model(), "CustomerUnit_relation", unit);
  EXPECT_NE(unit->Variables(), first_variables);
  EXPECT_NE(unit->UnitVariable(), first_unit);
  EXPECT_EQ(unit->Variables()->Count(), 6);
}

TEST_F(RelationSpecifiersTest, TriggersAndRefreshedOfSpecialRelations) {
  struct Case {
    const char* name;
    std::vector<Ref> triggers;
    std::vector<Ref> refreshed;
  };
  // Each case gives the exact trigger and refreshed lists in order, including a relation whose
  // trigger is also refreshed and one with two refreshed items.
  const Case cases[] = {
      {"debug_parameter_refresh", {{"DaaIndex1", 0}, {"DaaIndex2", 0}}, {{"DaaRdWrValue", 0}}},
      {"DetectionWindow_refresh", {{"DetectionWindow", 0}}, {{"DetectionWindow", 0}}},
      {"OutputDamping_FilterConstMin", {{"OutputDamping", 0}}, {{"FilterConstMin", 0}}},
      {"FilterConstMin_OutputDamping", {{"FilterConstMin", 0}}, {{"OutputDamping", 0}}},
      {"EchoLostDelay_ReactionLostEcho", {{"EchoLostDelay", 0}}, {{"ReactionLostEcho", 0}}},
      {"ReactionLostEcho_EchoLostDelay", {{"ReactionLostEcho", 0}}, {{"EchoLostDelay", 0}}},
      {"CurOutputOnAlarm_refresh", {{"CurOutputOnAlarm", 0}}, {{"OutputOnAlarmValue", 0}}},
      {"CustTankMap_refresh", {{"CustTankMap", 0}}, {{"PresMapRange", 0}, {"CustTankMap", 0}}},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE tags any failure with the relation name, since the loop would otherwise hide
    // which case broke.
    SCOPED_TRACE(c.name);
    auto obj = host_.ComputeRefreshRelation(c.name);
    EXPECT_EQ(Read(obj->Triggers()), c.triggers);
    EXPECT_EQ(Read(obj->Refreshed()), c.refreshed);
  }
  // DetectionWindow in both lists: still two reference objects.
  auto window = host_.ComputeRefreshRelation("DetectionWindow_refresh");
  // Same name on both sides, yet the two entries must be distinct reference objects.
  EXPECT_NE(window->Triggers()->Item(0), window->Refreshed()->Item(0));
}

TEST_F(RelationSpecifiersTest, UnitRelations) {
  // Every unit relation in the catalogue is checked against its table entry.
  for (const UnitDef& def : UnitRelations()) {
    SCOPED_TRACE(def.name);
    auto obj = host_.ComputeUnitRelation(std::string(def.name));
    EXPECT_EQ(Read(obj->UnitVariable()), (Ref{std::string(def.unit_variable), 0}));
    EXPECT_EQ(Read(obj->Variables()), Expected(def.variables));
    auto objects = Objects(obj->Variables());
    EXPECT_EQ(objects.size(), def.variables.size());
    // The unit variable's object must not also be reused inside the variables list.
    EXPECT_FALSE(objects.contains(obj->UnitVariable().get()));
  }
  // Spot checks on the largest list: 26 entries, so indices 24 and 25 are the last two.
  auto distance = Read(host_.ComputeUnitRelation("DistanceUnit_relation")->Variables());
  ASSERT_EQ(distance.size(), 26u);
  EXPECT_EQ(distance[0], (Ref{"AbsMaxMessDistNeg", 0}));
  EXPECT_EQ(distance[24], (Ref{"ActEchoDistance", 0}));
  EXPECT_EQ(distance[25], (Ref{"ActWindowPos", 0}));
  EXPECT_EQ(Read(host_.ComputeUnitRelation("DistUnitMmInchPerSec_relation")->Variables()),
            (std::vector<Ref>{{"EchoLostRampUp", 0}, {"EchoLostRampDown", 0}, {"LevelSpeed", 0}, {"JumpDelaySlope", 0}}));
}

// A relation's name given to the other relation kind matches nothing there:
// the object comes back untouched and no host operation is called.
TEST_F(RelationSpecifiersTest, NameOfTheOtherRelationKindLeavesObjectUntouched) {
  auto refresh = host_.factory().NewRefreshRelation();
  auto unit = host_.factory().NewUnitRelation();
  // Cleared so that only calls made by the three computes below can show up in the log.
  host_.log().clear();
  EXPECT_EQ(host_.data_model().ComputeRefreshSpecifier(host_.kernel(), host_.model(), "DistanceUnit_relation", refresh),
            refresh);
  EXPECT_EQ(host_.data_model().ComputeUnitSpecifier(host_.kernel(), host_.model(), "DistanceUnit_refresh", unit), unit);
  // The lowercase name differs from "Reset_refresh" only by case, and still matches nothing.
  EXPECT_EQ(host_.data_model().ComputeRefreshSpecifier(host_.kernel(), host_.model(), "reset_refresh", refresh),
            refresh);
  EXPECT_TRUE(host_.log().calls().empty());
  // Fresh objects start with null lists, and an unmatched name leaves them null.
  EXPECT_EQ(refresh->Refreshed(), nullptr);
  EXPECT_EQ(refresh->Triggers(), nullptr);
  EXPECT_EQ(unit->UnitVariable(), nullptr);
  EXPECT_EQ(unit->Variables(), nullptr);
}

}  // namespace
}  // namespace vlk::relations::testing
