/*
 * Turns one command-line value into a Variant: a text starting with a double quote must be a
 * quoted string, otherwise one leading sign is taken off and the rest is tried as hex, then
 * decimal, then real. Errors quote the text as the user wrote it, sign included. ParseAssignment
 * splits at the first '=' and hands the rest to ParseValue, passing its error on unchanged.
 */
#include "cli/value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vlk::cli {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

ParsedValue Fail(std::string why) {
  return ParsedValue{std::nullopt, std::move(why)};
}

// Integer digits (already without sign) in `base`, negated when `negative`.
ParsedValue Integer(std::string_view digits, int base, bool negative, std::string_view text) {
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // A negative value may reach 2^31, so "-2147483648" and "-0x80000000" fit, while a positive one
  // stops at 2147483647.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  // The range is checked before the syntax, so a digit string too long even for 64 bits is
  // reported as out of range rather than as no integer.
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && magnitude > limit))
    return Fail("'" + std::string(text) + "' is outside the 32-bit integer range");
  if (ec != std::errc() || end != digits.data() + digits.size())
    return Fail("'" + std::string(text) + "' is no integer");
  // Negating in 64 bits keeps a magnitude of 2^31 from overflowing before it is narrowed to 32
  // bits.
  auto value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return ParsedValue{host::Variant::Long(static_cast<std::int32_t>(value)), {}};
}

// digits [ '.' digits ] [ (e|E) [sign] digits ], at least one digit before
// the exponent, and a point or an exponent somewhere.
bool IsReal(std::string_view s) {
  std::size_t i = 0, mantissa_digits = 0;
  bool point = false, exponent = false;
  while (i < s.size() && IsDigit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    point = true;
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++mantissa_digits;
  }
  // Rejects "." and "e5", which have no digit; ".5" passes because the digits after the point
  // count.
  if (mantissa_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // "7." and "2e3" pass; a string of plain digits fails here, though ParseValue has already taken
  // it as an integer.
  return i == s.size() && (point || exponent);
}

}  // namespace

ParsedValue ParseValue(std::string_view text) {
  if (text.empty()) return Fail("empty value (an integer, a real or a quoted string is needed)");
  if (text.front() == '"') {
    // The size check stops a lone '"' from counting as both the opening and the closing quote.
    if (text.size() < 2 || text.back() != '"') return Fail("string " + std::string(text) + " has no closing quote");
    return ParsedValue{host::Variant::String(std::string(text.substr(1, text.size() - 2))), {}};
  }
  std::string_view body = text;
  bool negative = false;
  // A bare "+" or "-" leaves an empty body, which fails every later test and ends in the general
  // error.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // "0x" with no digits is not taken as hex: it fails the other tests and gets the general error.
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    auto digits = body.substr(2);
    for (char c : digits)
      if (!IsHexDigit(c)) return Fail("'" + std::string(text) + "' is no hexadecimal integer");
    return Integer(digits, 16, negative, text);
  }
  // Digits followed by '.' or 'e' fall through to IsReal.
  if (!body.empty() && IsDigit(body.front())) {
    bool all_digits = true;
    for (char c : body) all_digits = all_digits && IsDigit(c);
    if (all_digits) return Integer(body, 10, negative, text);
  }
  if (IsReal(body)) {
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // "1e400" gives result_out_of_range; the isfinite check refuses anything else that is not
    // finite.
    if (ec == std::errc::result_out_of_range || !std::isfinite(value))
      return Fail("'" + std::string(text) + "' is outside the range of a real");
    if (ec != std::errc() || end != body.data() + body.size()) return Fail("'" + std::string(text) + "' is no real");
    return ParsedValue{host::Variant::Double(negative ? -value : value), {}};
  }
  return Fail("'" + std::string(text) + "' is no integer, real or quoted string (write text as \"...\")");
}

ParsedAssignment ParseAssignment(std::string_view text) {
  auto eq = text.find('=');
  if (eq == std::string_view::npos) return ParsedAssignment{std::nullopt, "expected NAME=VALUE"};
  if (eq == 0) return ParsedAssignment{std::nullopt, "no variable name before '='"};
  // Only the first '=' splits, so "a=b=c" gives VALUE "b=c", and "a=" gets ParseValue's
  // empty-value error.
  auto parsed = ParseValue(text.substr(eq + 1));
  if (!parsed.value) return ParsedAssignment{std::nullopt, std::move(parsed.error)};
  return ParsedAssignment{Assignment{std::string(text.substr(0, eq)), std::move(*parsed.value)}, {}};
}

}  // namespace vlk::cli
