/*
 * Reads and writes the data set file. ParseDataSet hands the text to ReadJson under size, depth
 * and element limits. A parse callback follows each object's keys to catch a name given twice and
 * to record the order of the keys of "values". The parsed document is then checked key by key, and
 * the first problem found is returned in place of a data set. DataSetText writes a DataSet back
 * through ordered_json so its values keep their order, and UtcNow gives the stamp for "taken".
 */
#include "configurator/dataset.h"

#include <cmath>
#include <ctime>
#include <set>

#include <fmt/format.h>

#include "configurator/json_reader.h"

namespace vlk::configurator {
namespace {

// Read into sorted objects, so that a large file's names are found in
// logarithmic time; the order of the values as the file gives them is taken
// from the reader's events. Written in that order.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Limits far beyond any data set (a description has some hundred variables):
// nesting deeper than a data set has, or more values than the file's size
// would make a burden of, is refused before the JSON parser sees the text.
constexpr JsonLimits kLimits{.max_bytes = std::size_t{64} << 20, .max_depth = 32, .max_elements = 1'000'000};

// A failed read: an empty data set beside where the problem is and what it is.
ParsedDataSet Problem(std::string where, std::string what) {
  return ParsedDataSet{std::nullopt, DataSetProblem{std::move(where), std::move(what)}};
}

// The kind of a JSON value in words for the messages; whole and fractional numbers both read "a
// number", and the default covers the library's binary and discarded kinds.
std::string TypeName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "true or false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "something else";
  }
}

// A whole number in lo..hi at j[key], or the problem.
std::optional<DataSetProblem> Whole(const Json& j, const char* key, std::int64_t lo, std::int64_t hi,
                                    std::int64_t& out) {
  // Only the keys of "device" are read here, hence the fixed prefix.
  const std::string where = std::string("device.") + key;
  if (!j.contains(key)) return DataSetProblem{where, "missing"};
  const Json& v = j.at(key);
  // A fractional number such as 17.5 is refused too, and the message shows the number itself; any
  // other kind is named by TypeName.
  if (!v.is_number_integer())
    return DataSetProblem{where, "must be a whole number, not " + (v.is_number() ? v.dump() : TypeName(v))};
  // The library keeps a non-negative whole number as unsigned, so it is compared as uint64: a
  // value above the int64 maximum such as 2^63 would wrap negative through get<int64_t>. Such a
  // value is never below lo, which is 0 in each call here.
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > static_cast<std::uint64_t>(hi)
                             : (v.get<std::int64_t>() < lo || v.get<std::int64_t>() > hi))
    return DataSetProblem{where, fmt::format("{} is outside {}..{}", v.dump(), lo, hi)};
  // The range check passed, so the value fits int64.
  out = v.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

// A linear search in file order that returns the first entry with the name; null when there is
// none.
const nlohmann::json* DataSet::Find(std::string_view name) const {
  for (const auto& [n, v] : values)
    if (n == name) return &v;
  return nullptr;
}

