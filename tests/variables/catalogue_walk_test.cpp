// Properties of the whole variable catalogue: every row against the registry,
// the data invariants of the rows, and every variable through the host.
#include <algorithm>
#include <bit>
#include <set>
#include <string>

#include "component/registry.h"
#include "tests/variables/fixture.h"
#include "variables/catalogue.h"

namespace vlk::variables::testing {
namespace {

// Same gathering as in the audit: pointers to every row, area by area, in area order.
std::vector<const Entry*> AllRows() {
  std::vector<const Entry*> rows;
  for (auto area : {HartEntries(), ParameterEntries(), MeasuredEntries(), TableEntries(), FrameworkEntries()})
    for (const Entry& e : area) rows.push_back(&e);
  return rows;
}

// Linear search; the name lists here are small enough that no index is kept.
bool Contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Positions are 1-based while the registry names and EntryAt are 0-based, hence the - 1 below; the
// range assertions stop the test before an out-of-range position could index past the name list.
TEST(VariableCatalogue, EveryRowSitsAtItsRegistrationPosition) {
  const auto names = component::Names(host::ItemKind::Variable);
  ASSERT_EQ(names.size(), kVariableCount);
  std::set<int> positions;
  for (const Entry* e : AllRows()) {
    SCOPED_TRACE(std::string(e->name));
    ASSERT_GE(e->position, 1);
    ASSERT_LE(e->position, kVariableCount);
    EXPECT_TRUE(positions.insert(e->position).second) << "position " << e->position << " has two rows";
    EXPECT_EQ(names[e->position - 1], e->name);
    EXPECT_EQ(EntryAt(e->position - 1), e);
  }
}

// The areas that are written cover exactly their registration positions.
TEST(VariableCatalogue, HartAndFrameworkAreasAreComplete) {
  // 53 distinct positions from 5 to 57 is 57 - 5 + 1 = 53, so the HART rows fill that range with
  // no gap.
  std::set<int> hart;
  for (const Entry& e : HartEntries()) hart.insert(e.position);
  EXPECT_EQ(hart.size(), 53u);
  EXPECT_EQ(*hart.begin(), 5);
  EXPECT_EQ(*hart.rbegin(), 57);

  std::set<std::string_view> framework;
  for (const Entry& e : FrameworkEntries()) framework.insert(e.name);
  EXPECT_EQ(framework.size(), 44u);
  for (auto name : {"__VLK__DynAvailTime", "__VLK__InterfaceVersion", "OperationCode_BACKUP", "DVP_linearisation1_3",
                    "INSERT_LANGUAGES", "__VLK__DTM_is_online"})
    EXPECT_TRUE(framework.count(name)) << name;
}

TEST(VariableCatalogue, EveryRegisteredVariableHasARowOnceAllAreasExist) {
  // GTEST_SKIP returns from the test body, so the per-position check runs only when all five areas
  // have rows.
  for (auto area : {HartEntries(), ParameterEntries(), MeasuredEntries(), TableEntries(), FrameworkEntries()})
    if (area.empty()) GTEST_SKIP() << "an area has no rows yet";
  for (std::size_t pos = 0; pos < kVariableCount; ++pos)
    EXPECT_NE(EntryAt(pos), nullptr) << component::Names(host::ItemKind::Variable)[pos];
}

// Invariants the interpreter relies on, checked once over the data.
TEST(VariableCatalogue, RowsAreWellFormed) {
  const auto variables = component::Names(host::ItemKind::Variable);
  const auto methods = component::Names(host::ItemKind::Method);
  const auto arrays = component::Names(host::ItemKind::ItemArray);
  // Scans every row on each call and returns nullptr when no row carries the name; only lender
  // lookups use it.
  const auto find_row = [](std::string_view name) -> const Entry* {
    for (const Entry* e : AllRows())
      if (e->name == name) return e;
    return nullptr;
  };

  for (const Entry* e : AllRows()) {
    SCOPED_TRACE(std::string(e->name));
    // Groups: each once; validity first when there is a rule.
    std::set<Group> groups(e->order.begin(), e->order.end());
    EXPECT_EQ(groups.size(), kGroupCount);
    if (e->validity.kind != Validity::Kind::None) {
      EXPECT_EQ(e->order.front(), Group::Validity);
    }
    if (e->validity.kind == Validity::Kind::Rule) {
      EXPECT_NE(e->validity.rule, nullptr);
    }

    // One to three class flags, each 0..12, none twice.
    const auto classes = e->classes.view();
    EXPECT_GE(classes.size(), 1u);
    EXPECT_EQ(std::set<int>(classes.begin(), classes.end()).size(), classes.size());
    for (int f : classes) EXPECT_LE(f, 12);

    if (e->handling.kind == Handling::Kind::Conditional) {
      EXPECT_NE(e->handling.write_when, nullptr);
    }

    // A float has size 0 and every other code a positive size, as TypeCodesAndSizes expects from
    // the host side.
    const Type& t = e->type;
    if (t.code != Code::Float) {
      EXPECT_GT(t.size, 0) << "size";
    }
    if (t.code == Code::Float) {
      EXPECT_EQ(t.size, 0) << "a float has no size";
    }
    // Non-numeric types may carry neither formats nor limits, matching the host-side rule that
    // only codes 0, 2 and 3 get formats.
    const bool numeric = t.code == Code::Float || t.code == Code::Signed || t.code == Code::Unsigned;
    if (!numeric) {
      EXPECT_FALSE(t.display.set || t.edit.set) << "formats on a non-numeric type";
      EXPECT_EQ(t.min.kind, Limit::Kind::None);
      EXPECT_EQ(t.max.kind, Limit::Kind::None);
    }
    // Each pair holds both ways: enumeration entries if and only if the code is Enum, bit entries
    // if and only if it is BitEnum, an array name if and only if it is Index.
    EXPECT_EQ(!t.enums.empty(), t.code == Code::Enum) << "enumeration entries";
    EXPECT_EQ(!t.bits.empty(), t.code == Code::BitEnum) << "bit entries";
    EXPECT_EQ(!t.array.empty(), t.code == Code::Index) << "indexed array";
    if (t.code == Code::Index) {
      EXPECT_TRUE(Contains(arrays, t.array)) << t.array;
    }

    std::set<std::int32_t> values;
    for (const Enum& en : t.enums) {
      EXPECT_TRUE(values.insert(en.value).second) << "entry " << en.value << " twice";
      // An entry with a lender takes its text from another row, so its own description must be
      // empty, and that row must have an entry with the same value; ASSERT_NE ends the test if the
      // lender row is missing.
      if (!en.lender.empty()) {
        EXPECT_TRUE(en.description.empty());
        const Entry* lender = find_row(en.lender);
        ASSERT_NE(lender, nullptr) << en.lender;
        const auto& lent = lender->type.enums;
        EXPECT_TRUE(std::any_of(lent.begin(), lent.end(), [&](const Enum& x) { return x.value == en.value; }))
            << en.lender << " has no entry " << en.value;
      }
    }
    // previous starts at 0, so the first mask must be positive; each later mask must be a single
    // bit greater than the one before, for example 1, 4, 16.
    std::int32_t previous = 0;
    for (const Bit& b : t.bits) {
      EXPECT_EQ(std::popcount(static_cast<std::uint32_t>(b.mask)), 1) << "mask " << b.mask;
      EXPECT_GT(b.mask, previous) << "bits ascend";
      previous = b.mask;
      if (b.output) {
        EXPECT_TRUE(b.status_class) << "output class without status class";
      }
    }

    // An empty name ends an action list; a non-empty name after it fails, so {"a", "", "b"} is
    // rejected while {"a", "b", ""} passes.
    for (const Actions* list : {&e->post_edit, &e->post_read, &e->post_write}) {
      bool ended = false;
      for (std::string_view m : *list) {
        if (m.empty()) {
          ended = true;
          continue;
        }
        EXPECT_FALSE(ended) << "gap in an action list";
        EXPECT_TRUE(Contains(methods, m)) << m << " is no method";
      }
    }
    EXPECT_TRUE(Contains(variables, e->name));
  }
}

class WholeCatalogue : public VariablesTest {};

// Every registered variable, row or not, computes under the default state
// (every value 0), and the type operation writes exactly what the attribute
// operation writes.
TEST_F(WholeCatalogue, EveryVariableComputesAndTypeEqualsAttrs) {
  // The log is cleared before each operation, and the attribute lines are captured before the
  // validity routine runs, so only the attribute operation's calls are compared with the type
  // operation's.
  for (std::string_view n : component::Names(host::ItemKind::Variable)) {
    const std::string name(n);
    SCOPED_TRACE(name);
    std::vector<std::string> attrs, type;
    {
      auto record = NewRecord();
      host::VariablePtr obj = record;
      host_.log().clear();
      ASSERT_NO_THROW(host_.data_model().ComputeVarAttrs(kernel_, model_, name, obj));
      attrs = Lines();
      ASSERT_NO_THROW(host_.data_model().ComputeVarValidity(kernel_, model_, name, obj));
    }
    {
      auto record = NewRecord();
      host::VariablePtr obj = record;
      host_.log().clear();
      ASSERT_NO_THROW(host_.data_model().ComputeVarType(kernel_, model_, name, obj));
      type = Lines();
    }
    // The comparison covers both the order and the content of the logged calls.
    EXPECT_EQ(attrs, type);
  }
}

// Two computations on the same host state into the same record leave the
// same record: flags are cleared and set again, entries stored again under
// their keys, fresh descriptors replace the old ones.
TEST_F(WholeCatalogue, SecondComputationIntoTheSameRecordGivesTheSameRecord) {
  for (std::string_view n : component::Names(host::ItemKind::Variable)) {
    const std::string name(n);
    SCOPED_TRACE(name);
    // Three records must match: the first computation, a second computation into the same record,
    // and a computation into a fresh record.
    auto record = Compute(name);
    const auto first = Snapshot(*record);
    Compute(name, record);
    EXPECT_EQ(Snapshot(*record), first);
    EXPECT_EQ(Snapshot(*Compute(name)), first) << "a fresh record differs";
  }
}

// A variable with a row writes its class flags and type on every call.
TEST_F(WholeCatalogue, EveryRowWritesAllClassFlagsAndAType) {
  for (const Entry* e : AllRows()) {
    const std::string name(e->name);
    SCOPED_TRACE(name);
    auto record = Compute(name);
    // The 13 clears plus one set per class flag of the row, the same pattern the attribute tests
    // check call by call.
    EXPECT_EQ(CallsOf("IClassFlags.Flag").size(), 13u + e->classes.count);
    auto* spec = dynamic_cast<const refhost::TypeSpecObject*>(record->type_spec().get());
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->type_code(), std::optional<std::int32_t>(static_cast<std::int32_t>(e->type.code)));
  }
}

}  // namespace
}  // namespace vlk::variables::testing
