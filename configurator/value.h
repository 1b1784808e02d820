// Values given on the command line: --set NAME=VALUE of export and trace
// (the value says its own type), and `ddhost set` and data set files (the
// variable's type says what the value must be).
//
// --set:
// VALUE is one of
//   an integer: optional sign, decimal digits or 0x/0X and hex digits; it must
//               fit 32 bits (signed) and becomes a Long;
//   a real:     optional sign, digits with a decimal point and/or an exponent
//               (1.5, -.5, 2e3, 7.); finite; becomes a Double;
//   a string:   text between a leading and a trailing double quote, taken as
//               it stands; becomes a String.
// Anything else is refused with a reason; nothing is guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/variant.h"

namespace vlk::configurator {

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

// "NAME=TEXT" split at the first '=' (TEXT as typed, for ParseValueOf).
struct NamedText {
  std::string name;
  std::string text;
};
std::optional<NamedText> SplitAssignment(std::string_view text);

// ---------------------------------------------------------------------------
// Values of a known type.

// An enumeration entry or a bit: its value (the bit mask for bits) and its
// multilingual text.
struct Choice {
  std::int64_t value = 0;
  std::string text;
};

// What a variable's values must be, as its type descriptor says right now.
struct ValueType {
  // 0 float, 2 signed, 3 unsigned, 4 enumerated, 5 bit-enumerated, 6 index,
  // 8 string, 11 date.
  std::int32_t code = 0;
  // Bytes of an integer, characters of a string; 0 when not given.
  std::int32_t size = 0;
  std::vector<Choice> entries;             // code 4: the entries; code 5: the bits
  std::vector<std::int64_t> index_values;  // code 6: the allowed indexes
  std::optional<double> min, max;          // range 0, where given
};

// What a user typed, read by the type:
//   float:        an integer or a real (as ParseValue reads them);
//   integers:     an integer, decimal or 0x hex;
//   enumerated:   an entry's value, or its text in `lang`, in any other
//                 language, upper or lower case alike ("mm", "MM");
//   bits:         a mask, or bit texts joined by ',';
//   index:        an integer;
//   string, date: the text as it stands (one pair of enclosing double quotes
//                 is taken off), a date as YYYY-MM-DD.
// The result is a Long (a Double for an unsigned 4-byte value above
// 2^31 - 1), a Double for floats, a String for strings and dates. Whether the
// value is allowed is CheckValue's question.
ParsedValue ParseValueOf(const ValueType& type, std::string_view text, std::string_view lang);

// A value of a data set file: a JSON number for numeric types (a whole number
// for the integer types), a JSON string for strings and dates.
ParsedValue ValueFromJson(const ValueType& type, const nlohmann::json& j);

// The JSON form of a value of the type, as a data set holds it (floats with
// the shortest digits that give back the same single-precision value).
nlohmann::json ValueToJson(const ValueType& type, const host::Variant& value);

// Why `value` is not allowed: the wrong kind for the type, a whole number
// that does not fit the size, a string longer than its characters, no such
// date; and, with `limits`, outside the range, no entry, an undefined bit,
// an index the list does not hold. Nothing when it is allowed. Entry texts
// are given in `lang`.
enum class Limits { Check, Ignore };
std::optional<std::string> CheckValue(const ValueType& type, const host::Variant& value, std::string_view lang,
                                      Limits limits = Limits::Check);

// The entries of an enumeration as a person reads them: "m (45), ft (44)".
std::string ChoiceList(const std::vector<Choice>& choices, std::string_view lang);

}  // namespace vlk::configurator
