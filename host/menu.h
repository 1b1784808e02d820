// Menus and their entries; edit displays and write-as-one relations (kinds
// this component never fills, but whose objects the host passes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/item_model.h"

namespace vlk::host {

// One menu entry: a reference to the item it shows, plus indexed flags. Entries sit in a
// MenuItemList, which an IMenu stores through Items.
class IMenuItem : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IMenuItem"; }
  virtual ItemRefPtr Reference() const = 0;
  // Setting a null reference leaves the entry pointing at nothing, since null stands for an empty
  // reference throughout the host model.
  virtual void Reference(const ItemRefPtr& ref) = 0;
  // Qualifier flags, all false on a new entry; 1 = read-only.
  virtual bool Qualifier(std::int32_t index) const = 0;
  // As with every indexed property, the index comes first and the value second.
  virtual void Qualifier(std::int32_t index, bool value) = 0;
};
using MenuItemPtr = std::shared_ptr<IMenuItem>;

// Add(entry, before, after): (0, 0) appends, (1, 0) inserts in front.
class MenuItemList : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "MenuItemList"; }
  virtual void Add(const MenuItemPtr& entry, std::int32_t before, std::int32_t after) = 0;
  virtual std::int32_t Count() const = 0;
  virtual MenuItemPtr Item(std::int32_t index) const = 0;
};
using MenuItemListPtr = std::shared_ptr<MenuItemList>;

// The record of a Menu item (kind code 2). IItem::AsMenu yields it, and AsItem gives the generic
// view back.
class IMenu : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IMenu"; }
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
  virtual ItemPtr AsItem() = 0;
  virtual std::string Label() const = 0;
  virtual void Label(const std::string& text) = 0;
  virtual MenuItemListPtr Items() const = 0;
  // The host keeps the list it stores. The component holds no pointer to it beyond the current
  // call, so entries added later go through Items() again.
  virtual void Items(const MenuItemListPtr& list) = 0;
};
using MenuPtr = std::shared_ptr<IMenu>;

// An edit display carries only its reference here. Unlike IMenu it has no AsItem, and IItem offers
// no view that yields it.
class IEditDisplay : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IEditDisplay"; }
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
};
using EditDisplayPtr = std::shared_ptr<IEditDisplay>;

// A write-as-one relation (kind code 7) exposes nothing but its reference. IItem has no view that
// yields this object either.
class IWriteAsOneRelation : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IWriteAsOneRelation"; }
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
};
using WriteAsOneRelationPtr = std::shared_ptr<IWriteAsOneRelation>;

}  // namespace vlk::host
