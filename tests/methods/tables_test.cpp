// Linearisation and dip-table transfer, their abort methods and the edit
// counters.
#include "tests/methods/method_test_support.h"

namespace vlk::methods::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Values assigned to `variable` through AssignInt or AssignLong, in order.
std::vector<std::int64_t> Assigned(const std::vector<std::string>& calls, const std::string& variable) {
  // Parses lines such as AssignLong ["StatusCallback_StdLin",7]. The prefix includes the closing
  // quote and comma, so a longer name that merely starts with variable does not match, and stoll
  // stops at the closing bracket, giving 7. AssignVariable and other operations are skipped.
  std::vector<std::int64_t> out;
  for (const auto& line : calls) {
    for (std::string_view op : {"AssignInt [\"", "AssignLong [\""}) {
      const std::string prefix = std::string(op) + variable + "\",";
      if (line.rfind(prefix, 0) == 0) out.push_back(std::stoll(line.substr(prefix.size())));
    }
  }
  return out;
}

// Inclusive range: Counting(1, 32) gives the 32 values 1..32, and from > to gives an empty vector.
std::vector<std::int64_t> Counting(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  for (auto i = from; i <= to; ++i) out.push_back(i);
  return out;
}

// Seeds the device's four point arrays with distinct values, x_lin[k] = 100 + k through y_dip[k] =
// 400 + k, so every host point shows which table and slot it came from.
class TableTransferTest : public MethodTest {
 protected:
  // gtest calls SetUp after the constructor has created device_; tests that replace *device_ with
  // a fresh FakeDevice call it again, because the replacement holds zeroed arrays.
  void SetUp() override {
    for (int k = 0; k < 32; ++k) {
      device_->x_lin[k] = 100 + k;
      device_->y_lin[k] = 200 + k;
      device_->x_dip[k] = 300 + k;
      device_->y_dip[k] = 400 + k;
    }
  }
  // -1 stands for a host value that is not a double; tests preset points to -1 so an unread point
  // is recognisable.
  double Value(const std::string& name) const { return host_.Value(name).as_double().value_or(-1); }
};

TEST_F(TableTransferTest, ReadLinearisationTableSendsCustomerUnitAnd32Points) {
  // Parameter 26 is CustomerUnit; the first send copies 57 into the host before the point reads
  // start.
  device_->parameters[26] = Variant::Long(57);
  const auto result = Run("ReadTableFromDevice_StdLin");
  EXPECT_FALSE(result.aborted);
  // 33 sends: one parameter read, then one read per point at Lin2index 212 + k, so point 31 is
  // index 243.
  ASSERT_EQ(device_->sent().size(), 33u);
  EXPECT_EQ(device_->sent()[0].index, 26);
  EXPECT_EQ(device_->sent()[1].index, 212);
  EXPECT_EQ(device_->sent()[32].index, 243);
  for (std::size_t i = 1; i < 33; ++i) EXPECT_EQ(device_->sent()[i].transaction, 10);

  const auto calls = RuntimeCalls();
  // The exact prefix up to the abort-method registration: status 0 then 7 are assigned and saved
  // before AddAbortMethod.
  EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 13),
              ElementsAre("AsExt []", "AssignInt [\"Lin2index\",212]", "SetCommStatusAction [127,1]",
                          "SetCommStatusAction [255,1]", "SetCommErrorAction [1]", "SetResponseCodesAction [0]",
                          "SetDeviceStatusAction [255,0]", "AssignLong [\"ProgressCallback_StdLin\",0]",
                          "AssignLong [\"StatusCallback_StdLin\",0]", "SaveValues []",
                          "AssignLong [\"StatusCallback_StdLin\",7]", "SaveValues []",
                          "AddAbortMethod [\"abort_ReadTableFromDevice_StdLin\"]"));
  EXPECT_THAT(Assigned(calls, "StatusCallback_StdLin"), ElementsAre(0, 7, 8));
  // Expected progress: 0 at the start, one step per point, 0 again at the end, 34 values in all.
  auto progress = Counting(1, 32);
  progress.insert(progress.begin(), 0);
  progress.push_back(0);
  EXPECT_THAT(Assigned(calls, "ProgressCallback_StdLin"), ElementsAreArray(progress));
  // 3 status plus 34 progress assignments make the 37 AssignLong calls.
  EXPECT_EQ(Count("IMethodRuntime.AssignLong"), 37u) << "status and progress as 32-bit values";
  EXPECT_EQ(Count("IMethodRuntime.AssignInt"), 34u) << "Lin2index, variable_array_index, 32 points";

  // LocalCustomerUnit_StdLin receives the 57 read from parameter 26; the points come from the
  // seeded arrays, e.g. YStdLin(31) = 200 + 31.
  EXPECT_EQ(Get("LocalCustomerUnit_StdLin"), 57);
  EXPECT_EQ(Value(XStdLin(0)), 100);
  EXPECT_EQ(Value(YStdLin(31)), 231);
  EXPECT_EQ(Get("StatusCallback_StdLin"), 8);
  EXPECT_EQ(Get("ProgressCallback_StdLin"), 0);
}

