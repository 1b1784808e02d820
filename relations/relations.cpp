// The four interpreters that turn the relation, array and collection tables
// into host calls. Each fills the object it is given in a fixed order: every
// list is created new and set on the object first, then each entry gets a
// fresh reference (and, for arrays and collections, a fresh element or
// member object) and is appended to the list read back from the object.
#include "relations/relations.h"

#include <stdexcept>
#include <string>

#include "relations/catalogue.h"

namespace vlk::relations {
namespace {

using host::ItemKind;

// The table row for registration position `pos`. The dispatch only passes
// positions of registered names, so a miss is a fault of the tables.
template <class Def>
const Def& Row(std::span<const Def> table, std::size_t pos, std::string_view kind) {
  if (pos >= table.size()) {
    throw std::out_of_range("relations: no " + std::string(kind) + " at registration position " + std::to_string(pos));
  }
  return table[pos];
}

}  // namespace

void ComputeRefreshSpecifier(const Context& ctx, std::size_t pos, const host::RefreshRelationPtr& obj) {
  const RefreshDef& def = Row(RefreshRelations(), pos, "refresh relation");
  obj->Refreshed(ctx.factory.NewRelationMemberList());
  for (std::string_view name : def.refreshed) {
    auto ref = NewRef(ctx.factory, name, ItemKind::Variable);
    obj->Refreshed()->Add(ref);
  }
  obj->Triggers(ctx.factory.NewRelationMemberList());
  for (std::string_view name : def.triggers) {
    auto ref = NewRef(ctx.factory, name, ItemKind::Variable);
    obj->Triggers()->Add(ref);
  }
}

void ComputeUnitSpecifier(const Context& ctx, std::size_t pos, const host::UnitRelationPtr& obj) {
  const UnitDef& def = Row(UnitRelations(), pos, "unit relation");
  obj->UnitVariable(NewRef(ctx.factory, def.unit_variable, ItemKind::Variable));
  obj->Variables(ctx.factory.NewRelationMemberList());
  for (std::string_view name : def.variables) {
    auto ref = NewRef(ctx.factory, name, ItemKind::Variable);
    obj->Variables()->Add(ref);
  }
}

void ComputeArrayAttrs(const Context& ctx, std::size_t pos, const host::ItemArrayPtr& obj) {
  const ArrayDef& def = Row(Arrays(), pos, "item array");
  if (def.label) obj->Label(std::string(*def.label));
  obj->Elements(ctx.factory.NewArrayElementList());
  for (const ElementDef& row : def.elements) {
    auto element = ctx.factory.NewArrayElement();
    element->Index(row.index);
    element->Reference(NewRef(ctx.factory, row.item, row.kind));
    element->Description(std::string(row.description));
    element->Help(std::string(row.help));
    obj->Elements()->Add(element, 0, 0);
  }
}

void ComputeCollectionAttrs(const Context& ctx, std::size_t pos, const host::CollectionItemPtr& obj) {
  const CollectionDef& def = Row(Collections(), pos, "collection");
  if (def.label) obj->Label(std::string(*def.label));
  obj->Members(ctx.factory.NewCollectionMemberList());
  for (const MemberDef& row : def.members) {
    auto member = ctx.factory.NewCollectionMember();
    member->Name(std::string(row.name));
    member->Reference(NewRef(ctx.factory, row.item, row.kind));
    member->Description(std::string(row.description));
    member->Help(std::string(row.help));
    obj->Members()->Add(member, 0, 0);
  }
}

}  // namespace vlk::relations
