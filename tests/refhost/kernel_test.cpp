// The item table, values and the kernel's resolutions, over a data model the
// test writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "refhost/objects.h"
#include "refhost/refhost.h"
#include "tests/refhost/fake_model.h"

namespace vlk::refhost {
namespace {

using host::ItemKind;
using ::testing::ElementsAre;
using testing::FakeDataModel;
using ::testing::HasSubstr;
using testing::RegisterItem;

// Turns each recorded host call into its one-line text, in call order, so a test can compare the
// exact call sequence with ElementsAre.
std::vector<std::string> Lines(Host& host) {
  std::vector<std::string> out;
  for (const auto& c : host.log().calls()) out.push_back(c.Line());
  return out;
}

// The fixture gives each test a fresh Host attached to a FakeDataModel, with variables A, B and
// Index, method m, item array table and collection group registered; the array and collection
// content comes from the hooks set below.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.Attach({nullptr, model});
    // Logging is off while SetUp registers items and installs hooks and back on at its end, so
    // Lines() holds only the calls a test makes itself.
    host.log().set_enabled(false);
    auto& f = host.factory();
    for (const char* v : {"A", "B", "Index"}) RegisterItem(f, host.model(), v, ItemKind::Variable);
    RegisterItem(f, host.model(), "m", ItemKind::Method);
    RegisterItem(f, host.model(), "table", ItemKind::ItemArray);
    RegisterItem(f, host.model(), "group", ItemKind::Collection);
    // table: 0 -> A, 1 -> B, 2 -> an unregistered variable, 3 -> no reference.
    model->array_attrs = [this](const host::KernelPtr&, const host::ComponentModelPtr&, const std::string&,
                                host::ItemArrayPtr& obj) {
      // The hook runs on every computation of "table" and gives the object a new element list each
      // time, so each computation starts from an empty list.
      auto& f = host.factory();
      obj->Elements(f.NewArrayElementList());
      // Index 2 names "C", which is never registered, and index 3 has no reference;
      // ResolvesElementsByNumericIndex expects both to resolve to null rather than throw.
      const std::pair<std::int32_t, const char*> elements[] = {{0, "A"}, {1, "B"}, {2, "C"}, {3, nullptr}};
      for (auto [index, name] : elements) {
        auto e = f.NewArrayElement();
        e->Index(index);
        // Kind 0 is the variable kind; Ref("A", ItemKind::Variable) is logged as ["A",0].
        e->Reference(name ? MakeRef(nullptr, name, 0) : nullptr);
        // Before and after of 0 append, so the elements stay in index order 0, 1, 2, 3.
        obj->Elements()->Add(e, 0, 0);
      }
    };
    model->collection_attrs = [this](const host::KernelPtr&, const host::ComponentModelPtr&, const std::string&,
                                     host::CollectionItemPtr& obj) {
      auto& f = host.factory();
      obj->Members(f.NewCollectionMemberList());
      // FIRST refers to variable A and MENU to method m; m is given kind 4, the method kind, so
      // ResolvesMembersByName can expect MENU to resolve to an item with a method view.
      for (auto [member, name] : {std::pair{"FIRST", "A"}, {"MENU", "m"}}) {
        auto m = f.NewCollectionMember();
        m->Name(member);
        m->Reference(MakeRef(nullptr, name, std::string(name) == "m" ? 4 : 0));
        obj->Members()->Add(m, 0, 0);
      }
    };
    host.log().set_enabled(true);
  }

  host::ItemRefPtr Ref(const std::string& name, ItemKind kind) {
    return MakeRef(nullptr, name, static_cast<std::int32_t>(kind));
  }
  // A null item maps to "<null>", so a table-driven case compares one string whether or not
  // anything was found.
  std::string ResolvedName(const host::ItemPtr& item) { return item ? RefName(item->Reference()) : "<null>"; }

  // Declared before host, so the model is built first and destroyed last; SetUp passes it to
  // host.Attach.
  std::shared_ptr<FakeDataModel> model = std::make_shared<FakeDataModel>();
  Host host;
};

