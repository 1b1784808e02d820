// The whole catalogue of arrays, collections and relations: counts, order,
// invariants of the data, every reference registered with its kind, and the
// read-only lookups that the rest of the project uses.
#include "relations/catalogue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "component/registry.h"

namespace vlk::relations {
namespace {

using host::ItemKind;

// Linear scan over the names registered for `kind`; the match is exact, and a name registered only
// under another kind yields false.
bool Registered(std::string_view name, ItemKind kind) {
  for (auto n : component::Names(kind)) {
    if (n == name) return true;
  }
  return false;
}

// Keeps table order, so comparing with RegistryNames checks both which names appear and their
// order.
template <class Def>
std::vector<std::string_view> NamesOf(std::span<const Def> table) {
  std::vector<std::string_view> out;
  for (const auto& def : table) out.push_back(def.name);
  return out;
}

// Copied into a vector so that EXPECT_EQ compares the same type as NamesOf returns.
std::vector<std::string_view> RegistryNames(ItemKind kind) {
  auto names = component::Names(kind);
  return {names.begin(), names.end()};
}

// The interpreters find an item's row by its registration position, so each
// table must list exactly the registered names of its kind, in that order.
TEST(CatalogueTest, TablesFollowRegistrationOrder) {
  EXPECT_EQ(NamesOf(Arrays()), RegistryNames(ItemKind::ItemArray));
  EXPECT_EQ(NamesOf(Collections()), RegistryNames(ItemKind::Collection));
  EXPECT_EQ(NamesOf(RefreshRelations()), RegistryNames(ItemKind::RefreshRelation));
  EXPECT_EQ(NamesOf(UnitRelations()), RegistryNames(ItemKind::UnitRelation));
  // The fixed sizes catch a row added or removed in both a table and the registry together, which
  // the order checks above would accept.
  EXPECT_EQ(Arrays().size(), 12u);
  EXPECT_EQ(Collections().size(), 15u);
  EXPECT_EQ(RefreshRelations().size(), 53u);
  EXPECT_EQ(UnitRelations().size(), 4u);
}

// For each array: its label (nullopt when it has none), element count and the indexes of its first
// and last elements.
TEST(CatalogueTest, Arrays) {
  struct Case {
    const char* name;
    std::optional<std::string_view> label;
    std::size_t count;
    std::int32_t first, last;
  };
  const Case cases[] = {
      {"hart_var", std::nullopt, 1, 1, 1},
      {"variable_array_val", "VARIABLE_ARRAY_VALUE", 233, 0, 1002},
      {"format_table", "FORMAT_TABLE", 3, 0, 89},
      {"dynamic_variables", std::nullopt, 1, 1, 1},
      {"XValue_StdLin", std::nullopt, 32, 0, 31},
      {"XValue_StdLin_com", std::nullopt, 32, 212, 243},
      {"YValue_StdLin", std::nullopt, 32, 0, 31},
      {"YValue_StdLin_com", std::nullopt, 32, 212, 243},
      {"XValue_DipTbl", std::nullopt, 32, 0, 31},
      {"XValue_DipTbl_com", std::nullopt, 32, 468, 499},
      {"YValue_DipTbl", std::nullopt, 32, 0, 31},
      {"YValue_DipTbl_com", std::nullopt, 32, 468, 499},
  };
  // With distinct names in the cases and FindArray succeeding for each, equal sizes mean every
  // array in the table is checked.
  ASSERT_EQ(std::size(cases), Arrays().size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ArrayDef* def = FindArray(c.name);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->label, c.label);
    // ASSERT rather than EXPECT, since front() and back() below need a non-empty list of the
    // expected size.
    ASSERT_EQ(def->elements.size(), c.count);
    EXPECT_EQ(def->elements.front().index, c.first);
    EXPECT_EQ(def->elements.back().index, c.last);
    // Strictly increasing indexes mean the elements are sorted and no index appears twice.
    for (std::size_t i = 1; i < def->elements.size(); ++i) {
      EXPECT_LT(def->elements[i - 1].index, def->elements[i].index) << "at element " << i;
    }
    for (const auto& e : def->elements) {
      SCOPED_TRACE(e.index);
      // Array elements may only refer to variables or collections, and each must be registered
      // under the kind it claims.
      EXPECT_TRUE(e.kind == ItemKind::Variable || e.kind == ItemKind::Collection);
      EXPECT_TRUE(Registered(e.item, e.kind)) << e.item;
    }
  }
  // One device parameter per index: no variable stands behind two indexes.
  std::set<std::string_view> parameters;
  // set::insert returns false in .second when the item is already present, which marks a second
  // index for the same variable.
  for (const auto& e : FindArray("variable_array_val")->elements) EXPECT_TRUE(parameters.insert(e.item).second) << e.item;
}

// Table points: the "_com" arrays (by parameter index) and the plain arrays
// (by point number) reach the same 32 variables.
TEST(CatalogueTest, TablePointArraysAgree) {
  // `plain` is indexed by point number 0..31; `com` by `base` + point number; `format` yields the
  // point's variable name.
  struct Case {
    const char* plain;
    const char* com;
    std::int32_t base;
    const char* format;
  };
  // For example, point 5 of "XValue_StdLin" is index 5 in the plain array and index 212 + 5 = 217
  // in "XValue_StdLin_com", and both must name "XValue05_StdLin". The base plus 31 gives the last
  // indexes 243 and 499 listed in the Arrays test.
  const Case cases[] = {
      {"XValue_StdLin", "XValue_StdLin_com", 212, "XValue%02d_StdLin"},
      {"YValue_StdLin", "YValue_StdLin_com", 212, "YValue%02d_StdLin"},
      {"XValue_DipTbl", "XValue_DipTbl_com", 468, "XValue%02d_DipTbl"},
      {"YValue_DipTbl", "YValue_DipTbl_com", 468, "YValue%02d_DipTbl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    const ArrayDef& plain = *FindArray(c.plain);
    const ArrayDef& com = *FindArray(c.com);
    for (std::int32_t n = 0; n < 32; ++n) {
      char name[32];
      // %02d pads to two digits, so point 5 becomes "05"; the longest result is 15 characters,
      // well within the 32-byte buffer.
      std::snprintf(name, sizeof name, c.format, n);
      // Asserted first because the lines below dereference the result.
      ASSERT_NE(FindElement(plain, n), nullptr) << n;
      ASSERT_NE(FindElement(com, c.base + n), nullptr) << n;
      EXPECT_EQ(FindElement(plain, n)->item, name);
      EXPECT_EQ(FindElement(com, c.base + n)->item, name);
    }
  }
}

// Only the member count and label are fixed per collection; the per-member checks apply to every
// member.
TEST(CatalogueTest, Collections) {
  struct Case {
    const char* name;
    std::optional<std::string_view> label;
    std::size_t count;
  };
  const Case cases[] = {
      {"DTMData", std::nullopt, 2},
      {"meas_val_unit", "MEAS_VAL_UNIT", 2},
      {"var_collection_level_1", "Lvl|fr|Niveau|de|Füllstand|kt|reberu", 15},
      {"LinearisationMenus", std::nullopt, 1},
      {"LinearisationMethods", std::nullopt, 1},
      {"LinearisationTables", std::nullopt, 1},
      {"LinearisationVariables", std::nullopt, 1},
      {"LinearisationArrays_00", std::nullopt, 4},
      {"LinearisationMethods_00", std::nullopt, 2},
      {"LinearisationVariables_00", std::nullopt, 2},
      {"LinearisationMenus_00", std::nullopt, 2},
      {"LinearisationMethods_StdLin", std::nullopt, 2},
      {"StdLinVariables", "Standard Lin Table", 21},
      {"LinearisationMethods_DipTbl", std::nullopt, 2},
      {"DipTblVariables", "DipTable", 26},
  };
  ASSERT_EQ(std::size(cases), Collections().size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CollectionDef* def = FindCollection(c.name);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->label, c.label);
    EXPECT_EQ(def->members.size(), c.count);
    std::set<std::string_view> member_names;
    for (const auto& m : def->members) {
      SCOPED_TRACE(m.name);
      // Member names must be unique within one collection; the items they point at may repeat, and
      // this test does not check for that.
      EXPECT_TRUE(member_names.insert(m.name).second) << "member name twice";
      EXPECT_TRUE(Registered(m.item, m.kind)) << m.item << " kind " << static_cast<int>(m.kind);
      // No member carries help text anywhere in the catalogue.
      EXPECT_TRUE(m.help.empty());
    }
  }
}

// The pairs follow the table order exactly, so a moved row fails on its name even when its size is
// right.
TEST(CatalogueTest, RefreshRelations) {
  // Name, number of refreshed variables, in registration order.
  const std::pair<const char*, std::size_t> sizes[] = {
      {"AbsMaxMessDistNeg_refresh", 2},      {"CommAddress_refresh", 3},
      {"DistanceUnit_refresh", 20},          {"CustomerUnit_refresh", 6},
      {"SimulationWithCurrent_refresh", 3},  {"CurOutputOnAlarm_refresh", 1},
      {"TankShape_refresh", 13},             {"EmptyCalibration_refresh", 3},
      {"Linearisation_refresh", 9},          {"MaxVolume_refresh", 2},
      {"TableNumber_refresh", 3},            {"FullCalibration_refresh", 4},
      {"AbsMaxMessDist_refresh", 10},        {"FactoryTdt_refresh", 2},
      {"ReactionLostEcho_refresh", 1},       {"FormatDisplayDec16inch_refresh", 2},
      {"StartMappingRecord_refresh", 5},     {"ClearLastError_refresh", 1},
      {"NoOfDecimalsUpTo4_refresh", 1},      {"LevelUllageMode_refresh", 8},
      {"DielectricConstant_refresh", 8},     {"ProcessCondition_refresh", 25},
      {"CheckDistance_refresh", 2},          {"CustTankMap_refresh", 2},
      {"CurrentOutputMode_refresh", 3},      {"EditRangeMaxSampleDist_refresh", 2},
      {"SetValue_refresh", 1},               {"DipTableNumber_refresh", 2},
      {"DipTablePointsHandling_refresh", 7}, {"DipTableViewHandling_refresh", 4},
      {"DipTableStorePoint_refresh", 3},     {"DipTableAddNextPoint_refresh", 4},
      {"DipTableDeleteHandling_refresh", 4}, {"DipTableDeletePoint_refresh", 3},
      {"DipTableDeleteAllPoints_refresh", 3}, {"WeightMode_refresh", 1},
      {"PHYEditRngMaxSampleDist_refresh", 1}, {"MergingEchoes_refresh", 1},
      {"DistanceUnitMmInch_refresh", 19},    {"DistUnitMmInchPerSec_refresh", 3},
      {"AbsMaxMessDistMmInch_refresh", 3},   {"MamFilterLength_refresh", 1},
      {"Reset_refresh", 132},                {"OperationCode_refresh", 145},
      {"OperationMode_refresh", 182},        {"DetectionWindow_refresh", 1},
      {"OutputDamping_FilterConstMin", 1},   {"FilterConstMin_OutputDamping", 1},
      {"EchoLostDelay_ReactionLostEcho", 1}, {"ReactionLostEcho_EchoLostDelay", 1},
      {"DelayTimeOnLostEcho_refresh", 1},    {"EchoLostDelay_refresh", 1},
      {"debug_parameter_refresh", 1},
  };
  // Equal sizes plus the per-index name match make this cover every refresh relation in table
  // order.
  ASSERT_EQ(std::size(sizes), RefreshRelations().size());
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const RefreshDef& def = RefreshRelations()[i];
    SCOPED_TRACE(def.name);
    EXPECT_EQ(def.name, sizes[i].first);
    EXPECT_EQ(def.refreshed.size(), sizes[i].second);
    // Every relation needs at least one trigger; asserted because triggers[0] is read below.
    ASSERT_FALSE(def.triggers.empty());
    std::set<std::string_view> refreshed;
    for (auto v : def.refreshed) {
      EXPECT_TRUE(Registered(v, ItemKind::Variable)) << v;
      // A variable may be refreshed by many relations but appears at most once in any one of them.
      EXPECT_TRUE(refreshed.insert(v).second) << v << " listed twice";
    }
    for (auto v : def.triggers) EXPECT_TRUE(Registered(v, ItemKind::Variable)) << v;

    // "X_refresh" is triggered by X alone; "A_B" by A, refreshing B.
    const std::string name(def.name);
    const std::string suffix = "_refresh";
    // The only relation with two triggers; every other one is checked by its name below.
    if (name == "debug_parameter_refresh") {
      EXPECT_EQ(std::vector(def.triggers.begin(), def.triggers.end()),
                (std::vector<std::string_view>{"DaaIndex1", "DaaIndex2"}));
    } else if (name.ends_with(suffix)) {
      ASSERT_EQ(def.triggers.size(), 1u);
      // For example, "DistanceUnit_refresh" minus its 8-character suffix leaves "DistanceUnit" as
      // the sole trigger.
      EXPECT_EQ(def.triggers[0], name.substr(0, name.size() - suffix.size()));
    } else {
      // Names without the suffix split at their first underscore: "OutputDamping_FilterConstMin"
      // has trigger "OutputDamping" and refreshes only "FilterConstMin".
      const auto split = name.find('_');
      ASSERT_EQ(def.triggers.size(), 1u);
      ASSERT_EQ(def.refreshed.size(), 1u);
      EXPECT_EQ(def.triggers[0], name.substr(0, split));
      EXPECT_EQ(def.refreshed[0], name.substr(split + 1));
    }
  }
}

