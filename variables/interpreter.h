// The interpreter that turns a catalogue row into host calls, group by
// group, in the row's order.
#pragma once

#include "host/variable.h"
#include "variables/conditions.h"
#include "variables/entry.h"

namespace vlk::variables::detail {

// The whole attribute record of `entry` into `var`.
void FillAttributes(const Reader& r, const Entry& entry, const host::VariablePtr& var);
// The validity group alone (nothing when the row has no validity).
void FillValidity(const Reader& r, const Entry& entry, const host::VariablePtr& var);
// The type descriptor group.
void FillType(const Reader& r, const Type& type, const host::VariablePtr& var);

}  // namespace vlk::variables::detail
