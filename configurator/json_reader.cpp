/*
 * Checks JSON text against size, nesting and element-count limits in one cheap scan, then parses
 * it with nlohmann's parser. ReadJson returns either the value or a JsonProblem, whose syntax
 * messages lose the library's bracketed prefix.
 */
#include "configurator/json_reader.h"

#include <fmt/format.h>

namespace vlk::configurator {

// Example: `[1,[2]]` counts three elements (the 1, the comma, the 2) at depth two, and `[]` counts
// none. In objects, each member counts once and colons count nothing.
std::optional<JsonProblem> CheckJsonLimits(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.max_bytes)
    return JsonProblem{JsonProblem::Kind::TooLarge, fmt::format("larger than {} bytes", limits.max_bytes)};
  // One pass: brackets inside strings do not count; an element is counted
  // where it starts (the first character after an opening bracket that is
  // not the closing one, and every comma).
  std::size_t depth = 0, elements = 0;
  bool in_string = false, escaped = false, opened = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    // Blanks leave `opened` set, so `[ ]` is still counted as empty.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (opened && c != ']' && c != '}') ++elements;
    opened = false;
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limits.max_depth)
        return JsonProblem{JsonProblem::Kind::TooDeep, fmt::format("nested deeper than {} levels", limits.max_depth)};
      opened = true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    } else if (c == ',') {
      ++elements;
    }
    // Checked after every character, so the scan stops as soon as the limit is passed.
    if (elements > limits.max_elements)
      return JsonProblem{JsonProblem::Kind::TooMany, fmt::format("more than {} elements", limits.max_elements)};
  }
  return std::nullopt;
}

template <class BasicJson>
JsonRead<BasicJson> ReadJson(std::string_view text, const JsonLimits& limits,
                             const typename BasicJson::parser_callback_t& callback) {
  if (auto problem = CheckJsonLimits(text, limits)) return {std::nullopt, std::move(*problem)};
  try {
    return {BasicJson::parse(text.begin(), text.end(), callback, true), {}};
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    if (auto close = what.find("] "); close != std::string::npos) what = what.substr(close + 2);
    return {std::nullopt, JsonProblem{JsonProblem::Kind::Syntax, "no JSON: " + what}};
  }
}

// The template is defined only in this file, so other files can use it just for these two JSON
// types.
template JsonRead<nlohmann::json> ReadJson<nlohmann::json>(std::string_view, const JsonLimits&,
                                                           const nlohmann::json::parser_callback_t&);
template JsonRead<nlohmann::ordered_json> ReadJson<nlohmann::ordered_json>(
    std::string_view, const JsonLimits&, const nlohmann::ordered_json::parser_callback_t&);

}  // namespace vlk::configurator
