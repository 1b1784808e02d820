// The method framework: catalogue invariants, attribute and validity
// routines, how a body takes its runtime, and the abort protocol.
#include <algorithm>
#include <set>

#include "component/registry.h"
#include "methods/catalogue.h"
#include "tests/methods/method_test_support.h"

namespace vlk::methods::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The 24 methods that have no attributes.
const std::vector<std::string> kWithoutAttributes = {
    "post_read_StartMappingRecord", "__VLK__pre_download", "__VLK__post_download",
    "__VLK__pre_upload", "__VLK__post_upload", "updateDisplays_parTankShape",
    "updateDisplays_parDipTablePointsHandling", "updateDisplays_parLinearisation", "post_write_parLinearisation",
    "post_read_device_type", "post_write_setTableToViewpoints", "post_write_NOTsetTableToViewpoints",
    "post_read_CheckDistance", "post_read_FreeDipTablePoints", "post_read_PresMapRange",
    "post_read_MeasuredLevel", "post_write_MamFilterBorder", "ActualizeAccessCode",
    "post_read_OperationCode_DIAGNOSTIC", "post_write_CustTankMap", "GlobalBehavior_InvokeRefreshAfterReset",
    "GlobalBehavior_Reseting", "GlobalBehavior_Static_Refresh", "set__VLK__DTM_is_online",
};

// The catalogue lists the registry's method names in the same order, each with a body. Attributes
// are present exactly for names outside kWithoutAttributes, which gives 26 here. A flag may only
// be 1, 2, 8 or 9, locked_only belongs to __VLK__ResetCCFMethod alone, and help_first requires a
// help text.
TEST(MethodCatalogueTest, FollowsTheRegistryAndKeepsItsInvariants) {
  const auto names = component::Names(host::ItemKind::Method);
  const auto catalogue = detail::Catalogue();
  ASSERT_EQ(catalogue.size(), names.size());
  std::set<std::string_view> without(kWithoutAttributes.begin(), kWithoutAttributes.end());
  std::size_t with_attributes = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& entry = catalogue[i];
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.name, names[i]);
    EXPECT_NE(entry.body, nullptr);
    const auto& a = entry.attributes;
    const bool any = a.locked_only || a.label || a.help || a.flag;
    // count on a set returns 0 or 1, so !count is true exactly for names outside the list.
    EXPECT_EQ(any, !without.count(entry.name));
    // The bool adds as 0 or 1.
    with_attributes += any;
    if (a.flag) {
      EXPECT_TRUE(*a.flag == 1 || *a.flag == 2 || *a.flag == 8 || *a.flag == 9);
    }
    EXPECT_EQ(a.locked_only, entry.name == "__VLK__ResetCCFMethod");
    if (a.help_first) {
      EXPECT_TRUE(a.help.has_value());
    }
  }
  EXPECT_EQ(with_attributes, 26u);
}

// Adds two helpers to MethodTest for checking what ComputeMethodAttrs and the validity routine
// write into a method record.
class MethodAttributesTest : public MethodTest {
 protected:
  // A fresh method record, computed; the log holds only the computation.
  host::MethodPtr Compute(const std::string& name, const std::function<void(host::IMethod&)>& preset = {}) {
    host::MethodPtr obj = host_.factory().NewMethod();
    // The preset runs before the log is cleared, so its own calls never show up in the counts.
    if (preset) preset(*obj);
    host_.log().clear();
    std::string local = name;
    host_.data_model().ComputeMethodAttrs(host_.kernel(), host_.model(), local, obj);
    return obj;
  }

  // Flags reads all kMethodClassFlags flags in index order, giving a vector to compare against an
  // expected pattern. Its reads go through the same interfaces as the routine, so the tests
  // inspect the log before calling it.
  std::vector<bool> Flags(host::IMethod& m) {
    std::vector<bool> out;
    auto flags = m.Classes();
    for (std::int32_t i = 0; i < detail::kMethodClassFlags; ++i) out.push_back(flags->Flag(i));
    return out;
  }
};

