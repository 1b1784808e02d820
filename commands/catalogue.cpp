// The command lookup, derived once from the command set.
#include "commands/catalogue.h"

#include <algorithm>
#include <vector>

#include "commands/command_model.h"

namespace vlk::commands {
namespace {

// The entries' transaction spans view the inner vectors of `transactions`, so both must live in
// the same Table.
struct Table {
  std::vector<std::vector<std::int32_t>> transactions;
  std::vector<CommandInfo> entries;
};

const Table& TheTable() {
  // Built on the first call and kept for the rest of the program.
  static const Table table = [] {
    Table t;
    const auto set = detail::CommandSet();
    t.transactions.reserve(set.size());
    t.entries.reserve(set.size());
    for (const detail::Command& cmd : set) {
      auto& numbers = t.transactions.emplace_back();
      for (const detail::Transaction& tx : cmd.transactions) numbers.push_back(tx.number);
      // `numbers` becomes a span over the inner vector just filled.
      t.entries.push_back({cmd.number, cmd.name, cmd.operation, numbers});
    }
    return t;
  }();
  return table;
}

}  // namespace

bool CommandInfo::HasTransaction(std::int32_t transaction) const {
  return std::find(transactions.begin(), transactions.end(), transaction) != transactions.end();
}

std::span<const CommandInfo> Catalogue() { return TheTable().entries; }

// A linear scan that returns the first match in registration order.
const CommandInfo* FindByNumber(std::int32_t number) {
  for (const CommandInfo& info : Catalogue()) {
    if (info.number == number) return &info;
  }
  return nullptr;
}

// Compares names exactly, with no case folding.
const CommandInfo* FindByName(std::string_view name) {
  for (const CommandInfo& info : Catalogue()) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

}  // namespace vlk::commands
