// A batch of writes given together (ddhost set, the page's changes bar):
// unit variables go before the other values, so that a value given beside a
// new unit is in that unit whatever the order it was given in; and every
// value is checked before the first write, one in a unit the batch changes
// against its range in that unit.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "configurator/session.h"

namespace vlk::configurator {

// The order to write `names` in, as their indexes: access codes where they
// were given (an unlock before what it opens, a lock after), and in the
// other places unit variables first, then the rest as given.
std::vector<std::size_t> BatchOrder(Session& session, const std::vector<std::string>& names);

// Checks a batch in writing order before its first write: `check` gets
// each value's index and its variable computed under the units the batch
// gives before it (the host's values in a unit the batch changes are, for
// the check, converted as the device converts them), and says what is
// wrong the way its front end does (it throws). `values` are the batch's,
// in the same order as `names`.
void CheckInOrder(Session& session, const std::vector<std::string>& names, const std::vector<host::Variant>& values,
                  const std::function<void(std::size_t, const VariableView&)>& check);

}  // namespace vlk::configurator
