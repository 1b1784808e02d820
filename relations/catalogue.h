// Read-only view of the device's item arrays, collections, refresh relations
// and unit relations, for code that needs them without a host: commands,
// menus, methods, the simulator and the command-line tools.
//
// The host learns the same content only through ComputeArrayAttrs,
// ComputeCollectionAttrs, ComputeRefreshSpecifier and ComputeUnitSpecifier
// (relations/relations.h), which build it from these tables. Every table is
// in registration order; every view points at static data and never
// dangles. Lookups are exact and case-sensitive; a name or index that is not
// there gives null or nothing, never a guess.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "host/item_model.h"

namespace vlk::relations {

// One element of an item array: its index and the item behind it (a variable
// or, for `dynamic_variables`, a collection). Empty texts are given to the
// host as empty strings.
struct ElementDef {
  std::int32_t index = 0;
  std::string_view item;
  host::ItemKind kind = host::ItemKind::Variable;
  std::string_view description{};
  std::string_view help{};
};

// An item array; its elements in ascending, distinct index order.
struct ArrayDef {
  std::string_view name;
  std::optional<std::string_view> label;
  std::span<const ElementDef> elements;
};

// One member of a collection: its member name and the item behind it.
struct MemberDef {
  std::string_view name;
  std::string_view item;
  host::ItemKind kind = host::ItemKind::Variable;
  std::string_view description{};
  std::string_view help{};
};

// A collection; member names are distinct, the items behind them need not be.
struct CollectionDef {
  std::string_view name;
  std::optional<std::string_view> label;
  std::span<const MemberDef> members;
};

// A refresh relation: when a trigger changes, the host reads the refreshed
// variables again. All entries are variables.
struct RefreshDef {
  std::string_view name;
  std::span<const std::string_view> triggers;
  std::span<const std::string_view> refreshed;
};

// A unit relation: `unit_variable` holds the unit in which `variables` are
// shown. All entries are variables.
struct UnitDef {
  std::string_view name;
  std::string_view unit_variable;
  std::span<const std::string_view> variables;
};

// Whole tables, in registration order.
std::span<const ArrayDef> Arrays();
std::span<const CollectionDef> Collections();
std::span<const RefreshDef> RefreshRelations();
std::span<const UnitDef> UnitRelations();

// By item name; null when there is no such item of the kind.
const ArrayDef* FindArray(std::string_view name);
const CollectionDef* FindCollection(std::string_view name);
const RefreshDef* FindRefreshRelation(std::string_view name);
const UnitDef* FindUnitRelation(std::string_view name);

// The element of `array` with `index`, or null (arrays have gaps).
const ElementDef* FindElement(const ArrayDef& array, std::int32_t index);
// The member of `collection` named `member`, or null.
const MemberDef* FindMember(const CollectionDef& collection, std::string_view member);

// Device parameters by their 16-bit parameter index, as commands 172 and 173
// address them through `variable_array_val`.
inline constexpr std::string_view kParameterArray = "variable_array_val";
// The variable behind parameter `index`; nothing for an index in a gap or
// out of range.
std::optional<std::string_view> ParameterVariable(std::int32_t index);
// The parameter index of `variable`; nothing for a variable that is no
// device parameter.
std::optional<std::int32_t> ParameterIndex(std::string_view variable);

// The unit relation that gives the unit of `variable`, or null (a variable
// belongs to at most one unit relation).
const UnitDef* UnitRelationOf(std::string_view variable);

}  // namespace vlk::relations
