// Method runs: pending values, saving, sends and status handling, prompts,
// abort methods, the unit table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "refhost/objects.h"
#include "refhost/refhost.h"
#include "tests/refhost/fake_model.h"

namespace vlk::refhost {
namespace {

using host::ItemKind;
using host::Variant;
using ::testing::ElementsAre;
using testing::FakeDataModel;
using ::testing::IsEmpty;
using testing::RegisterItem;

// The fixture registers variables A, B and Text and methods main and cleanup, then clears the log
// so tests see only their run's calls.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.Attach({nullptr, model});
    for (const char* v : {"A", "B", "Text"}) RegisterItem(host.factory(), host.model(), v, ItemKind::Variable);
    for (const char* m : {"main", "cleanup"}) RegisterItem(host.factory(), host.model(), m, ItemKind::Method);
    host.log().clear();
  }

  // Runs `body` as the body of method "main".
  RunResult Run(std::function<void(host::IMethodRuntime&)> body, const std::string& action_variable = "") {
    // Each Run installs a body hook that creates the method runtime for the method being run and
    // hands it to the test body; RunMethod drives it and returns the run's result.
    model->body = [body](const host::KernelPtr&, const host::ComponentModelPtr& m, std::string& name,
                         host::ItemPtr& obj, host::VBool&) {
      auto rt = m->CreateMethodRuntime(obj, name);
      body(*rt);
    };
    // An empty action_variable runs without one; SetActionIntValue then returns its argument but
    // writes nothing, as ActionVariableIsSetThroughTheRun shows.
    return host.RunMethod("main", false, action_variable);
  }

  std::shared_ptr<FakeDataModel> model = std::make_shared<FakeDataModel>();
  Host host;
};

// Assigned values are pending: the run reads them, the host does not until SaveValues, which
// commits them and returns their count; pending values left at the end are dropped, and
// result.saved lists only committed ones.
TEST_F(RunTest, AssignmentsArePendingUntilSavedAndDroppedAtTheEnd) {
  auto result = Run([this](host::IMethodRuntime& rt) {
    rt.AssignInt("A", 5);
    EXPECT_EQ(rt.IntValue("A"), 5);
    EXPECT_EQ(host.Value("A"), Variant::Long(0));
    EXPECT_EQ(rt.SaveValues(), 1);
    // The saved value keeps the type of the assignment, Integer, over the host's initial Long.
    EXPECT_EQ(host.Value("A"), Variant::Integer(5));
    rt.AssignLong("B", 70000);
    EXPECT_EQ(rt.LongValue("B"), 70000);
  });
  EXPECT_EQ(host.Value("A"), Variant::Integer(5));
  EXPECT_EQ(host.Value("B"), Variant::Long(0));
  EXPECT_EQ(result.saved, (std::map<std::string, Variant>{{"A", Variant::Integer(5)}}));
  EXPECT_FALSE(result.aborted);
}

TEST_F(RunTest, ReadsConvertAndCopy) {
  host.SetValue("A", Variant::Double(-2.9));
  host.SetValue("B", Variant::Long(57213));
  host.SetValue("Text", Variant::String("x"));
  Run([](host::IMethodRuntime& rt) {
    // A Double is cut toward zero: -2.9 reads as -2.
    EXPECT_EQ(rt.IntValue("A"), -2);
    EXPECT_EQ(rt.LongValue("A"), -2);
    EXPECT_EQ(rt.LongValue("B"), 57213);
    // IntValue keeps the low 16 bits: 57213 reads as 57213 - 65536 = -8323.
    EXPECT_EQ(rt.IntValue("B"), static_cast<std::int16_t>(57213 - 65536));
    // A string value, an unknown name and an assignment to an unknown name all throw.
    EXPECT_THROW(rt.IntValue("Text"), host::HostError);
    EXPECT_THROW(rt.IntValue("Nope"), host::HostError);
    EXPECT_THROW(rt.AssignInt("Nope", 1), host::HostError);
    rt.AssignVariable("B", "A");
    EXPECT_EQ(rt.LongValue("B"), -2);
    rt.SaveValues();
  });
  // AssignVariable copied A's Variant unchanged, so the saved B is Double(-2.9), not the converted
  // -2.
  EXPECT_EQ(host.Value("B"), Variant::Double(-2.9));
}

