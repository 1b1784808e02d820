// Edit actions, unit copies and display updates.
#include "tests/methods/method_test_support.h"

namespace vlk::methods::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Checks the methods run by edits and menu actions: unit copies, the access-code move, the offline
// unit and linearisation resets, the display updates and the update notice. Each test sets its
// inputs with Set, runs the method through the fixture, and compares RuntimeCalls, the stored
// values and result.saved. The unit edits read __VLK__DTM_is_online right after AsExt and change
// values only while it is 0.
TEST_F(MethodTest, UnitCopiesAssignAndSaveOnce) {
  const struct {
    std::string method;
    std::string source;
    std::vector<std::string> destinations;
  } cases[] = {
      {"m_CopyLocalToDevice_CustomerUnit", "LocalCustomerUnit_StdLin", {"CustomerUnit"}},
      {"m_CustomerUnit_CopyLocalToDevice", "CustomerUnit", {"LocalCustomerUnit_StdLin"}},
      {"m_CopyDeviceToLocal_DistanceUnit", "DistanceUnit", {"LocalDistanceUnit_DipTbl", "LocalDistanceUnit_LinTbl"}},
      {"m_CopyLocalToDevice_DistanceUnit", "LocalDistanceUnit_DipTbl", {"DistanceUnit"}},
      {"m_CopyLocalToDevice_DistanceUnitLin", "LocalDistanceUnit_LinTbl", {"DistanceUnit"}},
  };
  // Each case gets its own unit value, 41 to 45, so a destination still holding an earlier case's
  // value fails the Get check.
  std::int32_t unit = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    ++unit;
    Set(c.source, unit);
    const auto result = Run(c.method);
    std::vector<std::string> expected = {"AsExt []"};
    // There is one AssignVariable per destination, in table order, followed by a single
    // SaveValues. The device-to-local distance copy fills both table units from one source.
    for (const auto& d : c.destinations) {
      expected.push_back("AssignVariable [\"" + d + "\",\"" + c.source + "\"]");
      EXPECT_EQ(Get(d), unit) << d;
    }
    expected.push_back("SaveValues []");
    EXPECT_THAT(RuntimeCalls(), ElementsAreArray(expected));
    // saved counts variables, not calls: two destinations give two saved entries from a single
    // SaveValues.
    EXPECT_EQ(result.saved.size(), c.destinations.size());
    EXPECT_TRUE(device_->sent().empty());
  }
}

TEST_F(MethodTest, EnteredAccessCodeMovesToOperationCode) {
  // The entered code moves to OperationCode and the entry field is zeroed, both in one save, and
  // this holds for 0 and for a five-digit value alike.
  for (std::int32_t entered : {347, 0, 12345}) {
    SCOPED_TRACE(entered);
    Set("OperationCode_1", entered);
    Run("post_edit_parOperationCode_1");
    EXPECT_EQ(Get("OperationCode"), entered);
    EXPECT_EQ(Get("OperationCode_1"), 0);
    EXPECT_THAT(RuntimeCalls(),
                ElementsAre("AsExt []", "AssignVariable [\"OperationCode\",\"OperationCode_1\"]",
                            "AssignLong [\"OperationCode_1\",0]", "SaveValues []"));
  }
}

