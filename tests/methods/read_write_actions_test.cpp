// Post-read and post-write actions: what each reads, whether it sends, and
// with which index and transaction.
#include "tests/methods/method_test_support.h"

namespace vlk::methods::testing {
namespace {

using ::testing::ElementsAreArray;

// One run of one method: each pair in values is assigned as a Long before the run, and calls is
// the exact runtime-call sequence that must follow the leading AsExt, including the Aborted check
// logged after each send.
struct ActionCase {
  std::string method;
  std::vector<std::pair<std::string, std::int32_t>> values;  // set before the run
  std::vector<std::string> calls;                           // runtime calls after AsExt
};

// All cases share one fixture, so host variables keep what earlier cases set or what the device
// double assigned; Run clears only the call log. The third post_read_CheckDistance case therefore
// runs with CheckDistance still 5 from the case before it.
TEST_F(MethodTest, ReadAndWriteActionsFollowTheirValues) {
  // Prefix for the variable_array_index assignments: "AssignInt [" + index + "760]" expands to
  // AssignInt ["variable_array_index",760].
  const std::string index = "\"variable_array_index\",";
  const ActionCase cases[] = {
      {"post_read_StartMappingRecord", {{"StartMappingRecord", 1}},
       {"IntValue [\"StartMappingRecord\"]", "SendCommandTrans [172,2]", "Aborted []"}},
      {"post_read_StartMappingRecord", {{"StartMappingRecord", 0}}, {"IntValue [\"StartMappingRecord\"]"}},
      {"post_read_device_type", {}, {"SendCommandTrans [172,2]", "Aborted []"}},
      {"set__VLK__DTM_is_online", {}, {"AssignInt [\"__VLK__DTM_is_online\",1]", "SaveValues []"}},
      // Tests StartMappingRecord, not CheckDistance; the index as a 32-bit value.
      {"post_read_CheckDistance", {{"StartMappingRecord", 1}, {"CheckDistance", 0}},
       {"IntValue [\"StartMappingRecord\"]", "AssignLong [" + index + "110]", "SendCommandTrans [172,1]",
        "Aborted []"}},
      {"post_read_CheckDistance", {{"StartMappingRecord", 0}, {"CheckDistance", 5}},
       {"IntValue [\"StartMappingRecord\"]"}},
      {"post_read_CheckDistance", {{"StartMappingRecord", -1}}, {"IntValue [\"StartMappingRecord\"]"}},
      {"post_read_FreeDipTablePoints", {{"DipTableStorePoint", 1}},
       {"IntValue [\"DipTableStorePoint\"]", "AssignInt [" + index + "760]", "SendCommandTrans [172,1]",
        "Aborted []"}},
      {"post_read_FreeDipTablePoints", {{"DipTableStorePoint", 0}}, {"IntValue [\"DipTableStorePoint\"]"}},
      {"post_read_PresMapRange", {{"CustTankMap", 1}, {"Activating_CustTankMap", 1}},
       {"IntValue [\"CustTankMap\"]", "IntValue [\"Activating_CustTankMap\"]",
        "AssignInt [\"Activating_CustTankMap\",0]", "SaveValues []", "AssignInt [" + index + "246]",
        "SendCommandTrans [172,1]", "Aborted []"}},
      {"post_read_PresMapRange", {{"CustTankMap", 2}, {"Activating_CustTankMap", 0}},
       {"IntValue [\"CustTankMap\"]", "IntValue [\"Activating_CustTankMap\"]",
        "AssignInt [\"Activating_CustTankMap\",0]", "SaveValues []", "AssignInt [" + index + "246]",
        "SendCommandTrans [172,1]", "Aborted []"}},
      {"post_read_PresMapRange", {{"CustTankMap", 0}, {"Activating_CustTankMap", 0}},
       {"IntValue [\"CustTankMap\"]", "IntValue [\"Activating_CustTankMap\"]"}},
      {"post_read_PresMapRange", {{"CustTankMap", 1}, {"Activating_CustTankMap", 0}},
       {"IntValue [\"CustTankMap\"]", "IntValue [\"Activating_CustTankMap\"]"}},
      {"post_read_MeasuredLevel", {{"DetectionWindow", 2}},
       {"IntValue [\"DetectionWindow\"]", "AssignInt [" + index + "965]", "SendCommandTrans [172,1]",
        "Aborted []"}},
      {"post_read_MeasuredLevel", {{"DetectionWindow", 1}}, {"IntValue [\"DetectionWindow\"]"}},
      {"ActualizeAccessCode", {}, {"SendCommandTrans [172,4]", "Aborted []"}},
      {"post_read_OperationCode_DIAGNOSTIC", {{"OperationCode_DIAGNOSTIC", 582}, {"OperationCode", 582}},
       {"LongValue [\"OperationCode_DIAGNOSTIC\"]", "LongValue [\"OperationCode\"]"}},
      {"post_read_OperationCode_DIAGNOSTIC", {{"OperationCode_DIAGNOSTIC", 582}, {"OperationCode", 0}},
       {"LongValue [\"OperationCode_DIAGNOSTIC\"]", "LongValue [\"OperationCode\"]", "AssignLong [" + index + "0]",
        "SendCommandTrans [172,1]", "Aborted []"}},
      {"post_write_parLinearisation", {}, {"AssignInt [" + index + "55]", "SendCommand [172]", "Aborted []"}},
      {"post_write_MamFilterBorder", {}, {"AssignInt [" + index + "92]", "SendCommand [172]", "Aborted []"}},
      {"reread_parDipTableSetState", {},
       {"AssignInt [" + index + "756]", "SendCommandTrans [172,1]", "Aborted []"}},
      {"post_write_CustTankMap", {}, {"AssignInt [\"Activating_CustTankMap\",1]", "SaveValues []"}},
  };
  for (const auto& c : cases) {
    // Builds a label such as "post_read_CheckDistance StartMappingRecord=1 CheckDistance=0", so a
    // failing expectation names its case even where a method name repeats with other values.
    std::string trace = c.method;
    for (const auto& [name, value] : c.values) trace += " " + name + "=" + std::to_string(value);
    SCOPED_TRACE(trace);
    for (const auto& [name, value] : c.values) Set(name, value);
    const auto result = Run(c.method);
    EXPECT_FALSE(result.aborted);
    auto calls = RuntimeCalls();
    // Stops the test before front() or begin() + 1 would be read from an empty log.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "AsExt []");
    // ElementsAreArray demands the same length and order, so an extra send or a missing abort
    // check fails the case.
    EXPECT_THAT(std::vector<std::string>(calls.begin() + 1, calls.end()), ElementsAreArray(c.calls));
  }
}

// Two runs of post_read_PresMapRange after one post_write_CustTankMap: the pending flag set by the
// write makes only the first read send.
TEST_F(MethodTest, WrittenCustomerTankMapStaysPendingUntilPresMapRangeIsRead) {
  Set("CustTankMap", 1);
  Run("post_write_CustTankMap");
  EXPECT_EQ(Get("Activating_CustTankMap"), 1);
  // The double answers the 172/1 read of index 246 from this map, so after the read the host's
  // CustTankMap holds 1.
  device_->parameters[246] = Variant::Long(1);
  Run("post_read_PresMapRange");
  EXPECT_EQ(Get("Activating_CustTankMap"), 0);
  // post_write_CustTankMap sends nothing, so the only entry is the read of parameter 246.
  ASSERT_EQ(device_->sent().size(), 1u);
  EXPECT_EQ(device_->sent()[0].index, 246);
  // Now Activating_CustTankMap is 0 with CustTankMap 1, which, as in the case table, reads both
  // values and sends nothing.
  Run("post_read_PresMapRange");
  EXPECT_EQ(device_->sent().size(), 1u) << "settled: nothing more to read";
}

}  // namespace
}  // namespace vlk::methods::testing
