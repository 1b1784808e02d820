// The whole variable table, assembled once from the areas in registration
// order.
#include "variables/catalogue.h"

#include <array>

namespace vlk::variables {
namespace {

using Table = std::array<const Entry*, kVariableCount>;

Table Assemble() {
  Table table{};
  for (auto area : {HartEntries(), ParameterEntries(), MeasuredEntries(), TableEntries(), FrameworkEntries()}) {
    for (const Entry& e : area) {
      // Positions are 1-based; rows out of range are reported by the catalogue
      // test, never placed.
      if (e.position >= 1 && e.position <= kVariableCount) table[e.position - 1] = &e;
    }
  }
  return table;
}

}  // namespace

const Entry* EntryAt(std::size_t pos) {
  static const Table table = Assemble();
  return pos < table.size() ? table[pos] : nullptr;
}

}  // namespace vlk::variables
