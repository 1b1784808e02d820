// Menu routines, reached by the dispatch of component/. `pos` is the menu's
// position in the registration order (0..66).
#pragma once

#include <cstddef>

#include "component/context.h"

namespace vlk::menus {

void ComputeAttrs(const Context& ctx, std::size_t pos, const host::MenuPtr& obj);

}  // namespace vlk::menus
