// Small helpers for the simulator's stored values.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "host/variant.h"

namespace vlk::sim {

inline std::int64_t AsInt(const host::Variant& v) {
  return v.as_int().value_or(0);
}

inline double AsDouble(const host::Variant& v) {
  return v.as_double().value_or(0.0);
}

// A number as the device keeps it: in single precision (a number beyond
// single precision's range is held at its end).
inline double AsStored(double v) {
  if (std::isnan(v)) return v;
  return static_cast<double>(
      static_cast<float>(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX))));
}

}  // namespace vlk::sim
