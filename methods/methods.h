// Method routines, reached by the dispatch of component/. `pos` is the
// method's position in the registration order (0..49).
#pragma once

#include <cstddef>
#include <string>

#include "component/context.h"

namespace vlk::methods {

void ComputeAttrs(const Context& ctx, std::size_t pos, const host::MethodPtr& obj);
void ComputeValidity(const Context& ctx, std::size_t pos, const host::MethodPtr& obj);
// Runs the body. `name`, `obj` and `in_abort` are the caller's, passed on by
// reference; the body never writes `in_abort`.
void ExecuteBody(const Context& ctx, std::size_t pos, std::string& name, host::ItemPtr& obj,
                 host::VBool& in_abort);

}  // namespace vlk::methods
