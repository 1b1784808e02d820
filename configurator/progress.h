// Progress in words: what a table method or a long job is doing, as a
// message of the configurator's table (messages.h) and what fills it, so
// that a terminal and a page in any language say the same. The protocol's
// own symbols (the status codes' names, the hooks' names) stay out of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "configurator/session.h"

namespace vlk::configurator {

struct Words {
  std::string key;  // empty: nothing to say
  struct Arg {
    std::string name;
    std::string value;
    bool message = false;  // `value` is itself a key of the table
  };
  std::vector<Arg> args;

  bool empty() const { return key.empty(); }
  std::string Say(std::string_view lang) const;
  // {"key": ..., "args": {"n": "12", "table": {"key": "progress.table.lin"}}}
  nlohmann::ordered_json Json() const;
};

// "reading linearisation table: point 12 of 32", "done", "cancelled".
Words ProgressWords(const MethodProgress& progress);

// A step of an upload or download (configurator/transfer.h's phases):
// "reading values: 12 of 120", "preparing the upload"; a table's progress
// within a step when `what` names the table ("StdLin").
Words StepWords(std::string_view phase, std::size_t done, std::size_t total, std::string_view what);

}  // namespace vlk::configurator
