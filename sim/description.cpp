/*
 * Loads the device description once into a reference host and derives from it what the simulated
 * transmitter enforces. The constructor walks the parameter array and records, for each variable
 * element, its index, wire type, write level and unit variable. It then sorts these by index and
 * maps them by name. Next it scans the bits of four transmitter-specific status bytes for A, E or
 * W codes and their failure class. RangeOf and EnumAllows first copy the caller's values into the
 * host, so ranges and entries that depend on other variables are computed against those values.
 */
#include "sim/description.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

#include "component/dispatch.h"
#include "refhost/refhost.h"
#include "relations/catalogue.h"
#include "variables/catalogue.h"

namespace vlk::sim {

namespace {

// A write rule whose unlock part the device enforces. Rules that also name a
// mode (customer-unit mode, a linearisation or dip-table state) tell the host
// when editing makes sense; the device itself asks only for the unlock level.
WriteLevel LevelOfRule(variables::Condition rule) {
  namespace r = variables::rules;
  // Rules are compared by identity against the known ones. Any other rule, including one that
  // names only a mode, falls to the User level below.
  if (rule == &r::UserLevel) return WriteLevel::User;
  if (rule == &r::ServiceLevel) return WriteLevel::Service;
  if (rule == &r::DebugLevel) return WriteLevel::Debug;
  if (rule == &r::UserLevelOrSpecialCode) return WriteLevel::UserOrWriteProtected;
  if (rule == &r::NotSpecialCode) return WriteLevel::UnlessWriteProtected;
  if (rule == &r::OverspillProtectionOff) return WriteLevel::UnlessOverspill;
  if (rule == &r::UserLevelUnlessOverspillProtected) return WriteLevel::UserUnlessOverspill;
  return WriteLevel::User;
}

// The code a status bit's description names ("A111", "E641", "W681"): the
// first letter A, E or W followed by three digits.
std::optional<std::pair<char, std::int32_t>> CodeIn(std::string_view text) {
  // Writing the bound as i + 4 <= size avoids unsigned underflow, so text shorter than four
  // characters gives nothing. For "E641 no usable echo": i is 0, nothing precedes it, 6, 4 and 1
  // are digits and a space follows, which gives ('E', 641).
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    const char c = text[i];
    if (c != 'A' && c != 'E' && c != 'W') continue;
    // A letter inside a word, as in "RE641", does not start a code.
    if (i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1]))) continue;
    const auto digit = [&](std::size_t k) { return std::isdigit(static_cast<unsigned char>(text[k])) != 0; };
    if (!digit(i + 1) || !digit(i + 2) || !digit(i + 3)) continue;
    // A fourth digit or a letter after the three, as in "E6410", rejects the match.
    if (i + 4 < text.size() && std::isalnum(static_cast<unsigned char>(text[i + 4]))) continue;
    return std::pair{c, (text[i + 1] - '0') * 100 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0')};
  }
  return std::nullopt;
}

// A status bit's byte is its position in this list, and Compute uses that position to index the
// status bytes.
constexpr const char* kStatusBytes[] = {"xmtr_specific_status_0", "xmtr_specific_status_1", "xmtr_specific_status_2",
                                        "xmtr_specific_status_3"};

}  // namespace

