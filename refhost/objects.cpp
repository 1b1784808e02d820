/*
 * Implements the host-side objects a component fills in: item references, variables with their
 * type specifications, commands, menus, methods, status bytes, relations, arrays, collections, and
 * the Factory that creates them all. Each accessor method first records the call and its arguments
 * through Rec, then reads or writes one field. Most fields are optionals, so reading one that was
 * never set gives a default (0, false, an empty string, a null pointer or an empty Variant)
 * instead of failing. Indexed flag sets are read and written through a shared helper that is given
 * the interface and operation names. Factory::New logs every creation when the core's log is
 * enabled.
 */
#include "refhost/objects.h"

namespace vlk::refhost {

// ---------------------------------------------------------------------------
// References.

void ItemRefObject::Init(const std::string& name, std::int32_t kind) {
  // Records the call with its arguments, then stores name and kind through set, the same path
  // MakeRef uses.
  Rec("Init", name, kind);
  set(name, kind);
}
std::string ItemRefObject::Name() const {
  Rec("Name");
  return name_;
}
std::int32_t ItemRefObject::Kind() const {
  Rec("Kind");
  return kind_;
}

// A null reference gives an empty name. For the host's own ItemRefObject the stored name is read
// directly, so no recorded Name() call appears in the log; any other reference is asked through
// its interface.
std::string RefName(const host::ItemRefPtr& ref) {
  if (!ref) return {};
  if (auto* own = dynamic_cast<const ItemRefObject*>(ref.get())) return own->name();
  return ref->Name();
}

// Dispatches the same way as RefName; a null reference gives kind -1.
std::int32_t RefKind(const host::ItemRefPtr& ref) {
  if (!ref) return -1;
  if (auto* own = dynamic_cast<const ItemRefObject*>(ref.get())) return own->kind();
  return ref->Kind();
}

// Uses set rather than Init, so this construction does not leave an Init entry in the log.
host::ItemRefPtr MakeRef(const CorePtr& core, std::string name, std::int32_t kind) {
  auto ref = std::make_shared<ItemRefObject>(core);
  ref->set(std::move(name), kind);
  return ref;
}

// ---------------------------------------------------------------------------
// Variables.

bool ClassFlagsObject::Flag(std::int32_t index) const {
  // The index is handed to the shared flag set together with this interface's name and the
  // operation name.
  Rec("Flag", index);
  return flags_.Read(index, InterfaceName(), "Flag");
}
void ClassFlagsObject::Flag(std::int32_t index, bool value) {
  Rec("Flag", index, value);
  flags_.Write(index, value, InterfaceName(), "Flag");
}

// An unset value reads as 0, the same as an explicit 0, so Value() alone cannot tell the two
// apart.
std::int32_t EnumValueObject::Value() const {
  Rec("Value");
  return value_.value_or(0);
}
void EnumValueObject::Value(std::int32_t v) {
  Rec("Value", v);
  value_ = v;
}
// Description and help read as empty strings until written.
std::string EnumValueObject::Description() const {
  Rec("Description");
  return description_.value_or("");
}
void EnumValueObject::Description(const std::string& text) {
  Rec("Description", text);
  description_ = text;
}
std::string EnumValueObject::Help() const {
  Rec("Help");
  return help_.value_or("");
}
void EnumValueObject::Help(const std::string& text) {
  Rec("Help", text);
  help_ = text;
}

// An output class kind reads as 0 until written.
std::int16_t OutputClassObject::Kind() const {
  Rec("Kind");
  return kind_.value_or(0);
}
void OutputClassObject::Kind(std::int16_t kind) {
  Rec("Kind", kind);
  kind_ = kind;
}
bool OutputClassObject::Flag(std::int32_t index) const {
  Rec("Flag", index);
  return flags_.Read(index, InterfaceName(), "Flag");
}
void OutputClassObject::Flag(std::int32_t index, bool value) {
  Rec("Flag", index, value);
  flags_.Write(index, value, InterfaceName(), "Flag");
}

bool StatusClassObject::Flag(std::int32_t index) const {
  Rec("Flag", index);
  return flags_.Read(index, InterfaceName(), "Flag");
}
void StatusClassObject::Flag(std::int32_t index, bool value) {
  Rec("Flag", index, value);
  flags_.Write(index, value, InterfaceName(), "Flag");
}
// Reads as null until a list is set.
host::OutputClassListPtr StatusClassObject::OutputClasses() const {
  Rec("OutputClasses");
  return output_classes_.value_or(nullptr);
}
void StatusClassObject::OutputClasses(const host::OutputClassListPtr& list) {
  Rec("OutputClasses", list);
  output_classes_ = list;
}

// The value holds a bit mask; unset reads as 0.
std::int32_t BitEnumValueObject::Value() const {
  Rec("Value");
  return value_.value_or(0);
}
void BitEnumValueObject::Value(std::int32_t mask) {
  Rec("Value", mask);
  value_ = mask;
}
std::string BitEnumValueObject::Description() const {
  Rec("Description");
  return description_.value_or("");
}
void BitEnumValueObject::Description(const std::string& text) {
  Rec("Description", text);
  description_ = text;
}
std::string BitEnumValueObject::Help() const {
  Rec("Help");
  return help_.value_or("");
}
void BitEnumValueObject::Help(const std::string& text) {
  Rec("Help", text);
  help_ = text;
}
// Functional class, status class and actions each read as null until set.
host::ClassFlagsPtr BitEnumValueObject::FunctionalClass() const {
  Rec("FunctionalClass");
  return functional_class_.value_or(nullptr);
}
void BitEnumValueObject::FunctionalClass(const host::ClassFlagsPtr& flags) {
  Rec("FunctionalClass", flags);
  functional_class_ = flags;
}
host::StatusClassPtr BitEnumValueObject::StatusClass() const {
  Rec("StatusClass");
  return status_class_.value_or(nullptr);
}
void BitEnumValueObject::StatusClass(const host::StatusClassPtr& cls) {
  Rec("StatusClass", cls);
  status_class_ = cls;
}
host::ItemRefPtr BitEnumValueObject::Actions() const {
  Rec("Actions");
  return actions_.value_or(nullptr);
}
void BitEnumValueObject::Actions(const host::ItemRefPtr& ref) {
  Rec("Actions", ref);
  actions_ = ref;
}

namespace {
// Linear search over the (index, value) pairs; the returned pointer points into the vector and
// holds only until the vector is next changed, since an insert can reallocate it.
const host::Variant* FindRange(const std::vector<std::pair<std::int32_t, host::Variant>>& v, std::int32_t index) {
  for (const auto& [i, value] : v)
    if (i == index) return &value;
  return nullptr;
}
// An existing index has its value replaced in place; a new index is inserted before the first
// larger one, so a vector filled only through here stays sorted. Example: with indices 1 and 4
// stored, putting 3 gives 1, 3, 4; putting 4 again replaces its value and leaves three entries.
void PutRange(std::vector<std::pair<std::int32_t, host::Variant>>& v, std::int32_t index, const host::Variant& value) {
  for (auto& [i, old] : v)
    if (i == index) {
      old = value;
      return;
    }
  // Equal indices returned above, so the scan stops at the first strictly larger index, or at the
  // end.
  auto pos = v.begin();
  while (pos != v.end() && pos->first < index) ++pos;
  v.insert(pos, {index, value});
}
}  // namespace

// Each getter of the type spec returns its default while the field is unset; the type code reads
// as 0.
std::int32_t TypeSpecObject::TypeCode() const {
  Rec("TypeCode");
  return type_code_.value_or(0);
}
// Every setter of the type spec also sets written_, so the spec counts as written even when the
// value written equals the default.
void TypeSpecObject::TypeCode(std::int32_t code) {
  Rec("TypeCode", code);
  type_code_ = code;
  written_ = true;
}
std::int16_t TypeSpecObject::Size() const {
  Rec("Size");
  return size_.value_or(0);
}
void TypeSpecObject::Size(std::int16_t size) {
  Rec("Size", size);
  size_ = size;
  written_ = true;
}
std::int16_t TypeSpecObject::NumericOption() const {
  Rec("NumericOption");
  return numeric_option_.value_or(0);
}
void TypeSpecObject::NumericOption(std::int16_t option) {
  Rec("NumericOption", option);
  numeric_option_ = option;
  written_ = true;
}
// An unset scaling factor reads as an empty Variant.
host::Variant TypeSpecObject::ScalingFactor() const {
  Rec("ScalingFactor");
  return scaling_factor_.value_or(host::Variant());
}
void TypeSpecObject::ScalingFactor(const host::Variant& factor) {
  Rec("ScalingFactor", factor);
  scaling_factor_ = factor;
  written_ = true;
}
std::string TypeSpecObject::DisplayFormat() const {
  Rec("DisplayFormat");
  return display_format_.value_or("");
}
void TypeSpecObject::DisplayFormat(const std::string& format) {
  Rec("DisplayFormat", format);
  display_format_ = format;
  written_ = true;
}
std::string TypeSpecObject::EditFormat() const {
  Rec("EditFormat");
  return edit_format_.value_or("");
}
void TypeSpecObject::EditFormat(const std::string& format) {
  Rec("EditFormat", format);
  edit_format_ = format;
  written_ = true;
}
// A bound never set for this index reads as an empty Variant; bounds at other indices do not fill
// in.
host::Variant TypeSpecObject::MinValue(std::int32_t index) const {
  Rec("MinValue", index);
  auto* v = FindRange(min_, index);
  return v ? *v : host::Variant();
}
// Minimum and maximum bounds are kept per index in separate sorted vectors; writing an index twice
// keeps one entry.
void TypeSpecObject::MinValue(std::int32_t index, const host::Variant& v) {
  Rec("MinValue", index, v);
  PutRange(min_, index, v);
  written_ = true;
}
host::Variant TypeSpecObject::MaxValue(std::int32_t index) const {
  Rec("MaxValue", index);
  auto* v = FindRange(max_, index);
  return v ? *v : host::Variant();
}
void TypeSpecObject::MaxValue(std::int32_t index, const host::Variant& v) {
  Rec("MaxValue", index, v);
  PutRange(max_, index, v);
  written_ = true;
}
std::int32_t TypeSpecObject::MaxEnumValue() const {
  Rec("MaxEnumValue");
  return max_enum_.value_or(0);
}
void TypeSpecObject::MaxEnumValue(std::int32_t v) {
  Rec("MaxEnumValue", v);
  max_enum_ = v;
  written_ = true;
}
// Enum entries are looked up and stored by the caller's key.
host::EnumValuePtr TypeSpecObject::EnumValue(std::int32_t key) const {
  Rec("EnumValue", key);
  return enums_.get(key);
}
void TypeSpecObject::EnumValue(std::int32_t key, const host::EnumValuePtr& entry) {
  Rec("EnumValue", key, entry);
  enums_.put(key, entry);
  written_ = true;
}
std::int32_t TypeSpecObject::MaxBitValue() const {
  Rec("MaxBitValue");
  return max_bit_.value_or(0);
}
void TypeSpecObject::MaxBitValue(std::int32_t v) {
  Rec("MaxBitValue", v);
  max_bit_ = v;
  written_ = true;
}
host::BitEnumValuePtr TypeSpecObject::BitEnumValue(std::int32_t key) const {
  Rec("BitEnumValue", key);
  return bits_.get(key);
}
void TypeSpecObject::BitEnumValue(std::int32_t key, const host::BitEnumValuePtr& entry) {
  Rec("BitEnumValue", key, entry);
  bits_.put(key, entry);
  written_ = true;
}
// Indexed array and index values read as null until set.
std::shared_ptr<host::IItemArray> TypeSpecObject::IndexedArray() const {
  Rec("IndexedArray");
  return indexed_array_.value_or(nullptr);
}
void TypeSpecObject::IndexedArray(const std::shared_ptr<host::IItemArray>& array) {
  Rec("IndexedArray", array);
  indexed_array_ = array;
  written_ = true;
}
host::IndexListPtr TypeSpecObject::IndexValues() const {
  Rec("IndexValues");
  return index_values_.value_or(nullptr);
}
void TypeSpecObject::IndexValues(const host::IndexListPtr& list) {
  Rec("IndexValues", list);
  index_values_ = list;
  written_ = true;
}

// The variable makes its own class-flag object and type spec, so ClassFlags() is never null and
// TypeSpec() is non-null until a caller replaces it.
VariableObject::VariableObject(CorePtr core)
    : ItemObject(core),
      class_flags_(std::make_shared<ClassFlagsObject>(core, 13)),
      type_spec_(std::make_shared<TypeSpecObject>(core)) {}

std::string VariableObject::Label() const {
  Rec("Label");
  return label_.value_or("");
}
void VariableObject::Label(const std::string& text) {
  Rec("Label", text);
  label_ = text;
}
std::string VariableObject::Help() const {
  Rec("Help");
  return help_.value_or("");
}
void VariableObject::Help(const std::string& text) {
  Rec("Help", text);
  help_ = text;
}
std::string VariableObject::ConstantUnit() const {
  Rec("ConstantUnit");
  return constant_unit_.value_or("");
}
void VariableObject::ConstantUnit(const std::string& text) {
  Rec("ConstantUnit", text);
  constant_unit_ = text;
}
// Returns the variable's own flag object, so writes made through it change this variable's flags.
host::ClassFlagsPtr VariableObject::ClassFlags() {
  Rec("ClassFlags");
  return class_flags_;
}
// Handling flags go through the same shared flag helper as class flags, under the operation name
// "Handling".
bool VariableObject::Handling(std::int32_t index) const {
  Rec("Handling", index);
  return handling_.Read(index, InterfaceName(), "Handling");
}
void VariableObject::Handling(std::int32_t index, bool value) {
  Rec("Handling", index, value);
  handling_.Write(index, value, InterfaceName(), "Handling");
}
// Validity has no optional; validity_written_ is what shows whether the component ever set it.
bool VariableObject::Validity() const {
  Rec("Validity");
  return validity_;
}
void VariableObject::Validity(bool value) {
  Rec("Validity", value);
  validity_ = value;
  validity_written_ = true;
}
std::shared_ptr<host::ITypeSpec> VariableObject::TypeSpec() {
  Rec("TypeSpec");
  return type_spec_;
}
// Replacing the spec detaches the one made in the constructor from this variable;
// type_spec_written_ marks that the spec was replaced.
void VariableObject::TypeSpec(const std::shared_ptr<host::ITypeSpec>& spec) {
  Rec("TypeSpec", spec);
  type_spec_ = spec;
  type_spec_written_ = true;
}
// Each post-action list reads as null until set.
host::ItemRefListPtr VariableObject::PostEditActions() const {
  Rec("PostEditActions");
  return post_edit_.value_or(nullptr);
}
void VariableObject::PostEditActions(const host::ItemRefListPtr& list) {
  Rec("PostEditActions", list);
  post_edit_ = list;
}
host::ItemRefListPtr VariableObject::PostReadActions() const {
  Rec("PostReadActions");
  return post_read_.value_or(nullptr);
}
void VariableObject::PostReadActions(const host::ItemRefListPtr& list) {
  Rec("PostReadActions", list);
  post_read_ = list;
}
host::ItemRefListPtr VariableObject::PostWriteActions() const {
  Rec("PostWriteActions");
  return post_write_.value_or(nullptr);
}
void VariableObject::PostWriteActions(const host::ItemRefListPtr& list) {
  Rec("PostWriteActions", list);
  post_write_ = list;
}
// When the core holds a transfer_values map and this variable has a reference, a value stored
// there under the reference's name wins over value_; otherwise value_ is returned.
host::Variant VariableObject::Value() const {
  Rec("Value");
  if (core_ && core_->transfer_values && reference()) {
    auto it = core_->transfer_values->find(RefName(reference()));
    if (it != core_->transfer_values->end()) return it->second;
  }
  return value_;
}
// Only value_ changes, so while transfer_values holds an entry under this variable's name a read
// still returns that entry, not the value just written.
void VariableObject::Value(const host::Variant& value) {
  Rec("Value", value);
  value_ = value;
}

// ---------------------------------------------------------------------------
// Commands.

std::int32_t DataItemObject::Type() const {
  Rec("Type");
  return type_.value_or(0);
}
void DataItemObject::Type(std::int32_t type) {
  Rec("Type", type);
  type_ = type;
}
// An unset value reads as an empty Variant and an unset reference as null.
host::Variant DataItemObject::Value() const {
  Rec("Value");
  return value_.value_or(host::Variant());
}
void DataItemObject::Value(const host::Variant& v) {
  Rec("Value", v);
  value_ = v;
}
host::ItemRefPtr DataItemObject::Reference() const {
  Rec("Reference");
  return reference_.value_or(nullptr);
}
void DataItemObject::Reference(const host::ItemRefPtr& ref) {
  Rec("Reference", ref);
  reference_ = ref;
}
std::int32_t DataItemObject::Mask() const {
  Rec("Mask");
  return mask_.value_or(0);
}
void DataItemObject::Mask(std::int32_t mask) {
  Rec("Mask", mask);
  mask_ = mask;
}
// Info and index flags read as false until written.
bool DataItemObject::InfoFlag() const {
  Rec("InfoFlag");
  return info_.value_or(false);
}
void DataItemObject::InfoFlag(bool v) {
  Rec("InfoFlag", v);
  info_ = v;
}
bool DataItemObject::IndexFlag() const {
  Rec("IndexFlag");
  return index_.value_or(false);
}
void DataItemObject::IndexFlag(bool v) {
  Rec("IndexFlag", v);
  index_ = v;
}

// A transaction number reads as 0; request and reply lists read as null until set.
std::int32_t TransactionObject::Number() const {
  Rec("Number");
  return number_.value_or(0);
}
void TransactionObject::Number(std::int32_t n) {
  Rec("Number", n);
  number_ = n;
}
host::DataItemListPtr TransactionObject::Request() const {
  Rec("Request");
  return request_.value_or(nullptr);
}
void TransactionObject::Request(const host::DataItemListPtr& list) {
  Rec("Request", list);
  request_ = list;
}
host::DataItemListPtr TransactionObject::Reply() const {
  Rec("Reply");
  return reply_.value_or(nullptr);
}
void TransactionObject::Reply(const host::DataItemListPtr& list) {
  Rec("Reply", list);
  reply_ = list;
}

// A response code's value and type read as 0 until written.
std::int32_t ResponseCodeObject::Value() const {
  Rec("Value");
  return value_.value_or(0);
}
void ResponseCodeObject::Value(std::int32_t v) {
  Rec("Value", v);
  value_ = v;
}
std::int32_t ResponseCodeObject::Type() const {
  Rec("Type");
  return type_.value_or(0);
}
void ResponseCodeObject::Type(std::int32_t t) {
  Rec("Type", t);
  type_ = t;
}
std::string ResponseCodeObject::Description() const {
  Rec("Description");
  return description_.value_or("");
}
void ResponseCodeObject::Description(const std::string& text) {
  Rec("Description", text);
  description_ = text;
}
std::string ResponseCodeObject::Help() const {
  Rec("Help");
  return help_.value_or("");
}
void ResponseCodeObject::Help(const std::string& text) {
  Rec("Help", text);
  help_ = text;
}

// The command makes its own transaction list, so Transactions() always returns a list to add to;
// response codes start unset and read as null.
CommandObject::CommandObject(CorePtr core)
    : ItemObject(core), transactions_(std::make_shared<TransactionListObject>(core)) {}

std::int32_t CommandObject::Number() const {
  Rec("Number");
  return number_.value_or(0);
}
void CommandObject::Number(std::int32_t n) {
  Rec("Number", n);
  number_ = n;
}
std::int32_t CommandObject::Operation() const {
  Rec("Operation");
  return operation_.value_or(0);
}
void CommandObject::Operation(std::int32_t op) {
  Rec("Operation", op);
  operation_ = op;
}
// Returns the command's own list, so transactions added through it belong to this command.
host::TransactionListPtr CommandObject::Transactions() {
  Rec("Transactions");
  return transactions_;
}
host::ResponseCodeListPtr CommandObject::ResponseCodes() const {
  Rec("ResponseCodes");
  return response_codes_.value_or(nullptr);
}
void CommandObject::ResponseCodes(const host::ResponseCodeListPtr& list) {
  Rec("ResponseCodes", list);
  response_codes_ = list;
}

// ---------------------------------------------------------------------------
// Menus.

host::ItemRefPtr MenuItemObject::Reference() const {
  Rec("Reference");
  return reference_.value_or(nullptr);
}
void MenuItemObject::Reference(const host::ItemRefPtr& ref) {
  Rec("Reference", ref);
  reference_ = ref;
}
// Qualifiers go through the shared flag helper under the operation name "Qualifier".
bool MenuItemObject::Qualifier(std::int32_t index) const {
  Rec("Qualifier", index);
  return qualifiers_.Read(index, InterfaceName(), "Qualifier");
}
void MenuItemObject::Qualifier(std::int32_t index, bool value) {
  Rec("Qualifier", index, value);
  qualifiers_.Write(index, value, InterfaceName(), "Qualifier");
}

std::string MenuObject::Label() const {
  Rec("Label");
  return label_.value_or("");
}
void MenuObject::Label(const std::string& text) {
  Rec("Label", text);
  label_ = text;
}
// Menu items read as null until a list is set.
host::MenuItemListPtr MenuObject::Items() const {
  Rec("Items");
  return items_.value_or(nullptr);
}
void MenuObject::Items(const host::MenuItemListPtr& list) {
  Rec("Items", list);
  items_ = list;
}

// ---------------------------------------------------------------------------
// Methods.

bool MethodClassFlagsObject::Flag(std::int32_t index) const {
  Rec("Flag", index);
  return flags_.Read(index, InterfaceName(), "Flag");
}
void MethodClassFlagsObject::Flag(std::int32_t index, bool value) {
  Rec("Flag", index, value);
  flags_.Write(index, value, InterfaceName(), "Flag");
}

// The method makes its own class-flag object, so Classes() never returns null.
MethodObject::MethodObject(CorePtr core) : ItemObject(core), classes_(std::make_shared<MethodClassFlagsObject>(core)) {}

std::string MethodObject::Label() const {
  Rec("Label");
  return label_.value_or("");
}
void MethodObject::Label(const std::string& text) {
  Rec("Label", text);
  label_ = text;
}
std::string MethodObject::Help() const {
  Rec("Help");
  return help_.value_or("");
}
void MethodObject::Help(const std::string& text) {
  Rec("Help", text);
  help_ = text;
}
host::MethodClassFlagsPtr MethodObject::Classes() {
  Rec("Classes");
  return classes_;
}
// validity_written_ records whether the component ever set validity, since the stored value alone
// cannot show it.
bool MethodObject::Validity() const {
  Rec("Validity");
  return validity_;
}
void MethodObject::Validity(bool value) {
  Rec("Validity", value);
  validity_ = value;
  validity_written_ = true;
}

// The size is the current byte count, narrowed to 32 bits.
std::int32_t StatusBytesObject::Size() const {
  Rec("Size");
  return static_cast<std::int32_t>(bytes_.size());
}
// A negative size is passed to Fail with its value. Growing fills new bytes with 0 and keeps the
// existing ones; shrinking drops bytes from the end.
void StatusBytesObject::Size(std::int32_t size) {
  Rec("Size", size);
  if (size < 0) Fail("Size", "negative size " + std::to_string(size));
  bytes_.resize(static_cast<std::size_t>(size), 0);
}
// Valid indices run from 0 to Size()-1; any other index goes to Fail with that range in the
// message. Example: with 4 bytes, index 4 reports outside 0..3; with no bytes the upper bound
// prints as -1, since the size is made signed before subtracting.
std::uint8_t StatusBytesObject::Byte(std::int32_t index) const {
  Rec("Byte", index);
  if (index < 0 || static_cast<std::size_t>(index) >= bytes_.size())
    Fail("Byte", "index " + std::to_string(index) + " outside 0.." + std::to_string(std::int64_t(bytes_.size()) - 1));
  return bytes_[static_cast<std::size_t>(index)];
}
// Writes use the same bounds check as reads.
void StatusBytesObject::Byte(std::int32_t index, std::uint8_t value) {
  Rec("Byte", index, value);
  if (index < 0 || static_cast<std::size_t>(index) >= bytes_.size())
    Fail("Byte", "index " + std::to_string(index) + " outside 0.." + std::to_string(std::int64_t(bytes_.size()) - 1));
  bytes_[static_cast<std::size_t>(index)] = value;
}

// ---------------------------------------------------------------------------
// Relations, arrays, collections.

host::RelationMemberListPtr RefreshRelationObject::Refreshed() const {
  Rec("Refreshed");
  return refreshed_.value_or(nullptr);
}
void RefreshRelationObject::Refreshed(const host::RelationMemberListPtr& list) {
  Rec("Refreshed", list);
  refreshed_ = list;
}
host::RelationMemberListPtr RefreshRelationObject::Triggers() const {
  Rec("Triggers");
  return triggers_.value_or(nullptr);
}
void RefreshRelationObject::Triggers(const host::RelationMemberListPtr& list) {
  Rec("Triggers", list);
  triggers_ = list;
}

// The unit variable reference and the variable list read as null until set.
host::ItemRefPtr UnitRelationObject::UnitVariable() const {
  Rec("UnitVariable");
  return unit_variable_.value_or(nullptr);
}
void UnitRelationObject::UnitVariable(const host::ItemRefPtr& ref) {
  Rec("UnitVariable", ref);
  unit_variable_ = ref;
}
host::RelationMemberListPtr UnitRelationObject::Variables() const {
  Rec("Variables");
  return variables_.value_or(nullptr);
}
void UnitRelationObject::Variables(const host::RelationMemberListPtr& list) {
  Rec("Variables", list);
  variables_ = list;
}

// An array element's index reads as 0 until written; reference, description and help have their
// own defaults.
std::int32_t ArrayElementObject::Index() const {
  Rec("Index");
  return index_.value_or(0);
}
void ArrayElementObject::Index(std::int32_t index) {
  Rec("Index", index);
  index_ = index;
}
host::ItemRefPtr ArrayElementObject::Reference() const {
  Rec("Reference");
  return reference_.value_or(nullptr);
}
void ArrayElementObject::Reference(const host::ItemRefPtr& ref) {
  Rec("Reference", ref);
  reference_ = ref;
}
std::string ArrayElementObject::Description() const {
  Rec("Description");
  return description_.value_or("");
}
void ArrayElementObject::Description(const std::string& text) {
  Rec("Description", text);
  description_ = text;
}
std::string ArrayElementObject::Help() const {
  Rec("Help");
  return help_.value_or("");
}
void ArrayElementObject::Help(const std::string& text) {
  Rec("Help", text);
  help_ = text;
}

std::string ItemArrayObject::Label() const {
  Rec("Label");
  return label_.value_or("");
}
void ItemArrayObject::Label(const std::string& text) {
  Rec("Label", text);
  label_ = text;
}
// Elements read as null until a list is set.
host::ArrayElementListPtr ItemArrayObject::Elements() const {
  Rec("Elements");
  return elements_.value_or(nullptr);
}
void ItemArrayObject::Elements(const host::ArrayElementListPtr& list) {
  Rec("Elements", list);
  elements_ = list;
}

// A member name reads as an empty string until written.
std::string CollectionMemberObject::Name() const {
  Rec("Name");
  return name_.value_or("");
}
void CollectionMemberObject::Name(const std::string& name) {
  Rec("Name", name);
  name_ = name;
}
host::ItemRefPtr CollectionMemberObject::Reference() const {
  Rec("Reference");
  return reference_.value_or(nullptr);
}
void CollectionMemberObject::Reference(const host::ItemRefPtr& ref) {
  Rec("Reference", ref);
  reference_ = ref;
}
std::string CollectionMemberObject::Description() const {
  Rec("Description");
  return description_.value_or("");
}
void CollectionMemberObject::Description(const std::string& text) {
  Rec("Description", text);
  description_ = text;
}
std::string CollectionMemberObject::Help() const {
  Rec("Help");
  return help_.value_or("");
}
void CollectionMemberObject::Help(const std::string& text) {
  Rec("Help", text);
  help_ = text;
}

std::string CollectionItemObject::Label() const {
  Rec("Label");
  return label_.value_or("");
}
void CollectionItemObject::Label(const std::string& text) {
  Rec("Label", text);
  label_ = text;
}
// Members read as null until a list is set.
host::CollectionMemberListPtr CollectionItemObject::Members() const {
  Rec("Members");
  return members_.value_or(nullptr);
}
void CollectionItemObject::Members(const host::CollectionMemberListPtr& list) {
  Rec("Members", list);
  members_ = list;
}

// ---------------------------------------------------------------------------
// Factory.

template <class T>
std::shared_ptr<T> Factory::New() {
  auto obj = std::make_shared<T>(core_);
  if (core_ && core_->log.enabled())
    core_->log.Record("new " + std::string(static_cast<const host::IHostObject&>(*obj).InterfaceName()),
                      nlohmann::json::array());
  return obj;
}

// Each factory method hands its object type to New and returns the result as the matching
// interface pointer.
host::ItemRefPtr Factory::NewItemRef() {
  return New<ItemRefObject>();
}
host::ItemRefListPtr Factory::NewItemRefList() {
  return New<ItemRefListObject>();
}
host::CollectionPtr Factory::NewCollection() {
  return New<CollectionObject>();
}
// A new variable already holds its own class flags and type spec from the VariableObject
// constructor.
host::VariablePtr Factory::NewVariable() {
  return New<VariableObject>();
}
host::TypeSpecPtr Factory::NewTypeSpec() {
  return New<TypeSpecObject>();
}
host::EnumValuePtr Factory::NewEnumValue() {
  return New<EnumValueObject>();
}
host::BitEnumValuePtr Factory::NewBitEnumValue() {
  return New<BitEnumValueObject>();
}
host::StatusClassPtr Factory::NewStatusClass() {
  return New<StatusClassObject>();
}
host::OutputClassListPtr Factory::NewOutputClassList() {
  return New<OutputClassListObject>();
}
host::OutputClassPtr Factory::NewOutputClass() {
  return New<OutputClassObject>();
}
host::IndexListPtr Factory::NewIndexList() {
  return New<IndexListObject>();
}
// A new command already holds its own, empty transaction list.
host::CommandPtr Factory::NewCommand() {
  return New<CommandObject>();
}
host::TransactionPtr Factory::NewTransaction() {
  return New<TransactionObject>();
}
host::DataItemListPtr Factory::NewDataItemList() {
  return New<DataItemListObject>();
}
host::DataItemPtr Factory::NewDataItem() {
  return New<DataItemObject>();
}
host::ResponseCodeListPtr Factory::NewResponseCodeList() {
  return New<ResponseCodeListObject>();
}
host::ResponseCodePtr Factory::NewResponseCode() {
  return New<ResponseCodeObject>();
}
host::MenuPtr Factory::NewMenu() {
  return New<MenuObject>();
}
host::MenuItemListPtr Factory::NewMenuItemList() {
  return New<MenuItemListObject>();
}
host::MenuItemPtr Factory::NewMenuItem() {
  return New<MenuItemObject>();
}
// A new method already holds its own class-flag object.
host::MethodPtr Factory::NewMethod() {
  return New<MethodObject>();
}
// The bytes object created here is resized through Size before Byte can reach any index.
host::StatusBytesPtr Factory::NewStatusBytes() {
  return New<StatusBytesObject>();
}
host::RefreshRelationPtr Factory::NewRefreshRelation() {
  return New<RefreshRelationObject>();
}
host::UnitRelationPtr Factory::NewUnitRelation() {
  return New<UnitRelationObject>();
}
host::RelationMemberListPtr Factory::NewRelationMemberList() {
  return New<RelationMemberListObject>();
}
host::ItemArrayPtr Factory::NewItemArray() {
  return New<ItemArrayObject>();
}
host::ArrayElementListPtr Factory::NewArrayElementList() {
  return New<ArrayElementListObject>();
}
host::ArrayElementPtr Factory::NewArrayElement() {
  return New<ArrayElementObject>();
}
host::CollectionItemPtr Factory::NewCollectionItem() {
  return New<CollectionItemObject>();
}
host::CollectionMemberListPtr Factory::NewCollectionMemberList() {
  return New<CollectionMemberListObject>();
}
host::CollectionMemberPtr Factory::NewCollectionMember() {
  return New<CollectionMemberObject>();
}

}  // namespace vlk::refhost
