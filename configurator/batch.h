// A batch of writes given together (ddhost set, the page's changes bar):
// unit variables go before the other values, so that a value given beside a new unit is in
// that unit whatever the order it was given in; and every value is checked
// before the first write, one in a unit the batch changes against its range
// in that unit.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "configurator/session.h"

namespace vlk::configurator {

// The order to write `names` in, as their indexes: access codes where they
// were given (an unlock before what it opens, a lock after), and in the
// other places unit variables first, then the rest as given.
std::vector<std::size_t> BatchOrder(Session& session, const std::vector<std::string>& names);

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

}  // namespace vlk::configurator
