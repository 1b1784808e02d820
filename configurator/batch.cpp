#include "configurator/batch.h"

#include <algorithm>
#include <memory>

#include "sim/units.h"

namespace vlk::configurator {

std::vector<std::size_t> BatchOrder(Session& s, const std::vector<std::string>& names) {
  std::vector<std::size_t> order(names.size()), others;
  for (std::size_t i = 0; i < names.size(); ++i) {
    order[i] = i;
    if (!IsAccessCodeVariable(names[i])) others.push_back(i);
  }
  auto slots = others;
  std::stable_partition(others.begin(), others.end(),
                        [&](std::size_t i) { return s.IsVariable(names[i]) && !s.VariablesWithUnit(names[i]).empty(); });
  for (std::size_t k = 0; k < slots.size(); ++k) order[slots[k]] = others[k];
  return order;
}

namespace {

// The host's values as they will be once `unit_variable` holds `unit`: the
// unit, and the values in it converted as the device converts them (the
// same lengths in the new unit), so that ranges computed now are the new
// unit's. The host's values come back when it goes; what is known stays.
class UnitPreview {
 public:
  UnitPreview(Session& session, const std::string& unit_variable, const host::Variant& unit);
  ~UnitPreview();
  UnitPreview(const UnitPreview&) = delete;
  UnitPreview& operator=(const UnitPreview&) = delete;

 private:
  Session& s_;
  std::vector<std::pair<std::string, host::Variant>> was_;
};

UnitPreview::UnitPreview(Session& s, const std::string& unit_variable, const host::Variant& unit) : s_(s) {
  const host::Variant now = s.host().Value(unit_variable);
  const auto* from = now.as_int() ? sim::units::Find(*now.as_int()) : nullptr;
  const auto* to = unit.as_int() ? sim::units::Find(*unit.as_int()) : nullptr;
  was_.emplace_back(unit_variable, now);
  s.host().SetValue(unit_variable, unit);
  if (!sim::units::Convertible(from, to) || from == to) return;
  for (const auto& name : s.VariablesWithUnit(unit_variable)) {
    const host::Variant old = s.host().Value(name);
    const auto number = old.as_double();
    if (!number) continue;
    was_.emplace_back(name, old);
    s.host().SetValue(name, host::Variant::Double(sim::units::FromBase(sim::units::ToBase(*number, from), to)));
  }
}

UnitPreview::~UnitPreview() {
  for (auto it = was_.rbegin(); it != was_.rend(); ++it) {
    try {
      s_.host().SetValue(it->first, it->second);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

void CheckInOrder(Session& s, const std::vector<std::string>& names, const std::vector<host::Variant>& values,
                  const std::function<void(std::size_t, const VariableView&)>& check) {
  std::vector<std::unique_ptr<UnitPreview>> units;
  for (std::size_t i = 0; i < names.size(); ++i) {
    check(i, s.Describe(names[i], false));
    if (!s.VariablesWithUnit(names[i]).empty()) units.push_back(std::make_unique<UnitPreview>(s, names[i], values[i]));
  }
}

}  // namespace vlk::configurator
