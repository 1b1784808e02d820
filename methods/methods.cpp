/*
 * Defines ComputeAttrs, ComputeValidity and ExecuteBody with empty bodies, so each call returns
 * without touching its arguments.
 */
#include "methods/methods.h"

namespace vlk::methods {

void ComputeAttrs(const Context&, std::size_t, const host::MethodPtr&) {}
void ComputeValidity(const Context&, std::size_t, const host::MethodPtr&) {}
void ExecuteBody(const Context&, std::size_t, std::string&, host::ItemPtr&, host::VBool&) {}

}  // namespace vlk::methods
