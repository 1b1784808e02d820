// Download and upload hooks.
#include "tests/methods/method_test_support.h"

namespace vlk::methods::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Returns lines with more appended; lines is taken by value, so the caller's vector is left as it
// was.
std::vector<std::string> Repeat(std::vector<std::string> lines, std::vector<std::string> more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Sends as "command/transaction index[:=written]".
std::vector<std::string> Sends(const FakeDevice& device) {
  // Example: "173/1 55:=241" for a write of 241 to parameter 55, "172/10 212" for a point read; a
  // send that carried no value has no ":=" part.
  std::vector<std::string> out;
  for (const auto& s : device.sent()) {
    std::string line = std::to_string(s.command) + "/" + std::to_string(s.transaction) + " " + std::to_string(s.index);
    if (s.written) line += ":=" + std::to_string(*s.written);
    out.push_back(line);
  }
  return out;
}

TEST_F(MethodTest, InitDownloadReportsALockedDevice) {
  // __VLK__abort_process is preset to 9: 57214 sets 1 after one OperationCode read, 57213 sets 2
  // after a second read, and the other listed codes leave 9, which is then not saved.
  const struct {
    std::int32_t code;
    std::int64_t reported;  // __VLK__abort_process afterwards
    std::size_t reads;      // LongValue calls
  } cases[] = {{57214, 1, 1}, {57213, 2, 2}, {582, 9, 2}, {0, 9, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Set("__VLK__abort_process", 9);
    // Parameter 0 is OperationCode; the run's read of it supplies the code compared.
    device_->parameters[0] = Variant::Long(c.code);
    const auto result = Run("__VLK__init_download");
    EXPECT_FALSE(result.aborted);
    EXPECT_EQ(Get("__VLK__abort_process"), c.reported);
    EXPECT_EQ(result.saved.count("__VLK__abort_process"), c.reported == 9 ? 0u : 1u);
    EXPECT_EQ(Count("IMethodRuntime.LongValue"), c.reads) << "each comparison reads OperationCode anew";
    const auto statements = Statements();
    EXPECT_THAT(std::vector<std::string>(statements.begin(), statements.begin() + 6),
                ElementsAre("AsExt []", "SetDeviceStatusAction [255,0]", "SetSecondaryResponseCodesAction [0]",
                            "AssignInt [\"variable_array_index\",0]", "SendCommand [172]",
                            "LongValue [\"OperationCode\"]"));
  }
}

// The device holds 347; the run copies it to OperationCode_BACKUP after reading it, then writes
// 582 as the new access code.
TEST_F(MethodTest, PreDownloadKeepsTheAccessCodeUnlocksAndReports) {
  Set("Linearisation", 4);
  Set("LevelUllageMode", 0);
  device_->parameters[0] = Variant::Long(347);
  const auto result = Run("__VLK__pre_download");
  EXPECT_FALSE(result.aborted);
  EXPECT_THAT(Sends(*device_), ElementsAre("172/1 0", "173/1 0:=582"));
  // In LevelUllageMode 0 each table reports status 0 with progress 0, then 15, then 16, each step
  // followed by SaveValues.
  const std::vector<std::string> report = {
      "AssignLong [\"StatusCallback_StdLin\",0]", "AssignLong [\"ProgressCallback_StdLin\",0]", "SaveValues []",
      "AssignLong [\"StatusCallback_StdLin\",15]", "SaveValues []", "AssignLong [\"StatusCallback_StdLin\",16]",
      "SaveValues []", "AssignLong [\"StatusCallback_DipTbl\",0]", "AssignLong [\"ProgressCallback_DipTbl\",0]",
      "SaveValues []", "AssignLong [\"StatusCallback_DipTbl\",15]", "SaveValues []",
      "AssignLong [\"StatusCallback_DipTbl\",16]", "SaveValues []"};
  // Lin2index and Dip2index are set to their first point indexes, 212 and 468, before
  // DownloadActive; the report follows only after the LevelUllageMode read.
  EXPECT_THAT(RuntimeCalls(),
              ElementsAreArray(Repeat(
                  {"AsExt []", "AssignInt [\"Lin2index\",212]", "AssignInt [\"Dip2index\",468]",
                   "AssignInt [\"DownloadActive\",1]", "SaveValues []", "SetSecondaryResponseCodesAction [0]",
                   "SetCommStatusAction [127,1]", "SetCommErrorAction [1]", "SetDeviceStatusAction [255,0]",
                   "SetResponseCodesAction [0]", "AssignVariable [\"Linearisation_LOCAL\",\"Linearisation\"]",
                   "AssignInt [\"variable_array_index\",0]", "SaveValues []", "SendCommandTrans [172,1]",
                   "Aborted []", "AssignVariable [\"OperationCode_BACKUP\",\"OperationCode\"]",
                   "AssignLong [\"OperationCode\",582]", "AssignInt [\"variable_array_index\",0]", "SaveValues []",
                   "SendCommandTrans [173,1]", "Aborted []", "IntValue [\"LevelUllageMode\"]"},
                  report)));
  // The backup holds the device's former 347 while the host now holds 582; Linearisation_LOCAL
  // copies the host's 4.
  EXPECT_EQ(Get("OperationCode_BACKUP"), 347);
  EXPECT_EQ(Get("OperationCode"), 582);
  EXPECT_EQ(Get("Linearisation_LOCAL"), 4);
  EXPECT_EQ(Get("DownloadActive"), 1);
  EXPECT_EQ(Get("StatusCallback_DipTbl"), 16);
}

TEST_F(MethodTest, PreDownloadInADistanceUnitModeReportsNothing) {
  // In modes 1 and 3 the run stops after reading LevelUllageMode, so neither report is made,
  // though 582 has already been written as the access code.
  for (std::int32_t mode : {1, 3}) {
    SCOPED_TRACE(mode);
    Set("LevelUllageMode", mode);
    Set("StatusCallback_StdLin", 8);
    Run("__VLK__pre_download");
    EXPECT_EQ(Statements().back(), "IntValue [\"LevelUllageMode\"]");
    EXPECT_EQ(Get("StatusCallback_StdLin"), 8);
    EXPECT_EQ(Get("OperationCode"), 582);
  }
}

// Host state as left by __VLK__pre_download: access code 582 with backup 347 and DownloadActive 1;
// the device holds Linearisation 0, DipTableSetState 1 and DipTablePointsHandling 3. Tests that
// reset *device_ call SetUp again, which also resets these host values.
class PostDownloadTest : public MethodTest {
 protected:
  void SetUp() override {
    device_->parameters[55] = Variant::Long(0);
    device_->parameters[756] = Variant::Long(1);
    device_->parameters[757] = Variant::Long(3);
    Set("OperationCode", 582);
    Set("OperationCode_BACKUP", 347);
    Set("DownloadActive", 1);
    Set("CustomerUnit", 57);
    Set("Linearisation", 242);
    Set("Linearisation_LOCAL", 242);
  }
  // The writes of Linearisation (parameter 55), in order.
  std::vector<std::int64_t> LinearisationWrites() const {
    // Collects the values of 173 transaction 1 sends to parameter 55, -1 where a send carried
    // none.
    std::vector<std::int64_t> out;
    for (const auto& s : device_->sent(173))
      if (s.transaction == 1 && s.index == 55) out.push_back(s.written.value_or(-1));
    return out;
  }
};

TEST_F(PostDownloadTest, WritesBothTablesAndRestoresTheAccessCode) {
  // LevelUllageMode 0 lets the linearisation table be written.
  device_->parameters[126] = Variant::Long(0);
  const auto result = Run("__VLK__post_download");
  EXPECT_FALSE(result.aborted);
  const auto sends = Sends(*device_);
  // 1 + 3 + 32 + 2 + 2 + 4 + 32 + 3 + 1 = 80: mode read, setup, linearisation points, two
  // Linearisation writes, two dip reads and four settings, dip points, three settings and the
  // access-code restore.
  ASSERT_EQ(sends.size(), 80u);
  EXPECT_THAT(std::vector<std::string>(sends.begin(), sends.begin() + 6),
              ElementsAre("172/1 126", "173/1 55:=241", "172/1 55", "173/1 26:=57", "173/10 212", "173/10 213"));
  // Unlike the stand-alone dip-table write, parameter 765 is written once here and 757 is first
  // set to 4.
  EXPECT_THAT(std::vector<std::string>(sends.begin() + 35, sends.begin() + 45),
              ElementsAre("173/10 243", "173/1 55:=4", "173/1 55:=242", "172/1 756", "172/1 757", "173/1 756:=0",
                          "173/1 757:=4", "173/1 765:=1", "173/1 757:=1", "173/11 468"));
  // 757 gets back 3, the value the device returned at send 39, and parameter 0 gets the backup
  // 347.
  EXPECT_THAT(std::vector<std::string>(sends.end() - 5, sends.end()),
              ElementsAre("173/11 499", "173/1 756:=1", "173/1 757:=3", "173/1 756:=1", "173/1 0:=347"));
  EXPECT_EQ(device_->Parameter(0).as_int(), 347) << "the former access code is back";
  EXPECT_EQ(Get("DownloadActive"), 0);
  EXPECT_EQ(Get("StatusCallback_StdLin"), 18);
  EXPECT_EQ(Get("StatusCallback_DipTbl"), 18);
  EXPECT_EQ(Get("ProgressCallback_StdLin"), 0);
  EXPECT_EQ(Get("ProgressCallback_DipTbl"), 0);
}

TEST_F(PostDownloadTest, RestoresLinearisationFromTheDataSetOrTableOn) {
  // The last Linearisation write: local 4 with current 242 gives 4, local 242 with current 243
  // gives 243, local 0 with current 4 gives 4; 241 and 4 always come first.
  const struct {
    std::int32_t local, current;
    std::int64_t restored;
  } cases[] = {{4, 242, 4}, {242, 243, 243}, {0, 4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.local) + "/" + std::to_string(c.current));
    *device_ = FakeDevice{};
    SetUp();
    Set("Linearisation_LOCAL", c.local);
    Set("Linearisation", c.current);
    Run("__VLK__post_download");
    EXPECT_THAT(LinearisationWrites(), ElementsAre(241, 4, c.restored));
  }
}

TEST_F(PostDownloadTest, DistanceUnitModeSkipsTheLinearisationTable) {
  for (std::int32_t mode : {1, 3}) {
    SCOPED_TRACE(mode);
    *device_ = FakeDevice{};
    SetUp();
    Set("StatusCallback_StdLin", 5);
    device_->parameters[126] = Variant::Long(mode);
    Run("__VLK__post_download");
    // 43 sends: the LevelUllageMode read plus the 42 dip-table and restore sends of the full run,
    // without any Linearisation write.
    EXPECT_EQ(device_->sent().size(), 43u);
    EXPECT_TRUE(LinearisationWrites().empty());
    EXPECT_EQ(Get("StatusCallback_StdLin"), 5);
    EXPECT_EQ(Get("StatusCallback_DipTbl"), 18);
    EXPECT_EQ(device_->Parameter(0).as_int(), 347);
  }
}

TEST_F(PostDownloadTest, RefusedManualLinearisationStillWritesTheDipTable) {
  device_->ignores_writes = {55};
  Run("__VLK__post_download");
  // 45 = mode read + Linearisation write and read-back + the 42 later sends; the 41 writes are
  // 55:=241 plus the 40 writes among those 42.
  EXPECT_EQ(device_->sent().size(), 45u);
  EXPECT_TRUE(device_->sent(173).size() == 41u);
  EXPECT_THAT(LinearisationWrites(), ElementsAre(241));
  EXPECT_EQ(Get("StatusCallback_StdLin"), 21);
  EXPECT_EQ(Get("StatusCallback_DipTbl"), 18);
  EXPECT_EQ(Get("DownloadActive"), 0);
}

TEST_F(PostDownloadTest, AResponseCodeAbortsAndLeavesTheDeviceUnlocked) {
  // Send 20 is linearisation point 16 (send 4 + k); the response code aborts before DownloadActive
  // is cleared or access code 347 is restored, and the StdLin status stops at 17.
  device_->reject_at = 20;
  const auto result = Run("__VLK__post_download");
  EXPECT_TRUE(result.aborted);
  EXPECT_TRUE(result.abort_methods_run.empty());
  EXPECT_EQ(device_->sent().size(), 21u);
  EXPECT_EQ(Get("DownloadActive"), 1);
  EXPECT_EQ(Get("OperationCode"), 582);
  EXPECT_EQ(Get("StatusCallback_StdLin"), 17);
}

TEST_F(MethodTest, PreUploadReadsBothTablesWithProgress) {
  const auto result = Run("__VLK__pre_upload");
  EXPECT_FALSE(result.aborted);
  const auto sends = Sends(*device_);
  // 67 sends: CustomerUnit and 32 linearisation points, then EmptyCalibration, DistanceUnit and 32
  // dip points.
  ASSERT_EQ(sends.size(), 67u);
  EXPECT_EQ(sends[0], "172/1 26");
  EXPECT_EQ(sends[1], "172/10 212");
  EXPECT_EQ(sends[32], "172/10 243");
  EXPECT_EQ(sends[33], "172/1 45");
  EXPECT_EQ(sends[34], "172/1 25");
  EXPECT_EQ(sends[35], "172/11 468");
  EXPECT_EQ(sends[66], "172/11 499");

  // Both progress variables count 1..32 per table, as 32-bit values.
  std::vector<std::string> expected;
  for (int i = 1; i <= 32; ++i) {
    expected.push_back("AssignLong [\"ProgressCallback_StdLin\"," + std::to_string(i) + "]");
    expected.push_back("AssignLong [\"ProgressCallback_DipTbl\"," + std::to_string(i) + "]");
  }
  std::vector<std::string> progress;
  // The filter drops only zero assignments: ",0]" needs the comma right before the 0, so values
  // such as 10 or 30 are kept.
  for (const auto& line : RuntimeCalls())
    if (line.find("ProgressCallback") != std::string::npos && line.find(",0]") == std::string::npos)
      progress.push_back(line);
  ASSERT_EQ(progress.size(), 128u);
  // The first 64 alternate StdLin i and DipTbl i for i = 1..32; after them another series starts,
  // with DipTbl 1 ahead of StdLin 1.
  EXPECT_EQ(std::vector<std::string>(progress.begin(), progress.begin() + 64), expected);
  EXPECT_EQ(progress[64], "AssignLong [\"ProgressCallback_DipTbl\",1]");
  EXPECT_EQ(progress[65], "AssignLong [\"ProgressCallback_StdLin\",1]");
  EXPECT_EQ(Get("StatusCallback_StdLin"), 12);
  EXPECT_EQ(Get("StatusCallback_DipTbl"), 12);
  EXPECT_EQ(Get("ProgressCallback_DipTbl"), 32);
}

TEST_F(MethodTest, PostUploadReportsBothTables) {
  // No device traffic: each table gets status 13 with progress 0, then 14, each step saved.
  Run("__VLK__post_upload");
  EXPECT_TRUE(device_->sent().empty());
  EXPECT_THAT(RuntimeCalls(),
              ElementsAre("AsExt []", "SetCommStatusAction [127,1]", "SetCommErrorAction [1]",
                          "SetResponseCodesAction [0]", "SetDeviceStatusAction [255,0]",
                          "AssignLong [\"StatusCallback_StdLin\",13]", "AssignLong [\"ProgressCallback_StdLin\",0]",
                          "SaveValues []", "AssignLong [\"StatusCallback_StdLin\",14]", "SaveValues []",
                          "AssignLong [\"StatusCallback_DipTbl\",13]", "AssignLong [\"ProgressCallback_DipTbl\",0]",
                          "SaveValues []", "AssignLong [\"StatusCallback_DipTbl\",14]", "SaveValues []"));
}

}  // namespace
}  // namespace vlk::methods::testing
