// The device's two 32-point tables (linearisation and dip table) as a person
// reads them: the points the host holds after a table method ran, the axes
// by the description's labels and in their units (the unit variables the
// table's methods fill, else the device's own unit).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configurator/session.h"

namespace vlk::configurator {

enum class TableKind { Linearisation, Dip };
inline constexpr int kTablePoints = 32;

struct TableSpec {
  TableKind kind;
  std::string_view suffix;       // "StdLin", "DipTbl": of every variable and method of the table
  std::string_view words;        // the message naming the table ("progress.table.lin")
  std::string_view axis_x, axis_y;  // variables whose labels name the axes
  // Per axis: the unit variable the table's methods fill, and the device's
  // own unit variable it copies.
  std::string_view unit_x, device_unit_x, unit_y, device_unit_y;
};

const std::array<TableSpec, 2>& Tables();
const TableSpec& Spec(TableKind kind);
// "XValue07_StdLin": point k (0 to 31) of an axis ('X' or 'Y').
std::string PointName(TableKind kind, char axis, int k);
// Every point of the table: X and Y of point 0, of point 1, ...
std::vector<std::string> PointNames(TableKind kind);
std::string ReadMethod(TableKind kind);
std::string WriteMethod(TableKind kind);
std::string ProgressVariable(TableKind kind);
std::string StatusVariable(TableKind kind);
// The table a method reads or writes, or a point belongs to.
std::optional<TableKind> TableOfMethod(std::string_view method);
std::optional<TableKind> TableOfPoint(std::string_view variable);
// The table whose progress or status variable this is ("StdLin" or a name).
std::optional<TableKind> TableOfSuffix(std::string_view suffix);

struct TableAxis {
  std::string label;  // in the session's language
  std::string label_all;  // every language, as the description gives it
  std::string unit;   // in the session's language; empty where there is none
  std::string unit_all;
  std::string format;  // the points' display format
};

struct TableView {
  TableKind kind = TableKind::Linearisation;
  TableAxis x, y;
  std::vector<std::pair<host::Variant, host::Variant>> points;  // 32, as the host holds them
  // Points after this many are all zero: the table's used part.
  std::size_t used = 0;
};

// Puts `points` (point names and values) into the host for the table's
// write method, which sends the table the host holds; the customer unit it
// sends back is the device's own, read when the method takes it.
void PutPoints(Session& session, TableKind kind, const std::vector<std::pair<std::string, host::Variant>>& points);

// The host's points; online, a unit the table's methods have not filled yet
// is the device's.
TableView ViewTable(Session& session, TableKind kind);

}  // namespace vlk::configurator
