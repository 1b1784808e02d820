// The host objects: list insertion, keyed entries, written attributes, flag
// ranges, item views.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "refhost/objects.h"

namespace vlk::refhost {
namespace {

using ::testing::ElementsAre;

// Reads the reference names in list order.
std::vector<std::string> Names(const ItemRefListObject& list) {
  std::vector<std::string> out;
  for (const auto& r : list.items()) out.push_back(RefName(r));
  return out;
}

// Add positions are 1-based: before=n inserts ahead of the nth entry, after=n behind it, and (0,
// 0) or before=count+1 appends; for example (2, 0) on [a, b, c] gives [a, x, b, c].
TEST(PositionalList, InsertsByBeforeAndAfter) {
  struct Case {
    std::int32_t before, after;
    std::vector<std::string> expected;  // empty: HostError
  };
  // Both positions set, a negative position, before above count+1 or after above count each throw.
  const Case cases[] = {
      {0, 0, {"a", "b", "c", "x"}},
      {1, 0, {"x", "a", "b", "c"}},
      {2, 0, {"a", "x", "b", "c"}},
      {4, 0, {"a", "b", "c", "x"}},
      {0, 1, {"a", "x", "b", "c"}},
      {0, 3, {"a", "b", "c", "x"}},
      {5, 0, {}},
      {0, 4, {}},
      {1, 1, {}},
      {-1, 0, {}},
      {0, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "before " << c.before << ", after " << c.after);
    ItemRefListObject list(nullptr);
    for (const char* n : {"a", "b", "c"}) list.Add(MakeRef(nullptr, n, 0), 0, 0);
    if (c.expected.empty()) {
      EXPECT_THROW(list.Add(MakeRef(nullptr, "x", 0), c.before, c.after), host::HostError);
      // A rejected insert leaves the list unchanged.
      EXPECT_THAT(Names(list), ElementsAre("a", "b", "c"));
    } else {
      list.Add(MakeRef(nullptr, "x", 0), c.before, c.after);
      EXPECT_EQ(Names(list), c.expected);
    }
  }
}

// Inserting with before=1, on an empty list too, puts the new entry first, so adding second and
// then first yields [first, second]; Item reads 0-based and throws outside 0..Count-1.
TEST(PositionalList, FrontInsertionBuildsInReverseOnEveryListKind) {
  // Components build fields and action lists last entry first with (1, 0).
  auto check = [](auto list, auto make) {
    // The trace names the list's interface, so a failure shows which of the five kinds broke.
    SCOPED_TRACE(std::string(list->InterfaceName()));
    auto first = make(), second = make();
    list->Add(second, 1, 0);  // on an empty list
    list->Add(first, 1, 0);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Item(0), first);
    EXPECT_EQ(list->Item(1), second);
    EXPECT_THROW(list->Item(2), host::HostError);
    EXPECT_THROW(list->Item(-1), host::HostError);
  };
  check(std::make_shared<ItemRefListObject>(nullptr), [] { return MakeRef(nullptr, "r", 0); });
  check(std::make_shared<DataItemListObject>(nullptr), [] { return std::make_shared<DataItemObject>(nullptr); });
  check(std::make_shared<MenuItemListObject>(nullptr), [] { return std::make_shared<MenuItemObject>(nullptr); });
  check(std::make_shared<ArrayElementListObject>(nullptr),
        [] { return std::make_shared<ArrayElementObject>(nullptr); });
  check(std::make_shared<CollectionMemberListObject>(nullptr),
        [] { return std::make_shared<CollectionMemberObject>(nullptr); });
}

// EnumValue(key, entry) keeps keys in first-store order, not sorted, and storing an existing key
// replaces its entry in the same slot; bit-enum entries keep store order as well.
TEST(TypeSpec, EntriesKeepStoreOrderAndReplaceInPlace) {
  TypeSpecObject spec(nullptr);
  auto entry = [](std::int32_t v, const char* text) {
    auto e = std::make_shared<EnumValueObject>(nullptr);
    e->Value(v);
    e->Description(text);
    return e;
  };
  for (auto [v, t] : {std::pair{45, "m"}, {44, "ft"}, {49, "mm"}, {47, "inch"}}) spec.EnumValue(v, entry(v, t));
  auto again = entry(44, "feet");
  // Key 44 keeps its second place, now holding the "feet" entry.
  spec.EnumValue(44, again);

  std::vector<std::int32_t> keys;
  for (const auto& [key, e] : spec.enums().entries()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre(45, 44, 49, 47));
  EXPECT_EQ(spec.EnumValue(44), again);
  // An absent key gives null.
  EXPECT_EQ(spec.EnumValue(46), nullptr);

  spec.BitEnumValue(4, std::make_shared<BitEnumValueObject>(nullptr));
  spec.BitEnumValue(1, std::make_shared<BitEnumValueObject>(nullptr));
  // Bit entries stay in store order: 4, then 1.
  EXPECT_EQ(spec.bits().entries()[0].first, 4);
  EXPECT_EQ(spec.bits().entries()[1].first, 1);
}

// Min and max values are per index and read as an empty Variant until written; written() turns
// true on the first write of either.
TEST(TypeSpec, RangesAreEmptyUntilWritten) {
  TypeSpecObject spec(nullptr);
  EXPECT_FALSE(spec.written());
  EXPECT_TRUE(spec.MinValue(0).empty());
  spec.MaxValue(0, host::Variant::Double(999.999));
  EXPECT_TRUE(spec.written());
  EXPECT_EQ(spec.MaxValue(0), host::Variant::Double(999.999));
  // Writing max 0 fills neither min 0 nor max 1.
  EXPECT_TRUE(spec.MinValue(0).empty());
  EXPECT_TRUE(spec.MaxValue(1).empty());
}

// A variable tracks which attributes were written: label and help are empty optionals until set,
// and validity and type spec have written flags apart from their readable values.
TEST(Variable, RemembersWhatWasWritten) {
  auto v = std::make_shared<VariableObject>(nullptr);
  EXPECT_FALSE(v->label());
  EXPECT_FALSE(v->help());
  EXPECT_FALSE(v->class_flags().flags().written());
  EXPECT_FALSE(v->handling().written());
  EXPECT_FALSE(v->validity_written());
  EXPECT_TRUE(v->Validity());  // a host object starts valid
  EXPECT_FALSE(v->type_spec_written());
  ASSERT_NE(v->TypeSpec(), nullptr);  // host-made descriptor
  EXPECT_FALSE(v->post_edit_actions());
  EXPECT_EQ(v->Value(), host::Variant::Long(0));

  // An empty label still counts as written, and PostEditActions(nullptr) is recorded as a written
  // null.
  v->Label("");
  v->ClassFlags()->Flag(8, true);
  v->Handling(1, true);
  v->PostEditActions(nullptr);
  EXPECT_EQ(v->label(), std::optional<std::string>(""));
  EXPECT_THAT(v->class_flags().flags().true_indexes(), ElementsAre(8));
  EXPECT_EQ(v->handling().at(1), std::optional<bool>(true));
  // Handling index 0 was never written, so it reads nullopt rather than false.
  EXPECT_EQ(v->handling().at(0), std::nullopt);
  ASSERT_TRUE(v->post_edit_actions());
  EXPECT_EQ(*v->post_edit_actions(), nullptr);
}

// Class flags accept indexes up to 12, method classes up to 10 and handling up to 1; negative
// indexes throw, and status bytes have three bytes, indexes 0 to 2.
TEST(Flags, IndexesOutsideTheSetAreHostErrors) {
  auto v = std::make_shared<VariableObject>(nullptr);
  auto m = std::make_shared<MethodObject>(nullptr);
  EXPECT_NO_THROW(v->ClassFlags()->Flag(12, true));
  EXPECT_THROW(v->ClassFlags()->Flag(13, true), host::HostError);
  EXPECT_THROW(v->ClassFlags()->Flag(-1), host::HostError);
  EXPECT_THROW(v->Handling(2, true), host::HostError);
  EXPECT_NO_THROW(m->Classes()->Flag(10, true));
  EXPECT_THROW(m->Classes()->Flag(11, true), host::HostError);
  StatusBytesObject bytes(nullptr);
  EXPECT_EQ(bytes.Size(), 3);
  EXPECT_THROW(bytes.Byte(3), host::HostError);
}

// AsItem returns the same view on every call; the view casts only to its own kind and passes
// through the variable's reference.
TEST(ItemView, GivesTheItemsOwnViewOnly) {
  auto v = std::make_shared<VariableObject>(nullptr);
  v->Reference(MakeRef(nullptr, "tag", 0));
  auto item = v->AsItem();
  EXPECT_EQ(item, v->AsItem());
  EXPECT_EQ(item->AsVariable().get(), v.get());
  EXPECT_EQ(item->AsMethod(), nullptr);
  EXPECT_EQ(item->AsArray(), nullptr);
  EXPECT_EQ(RefName(item->Reference()), "tag");

  // The view keeps its item alive.
  std::weak_ptr<VariableObject> weak = v;
  // After this reset only the view still holds the variable.
  v.reset();
  EXPECT_FALSE(weak.expired());
  item.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace vlk::refhost
