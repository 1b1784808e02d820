// What the call log records and how its lines read.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "refhost/objects.h"
#include "refhost/refhost.h"

namespace vlk::refhost {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns every recorded call into its formatted line, in recording order, so a test can compare the
// whole log as one vector of strings.
std::vector<std::string> Lines(Host& host) {
  std::vector<std::string> out;
  for (const auto& c : host.log().calls()) out.push_back(c.Line());
  return out;
}

// Each case runs its action against a fresh Host, so lines from earlier cases never leak into
// later ones, and expects exactly the listed lines. The expected lines show the format: a factory
// call reads "new <interface> []", any other call reads "<interface>.<operation> [args]".
TEST(CallLog, LinesNameTheInterfaceOperationAndArguments) {
  struct Case {
    const char* what;
    std::function<void(host::IHostFactory&)> act;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"factory creation", [](host::IHostFactory& f) { f.NewEnumValue(); }, {"new IEnumValue []"}},
      {"reference",
       [](host::IHostFactory& f) { f.NewItemRef()->Init("tag", 0); },
       {"new ItemRef []", "ItemRef.Init [\"tag\",0]"}},
      {"property write and read",
       [](host::IHostFactory& f) {
         // The factory call is recorded too, which is why every case's expected lines begin with a
         // "new ..." line.
         auto v = f.NewVariable();
         v->Label("|en|tag no.|de|Messstelle");
         // A property read logs under the same operation name as the write; only the empty
         // argument list tells them apart.
         v->Label();
       },
       {"new IVariable []", "IVariable.Label [\"|en|tag no.|de|Messstelle\"]", "IVariable.Label []"}},
      {"indexed write and read",
       [](host::IHostFactory& f) {
         auto v = f.NewVariable();
         // An indexed write logs the index and then the value, while the read at the next line
         // logs the index alone: [1,true] against [0].
         v->Handling(1, true);
         v->Handling(0);
       },
       {"new IVariable []", "IVariable.Handling [1,true]", "IVariable.Handling [0]"}},
      {"object, reference and null arguments",
       [](host::IHostFactory& f) {
         auto list = f.NewItemRefList();
         auto ref = f.NewItemRef();
         ref->Init("post_edit_DistanceUnit", 4);
         // An ItemRef argument is logged by content as its [name,kind] pair, here
         // ["post_edit_DistanceUnit",4]. Other objects are logged only as a quoted
         // "<ItemRefList>"-style placeholder, and nullptr is logged as null.
         list->Add(ref, 1, 0);
         auto v = f.NewVariable();
         v->PostEditActions(list);
         v->PostReadActions(nullptr);
         auto e = f.NewArrayElement();
         e->Reference(nullptr);
       },
       {"new ItemRefList []", "new ItemRef []", "ItemRef.Init [\"post_edit_DistanceUnit\",4]",
        "ItemRefList.Add [[\"post_edit_DistanceUnit\",4],1,0]", "new IVariable []",
        "IVariable.PostEditActions [\"<ItemRefList>\"]", "IVariable.PostReadActions [null]", "new IArrayElement []",
        "IArrayElement.Reference [null]"}},
      {"variants of every kind",
       [](host::IHostFactory& f) {
         // An empty Variant logs as null. Double(1) logs as 1.0, so a real never reads like the
         // integers 7, -2 or 70000. The quote inside a string is escaped.
         auto c = f.NewCollection();
         c->Add(host::Variant());
         c->Add(host::Variant::Byte(7));
         c->Add(host::Variant::Integer(-2));
         c->Add(host::Variant::Long(70000));
         c->Add(host::Variant::Double(2.5));
         c->Add(host::Variant::Double(1));
         c->Add(host::Variant::Boolean(true));
         c->Add(host::Variant::String("a\"b"));
         // NewTypeSpec runs while the argument is built, so its "new ITypeSpec []" line comes
         // before the Add that receives it.
         c->Add(host::Variant::Object(f.NewTypeSpec()));
       },
       {"new ICollection []", "ICollection.Add [null]", "ICollection.Add [7]", "ICollection.Add [-2]",
        "ICollection.Add [70000]", "ICollection.Add [2.5]", "ICollection.Add [1.0]", "ICollection.Add [true]",
        "ICollection.Add [\"a\\\"b\"]", "new ITypeSpec []", "ICollection.Add [\"<ITypeSpec>\"]"}},
      {"item view",
       [](host::IHostFactory& f) {
         auto m = f.NewMethod();
         // Each line names the interface the call went through: AsItem logs under IMethod, and the
         // call on its result logs under IItem.
         m->AsItem()->AsMethod();
       },
       {"new IMethod []", "IMethod.AsItem []", "IItem.AsMethod []"}},
  };
  for (const auto& c : cases) {
    // Tags any failure in this iteration with the case's description.
    SCOPED_TRACE(c.what);
    Host host;
    c.act(host.factory());
    EXPECT_EQ(Lines(host), c.lines);
  }
}

TEST(CallLog, AFailingOperationIsStillRecorded) {
  Host host;
  auto list = host.factory().NewItemRefList();
  // Item(0) on an empty list throws HostError, yet the call still shows up as the log's second
  // line.
  EXPECT_THROW(list->Item(0), host::HostError);
  EXPECT_THAT(Lines(host), ElementsAre("new ItemRefList []", "ItemRefList.Item [0]"));
}

TEST(CallLog, RecordsNothingWhenSwitchedOffOrPaused) {
  // Makes five recorded calls (NewVariable, Label, TypeSpec, NewEnumValue, EnumValue), which is
  // the count checked once recording is back on.
  auto act = [](Host& host) {
    auto v = host.factory().NewVariable();
    v->Label("x");
    v->TypeSpec()->EnumValue(1, host.factory().NewEnumValue());
  };
  // Passing false in HostOptions keeps this host's log empty from the start.
  Host off(HostOptions{false});
  act(off);
  EXPECT_THAT(off.log().calls(), IsEmpty());

  Host host;
  host.log().set_enabled(false);
  act(host);
  EXPECT_THAT(host.log().calls(), IsEmpty());
  // Re-enabled before the pause, so the empty log after the block can come only from Pause.
  host.log().set_enabled(true);
  {
    // Recording stops while this Pause is in scope and resumes when it ends, as the later act call
    // shows.
    CallLog::Pause pause(host.log());
    act(host);
  }
  EXPECT_THAT(host.log().calls(), IsEmpty());
  act(host);
  EXPECT_EQ(host.log().calls().size(), 5u);
}

TEST(CallLog, ReadsBackWithoutRecording) {
  Host host;
  auto v = host.factory().NewVariable();
  v->Label("x");
  // Cleared so that only calls made after the setup appear in the final check.
  host.log().clear();
  // Concrete yields the host's own VariableObject behind the interface; its label() and
  // type_spec() read state without logging, so only the interface call v->TypeSpec() is recorded.
  const auto* own = Concrete<VariableObject>(v);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->label(), std::optional<std::string>("x"));
  EXPECT_EQ(own->type_spec(), v->TypeSpec());
  EXPECT_THAT(Lines(host), ElementsAre("IVariable.TypeSpec []"));
}

}  // namespace
}  // namespace vlk::refhost
