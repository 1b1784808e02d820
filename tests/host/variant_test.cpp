// Variant's numeric views: a Double's integer value exists only where a
// 64-bit integer holds it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "host/variant.h"

namespace vlk::host {
namespace {

// Each case pairs a Variant with the as_int result it must give, where nullopt means no integer
// view exists: booleans map true to -1 and false to 0, and a string gets none even when it holds
// digits.
TEST(Variant, IntegerValueOfEveryKind) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    Variant value;
    std::optional<std::int64_t> expected;
  };
  // The Double cases bracket the int64 range: -2^63 is exactly kMin, 2^63 - 1024 is the largest
  // double below 2^63 because doubles in [2^62, 2^63) lie 1024 apart, 2^63 is one past INT64_MAX,
  // and -2^63 - 2048 is the next double below -2^63 because the spacing there is 2048.
  const Case cases[] = {
      {"byte", Variant::Byte(200), 200},
      {"integer", Variant::Integer(-300), -300},
      {"long", Variant::Long(-70000), -70000},
      {"true", Variant::Boolean(true), -1},
      {"false", Variant::Boolean(false), 0},
      {"empty", Variant(), std::nullopt},
      {"string", Variant::String("7"), std::nullopt},
      {"double, truncated toward zero", Variant::Double(-7.9), -7},
      {"double, negative zero", Variant::Double(-0.0), 0},
      {"double, lowest that fits", Variant::Double(-0x1p63), kMin},
      {"double, highest that fits", Variant::Double(0x1p63 - 1024), std::int64_t{0x7FFFFFFFFFFFFC00}},
      {"double, 2^63", Variant::Double(0x1p63), std::nullopt},
      {"double, below -2^63", Variant::Double(-0x1p63 - 2048), std::nullopt},
      {"double, largest float", Variant::Double(3.4028234663852886e38), std::nullopt},
      {"double, largest", Variant::Double(std::numeric_limits<double>::max()), std::nullopt},
      {"double, infinite", Variant::Double(kInf), std::nullopt},
      {"double, minus infinite", Variant::Double(-kInf), std::nullopt},
      {"double, NaN", Variant::Double(std::nan("")), std::nullopt},
  };
  for (const auto& c : cases) {
    // Labels any failure inside this iteration with the case's description.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.value.as_int(), c.expected);
  }
}

}  // namespace
}  // namespace vlk::host
