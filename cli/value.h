// Values given on the command line (--set NAME=VALUE).
//
// VALUE is one of
//   an integer: optional sign, decimal digits or 0x/0X and hex digits; it must
//               fit 32 bits (signed) and becomes a Long;
//   a real:     optional sign, digits with a decimal point and/or an exponent
//               (1.5, -.5, 2e3, 7.); finite; becomes a Double;
//   a string:   text between a leading and a trailing double quote, taken as
//               it stands; becomes a String.
// Anything else is refused with a reason; nothing is guessed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/variant.h"

namespace vlk::cli {

struct ParsedValue {
  std::optional<host::Variant> value;
  // Why `value` is empty.
  std::string error;
};

ParsedValue ParseValue(std::string_view text);

struct Assignment {
  std::string name;
  host::Variant value;
};

struct ParsedAssignment {
  std::optional<Assignment> assignment;
  std::string error;
};

// "NAME=VALUE": NAME up to the first '=', not empty; VALUE as ParseValue.
ParsedAssignment ParseAssignment(std::string_view text);

}  // namespace vlk::cli
