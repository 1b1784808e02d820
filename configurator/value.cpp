/*
 * Reads typed-in values in two ways: by their own shape (ParseValue, ParseAssignment), or by a
 * variable's ValueType (ParseValueOf from command-line text, ValueFromJson from data set files).
 * The typed readers only turn text into a Long, Double or String. CheckValue then decides whether
 * that value is allowed: kind and size always, and ranges, entries, bits and indexes unless told
 * to ignore limits. ValueToJson writes values back in data set form. Enumerations and bit sets
 * share MatchChoice and ChoiceList to match names and list choices.
 */
#include "configurator/value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "configurator/text.h"

namespace vlk::configurator {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  // The cast to unsigned char is needed because std::isxdigit is undefined for negative char
  // values other than EOF.
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// A refusal: the value is empty and `why` is the reason given to the user.
ParsedValue Fail(std::string why) {
  return ParsedValue{std::nullopt, std::move(why)};
}

// Integer digits (already without sign) in `base`, negated when `negative`.
ParsedValue Integer(std::string_view digits, int base, bool negative, std::string_view text) {
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // A negative magnitude may reach 2^31, so "-2147483648" and "-0x80000000" are accepted, while
  // "2147483648" is refused as out of range.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  // The range test comes before the syntax test, so a long run of valid digits is reported as out
  // of range, not as "no integer"; from_chars itself says out of range beyond 64 bits.
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && magnitude > limit))
    return Fail("'" + std::string(text) + "' is outside the 32-bit integer range");
  // Empty digits, or digits from_chars stops short of, end here.
  if (ec != std::errc() || end != digits.data() + digits.size())
    return Fail("'" + std::string(text) + "' is no integer");
  // The negation is done in 64 bits, where 2^31 cannot overflow; the result is known to fit 32
  // bits.
  auto value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return ParsedValue{host::Variant::Long(static_cast<std::int32_t>(value)), {}};
}

// digits [ '.' digits ] [ (e|E) [sign] digits ], at least one digit before
// the exponent, and a point or an exponent somewhere.
bool IsReal(std::string_view s) {
  // The sign is already gone, so a sign is allowed only after the exponent letter. Traces: "7."
  // gives one digit and a point, so it is real; ".5" is real; "e5" has no mantissa digit; "1e" has
  // no exponent digit; "12" has neither point nor exponent and is left to the integer path.
  std::size_t i = 0, mantissa_digits = 0;
  bool point = false, exponent = false;
  while (i < s.size() && IsDigit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    point = true;
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size() && (point || exponent);
}

}  // namespace

ParsedValue ParseValue(std::string_view text) {
  if (text.empty()) return Fail("empty value (an integer, a real or a quoted string is needed)");
  // A lone '"' fails because size is below 2. Inner quotes are kept: "a"b" (with outer quotes)
  // becomes a"b.
  if (text.front() == '"') {
    if (text.size() < 2 || text.back() != '"') return Fail("string " + std::string(text) + " has no closing quote");
    return ParsedValue{host::Variant::String(std::string(text.substr(1, text.size() - 2))), {}};
  }
  std::string_view body = text;
  bool negative = false;
  // Only one sign is taken off, so "+-1" leaves "-1", which no later branch accepts.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // "0x" with no digits has size 2 and misses this branch; the decimal test then sees 'x', and
  // IsReal refuses it.
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    auto digits = body.substr(2);
    for (char c : digits)
      if (!IsHexDigit(c)) return Fail("'" + std::string(text) + "' is no hexadecimal integer");
    return Integer(digits, 16, negative, text);
  }
  // Only pure digit runs are integers; "1.5" and "2e3" fall through to the real test.
  if (!body.empty() && IsDigit(body.front())) {
    bool all_digits = true;
    for (char c : body) all_digits = all_digits && IsDigit(c);
    if (all_digits) return Integer(body, 10, negative, text);
  }
  if (IsReal(body)) {
    double value = 0;
    // The unsigned body is parsed, and the sign is applied afterwards, so "-0.0" gives negative
    // zero.
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // "1e999" ends here. The isfinite check also catches any infinite result.
    if (ec == std::errc::result_out_of_range || !std::isfinite(value))
      return Fail("'" + std::string(text) + "' is outside the range of a real");
    if (ec != std::errc() || end != body.data() + body.size()) return Fail("'" + std::string(text) + "' is no real");
    return ParsedValue{host::Variant::Double(negative ? -value : value), {}};
  }
  return Fail("'" + std::string(text) + "' is no integer, real or quoted string (write text as \"...\")");
}

