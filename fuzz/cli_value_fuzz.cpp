// What users type on a command line: `--set NAME=VALUE` values and device
// specs (`--device`).
//
// Input: byte 0 picks the parser, the rest is the text.
//   0  ParseValue: a value it accepts, written back in its canonical form
//      (integer in decimal, real with an exponent and all its digits, text in
//      quotes), reads as the same value; a refusal says why.
//   1  ParseAssignment: NAME is the text up to the first '=', and the value
//      is what ParseValue makes of the rest.
//   2  ParseDeviceSpec: a spec it accepts, written back, reads as the same
//      spec.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "configurator/value.h"
#include "fuzz/check.h"
#include "hart/ip/device_spec.h"

namespace {

using vlk::fuzz::Expect;
using vlk::host::Variant;

std::string Canonical(const Variant& v) {
  switch (v.kind()) {
    case Variant::Kind::Long: return std::to_string(*v.as_int());
    case Variant::Kind::Double: return fmt::format("{:.17e}", *v.as_double());
    case Variant::Kind::String: return "\"" + *v.as_string() + "\"";
    default: Expect(false, "a parsed value is a Long, a Double or a String"); return {};
  }
}

bool Same(const Variant& a, const Variant& b) {
  if (a.kind() == Variant::Kind::Double && b.kind() == Variant::Kind::Double)
    return std::bit_cast<std::uint64_t>(*a.as_double()) == std::bit_cast<std::uint64_t>(*b.as_double());
  return a == b;
}

void Value(std::string_view text) {
  const auto parsed = vlk::configurator::ParseValue(text);
  if (!parsed.value) {
    Expect(!parsed.error.empty(), "a refused value says why");
    return;
  }
  Expect(parsed.error.empty(), "an accepted value carries no error");
  const auto again = vlk::configurator::ParseValue(Canonical(*parsed.value));
  Expect(again.value && Same(*again.value, *parsed.value), "a value written back reads the same");
}

void Assignment(std::string_view text) {
  const auto parsed = vlk::configurator::ParseAssignment(text);
  const auto eq = text.find('=');
  if (!parsed.assignment) {
    Expect(!parsed.error.empty(), "a refused assignment says why");
    Expect(eq == std::string_view::npos || eq == 0 || !vlk::configurator::ParseValue(text.substr(eq + 1)).value,
           "an assignment is refused only for a missing name or a bad value");
    return;
  }
  Expect(eq != std::string_view::npos && parsed.assignment->name == text.substr(0, eq), "NAME is up to the first '='");
  const auto value = vlk::configurator::ParseValue(text.substr(eq + 1));
  Expect(value.value && Same(*value.value, parsed.assignment->value), "VALUE is what ParseValue reads");
}

void DeviceSpec(std::string_view text) {
  const auto parsed = vlk::hart::ip::ParseDeviceSpec(text);
  if (!parsed) {
    Expect(!parsed.error().empty(), "a refused spec says why");
    return;
  }
  const auto again = vlk::hart::ip::ParseDeviceSpec(vlk::hart::ip::ToString(*parsed));
  Expect(again.ok() && *again == *parsed, "a spec written back reads the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: Value(text); break;
    case 1: Assignment(text); break;
    case 2: DeviceSpec(text); break;
  }
  return 0;
}
