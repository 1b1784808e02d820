// Lookups over the relation, array and collection tables.
#include "relations/catalogue.h"

#include <algorithm>

namespace vlk::relations {
namespace {

template <class Def>
const Def* FindByName(std::span<const Def> table, std::string_view name) {
  // This is a linear scan that projects each entry's name. The first entry with an equal name
  // wins, and a miss returns nullptr.
  auto it = std::ranges::find(table, name, &Def::name);
  return it == table.end() ? nullptr : &*it;
}

}  // namespace

const ArrayDef* FindArray(std::string_view name) { return FindByName(Arrays(), name); }
const CollectionDef* FindCollection(std::string_view name) { return FindByName(Collections(), name); }
const RefreshDef* FindRefreshRelation(std::string_view name) { return FindByName(RefreshRelations(), name); }
const UnitDef* FindUnitRelation(std::string_view name) { return FindByName(UnitRelations(), name); }

const ElementDef* FindElement(const ArrayDef& array, std::int32_t index) {
  // Elements are in ascending index order.
  auto it = std::ranges::lower_bound(array.elements, index, {}, &ElementDef::index);
  // lower_bound stops at the first index not below the one sought, so the index still has to be
  // compared. In variable_array_val, 25 finds DistanceUnit, while 1 stops at {2, ActualError} and
  // yields nullptr.
  return it != array.elements.end() && it->index == index ? &*it : nullptr;
}

const MemberDef* FindMember(const CollectionDef& collection, std::string_view member) {
  return FindByName(collection.members, member);
}

std::optional<std::string_view> ParameterVariable(std::int32_t index) {
  const ElementDef* element = FindElement(*FindArray(kParameterArray), index);
  if (element == nullptr) return std::nullopt;
  return element->item;
}

// Elements are sorted by index, not by item name, so this reverse lookup scans linearly. It
// returns the index of the first element that names the variable.
std::optional<std::int32_t> ParameterIndex(std::string_view variable) {
  const auto elements = FindArray(kParameterArray)->elements;
  auto it = std::ranges::find(elements, variable, &ElementDef::item);
  if (it == elements.end()) return std::nullopt;
  return it->index;
}

// This returns the first relation, in UnitRelations order, whose variable list contains the name,
// or nullptr when none does.
const UnitDef* UnitRelationOf(std::string_view variable) {
  for (const UnitDef& relation : UnitRelations()) {
    if (std::ranges::find(relation.variables, variable) != relation.variables.end()) return &relation;
  }
  return nullptr;
}

}  // namespace vlk::relations
