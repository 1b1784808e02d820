/*
 * Maps each data-model operation to its name and to whether it works on one named item, and runs
 * one operation on the attached component. RunOperation takes the data model, kernel, model,
 * command list and relation list from the host. It then calls the matching data-model method. Init
 * operations get the model and the lists. Compute operations get a host object made fresh for that
 * one call. ExecuteMethodBody goes through the host's own method runner.
 */
#include "refhost/operations.h"

#include <array>

#include "refhost/objects.h"

namespace vlk::refhost {
namespace {

// Entries follow the enum's order, so Operations() lists them as the enum declares them.
// takes_name is false for GetCompilerAttrs and the eight Init operations, and true for the other
// fourteen.
constexpr std::array<OperationInfo, 23> kOperations = {{
    {Operation::GetCompilerAttrs, "GetCompilerAttrs", false},
    {Operation::InitVariables, "InitVariables", false},
    {Operation::InitCommands, "InitCommands", false},
    {Operation::InitCollections, "InitCollections", false},
    {Operation::InitMenus, "InitMenus", false},
    {Operation::InitEditDisplays, "InitEditDisplays", false},
    {Operation::InitMethods, "InitMethods", false},
    {Operation::InitRelations, "InitRelations", false},
    {Operation::InitArrays, "InitArrays", false},
    {Operation::ComputeArrayAttrs, "ComputeArrayAttrs", true},
    {Operation::ComputeCmdAttrs, "ComputeCmdAttrs", true},
    {Operation::ComputeCollectionAttrs, "ComputeCollectionAttrs", true},
    {Operation::ComputeEditDisplayAttrs, "ComputeEditDisplayAttrs", true},
    {Operation::ComputeMenuAttrs, "ComputeMenuAttrs", true},
    {Operation::ComputeMethodAttrs, "ComputeMethodAttrs", true},
    {Operation::ComputeRefreshSpecifier, "ComputeRefreshSpecifier", true},
    {Operation::ComputeUnitSpecifier, "ComputeUnitSpecifier", true},
    {Operation::ComputeVarAttrs, "ComputeVarAttrs", true},
    {Operation::ComputeWriteAsOneSpecifier, "ComputeWriteAsOneSpecifier", true},
    {Operation::ExecuteMethodBody, "ExecuteMethodBody", true},
    {Operation::ComputeMethodValidity, "ComputeMethodValidity", true},
    {Operation::ComputeVarType, "ComputeVarType", true},
    {Operation::ComputeVarValidity, "ComputeVarValidity", true},
}};

}  // namespace

// A view over the static table, so it stays valid for the whole program.
std::span<const OperationInfo> Operations() {
  return kOperations;
}

// Linear scan with a case-sensitive, whole-string compare: "initvariables" or "InitVar" gives
// nullopt. Names in the table are distinct, so the first match is the only one.
std::optional<OperationInfo> FindOperation(std::string_view name) {
  for (const auto& info : kOperations)
    if (info.name == name) return info;
  return std::nullopt;
}

// GetCompilerAttrs and the Init cases ignore `name`. The host handles are fetched once, before the
// switch, even for cases that never use them.
void RunOperation(Host& host, Operation op, const std::string& name) {
  auto& dm = host.data_model();
  auto kernel = host.kernel();
  auto model = host.model();
  auto commands = host.command_list();
  auto relations = host.relation_list();
  using K = host::ItemKind;
  switch (op) {
    case Operation::GetCompilerAttrs: dm.GetCompilerAttrs(); return;
    case Operation::InitVariables: dm.InitVariables(model, commands, relations); return;
    case Operation::InitCommands: dm.InitCommands(model, commands, relations); return;
    case Operation::InitCollections: dm.InitCollections(model, commands, relations); return;
    case Operation::InitMenus: dm.InitMenus(model, commands, relations); return;
    case Operation::InitEditDisplays: dm.InitEditDisplays(model, commands, relations); return;
    case Operation::InitMethods: dm.InitMethods(model, commands, relations); return;
    case Operation::InitRelations: dm.InitRelations(model, commands, relations); return;
    case Operation::InitArrays: dm.InitArrays(model, commands, relations); return;
    // Each Compute case builds its object from the host's shared core, tagged with the reference
    // name and kind. The object is a local, so the attributes the component writes into it are
    // dropped when the case returns.
    case Operation::ComputeArrayAttrs: {
      host::ItemArrayPtr obj = MakeItem<ItemArrayObject>(host.core(), name, K::ItemArray);
      dm.ComputeArrayAttrs(kernel, model, name, obj);
      return;
    }
    case Operation::ComputeCmdAttrs: {
      host::CommandPtr obj = MakeItem<CommandObject>(host.core(), name, K::Command);
      dm.ComputeCmdAttrs(kernel, model, name, obj);
      return;
    }
    case Operation::ComputeCollectionAttrs: {
      host::CollectionItemPtr obj = MakeItem<CollectionItemObject>(host.core(), name, K::Collection);
      dm.ComputeCollectionAttrs(kernel, model, name, obj);
      return;
    }
    case Operation::ComputeEditDisplayAttrs: {
      host::EditDisplayPtr obj = MakeItem<EditDisplayObject>(host.core(), name, K::EditDisplay);
      dm.ComputeEditDisplayAttrs(kernel, model, name, obj);
      return;
    }
    case Operation::ComputeMenuAttrs: {
      host::MenuPtr obj = MakeItem<MenuObject>(host.core(), name, K::Menu);
      dm.ComputeMenuAttrs(kernel, model, name, obj);
      return;
    }
    case Operation::ComputeMethodAttrs: {
      host::MethodPtr obj = MakeItem<MethodObject>(host.core(), name, K::Method);
      dm.ComputeMethodAttrs(kernel, model, name, obj);
      return;
    }
    case Operation::ComputeRefreshSpecifier: {
      host::RefreshRelationPtr obj = MakeItem<RefreshRelationObject>(host.core(), name, K::RefreshRelation);
      dm.ComputeRefreshSpecifier(kernel, model, name, obj);
      return;
    }
    case Operation::ComputeUnitSpecifier: {
      host::UnitRelationPtr obj = MakeItem<UnitRelationObject>(host.core(), name, K::UnitRelation);
      dm.ComputeUnitSpecifier(kernel, model, name, obj);
      return;
    }
    case Operation::ComputeVarAttrs: {
      host::VariablePtr obj = MakeItem<VariableObject>(host.core(), name, K::Variable);
      dm.ComputeVarAttrs(kernel, model, name, obj);
      return;
    }
    case Operation::ComputeWriteAsOneSpecifier: {
      host::WriteAsOneRelationPtr obj = MakeItem<WriteAsOneRelationObject>(host.core(), name, K::WriteAsOneRelation);
      dm.ComputeWriteAsOneSpecifier(kernel, model, name, obj);
      return;
    }
    // The RunResult is discarded. The run uses Host::RunMethod with in_abort false and no action
    // variable.
    case Operation::ExecuteMethodBody: host.RunMethod(name); return;
    // Validity gets its own blank object, so attributes from an earlier ComputeMethodAttrs are not
    // on it. Host::ComputeMethod instead runs both operations on one object.
    case Operation::ComputeMethodValidity: {
      host::MethodPtr obj = MakeItem<MethodObject>(host.core(), name, K::Method);
      dm.ComputeMethodValidity(kernel, model, name, obj);
      return;
    }
    // ComputeVarType and ComputeVarValidity likewise start from a new VariableObject each time,
    // not from one that ComputeVarAttrs filled.
    case Operation::ComputeVarType: {
      host::VariablePtr obj = MakeItem<VariableObject>(host.core(), name, K::Variable);
      dm.ComputeVarType(kernel, model, name, obj);
      return;
    }
    case Operation::ComputeVarValidity: {
      host::VariablePtr obj = MakeItem<VariableObject>(host.core(), name, K::Variable);
      dm.ComputeVarValidity(kernel, model, name, obj);
      return;
    }
  }
}

}  // namespace vlk::refhost
