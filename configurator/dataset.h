// The device data set ("ddhost-dataset/1"): the values of one device's
// variables as an upload took them, the file `ddhost download` puts back and
// `ddhost diff` compares.
//
//   { "format": "ddhost-dataset/1",
//     "device": { "manufacturer_id": 17, "device_type": 31, "device_id": 123456,
//                 "device_revision": 1, "tag": "..." },
//     "taken": "2026-12-12T10:00:00Z",
//     "values": { "NAME": value, ... },
//     "missing": [ { "name": "NAME", "error": "why" }, ... ] }
//
// "missing" (only in a partial upload) lists the values the device would
// not give, each with the failed read's command, transaction and response
// code; they are not in "values".
//
// Values are JSON numbers or strings by the variable's type; a date is
// "YYYY-MM-DD". The reader checks the file's shape only (what the variables'
// types say of each value is the session's to check, see session.h): every
// key it knows present with the right JSON type, identity numbers within
// their HART sizes, no name twice in "values", every value a number or a
// string. Keys it does not know are allowed and kept out of the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vlk::configurator {

inline constexpr std::string_view kDataSetFormat = "ddhost-dataset/1";

struct DataSetDevice {
  std::int64_t manufacturer_id = 0;  // 0..255
  std::int64_t device_type = 0;      // 0..255
  std::int64_t device_id = 0;        // 0..0xFFFFFF
  std::int64_t device_revision = 0;  // 0..255
  std::string tag;
  friend bool operator==(const DataSetDevice&, const DataSetDevice&) = default;
};

struct DataSet {
  DataSetDevice device;
  // When the values were taken, UTC, "YYYY-MM-DDThh:mm:ssZ".
  std::string taken;
  // Name and value (a JSON number or string), in the file's order.
  std::vector<std::pair<std::string, nlohmann::json>> values;
  // Values the device would not give (a partial upload): name and why.
  std::vector<std::pair<std::string, std::string>> missing;

  // The value of `name`, or null.
  const nlohmann::json* Find(std::string_view name) const;
};

// What is wrong with a data set file: where (a key path such as
// "values.DistanceUnit", or "line 3, column 7") and what.
struct DataSetProblem {
  std::string where;
  std::string what;
};

struct ParsedDataSet {
  std::optional<DataSet> data_set;
  DataSetProblem problem;  // when data_set is empty
};

// Reads the text of a data set file. Never throws; any text gives either a
// data set or a problem.
ParsedDataSet ParseDataSet(std::string_view text);

// The file's text (UTF-8, two-blank indentation, values in their order,
// a line break at the end).
std::string DataSetText(const DataSet& data_set);

// Now, UTC, in the form of "taken".
std::string UtcNow();

}  // namespace vlk::configurator
