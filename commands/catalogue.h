// Read-only lookup over the device's HART commands: number, item name,
// operation and transaction numbers.
//
// The frames themselves are described by the command objects the host
// computes (ComputeCmdAttrs); this lookup only says which command a number or
// a name stands for and which transactions it has. Everything here is fixed
// at build time; the entries live as long as the program.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vlk::commands {

// The command's operation as the host receives it (ICommand.Operation).
enum class Operation : std::int32_t { Read = 0, Write = 1, Command = 2 };

struct CommandInfo {
  // HART command number, 0..255.
  std::int32_t number = 0;
  // Item name, the key of ComputeCmdAttrs.
  std::string_view name;
  Operation operation = Operation::Read;
  // Transaction numbers in ascending order: {0} for a command with a single
  // transaction.
  std::span<const std::int32_t> transactions;

  bool HasTransaction(std::int32_t transaction) const;
};

// All commands in registration order, which is ascending number.
std::span<const CommandInfo> Catalogue();

// The command with this number or name, or null when the device has none.
// Names compare exactly (case-sensitive, no trimming).
const CommandInfo* FindByNumber(std::int32_t number);
const CommandInfo* FindByName(std::string_view name);

}  // namespace vlk::commands
