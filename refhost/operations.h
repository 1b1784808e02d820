// The 23 IDDDataModel operations by name, and running one of them the way the
// host does: on a fresh host object of the operation's kind.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "refhost/refhost.h"

namespace vlk::refhost {

// In the interface's declaration order.
enum class Operation {
  GetCompilerAttrs,
  InitVariables,
  InitCommands,
  InitCollections,
  InitMenus,
  InitEditDisplays,
  InitMethods,
  InitRelations,
  InitArrays,
  ComputeArrayAttrs,
  ComputeCmdAttrs,
  ComputeCollectionAttrs,
  ComputeEditDisplayAttrs,
  ComputeMenuAttrs,
  ComputeMethodAttrs,
  ComputeRefreshSpecifier,
  ComputeUnitSpecifier,
  ComputeVarAttrs,
  ComputeWriteAsOneSpecifier,
  ExecuteMethodBody,
  ComputeMethodValidity,
  ComputeVarType,
  ComputeVarValidity,
};

struct OperationInfo {
  Operation op;
  std::string_view name;
  // Whether the operation is about one item (takes a Name).
  bool takes_name;
};

// All 23, in declaration order.
std::span<const OperationInfo> Operations();
// The operation spelled exactly `name`, or nothing.
std::optional<OperationInfo> FindOperation(std::string_view name);

// Runs `op` through the host's component: an Init operation with the host's
// model and lists, GetCompilerAttrs as it is, a Compute operation for `name`
// on a fresh object of its kind (carrying the reference name/kind, set by the
// host), ExecuteMethodBody through Host::RunMethod. A host failure propagates.
void RunOperation(Host& host, Operation op, const std::string& name);

}  // namespace vlk::refhost
