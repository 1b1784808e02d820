// DDDataModel: registration of all items into the host's model, computation
// of one item's attributes on demand, and execution of method bodies. It
// keeps nothing between calls.
#pragma once

#include "host/component.h"

namespace vlk::component {

// Declared final, and its only field is a reference, so the implicit copy assignment is deleted.
// vlk_create_component in entry.cpp makes a new instance on each call and stores it in
// out->data_model through a shared pointer.
class DDDataModel final : public host::IDDDataModel {
 public:
  // `factory` creates every host object the component needs; it must outlive
  // this object.
  explicit DDDataModel(host::IHostFactory& factory) : factory_(factory) {}

  host::CollectionPtr GetCompilerAttrs() override;
  // Gets the same three arguments as every other Init method, including command_list and
  // relation_list. The registry lists 483 names for this kind.
  void InitVariables(const host::ComponentModelPtr& model, const host::ItemRefListPtr& command_list,
                     const host::ItemRefListPtr& relation_list) override;
  // The registry lists 25 command names.
  void InitCommands(const host::ComponentModelPtr& model, const host::ItemRefListPtr& command_list,
                    const host::ItemRefListPtr& relation_list) override;
  // The registry lists 15 collection names.
  void InitCollections(const host::ComponentModelPtr& model, const host::ItemRefListPtr& command_list,
                       const host::ItemRefListPtr& relation_list) override;
  // The registry lists 67 menu names.
  void InitMenus(const host::ComponentModelPtr& model, const host::ItemRefListPtr& command_list,
                 const host::ItemRefListPtr& relation_list) override;
  // The registry lists no edit-display names, so Find returns nothing for any name of this kind.
  void InitEditDisplays(const host::ComponentModelPtr& model, const host::ItemRefListPtr& command_list,
                        const host::ItemRefListPtr& relation_list) override;
  // The registry lists 50 method names.
  void InitMethods(const host::ComponentModelPtr& model, const host::ItemRefListPtr& command_list,
                   const host::ItemRefListPtr& relation_list) override;
  // Covers two relation kinds: the registry has 4 unit relations and 53 refresh relations, and no
  // write-as-one relations.
  void InitRelations(const host::ComponentModelPtr& model, const host::ItemRefListPtr& command_list,
                     const host::ItemRefListPtr& relation_list) override;
  // The registry lists 12 array names.
  void InitArrays(const host::ComponentModelPtr& model, const host::ItemRefListPtr& command_list,
                  const host::ItemRefListPtr& relation_list) override;
  // Each Compute method takes the host's item by non-const reference and returns a pointer of that
  // same item type. The caller must therefore pass a named pointer variable, not a temporary.
  host::ItemArrayPtr ComputeArrayAttrs(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                       const std::string& name, host::ItemArrayPtr& obj) override;
  host::CommandPtr ComputeCmdAttrs(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                   const std::string& name, host::CommandPtr& obj) override;
  host::CollectionItemPtr ComputeCollectionAttrs(const host::KernelPtr& kernel,
                                                 const host::ComponentModelPtr& model, const std::string& name,
                                                 host::CollectionItemPtr& obj) override;
  host::EditDisplayPtr ComputeEditDisplayAttrs(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                               const std::string& name, host::EditDisplayPtr& obj) override;
  host::MenuPtr ComputeMenuAttrs(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                 const std::string& name, host::MenuPtr& obj) override;
  host::MethodPtr ComputeMethodAttrs(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                     const std::string& name, host::MethodPtr& obj) override;
  host::RefreshRelationPtr ComputeRefreshSpecifier(const host::KernelPtr& kernel,
                                                   const host::ComponentModelPtr& model, const std::string& name,
                                                   host::RefreshRelationPtr& obj) override;
  host::UnitRelationPtr ComputeUnitSpecifier(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                             const std::string& name, host::UnitRelationPtr& obj) override;
  host::VariablePtr ComputeVarAttrs(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                    const std::string& name, host::VariablePtr& obj) override;
  // The registry holds no names of this kind.
  host::WriteAsOneRelationPtr ComputeWriteAsOneSpecifier(const host::KernelPtr& kernel,
                                                         const host::ComponentModelPtr& model,
                                                         const std::string& name,
                                                         host::WriteAsOneRelationPtr& obj) override;
  // Unlike the other methods, this one takes name and in_abort by non-const reference, so the
  // caller must pass variables and may find them changed afterwards. The item arrives as a plain
  // ItemPtr rather than a MethodPtr.
  void ExecuteMethodBody(const host::KernelPtr& kernel, const host::ComponentModelPtr& model, std::string& name,
                         host::ItemPtr& obj, host::VBool& in_abort) override;
  host::VBool ComputeMethodValidity(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                    const std::string& name, host::MethodPtr& obj) override;
  host::VariablePtr ComputeVarType(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                   const std::string& name, host::VariablePtr& obj) override;
  host::VBool ComputeVarValidity(const host::KernelPtr& kernel, const host::ComponentModelPtr& model,
                                 const std::string& name, host::VariablePtr& obj) override;

 private:
  // Not owned. It binds once at construction and cannot be reseated.
  host::IHostFactory& factory_;
};

}  // namespace vlk::component
