#include "variables/variables.h"

namespace vlk::variables {

void ComputeAttrs(const Context&, std::size_t, const host::VariablePtr&) {}
void ComputeValidity(const Context&, std::size_t, const host::VariablePtr&) {}

}  // namespace vlk::variables