// A method without attributes must make no call on the record at all. The label, help, false
// validity and flag 4 set beforehand all have to survive.
TEST_F(MethodAttributesTest, MethodsWithoutAttributesLeaveTheRecordUntouched) {
  for (const auto& name : kWithoutAttributes) {
    SCOPED_TRACE(name);
    auto obj = Compute(name, [](host::IMethod& m) {
      m.Label("kept");
      m.Help("kept too");
      m.Validity(false);
      m.Classes()->Flag(4, true);
    });
    // On failure, PrintToString shows which calls were made anyway.
    EXPECT_TRUE(host_.log().calls().empty()) << ::testing::PrintToString(Lines());
    EXPECT_EQ(obj->Label(), "kept");
    EXPECT_EQ(obj->Help(), "kept too");
    EXPECT_FALSE(obj->Validity());
    EXPECT_TRUE(obj->Classes()->Flag(4));
  }
}

// There is one row per method with attributes. help and flag are empty where the routine leaves
// that part alone.
struct AttributeCase {
  std::string method;
  std::string label;
  std::optional<std::string> help;
  std::optional<int> flag;
};

TEST_F(MethodAttributesTest, LabelsHelpsAndFlagsReadBack) {
  const std::string ccf_help =
      "|en|Clear the Configuration Changed Flag of the device. It has to be cleared manually.|de|Zurücksetzen des "
      "Konfigurationsmerkers (Configuration Changed Flag). Es muss vom Anwender manuell zurückgesetzt werden.";
  const AttributeCase cases[] = {
      {"__VLK__ResetCCFMethod", "|en|Clear Configuration Changed Flag|de|Löschen des Konfigurationsmerkers", ccf_help, 9},
      {"post_edit_parOperationCode_1", "", {}, 8},
      {"__VLK__init_download", "", {}, 8},
      {"Reset_Config_changed_Flag", "Reset Configuration Changed Flag", {}, {}},
      {"Restart_Device", "Restart Device", {}, {}},
      {"send_Reset", "SEND_TO_DEVICECReset", {}, 1},
      {"gotokeep", "gotokeep", {}, {}},
      {"give_update_notice", "Edit Notice",
       "Note to the operator that this information must be sent before further editing.", {}},
      {"reread_parDipTableSetState", "", {}, {}},
      {"post_edit_DistanceUnit", "", {}, {}},
      {"post_edit_LevelUllageMode", "", {}, {}},
      {"m_CopyLocalToDevice_CustomerUnit", "m_CopyLocalToDevice_CustomerUnit", {}, {}},
      {"m_CustomerUnit_CopyLocalToDevice", "m_CopyDeviceToLocal_CustomerUnit", {}, {}},
      {"abort_ReadTableFromDevice_StdLin", "abort_ReadTableFromDevice_StdLin", {}, {}},
      {"ReadTableFromDevice_StdLin", "ReadTableFromDevice_StdLin", {}, {}},
      {"abort_WriteTableToDevice_StdLin", "WriteTableToDevice_00", {}, {}},
      {"WriteTableToDevice_StdLin", "WriteTableToDevice_StdLin", {}, {}},
      {"m_TriggerTableModified_StdLin", "Trigger table modified", {}, {}},
      {"abort_ReadTableFromDevice_DipTbl", "abort_ReadTableFromDevice_DipTbl", {}, {}},
      {"ReadTableFromDevice_DipTbl", "ReadTableFromDevice_DipTbl", {}, {}},
      {"abort_WriteTableToDevice_DipTbl", "WriteTableToDevice_00", {}, {}},
      {"WriteTableToDevice_DipTbl", "WriteTableToDevice_DipTbl", {}, {}},
      {"m_CopyDeviceToLocal_DistanceUnit", "m_CopyDeviceToLocal_DistanceUnit", {}, {}},
      {"m_CopyLocalToDevice_DistanceUnit", "m_CopyLocalToDevice_DistanceUnit", {}, {}},
      {"m_CopyLocalToDevice_DistanceUnitLin", "m_CopyLocalToDevice_DistanceUnit", {}, {}},
      {"__VLK__init_unit_table", "not important", {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // Every flag set and stale texts beforehand: what the routine writes wins.
    auto obj = Compute(c.method, [](host::IMethod& m) {
      m.Label("stale");
      m.Help("stale");
      for (std::int32_t i = 0; i < detail::kMethodClassFlags; ++i) m.Classes()->Flag(i, true);
    });
    // A flag-writing routine makes 12 Flag calls, 11 clears and one set, as the send_Reset test
    // spells out.
    EXPECT_EQ(Count("IMethodClassFlags.Flag"), c.flag ? 12u : 0u);
    EXPECT_EQ(obj->Label(), c.label);
    // Help is written only for rows that have one; otherwise the stale text stays.
    EXPECT_EQ(obj->Help(), c.help.value_or("stale"));
    // Without a flag, the preset all-true pattern must remain. With flag 8, for example, the
    // eleven entries are all false except index 8.
    std::vector<bool> expected(detail::kMethodClassFlags, !c.flag.has_value());
    if (c.flag) expected[static_cast<std::size_t>(*c.flag)] = true;
    EXPECT_EQ(Flags(*obj), expected);
  }
}

// send_Reset writes its label, clears flags 0 to 10 one by one and then sets flag 1. The result is
// the same whether every flag started false or true.
TEST_F(MethodAttributesTest, SendResetClearsEveryOtherFlagWhateverItWas) {
  for (bool before : {false, true}) {
    SCOPED_TRACE(before);
    auto obj = Compute("send_Reset", [&](host::IMethod& m) {
      for (std::int32_t i = 0; i < detail::kMethodClassFlags; ++i) m.Classes()->Flag(i, before);
    });
    std::vector<std::string> expected = {"IMethod.Label [\"SEND_TO_DEVICECReset\"]", "IMethod.Classes []"};
    for (int i = 0; i <= 10; ++i) expected.push_back("IMethodClassFlags.Flag [" + std::to_string(i) + ",false]");
    expected.push_back("IMethodClassFlags.Flag [1,true]");
    EXPECT_THAT(Lines(), ElementsAreArray(expected));
    EXPECT_THAT(Flags(*obj), ElementsAre(false, true, false, false, false, false, false, false, false, false, false));
  }
}

TEST_F(MethodAttributesTest, UpdateNoticeWritesHelpBeforeLabel) {
  Compute("give_update_notice");
  EXPECT_THAT(Lines(),
              ElementsAre("IMethod.Help [\"Note to the operator that this information must be sent before further "
                          "editing.\"]",
                          "IMethod.Label [\"Edit Notice\"]"));
}

// The three reads of OperationCode, each through a fresh reference.
std::vector<std::string> OperationCodeReads() {
  std::vector<std::string> lines;
  // Each read creates an ItemRef, initialises it for OperationCode, resolves it and reads its
  // value, so one read is four log lines.
  for (int i = 0; i < 3; ++i) {
    lines.insert(lines.end(), {"new ItemRef []", "ItemRef.Init [\"OperationCode\",0]",
                               "IKernel.ResolveVariable [[\"OperationCode\",0]]", "IVariable.Value []"});
  }
  return lines;
}

// __VLK__ResetCCFMethod first marks the record valid, reads OperationCode three times, and with
// 582 sets validity false. Only then does it write the label, the help and finally flag 9.
TEST_F(MethodAttributesTest, ResetCcfWritesValidityFirstThenLabelHelpAndFlag) {
  Set("OperationCode", 582);
  Compute("__VLK__ResetCCFMethod");
  std::vector<std::string> expected = {"IMethod.Validity [true]"};
  for (auto& line : OperationCodeReads()) expected.push_back(line);
  expected.push_back("IMethod.Validity [false]");
  const auto lines = Lines();
  // Two lines beyond the validity part are needed for the label and help checks.
  ASSERT_GE(lines.size(), expected.size() + 2);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(lines[expected.size()].rfind("IMethod.Label [", 0), 0u);
  EXPECT_EQ(lines[expected.size() + 1].rfind("IMethod.Help [", 0), 0u);
  EXPECT_EQ(lines.back(), "IMethodClassFlags.Flag [9,true]");
}

// 347, 582 and 736 make the method invalid, while 0, the neighbours 346 and 583, and other codes
// leave it valid. The record starts with the opposite validity, so a routine that wrote nothing
// would fail every case.
TEST_F(MethodAttributesTest, ResetCcfIsValidOnlyWithoutAUserUnlockCode) {
  const struct {
    std::int32_t code;
    bool valid;
  } cases[] = {{347, false}, {582, false}, {736, false}, {0, true}, {346, true}, {583, true}, {57214, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Set("OperationCode", c.code);
    host::MethodPtr obj = host_.factory().NewMethod();
    obj->Validity(!c.valid);
    host_.log().clear();
    std::string name = "__VLK__ResetCCFMethod";
    const host::VBool result = host_.data_model().ComputeMethodValidity(host_.kernel(), host_.model(), name, obj);
    EXPECT_EQ(result, c.valid ? host::kVTrue : host::kVFalse);
    // OperationCode is resolved three times whatever its value, so there is no early return on the
    // first match.
    EXPECT_EQ(Count("IKernel.ResolveVariable"), 3u);
    // The attribute routine holds the same rule.
    EXPECT_EQ(host_.ComputeMethod("__VLK__ResetCCFMethod")->Validity(), c.valid);
  }
}

// For these methods the validity routine writes nothing and resolves no variable. It returns
// kVTrue or kVFalse to match the value set beforehand.
TEST_F(MethodAttributesTest, OtherMethodsLeaveValidityAsTheHostSetIt) {
  for (const std::string name : {"send_Reset", "post_read_StartMappingRecord", "__VLK__init_unit_table"}) {
    SCOPED_TRACE(name);
    for (bool before : {false, true}) {
      host::MethodPtr obj = host_.factory().NewMethod();
      obj->Validity(before);
      host_.log().clear();
      std::string local = name;
      const host::VBool result = host_.data_model().ComputeMethodValidity(host_.kernel(), host_.model(), local, obj);
      EXPECT_EQ(result, before ? host::kVTrue : host::kVFalse);
      EXPECT_EQ(Count("IMethod.Validity"), 1u) << "only the dispatch's read-back";
      EXPECT_EQ(Count("IKernel.ResolveVariable"), 0u);
    }
  }
}

// Every body starts by taking its runtime and the runtime's second view, and
// runs to its end against a device that answers everything.
TEST_F(MethodTest, EveryBodyTakesItsRuntimeFirstAndRunsThrough) {
  for (std::string_view name : component::Names(host::ItemKind::Method)) {
    SCOPED_TRACE(name);
    Set("OperationCode", 347);  // the linearisation table may be written
    const auto result = Run(std::string(name));
    EXPECT_FALSE(result.aborted);
    EXPECT_TRUE(result.abort_methods_run.empty());
    auto lines = Lines();
    // __VLK__ResetCCFMethod allocates a three-byte status buffer first. Those two lines are
    // removed so the shared prefix check applies to it too.
    if (name == "__VLK__ResetCCFMethod") {
      // The status buffer is made before the runtime.
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[0], "new IStatusBytes []");
      EXPECT_EQ(lines[1], "IStatusBytes.Size [3]");
      lines.erase(lines.begin(), lines.begin() + 2);
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "IComponentModel.CreateMethodRuntime [\"<IItem>\",\"" + std::string(name) + "\"]");
    EXPECT_EQ(lines[1], "IMethodRuntime.AsExt []");
    // Exactly one runtime is created per run.
    EXPECT_EQ(Count("IComponentModel.CreateMethodRuntime"), 1u);
  }
}

// Names are matched exactly. send_reset differs from send_Reset only in case, yet it logs nothing,
// sends nothing and does not abort.
TEST_F(MethodTest, UnknownNameRunsNothing) {
  const auto result = Run("send_reset");
  EXPECT_TRUE(host_.log().calls().empty());
  EXPECT_TRUE(device_->sent().empty());
  EXPECT_FALSE(result.aborted);
}

// The abort sequence after a lost reply at point 17 of a table read: the
// registered abort method runs through the component's own dispatch, then
// the registered methods are resolved, and the body ends.
TEST_F(MethodTest, AbortSequenceRunsTheRegisteredAbortMethodsAndEnds) {
  device_->fail_at = 18;  // CustomerUnit, then points 0..16 answered
  const auto result = Run("ReadTableFromDevice_StdLin");
  EXPECT_TRUE(result.aborted);
  EXPECT_THAT(result.abort_methods_run, ElementsAre("abort_ReadTableFromDevice_StdLin"));
  // There are 19 sends: the CustomerUnit read, 17 answered points and the failed one.
  EXPECT_EQ(device_->sent().size(), 19u);

  auto lines = Lines();
  // The search starts at the first point read and steps forward 17 times to the 18th identical
  // SendCommandTrans line, which is point 17, the send that failed.
  auto failed = std::find(lines.begin(), lines.end(), "IMethodRuntime.SendCommandTrans [172,10]");
  for (int point = 0; point < 17; ++point) failed = std::find(failed + 1, lines.end(), *failed);
  ASSERT_NE(failed, lines.end());
  std::vector<std::string> tail(failed, lines.end());
  // Collection reads are the host's business; the order of everything else is fixed.
  std::erase_if(tail, [](const std::string& l) { return l.rfind("ICollection.", 0) == 0; });
  // The abort method's whole run, from its lookup in the item table to its save, sits between the
  // two AbortMethods queries. ResolveMethod comes last.
  EXPECT_THAT(tail, ElementsAre("IMethodRuntime.SendCommandTrans [172,10]", "IMethodRuntime.Aborted []",
                                "IMethodRuntime.AbortMethods []", "IComponentModel.Items []",
                                "IItemTable.Find [[\"abort_ReadTableFromDevice_StdLin\",4]]", "IItem.AsMethod []",
                                "ItemRef.Name []",
                                "IComponentModel.CreateMethodRuntime [\"<IItem>\",\"abort_ReadTableFromDevice_StdLin\"]",
                                "IMethodRuntime.AsExt []", "IMethodRuntime.AssignLong [\"StatusCallback_StdLin\",21]",
                                "IMethodRuntime.AssignLong [\"ProgressCallback_StdLin\",0]",
                                "IMethodRuntime.SaveValues []", "IMethodRuntime.AbortMethods []",
                                "IKernel.ResolveMethod [[\"abort_ReadTableFromDevice_StdLin\",4]]"));

  // What was saved before the abort stays; the abort method marks the transfer invalid.
  EXPECT_EQ(Get("StatusCallback_StdLin"), 21);
  EXPECT_EQ(Get("ProgressCallback_StdLin"), 0);
}

// With in_abort true, a failed send does not end the body. No abort methods run, AbortMethods is
// never queried, and all 33 sends take place, leaving status 8.
TEST_F(MethodTest, AnAbortRunCarriesOnAfterAFailedSend) {
  device_->fail_at = 5;
  const auto result = Run("ReadTableFromDevice_StdLin", /*in_abort=*/true);
  EXPECT_TRUE(result.abort_methods_run.empty());
  EXPECT_EQ(device_->sent().size(), 33u) << "every statement after the failed send still runs";
  EXPECT_EQ(Count("IMethodRuntime.AbortMethods"), 0u);
  EXPECT_EQ(Get("StatusCallback_StdLin"), 8);
}

// Refusing the prompt aborts a run that has no registered abort methods. After the Acknowledge
// come an Aborted check and two AbortMethods queries, and nothing is sent.
TEST_F(MethodTest, AnAbortWithNoAbortMethodsEndsTheBodyAtOnce) {
  host_.set_prompt_handler([](const std::string&) { return false; });
  const auto result = Run("Reset_Config_changed_Flag");
  EXPECT_TRUE(result.aborted);
  EXPECT_TRUE(result.abort_methods_run.empty());
  EXPECT_TRUE(device_->sent().empty());
  auto lines = Lines();
  // Collection reads are dropped so that the last four lines are the runtime's own calls.
  std::erase_if(lines, [](const std::string& l) { return l.rfind("ICollection.", 0) == 0; });
  ASSERT_GE(lines.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
              ElementsAre("IMethodRuntime.Acknowledge [\"Do you want to reset the 'Config Changed Flag' ?\",0]",
                          "IMethodRuntime.Aborted []", "IMethodRuntime.AbortMethods []",
                          "IMethodRuntime.AbortMethods []"));
}

// A model that passes everything on to the host's model and notes which
// context object and name each runtime was made for. Before the first body
// gets its runtime, it registers `preregistered` there as an abort method.
class RecordingModel final : public host::IComponentModel {
 public:
  // inner receives every call. An empty preregistered name registers nothing.
  RecordingModel(host::ComponentModelPtr inner, std::string preregistered)
      : inner_(std::move(inner)), preregistered_(std::move(preregistered)) {}
  host::ItemTablePtr Items() override { return inner_->Items(); }
  host::MessageSinkPtr Messages() override { return inner_->Messages(); }
  // Records each (context object, name) pair before delegating.
  std::shared_ptr<host::IMethodRuntime> CreateMethodRuntime(const host::ItemPtr& obj,
                                                            const std::string& name) override {
    runs.push_back({obj, name});
    auto rt = inner_->CreateMethodRuntime(obj, name);
    // Only the first runtime, the one for the body under test, gets the extra abort method, so it
    // is registered ahead of anything the body adds.
    if (runs.size() == 1 && !preregistered_.empty()) rt->AddAbortMethod(preregistered_);
    return rt;
  }
  std::vector<std::pair<host::ItemPtr, std::string>> runs;

 private:
  host::ComponentModelPtr inner_;
  std::string preregistered_;
};

// The body fails on its first send. The preregistered abort method then runs before the one the
// body registered, and both use the body's context object. The name and in_abort arguments come
// back unchanged, each abort method sets its own status to 21, and ResolveMethod is called twice,
// matching the two abort methods.
TEST_F(MethodTest, AbortMethodsRunInRegistrationOrderWithTheSameContextObject) {
  auto model = std::make_shared<RecordingModel>(host_.model(), "abort_WriteTableToDevice_DipTbl");
  device_->fail_at = 0;  // the CustomerUnit read
  host::ItemPtr obj = host_.factory().NewMethod()->AsItem();
  std::string name = "ReadTableFromDevice_StdLin";
  // in_abort is held in a variable so its value after the run can be checked.
  host::VBool in_abort = host::kVFalse;
  host_.data_model().ExecuteMethodBody(host_.kernel(), model, name, obj, in_abort);

  ASSERT_EQ(model->runs.size(), 3u);
  EXPECT_EQ(model->runs[0].second, "ReadTableFromDevice_StdLin");
  EXPECT_EQ(model->runs[1].second, "abort_WriteTableToDevice_DipTbl");
  EXPECT_EQ(model->runs[2].second, "abort_ReadTableFromDevice_StdLin");
  for (const auto& run : model->runs) EXPECT_EQ(run.first, obj);
  EXPECT_EQ(obj, model->runs[0].first) << "Obj comes back as it went in";
  EXPECT_EQ(in_abort, host::kVFalse);
  EXPECT_EQ(name, "ReadTableFromDevice_StdLin");
  EXPECT_EQ(Get("StatusCallback_DipTbl"), 21);
  EXPECT_EQ(Get("StatusCallback_StdLin"), 21);
  EXPECT_EQ(Count("IKernel.ResolveMethod"), 2u);
}

}  // namespace
}  // namespace vlk::methods::testing
