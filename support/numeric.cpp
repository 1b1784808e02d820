/*
 * A negative count reverses the direction through Negate, and a zero count returns the argument
 * untouched. A positive count narrows the variant's integer to its kind's width (8, 16 or 32 bits)
 * and shifts it as an unsigned pattern of that width, so no sign bit is copied in from the left
 * and bits pushed past the top are lost. A count at or above the width yields 0 of the same kind.
 * Every other kind with a non-zero count ends in WrongType, which throws.
 */
#include "support/numeric.h"

#include <cstring>

namespace vlk::support {
namespace {

using Kind = host::Variant::Kind;

[[noreturn]] void WrongType(const char* source) {
  throw AutomationError(kInvalidArgument, source, "wrong data type");
}

// Logical right shift of a `bits`-wide two's complement pattern, 1 <= s < bits.
template <class T, class U>
T RightPattern(T v, int s) {
  // Example: Integer -2 is the pattern 0xFFFE; shifted right by 1 it becomes 0x7FFF, 32767, where
  // an arithmetic shift would give -1.
  return static_cast<T>(static_cast<U>(static_cast<U>(v) >> s));
}

template <class T, class U>
T LeftPattern(T v, int s) {
  // Example: Integer 0x4000 shifted left by 1 becomes the pattern 0x8000, read back as -32768.
  return static_cast<T>(static_cast<U>(static_cast<U>(v) << s));
}

// Negating INT32_MIN overflows; any count that large shifts everything out.
std::int32_t Negate(std::int32_t shift) { return shift == INT32_MIN ? INT32_MAX : -shift; }

}  // namespace

host::Variant RShift(const host::Variant& value, std::int32_t shift) {
  // The two functions call each other only with a positive count, so the recursion stops after one
  // hop. Negate maps INT32_MIN to INT32_MAX, which is beyond every width.
  if (shift < 0) return LShift(value, Negate(shift));
  if (shift == 0) return value;
  switch (value.kind()) {
    case Kind::Byte: {
      auto v = static_cast<std::uint8_t>(*value.as_int());
      return host::Variant::Byte(shift >= 8 ? 0 : static_cast<std::uint8_t>(v >> shift));
    }
    case Kind::Integer: {
      auto v = static_cast<std::int16_t>(*value.as_int());
      return host::Variant::Integer(shift >= 16 ? 0 : RightPattern<std::int16_t, std::uint16_t>(v, shift));
    }
    case Kind::Long: {
      auto v = static_cast<std::int32_t>(*value.as_int());
      return host::Variant::Long(shift >= 32 ? 0 : RightPattern<std::int32_t, std::uint32_t>(v, shift));
    }
    case Kind::Empty:
    case Kind::Double:
    case Kind::Boolean:
    case Kind::String:
    case Kind::Object: break;
  }
  WrongType("BinaryShift.RShift");
}

host::Variant LShift(const host::Variant& value, std::int32_t shift) {
  if (shift < 0) return RShift(value, Negate(shift));
  if (shift == 0) return value;
  switch (value.kind()) {
    case Kind::Byte: {
      auto v = static_cast<std::uint8_t>(*value.as_int());
      return host::Variant::Byte(shift >= 8 ? 0 : static_cast<std::uint8_t>((v << shift) & 0xFF));
    }
    case Kind::Integer: {
      auto v = static_cast<std::int16_t>(*value.as_int());
      return host::Variant::Integer(shift >= 16 ? 0 : LeftPattern<std::int16_t, std::uint16_t>(v, shift));
    }
    case Kind::Long: {
      auto v = static_cast<std::int32_t>(*value.as_int());
      return host::Variant::Long(shift >= 32 ? 0 : LeftPattern<std::int32_t, std::uint32_t>(v, shift));
    }
    case Kind::Empty:
    case Kind::Double:
    case Kind::Boolean:
    case Kind::String:
    case Kind::Object: break;
  }
  WrongType("BinaryShift.LShift");
}

// In an IEEE 754 double the exponent is the 11 bits below the sign in the high word; all ones
// there means infinity or NaN, whatever the mantissa. memcpy reads the bits without breaking
// aliasing rules.
host::VBool IsNanOrInfinite(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  auto upper = static_cast<std::uint32_t>(bits >> 32);
  return (upper & 0x7FF00000u) == 0x7FF00000u ? host::kVTrue : host::kVFalse;
}

}  // namespace vlk::support
