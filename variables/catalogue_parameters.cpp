// Catalogue: operation, setup, output and display parameters.
#include "variables/catalogue.h"

namespace vlk::variables {

std::span<const Entry> ParameterEntries() { return {}; }

}  // namespace vlk::variables