TEST(CatalogueTest, UnitRelations) {
  struct Case {
    const char* name;
    const char* unit;
    std::size_t count;
    const char* last;
  };
  const Case cases[] = {
      {"DistanceUnit_relation", "DistanceUnit", 26, "ActWindowPos"},
      {"CustomerUnit_relation", "CustomerUnit", 6, "Co20mAValue"},
      {"DistanceUnitMmInch_relation", "DistanceUnitMmInch", 24, "AbsMaxMessDistMmInch"},
      {"DistUnitMmInchPerSec_relation", "DistUnitMmInchPerSec", 4, "JumpDelaySlope"},
  };
  ASSERT_EQ(std::size(cases), UnitRelations().size());
  // Shared by all four relations, so a variable listed under two units fails here, not just a
  // repeat inside one relation.
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const UnitDef& def = UnitRelations()[i];
    SCOPED_TRACE(def.name);
    EXPECT_EQ(def.name, cases[i].name);
    EXPECT_EQ(def.unit_variable, cases[i].unit);
    EXPECT_TRUE(Registered(def.unit_variable, ItemKind::Variable));
    ASSERT_EQ(def.variables.size(), cases[i].count);
    // Checking the last variable as well as the count catches a row moved to the wrong relation.
    EXPECT_EQ(def.variables.back(), cases[i].last);
    for (auto v : def.variables) {
      EXPECT_TRUE(Registered(v, ItemKind::Variable)) << v;
      EXPECT_TRUE(seen.insert(v).second) << v << " is in two unit relations";
      // UnitRelationOf must return the address of this very table row, not just an equal
      // definition.
      EXPECT_EQ(UnitRelationOf(v), &def) << v;
    }
  }
  // Index 24 is the second-to-last of the 26 variables in "DistanceUnit_relation", whose last is
  // "ActWindowPos".
  EXPECT_EQ(UnitRelations()[0].variables[24], "ActEchoDistance");
}

