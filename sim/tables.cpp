/*
 * Answers questions about the 32-point tables, where (0, 0) marks a free slot. Counting and the
 * order check skip free slots, so gaps between points do no harm. Interpolate copies the points in
 * use into a vector, holds the end values outside them and interpolates linearly between the pair
 * around x.
 */
#include "sim/tables.h"

#include <algorithm>
#include <vector>

namespace vlk::sim {

namespace {

bool InUse(const TablePoint& p) {
  return p.x != 0 || p.y != 0;
}

}  // namespace

std::size_t UsedPoints(const Table& t) {
  return static_cast<std::size_t>(std::count_if(t.begin(), t.end(), InUse));
}

bool Monotone(const Table& t) {
  std::optional<double> last;
  for (const auto& p : t) {
    if (!InUse(p)) continue;
    if (last && p.x <= *last) return false;
    last = p.x;
  }
  return true;
}

std::optional<double> Interpolate(const Table& t, double x) {
  if (!Usable(t)) return std::nullopt;
  std::vector<TablePoint> pts;
  for (const auto& p : t)
    if (InUse(p)) pts.push_back(p);
  if (x <= pts.front().x) return pts.front().y;
  if (x >= pts.back().x) return pts.back().y;
  for (std::size_t i = 1; i < pts.size(); ++i)
    if (x <= pts[i].x) {
      // Example: with points (1, 10) and (3, 30), x = 2 gives f = 0.5 and the result 10 + 0.5 * 20
      // = 20.
      const double f = (x - pts[i - 1].x) / (pts[i].x - pts[i - 1].x);
      return pts[i - 1].y + f * (pts[i].y - pts[i - 1].y);
    }
  return pts.back().y;
}

}  // namespace vlk::sim