// Each chosen send loses its reply, so the run aborts with that send recorded and nothing after
// it.
TEST_F(TableTransferTest, AnAbortedReadKeepsThePointsReadAndMarksTheTransferInvalid) {
  // Send 0 reads CustomerUnit; send 1 + k reads point k.
  for (std::size_t failing : {0u, 1u, 18u, 32u}) {
    SCOPED_TRACE(failing);
    // Every host point is set to -1 first, so a point the aborted run did not read is
    // distinguishable from one read in an earlier iteration.
    for (int k = 0; k < 32; ++k) {
      host_.SetValue(XStdLin(k), Variant::Double(-1));
      host_.SetValue(YStdLin(k), Variant::Double(-1));
    }
    *device_ = FakeDevice{};
    // Resetting *device_ cleared the send log, fail_at and the point arrays, so the seed must be
    // laid again.
    SetUp();
    device_->fail_at = failing;
    const auto result = Run("ReadTableFromDevice_StdLin");
    EXPECT_TRUE(result.aborted);
    EXPECT_THAT(result.abort_methods_run, ElementsAre("abort_ReadTableFromDevice_StdLin"));
    // The lost send is still recorded by the double: failing 18 gives 19 sends.
    EXPECT_EQ(device_->sent().size(), failing + 1);
    // After every abort the status ends at 21 and the progress at 0, whichever send failed.
    EXPECT_EQ(Get("StatusCallback_StdLin"), 21);
    EXPECT_EQ(Get("ProgressCallback_StdLin"), 0);
    // Points read before the failure: failing 0 loses the CustomerUnit read and none are read;
    // failing 18 loses point 17, leaving points 0..16, i.e. 17 = 18 - 1; failing 32 leaves 31.
    const int read = failing == 0 ? 0 : static_cast<int>(failing) - 1;
    for (int k = 0; k < 32; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(Value(XStdLin(k)), k < read ? 100 + k : -1);
      EXPECT_EQ(Value(YStdLin(k)), k < read ? 200 + k : -1);
    }
  }
}

TEST_F(TableTransferTest, ReadDipTableSendsCalibrationUnitAndPoints) {
  const auto result = Run("ReadTableFromDevice_DipTbl");
  EXPECT_FALSE(result.aborted);
  // 34 sends: EmptyCalibration (45) and DistanceUnit (25) first, then points at Dip2index 468 + k
  // with transaction 11.
  ASSERT_EQ(device_->sent().size(), 34u);
  EXPECT_EQ(device_->sent()[0].index, 45);
  EXPECT_EQ(device_->sent()[1].index, 25);
  EXPECT_EQ(device_->sent()[2].index, 468);
  EXPECT_EQ(device_->sent()[33].index, 499);
  EXPECT_EQ(device_->sent()[33].transaction, 11);
  const auto calls = RuntimeCalls();
  EXPECT_THAT(Assigned(calls, "StatusCallback_DipTbl"), ElementsAre(0, 7, 8));
  // x_dip[31] was seeded 300 + 31.
  EXPECT_EQ(Value(XDipTbl(31)), 331);
  EXPECT_EQ(Get("StatusCallback_DipTbl"), 8);
}

