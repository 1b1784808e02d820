// The host operations that computing one small array, collection, refresh
// relation and unit relation calls, line by line in call order (the trace
// form: "Interface.Operation [arguments]").
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/relations/test_support.h"

namespace vlk::relations::testing {
namespace {

class CallOrderTest : public HostTest {
 protected:
  // Runs `compute` with the log cleared and returns the lines it recorded.
  std::vector<std::string> Trace(const std::function<void()>& compute) {
    // Clearing here, after the caller has already made its target object, keeps that object's own
    // creation out of the returned lines, so each trace starts with the first call the compute
    // function makes.
    host_.log().clear();
    compute();
    std::vector<std::string> lines;
    // Each recorded call becomes its text form through Line(), in the order the host saw it.
    for (const auto& call : host_.log().calls()) lines.push_back(call.Line());
    return lines;
  }
  std::vector<std::string> TraceArray(const std::string& name) {
    // The array is made before Trace runs, so its creation is not among the traced lines; the
    // lambda captures obj by reference and uses it only while Trace runs.
    auto obj = host_.factory().NewItemArray();
    return Trace([&] { host_.data_model().ComputeArrayAttrs(host_.kernel(), host_.model(), name, obj); });
  }
  std::vector<std::string> TraceCollection(const std::string& name) {
    auto obj = host_.factory().NewCollectionItem();
    return Trace([&] { host_.data_model().ComputeCollectionAttrs(host_.kernel(), host_.model(), name, obj); });
  }
};

using Lines = std::vector<std::string>;

// Per element the trace is nine lines: new element, Index, new ItemRef, ItemRef.Init with item
// name and 0, Reference, Description, Help, reading Elements back, then Add. Before the elements
// come the new list and the call that hands it to the array; "hart_var" has no label, so no Label
// line appears.
TEST_F(CallOrderTest, Array) {
  EXPECT_EQ(TraceArray("hart_var"),
            (Lines{
                R"(new ArrayElementList [])",
                R"(IItemArray.Elements ["<ArrayElementList>"])",
                R"(new IArrayElement [])",
                R"(IArrayElement.Index [1])",
                R"(new ItemRef [])",
                R"(ItemRef.Init ["device_id",0])",
                R"(IArrayElement.Reference [["device_id",0]])",
                R"(IArrayElement.Description ["Dev id|fr|Id instrument|de|Gerätebezeichnung|kt|debaisu .b.ID.e."])",
                R"(IArrayElement.Help [""])",
                R"(IItemArray.Elements [])",
                R"(ArrayElementList.Add ["<IArrayElement>",0,0])",
            }));

  // A label comes before the new list; each element is appended to the list
  // read back from the array.
  auto lines = TraceArray("format_table");
  // Three header lines (Label, new list, Elements with the list) plus nine per element for three
  // elements: 3 + 27 = 30.
  ASSERT_EQ(lines.size(), 3u + 3u * 9u);
  EXPECT_EQ(lines[0], R"(IItemArray.Label ["FORMAT_TABLE"])");
  EXPECT_EQ(lines[1], R"(new ArrayElementList [])");
  EXPECT_EQ(lines[4], R"(IArrayElement.Index [0])");
  EXPECT_EQ(lines[13], R"(IArrayElement.Index [88])");
  EXPECT_EQ(lines[22], R"(IArrayElement.Index [89])");
  EXPECT_EQ(lines[29], R"(ArrayElementList.Add ["<IArrayElement>",0,0])");
}

// Collections follow the array pattern with Name in place of Index; a member's item name, such as
// "tag" for member "TAG", is what goes into ItemRef.Init.
TEST_F(CallOrderTest, Collection) {
  EXPECT_EQ(TraceCollection("DTMData"), (Lines{
                                            R"(new CollectionMemberList [])",
                                            R"(ICollectionItem.Members ["<CollectionMemberList>"])",
                                            R"(new ICollectionMember [])",
                                            R"(ICollectionMember.Name ["TAG"])",
                                            R"(new ItemRef [])",
                                            R"(ItemRef.Init ["tag",0])",
                                            R"(ICollectionMember.Reference [["tag",0]])",
                                            R"(ICollectionMember.Description [""])",
                                            R"(ICollectionMember.Help [""])",
                                            R"(ICollectionItem.Members [])",
                                            R"(CollectionMemberList.Add ["<ICollectionMember>",0,0])",
                                            R"(new ICollectionMember [])",
                                            R"(ICollectionMember.Name ["ADDRESSNr"])",
                                            R"(new ItemRef [])",
                                            R"(ItemRef.Init ["polling_address",0])",
                                            R"(ICollectionMember.Reference [["polling_address",0]])",
                                            R"(ICollectionMember.Description [""])",
                                            R"(ICollectionMember.Help [""])",
                                            R"(ICollectionItem.Members [])",
                                            R"(CollectionMemberList.Add ["<ICollectionMember>",0,0])",
                                        }));

  auto lines = TraceCollection("meas_val_unit");
  // Label, new list and Members with the list, then nine lines for each of the two members: 3 + 18
  // = 21.
  ASSERT_EQ(lines.size(), 3u + 2u * 9u);
  EXPECT_EQ(lines[0], R"(ICollectionItem.Label ["MEAS_VAL_UNIT"])");
  EXPECT_EQ(lines[1], R"(new CollectionMemberList [])");
  EXPECT_EQ(lines[8], R"(ICollectionMember.Description ["Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni"])");
}

// Relation lists hold plain ItemRefs, not member objects, so each entry takes four lines: new
// ItemRef, Init, reading the list back, Add. The Refreshed list is built and filled before the
// Triggers list is created.
TEST_F(CallOrderTest, RefreshRelation) {
  auto obj = host_.factory().NewRefreshRelation();
  auto lines =
      Trace([&] { host_.data_model().ComputeRefreshSpecifier(host_.kernel(), host_.model(), "debug_parameter_refresh", obj); });
  EXPECT_EQ(lines, (Lines{
                       R"(new RelationMemberList [])",
                       R"(IRefreshRelation.Refreshed ["<RelationMemberList>"])",
                       R"(new ItemRef [])",
                       R"(ItemRef.Init ["DaaRdWrValue",0])",
                       R"(IRefreshRelation.Refreshed [])",
                       R"(RelationMemberList.Add [["DaaRdWrValue",0]])",
                       R"(new RelationMemberList [])",
                       R"(IRefreshRelation.Triggers ["<RelationMemberList>"])",
                       R"(new ItemRef [])",
                       R"(ItemRef.Init ["DaaIndex1",0])",
                       R"(IRefreshRelation.Triggers [])",
                       R"(RelationMemberList.Add [["DaaIndex1",0]])",
                       R"(new ItemRef [])",
                       R"(ItemRef.Init ["DaaIndex2",0])",
                       R"(IRefreshRelation.Triggers [])",
                       R"(RelationMemberList.Add [["DaaIndex2",0]])",
                   }));
}

// The unit variable is set as a single reference before the variables list exists; the variables
// list then grows like a refresh relation's list, four lines per variable.
TEST_F(CallOrderTest, UnitRelation) {
  auto obj = host_.factory().NewUnitRelation();
  auto lines = Trace(
      [&] { host_.data_model().ComputeUnitSpecifier(host_.kernel(), host_.model(), "DistUnitMmInchPerSec_relation", obj); });
  Lines expected = {
      R"(new ItemRef [])",
      R"(ItemRef.Init ["DistUnitMmInchPerSec",0])",
      R"(IUnitRelation.UnitVariable [["DistUnitMmInchPerSec",0]])",
      R"(new RelationMemberList [])",
      R"(IUnitRelation.Variables ["<RelationMemberList>"])",
  };
  // Builds the four lines for each variable in the table's order, so a reordering in the relation
  // fails the comparison.
  for (const char* v : {"EchoLostRampUp", "EchoLostRampDown", "LevelSpeed", "JumpDelaySlope"}) {
    expected.push_back(R"(new ItemRef [])");
    expected.push_back(std::string(R"(ItemRef.Init [")") + v + R"(",0])");
    expected.push_back(R"(IUnitRelation.Variables [])");
    expected.push_back(std::string(R"(RelationMemberList.Add [[")") + v + R"(",0]])");
  }
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace vlk::relations::testing
