// Data set files: what a good one gives, and where a bad one is wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/dataset.h"

namespace vlk::configurator {
namespace {

using ::testing::HasSubstr;

// A complete and valid set; the "comment" key shows that unknown top-level keys are accepted.
constexpr const char* kGood = R"({
  "format": "ddhost-dataset/1",
  "device": { "manufacturer_id": 17, "device_type": 31, "device_id": 123456,
              "device_revision": 1, "tag": "LT-101" },
  "taken": "2026-12-12T10:00:00Z",
  "values": { "DistanceUnit": 45, "EmptyCalibration": 10.5, "tag": "LT-101", "date": "2024-01-15" },
  "comment": "keys of our own are allowed"
})";

TEST(ParseDataSet, AGoodFileKeepsItsOrder) {
  auto parsed = ParseDataSet(kGood);
  ASSERT_TRUE(parsed.data_set) << parsed.problem.where << ": " << parsed.problem.what;
  const DataSet& ds = *parsed.data_set;
  EXPECT_EQ(ds.device, (DataSetDevice{17, 31, 123456, 1, "LT-101"}));
  EXPECT_EQ(ds.taken, "2026-12-12T10:00:00Z");
  // Values keep the order of the file rather than being sorted, which is why "date" is last.
  ASSERT_EQ(ds.values.size(), 4u);
  EXPECT_EQ(ds.values[0].first, "DistanceUnit");
  EXPECT_EQ(ds.values[3].first, "date");
  // Find returns a pointer to the value, or null when the name is absent.
  EXPECT_EQ(*ds.Find("EmptyCalibration"), 10.5);
  EXPECT_EQ(ds.Find("Nope"), nullptr);

  // Written and read again: the same.
  auto again = ParseDataSet(DataSetText(ds));
  ASSERT_TRUE(again.data_set);
  EXPECT_EQ(again.data_set->device, ds.device);
  EXPECT_EQ(again.data_set->values, ds.values);
  EXPECT_EQ(DataSetText(*again.data_set), DataSetText(ds));
  // With an empty missing list, the written text has no "missing" key at all.
  EXPECT_EQ(DataSetText(ds).find("missing"), std::string::npos) << "a whole set lists nothing missing";
}

TEST(ParseDataSet, APartialSetListsWhatItMisses) {
  DataSet ds = *ParseDataSet(kGood).data_set;
  // Each missing entry pairs a name with its error text. A name listed as missing has no value, so
  // Find gives null.
  ds.missing = {{"LevelUllageMode", "command 172 transaction 1: response code 64"}};
  auto again = ParseDataSet(DataSetText(ds));
  ASSERT_TRUE(again.data_set) << again.problem.what;
  EXPECT_EQ(again.data_set->missing, ds.missing);
  EXPECT_EQ(again.data_set->Find("LevelUllageMode"), nullptr);
}

TEST(ParseDataSet, EveryProblemNamesItsPlace) {
  // Replaces the first occurrence of `from` in kGood. EXPECT_NE flags a case whose pattern was not
  // found, which would otherwise test the wrong text.
  auto with = [](std::string from, const std::string& to) {
    std::string text = kGood;
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    std::string text;
    const char* where;
    const char* what;
  };
  // Each problem reports a place such as "file", "device.device_type" or "missing[0]". Device ids
  // must lie in 0..16777215, so 16777216 (2^24) and -1 are both rejected. One hundred nested
  // arrays exceed the depth limit. A duplicate key names the object that holds it. A missing entry
  // may not name a key that "values" also gives.
  const Case cases[] = {
      {"", "file", "no JSON"},
      {"{", "file", "no JSON"},
      {"not json", "file", "no JSON"},
      {"[1, 2]", "file", "must be a JSON object"},
      {std::string(100, '[') + std::string(100, ']'), "file", "nested deeper"},
      {"{}", "format", "missing"},
      {with("ddhost-dataset/1", "ddhost-dataset/2"), "format", "must be \"ddhost-dataset/1\""},
      {with(R"("format": "ddhost-dataset/1")", R"("format": 1)"), "format", "must be"},
      {with(R"("device": {)", R"("gadget": {)"), "device", "missing"},
      {with(R"("manufacturer_id": 17)", R"("manufacturer_id": "17")"), "device.manufacturer_id",
       "must be a whole number"},
      {with(R"("device_type": 31)", R"("device_type": 256)"), "device.device_type", "outside 0..255"},
      {with(R"("device_id": 123456)", R"("device_id": -1)"), "device.device_id", "outside"},
      {with(R"("device_id": 123456)", R"("device_id": 16777216)"), "device.device_id", "outside"},
      {with(R"("device_revision": 1)", R"("device_revision": 1.5)"), "device.device_revision", "whole number"},
      {with(R"(, "tag": "LT-101" })", R"( })"), "device.tag", "missing"},
      {with(R"("taken": "2026-12-12T10:00:00Z")", R"("taken": null)"), "taken", "must be a text"},
      {with(R"("values": {)", R"("values": [], "x": {)"), "values", "must be an object"},
      {with(R"("DistanceUnit": 45)", R"("DistanceUnit": null)"), "values.DistanceUnit", "a number or a text"},
      {with(R"("DistanceUnit": 45)", R"("DistanceUnit": true)"), "values.DistanceUnit", "a number or a text"},
      {with(R"("DistanceUnit": 45)", R"("DistanceUnit": [45])"), "values.DistanceUnit", "a number or a text"},
      {with(R"("DistanceUnit": 45)", R"("DistanceUnit": 45, "DistanceUnit": 44)"), "values",
       "\"DistanceUnit\" is given twice"},
      {with(R"("tag": "LT-101" })", R"("tag": "A", "tag": "B" })"), "device", "\"tag\" is given twice"},
      {with(R"("DistanceUnit": 45)", R"("": 45)"), "values", "without a name"},
      {with(R"("comment")", R"("missing": {}, "comment")"), "missing", "must be a list"},
      {with(R"("comment")", R"("missing": [{"name": "X"}], "comment")"), "missing[0]", "\"name\" and \"error\""},
      {with(R"("comment")", R"("missing": [{"name": "tag", "error": "e"}], "comment")"), "missing[0]",
       "in \"values\" as well"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    auto parsed = ParseDataSet(c.text);
    ASSERT_FALSE(parsed.data_set);
    EXPECT_EQ(parsed.problem.where, c.where);
    EXPECT_THAT(parsed.problem.what, HasSubstr(c.what));
  }
}

TEST(UtcNow, HasTheFormOfTaken) {
  const auto now = UtcNow();
  // The form is 20 characters, "YYYY-MM-DDTHH:MM:SSZ", with '-' at index 4, 'T' at index 10 and
  // 'Z' last.
  ASSERT_EQ(now.size(), 20u);
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now.back(), 'Z');
}

}  // namespace
}  // namespace vlk::configurator
