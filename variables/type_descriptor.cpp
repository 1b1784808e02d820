// The type group: fills the descriptor a variable's record holds (a fresh
// one for floats and signed integers), per type code.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "host/component.h"
#include "variables/interpreter.h"

namespace vlk::variables::detail {
namespace {

// Every failure in this file surfaces as host::HostError carrying the text, so a caller sees one
// exception type both for a malformed record and for a reference that does not resolve.
[[noreturn]] void Fail(const std::string& what) { throw host::HostError(what); }

// Used for the codes whose record must already hold a descriptor; a null one is an error here
// rather than being replaced, unlike FreshSpec.
host::TypeSpecPtr HeldSpec(const host::VariablePtr& var) {
  auto spec = var->TypeSpec();
  if (!spec) Fail("variable record holds no type descriptor");
  return spec;
}

// The new descriptor is attached to the variable before any step fills it, so every later step
// writes into the descriptor the record itself holds.
host::TypeSpecPtr FreshSpec(const Reader& r, const host::VariablePtr& var) {
  auto spec = r.context().factory.NewTypeSpec();
  var->TypeSpec(spec);
  return spec;
}

// Int16 can be narrowed back safely because Limit picks Int16 only for values in -32768..32767: a
// max of 10000 becomes a 2-byte Integer and 100000 a Long. A rule is evaluated at this moment,
// reading the variables it follows. None gives an empty Variant.
host::Variant LimitValue(const Reader& r, const Limit& limit) {
  switch (limit.kind) {
    case Limit::Kind::Int16: return host::Variant::Integer(static_cast<std::int16_t>(limit.integer));
    case Limit::Kind::Int32: return host::Variant::Long(limit.integer);
    case Limit::Kind::Real: return host::Variant::Double(limit.real);
    case Limit::Kind::Rule: return limit.rule(r);
    case Limit::Kind::None: break;
  }
  return {};
}

// A rule takes precedence over the text. The result is copied into a std::string because the rule
// hands back only a string_view.
std::string FormatText(const Reader& r, const Format& f) {
  return std::string(f.rule ? f.rule(r) : f.text);
}

// Scaling factor, default formats, numeric option, then the variable's own
// formats and range: the steps shared by the numeric codes.
void NumericSteps(const Reader& r, const Type& type, const host::TypeSpecPtr& spec) {
  // The defaults are written first and overwritten only when the row sets a format, which is how
  // an unset format keeps "%G". Min and max go to slot 0, and an unset limit is not written at
  // all.
  spec->ScalingFactor(host::Variant::Integer(1));
  spec->DisplayFormat("%G");
  spec->EditFormat("%G");
  spec->NumericOption(0);
  if (type.display.set) spec->DisplayFormat(FormatText(r, type.display));
  if (type.edit.set) spec->EditFormat(FormatText(r, type.edit));
  if (type.min.kind != Limit::Kind::None) spec->MinValue(0, LimitValue(r, type.min));
  if (type.max.kind != Limit::Kind::None) spec->MaxValue(0, LimitValue(r, type.max));
}

// The description of entry `value` of the lender's enumeration, read now
// through the kernel.
std::string BorrowedDescription(const Reader& r, std::string_view lender, std::int32_t value) {
  // The lender is resolved by name on every call, so the borrowed text is whatever its descriptor
  // holds now. Each broken link in the chain (no resolution, no item, no variable view, no
  // descriptor, no entry for `value`) fails with its own message.
  auto ref = NewRef(r.context().factory, lender, host::ItemKind::Variable);
  auto resolved = r.context().kernel->ResolveVariable(ref);
  if (!resolved) Fail("variable " + std::string(lender) + " did not resolve");
  auto item = resolved->AsItem();
  auto var = item ? item->AsVariable() : nullptr;
  auto spec = var ? var->TypeSpec() : nullptr;
  if (!spec) Fail("variable " + std::string(lender) + " has no type descriptor");
  auto entry = spec->EnumValue(value);
  if (!entry)
    Fail("variable " + std::string(lender) + " has no enumeration entry " + std::to_string(value) + " to lend");
  return entry->Description();
}

// Starts from 0, so an empty list, or one holding only negative values, gives 0. For example
// kLengthUnits {45, 44, 49, 47} gives 49.
std::int32_t LargestValue(std::span<const Enum> enums) {
  std::int32_t largest = 0;
  for (const Enum& e : enums) largest = std::max(largest, e.value);
  return largest;
}

// Starts from 0 like LargestValue: masks 1, 2 and 8 give 8.
std::int32_t LargestMask(std::span<const Bit> bits) {
  std::int32_t largest = 0;
  for (const Bit& b : bits) largest = std::max(largest, b.mask);
  return largest;
}

void EnumSteps(const Reader& r, const Type& type, const host::TypeSpecPtr& spec) {
  auto& factory = r.context().factory;
  spec->TypeCode(static_cast<std::int32_t>(Code::Enum));
  spec->Size(type.size);
  // The maximum is taken over every listed entry, including those whose condition skips them right
  // now, so it does not change with the condition.
  spec->MaxEnumValue(LargestValue(type.enums));
  for (const Enum& e : type.enums) {
    // The condition is evaluated on each fill; while it is false, the entry is left out of the
    // descriptor altogether.
    if (e.when && !e.when(r)) continue;
    auto entry = factory.NewEnumValue();
    entry->Value(e.value);
    // An entry with its own text carries its own help. A borrowed entry takes only the lender's
    // description and gets an empty help.
    if (e.lender.empty()) {
      entry->Description(std::string(e.description));
      entry->Help(std::string(e.help));
    } else {
      entry->Description(BorrowedDescription(r, e.lender, e.value));
      entry->Help("");
    }
    spec->EnumValue(e.value, entry);
  }
}

void BitEnumSteps(const Reader& r, const Type& type, const host::TypeSpecPtr& spec) {
  auto& factory = r.context().factory;
  spec->TypeCode(static_cast<std::int32_t>(Code::BitEnum));
  // Always 1 for a bit enumeration, whatever type.size holds.
  spec->Size(1);
  spec->MaxBitValue(LargestMask(type.bits));
  for (const Bit& b : type.bits) {
    auto bit = factory.NewBitEnumValue();
    bit->Value(b.mask);
    bit->Description(b.lender.empty() ? std::string(b.description) : BorrowedDescription(r, b.lender, b.mask));
    bit->Help("");
    // Actions and functional class are cleared for every bit, whatever the descriptor held before.
    bit->Actions(nullptr);
    bit->FunctionalClass(nullptr);
    // The output class list is attached to the status class before any flag is set. An output
    // class is added only when the bit names one, so the list may stay empty.
    if (b.status_class) {
      auto status = factory.NewStatusClass();
      auto outputs = factory.NewOutputClassList();
      status->OutputClasses(outputs);
      bit->StatusClass(status);
      // Each listed flag is set true, in the listed order; flags that are not listed stay as the
      // new status class has them.
      for (std::uint8_t f : b.status.view()) status->Flag(f, true);
      if (b.output) {
        auto cls = factory.NewOutputClass();
        cls->Kind(b.output->kind);
        cls->Flag(0, b.output->flag0);
        cls->Flag(1, b.output->flag1);
        outputs->Add(cls);
      }
    } else {
      bit->StatusClass(nullptr);
    }
    spec->BitEnumValue(b.mask, bit);
  }
}

// The allowed indexes are those of the array's elements at this moment, read
// back through the descriptor.
void IndexSteps(const Reader& r, const Type& type, const host::TypeSpecPtr& spec) {
  auto& factory = r.context().factory;
  spec->TypeCode(static_cast<std::int32_t>(Code::Index));
  spec->Size(type.size);
  // The array is resolved afresh on each fill, so the allowed indexes follow its elements at this
  // moment.
  auto array = r.context().kernel->ResolveArray(NewRef(factory, type.array, host::ItemKind::ItemArray));
  if (!array) Fail("item array " + std::string(type.array) + " did not resolve");
  auto view = array->AsItem();
  // A resolved item without an array view stores null here. The check after reading the view back
  // catches that case as well as a descriptor that did not keep it.
  spec->IndexedArray(view ? view->AsArray() : nullptr);
  // A new, empty index list replaces any earlier one before the elements are added.
  spec->IndexValues(factory.NewIndexList());
  auto indexed = spec->IndexedArray();
  if (!indexed) Fail("item array " + std::string(type.array) + " offers no array view");
  // An array whose element list is unset has no elements.
  auto elements = indexed->Elements();
  if (!elements) return;
  const std::int32_t count = elements->Count();
  for (std::int32_t i = 0; i < count; ++i) {
    auto element = elements->Item(i);
    if (!element) Fail("item array " + std::string(type.array) + " has an empty element slot");
    const std::int32_t index = element->Index();
    // The range is checked before narrowing: an element index of 40000 fails instead of wrapping.
    if (index < -32768 || index > 32767)
      Fail("item array " + std::string(type.array) + " element index " + std::to_string(index) +
           " does not fit a 2-byte index");
    spec->IndexValues()->Add(host::Variant::Integer(static_cast<std::int16_t>(index)));
  }
}

}  // namespace

void FillType(const Reader& r, const Type& type, const host::VariablePtr& var) {
  // Only Float and Signed get a fresh descriptor; every other code requires the one the record
  // holds. Float writes no size, and String and Date write only their code and size. A code value
  // the switch does not list writes nothing.
  switch (type.code) {
    case Code::Float: {
      auto spec = FreshSpec(r, var);
      spec->TypeCode(static_cast<std::int32_t>(Code::Float));
      NumericSteps(r, type, spec);
      break;
    }
    case Code::Signed: {
      auto spec = FreshSpec(r, var);
      spec->TypeCode(static_cast<std::int32_t>(Code::Signed));
      spec->Size(type.size);
      NumericSteps(r, type, spec);
      break;
    }
    case Code::Unsigned: {
      auto spec = HeldSpec(var);
      spec->TypeCode(static_cast<std::int32_t>(Code::Unsigned));
      spec->Size(type.size);
      NumericSteps(r, type, spec);
      break;
    }
    case Code::Enum: EnumSteps(r, type, HeldSpec(var)); break;
    case Code::BitEnum: BitEnumSteps(r, type, HeldSpec(var)); break;
    case Code::Index: IndexSteps(r, type, HeldSpec(var)); break;
    case Code::String:
    case Code::Date: {
      auto spec = HeldSpec(var);
      spec->TypeCode(static_cast<std::int32_t>(type.code));
      spec->Size(type.size);
      break;
    }
  }
}

}  // namespace vlk::variables::detail
