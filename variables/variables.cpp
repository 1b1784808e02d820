/*
 * Looks up a variable's catalogue row by its registration position and hands it, with a Reader
 * over the context, to the interpreter. ComputeAttrs fills the whole record; ComputeValidity fills
 * only the validity group. A position with no row is quietly ignored, but a row given a null
 * record is an error.
 */
#include "variables/variables.h"

#include <stdexcept>
#include <string>

#include "variables/catalogue.h"
#include "variables/interpreter.h"

namespace vlk::variables {

void ComputeAttrs(const Context& ctx, std::size_t pos, const host::VariablePtr& obj) {
  const Entry* entry = EntryAt(pos);
  if (!entry) return;
  if (!obj) throw std::invalid_argument("ComputeVarAttrs: no variable record given for " + std::string(entry->name));
  detail::FillAttributes(Reader(ctx), *entry, obj);
}

void ComputeValidity(const Context& ctx, std::size_t pos, const host::VariablePtr& obj) {
  const Entry* entry = EntryAt(pos);
  if (!entry) return;
  if (!obj) throw std::invalid_argument("ComputeVarValidity: no variable record given for " + std::string(entry->name));
  detail::FillValidity(Reader(ctx), *entry, obj);
}

}  // namespace vlk::variables