TEST_F(RunTest, StatusHandlingDecidesAbort) {
  struct Case {
    const char* what;
    std::function<void(host::IMethodRuntime&)> settings;
    TransferResult reply;
    bool aborted;
  };
  auto reply = [](bool transferred, std::uint8_t rc, std::uint8_t device, std::uint8_t comm) {
    TransferResult r;
    r.transferred = transferred;
    r.response_code = rc;
    r.device_status = device;
    r.comm_status = comm;
    return r;
  };
  auto none = [](host::IMethodRuntime&) {};
  // Comm errors abort only after SetCommErrorAction(1); a comm or device status aborts when it
  // shares a bit with the mask and the action is 1 (0x90 & 0x10 = 0x10 aborts, 0x88 & 0x10 = 0
  // does not); with SetResponseCodesAction(1) any nonzero response code aborts, 8 included; with
  // no settings nothing aborts.
  const Case cases[] = {
      {"success", [](host::IMethodRuntime& rt) { rt.SetResponseCodesAction(1); }, reply(true, 0, 0, 0), false},
      {"comm error aborts", [](host::IMethodRuntime& rt) { rt.SetCommErrorAction(1); }, reply(false, 0, 0, 0), true},
      {"comm error ignored", none, reply(false, 0, 0, 0), false},
      {"comm status in mask", [](host::IMethodRuntime& rt) { rt.SetCommStatusAction(0x10, 1); },
       reply(true, 0, 0, 0x90), true},
      {"comm status outside mask", [](host::IMethodRuntime& rt) { rt.SetCommStatusAction(0x10, 1); },
       reply(true, 0, 0, 0x88), false},
      {"device status in mask", [](host::IMethodRuntime& rt) { rt.SetDeviceStatusAction(0x80, 1); },
       reply(true, 0, 0x80, 0), true},
      {"device status action 0", [](host::IMethodRuntime& rt) { rt.SetDeviceStatusAction(0x80, 0); },
       reply(true, 0, 0x80, 0), false},
      {"response code aborts", [](host::IMethodRuntime& rt) { rt.SetResponseCodesAction(1); }, reply(true, 5, 0, 0),
       true},
      {"warning 8 alike", [](host::IMethodRuntime& rt) { rt.SetResponseCodesAction(1); }, reply(true, 8, 0, 0), true},
      {"response code ignored", none, reply(true, 5, 0, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh link per case holds exactly the one scripted reply for the case's single send.
    auto link = std::make_shared<ScriptedLink>();
    link->Push({c.reply, {}});
    host.set_link(link);
    auto result = Run([&](host::IMethodRuntime& rt) {
      c.settings(rt);
      rt.SendCommand(1);
      EXPECT_EQ(rt.Aborted(), c.aborted);
    });
    EXPECT_EQ(result.aborted, c.aborted);
  }
}

// The scripted replies are used in send order: three empty ones for the SendCommand calls, then
// the busy reply for Send.
TEST_F(RunTest, SendsChooseTransactionsAndFillStatusBytes) {
  auto link = std::make_shared<ScriptedLink>();
  TransferResult busy;
  busy.response_code = 32;
  busy.device_status = 0x40;
  link->Push({});
  link->Push({});
  link->Push({});
  link->Push({busy, {}});
  host.set_link(link);
  Run([this](host::IMethodRuntime& rt) {
    rt.SendCommand(172);
    rt.SendCommand(173);
    rt.SendCommand(38);
    auto status = host.factory().NewStatusBytes();
    // Send returns the response code and writes it to byte 0, with the device status in byte 1.
    EXPECT_EQ(rt.Send(48, status), 32);
    EXPECT_EQ(status->Byte(0), 32);
    EXPECT_EQ(status->Byte(1), 0x40);
    EXPECT_EQ(status->Byte(2), 0);
    rt.SendCommandTrans(172, 10);
    // A null status object is a HostError.
    EXPECT_THROW(rt.Send(48, nullptr), host::HostError);
  });
  std::vector<std::pair<int, int>> sent;
  for (auto s : link->sent()) sent.emplace_back(s.command, s.transaction);
  // SendCommand sends 172 and 173 with transaction 1 and 38 and 48 with 0; SendCommandTrans uses
  // the transaction it is given.
  EXPECT_THAT(
      sent, ElementsAre(std::pair{172, 1}, std::pair{173, 1}, std::pair{38, 0}, std::pair{48, 0}, std::pair{172, 10}));
}

// Values in a reply become pending values of the run: A is saved and kept, while B from the second
// reply is read (1.5 as a long is 1) but never saved, so the host keeps Long(0).
TEST_F(RunTest, ReplyValuesArePendingValuesOfTheRun) {
  auto link = std::make_shared<ScriptedLink>();
  link->Push({TransferResult{}, {{"A", Variant::Long(9)}}});
  link->Push({TransferResult{}, {{"B", Variant::Double(1.5)}}});
  host.set_link(link);
  auto result = Run([](host::IMethodRuntime& rt) {
    rt.SendCommand(172);
    EXPECT_EQ(rt.IntValue("A"), 9);
    rt.SaveValues();
    rt.SendCommand(172);
    EXPECT_EQ(rt.LongValue("B"), 1);
  });
  EXPECT_EQ(host.Value("A"), Variant::Long(9));
  EXPECT_EQ(host.Value("B"), Variant::Long(0));
  EXPECT_EQ(result.saved.size(), 1u);
}

// A link that reads, as a host computing the command would, the live
// variable the method has just assigned.
class PeekingLink final : public IDeviceLink {
 public:
  // Resolves variable A through the kernel while the transfer is running, so the test can see
  // which value the kernel gives out mid-run.
  TransferResult Transfer(Host& host, MethodRun& run, std::int32_t, std::int32_t) override {
    seen = host.kernel()->ResolveVariable(MakeRef(nullptr, "A", 0))->Value();
    method = run.method();
    return {};
  }
  Variant seen;
  std::string method;
};

TEST_F(RunTest, TheLinkSeesTheRunsPendingValues) {
  auto link = std::make_shared<PeekingLink>();
  host.set_link(link);
  Run([](host::IMethodRuntime& rt) {
    rt.AssignInt("A", 25);
    rt.SendCommand(172);
  });
  // During the run the kernel's variable carries the pending Integer(25); after the run, with no
  // save, it reads Long(0) again.
  EXPECT_EQ(link->seen, Variant::Integer(25));
  EXPECT_EQ(link->method, "main");
  EXPECT_EQ(host.kernel()->ResolveVariable(MakeRef(nullptr, "A", 0))->Value(), Variant::Long(0));
}

TEST_F(RunTest, PromptsAskTheHandlerAndACancelAborts) {
  std::vector<std::string> asked;
  host.set_prompt_handler([&](const std::string& text) {
    asked.push_back(text);
    // The handler's false answer to "stop?" is the cancel that aborts the run.
    return text != "stop?";
  });
  auto result = Run([](host::IMethodRuntime& rt) {
    rt.PreparePrompt(nullptr);
    rt.Acknowledge("go on?", 0);
    EXPECT_FALSE(rt.Aborted());
    rt.Acknowledge("stop?", 0);
    EXPECT_TRUE(rt.Aborted());
    rt.DisplayResponseStatus(173, 7);
  });
  EXPECT_THAT(asked, ElementsAre("go on?", "stop?"));
  EXPECT_THAT(result.prompts, ElementsAre("go on?", "stop?"));
  // The response status is still recorded after the run was aborted.
  EXPECT_THAT(result.response_statuses, ElementsAre(std::pair<std::int32_t, std::uint8_t>{173, 7}));
  EXPECT_TRUE(result.aborted);
}

TEST_F(RunTest, AbortMethodsAreListedAndReportedWhenRun) {
  model->body = [](const host::KernelPtr&, const host::ComponentModelPtr& m, std::string& name, host::ItemPtr& obj,
                   host::VBool&) {
    auto rt = m->CreateMethodRuntime(obj, name);
    // Only the run of "main" performs the checks below.
    if (name != "main") return;
    EXPECT_TRUE(rt->AddAbortMethod("cleanup"));
    EXPECT_THROW(rt->AddAbortMethod("nothing"), host::HostError);
    auto list = rt->AbortMethods();
    ASSERT_EQ(list->Count(), 1);
    // List entries are variants; as_object yields the object, which casts to an ItemRef.
    auto ref = std::dynamic_pointer_cast<host::ItemRef>(list->Item(0).as_object());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Name(), "cleanup");
    // Kind 4 is the method kind.
    EXPECT_EQ(ref->Kind(), 4);
    rt->Abort();
    // What a body's abort sequence does: run each abort method by name.
    std::string abort_name = ref->Name();
    // Creating a runtime for "cleanup" after Abort is what the result reports in
    // abort_methods_run.
    m->CreateMethodRuntime(obj, abort_name);
  };
  auto result = host.RunMethod("main");
  EXPECT_TRUE(result.aborted);
  EXPECT_THAT(result.abort_methods_run, ElementsAre("cleanup"));
}

TEST_F(RunTest, ActionVariableIsSetThroughTheRun) {
  auto result = Run(
      [](host::IMethodRuntime& rt) {
        // SetActionIntValue writes the action variable B and returns the value; the run then reads
        // 3 as B, and the save commits Integer(3).
        EXPECT_EQ(rt.SetActionIntValue(3), 3);
        EXPECT_EQ(rt.IntValue("B"), 3);
        rt.SaveValues();
      },
      "B");
  EXPECT_EQ(host.Value("B"), Variant::Integer(3));
  Run([](host::IMethodRuntime& rt) { EXPECT_EQ(rt.SetActionIntValue(4), 4); });
  // A run without an action variable leaves B as the earlier run saved it.
  EXPECT_EQ(host.Value("B"), Variant::Integer(3));
  // An action variable that is not registered makes RunMethod throw.
  EXPECT_THROW(host.RunMethod("main", false, "Nope"), host::HostError);
}

// The host sets its own edit back (gotokeep after a write of ClearLastError):
// the value is in the host at once and outlives the run without a save, over
// a value the run had assigned to the same variable and not saved.
TEST_F(RunTest, ActionValueStaysWithoutASave) {
  const struct {
    const char* name;
    bool assign_first;
    bool save_after;
  } cases[] = {
      {"plain", false, false},
      {"over an unsaved assignment", true, false},
      {"over an assignment saved afterwards", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.SetValue("B", Variant::Long(1));
    auto result = Run(
        [&](host::IMethodRuntime& rt) {
          if (c.assign_first) rt.AssignInt("B", 9);
          EXPECT_EQ(rt.SetActionIntValue(0), 0);
          // The action value is in the host at once, replacing the host's 1 and any unsaved 9
          // assigned earlier in the run.
          EXPECT_EQ(host.Value("B"), Variant::Integer(0));
          EXPECT_EQ(rt.IntValue("B"), 0);
          if (c.save_after) rt.SaveValues();
        },
        "B");
    EXPECT_EQ(host.Value("B"), Variant::Integer(0));
    // Even when a save follows, B is not among the run's saved values.
    EXPECT_FALSE(result.saved.contains("B")) << "not a method's save";
  }
}

TEST_F(RunTest, DefinedUnitsFormOneRowPerCode) {
  Run([](host::IMethodRuntime& rt) {
    auto ext = rt.AsExt();
    ext->DefineUnit(45, 1, 0, "m", "metre");
    ext->DefineUnit(44, 0.3048, 0, "ft", "feet");
    // A second definition of code 45 replaces its row in place, so the table keeps two rows with
    // code 45 first, now labelled "mm".
    ext->DefineUnit(45, 1000, 0, "mm", "again");
  });
  ASSERT_EQ(host.unit_table().size(), 2u);
  EXPECT_EQ(host.unit_table()[0].code, 45);
  EXPECT_EQ(host.unit_table()[0].label, "mm");
  EXPECT_EQ(host.unit_table()[1].factor, 0.3048);
}

TEST_F(RunTest, AHostFailureEndsTheRunAndLeavesTheHostUsable) {
  // The HostError from reading an unknown name leaves RunMethod, and the pending assignment of A
  // is dropped.
  EXPECT_THROW(Run([](host::IMethodRuntime& rt) {
                 rt.AssignInt("A", 1);
                 rt.IntValue("Nope");
               }),
               host::HostError);
  EXPECT_EQ(host.Value("A"), Variant::Long(0));
  // A later run works normally; an abort with no abort methods added runs none.
  auto result = Run([](host::IMethodRuntime& rt) { rt.Abort(); });
  EXPECT_TRUE(result.aborted);
  EXPECT_THAT(result.abort_methods_run, IsEmpty());
}

TEST_F(RunTest, RuntimeCallsAreRecorded) {
  Run([this](host::IMethodRuntime& rt) {
    rt.SetCommStatusAction(0xFF, 1);
    rt.AssignInt("A", 1);
    rt.SendCommandTrans(172, 1);
    rt.Send(48, host.factory().NewStatusBytes());
  });
  std::vector<std::string> lines;
  for (const auto& c : host.log().calls()) lines.push_back(c.Line());
  // The log holds the runtime's creation and each runtime call with its arguments; the factory
  // call shows as "new IStatusBytes []", and objects are shown as interface placeholders.
  EXPECT_THAT(lines, ElementsAre("IComponentModel.CreateMethodRuntime [\"<IItem>\",\"main\"]",
                                 "IMethodRuntime.SetCommStatusAction [255,1]", "IMethodRuntime.AssignInt [\"A\",1]",
                                 "IMethodRuntime.SendCommandTrans [172,1]", "new IStatusBytes []",
                                 "IMethodRuntime.Send [48,\"<IStatusBytes>\"]"));
}

}  // namespace
}  // namespace vlk::refhost
