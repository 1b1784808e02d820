// Texts for people: language parts, numbers in display formats, columns,
// sparklines.
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/text.h"

namespace vlk::configurator {
namespace {

using host::Variant;

// The cases expect the part in the asked language, then the "en" part, then the text before the
// first "|code|" pair; with that text empty and no "en", the first part is taken, as "Dummy" for
// "de". Parts lose trailing spaces and line breaks, and a text is kept whole when a separator is
// no lower-case two-letter code, as in "a|b|c" or "|EN|upper".
TEST(PickLanguage, TheLanguageThenEnglishThenTheDefaultText) {
  struct Case {
    const char* text;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {"Lvl|fr|Niveau|de|Füllstand|kt|reberu", "de", "Füllstand"},
      {"Lvl|fr|Niveau|de|Füllstand|kt|reberu", "fr", "Niveau"},
      {"Lvl|fr|Niveau|de|Füllstand|kt|reberu", "it", "Lvl"},
      {"|en|tag no.|de|Messstelle|fr|N° Repère|it|Tag n°", "it", "Tag n°"},
      {"|en|tag no.|de|Messstelle|fr|N° Repère|it|Tag n°", "es", "tag no."},
      {"|de|Beobachten|en|observe|es|observar", "nl", "observe"},
      {"|en|m", "de", "m"},
      {"|ja|Dummy|zh|dummy", "de", "Dummy"},
      {"|ja|Dummy|zh|dummy", "zh", "dummy"},
      {"|en|horizontal zyl.    |de|zylindrisch liegend ", "de", "zylindrisch liegend"},
      {"|en|horizontal zyl.    |de|zylindrisch liegend ", "en", "horizontal zyl."},
      {"Communication|de|Kommunikation", "en", "Communication"},
      {"plain text", "de", "plain text"},
      {"a|b|c", "en", "a|b|c"},
      {"|EN|upper", "en", "|EN|upper"},
      {"|en|", "en", ""},
      {"", "en", ""},
      {"|en|two\r\nlines\r\n", "en", "two\r\nlines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + c.lang);
    EXPECT_EQ(PickLanguage(c.text, c.lang), c.expected);
  }
  // The leading default text counts as the language "", while AllParts returns only the parts
  // after language codes, trimmed.
  EXPECT_THAT(Languages("Lvl|fr|Niveau|de|Füllstand"), ::testing::ElementsAre("", "fr", "de"));
  EXPECT_THAT(AllParts("|en|level CU|de|Füllst. TE "), ::testing::ElementsAre("level CU", "Füllst. TE"));
  // Line breaks and the blank line between them collapse into one space.
  EXPECT_EQ(OneLine("Attention !\r\n \r\n Loss"), "Attention ! Loss");
}

TEST(IsLanguageCode, TwoLowerCaseLetters) {
  for (const char* yes : {"en", "de", "kt"}) EXPECT_TRUE(IsLanguageCode(yes)) << yes;
  // Length, case and letters are all checked: upper case, digits, one or three characters and the
  // empty string fail.
  for (const char* no : {"", "e", "EN", "eng", "e1", "../"}) EXPECT_FALSE(IsLanguageCode(no)) << no;
}

TEST(FormatNumber, TheDescriptionsFormats) {
  struct Case {
    Variant value;
    const char* format;
    const char* expected;
  };
  // Formats are printf conversions without the leading "%", though "%G" is also taken. A
  // whole-number conversion rounds a real (2.7 with "4i" gives "3"). A malformed, unknown or
  // over-wide format falls back to the plain shortest number. A string passes through unchanged,
  // and an empty variant gives "".
  const Case cases[] = {
      {Variant::Double(1.5), "8.3f", "1.500"},
      {Variant::Double(-2.25), "5.1f", "-2.2"},
      {Variant::Double(12.0), "4.2f", "12.00"},
      {Variant::Double(3.14159), ".4f", "3.1416"},
      {Variant::Long(5), "5u", "5"},
      {Variant::Long(7), "01u", "7"},
      {Variant::Long(-12), "3i", "-12"},
      {Variant::Double(2.7), "4i", "3"},
      {Variant::Long(1234567), "%G", "1234567"},
      {Variant::Double(1234567.0), "%G", "1.23457E+06"},
      {Variant::Double(0.5), "%G", "0.5"},
      {Variant::Double(0.1), "not a format", "0.1"},
      {Variant::Double(0.1), "99999999.1f", "0.1"},
      {Variant::Double(0.1), "%s", "0.1"},
      {Variant::Double(0.1), "5.123f", "0.1"},
      {Variant::String("text"), "5.1f", "text"},
      {Variant(), "5.1f", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatNumber(c.value, c.format), c.expected);
  }
}

TEST(ShortestFloat, AsFewDigitsAsGiveTheSameSinglePrecisionValue) {
  // 0.30000001192092896 is the single-precision value nearest 0.3, so the shortest decimal that
  // maps back to it is 0.3.
  EXPECT_EQ(ShortestFloat(0.30000001192092896), 0.3);
  EXPECT_EQ(ShortestFloat(12.5), 12.5);
  EXPECT_EQ(ShortestFloat(static_cast<float>(999.999)), 999.999);
  EXPECT_EQ(ShortNumber(-78.74015748031496), "-78.74015748031496");
  EXPECT_EQ(ShortNumber(20.0), "20");
}

TEST(TextTable, ColumnsAlignByDisplayWidth) {
  TextTable t;
  t.Add({"Längeneinheit", "mm", "DistanceUnit"});
  t.Add({"tag", "\033[1mLT-101\033[0m", "tag"});
  t.Add({"x", "", ""});
  std::ostringstream out;
  // Each row is indented by 2. A column is as wide as its widest cell, counting "ä" as one and
  // escape sequences as none, plus two spaces. Empty trailing cells are dropped, so "x" ends its
  // row.
  t.Print(out, 2);
  EXPECT_EQ(out.str(),
            "  Längeneinheit  mm      DistanceUnit\n"
            "  tag            \033[1mLT-101\033[0m  tag\n"
            "  x\n");
  EXPECT_EQ(DisplayWidth("Füllstand"), 9u);
  EXPECT_EQ(DisplayWidth("\033[33mlocked\033[0m"), 6u);
}

TEST(Sparkline, LowestToHighest) {
  // The least value maps to the lowest bar and the greatest to the full one; 3.5 of 0..7 lands
  // midway. Equal values take a middle bar, and NaN a space.
  EXPECT_EQ(Sparkline({0, 7, 3.5}), "▁█▅");
  EXPECT_EQ(Sparkline({5, 5}), "▄▄");
  EXPECT_EQ(Sparkline({}), "");
  EXPECT_EQ(Sparkline({1, std::nan(""), 2}), "▁ █");
}

TEST(Style, NothingExtraOffATerminal) {
  Style plain;
  EXPECT_EQ(plain.Bold("x"), "x");
  EXPECT_EQ(plain.Yellow("locked"), "locked");
  Style colour{true, true};
  EXPECT_EQ(colour.Bold("x"), "\033[1mx\033[0m");
  std::ostringstream out;
  {
    // With the plain style the bar writes nothing at all.
    ProgressBar bar(out, plain);
    bar.Show(3, 32, "reading");
  }
  EXPECT_EQ(out.str(), "");
  {
    ProgressBar bar(out, colour);
    bar.Show(16, 32, "reading");
  }
  EXPECT_THAT(out.str(), ::testing::HasSubstr("16/32 reading"));
}

}  // namespace
}  // namespace vlk::configurator
