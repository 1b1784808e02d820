// Catalogue: measured values, diagnostics, echo processing and service data.
#include "variables/catalogue.h"

namespace vlk::variables {

std::span<const Entry> MeasuredEntries() { return {}; }

}  // namespace vlk::variables
