/*
 * Gives commands no computed attributes: ComputeAttrs leaves every command unchanged.
 */
#include "commands/commands.h"

namespace vlk::commands {

void ComputeAttrs(const Context&, std::size_t, const host::CommandPtr&) {}

}  // namespace vlk::commands
