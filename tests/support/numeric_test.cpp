/*
 * Tests the bit shifts RShift and LShift on host Variants, and the IsNanOrInfinite check. A shift
 * keeps the Variant's type and width and fills with zeros rather than the sign. A count at or
 * beyond the width gives zero, and a negative count shifts the other way. A non-integer value
 * raises an AutomationError unless the count is zero.
 */
#include "support/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vlk::support {
namespace {

using host::Variant;

// One table row: the shift function under test, its input, a signed count, and the Variant the
// call must return. The result is compared with ==, so the type must match as well as the value.
struct ShiftCase {
  const char* what;
  Variant (*op)(const Variant&, std::int32_t);
  Variant value;
  std::int32_t shift;
  Variant expected;
};

TEST(NumericTest, ShiftsKeepTypeAndMoveBitsLogically) {
  // Integer is 16 bits wide: -1 is 0xFFFF, so a logical right shift by 1 gives 0x7FFF, which is
  // 32767. 0x4001 shifted left by 1 is 0x8002, read back signed as -32766. Byte 0x81 shifted left
  // loses its top bit and gives 0x02.
  const ShiftCase cases[] = {
      {"RShift Integer -1 by 1", RShift, Variant::Integer(-1), 1, Variant::Integer(32767)},
      {"RShift Integer -1 by 15", RShift, Variant::Integer(-1), 15, Variant::Integer(1)},
      {"RShift Integer 7 by 1", RShift, Variant::Integer(7), 1, Variant::Integer(3)},
      {"RShift Long min by 31", RShift, Variant::Long(INT32_MIN), 31, Variant::Long(1)},
      {"RShift Long -1 by 1", RShift, Variant::Long(-1), 1, Variant::Long(INT32_MAX)},
      {"RShift Byte 0x80 by 7", RShift, Variant::Byte(0x80), 7, Variant::Byte(1)},
      {"RShift Byte by 8", RShift, Variant::Byte(0xFF), 8, Variant::Byte(0)},
      {"LShift Integer 1 by 15", LShift, Variant::Integer(1), 15, Variant::Integer(-32768)},
      {"LShift Integer 0x4001 by 1", LShift, Variant::Integer(0x4001), 1, Variant::Integer(-32766)},
      {"LShift Byte 0x81 by 1", LShift, Variant::Byte(0x81), 1, Variant::Byte(0x02)},
      {"LShift Long 1 by 31", LShift, Variant::Long(1), 31, Variant::Long(INT32_MIN)},
      {"Integer by 16 is zero", RShift, Variant::Integer(-5), 16, Variant::Integer(0)},
      {"Integer by 16 left is zero", LShift, Variant::Integer(-5), 16, Variant::Integer(0)},
      {"Long by 32 is zero", LShift, Variant::Long(-5), 32, Variant::Long(0)},
      {"negative count turns RShift into LShift", RShift, Variant::Integer(3), -2, Variant::Integer(12)},
      {"negative count turns LShift into RShift", LShift, Variant::Integer(12), -2, Variant::Integer(3)},
      {"most negative count", RShift, Variant::Long(7), INT32_MIN, Variant::Long(0)},
      {"zero shift of a string", RShift, Variant::String("abc"), 0, Variant::String("abc")},
      {"zero shift of a double", LShift, Variant::Double(2.5), 0, Variant::Double(2.5)},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE names the failing row, because every row goes through one EXPECT_EQ.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.op(c.value, c.shift), c.expected);
  }
}

// Checks the negative-count rule on one value of each integer type. It compares against LShift
// itself rather than against fixed results.
TEST(NumericTest, RShiftByMinusTwoEqualsLShiftByTwo) {
  for (auto v : {Variant::Byte(0x41), Variant::Integer(-12345), Variant::Long(0x12345678)}) {
    EXPECT_EQ(RShift(v, -2), LShift(v, 2));
  }
}

TEST(NumericTest, WrongTypeRaisesWithNumberSourceAndDescription) {
  struct Case {
    Variant (*op)(const Variant&, std::int32_t);
    Variant value;
    const char* source;
  };
  // Each case uses a count of 1. With a count of 0, a String or Double passes through unchanged,
  // as the table above shows.
  const Case cases[] = {
      {RShift, Variant::String("abc"), "BinaryShift.RShift"},
      {LShift, Variant::Double(1.0), "BinaryShift.LShift"},
      {RShift, Variant(), "BinaryShift.RShift"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      c.op(c.value, 1);
      ADD_FAILURE() << "no error raised";
    } catch (const AutomationError& e) {
      // The number and the description are the same for both operations; only the source differs,
      // naming RShift or LShift.
      EXPECT_EQ(e.number(), -2147024809);
      EXPECT_EQ(e.source(), c.source);
      EXPECT_EQ(e.description(), "wrong data type");
    }
  }
}

// The result is a host variant boolean, kVTrue or kVFalse, not a C++ bool. Infinity and NaN give
// true with either sign; the largest finite double and both signed zeros give false.
TEST(NumericTest, IsNanOrInfiniteTellsExponentAllOnes) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(IsNanOrInfinite(inf), host::kVTrue);
  EXPECT_EQ(IsNanOrInfinite(-inf), host::kVTrue);
  EXPECT_EQ(IsNanOrInfinite(std::numeric_limits<double>::quiet_NaN()), host::kVTrue);
  EXPECT_EQ(IsNanOrInfinite(-std::numeric_limits<double>::signaling_NaN()), host::kVTrue);
  EXPECT_EQ(IsNanOrInfinite(std::numeric_limits<double>::max()), host::kVFalse);
  EXPECT_EQ(IsNanOrInfinite(0.0), host::kVFalse);
  EXPECT_EQ(IsNanOrInfinite(-0.0), host::kVFalse);
}

}  // namespace
}  // namespace vlk::support
