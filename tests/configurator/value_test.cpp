// --set values: what each form becomes, and what is refused.
#include <cmath>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/value.h"

namespace vlk::configurator {
namespace {

using host::Variant;

// Digits without dot or exponent become Long, with sign, leading zeros, or in hex after 0x or 0X
// in any case; a dot or exponent makes a Double, even with no digit on one side of the dot; a text
// must be quoted, and only the outer quotes are removed, so the inner quote of "a"b" stays.
TEST(ParseValue, AcceptedForms) {
  struct Case {
    const char* text;
    Variant expected;
  };
  // -2147483647 - 1 gives the smallest int32 without the literal 2147483648, which does not fit an
  // int.
  const Case cases[] = {
      {"0", Variant::Long(0)},
      {"347", Variant::Long(347)},
      {"-12", Variant::Long(-12)},
      {"+7", Variant::Long(7)},
      {"007", Variant::Long(7)},
      {"2147483647", Variant::Long(2147483647)},
      {"-2147483648", Variant::Long(-2147483647 - 1)},
      {"0x1F", Variant::Long(31)},
      {"0XdeAD", Variant::Long(0xDEAD)},
      {"-0x10", Variant::Long(-16)},
      {"0x7FFFFFFF", Variant::Long(2147483647)},
      {"2.5", Variant::Double(2.5)},
      {"-78.74015748031496", Variant::Double(-78.74015748031496)},
      {".5", Variant::Double(0.5)},
      {"7.", Variant::Double(7.0)},
      {"1e3", Variant::Double(1000.0)},
      {"-2.5E-2", Variant::Double(-0.025)},
      {"\"ABC\"", Variant::String("ABC")},
      {"\"\"", Variant::String("")},
      {"\"two words \"", Variant::String("two words ")},
      {"\"a\"b\"", Variant::String("a\"b")},
      {"\"|en|m|de|m\"", Variant::String("|en|m|de|m")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ParseValue(c.text);
    ASSERT_TRUE(parsed.value) << parsed.error;
    EXPECT_EQ(*parsed.value, c.expected);
  }
}

// Each text must give no value and a non-empty error: bare words, since texts need quotes;
// trailing characters; 0x with no digit or a fraction; integers past int32 such as 2147483648 or
// 0x80000000, one above 0x7FFFFFFF; overflowing doubles; blanks at either end; unbalanced quotes;
// nan, inf, a decimal comma and single quotes.
TEST(ParseValue, RefusedForms) {
  const char* cases[] = {
      "",
      "abc",
      "ABC",
      "12abc",
      "0x",
      "0xG1",
      "0x1F.0",
      "2147483648",
      "-2147483649",
      "0x80000000",
      "99999999999999999999",
      "1e999",
      "-1e999",
      "1.2.3",
      "1e",
      "e5",
      ".",
      "-",
      "+",
      "--5",
      " 5",
      "5 ",
      "\"open",
      "\"",
      "open\"",
      "nan",
      "inf",
      "1,5",
      "true",
      "'x'",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto parsed = ParseValue(text);
    EXPECT_FALSE(parsed.value);
    EXPECT_FALSE(parsed.error.empty());
  }
}

// The name ends at the first equals sign and the rest follows ParseValue rules, so "A=B" stays
// inside the quoted value while "tag=x" fails because a bare word is no value; a missing name or
// value fails too.
TEST(ParseAssignment, SplitsAtTheFirstEqualsSign) {
  auto a = ParseAssignment("tag=\"A=B\"");
  ASSERT_TRUE(a.assignment) << a.error;
  EXPECT_EQ(a.assignment->name, "tag");
  EXPECT_EQ(a.assignment->value, Variant::String("A=B"));

  for (const char* bad : {"tag", "=5", "tag=", "tag=x"}) {
    SCOPED_TRACE(bad);
    auto parsed = ParseAssignment(bad);
    EXPECT_FALSE(parsed.assignment);
    EXPECT_FALSE(parsed.error.empty());
  }
}

// ---------------------------------------------------------------------------
// Values of a known type (ddhost set, data sets).

ValueType Units() {
  // Code 4 with size 1 is what WireTypeFor maps to a one-byte enumeration; each entry pairs a
  // value with a text that may hold several "|language|text" parts.
  ValueType t;
  t.code = 4;
  t.size = 1;
  t.entries = {{45, "|en|m"}, {44, "|en|ft"}, {49, "|en|mm"}, {47, "|en|inch"}};
  return t;
}

// Entries 2 and 3 share the English text "same" and differ only in German, which lets the tests
// check an ambiguous name and a choice by language.
ValueType Modes() {
  ValueType t;
  t.code = 4;
  t.size = 1;
  t.entries = {{0, "|en|level CU|de|Füllst. TE|fr|Volume UT"},
               {1, "|en|level DU|de|Füllst m/ft/in"},
               {2, "|en|same|de|gleich"},
               {3, "|en|same|de|anders"}};
  return t;
}

ValueType Numeric(std::int32_t code, std::int32_t size, std::optional<double> min, std::optional<double> max) {
  ValueType t;
  t.code = code;
  t.size = size;
  t.min = min;
  t.max = max;
  return t;
}

// An entry is found by its text in any language, in any case and with blanks trimmed, or by its
// number in decimal or hex; a bit enumeration takes names joined by commas and ORs them, so
// "first,last" is 1 | 128 = 129, or takes a mask number; a text type takes the input as it stands
// unless quoted.
TEST(ParseValueOf, ReadsWhatTheTypeTakes) {
  ValueType bits;
  bits.code = 5;
  bits.size = 1;
  bits.entries = {{1, "|en|first"}, {2, "|en|second"}, {128, "|en|last"}};
  ValueType text;
  text.code = 8;
  text.size = 8;
  ValueType date;
  date.code = 11;
  struct Case {
    const char* name;
    ValueType type;
    const char* text;
    const char* lang;
    Variant expected;
  };
  // 4294967295 for a 4-byte unsigned is above what ParseValue accepts as a Long, and is expected
  // back as a Double.
  const Case cases[] = {
      {"entry by text", Units(), "mm", "en", Variant::Long(49)},
      {"entry in any case", Units(), "MM", "en", Variant::Long(49)},
      {"entry with blanks around", Units(), " inch ", "en", Variant::Long(47)},
      {"entry by number", Units(), "45", "en", Variant::Long(45)},
      {"entry by hex number", Units(), "0x2D", "en", Variant::Long(45)},
      {"entry in the language", Modes(), "Füllst. TE", "de", Variant::Long(0)},
      {"entry in another language", Modes(), "Volume UT", "de", Variant::Long(0)},
      {"entry of the language before others", Modes(), "gleich", "de", Variant::Long(2)},
      {"bits by text", bits, "first,last", "en", Variant::Long(129)},
      {"bits by mask", bits, "3", "en", Variant::Long(3)},
      {"float from an integer", Numeric(0, 0, {}, {}), "12", "en", Variant::Double(12)},
      {"float", Numeric(0, 0, {}, {}), "-2.5e1", "en", Variant::Double(-25)},
      {"unsigned", Numeric(3, 4, {}, {}), "4294967295", "en", Variant::Double(4294967295.0)},
      {"signed", Numeric(2, 2, {}, {}), "-300", "en", Variant::Long(-300)},
      {"text as it stands", text, "LT 7", "en", Variant::String("LT 7")},
      {"text in quotes", text, "\"LT 7 \"", "en", Variant::String("LT 7 ")},
      {"date", date, "2024-01-15", "en", Variant::String("2024-01-15")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = ParseValueOf(c.type, c.text, c.lang);
    ASSERT_TRUE(parsed.value) << parsed.error;
    EXPECT_EQ(*parsed.value, c.expected);
  }
}

// A refusal quotes the text given and, for entries, lists each choice by its text in the language
// with its number; a text matching several entries asks for the number instead of picking one; a
// quoted text is no float, and a real or over-large number is no whole number.
TEST(ParseValueOf, RefusesWhatTheTypeDoesNotTake) {
  struct Case {
    const char* name;
    ValueType type;
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"no such entry", Units(), "km", "'km' is no entry: choose one of m (45), ft (44), mm (49), inch (47)"},
      {"empty entry", Units(), "", "is no entry"},
      {"two entries with one text", Modes(), "same", "names several entries: same (2), same (3); give the number"},
      {"a word for a float", Numeric(0, 0, {}, {}), "ten", "'ten' is no number"},
      {"text in quotes for a float", Numeric(0, 0, {}, {}), "\"1\"", "is no number"},
      {"a real for an integer", Numeric(3, 2, {}, {}), "1.5", "'1.5' is no whole number"},
      {"too large for any integer", Numeric(3, 4, {}, {}), "99999999999999999999", "is no whole number"},
      {"an index that is no number", Numeric(6, 1, {}, {}), "x", "is no whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = ParseValueOf(c.type, c.text, "en");
    EXPECT_FALSE(parsed.value);
    EXPECT_THAT(parsed.error, ::testing::HasSubstr(c.says));
  }
}

// CheckValue returns a problem text or nothing; each case is also checked with Limits::Ignore,
// which skips range, entry and index rules but keeps size, form and type, so limits_too is false
// just for cases refused only by such a limit.
TEST(CheckValue, SizesRangesAndEntries) {
  ValueType text;
  text.code = 8;
  text.size = 8;
  ValueType date;
  date.code = 11;
  ValueType index;
  index.code = 6;
  index.size = 1;
  index.index_values = {0, 88, 89};
  struct Case {
    const char* name;
    ValueType type;
    Variant value;
    std::optional<std::string> says;  // nothing: allowed
    bool limits_too = true;           // still refused without range and entries
  };
  // One unsigned byte holds 0..255, so 256 is over; one signed byte holds -128..127, so -129 is
  // under; "Füllstand" counts 9 characters though its ü is two UTF-8 bytes, one over 8; 2023 is no
  // leap year, so 29 February does not exist.
  const Case cases[] = {
      {"in range", Numeric(0, 0, 0, 20), Variant::Double(20), std::nullopt},
      {"below", Numeric(0, 0, 0, 20), Variant::Double(-0.5), "-0.5 is below the range 0 to 20", false},
      {"above", Numeric(0, 0, -20, 20), Variant::Double(20.5), "20.5 is above the range -20 to 20", false},
      {"maximum only", Numeric(3, 1, {}, 15), Variant::Long(16), "16 is above the range ... to 15", false},
      {"one byte", Numeric(3, 1, {}, {}), Variant::Long(256), "256 does not fit 1 byte (0..255)"},
      {"negative unsigned", Numeric(3, 2, {}, {}), Variant::Long(-1), "-1 does not fit 2 bytes (0..65535)"},
      {"signed byte", Numeric(2, 1, {}, {}), Variant::Long(-129), "-129 does not fit 1 byte (-128..127)"},
      {"whole number", Numeric(3, 2, {}, {}), Variant::Double(2.5), "2.5 is no whole number"},
      {"an entry", Units(), Variant::Long(44), std::nullopt},
      {"no entry", Units(), Variant::Long(27), "27 is no entry: choose one of m (45)", false},
      {"an index", index, Variant::Long(88), std::nullopt},
      {"no index", index, Variant::Long(7), "7 is no index of the table", false},
      {"text fits", text, Variant::String("LT-101"), std::nullopt},
      {"text too long", text, Variant::String("Füllstand"), "has 9 characters, at most 8 fit"},
      {"number for a text", text, Variant::Long(1), "a text is needed"},
      {"date", date, Variant::String("2024-02-29"), std::nullopt},
      {"no such day", date, Variant::String("2023-02-29"), "is no date YYYY-MM-DD"},
      {"no date at all", date, Variant::String("15.01.2024"), "is no date YYYY-MM-DD"},
      {"text for a number", Numeric(0, 0, {}, {}), Variant::String("1"), "a number is needed"},
      {"not finite", Numeric(0, 0, {}, {}), Variant::Double(std::nan("")), "not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto problem = CheckValue(c.type, c.value, "en");
    EXPECT_EQ(problem.has_value(), c.says.has_value());
    if (c.says && problem) {
      EXPECT_THAT(*problem, ::testing::HasSubstr(*c.says));
    }
    auto form = CheckValue(c.type, c.value, "en", Limits::Ignore);
    // With limits ignored, a problem is expected only where one is expected at all and limits_too
    // is set; the streamed text shows what came back.
    EXPECT_EQ(form.has_value(), c.says.has_value() && c.limits_too) << (form ? *form : "");
  }
}

// ValueFromJson takes only a JSON number for an enumeration, whole-valued even as 45.0, and
// refuses the entry's text and 45.5; a float refuses a JSON string.
TEST(ValueJson, AsDataSetsKeepThem) {
  auto parsed = ValueFromJson(Units(), nlohmann::json(45));
  ASSERT_TRUE(parsed.value);
  EXPECT_EQ(*parsed.value, Variant::Long(45));
  EXPECT_FALSE(ValueFromJson(Units(), nlohmann::json("m")).value);
  EXPECT_FALSE(ValueFromJson(Units(), nlohmann::json(45.5)).value);
  EXPECT_TRUE(ValueFromJson(Units(), nlohmann::json(45.0)).value);
  EXPECT_FALSE(ValueFromJson(Numeric(0, 0, {}, {}), nlohmann::json("1")).value);
  // 0.30000001192092896 is 0.3 held as a single-precision float; the JSON written for it is
  // expected to be 0.3.
  EXPECT_EQ(ValueToJson(Numeric(0, 0, {}, {}), Variant::Double(0.30000001192092896)), 0.3);
  EXPECT_EQ(ValueToJson(Units(), Variant::Long(49)), 49);
  EXPECT_EQ(ValueToJson(Numeric(8, 8, {}, {}), Variant::String("LT")), "LT");
}

}  // namespace
}  // namespace vlk::configurator
