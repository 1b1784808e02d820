// The item registry: the names of all 709 items, per kind, in registration
// order.
#pragma once

#include <span>
#include <string_view>

#include "host/item_model.h"

namespace vlk::component {

// Names of one kind in registration order; empty for edit displays and
// write-as-one relations, of which the component has none.
std::span<const std::string_view> Names(host::ItemKind kind);

}  // namespace vlk::component