// Offline, the mode edit sets CustomerUnit from the mode and zeroes Linearisation in one save.
// Modes 0 and 2 give 57, while modes 1 and 3 give the DistanceUnit value, 45.
TEST_F(MethodTest, LevelUllageModeEditOfflineResetsUnitAndLinearisation) {
  const struct {
    std::int32_t mode;
    std::int64_t customer_unit;
  } cases[] = {{0, 57}, {1, 45}, {2, 57}, {3, 45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Set("__VLK__DTM_is_online", 0);
    Set("LevelUllageMode", c.mode);
    Set("DistanceUnit", 45);
    Set("CustomerUnit", 1);
    Set("Linearisation", 4);
    const auto result = Run("post_edit_LevelUllageMode");
    EXPECT_EQ(Get("CustomerUnit"), c.customer_unit);
    EXPECT_EQ(Get("Linearisation"), 0);
    EXPECT_EQ(result.saved.size(), 2u);
    EXPECT_EQ(Count("IMethodRuntime.SaveValues"), 1u) << "both saved together";
    // The IntValue count stays at two for every mode.
    EXPECT_EQ(Count("IMethodRuntime.IntValue"), 2u);
  }
}

// Only modes 1 and 3 copy DistanceUnit (47) into CustomerUnit and save once. Modes 0 and 2 leave
// 57 in place and save nothing.
TEST_F(MethodTest, DistanceUnitEditOfflineInADistanceUnitModeSetsTheCustomerUnit) {
  const struct {
    std::int32_t mode;
    bool copied;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Set("__VLK__DTM_is_online", 0);
    Set("LevelUllageMode", c.mode);
    Set("DistanceUnit", 47);
    Set("CustomerUnit", 57);
    const auto result = Run("post_edit_DistanceUnit");
    EXPECT_EQ(Get("CustomerUnit"), c.copied ? 47 : 57);
    EXPECT_EQ(Count("IMethodRuntime.SaveValues"), c.copied ? 1u : 0u);
  }
}

// Online, both methods stop after reading the flag: the call list ends there, nothing is saved,
// and CustomerUnit and Linearisation keep 1 and 4.
TEST_F(MethodTest, UnitEditsOnlineChangeNothing) {
  for (const std::string method : {"post_edit_LevelUllageMode", "post_edit_DistanceUnit"}) {
    SCOPED_TRACE(method);
    Set("__VLK__DTM_is_online", 1);
    Set("LevelUllageMode", 3);
    Set("CustomerUnit", 1);
    Set("Linearisation", 4);
    const auto result = Run(method);
    EXPECT_THAT(RuntimeCalls(), ElementsAre("AsExt []", "IntValue [\"__VLK__DTM_is_online\"]"));
    EXPECT_TRUE(result.saved.empty());
    EXPECT_EQ(Get("CustomerUnit"), 1);
    EXPECT_EQ(Get("Linearisation"), 4);
  }
}

// Each update reads its display variables once, in a fixed order that need not be numeric (the
// linearisation case reads 1, 4, 2, 3), and saves nothing.
TEST_F(MethodTest, DisplayUpdatesReadTheirDisplayVariablesInOrder) {
  const struct {
    std::string method;
    std::vector<std::string> variables;
  } cases[] = {
      {"updateDisplays_parTankShape",
       {"DVP_basic_setup2_1", "DVP_basic_setup2_2", "DVP_basic_setup2_3", "DVP_basic_setup2_4"}},
      {"updateDisplays_parDipTablePointsHandling", {"DVP_dipTable1_1", "DVP_dipTable1_2"}},
      {"updateDisplays_parLinearisation",
       {"DVP_linearisation1_1", "DVP_linearisation1_4", "DVP_linearisation1_2", "DVP_linearisation1_3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const auto result = Run(c.method);
    std::vector<std::string> expected = {"AsExt []"};
    // ElementsAreArray checks order as well as content, so a swapped read fails.
    for (const auto& v : c.variables) expected.push_back("IntValue [\"" + v + "\"]");
    EXPECT_THAT(RuntimeCalls(), ElementsAreArray(expected));
    EXPECT_TRUE(result.saved.empty());
  }
}

// give_update_notice only takes its runtime. Lines() shows the full log, which includes the
// CreateMethodRuntime call that comes before AsExt.
TEST_F(MethodTest, UpdateNoticeOnlyTakesItsRuntime) {
  const auto result = Run("give_update_notice");
  EXPECT_THAT(Lines(), ElementsAre("IComponentModel.CreateMethodRuntime [\"<IItem>\",\"give_update_notice\"]",
                                   "IMethodRuntime.AsExt []"));
  EXPECT_TRUE(result.saved.empty());
}

}  // namespace
}  // namespace vlk::methods::testing
