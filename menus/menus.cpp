#include "menus/menus.h"

namespace vlk::menus {

void ComputeAttrs(const Context&, std::size_t, const host::MenuPtr&) {}

}  // namespace vlk::menus
