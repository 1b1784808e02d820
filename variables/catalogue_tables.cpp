// Catalogue: linearisation and dip-table variables.
#include "variables/catalogue.h"

namespace vlk::variables {

std::span<const Entry> TableEntries() { return {}; }

}  // namespace vlk::variables