TEST(CatalogueTest, ParameterIndexAndVariable) {
  // The indexes 212 and 468 exist in the "_com" arrays but still give nullopt here, since
  // ParameterVariable covers only the parameter table; the extremes of int32_t must also fail
  // cleanly.
  const std::pair<std::int32_t, std::optional<std::string_view>> by_index[] = {
      {0, "OperationCode"},
      {25, "DistanceUnit"},
      {211, "AmplitudeOverSuppression"},
      {244, "CheckDistance"},
      {1002, "AbsMaxMessDistMmInch"},
      // Gaps, table points (reached through their own arrays) and out of range.
      {1, std::nullopt},
      {212, std::nullopt},
      {468, std::nullopt},
      {1000, std::nullopt},
      {1003, std::nullopt},
      {-1, std::nullopt},
      {INT32_MIN, std::nullopt},
      {INT32_MAX, std::nullopt},
  };
  for (auto [index, variable] : by_index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ParameterVariable(index), variable);
  }
  // ParameterIndex needs an exact match: a different case, a trailing space or the empty string
  // fails, and so do registered variables that are not in the parameter table, such as "tag".
  const std::pair<std::string_view, std::optional<std::int32_t>> by_variable[] = {
      {"OperationCode", 0},       {"DistanceUnit", 25},     {"AbsMaxMessDistMmInch", 1002},
      {"distanceunit", std::nullopt}, {"DistanceUnit ", std::nullopt}, {"", std::nullopt},
      {"DistanceUnit_DIAGNOSTIC", std::nullopt}, {"XValue00_StdLin", std::nullopt}, {"tag", std::nullopt},
  };
  for (auto [variable, index] : by_variable) {
    SCOPED_TRACE(variable);
    EXPECT_EQ(ParameterIndex(variable), index);
  }
  // Both directions agree over the whole parameter table.
  int count = 0;
  // Scanning from below 0 to past 1002 covers both ends; each hit must map back to its own index,
  // and the 233 hits match the element count of "variable_array_val".
  for (std::int32_t index = -2; index <= 1005; ++index) {
    auto variable = ParameterVariable(index);
    if (!variable) continue;
    ++count;
    EXPECT_EQ(ParameterIndex(*variable), index) << *variable;
  }
  EXPECT_EQ(count, 233);
}

