// Dispatch by exact name: a name that matches nothing leaves Obj untouched and
// calls no host operation on it.
#include <gtest/gtest.h>

#include "component/dispatch.h"
#include "component/registry.h"
#include "refhost/refhost.h"

namespace vlk {
namespace {

using host::ItemKind;

// Attaches the linked component to a reference host and registers every item, so each test can
// look names up and call the data model.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    host_.Attach(refhost::LinkedComponent(host_.factory()));
    host_.RegisterAll();
    // Registration logs many creations and adds; clearing here leaves each test a log that holds
    // only the calls its own steps make.
    host_.log().clear();
  }
  host::IDDDataModel& dm() { return host_.data_model(); }
  refhost::Host host_;
};

TEST_F(DispatchTest, LookupIsExactAndPerKind) {
  struct Case {
    ItemKind kind;
    const char* name;
    bool found;
  };
  // Lookup is case-sensitive and does no trimming, and a name counts only within its own kind:
  // "read_pv" is a command but not a variable, and "DistanceUnit_relation" is a unit relation but
  // not a refresh relation.
  const Case cases[] = {
      {ItemKind::Variable, "DistanceUnit", true},
      {ItemKind::Variable, "distanceunit", false},
      {ItemKind::Variable, "DISTANCEUNIT", false},
      {ItemKind::Variable, "DistanceUnit ", false},
      {ItemKind::Variable, " DistanceUnit", false},
      {ItemKind::Variable, "", false},
      {ItemKind::Variable, "read_pv", false},
      {ItemKind::Command, "read_pv", true},
      {ItemKind::Command, "DistanceUnit", false},
      {ItemKind::Menu, "root_menu", true},
      {ItemKind::Method, "Restart_Device", true},
      {ItemKind::Method, "restart_device", false},
      {ItemKind::UnitRelation, "DistanceUnit_relation", true},
      {ItemKind::RefreshRelation, "DistanceUnit_relation", false},
      {ItemKind::ItemArray, "variable_array_val", true},
      {ItemKind::Collection, "DTMData", true},
      {ItemKind::EditDisplay, "DTMData", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(component::Find(c.kind, c.name).has_value(), c.found);
  }
  // Positions follow the registration order.
  for (auto kind : {ItemKind::Variable, ItemKind::Method, ItemKind::RefreshRelation}) {
    // Find returns the position in Names(kind), so the first registered name gives 0. If a name
    // occurred twice, Find would give the earlier index for the later entry and fail here.
    auto names = component::Names(kind);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(component::Find(kind, names[i]), i);
  }
}

TEST_F(DispatchTest, UnknownNamesLeaveObjUntouched) {
  auto k = host_.kernel();
  auto m = host_.model();
  // "read_pv" is registered only as a command, so it is unknown to these variable calls. The other
  // two differ from "DistanceUnit" only in case or a trailing space.
  const std::string unknowns[] = {"NoSuchName", "distanceunit", "DistanceUnit ", "read_pv"};
  for (const auto& name : unknowns) {
    SCOPED_TRACE(name);
    host_.log().clear();
    auto var = host_.factory().NewVariable();
    // A copy of the handle, so the comparisons below check that the very object passed in comes
    // back.
    auto same = var;
    EXPECT_EQ(dm().ComputeVarAttrs(k, m, name, var), same);
    EXPECT_EQ(dm().ComputeVarType(k, m, name, var), same);
    EXPECT_EQ(var, same);
    auto menu = host_.factory().NewMenu();
    // Each name below exists under some other kind, or differs in case, but is unknown to the kind
    // being asked.
    EXPECT_EQ(dm().ComputeMenuAttrs(k, m, "DistanceUnit", menu), menu);
    auto method = host_.factory().NewMethod();
    EXPECT_EQ(dm().ComputeMethodAttrs(k, m, "restart_device", method), method);
    auto arr = host_.factory().NewItemArray();
    EXPECT_EQ(dm().ComputeArrayAttrs(k, m, "DTMData", arr), arr);
    auto coll = host_.factory().NewCollectionItem();
    EXPECT_EQ(dm().ComputeCollectionAttrs(k, m, "hart_var", coll), coll);
    auto rr = host_.factory().NewRefreshRelation();
    EXPECT_EQ(dm().ComputeRefreshSpecifier(k, m, "DistanceUnit_relation", rr), rr);
    auto ur = host_.factory().NewUnitRelation();
    EXPECT_EQ(dm().ComputeUnitSpecifier(k, m, "DistanceUnit_refresh", ur), ur);
    host_.log().clear();
    auto cmd = host_.factory().NewCommand();
    // After this second clear, the log holds only what ComputeCmdAttrs itself did.
    host_.log().clear();
    EXPECT_EQ(dm().ComputeCmdAttrs(k, m, "DistanceUnit", cmd), cmd);
    // Only the factory creations above were logged; nothing was called on an object.
    for (const auto& call : host_.log().calls()) EXPECT_TRUE(call.op.starts_with("new ")) << call.Line();
  }
}

// For a name that matches nothing, the result copies the flag set on the object: true gives kVTrue
// and false gives kVFalse.
TEST_F(DispatchTest, ValidityOfAnUnknownNameIsTheFlagObjHolds) {
  auto k = host_.kernel();
  auto m = host_.model();
  for (bool held : {true, false}) {
    auto var = host_.factory().NewVariable();
    var->Validity(held);
    EXPECT_EQ(dm().ComputeVarValidity(k, m, "NoSuchName", var), held ? host::kVTrue : host::kVFalse);
    auto method = host_.factory().NewMethod();
    method->Validity(held);
    EXPECT_EQ(dm().ComputeMethodValidity(k, m, "NoSuchName", method), held ? host::kVTrue : host::kVFalse);
  }
}

TEST_F(DispatchTest, EditDisplaysAndWriteAsOneRelationsAreAlwaysUntouched) {
  auto k = host_.kernel();
  auto m = host_.model();
  // Registered names, an unknown name and the empty string are all handled alike here.
  for (const std::string name : {"DistanceUnit", "root_menu", "anything", ""}) {
    host_.log().clear();
    host::EditDisplayPtr ed;  // even a null object comes back as it went in
    EXPECT_EQ(dm().ComputeEditDisplayAttrs(k, m, name, ed), nullptr);
    host::WriteAsOneRelationPtr wao;
    EXPECT_EQ(dm().ComputeWriteAsOneSpecifier(k, m, name, wao), nullptr);
    EXPECT_TRUE(host_.log().calls().empty());
  }
}

TEST_F(DispatchTest, ExecuteMethodBodyWithAnUnknownNameDoesNothing) {
  auto k = host_.kernel();
  auto m = host_.model();
  // Differs only in case from the registered method "Restart_Device", so it matches nothing. The
  // name and in_abort come back as passed in.
  std::string name = "restart_device";
  host::ItemPtr obj;
  host::VBool in_abort = host::kVTrue;
  dm().ExecuteMethodBody(k, m, name, obj, in_abort);
  EXPECT_EQ(name, "restart_device");
  EXPECT_EQ(in_abort, host::kVTrue);
  EXPECT_TRUE(host_.log().calls().empty());
}

// Each call creates a new collection, so two calls give different pointers, each with a count of
// 0.
TEST_F(DispatchTest, GetCompilerAttrsGivesADistinctEmptyCollectionEachTime) {
  auto a = dm().GetCompilerAttrs();
  auto b = dm().GetCompilerAttrs();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->Count(), 0);
  EXPECT_EQ(b->Count(), 0);
}

}  // namespace
}  // namespace vlk
