// Exact-name lookup over the registry: equal length, equal characters, case
// sensitive, no trimming. The lookup cost does not grow with the table.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "host/item_model.h"

namespace vlk::component {

// Position of `name` in the registration order of `kind`, or nothing.
std::optional<std::size_t> Find(host::ItemKind kind, std::string_view name);

}  // namespace vlk::component
