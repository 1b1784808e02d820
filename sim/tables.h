// The device's two tables of 32 points: the linearisation (level to customer
// value) and the dip table (measured distance to dipped level). A point at
// (0, 0) is a free slot.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace vlk::sim {

inline constexpr std::size_t kTablePoints = 32;

struct TablePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const TablePoint&, const TablePoint&) = default;
};
using Table = std::array<TablePoint, kTablePoints>;

// Points in use.
std::size_t UsedPoints(const Table& t);
// The points in use rise in x.
bool Monotone(const Table& t);
// At least two points in use, rising in x.
inline bool Usable(const Table& t) {
  return UsedPoints(t) >= 2 && Monotone(t);
}
// Linear interpolation over the points in use (held at the ends); nothing
// for a table that is not usable.
std::optional<double> Interpolate(const Table& t, double x);

}  // namespace vlk::sim
