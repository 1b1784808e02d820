/*
 * Describes the device's two tables by one fixed spec each and derives every point, method and
 * callback name from the spec's suffix. The TableOf functions map such a name back to its table.
 * ViewTable builds a TableView from the values the host holds, labelling each axis and giving its
 * unit through Axis and UnitOf. PutPoints stores points in the host before the write method sends
 * them.
 */
#include "configurator/tables.h"

#include <fmt/format.h>

#include "configurator/text.h"

namespace vlk::configurator {
namespace {

// Spec indexes this array by kind, Linearisation at 0 and Dip at 1, so the order must stay. The
// dip table's X and Y both take the distance unit.
constexpr std::array<TableSpec, 2> kTables = {{
    {TableKind::Linearisation, "StdLin", "progress.table.lin", "LinTypeX_StdLin", "LinTypeY_StdLin",
     "LocalDistanceUnit_LinTbl", "DistanceUnit", "LocalCustomerUnit_StdLin", "CustomerUnit"},
    {TableKind::Dip, "DipTbl", "progress.table.dip", "LinTypeX_DipTbl", "LinTypeY_DipTbl", "LocalDistanceUnit_DipTbl",
     "DistanceUnit", "LocalDistanceUnit_DipTbl", "DistanceUnit"},
}};

// A value that is not a number counts as zero, so text or empty points do not extend the used
// part.
bool IsZero(const host::Variant& v) {
  const auto d = v.as_double();
  return !d || *d == 0;
}

// The text of the entry a unit variable holds, the local copy first.
std::pair<std::string, std::string> UnitOf(Session& s, std::string_view local, std::string_view device) {
  // The local variable wins when it exists and its value matches an entry; otherwise the device's
  // variable is tried. With neither, both texts are empty.
  for (auto name : {local, device}) {
    const std::string n(name);
    if (!s.IsVariable(n)) continue;
    const auto v = s.Describe(n, false);
    const auto code = s.Value(n).as_int();
    // The same index gives the session-language text from v.entries and the all-language text from
    // v.type.entries.
    for (std::size_t i = 0; i < v.entries.size(); ++i)
      if (code && v.entries[i].value == *code) return {v.entries[i].text, v.type.entries[i].text};
  }
  return {};
}

TableAxis Axis(Session& s, TableKind kind, char axis) {
  const auto& spec = Spec(kind);
  TableAxis a;
  // Any axis other than 'X' is treated as 'Y'.
  const std::string name(axis == 'X' ? spec.axis_x : spec.axis_y);
  if (s.IsVariable(name)) {
    a.label = s.Describe(name, false).label;
    a.label_all = s.TextsOf(name, host::ItemKind::Variable).label;
  }
  std::tie(a.unit, a.unit_all) =
      UnitOf(s, axis == 'X' ? spec.unit_x : spec.unit_y, axis == 'X' ? spec.device_unit_x : spec.device_unit_y);
  // Point 0's display format stands for all 32 points of the axis.
  const auto point = PointName(kind, axis, 0);
  if (s.IsVariable(point)) a.format = s.Describe(point, false).display_format;
  return a;
}

}  // namespace

const std::array<TableSpec, 2>& Tables() {
  return kTables;
}

// Any kind other than Linearisation gives the dip table.
const TableSpec& Spec(TableKind kind) {
  return kTables[kind == TableKind::Linearisation ? 0 : 1];
}

std::string PointName(TableKind kind, char axis, int k) {
  // PointName(Dip, 'Y', 7) gives "YValue07_DipTbl".
  return fmt::format("{}Value{:02d}_{}", axis, k, Spec(kind).suffix);
}

void PutPoints(Session& s, TableKind kind, const std::vector<std::pair<std::string, host::Variant>>& points) {
  for (const auto& [name, value] : points) s.SetHostValue(name, value);
  // Forgetting the held value makes the session read CustomerUnit from the device again when the
  // linearisation method takes it.
  if (kind == TableKind::Linearisation && s.IsVariable("CustomerUnit")) s.Forget("CustomerUnit");
}

std::vector<std::string> PointNames(TableKind kind) {
  std::vector<std::string> names;
  // X0, Y0, X1, Y1 and so on: 64 names in all.
  for (int k = 0; k < kTablePoints; ++k)
    for (char axis : {'X', 'Y'}) names.push_back(PointName(kind, axis, k));
  return names;
}

std::string ReadMethod(TableKind kind) {
  return "ReadTableFromDevice_" + std::string(Spec(kind).suffix);
}
std::string WriteMethod(TableKind kind) {
  return "WriteTableToDevice_" + std::string(Spec(kind).suffix);
}
std::string ProgressVariable(TableKind kind) {
  return "ProgressCallback_" + std::string(Spec(kind).suffix);
}
std::string StatusVariable(TableKind kind) {
  return "StatusCallback_" + std::string(Spec(kind).suffix);
}

std::optional<TableKind> TableOfMethod(std::string_view method) {
  for (const auto& t : kTables)
    if (method == ReadMethod(t.kind) || method == WriteMethod(t.kind)) return t.kind;
  return std::nullopt;
}

std::optional<TableKind> TableOfPoint(std::string_view variable) {
  for (const auto& t : kTables)
    for (char axis : {'X', 'Y'})
      if (variable.size() == PointName(t.kind, axis, 0).size() && variable.starts_with(std::string(1, axis) + "Value") &&
          variable.ends_with("_" + std::string(t.suffix)))
        return t.kind;
  return std::nullopt;
}

std::optional<TableKind> TableOfSuffix(std::string_view suffix) {
  for (const auto& t : kTables)
    if (suffix == t.suffix || suffix == ProgressVariable(t.kind) || suffix == StatusVariable(t.kind)) return t.kind;
  return std::nullopt;
}

TableView ViewTable(Session& s, TableKind kind) {
  TableView t;
  t.kind = kind;
  t.x = Axis(s, kind, 'X');
  t.y = Axis(s, kind, 'Y');
  for (int k = 0; k < kTablePoints; ++k) {
    t.points.emplace_back(s.host().Value(PointName(kind, 'X', k)), s.host().Value(PointName(kind, 'Y', k)));
    // used is one past the last point whose X or Y is non-zero, so zero points in between stay
    // inside it: non-zero points at 0 and 4 only give 5.
    if (!IsZero(t.points.back().first) || !IsZero(t.points.back().second)) t.used = static_cast<std::size_t>(k) + 1;
  }
  return t;
}

}  // namespace vlk::configurator
