// The host's item model: references, the generic item view, lists, the item
// table, the message sink, the kernel and the component model.
//
// Ownership: every host object is shared (std::shared_ptr); the host keeps the
// objects it stores, the component holds none beyond the call that received
// it. A null pointer stands for "nothing" (an empty reference, an unset
// property). Property getters and setters share the property's name; an
// indexed property takes its index first.
//
// Failure: a host operation that cannot do what it is asked throws HostError
// (or any std::exception). The component never catches it: the failure ends
// the component's current call, and whatever was written before stays.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/variant.h"

namespace vlk::host {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Item kind codes carried by item references.
enum class ItemKind : std::int32_t {
  Variable = 0,
  Command = 1,
  Menu = 2,
  EditDisplay = 3,
  Method = 4,
  RefreshRelation = 5,
  UnitRelation = 6,
  WriteAsOneRelation = 7,
  ItemArray = 8,
  Collection = 9,
};

class IItem;
class IVariable;
class IMethod;
class IItemArray;
class ICollectionItem;
class ICommand;
class IMenu;
class IRefreshRelation;
class IUnitRelation;
class IMethodRuntime;

// Name and kind code of an item; the only way items refer to each other.
class ItemRef : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "ItemRef"; }
  virtual void Init(const std::string& name, std::int32_t kind) = 0;
  virtual std::string Name() const = 0;
  virtual std::int32_t Kind() const = 0;
};
using ItemRefPtr = std::shared_ptr<ItemRef>;

// Ordered list of references. Add(ref, before, after): (0, 0) appends,
// (1, 0) inserts in front.
class ItemRefList : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "ItemRefList"; }
  virtual void Add(const ItemRefPtr& ref, std::int32_t before, std::int32_t after) = 0;
  virtual std::int32_t Count() const = 0;
  // 0-based; throws HostError when out of range.
  virtual ItemRefPtr Item(std::int32_t index) const = 0;
};
using ItemRefListPtr = std::shared_ptr<ItemRefList>;

// Generic automation collection (GetCompilerAttrs, prompt variable lists,
// the runtime's abort-method list).
class ICollection : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "ICollection"; }
  virtual void Add(const Variant& item) = 0;
  virtual std::int32_t Count() const = 0;
  // 0-based; throws HostError when out of range.
  virtual Variant Item(std::int32_t index) const = 0;
};
using CollectionPtr = std::shared_ptr<ICollection>;

// The generic view every registered item offers. The As* views return null
// when the item is of another kind.
class IItem : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IItem"; }
  virtual ItemRefPtr Reference() const = 0;
  virtual std::shared_ptr<IVariable> AsVariable() = 0;
  virtual std::shared_ptr<IMethod> AsMethod() = 0;
  virtual std::shared_ptr<IItemArray> AsArray() = 0;
  virtual std::shared_ptr<ICollectionItem> AsCollection() = 0;
  // Host-side views; the component does not use them.
  virtual std::shared_ptr<ICommand> AsCommand() = 0;
  virtual std::shared_ptr<IMenu> AsMenu() = 0;
  virtual std::shared_ptr<IRefreshRelation> AsRefreshRelation() = 0;
  virtual std::shared_ptr<IUnitRelation> AsUnitRelation() = 0;
};
using ItemPtr = std::shared_ptr<IItem>;

// The component model's table of registered items.
class IItemTable : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IItemTable"; }
  // Registers one item under its own reference.
  virtual void Add(const ItemPtr& item) = 0;
  // The registered item with the reference's name and kind; throws HostError
  // when there is none.
  virtual ItemPtr Find(const ItemRefPtr& ref) = 0;
};
using ItemTablePtr = std::shared_ptr<IItemTable>;

class IMessageSink : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IMessageSink"; }
  virtual void Report(const std::string& text) = 0;
};
using MessageSinkPtr = std::shared_ptr<IMessageSink>;

// The host's model of this component.
class IComponentModel : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IComponentModel"; }
  virtual ItemTablePtr Items() = 0;
  virtual MessageSinkPtr Messages() = 0;
  // A new runtime for one run of the method `name`, with `obj` as the run's
  // context object.
  virtual std::shared_ptr<IMethodRuntime> CreateMethodRuntime(const ItemPtr& obj, const std::string& name) = 0;
};
using ComponentModelPtr = std::shared_ptr<IComponentModel>;

// The kernel resolves references to live items. ResolveVariable, ResolveArray,
// ResolveCollection and ResolveMethod throw HostError for an unregistered item;
// ResolveElement and ResolveMember return null when there is no such element
// or member.
class IKernel : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IKernel"; }
  virtual std::shared_ptr<IVariable> ResolveVariable(const ItemRefPtr& ref) = 0;
  virtual std::shared_ptr<IItemArray> ResolveArray(const ItemRefPtr& ref) = 0;
  virtual std::shared_ptr<ICollectionItem> ResolveCollection(const ItemRefPtr& ref) = 0;
  virtual std::shared_ptr<IMethod> ResolveMethod(const ItemRefPtr& ref) = 0;
  virtual ItemPtr ResolveElement(const std::shared_ptr<IItemArray>& array, const Variant& index) = 0;
  virtual ItemPtr ResolveMember(const std::shared_ptr<ICollectionItem>& collection, const Variant& name) = 0;
};
using KernelPtr = std::shared_ptr<IKernel>;

}  // namespace vlk::host
