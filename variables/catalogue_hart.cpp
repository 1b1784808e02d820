// Catalogue: HART universal and common-practice variables and the HART code tables.
#include "variables/catalogue.h"

namespace vlk::variables {

std::span<const Entry> HartEntries() { return {}; }

}  // namespace vlk::variables