ParsedAssignment ParseAssignment(std::string_view text) {
  // Only the first '=' splits, so the value may contain '=' ("a=\"x=y\"" gives a string x=y); "a="
  // fails with ParseValue's empty-value reason.
  auto eq = text.find('=');
  if (eq == std::string_view::npos) return ParsedAssignment{std::nullopt, "expected NAME=VALUE"};
  if (eq == 0) return ParsedAssignment{std::nullopt, "no variable name before '='"};
  auto parsed = ParseValue(text.substr(eq + 1));
  if (!parsed.value) return ParsedAssignment{std::nullopt, std::move(parsed.error)};
  return ParsedAssignment{Assignment{std::string(text.substr(0, eq)), std::move(*parsed.value)}, {}};
}

std::optional<NamedText> SplitAssignment(std::string_view text) {
  auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  // Nothing is parsed here. The text may be empty and is read later against the variable's type.
  return NamedText{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

// ---------------------------------------------------------------------------
// Values of a known type.

namespace {

// These are the codes listed on ValueType::code; any other code is refused by the typed readers.
constexpr std::int32_t kFloat = 0, kSigned = 2, kUnsigned = 3, kEnum = 4, kBits = 5, kIndex = 6, kString = 8,
                       kDate = 11;

bool IsIntegerType(std::int32_t code) {
  return code == kSigned || code == kUnsigned || code == kEnum || code == kBits || code == kIndex;
}

std::string Quote(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// A whole number as typed: optional sign, decimal digits or 0x and hex
// digits, within 64 bits.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  // Unlike ParseValue, this allows 64 bits: the magnitude may be at most INT64_MAX whichever the
  // sign.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  int base = 10;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    base = 16;
    body.remove_prefix(2);
  }
  // A bare sign, an empty text or "0x" alone (which stays base 10 and fails the digit test) gives
  // nothing.
  if (body.empty()) return std::nullopt;
  for (char c : body)
    if (!(base == 16 ? IsHexDigit(c) : IsDigit(c))) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude, base);
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  auto v = static_cast<std::int64_t>(magnitude);
  return negative ? -v : v;
}

// The host form of a whole number: a Long, a Double beyond 32 bits.
host::Variant WholeVariant(std::int64_t v) {
  // For example, 4294967295 (an unsigned 4-byte maximum) becomes a Double, and -5 stays a Long.
  if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
    return host::Variant::Long(static_cast<std::int32_t>(v));
  return host::Variant::Double(static_cast<double>(v));
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only spaces and tabs are taken off; other whitespace stays part of the text.
std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// The entry whose text is `text`: in `lang` exactly, then in `lang` in any
// case, then in any language in any case. Several entries with that text are
// an error rather than a guess.
ParsedValue MatchChoice(const std::vector<Choice>& choices, std::string_view typed, std::string_view lang,
                        const char* what, const char* whats) {
  // The tests run from strictest to loosest, and the first test that matches anything decides.
  // Entries with the same value count once, so two texts of one value are no ambiguity. An empty
  // text never matches.
  const std::string text = Trim(typed);
  using Test = bool (*)(const Choice&, const std::string&, std::string_view);
  const Test tests[] = {
      [](const Choice& c, const std::string& t, std::string_view l) { return PickLanguage(c.text, l) == t; },
      [](const Choice& c, const std::string& t, std::string_view l) {
        return Lower(PickLanguage(c.text, l)) == Lower(t);
      },
      [](const Choice& c, const std::string& t, std::string_view) {
        for (const auto& part : AllParts(c.text))
          if (Lower(part) == Lower(t)) return true;
        return false;
      },
  };
  for (auto test : tests) {
    std::vector<const Choice*> found;
    for (const auto& c : choices)
      if (!text.empty() && test(c, text, lang) &&
          std::none_of(found.begin(), found.end(), [&](const Choice* f) { return f->value == c.value; }))
        found.push_back(&c);
    // The entry's value is returned the way a typed number would be, through WholeVariant.
    if (found.size() == 1) return ParsedValue{WholeVariant(found.front()->value), {}};
    if (found.size() > 1) {
      std::vector<Choice> several;
      for (auto* f : found) several.push_back(*f);
      // The matching entries are listed so that the user can give the number instead.
      return Fail(Quote(text) + " names several " + whats + ": " + ChoiceList(several, lang) + "; give the number");
    }
  }
  if (choices.empty()) return Fail(Quote(text) + " is no number, and there is no " + std::string(what) + " to name");
  return Fail(Quote(text) + " is no " + std::string(what) + ": choose one of " + ChoiceList(choices, lang));
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). "é" is two bytes and counts
// as one.
std::size_t CodePoints(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Only YYYY-MM-DD with Gregorian leap years: 2024-02-29 passes, 1900-02-29 fails (divisible by
// 100, not by 400), 2000-02-29 passes.
bool ValidDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (!IsDigit(s[i])) return false;
  auto num = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string Hex(std::int64_t v) {
  return fmt::format("{:#x}", v);
}

}  // namespace

std::string ChoiceList(const std::vector<Choice>& choices, std::string_view lang) {
  std::string out;
  for (const auto& c : choices) {
    if (!out.empty()) out += ", ";
    const std::string text = OneLine(PickLanguage(c.text, lang));
    // An entry whose picked text is empty is shown as its number alone.
    out += text.empty() ? std::to_string(c.value) : text + " (" + std::to_string(c.value) + ")";
  }
  return out;
}

ParsedValue ParseValueOf(const ValueType& type, std::string_view text, std::string_view lang) {
  switch (type.code) {
    case kFloat: {
      auto parsed = ParseValue(text);
      // Integers are accepted and widened, so "3" gives Double 3.0; a quoted string is refused
      // because it is not numeric.
      if (!parsed.value || !parsed.value->is_numeric()) return Fail(Quote(text) + " is no number");
      return ParsedValue{host::Variant::Double(*parsed.value->as_double()), {}};
    }
    case kSigned:
    case kUnsigned:
    case kIndex: {
      if (auto v = WholeNumber(Trim(text))) return ParsedValue{WholeVariant(*v), {}};
      return Fail(Quote(text) + " is no whole number");
    }
    case kEnum: {
      // A number is tried first, so an entry whose text is all digits is reached only by its
      // value.
      if (auto v = WholeNumber(Trim(text))) return ParsedValue{WholeVariant(*v), {}};
      return MatchChoice(type.entries, text, lang, "entry", "entries");
    }
    case kBits: {
      if (auto v = WholeNumber(Trim(text))) return ParsedValue{WholeVariant(*v), {}};
      // Each comma-separated part must name a bit: with bits a=0x1 and b=0x4, "a,b" gives 0x5. An
      // empty part, such as after a trailing comma, matches nothing and refuses the whole text.
      std::int64_t mask = 0;
      std::string_view rest = text;
      while (true) {
        auto comma = rest.find(',');
        auto bit = MatchChoice(type.entries, rest.substr(0, comma), lang, "bit", "bits");
        if (!bit.value) return bit;
        mask |= *bit.value->as_int();
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      return ParsedValue{WholeVariant(mask), {}};
    }
    case kString:
    case kDate: {
      std::string_view body = text;
      // Quotes come off only as an enclosing pair; length and date form are left to CheckValue.
      if (body.size() >= 2 && body.front() == '"' && body.back() == '"') body = body.substr(1, body.size() - 2);
      return ParsedValue{host::Variant::String(std::string(body)), {}};
    }
    default: return Fail("values of type code " + std::to_string(type.code) + " cannot be entered");
  }
}

ParsedValue ValueFromJson(const ValueType& type, const nlohmann::json& j) {
  if (type.code == kFloat) {
    if (!j.is_number()) return Fail("a number is needed, not " + j.dump());
    const double d = j.get<double>();
    if (!std::isfinite(d)) return Fail("the number is not finite");
    return ParsedValue{host::Variant::Double(d), {}};
  }
  if (IsIntegerType(type.code)) {
    if (j.is_number_integer()) {
      // Any value above INT64_MAX is refused before get<int64_t> could wrap it.
      if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return Fail(j.dump() + " is too large");
      return ParsedValue{WholeVariant(j.get<std::int64_t>()), {}};
    }
    if (j.is_number_float()) {
      const double d = j.get<double>();
      // 9.2e18 lies below INT64_MAX (about 9.22e18), so the cast is defined; 3.0 is taken as 3,
      // and 3.5 is refused.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
        return ParsedValue{WholeVariant(static_cast<std::int64_t>(d)), {}};
      return Fail(j.dump() + " is no whole number");
    }
    return Fail("a whole number is needed, not " + j.dump());
  }
  if (type.code == kString || type.code == kDate) {
    if (!j.is_string()) return Fail("a text is needed, not " + j.dump());
    return ParsedValue{host::Variant::String(j.get<std::string>()), {}};
  }
  return Fail("values of type code " + std::to_string(type.code) + " are not kept in data sets");
}

nlohmann::json ValueToJson(const ValueType& type, const host::Variant& value) {
  // A String is written as it stands, whatever the type code.
  if (const auto* s = value.as_string()) return *s;
  auto d = value.as_double();
  // Values that have no numeric form become JSON null.
  if (!d) return nullptr;
  if (type.code == kFloat) return ShortestFloat(*d);
  // A whole-valued Double, such as 4294967295.0 from WholeVariant, is written as a JSON integer.
  if (value.is_integer() || (value.kind() == host::Variant::Kind::Double && *d == std::trunc(*d)))
    return static_cast<std::int64_t>(*d);
  return *d;
}

std::optional<std::string> CheckValue(const ValueType& type, const host::Variant& value, std::string_view lang,
                                      Limits limits) {
  if (type.code == kString || type.code == kDate) {
    const auto* s = value.as_string();
    if (!s) return "a text is needed";
    if (type.code == kDate) {
      if (!ValidDate(*s)) return "\"" + *s + "\" is no date YYYY-MM-DD";
      return std::nullopt;
    }
    // The size counts characters, not bytes; a size of 0 means there is no limit.
    if (type.size > 0 && CodePoints(*s) > static_cast<std::size_t>(type.size))
      return "\"" + *s + "\" has " + std::to_string(CodePoints(*s)) + " characters, at most " +
             std::to_string(type.size) + " fit";
    return std::nullopt;
  }
  auto d = value.as_double();
  // A Boolean is refused even if it has a numeric form.
  if (!d || value.kind() == host::Variant::Kind::Boolean) return "a number is needed";
  if (!std::isfinite(*d)) return "the number is not finite";
  const std::string shown = value.is_integer() ? std::to_string(*value.as_int()) : ShortNumber(*d);
  if (IsIntegerType(type.code)) {
    if (*d != std::trunc(*d)) return shown + " is no whole number";
    // Fit is checked only for sizes 1 to 4: for example, signed size 2 allows -32768..32767, and
    // unsigned size 4 allows 0..4294967295.
    if (type.size >= 1 && type.size <= 4) {
      const int bits = type.size * 8;
      const double lo = type.code == kSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
      const double hi = type.code == kSigned ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
      if (*d < lo || *d > hi)
        return fmt::format("{} does not fit {} byte{} ({}..{})", shown, type.size, type.size == 1 ? "" : "s",
                           ShortNumber(lo), ShortNumber(hi));
    }
  }
  // The checks above apply in every mode; the rest apply only with Limits::Check.
  if (limits == Limits::Ignore) return std::nullopt;
  if (type.code == kEnum) {
    const auto v = static_cast<std::int64_t>(*d);
    if (std::none_of(type.entries.begin(), type.entries.end(), [&](const Choice& c) { return c.value == v; }))
      return shown + " is no entry: choose one of " + ChoiceList(type.entries, lang);
    return std::nullopt;
  }
  if (type.code == kBits) {
    std::int64_t defined = 0;
    for (const auto& c : type.entries) defined |= c.value;
    const auto v = static_cast<std::int64_t>(*d);
    // For example, bits 0x1 and 0x4 with value 0x7 leave 0x2: "bits 0x2 of 0x7 are not defined".
    if ((v & ~defined) != 0) return "bits " + Hex(v & ~defined) + " of " + Hex(v) + " are not defined";
    return std::nullopt;
  }
  if (type.code == kIndex) {
    const auto v = static_cast<std::int64_t>(*d);
    // An empty list of index values allows any index.
    if (!type.index_values.empty() &&
        std::find(type.index_values.begin(), type.index_values.end(), v) == type.index_values.end())
      return shown + " is no index of the table";
    return std::nullopt;
  }
  // Of the listed codes, only float, signed and unsigned values reach the range test; a missing
  // bound is shown as "...".
  if (type.min && *d < *type.min)
    return shown + " is below the range " + ShortNumber(*type.min) + " to " +
           (type.max ? ShortNumber(*type.max) : std::string("..."));
  if (type.max && *d > *type.max)
    return shown + " is above the range " + (type.min ? ShortNumber(*type.min) : std::string("...")) + " to " +
           ShortNumber(*type.max);
  return std::nullopt;
}

}  // namespace vlk::configurator
