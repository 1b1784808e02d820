/*
 * On the first Find, builds one hash table per item kind from Names(kind), mapping each name to
 * its position. Each Find then needs a single lookup, and it returns nothing for kinds at or past
 * kKinds and for unknown names.
 */
#include "component/dispatch.h"

#include <array>
#include <unordered_map>

#include "component/registry.h"

namespace vlk::component {
namespace {

constexpr std::size_t kKinds = 10;

using Table = std::unordered_map<std::string_view, std::size_t>;

Table Build(host::ItemKind kind) {
  Table table;
  auto names = Names(kind);
  table.reserve(names.size());
  // emplace leaves an existing key untouched, so a repeated name keeps its first position.
  for (std::size_t i = 0; i < names.size(); ++i) table.emplace(names[i], i);
  return table;
}

const std::array<Table, kKinds>& Tables() {
  static const std::array<Table, kKinds> tables = [] {
    std::array<Table, kKinds> t;
    for (std::size_t k = 0; k < kKinds; ++k) t[k] = Build(static_cast<host::ItemKind>(k));
    return t;
  }();
  return tables;
}

}  // namespace

std::optional<std::size_t> Find(host::ItemKind kind, std::string_view name) {
  const auto k = static_cast<std::size_t>(kind);
  if (k >= kKinds) return std::nullopt;
  const Table& table = Tables()[k];
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace vlk::component