const char* ToString(WriteLevel level) {
  switch (level) {
    case WriteLevel::Never: return "never";
    case WriteLevel::Always: return "always";
    case WriteLevel::User: return "user";
    case WriteLevel::Service: return "service";
    case WriteLevel::Debug: return "debug";
    case WriteLevel::UserOrWriteProtected: return "user or write-protected";
    case WriteLevel::UnlessWriteProtected: return "unless write-protected";
    case WriteLevel::UnlessOverspill: return "unless overspill protection";
    case WriteLevel::UserUnlessOverspill: return "user unless overspill protection";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

std::shared_ptr<Description> Description::Shared() {
  // A function-local static is initialised once, even with concurrent first callers. Every call
  // returns the same instance, so all users share its host and whatever values Sync writes into
  // it.
  static std::shared_ptr<Description> shared = [] {
    auto host = std::make_unique<refhost::Host>(refhost::HostOptions{.record_calls = false});
    host->Attach(refhost::LinkedComponent(host->factory()));
    host->RegisterAll();
    return std::make_shared<Description>(std::move(host));
  }();
  return shared;
}

Description::Description(std::unique_ptr<refhost::Host> host) : host_(std::move(host)) {
  // The description lives as long as the transmitter: it keeps no calls and
  // none of the component's reports.
  host_->log().set_enabled(false);
  host_->set_reports_kept(0);
  // Every entry of a conditional enumeration is offered while online.
  host_->SetValue("__VLK__DTM_is_online", host::Variant::Long(1));
  // Construction fails without the parameter array. WireTypeOf can also throw for a parameter, and
  // then no Description is made.
  const auto* array = relations::FindArray(relations::kParameterArray);
  if (!array) throw std::logic_error("device description: no parameter array");
  for (const auto& e : array->elements) {
    // Only variable elements become parameters; elements of any other kind are skipped.
    if (e.kind != host::ItemKind::Variable) continue;
    Parameter p;
    p.index = e.index;
    p.name = std::string(e.item);
    p.wire = WireTypeOf(p.name);
    p.level = LevelOf(p.name);
    if (const auto* unit = relations::UnitRelationOf(p.name)) p.unit_variable = std::string(unit->unit_variable);
    parameters_.push_back(std::move(p));
  }
  // ParameterAt binary-searches by index, so the vector must be sorted. by_name_ is filled after
  // the sort so its positions refer to the sorted order.
  std::sort(parameters_.begin(), parameters_.end(), [](auto& a, auto& b) { return a.index < b.index; });
  for (std::size_t i = 0; i < parameters_.size(); ++i) by_name_.emplace(parameters_[i].name, i);
  for (std::size_t byte = 0; byte < std::size(kStatusBytes); ++byte) {
    auto spec = host_->ComputeVariable(kStatusBytes[byte])->TypeSpec();
    if (!spec) continue;
    // Masks 1, 2, 4 … 0x80 test the eight bits of a byte. A bit without an enumeration entry, or
    // without a code in its description, is dropped. The last field, which Compute reads as
    // failure, is true only when the bit has a status class whose Flag(0) is set.
    for (std::int32_t mask = 1; mask <= 0x80; mask <<= 1) {
      auto bit = spec->BitEnumValue(mask);
      if (!bit) continue;
      const auto code = CodeIn(bit->Description());
      if (!code) continue;
      const auto cls = bit->StatusClass();
      status_bits_.push_back({byte, static_cast<std::uint8_t>(mask), code->first, code->second, cls && cls->Flag(0)});
    }
  }
}

bool Description::IsUnitVariable(std::string_view name) const {
  for (const auto& relation : relations::UnitRelations())
    if (relation.unit_variable == name) return true;
  return false;
}

const StatusBit* Description::StatusBitFor(std::int32_t code, bool failure) const {
  // Returns the first bit with both the code and the class. The pointer stays valid because
  // status_bits_ is filled only in the constructor.
  for (const auto& b : status_bits_)
    if (b.code == code && b.failure == failure) return &b;
  return nullptr;
}

Description::~Description() = default;

const Parameter* Description::ParameterAt(std::int32_t index) const {
  // For an index in a gap, lower_bound lands on the next higher parameter, whose index differs, so
  // the result is null. With indexes 10 and 12, index 11 gives null.
  auto it = std::lower_bound(parameters_.begin(), parameters_.end(), index,
                             [](const Parameter& p, std::int32_t i) { return p.index < i; });
  return it != parameters_.end() && it->index == index ? &*it : nullptr;
}

const Parameter* Description::ParameterNamed(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &parameters_[it->second];
}

hart::WireType Description::WireTypeOf(const std::string& name) {
  // Only successful lookups are cached; a name that throws is looked up again on every call.
  if (auto it = wire_types_.find(name); it != wire_types_.end()) return it->second;
  if (!host_->IsVariable(name)) throw std::invalid_argument(fmt::format("device description: no variable '{}'", name));
  auto var = host_->ComputeVariable(name);
  auto spec = var->TypeSpec();
  if (!spec) throw std::invalid_argument(fmt::format("device description: '{}' has no type", name));
  auto wire = hart::WireTypeFor(name, spec->TypeCode(), spec->Size());
  if (!wire) throw std::invalid_argument("device description: " + wire.error());
  wire_types_.emplace(name, *wire);
  return *wire;
}

WriteLevel Description::LevelOf(std::string_view name) const {
  auto pos = component::Find(host::ItemKind::Variable, name);
  const variables::Entry* entry = pos ? variables::EntryAt(*pos) : nullptr;
  // A variable whose row is not known: the device asks for the user level.
  if (!entry) return WriteLevel::User;
  using Kind = variables::Handling::Kind;
  switch (entry->handling.kind) {
    case Kind::ReadOnly: return WriteLevel::Never;
    case Kind::WriteOnly:
    case Kind::ReadWrite: return WriteLevel::Always;
    case Kind::Conditional: return LevelOfRule(entry->handling.write_when);
    case Kind::NotSet: return WriteLevel::User;
  }
  return WriteLevel::User;
}

void Description::Sync(const ValueMap& values) {
  // Names that are not host variables are ignored. Written values stay in the host after the call,
  // so later queries see them unless they are overwritten.
  for (const auto& [name, value] : values)
    if (host_->IsVariable(name)) host_->SetValue(name, value);
}

Range Description::RangeOf(const std::string& name, const ValueMap& values) {
  Sync(values);
  auto spec = host_->ComputeVariable(name)->TypeSpec();
  Range r;
  // Without a type, or with a limit that does not convert to double, the Range keeps its default
  // for that side.
  if (!spec) return r;
  if (auto v = spec->MinValue(0).as_double()) r.min = *v;
  if (auto v = spec->MaxValue(0).as_double()) r.max = *v;
  return r;
}

bool Description::EnumAllows(const std::string& name, std::int64_t value, const ValueMap& values) {
  Sync(values);
  auto spec = host_->ComputeVariable(name)->TypeSpec();
  // No type, or a type code other than 4, permits any value. Values outside 0 to 0x7FFFFFFF are
  // rejected before the cast, so 0x100000001 cannot narrow to 1 and pass.
  if (!spec || spec->TypeCode() != 4) return true;
  if (value < 0 || value > 0x7FFFFFFF) return false;
  return spec->EnumValue(static_cast<std::int32_t>(value)) != nullptr;
}

}  // namespace vlk::sim
