// The variable catalogue: one span of rows per area, and the whole table in
// registration order.
#pragma once

#include <cstddef>
#include <span>

#include "variables/entry.h"

namespace vlk::variables {

// Areas, each in its own source.
std::span<const Entry> HartEntries();        // universal and common-practice variables, code tables
std::span<const Entry> ParameterEntries();   // operation, setup, output and display parameters
std::span<const Entry> MeasuredEntries();    // measured values, diagnostics, echo processing, service data
std::span<const Entry> TableEntries();       // linearisation and dip-table variables
std::span<const Entry> FrameworkEntries();   // framework, local and display-visibility variables

inline constexpr std::size_t kVariableCount = 483;

// The row at registration position `pos` (0-based), or null while no area
// provides it.
const Entry* EntryAt(std::size_t pos);

}  // namespace vlk::variables
