// The configurator's own words (as opposed to the description's texts): one
// table of messages in the languages the page offers, the same for ddhost and
// for the web page, which the server hands to the page as it is.
//
// A message is found by its key ("status.ok") and may hold placeholders in
// braces ("{n} alarms"), filled by name. A language the table has no text
// for falls back to English.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace vlk::configurator {

struct Message {
  std::string_view key;
  std::string_view en, de, fr, it, es, nl;
};

// Every message, in the table's order.
std::span<const Message> Messages();

// The languages the table has texts for, English first.
std::span<const std::string_view> MessageLanguages();

// The text of `key` in `lang` (English where the language has none) with the
// placeholders filled; the key itself for a key the table does not hold.
using MessageArgs = std::initializer_list<std::pair<std::string_view, std::string>>;
std::string Say(std::string_view key, std::string_view lang, MessageArgs args = {});
std::string Say(std::string_view key, std::string_view lang, std::span<const std::pair<std::string, std::string>> args);

// Every message in `lang`, key to text (English where the language has none),
// placeholders left in: what the page renders its words from.
nlohmann::ordered_json MessageTable(std::string_view lang);

}  // namespace vlk::configurator