ParsedDataSet ParseDataSet(std::string_view text) {
  // Names given twice in one object: the reader would keep one silently.
  struct Frame {
    std::string path;
    std::set<std::string> keys;
    std::string last;
  };
  std::vector<Frame> frames;
  std::vector<std::string> order;
  std::optional<DataSetProblem> twice;
  // Only records what it sees and returns true for every event, so the parser keeps the whole
  // document.
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: {
        std::string path;
        if (!frames.empty())
          path = frames.back().path.empty() ? frames.back().last : frames.back().path + "." + frames.back().last;
        frames.push_back(Frame{path, {}, {}});
        break;
      }
      case Json::parse_event_t::object_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!frames.empty() && parsed.is_string()) {
          auto key = parsed.get<std::string>();
          // Only the first repeated name is reported; one in the top object is placed at "file".
          if (!frames.back().keys.insert(key).second && !twice)
            twice = DataSetProblem{frames.back().path.empty() ? "file" : frames.back().path,
                                   "\"" + key + "\" is given twice"};
          // The names of "values", in the file's order.
          if (frames.size() == 2 && frames.back().path == "values") order.push_back(key);
          frames.back().last = std::move(key);
        }
        break;
      default: break;
    }
    return true;
  };
  // A text over the limits or not valid JSON gives the reader's message, placed at "file".
  auto read = ReadJson<Json>(text, kLimits, callback);
  if (!read.json) return Problem("file", read.problem.what);
  const Json& j = *read.json;
  // Checked after the read succeeded, so a syntax error is reported ahead of a duplicate name.
  if (twice) return Problem(twice->where, twice->what);
  if (!j.is_object()) return Problem("file", "must be a JSON object, not " + TypeName(j));

  DataSet ds;
  if (!j.contains("format")) return Problem("format", "missing (a data set says \"format\": \"ddhost-dataset/1\")");
  // The format must match exactly, and the message shows the value found.
  if (!j.at("format").is_string() || j.at("format").get<std::string>() != kDataSetFormat)
    return Problem("format", "must be \"" + std::string(kDataSetFormat) + "\", not " + j.at("format").dump());

  if (!j.contains("device")) return Problem("device", "missing");
  const Json& dev = j.at("device");
  if (!dev.is_object()) return Problem("device", "must be an object, not " + TypeName(dev));
  // Each identity number must lie in 0..hi and is written through the pointer into ds.device; the
  // first that fails is returned.
  for (auto [key, hi, out] : {std::tuple{"manufacturer_id", std::int64_t{255}, &ds.device.manufacturer_id},
                              std::tuple{"device_type", std::int64_t{255}, &ds.device.device_type},
                              std::tuple{"device_id", std::int64_t{0xFFFFFF}, &ds.device.device_id},
                              std::tuple{"device_revision", std::int64_t{255}, &ds.device.device_revision}})
    if (auto p = Whole(dev, key, 0, hi, *out)) return Problem(p->where, p->what);
  if (!dev.contains("tag")) return Problem("device.tag", "missing");
  if (!dev.at("tag").is_string()) return Problem("device.tag", "must be a text, not " + TypeName(dev.at("tag")));
  ds.device.tag = dev.at("tag").get<std::string>();

  if (!j.contains("taken")) return Problem("taken", "missing");
  if (!j.at("taken").is_string()) return Problem("taken", "must be a text, not " + TypeName(j.at("taken")));
  ds.taken = j.at("taken").get<std::string>();

  if (!j.contains("values")) return Problem("values", "missing");
  const Json& values = j.at("values");
  if (!values.is_object()) return Problem("values", "must be an object, not " + TypeName(values));
  // The keys come from order rather than from the sorted object, so ds.values keeps the file's
  // order; every key in order is present in values, so at() finds it.
  for (const auto& name : order) {
    const Json& v = values.at(name);
    const std::string where = "values." + name;
    if (name.empty()) return Problem("values", "a value without a name");
    if (v.is_number()) {
      // Only a fractional number is tested: a whole number is always finite.
      if (v.is_number_float() && !std::isfinite(v.get<double>())) return Problem(where, "the number is not finite");
    } else if (!v.is_string()) {
      return Problem(where, "must be a number or a text, not " + TypeName(v));
    }
    ds.values.emplace_back(name, v);
  }
  if (j.contains("missing")) {
    const Json& missing = j.at("missing");
    if (!missing.is_array()) return Problem("missing", "must be a list, not " + TypeName(missing));
    for (std::size_t i = 0; i < missing.size(); ++i) {
      const Json& m = missing[i];
      const std::string where = fmt::format("missing[{}]", i);
      if (!m.is_object() || !m.contains("name") || !m.at("name").is_string() || !m.contains("error") ||
          !m.at("error").is_string())
        return Problem(where, "must be an object with the texts \"name\" and \"error\"");
      const auto name = m.at("name").get<std::string>();
      // A name may not be both given and missing.
      if (values.contains(name)) return Problem(where, "\"" + name + "\" is in \"values\" as well");
      ds.missing.emplace_back(name, m.at("error").get<std::string>());
    }
  }
  return ParsedDataSet{std::move(ds), {}};
}

std::string DataSetText(const DataSet& ds) {
  // ordered_json keeps insertion order, so the file reads format, device, taken, values, missing.
  OrderedJson j;
  j["format"] = kDataSetFormat;
  j["device"] = {{"manufacturer_id", ds.device.manufacturer_id},
                 {"device_type", ds.device.device_type},
                 {"device_id", ds.device.device_id},
                 {"device_revision", ds.device.device_revision},
                 {"tag", ds.device.tag}};
  j["taken"] = ds.taken;
  auto& values = j["values"] = OrderedJson::object();
  for (const auto& [name, v] : ds.values) values[name] = OrderedJson(v);
  // "missing" is written only for a partial upload, one with names in ds.missing.
  if (!ds.missing.empty()) {
    auto& missing = j["missing"] = OrderedJson::array();
    for (const auto& [name, why] : ds.missing) missing.push_back({{"name", name}, {"error", why}});
  }
  // Two-blank indentation; text that is not valid UTF-8 is written with replacement characters
  // instead of throwing.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// gmtime_r is the POSIX re-entrant form; the 20 characters of "YYYY-MM-DDThh:mm:ssZ" plus the
// terminator fit in the 32-byte buffer.
std::string UtcNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

}  // namespace vlk::configurator
