// --set values: what each form becomes, and what is refused.
#include <gtest/gtest.h>

#include "cli/value.h"

namespace vlk::cli {
namespace {

using host::Variant;

// Integer texts in decimal or hex become Long, texts with a point or an exponent become Double,
// and quoted texts become String.
TEST(ParseValue, AcceptedForms) {
  struct Case {
    const char* text;
    Variant expected;
  };
  // The minimum is written as -2147483647 - 1 because 2147483648 alone does not fit an int;
  // "\"a\"b\"" shows that only the outer quotes are removed.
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

// Each refused text must give no value and a non-empty error; this covers a value just past the
// Long range in decimal or hex, doubles that overflow, surrounding spaces, unclosed quotes, nan
// and inf.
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

// The name ends at the first "=", so "tag=\"A=B\"" keeps the second one in the quoted value; an
// empty name or value, or an unquoted word like x, is refused.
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

}  // namespace
}  // namespace vlk::cli
