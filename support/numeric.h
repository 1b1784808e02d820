// Bit shifts on variant integers and a not-finite test.
//
// RShift and LShift are logical shifts on the bit pattern of a Byte, Integer
// or Long; the bit that lands in the top position becomes the sign bit. A
// negative count shifts the other way; a zero count returns the value
// unchanged whatever its type. Any other type with a non-zero count raises
// AutomationError (0x80070057, "wrong data type").
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/component.h"
#include "host/variant.h"

namespace vlk::support {

// An error raised by the component itself: number, source and description.
class AutomationError : public std::runtime_error {
 public:
  AutomationError(std::int32_t number, std::string source, std::string description)
      : std::runtime_error(source + ": " + description),
        number_(number),
        source_(std::move(source)),
        description_(std::move(description)) {}
  std::int32_t number() const { return number_; }
  const std::string& source() const { return source_; }
  const std::string& description() const { return description_; }

 private:
  std::int32_t number_;
  std::string source_;
  std::string description_;
};

inline constexpr std::int32_t kInvalidArgument = static_cast<std::int32_t>(0x80070057u);

host::Variant RShift(const host::Variant& value, std::int32_t shift);
host::Variant LShift(const host::Variant& value, std::int32_t shift);
host::VBool IsNanOrInfinite(double x);

}  // namespace vlk::support