// Each Find looks only in its own table and compares names case-sensitively, so a name from
// another table returns nullptr.
TEST(CatalogueTest, LookupsAreExact) {
  EXPECT_NE(FindArray("variable_array_val"), nullptr);
  EXPECT_EQ(FindArray("Variable_Array_Val"), nullptr);
  EXPECT_EQ(FindArray("DTMData"), nullptr);  // a collection, not an array
  EXPECT_EQ(FindCollection("hart_var"), nullptr);
  EXPECT_EQ(FindRefreshRelation("DistanceUnit_relation"), nullptr);
  EXPECT_EQ(FindUnitRelation("DistanceUnit_refresh"), nullptr);
  EXPECT_EQ(FindUnitRelation(""), nullptr);

  const CollectionDef& dtm = *FindCollection("DTMData");
  // FindMember matches the member name ("TAG"), not the item name ("tag"), and is case-sensitive:
  // "ADDRESSNR" misses "ADDRESSNr".
  ASSERT_NE(FindMember(dtm, "TAG"), nullptr);
  EXPECT_EQ(FindMember(dtm, "TAG")->item, "tag");
  EXPECT_EQ(FindMember(dtm, "tag"), nullptr);
  EXPECT_EQ(FindMember(dtm, "ADDRESSNR"), nullptr);

  const ArrayDef& formats = *FindArray("format_table");
  // All three elements of "format_table" point at the same item "format".
  for (std::int32_t index : {0, 88, 89}) {
    ASSERT_NE(FindElement(formats, index), nullptr) << index;
    EXPECT_EQ(FindElement(formats, index)->item, "format");
  }
  // FindElement matches the stored index, not the position: index 1 fails although the table has a
  // second element, and 87 and 90 fall between or beyond 88 and 89.
  for (std::int32_t index : {-1, 1, 87, 90}) EXPECT_EQ(FindElement(formats, index), nullptr) << index;

  EXPECT_EQ(UnitRelationOf("DistanceUnit"), nullptr);  // a unit variable is not shown in a unit
  // The lookup runs from a variable to the unit relation that lists it; "MeasuredValue" is one of
  // "CustomerUnit_relation"'s variables.
  EXPECT_EQ(UnitRelationOf("MeasuredValue"), FindUnitRelation("CustomerUnit_relation"));
}

}  // namespace
}  // namespace vlk::relations
