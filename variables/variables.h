// Variable routines, reached by the dispatch of component/. `pos` is the
// variable's position in the registration order (0..482).
#pragma once

#include <cstddef>

#include "component/context.h"

namespace vlk::variables {

// The attribute routine: fills the whole record in the variable's own order.
void ComputeAttrs(const Context& ctx, std::size_t pos, const host::VariablePtr& obj);
// The validity routine: recomputes validity for the variables that have a
// rule, does nothing for the others.
void ComputeValidity(const Context& ctx, std::size_t pos, const host::VariablePtr& obj);

}  // namespace vlk::variables
