// The shared JSON reader: each limit holds at its edge, text inside strings
// does not count, and bad text is an answer.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/json_reader.h"

namespace vlk::configurator {
namespace {

using ::testing::HasSubstr;
using Kind = JsonProblem::Kind;

// Builds exactly levels of nesting, e.g. Nested(2) is "[[]]".
std::string Nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(ReadJson, LimitsHoldAtTheirEdge) {
  // Small limits let every edge be reached with short text.
  const JsonLimits limits{.max_bytes = 64, .max_depth = 4, .max_elements = 5};
  struct Case {
    std::string text;
    std::optional<Kind> problem;
    const char* what;
  };
  // Nested(4) sits at the depth limit and passes while Nested(5) fails; 60 unclosed braces fit in
  // 64 bytes and still fail as too deep; brackets inside strings, even after an escaped quote, do
  // not count.
  const Case cases[] = {
      {Nested(4), std::nullopt, ""},
      {Nested(5), Kind::TooDeep, "nested deeper than 4 levels"},
      // Not closed: still too deep before the parser sees it.
      {std::string(60, '{'), Kind::TooDeep, "nested deeper"},
      {R"({"a": "[[[[[[[[", "b": "\"{{{{{{{"})", std::nullopt, ""},
      {"[1, 2, 3, [4, 5]]", Kind::TooMany, "more than 5 elements"},
      {"[1, 2, 3, {\"a\": 4}]", std::nullopt, ""},
      {"[[], {}, [], {}, []]", std::nullopt, ""},
      {std::string(65, ' '), Kind::TooLarge, "larger than 64 bytes"},
      {"", Kind::Syntax, "no JSON: parse error at line 1, column 1"},
      {"[1, 2", Kind::Syntax, "no JSON"},
      {R"({"a": 1} x)", Kind::Syntax, "no JSON"},
  };
  // An element limit of 5 fails "[1, 2, 3, [4, 5]]", which has 6 values inside, and passes the
  // cases holding 5; 65 blanks exceed 64 bytes before any parsing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = ReadJson(c.text, limits);
    if (!c.problem) {
      EXPECT_TRUE(read.json) << read.problem.what;
      continue;
    }
    ASSERT_FALSE(read.json);
    EXPECT_EQ(read.problem.kind, *c.problem);
    EXPECT_THAT(read.problem.what, HasSubstr(c.what));
    // The text of the JSON library's exception must not appear in what a user is told.
    EXPECT_EQ(read.problem.what.find("json.exception"), std::string::npos);
  }
}

// Default limits refuse 60,000 levels as too deep, so the parser is never given it.
TEST(ReadJson, AHugeNestingIsRefusedWithoutRecursion) {
  // The body that once took the web configurator down: 60,000 levels.
  auto read = ReadJson<nlohmann::ordered_json>(Nested(60000), JsonLimits{});
  ASSERT_FALSE(read.json);
  EXPECT_EQ(read.problem.kind, Kind::TooDeep);
}

// ordered_json keeps the keys as written, "z" before "a".
TEST(ReadJson, OrderAndCallbackAsTheParserGivesThem) {
  auto ordered = ReadJson<nlohmann::ordered_json>(R"({"z": 1, "a": 2})", JsonLimits{});
  ASSERT_TRUE(ordered.json);
  EXPECT_EQ(ordered.json->begin().key(), "z");
  int keys = 0;
  auto counted =
      ReadJson(R"({"z": 1, "a": {"b": 2}})", JsonLimits{}, [&](int, nlohmann::json::parse_event_t e, nlohmann::json&) {
        keys += e == nlohmann::json::parse_event_t::key;
        return true;
      });
  ASSERT_TRUE(counted.json);
  EXPECT_EQ(keys, 3);
}

}  // namespace
}  // namespace vlk::configurator