TEST_F(KernelTest, ResolvesLiveRegisteredItems) {
  auto k = host.kernel();
  auto a = k->ResolveVariable(Ref("A", ItemKind::Variable));
  // Resolution returns the very object held in the model's item table, as found by Find, not a
  // copy.
  EXPECT_EQ(a, host.model()->Items()->Find(Ref("A", ItemKind::Variable))->AsVariable());
  EXPECT_NE(k->ResolveMethod(Ref("m", ItemKind::Method)), nullptr);
  EXPECT_NE(k->ResolveArray(Ref("table", ItemKind::ItemArray)), nullptr);
  EXPECT_NE(k->ResolveCollection(Ref("group", ItemKind::Collection)), nullptr);
}

TEST_F(KernelTest, UnknownItemsAndWrongKindsFailNamingTheItem) {
  auto k = host.kernel();
  try {
    k->ResolveVariable(Ref("Nope", ItemKind::Variable));
    FAIL();
  } catch (const host::HostError& e) {
    EXPECT_THAT(e.what(), HasSubstr("'Nope'"));
  }
  try {
    // "m" is registered, but as a method, so asking for a variable fails even though the name is
    // known; the message still names the item.
    k->ResolveVariable(Ref("m", ItemKind::Method));
    FAIL();
  } catch (const host::HostError& e) {
    EXPECT_THAT(e.what(), HasSubstr("'m'"));
  }
  EXPECT_THROW(k->ResolveMethod(Ref("A", ItemKind::Variable)), host::HostError);
  EXPECT_THROW(k->ResolveArray(Ref("group", ItemKind::Collection)), host::HostError);
  // A null reference is a HostError, not a null result.
  EXPECT_THROW(k->ResolveVariable(nullptr), host::HostError);
  // The item table itself rejects a reference whose kind differs from the registered one.
  EXPECT_THROW(host.model()->Items()->Find(Ref("A", ItemKind::Method)), host::HostError);
}

// The var_attrs hook sets the label; two resolutions run it once, and the log holds only the two
// ResolveVariable calls, not the Label write the hook makes.
TEST_F(KernelTest, ComputesAVariableOnceOnFirstResolutionWithoutRecording) {
  model->var_attrs = [](const host::KernelPtr&, const host::ComponentModelPtr&, const std::string& name,
                        host::VariablePtr& obj) { obj->Label("computed " + name); };
  auto k = host.kernel();
  auto a = k->ResolveVariable(Ref("A", ItemKind::Variable));
  k->ResolveVariable(Ref("A", ItemKind::Variable));
  EXPECT_EQ(model->var_computations, 1);
  EXPECT_EQ(Concrete<VariableObject>(a)->label(), std::optional<std::string>("computed A"));
  // A reference is logged as a [name, kind] pair inside the argument list.
  EXPECT_THAT(Lines(host), ElementsAre("IKernel.ResolveVariable [[\"A\",0]]", "IKernel.ResolveVariable [[\"A\",0]]"));
}

TEST_F(KernelTest, AFailingOnDemandComputationStillResolves) {
  model->var_attrs = [](const host::KernelPtr&, const host::ComponentModelPtr&, const std::string&,
                        host::VariablePtr&) { throw host::HostError("broken"); };
  // The hook's HostError does not leave ResolveVariable; the item comes back without computed
  // attributes.
  EXPECT_NE(host.kernel()->ResolveVariable(Ref("B", ItemKind::Variable)), nullptr);
}

TEST_F(KernelTest, ResolvesElementsByNumericIndex) {
  struct Case {
    host::Variant index;
    const char* expected;
  };
  // Long, Integer, Byte and an integral Double all match an element index; 0.5, an index with no
  // element, a string "1" and an empty Variant find nothing without throwing.
  const Case cases[] = {
      {host::Variant::Long(1), "B"},
      {host::Variant::Double(1.0), "B"},
      {host::Variant::Integer(0), "A"},
      {host::Variant::Byte(0), "A"},
      {host::Variant::Double(0.5), "<null>"},
      {host::Variant::Long(2), "<null>"},  // element names an unregistered item
      {host::Variant::Long(3), "<null>"},  // element without reference
      {host::Variant::Long(9), "<null>"},
      {host::Variant::String("1"), "<null>"},
      {host::Variant(), "<null>"},
  };
  auto k = host.kernel();
  auto array = k->ResolveArray(Ref("table", ItemKind::ItemArray));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ResolvedName(k->ResolveElement(array, c.index)), c.expected);
  }
  // A null array is an error, unlike an index that finds no element.
  EXPECT_THROW(k->ResolveElement(nullptr, host::Variant::Long(1)), host::HostError);
}