// Only the listed codes are checked: 0, 346 and 57214 are refused, 347, 582 and 736 accepted.
TEST_F(TableTransferTest, WritingTheLinearisationTableNeedsAUserUnlockCode) {
  const struct {
    std::int32_t code;
    bool refused;
  } cases[] = {{0, true}, {346, true}, {57214, true}, {347, false}, {582, false}, {736, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Reset to 8 each time because an accepted write leaves 10, while a refused write must keep
    // the 8.
    Set("StatusCallback_StdLin", 8);
    Set("OperationCode", c.code);
    *device_ = FakeDevice{};
    const auto result = Run("WriteTableToDevice_StdLin");
    EXPECT_EQ(result.aborted, c.refused);
    EXPECT_EQ(device_->sent().empty(), c.refused);
    EXPECT_TRUE(result.abort_methods_run.empty()) << "the abort method is registered only after the check";
    EXPECT_EQ(Count("IMethodRuntime.LongValue"), 3u) << "OperationCode is read once per code";
    EXPECT_EQ(Get("StatusCallback_StdLin"), c.refused ? 8 : 10);
    if (c.refused) {
      // On refusal the run ends with Abort followed by two AbortMethods calls, and the only
      // AssignInt is the Lin2index setup, so no point was touched.
      const auto statements = Statements();
      EXPECT_THAT(std::vector<std::string>(statements.end() - 3, statements.end()),
                  ElementsAre("Abort []", "AbortMethods []", "AbortMethods []"));
      EXPECT_EQ(Count("IMethodRuntime.AssignInt"), 1u) << "only Lin2index";
    }
  }
}

TEST_F(TableTransferTest, WriteLinearisationTableSwitchesToTheCustomerUnitModeAndActivates) {
  // LevelUllageMode as held by the device, and the value written back: 0 and 1 give 0, 2 and 3
  // give 2.
  const struct {
    std::int32_t mode;
    std::int64_t written;
  } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    *device_ = FakeDevice{};
    SetUp();
    // 347 passes the unlock check; the host's CustomerUnit 57 differs from the device's 33 so the
    // source of the written unit is visible.
    Set("OperationCode", 347);
    Set("CustomerUnit", 57);
    device_->parameters[126] = Variant::Long(c.mode);
    device_->parameters[26] = Variant::Long(33);
    // Host points 10k and 20k are what the 32 point writes carry, so x_lin[31] ends at 310 and
    // y_lin[5] at 100.
    for (int k = 0; k < 32; ++k) {
      host_.SetValue(XStdLin(k), Variant::Double(10 * k));
      host_.SetValue(YStdLin(k), Variant::Double(20 * k));
    }
    const auto result = Run("WriteTableToDevice_StdLin");
    EXPECT_FALSE(result.aborted);
    const auto& sent = device_->sent();
    // 1 + 1 + 2 + 1 + 32 + 1 = 38 sends; sends 5..36 carry the points at index 212 + k.
    ASSERT_EQ(sent.size(), 38u);
    // LevelUllageMode read and written back, manual linearisation set and
    // read back, customer unit written, 32 points, table on.
    EXPECT_EQ(sent[0].command, 172);
    EXPECT_EQ(sent[0].index, 126);
    EXPECT_EQ(sent[1].command, 173);
    EXPECT_EQ(sent[1].written, c.written);
    // The double stores 241 and the following 172 read returns it, which lets the run go on to the
    // points; in the next test the device keeps its old value instead.
    EXPECT_EQ(sent[2].index, 55);
    EXPECT_EQ(sent[2].written, 241);
    EXPECT_EQ(sent[3].command, 172);
    EXPECT_EQ(sent[3].index, 55);
    EXPECT_EQ(sent[4].index, 26);
    EXPECT_EQ(sent[4].written, 57) << "the host's customer unit, not the device's";
    EXPECT_EQ(sent[5].index, 212);
    EXPECT_EQ(sent[36].index, 243);
    EXPECT_EQ(sent[37].written, 4);
    EXPECT_EQ(device_->x_lin[31], 310);
    EXPECT_EQ(device_->y_lin[5], 100);
    const auto calls = RuntimeCalls();
    // Write status steps: 0, 9, 19, 20, then 10 on success.
    EXPECT_THAT(Assigned(calls, "StatusCallback_StdLin"), ElementsAre(0, 9, 19, 20, 10));
    EXPECT_EQ(Get("Linearisation"), 4);
    EXPECT_EQ(Get("LevelUllageMode"), c.written);
    EXPECT_EQ(Count("IMethodRuntime.IntValue"), 3u) << "LevelUllageMode twice, Linearisation once";
  }
}

