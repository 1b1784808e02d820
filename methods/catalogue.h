// The 50 methods of the device description, in registration order: name,
// body routine and attributes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "methods/body.h"

namespace vlk::methods::detail {

// What a method's attribute routine writes, in this order: validity (the
// unlock rule), label and help (help first where help_first), then class
// flags 0 to 10 cleared and `flag` set. An entry with nothing set leaves the
// method record untouched.
struct Attributes {
  // Valid exactly while OperationCode holds none of the user unlock codes.
  bool locked_only = false;
  std::optional<std::string_view> label = std::nullopt;
  std::optional<std::string_view> help = std::nullopt;
  bool help_first = false;
  std::optional<std::int32_t> flag = std::nullopt;
};

using Routine = void (*)(const Run&);

struct MethodEntry {
  std::string_view name;
  Routine body;
  Attributes attributes;
};

std::span<const MethodEntry> Catalogue();

// Number of class flags of a method record (indexes 0 to 10).
inline constexpr std::int32_t kMethodClassFlags = 11;

}  // namespace vlk::methods::detail
