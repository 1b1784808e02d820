// Command routines, reached by the dispatch of component/. `pos` is the
// command's position in the registration order (0..24).
#pragma once

#include <cstddef>

#include "component/context.h"

namespace vlk::commands {

void ComputeAttrs(const Context& ctx, std::size_t pos, const host::CommandPtr& obj);

}  // namespace vlk::commands