// Parameter 55 keeps 4 whatever is written, so the read-back after writing 241 returns 4: the run
// stops after four sends without aborting, sets status 21 and ends with SaveValues.
TEST_F(TableTransferTest, LinearisationRefusedByTheDeviceWritesNoPoint) {
  Set("OperationCode", 736);
  device_->parameters[55] = Variant::Long(4);
  device_->ignores_writes = {55};
  const auto result = Run("WriteTableToDevice_StdLin");
  EXPECT_FALSE(result.aborted);
  EXPECT_TRUE(result.abort_methods_run.empty());
  EXPECT_EQ(device_->sent().size(), 4u);
  EXPECT_TRUE(device_->sent(173).size() == 2 && device_->sent(173)[1].index == 55);
  EXPECT_EQ(Get("StatusCallback_StdLin"), 21);
  EXPECT_EQ(Statements().back(), "SaveValues []");
}

TEST_F(TableTransferTest, AnAbortedWriteMarksTheTransferInvalidWith16BitValues) {
  Set("OperationCode", 347);
  // Sends 0..4 are the setup sends seen above and point k goes out as send 5 + k, so send 10 is
  // point 5.
  device_->reject_at = 10;  // point 5: a write aborts on a response code
  const auto result = Run("WriteTableToDevice_StdLin");
  EXPECT_TRUE(result.aborted);
  EXPECT_THAT(result.abort_methods_run, ElementsAre("abort_WriteTableToDevice_StdLin"));
  EXPECT_EQ(device_->sent().size(), 11u);
  const auto calls = RuntimeCalls();
  ASSERT_GE(calls.size(), 4u);
  // The last call is left out; the three before it report the abort through AssignInt, where the
  // successful paths use AssignLong.
  EXPECT_THAT(std::vector<std::string>(calls.end() - 4, calls.end() - 1),
              ElementsAre("AssignInt [\"StatusCallback_StdLin\",21]", "AssignInt [\"ProgressCallback_StdLin\",0]",
                          "SaveValues []"));
  EXPECT_EQ(Get("StatusCallback_StdLin"), 21);
  EXPECT_EQ(Get("ProgressCallback_StdLin"), 0);
}

TEST_F(TableTransferTest, ResponseCodesDoNotAbortATableRead) {
  // Send 3 is point 1 of the dip table; its response code neither aborts nor stops the run, so all
  // 34 sends are made.
  device_->reject_at = 3;
  const auto result = Run("ReadTableFromDevice_DipTbl");
  EXPECT_FALSE(result.aborted);
  EXPECT_EQ(device_->sent().size(), 34u);
}

TEST_F(TableTransferTest, WriteDipTableClearsTwiceWritesPointsAndActivates) {
  // Host X values 7k, so x_dip[31] ends at 217.
  for (int k = 0; k < 32; ++k) host_.SetValue(XDipTbl(k), Variant::Double(7 * k));
  const auto result = Run("WriteTableToDevice_DipTbl");
  EXPECT_FALSE(result.aborted);
  const auto& sent = device_->sent();
  ASSERT_EQ(sent.size(), 38u);
  // Only sends 0..3 and 36..37 are settings; 4..35 are the 32 point writes at index 468 + k.
  // value_or(-1) marks a send that carried no value.
  std::vector<std::string> settings;  // "parameter:=value" of every write but the points
  for (std::size_t i : {0u, 1u, 2u, 3u, 36u, 37u})
    settings.push_back(std::to_string(sent[i].index) + ":=" + std::to_string(sent[i].written.value_or(-1)));
  // DipTableSetState 0, DipTableDeleteAllPoints 1 twice and DipTablePointsHandling 1 precede the
  // points; DipTableSetState 1 and DipTablePointsHandling 0 follow them.
  EXPECT_THAT(settings, ElementsAre("756:=0", "765:=1", "765:=1", "757:=1", "756:=1", "757:=0"));
  EXPECT_EQ(sent[4].index, 468);
  EXPECT_EQ(sent[35].index, 499);
  EXPECT_EQ(device_->x_dip[31], 217);
  EXPECT_THAT(Assigned(RuntimeCalls(), "StatusCallback_DipTbl"), ElementsAre(0, 9, 19, 20, 10));
  EXPECT_EQ(Get("DipTableSetState"), 1);
  EXPECT_EQ(Get("DipTablePointsHandling"), 0);
}

