// Refresh and unit relations, item arrays and collections.
//
// List Add operations: RelationMemberList.Add appends; ArrayElementList.Add and
// CollectionMemberList.Add take (item, before, after) with (0, 0) appending and
// (1, 0) inserting in front.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/item_model.h"

namespace vlk::host {

// Both relation kinds use this list for their member references. Add takes no position, so members
// keep the order in which they were added.
class RelationMemberList : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "RelationMemberList"; }
  virtual void Add(const ItemRefPtr& ref) = 0;
  virtual std::int32_t Count() const = 0;
  virtual ItemRefPtr Item(std::int32_t index) const = 0;
};
using RelationMemberListPtr = std::shared_ptr<RelationMemberList>;

// The record of kind 5. It is reached from the generic view through IItem::AsRefreshRelation,
// which the component does not call. Refreshed and Triggers are two independent member lists, each
// stored whole through its own setter.
class IRefreshRelation : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IRefreshRelation"; }
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
  virtual ItemPtr AsItem() = 0;
  virtual RelationMemberListPtr Refreshed() const = 0;
  virtual void Refreshed(const RelationMemberListPtr& list) = 0;
  virtual RelationMemberListPtr Triggers() const = 0;
  virtual void Triggers(const RelationMemberListPtr& list) = 0;
};
using RefreshRelationPtr = std::shared_ptr<IRefreshRelation>;

// The record of kind 6: a single UnitVariable reference beside a list of Variables. The two are
// set separately.
class IUnitRelation : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IUnitRelation"; }
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
  virtual ItemPtr AsItem() = 0;
  virtual ItemRefPtr UnitVariable() const = 0;
  // A null reference leaves the unit variable unset, as null means an unset property in this
  // model.
  virtual void UnitVariable(const ItemRefPtr& ref) = 0;
  virtual RelationMemberListPtr Variables() const = 0;
  virtual void Variables(const RelationMemberListPtr& list) = 0;
};
using UnitRelationPtr = std::shared_ptr<IUnitRelation>;

// One array slot: an integer Index paired with the reference of the item stored there, plus
// description and help texts. IKernel::ResolveElement maps a variant index to an item and returns
// null when no element matches.
class IArrayElement : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IArrayElement"; }
  virtual std::int32_t Index() const = 0;
  virtual void Index(std::int32_t index) = 0;
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
  virtual std::string Description() const = 0;
  virtual void Description(const std::string& text) = 0;
  virtual std::string Help() const = 0;
  virtual void Help(const std::string& text) = 0;
};
using ArrayElementPtr = std::shared_ptr<IArrayElement>;

class ArrayElementList : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "ArrayElementList"; }
  virtual void Add(const ArrayElementPtr& element, std::int32_t before, std::int32_t after) = 0;
  virtual std::int32_t Count() const = 0;
  virtual ArrayElementPtr Item(std::int32_t index) const = 0;
};
using ArrayElementListPtr = std::shared_ptr<ArrayElementList>;

// The record of kind 8, returned by IItem::AsArray and by IKernel::ResolveArray, which throws
// HostError for an unregistered reference. ITypeSpec::IndexedArray can also hold one.
class IItemArray : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IItemArray"; }
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
  virtual ItemPtr AsItem() = 0;
  virtual std::string Label() const = 0;
  virtual void Label(const std::string& text) = 0;
  virtual ArrayElementListPtr Elements() const = 0;
  // The host keeps the list it stores, while the component holds nothing beyond the call that set
  // it.
  virtual void Elements(const ArrayElementListPtr& list) = 0;
};
using ItemArrayPtr = std::shared_ptr<IItemArray>;

// One collection entry, keyed by a string Name rather than a number. IKernel::ResolveMember takes
// a variant name and returns null when no member matches.
class ICollectionMember : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "ICollectionMember"; }
  virtual std::string Name() const = 0;
  virtual void Name(const std::string& name) = 0;
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
  virtual std::string Description() const = 0;
  virtual void Description(const std::string& text) = 0;
  virtual std::string Help() const = 0;
  virtual void Help(const std::string& text) = 0;
};
using CollectionMemberPtr = std::shared_ptr<ICollectionMember>;

class CollectionMemberList : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "CollectionMemberList"; }
  virtual void Add(const CollectionMemberPtr& member, std::int32_t before, std::int32_t after) = 0;
  virtual std::int32_t Count() const = 0;
  virtual CollectionMemberPtr Item(std::int32_t index) const = 0;
};
using CollectionMemberListPtr = std::shared_ptr<CollectionMemberList>;

// The record of kind 9, returned by IItem::AsCollection and by IKernel::ResolveCollection. Its
// members form an ordered CollectionMemberList, whose Add uses the same before/after convention as
// ArrayElementList.
class ICollectionItem : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "ICollectionItem"; }
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
  virtual ItemPtr AsItem() = 0;
  virtual std::string Label() const = 0;
  virtual void Label(const std::string& text) = 0;
  virtual CollectionMemberListPtr Members() const = 0;
  virtual void Members(const CollectionMemberListPtr& list) = 0;
};
using CollectionItemPtr = std::shared_ptr<ICollectionItem>;

}  // namespace vlk::host
