// Menu routines: each computation sets the label (when the menu has one), a
// new entry list, and then every entry whose condition holds, in menu order.
// Entry: new menu item, its reference (made, or resolved through a
// collection), read-only flag, append.
#include "menus/menus.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "menus/catalogue.h"
#include "support/numeric.h"

namespace vlk::menus {
namespace {

using host::ItemKind;

// "Object variable not set": a host call handed back nothing where the menu
// needs an object.
constexpr std::int32_t kObjectNotSet = static_cast<std::int32_t>(0x800A005Bu);
constexpr std::int32_t kReadOnlyQualifier = 1;

template <class T>
const std::shared_ptr<T>& Required(const std::shared_ptr<T>& object, std::string_view menu, std::string_view what) {
  if (!object) throw support::AutomationError(kObjectNotSet, std::string(menu), std::string(what) + " is Nothing");
  return object;
}

// The current value of `variable`, through a fresh reference.
host::Variant ReadValue(const Context& ctx, std::string_view menu, std::string_view variable) {
  auto resolved = ctx.kernel->ResolveVariable(NewRef(ctx.factory, variable, ItemKind::Variable));
  return Required(resolved, menu, "variable " + std::string(variable))->Value();
}

// The reference of the item that member `entry.member` of `entry.collection`
// stands for, as the kernel resolves it now.
host::ItemRefPtr MemberReference(const Context& ctx, std::string_view menu, const Entry& entry) {
  const std::string where = "member " + std::string(entry.member) + " of " + std::string(entry.collection);
  auto collection = ctx.kernel->ResolveCollection(NewRef(ctx.factory, entry.collection, ItemKind::Collection));
  auto item = Required(collection, menu, "collection " + std::string(entry.collection))->AsItem();
  auto view = Required(item, menu, "collection " + std::string(entry.collection))->AsCollection();
  Required(view, menu, "collection " + std::string(entry.collection));
  auto member = ctx.kernel->ResolveMember(view, host::Variant::String(std::string(entry.member)));
  return Required(member, menu, where)->Reference();
}

}  // namespace

void ComputeAttrs(const Context& ctx, std::size_t pos, const host::MenuPtr& obj) {
  const auto menus = Menus();
  if (pos >= menus.size()) throw std::out_of_range("menus: no menu at position " + std::to_string(pos));
  const Menu& menu = menus[pos];
  Required(obj, menu.name, "menu object");
  const ValueReader read = [&](std::string_view variable) { return ReadValue(ctx, menu.name, variable); };

  if (menu.label) obj->Label(std::string(*menu.label));
  auto list = ctx.factory.NewMenuItemList();
  obj->Items(list);

  const bool locked = Holds(menu.read_only_if, read);
  for (const Entry& entry : menu.entries) {
    if (!Holds(entry.present_if, read)) continue;
    auto item = ctx.factory.NewMenuItem();
    item->Reference(entry.collection.empty() ? NewRef(ctx.factory, entry.name, entry.kind)
                                             : MemberReference(ctx, menu.name, entry));
    if (entry.read_only || locked) item->Qualifier(kReadOnlyQualifier, true);
    list->Add(item, 0, 0);
  }
}

}  // namespace vlk::menus
