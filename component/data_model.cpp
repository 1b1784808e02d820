/*
 * Connects the host's data-model callbacks to the device's item tables and per-area routines. The
 * Init methods call Register once per item kind. Register creates a host item and a reference for
 * each name in registration order, and adds each item's view to the model's item table. Only
 * commands and relations also append their references to a list the caller passes in. The Compute
 * methods build a Context from the call's kernel and model plus factory_ and *this. Dispatch then
 * turns the name into its registration position and runs the matching commands, menus, methods,
 * relations or variables routine. A name that is not found leaves obj as it came in. Edit displays
 * and write-as-one relations register nothing and dispatch nothing.
 */
#include "component/data_model.h"

#include "commands/commands.h"
#include "component/context.h"
#include "component/dispatch.h"
#include "component/registry.h"
#include "menus/menus.h"
#include "methods/methods.h"
#include "relations/relations.h"
#include "variables/variables.h"

namespace vlk::component {
namespace {

using host::ItemKind;

// Where the reference is created relative to the item object: commands and
// menus make the reference first, every other kind makes the item first.
enum class Order { ItemFirst, ReferenceFirst };

// Registers every item of `kind` in registration order: a new host item and a
// new reference each, the reference appended to `list` when one is given, the
// item's generic view added to the model's item table.
template <class New>
void Register(host::IHostFactory& factory, const host::ComponentModelPtr& model, ItemKind kind, Order order,
              const host::ItemRefListPtr* list, New new_item) {
  // Names(kind) yields names in registration order, so items, references and item-table entries
  // are all created in that order.
  for (std::string_view name : Names(kind)) {
    // Declared before both branches so either order can assign it; Order has two values, so
    // exactly one of the two assignments below runs.
    decltype(new_item()) item;
    if (order == Order::ItemFirst) item = new_item();
    auto ref = NewRef(factory, name, kind);
    // In the ReferenceFirst order this runs before the item exists, so each command reference is
    // already in command_list when NewCommand is called.
    if (list) (*list)->Add(ref, 0, 0);
    if (order == Order::ReferenceFirst) item = new_item();
    // Binds the item to its reference; in both orders both exist by this point.
    item->Reference(ref);
    auto view = item->AsItem();
    model->Items()->Add(view);
  }
}

// Runs `routine` for `name` when it names an item of `kind`; leaves `obj`
// untouched otherwise. Returns whether a routine ran.
template <class Routine>
bool Dispatch(ItemKind kind, const std::string& name, Routine routine) {
  // Find gives the name's position among items of this kind; an unknown name, or one registered
  // under another kind, gives nothing and no routine runs.
  auto pos = Find(kind, name);
  // Every caller in this file ignores this result and returns or reads obj either way.
  if (!pos) return false;
  routine(*pos);
  return true;
}

}  // namespace

// A fresh collection from the factory on each call; nothing is added to it here.
host::CollectionPtr DDDataModel::GetCompilerAttrs() { return factory_.NewCollection(); }

void DDDataModel::InitVariables(const host::ComponentModelPtr& model, const host::ItemRefListPtr&,
                                const host::ItemRefListPtr&) {
  // nullptr for the list means variable references go only to their items and to no caller list.
  Register(factory_, model, ItemKind::Variable, Order::ItemFirst, nullptr, [&] { return factory_.NewVariable(); });
}

void DDDataModel::InitCommands(const host::ComponentModelPtr& model, const host::ItemRefListPtr& command_list,
                               const host::ItemRefListPtr&) {
  // Commands pass command_list, so its references follow the registration order of the command
  // set.
  Register(factory_, model, ItemKind::Command, Order::ReferenceFirst, &command_list,
           [&] { return factory_.NewCommand(); });
}

void DDDataModel::InitCollections(const host::ComponentModelPtr& model, const host::ItemRefListPtr&,
                                  const host::ItemRefListPtr&) {
  Register(factory_, model, ItemKind::Collection, Order::ItemFirst, nullptr,
           [&] { return factory_.NewCollectionItem(); });
}

void DDDataModel::InitMenus(const host::ComponentModelPtr& model, const host::ItemRefListPtr&,
                            const host::ItemRefListPtr&) {
  // Menus share the ReferenceFirst order with commands but pass no list.
  Register(factory_, model, ItemKind::Menu, Order::ReferenceFirst, nullptr, [&] { return factory_.NewMenu(); });
}

// Registers nothing, matching ComputeEditDisplayAttrs, which returns its object unchanged.
void DDDataModel::InitEditDisplays(const host::ComponentModelPtr&, const host::ItemRefListPtr&,
                                   const host::ItemRefListPtr&) {}

void DDDataModel::InitMethods(const host::ComponentModelPtr& model, const host::ItemRefListPtr&,
                              const host::ItemRefListPtr&) {
  Register(factory_, model, ItemKind::Method, Order::ItemFirst, nullptr, [&] { return factory_.NewMethod(); });
}

void DDDataModel::InitRelations(const host::ComponentModelPtr& model, const host::ItemRefListPtr&,
                                const host::ItemRefListPtr& relation_list) {
  // Unit relations are registered first, so relation_list holds every unit-relation reference
  // ahead of every refresh-relation reference.
  Register(factory_, model, ItemKind::UnitRelation, Order::ItemFirst, &relation_list,
           [&] { return factory_.NewUnitRelation(); });
  Register(factory_, model, ItemKind::RefreshRelation, Order::ItemFirst, &relation_list,
           [&] { return factory_.NewRefreshRelation(); });
}

void DDDataModel::InitArrays(const host::ComponentModelPtr& model, const host::ItemRefListPtr&,
                             const host::ItemRefListPtr&) {
  Register(factory_, model, ItemKind::ItemArray, Order::ItemFirst, nullptr, [&] { return factory_.NewItemArray(); });
}

host::ItemArrayPtr DDDataModel::ComputeArrayAttrs(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                                  const std::string& name, host::ItemArrayPtr& obj) {
  // Context holds only references, so it must not outlive this call; every Compute method below
  // builds one the same way.
  const Context ctx{kernel, model, factory_, *this};
  Dispatch(ItemKind::ItemArray, name, [&](std::size_t pos) { relations::ComputeArrayAttrs(ctx, pos, obj); });
  // Returned whether or not a routine ran; an unknown name gives back obj as passed.
  return obj;
}

host::CommandPtr DDDataModel::ComputeCmdAttrs(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                              const std::string& name, host::CommandPtr& obj) {
  const Context ctx{kernel, model, factory_, *this};
  // pos is the command's row in the registration order (0..24), which commands::ComputeAttrs
  // receives.
  Dispatch(ItemKind::Command, name, [&](std::size_t pos) { commands::ComputeAttrs(ctx, pos, obj); });
  return obj;
}

host::CollectionItemPtr DDDataModel::ComputeCollectionAttrs(const host::KernelPtr& kernel,
                                                            const host::ComponentModelPtr& model,
                                                            const std::string& name, host::CollectionItemPtr& obj) {
  const Context ctx{kernel, model, factory_, *this};
  // Collections and item arrays are both handled by relations routines, each selected by its own
  // kind's position.
  Dispatch(ItemKind::Collection, name, [&](std::size_t pos) { relations::ComputeCollectionAttrs(ctx, pos, obj); });
  return obj;
}

host::EditDisplayPtr DDDataModel::ComputeEditDisplayAttrs(const host::KernelPtr&, const host::ComponentModelPtr&,
                                                          const std::string&, host::EditDisplayPtr& obj) {
  // No routine is dispatched for edit displays.
  return obj;
}

host::MenuPtr DDDataModel::ComputeMenuAttrs(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                            const std::string& name, host::MenuPtr& obj) {
  const Context ctx{kernel, model, factory_, *this};
  Dispatch(ItemKind::Menu, name, [&](std::size_t pos) { menus::ComputeAttrs(ctx, pos, obj); });
  return obj;
}

host::MethodPtr DDDataModel::ComputeMethodAttrs(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                                const std::string& name, host::MethodPtr& obj) {
  const Context ctx{kernel, model, factory_, *this};
  // Looked up among methods only, like ExecuteMethodBody and ComputeMethodValidity below.
  Dispatch(ItemKind::Method, name, [&](std::size_t pos) { methods::ComputeAttrs(ctx, pos, obj); });
  return obj;
}

host::RefreshRelationPtr DDDataModel::ComputeRefreshSpecifier(const host::KernelPtr& kernel,
                                                              const host::ComponentModelPtr& model,
                                                              const std::string& name,
                                                              host::RefreshRelationPtr& obj) {
  const Context ctx{kernel, model, factory_, *this};
  Dispatch(ItemKind::RefreshRelation, name,
           [&](std::size_t pos) { relations::ComputeRefreshSpecifier(ctx, pos, obj); });
  return obj;
}

host::UnitRelationPtr DDDataModel::ComputeUnitSpecifier(const host::KernelPtr& kernel,
                                                        const host::ComponentModelPtr& model, const std::string& name,
                                                        host::UnitRelationPtr& obj) {
  const Context ctx{kernel, model, factory_, *this};
  Dispatch(ItemKind::UnitRelation, name, [&](std::size_t pos) { relations::ComputeUnitSpecifier(ctx, pos, obj); });
  return obj;
}

host::VariablePtr DDDataModel::ComputeVarAttrs(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                               const std::string& name, host::VariablePtr& obj) {
  const Context ctx{kernel, model, factory_, *this};
  Dispatch(ItemKind::Variable, name, [&](std::size_t pos) { variables::ComputeAttrs(ctx, pos, obj); });
  return obj;
}

host::WriteAsOneRelationPtr DDDataModel::ComputeWriteAsOneSpecifier(const host::KernelPtr&,
                                                                    const host::ComponentModelPtr&,
                                                                    const std::string&,
                                                                    host::WriteAsOneRelationPtr& obj) {
  // No routine is dispatched for write-as-one relations; obj comes back unchanged.
  return obj;
}

void DDDataModel::ExecuteMethodBody(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                    std::string& name, host::ItemPtr& obj, host::VBool& in_abort) {
  const Context ctx{kernel, model, factory_, *this};
  // name and in_abort are passed by non-const reference, so the method routine may change both
  // before this returns.
  Dispatch(ItemKind::Method, name, [&](std::size_t pos) { methods::ExecuteBody(ctx, pos, name, obj, in_abort); });
}

host::VBool DDDataModel::ComputeMethodValidity(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                               const std::string& name, host::MethodPtr& obj) {
  const Context ctx{kernel, model, factory_, *this};
  Dispatch(ItemKind::Method, name, [&](std::size_t pos) { methods::ComputeValidity(ctx, pos, obj); });
  // Read after dispatch even for an unknown name, so the answer then reflects obj's state as it
  // was passed in.
  return obj->Validity() ? host::kVTrue : host::kVFalse;
}

host::VariablePtr DDDataModel::ComputeVarType(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                              const std::string& name, host::VariablePtr& obj) {
  // Type and attributes come from the same variables routine, so a type request computes all of
  // the variable's attributes.
  return ComputeVarAttrs(kernel, model, name, obj);
}

host::VBool DDDataModel::ComputeVarValidity(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                            const std::string& name, host::VariablePtr& obj) {
  const Context ctx{kernel, model, factory_, *this};
  Dispatch(ItemKind::Variable, name, [&](std::size_t pos) { variables::ComputeValidity(ctx, pos, obj); });
  // Same pattern as ComputeMethodValidity: dispatch, then report obj's validity flag as a host
  // boolean.
  return obj->Validity() ? host::kVTrue : host::kVFalse;
}

}  // namespace vlk::component
