// Catalogue: framework, local and display-visibility variables.
#include "variables/catalogue.h"

namespace vlk::variables {

std::span<const Entry> FrameworkEntries() { return {}; }

}  // namespace vlk::variables