TEST_F(MethodTest, LinearisationEditCounterWrapsAfter255) {
  // The counter stays in 0..255: 254 steps to 255 and 255 wraps to 0; each run reads it once,
  // assigns once and saves.
  const std::pair<std::int32_t, std::int64_t> cases[] = {{0, 1}, {127, 128}, {254, 255}, {255, 0}};
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(before);
    Set("LocalTableModified_StdLin", before);
    Run("m_TriggerTableModified_StdLin");
    EXPECT_EQ(Get("LocalTableModified_StdLin"), after);
    EXPECT_THAT(Statements(), ElementsAre("AsExt []", "IntValue [\"LocalTableModified_StdLin\"]",
                                          "AssignInt [\"LocalTableModified_StdLin\"," + std::to_string(after) + "]",
                                          "SaveValues []"));
  }
}

// 32767 is the largest 16-bit value; both methods throw on it, and neither counter nor the device
// changes.
TEST_F(MethodTest, EditCounterPast16BitsIsAnErrorAndChangesNothing) {
  for (const std::string method : {"m_TriggerTableModified_StdLin", "post_write_setTableToViewpoints"}) {
    SCOPED_TRACE(method);
    // DipTableDeletePoint 1 makes post_write_setTableToViewpoints count, as in the case table of
    // the next test.
    Set("DipTableDeletePoint", 1);
    Set("LocalTableModified_StdLin", 32767);
    Set("LocalTableModified_DipTbl", 32767);
    EXPECT_THROW(Run(method), std::exception);
    EXPECT_EQ(Get("LocalTableModified_StdLin"), 32767);
    EXPECT_EQ(Get("LocalTableModified_DipTbl"), 32767);
    // The double is not reset between the two methods, so the empty log holds for both runs
    // together.
    EXPECT_TRUE(device_->sent().empty());
  }
}

TEST_F(MethodTest, DipTableEditCountsStoredOrDeletedPointsAndRereadsTheTableState) {
  // Counter starts at 5: post_write_setTableToViewpoints counts when DipTableDeletePoint or
  // DipTableDeleteAllPoints is 1 and sends to 757 then 756; post_write_NOTsetTableToViewpoints
  // counts on DipTableStorePoint and sends only to 756.
  const struct {
    std::string method;
    std::int32_t store, remove, clear;
    std::int64_t counter;
    std::vector<std::int64_t> parameters;  // index of each send
  } cases[] = {
      {"post_write_setTableToViewpoints", 0, 0, 0, 5, {757, 756}},
      {"post_write_setTableToViewpoints", 0, 1, 0, 6, {757, 756}},
      {"post_write_setTableToViewpoints", 0, 0, 1, 6, {757, 756}},
      {"post_write_NOTsetTableToViewpoints", 1, 0, 0, 6, {756}},
      {"post_write_NOTsetTableToViewpoints", 0, 0, 0, 5, {756}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.store) + std::to_string(c.remove) + std::to_string(c.clear));
    *device_ = FakeDevice{};
    Set("DipTableStorePoint", c.store);
    Set("DipTableDeletePoint", c.remove);
    Set("DipTableDeleteAllPoints", c.clear);
    Set("LocalTableModified_DipTbl", 5);
    // Preset 3 shows whether the 757 write reaches the host: in the two-send cases the write
    // carries 0 and the host ends at 0.
    Set("DipTablePointsHandling", 3);
    Run(c.method);
    EXPECT_EQ(Get("LocalTableModified_DipTbl"), c.counter);
    std::vector<std::int64_t> parameters;
    for (const auto& s : device_->sent()) parameters.push_back(s.index);
    EXPECT_EQ(parameters, c.parameters);
    const auto statements = Statements();
    // All three flags are read, in this order, whatever the first ones hold.
    EXPECT_THAT(std::vector<std::string>(statements.begin() + 1, statements.begin() + 4),
                ElementsAre("IntValue [\"DipTableStorePoint\"]", "IntValue [\"DipTableDeletePoint\"]",
                            "IntValue [\"DipTableDeleteAllPoints\"]"));
    // In every case the final send, the one to parameter 756, uses transaction 1.
    EXPECT_EQ(device_->sent().back().transaction, 1);
    if (c.parameters.size() == 2) {
      EXPECT_EQ(device_->sent()[0].written, 0);
      EXPECT_EQ(Get("DipTablePointsHandling"), 0);
    }
  }
}

}  // namespace
}  // namespace vlk::methods::testing