TEST_F(KernelTest, ElementResolutionRecomputesTheArrayUnrecorded) {
  auto k = host.kernel();
  auto array = k->ResolveArray(Ref("table", ItemKind::ItemArray));
  // Counted after ResolveArray, which computes the array once itself.
  int before = model->array_computations;
  host.log().clear();
  k->ResolveElement(array, host::Variant::Integer(1));
  k->ResolveElement(array, host::Variant::Integer(1));
  // Each ResolveElement computes the array again, two calls adding two computations, and the log
  // shows only the two ResolveElement calls, with the array as "<IItemArray>".
  EXPECT_EQ(model->array_computations, before + 2);
  EXPECT_THAT(Lines(host), ElementsAre("IKernel.ResolveElement [\"<IItemArray>\",1]",
                                       "IKernel.ResolveElement [\"<IItemArray>\",1]"));
}

TEST_F(KernelTest, ResolvedArraysAndCollectionsCarryTheirContent) {
  auto k = host.kernel();
  auto array = k->ResolveArray(Ref("table", ItemKind::ItemArray));
  auto elements = Concrete<ItemArrayObject>(array)->elements();
  // elements() is checked both for having been written and for holding a non-null list.
  ASSERT_TRUE(elements && *elements);
  EXPECT_EQ((*elements)->Count(), 4);
  k->ResolveArray(Ref("table", ItemKind::ItemArray));
  // The second ResolveArray reuses the first computation.
  EXPECT_EQ(model->array_computations, 1);
  auto group = k->ResolveCollection(Ref("group", ItemKind::Collection));
  ASSERT_TRUE(Concrete<CollectionItemObject>(group)->members());
}

TEST_F(KernelTest, ResolvesMembersByName) {
  auto k = host.kernel();
  auto group = k->ResolveCollection(Ref("group", ItemKind::Collection));
  EXPECT_EQ(ResolvedName(k->ResolveMember(group, host::Variant::String("FIRST"))), "A");
  auto menu = k->ResolveMember(group, host::Variant::String("MENU"));
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(menu->AsMethod(), nullptr);
  // Member names match exactly: "first" finds nothing, and a numeric key yields null instead of
  // throwing.
  EXPECT_EQ(k->ResolveMember(group, host::Variant::String("first")), nullptr);
  EXPECT_EQ(k->ResolveMember(group, host::Variant::Long(1)), nullptr);
}

TEST_F(KernelTest, RegisteringAgainReplacesInPlace) {
  auto v = host.factory().NewVariable();
  v->Reference(Ref("A", ItemKind::Variable));
  host.model()->Items()->Add(v->AsItem());
  auto items = host.registered();
  // Six entries: three variables, m, table and group; the new A replaced the old entry in place
  // and stays first.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].name, "A");
  EXPECT_EQ(host.kernel()->ResolveVariable(Ref("A", ItemKind::Variable)), v);
  // A variable with no reference cannot be added to the item table.
  EXPECT_THROW(host.model()->Items()->Add(host.factory().NewVariable()->AsItem()), host::HostError);
}

TEST_F(KernelTest, ValuesStartAtZeroAndAreKeptByName) {
  // An unset value reads as Long(0); SetValue keeps the Variant type it is given, so Double(2.5)
  // reads back as a Double.
  EXPECT_EQ(host.Value("A"), host::Variant::Long(0));
  host.SetValue("A", host::Variant::Double(2.5));
  EXPECT_EQ(host.Value("A"), host::Variant::Double(2.5));
  // The resolved variable's Value reads the same store that SetValue writes.
  EXPECT_EQ(host.kernel()->ResolveVariable(Ref("A", ItemKind::Variable))->Value(), host::Variant::Double(2.5));
  EXPECT_THROW(host.SetValue("Nope", host::Variant::Long(1)), host::HostError);
  // Value on a method name is a HostError, just as SetValue on an unknown name is.
  EXPECT_THROW(host.Value("m"), host::HostError);
  EXPECT_TRUE(host.IsVariable("B"));
  EXPECT_FALSE(host.IsVariable("m"));
}

}  // namespace
}  // namespace vlk::refhost
