// The boundary between host and component: the host's factory of creatable
// classes, the two interfaces the component implements (IKernelInformation,
// IDDDataModel) and the plug-in entry point.
//
// The host hands the component its factory when it creates the component; the
// component creates every host object it needs through it. Calls are made on
// one thread, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/command.h"
#include "host/item_model.h"
#include "host/menu.h"
#include "host/method.h"
#include "host/relations.h"
#include "host/variable.h"

namespace vlk::host {

// 16-bit automation Boolean: true is all bits set.
using VBool = std::int16_t;
// -1 sets all 16 bits in two's complement; a C++ true converted as it stands would be 1, not this
// value.
inline constexpr VBool kVTrue = -1;
inline constexpr VBool kVFalse = 0;

// The host's creatable classes. Every call returns a new object.
class IHostFactory {
 public:
  // The virtual destructor lets the factory be destroyed through this interface.
  virtual ~IHostFactory() = default;
  // Every object the component builds comes from one of these calls, never from its own classes.
  virtual ItemRefPtr NewItemRef() = 0;
  virtual ItemRefListPtr NewItemRefList() = 0;
  virtual CollectionPtr NewCollection() = 0;
  virtual VariablePtr NewVariable() = 0;
  virtual TypeSpecPtr NewTypeSpec() = 0;
  virtual EnumValuePtr NewEnumValue() = 0;
  virtual BitEnumValuePtr NewBitEnumValue() = 0;
  virtual StatusClassPtr NewStatusClass() = 0;
  virtual OutputClassListPtr NewOutputClassList() = 0;
  virtual OutputClassPtr NewOutputClass() = 0;
  virtual IndexListPtr NewIndexList() = 0;
  // A command tree needs several calls: the command, its transactions, a data item list and items
  // for each frame, and the response code list.
  virtual CommandPtr NewCommand() = 0;
  virtual TransactionPtr NewTransaction() = 0;
  virtual DataItemListPtr NewDataItemList() = 0;
  virtual DataItemPtr NewDataItem() = 0;
  virtual ResponseCodeListPtr NewResponseCodeList() = 0;
  virtual ResponseCodePtr NewResponseCode() = 0;
  // A menu needs the menu itself, its item list and each item, created separately.
  virtual MenuPtr NewMenu() = 0;
  virtual MenuItemListPtr NewMenuItemList() = 0;
  virtual MenuItemPtr NewMenuItem() = 0;
  virtual MethodPtr NewMethod() = 0;
  virtual StatusBytesPtr NewStatusBytes() = 0;
  virtual RefreshRelationPtr NewRefreshRelation() = 0;
  virtual UnitRelationPtr NewUnitRelation() = 0;
  virtual RelationMemberListPtr NewRelationMemberList() = 0;
  virtual ItemArrayPtr NewItemArray() = 0;
  virtual ArrayElementListPtr NewArrayElementList() = 0;
  virtual ArrayElementPtr NewArrayElement() = 0;
  virtual CollectionItemPtr NewCollectionItem() = 0;
  virtual CollectionMemberListPtr NewCollectionMemberList() = 0;
  virtual CollectionMemberPtr NewCollectionMember() = 0;
};

// An icon picture: rows top to bottom, 3 bytes (B, G, R) per pixel.
struct Picture {
  // Width and height in pixels; at 24 bits and 3 bytes per pixel, a 16 by 16 icon has 768 bytes in
  // `pixels`.
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits_per_pixel = 24;
  std::vector<std::uint8_t> pixels;
};

// The descriptive side of the component: names, icons, help file, menu entries, server path and
// name, and version, queried by the host.
class IKernelInformation {
 public:
  virtual ~IKernelInformation() = default;
  // Icons come as shared pointers to a Picture as laid out above.
  virtual std::shared_ptr<Picture> ManufacturerIcon() const = 0;
  virtual std::string ManufacturerName() const = 0;
  virtual std::shared_ptr<Picture> DeviceIcon() const = 0;
  virtual std::string DeviceName() const = 0;
  virtual std::string DeviceDescription() const = 0;
  virtual std::string ExternalHelpFile() const = 0;
  // StdMenuEntry takes a menu id, while ExtMenuEntry and GetExtMenuDescription take an index.
  virtual std::string StdMenuEntry(std::int32_t menu_id) const = 0;
  virtual std::string ExtMenuEntry(std::int32_t index) const = 0;
  // Returns nothing; the application id, name and description come back through the three
  // reference parameters.
  virtual void GetExtMenuDescription(std::int32_t index, std::int32_t& application_id, std::string& name,
                                     std::string& description) const = 0;
  virtual std::string ServerPath() const = 0;
  virtual std::string ServerName() const = 0;
  virtual std::string GetLocalVersion() const = 0;
};

// Operations in the host's declaration order. `obj` is in-out: on return it
// holds the object the operation stored (always the one passed in).
class IDDDataModel {
 public:
  // The Init calls all take the model and the command and relation lists; the Compute calls take
  // the kernel, the model and an item name.
  virtual ~IDDDataModel() = default;
  // The only operation with no parameters.
  virtual CollectionPtr GetCompilerAttrs() = 0;
  virtual void InitVariables(const ComponentModelPtr& model, const ItemRefListPtr& command_list,
                             const ItemRefListPtr& relation_list) = 0;
  virtual void InitCommands(const ComponentModelPtr& model, const ItemRefListPtr& command_list,
                            const ItemRefListPtr& relation_list) = 0;
  virtual void InitCollections(const ComponentModelPtr& model, const ItemRefListPtr& command_list,
                               const ItemRefListPtr& relation_list) = 0;
  virtual void InitMenus(const ComponentModelPtr& model, const ItemRefListPtr& command_list,
                         const ItemRefListPtr& relation_list) = 0;
  virtual void InitEditDisplays(const ComponentModelPtr& model, const ItemRefListPtr& command_list,
                                const ItemRefListPtr& relation_list) = 0;
  virtual void InitMethods(const ComponentModelPtr& model, const ItemRefListPtr& command_list,
                           const ItemRefListPtr& relation_list) = 0;
  virtual void InitRelations(const ComponentModelPtr& model, const ItemRefListPtr& command_list,
                             const ItemRefListPtr& relation_list) = 0;
  virtual void InitArrays(const ComponentModelPtr& model, const ItemRefListPtr& command_list,
                          const ItemRefListPtr& relation_list) = 0;
  // Each Compute call returns an object and also sets `obj`; per the comment above, both are the
  // object passed in.
  virtual ItemArrayPtr ComputeArrayAttrs(const KernelPtr& kernel, const ComponentModelPtr& model,
                                         const std::string& name, ItemArrayPtr& obj) = 0;
  virtual CommandPtr ComputeCmdAttrs(const KernelPtr& kernel, const ComponentModelPtr& model,
                                     const std::string& name, CommandPtr& obj) = 0;
  virtual CollectionItemPtr ComputeCollectionAttrs(const KernelPtr& kernel, const ComponentModelPtr& model,
                                                   const std::string& name, CollectionItemPtr& obj) = 0;
  virtual EditDisplayPtr ComputeEditDisplayAttrs(const KernelPtr& kernel, const ComponentModelPtr& model,
                                                 const std::string& name, EditDisplayPtr& obj) = 0;
  virtual MenuPtr ComputeMenuAttrs(const KernelPtr& kernel, const ComponentModelPtr& model,
                                   const std::string& name, MenuPtr& obj) = 0;
  virtual MethodPtr ComputeMethodAttrs(const KernelPtr& kernel, const ComponentModelPtr& model,
                                       const std::string& name, MethodPtr& obj) = 0;
  virtual RefreshRelationPtr ComputeRefreshSpecifier(const KernelPtr& kernel, const ComponentModelPtr& model,
                                                     const std::string& name, RefreshRelationPtr& obj) = 0;
  virtual UnitRelationPtr ComputeUnitSpecifier(const KernelPtr& kernel, const ComponentModelPtr& model,
                                               const std::string& name, UnitRelationPtr& obj) = 0;
  virtual VariablePtr ComputeVarAttrs(const KernelPtr& kernel, const ComponentModelPtr& model,
                                      const std::string& name, VariablePtr& obj) = 0;
  virtual WriteAsOneRelationPtr ComputeWriteAsOneSpecifier(const KernelPtr& kernel, const ComponentModelPtr& model,
                                                           const std::string& name, WriteAsOneRelationPtr& obj) = 0;
  // The name and object are non-const references, and `in_abort` is an in-out VBool, not a C++
  // bool.
  virtual void ExecuteMethodBody(const KernelPtr& kernel, const ComponentModelPtr& model, std::string& name,
                                 ItemPtr& obj, VBool& in_abort) = 0;
  // The validity answers come back as VBool, so a true result must be kVTrue.
  virtual VBool ComputeMethodValidity(const KernelPtr& kernel, const ComponentModelPtr& model,
                                      const std::string& name, MethodPtr& obj) = 0;
  virtual VariablePtr ComputeVarType(const KernelPtr& kernel, const ComponentModelPtr& model,
                                     const std::string& name, VariablePtr& obj) = 0;
  virtual VBool ComputeVarValidity(const KernelPtr& kernel, const ComponentModelPtr& model,
                                   const std::string& name, VariablePtr& obj) = 0;
};

// What the plug-in entry point hands back.
struct ComponentClasses {
  // The entry point fills both pointers in `out`, and they are shared with the host.
  std::shared_ptr<IKernelInformation> kernel_information;
  std::shared_ptr<IDDDataModel> data_model;
};

// The one exported C entry point of the component library. `factory` must
// outlive both classes. Returns 0 on success.
inline constexpr const char* kEntryPointName = "vlk_create_component";
using EntryPointFn = int (*)(IHostFactory* factory, ComponentClasses* out);

}  // namespace vlk::host
