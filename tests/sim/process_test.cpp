/*
 * Tests two parsers: ParseProfile, which reads CSV-like rows of time and optional level, and the
 * JSON round trip of Scenario. SurfaceAt evaluates a parsed profile at a time. The refusal cases
 * fix the error messages, including the line number, which a user sees for bad input. ScenarioKind
 * and ScenarioNames cover the built-in kinds, and "profile" is left out of both.
 */
#include "sim/process.h"

#include <gtest/gtest.h>

namespace vlk::sim {
namespace {

TEST(ProfileTest, ReadsRowsOfTimeAndLevel) {
  // The text mixes in a header, a comment line, a CRLF ending, a blank line, padded fields, an
  // empty level and an explicit plus sign with exponent, so each must be skipped, trimmed or
  // accepted.
  const auto points = ParseProfile("time,level\n# a comment\n0,1.5\r\n\n 30 , 2 \n60,\n90,+3e0\n");
  const std::vector<ProfilePoint> expected = {{0, 1.5}, {30, 2.0}, {60, std::nullopt}, {90, 3.0}};
  EXPECT_EQ(points, expected);
  const Scenario s{Scenario::Kind::Profile, std::nullopt, points, 0};
  // At 15 s, halfway between (0, 1.5) and (30, 2), the level interpolates linearly to 1.75.
  EXPECT_DOUBLE_EQ(SurfaceAt(s, 15, 8).level, 1.75);
  EXPECT_EQ(SurfaceAt(s, 15, 8).echo, 1);
  EXPECT_EQ(SurfaceAt(s, 45, 8).echo, 1) << "the echo goes at 60 s";
  // Between 30 s and the level-less row at 60 s, the level is held at 2 rather than interpolated,
  // while the echo lasts until 60 s.
  EXPECT_DOUBLE_EQ(SurfaceAt(s, 45, 8).level, 2) << "held toward a row without a level";
  EXPECT_EQ(SurfaceAt(s, 75, 8).echo, 0);
  EXPECT_DOUBLE_EQ(SurfaceAt(s, 75, 8).level, 2);
  EXPECT_DOUBLE_EQ(SurfaceAt(s, 1000, 8).level, 3) << "the last level stays";
}

TEST(ProfileTest, RefusesWhatIsNoProfile) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "no row"},
      {"# nothing\n\n", "no row"},
      {"time,level\n", "no row"},
      {"0,1\nx,2\n", "line 2: the time 'x' is no number"},
      {"0,1\n5,two\n", "line 2: the level 'two' is no number"},
      {"0,1,2\n", "line 1: expects two columns"},
      {"0\n", "line 1: expects two columns"},
      {"10,1\n10,2\n", "line 2: the time 10 does not come after"},
      {"-1,1\n", "line 1: the time is negative"},
      {"0,nan\n", "line 1: the level 'nan' is no number"},
      {"0,1\n1,inf\n", "line 2: the level 'inf' is no number"},
      {"0,1e999\n", "the level '1e999' is no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseProfile(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(ScenarioTest, NamesAndJson) {
  EXPECT_EQ(ScenarioKind("lost-echo"), Scenario::Kind::LostEcho);
  EXPECT_EQ(ScenarioKind("profile"), std::nullopt) << "a profile comes from a file";
  EXPECT_EQ(ScenarioNames(), "steady, fill, drain, sine, lost-echo");
  for (const Scenario& s : {Scenario{Scenario::Kind::Fill, 2.5, {}, 7},
                            Scenario{Scenario::Kind::Profile, std::nullopt, {{0, 1}, {5, std::nullopt}}, 3}}) {
    // Both a plain kind with a level and a profile with a level-less point must survive ToJson
    // followed by ScenarioFromJson unchanged.
    EXPECT_EQ(ScenarioFromJson(ToJson(s)), s);
  }
  // Refused: an unknown kind, a non-numeric level, a negative start, an empty profile and profile
  // times out of order.
  const auto bad = {R"({"kind":"flood","level":null,"start_micros":0})",
                    R"({"kind":"steady","level":"high","start_micros":0})",
                    R"({"kind":"steady","level":null,"start_micros":-1})",
                    R"({"kind":"profile","level":null,"start_micros":0,"points":[]})",
                    R"({"kind":"profile","level":null,"start_micros":0,"points":[[5,1],[1,2]]})"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ScenarioFromJson(nlohmann::json::parse(text)), std::invalid_argument);
  }
}

}  // namespace
}  // namespace vlk::sim
