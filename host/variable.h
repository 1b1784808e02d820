// Variables: the attribute record, class flags and the type descriptor with
// its enumeration, bit-enumeration, status-class and index-list objects.
//
// The host creates IVariable objects for registration and hands them in as
// Obj; the component fills them through the setters below. Getters exist for
// the host's own use and for the few reads the component makes (TypeSpec,
// Value of other variables, Validity read back).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/item_model.h"

namespace vlk::host {

class ITypeSpec;
class IItemArray;

// A fixed set of Boolean flags addressed by index (13 for variables).
class IClassFlags : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IClassFlags"; }
  virtual bool Flag(std::int32_t index) const = 0;
  virtual void Flag(std::int32_t index, bool value) = 0;
};
using ClassFlagsPtr = std::shared_ptr<IClassFlags>;

class IVariable : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IVariable"; }
  virtual ItemRefPtr Reference() const = 0;
  virtual void Reference(const ItemRefPtr& ref) = 0;
  virtual ItemPtr AsItem() = 0;

  virtual std::string Label() const = 0;
  virtual void Label(const std::string& text) = 0;
  virtual std::string Help() const = 0;
  virtual void Help(const std::string& text) = 0;
  virtual std::string ConstantUnit() const = 0;
  virtual void ConstantUnit(const std::string& text) = 0;
  // The record's own flag set; never null.
  virtual ClassFlagsPtr ClassFlags() = 0;
  // 0 = may be written, 1 = may be read.
  virtual bool Handling(std::int32_t index) const = 0;
  virtual void Handling(std::int32_t index, bool value) = 0;
  virtual bool Validity() const = 0;
  virtual void Validity(bool value) = 0;
  // The descriptor the record holds (a host-made one on a fresh record).
  virtual std::shared_ptr<ITypeSpec> TypeSpec() = 0;
  virtual void TypeSpec(const std::shared_ptr<ITypeSpec>& spec) = 0;
  virtual ItemRefListPtr PostEditActions() const = 0;
  virtual void PostEditActions(const ItemRefListPtr& list) = 0;
  virtual ItemRefListPtr PostReadActions() const = 0;
  virtual void PostReadActions(const ItemRefListPtr& list) = 0;
  virtual ItemRefListPtr PostWriteActions() const = 0;
  virtual void PostWriteActions(const ItemRefListPtr& list) = 0;
  // Current value, held by the host. The component only reads it.
  virtual Variant Value() const = 0;
  virtual void Value(const Variant& value) = 0;
};
using VariablePtr = std::shared_ptr<IVariable>;

class IEnumValue : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IEnumValue"; }
  virtual std::int32_t Value() const = 0;
  virtual void Value(std::int32_t v) = 0;
  virtual std::string Description() const = 0;
  virtual void Description(const std::string& text) = 0;
  virtual std::string Help() const = 0;
  virtual void Help(const std::string& text) = 0;
};
using EnumValuePtr = std::shared_ptr<IEnumValue>;

class IOutputClass : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IOutputClass"; }
  virtual std::int16_t Kind() const = 0;
  virtual void Kind(std::int16_t kind) = 0;
  virtual bool Flag(std::int32_t index) const = 0;
  virtual void Flag(std::int32_t index, bool value) = 0;
};
using OutputClassPtr = std::shared_ptr<IOutputClass>;

class IOutputClassList : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IOutputClassList"; }
  virtual void Add(const OutputClassPtr& cls) = 0;
  virtual std::int32_t Count() const = 0;
  virtual OutputClassPtr Item(std::int32_t index) const = 0;
};
using OutputClassListPtr = std::shared_ptr<IOutputClassList>;

class IStatusClass : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IStatusClass"; }
  virtual bool Flag(std::int32_t index) const = 0;
  virtual void Flag(std::int32_t index, bool value) = 0;
  virtual OutputClassListPtr OutputClasses() const = 0;
  virtual void OutputClasses(const OutputClassListPtr& list) = 0;
};
using StatusClassPtr = std::shared_ptr<IStatusClass>;

class IBitEnumValue : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IBitEnumValue"; }
  virtual std::int32_t Value() const = 0;
  virtual void Value(std::int32_t mask) = 0;
  virtual std::string Description() const = 0;
  virtual void Description(const std::string& text) = 0;
  virtual std::string Help() const = 0;
  virtual void Help(const std::string& text) = 0;
  virtual ClassFlagsPtr FunctionalClass() const = 0;
  virtual void FunctionalClass(const ClassFlagsPtr& flags) = 0;
  virtual StatusClassPtr StatusClass() const = 0;
  virtual void StatusClass(const StatusClassPtr& cls) = 0;
  virtual ItemRefPtr Actions() const = 0;
  virtual void Actions(const ItemRefPtr& ref) = 0;
};
using BitEnumValuePtr = std::shared_ptr<IBitEnumValue>;

// Allowed indexes of an index-typed variable.
class IIndexList : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "IIndexList"; }
  virtual void Add(const Variant& index) = 0;
  virtual std::int32_t Count() const = 0;
  virtual Variant Item(std::int32_t index) const = 0;
};
using IndexListPtr = std::shared_ptr<IIndexList>;

class ITypeSpec : public IHostObject {
 public:
  std::string_view InterfaceName() const override { return "ITypeSpec"; }
  virtual std::int32_t TypeCode() const = 0;
  virtual void TypeCode(std::int32_t code) = 0;
  virtual std::int16_t Size() const = 0;
  virtual void Size(std::int16_t size) = 0;
  virtual std::int16_t NumericOption() const = 0;
  virtual void NumericOption(std::int16_t option) = 0;
  virtual Variant ScalingFactor() const = 0;
  virtual void ScalingFactor(const Variant& factor) = 0;
  virtual std::string DisplayFormat() const = 0;
  virtual void DisplayFormat(const std::string& format) = 0;
  virtual std::string EditFormat() const = 0;
  virtual void EditFormat(const std::string& format) = 0;
  // Range i (only 0 occurs); empty when unset.
  virtual Variant MinValue(std::int32_t index) const = 0;
  virtual void MinValue(std::int32_t index, const Variant& v) = 0;
  virtual Variant MaxValue(std::int32_t index) const = 0;
  virtual void MaxValue(std::int32_t index, const Variant& v) = 0;
  virtual std::int32_t MaxEnumValue() const = 0;
  virtual void MaxEnumValue(std::int32_t v) = 0;
  // Entry stored under `key`; null when there is none. Storing under an
  // existing key replaces that entry in place.
  virtual EnumValuePtr EnumValue(std::int32_t key) const = 0;
  virtual void EnumValue(std::int32_t key, const EnumValuePtr& entry) = 0;
  virtual std::int32_t MaxBitValue() const = 0;
  virtual void MaxBitValue(std::int32_t v) = 0;
  virtual BitEnumValuePtr BitEnumValue(std::int32_t key) const = 0;
  virtual void BitEnumValue(std::int32_t key, const BitEnumValuePtr& entry) = 0;
  virtual std::shared_ptr<IItemArray> IndexedArray() const = 0;
  virtual void IndexedArray(const std::shared_ptr<IItemArray>& array) = 0;
  virtual IndexListPtr IndexValues() const = 0;
  virtual void IndexValues(const IndexListPtr& list) = 0;
};
using TypeSpecPtr = std::shared_ptr<ITypeSpec>;

}  // namespace vlk::host
