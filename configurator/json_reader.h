// The one JSON reader for text from outside: data set files and the web
// configurator's request bodies. Before the parser sees the text, a scan of
// it checks three limits (its size, how deep lists and objects nest, how
// many elements they hold in all), so no input makes the parser's result, or
// what walks it afterwards (printing, copying, comparing: all recursive),
// go deeper or grow larger than the limits allow. Bad text is an answer,
// never an exception.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vlk::configurator {

struct JsonLimits {
  std::size_t max_bytes = std::size_t{64} << 20;
  // Lists and objects within one another; the top-level one is level 1.
  std::size_t max_depth = 32;
  // Elements of lists and members of objects, counted over the whole text.
  std::size_t max_elements = 1'000'000;
};

struct JsonProblem {
  enum class Kind {
    Syntax,    // no JSON (what: "no JSON: parse error at line 1, column 2: ...")
    TooLarge,  // more bytes than max_bytes
    TooDeep,   // nested deeper than max_depth
    TooMany,   // more elements than max_elements
  };
  Kind kind = Kind::Syntax;
  std::string what;
};

template <class BasicJson>
struct JsonRead {
  std::optional<BasicJson> json;
  JsonProblem problem;  // when json is empty
};

// The limit `text` breaks, if any (the scan alone; no parse).
std::optional<JsonProblem> CheckJsonLimits(std::string_view text, const JsonLimits& limits);

// Checks the limits, then parses. `callback` sees the parser's events as
// nlohmann's parser callback does (and may drop values). Instantiated for
// nlohmann::json and nlohmann::ordered_json.
template <class BasicJson = nlohmann::json>
JsonRead<BasicJson> ReadJson(std::string_view text, const JsonLimits& limits,
                             const typename BasicJson::parser_callback_t& callback = nullptr);

extern template JsonRead<nlohmann::json> ReadJson<nlohmann::json>(std::string_view, const JsonLimits&,
                                                                  const nlohmann::json::parser_callback_t&);
extern template JsonRead<nlohmann::ordered_json> ReadJson<nlohmann::ordered_json>(
    std::string_view, const JsonLimits&, const nlohmann::ordered_json::parser_callback_t&);

}  // namespace vlk::configurator
