// Whether a method can be run now, and when it cannot, the condition in
// words: the component's own validity rule asked under other values of what
// it reads (the access code, an enumeration), as a person would put it.
#pragma once

#include <string>
#include <string_view>

#include "configurator/session.h"

namespace vlk::configurator {

struct MethodAvailability {
  bool available = true;
  // Empty when available: "only while the device is locked (now: user
  // level)", "needs the service level (now: locked)", ...
  std::string condition;
};

// Online, the values the rule reads come from the device first.
MethodAvailability Availability(Session& session, const std::string& method, std::string_view lang);

// Entries that start a procedure in the device when given a value other
// than 0 (a mapping, a reset, deleting table points, acknowledging an
// alarm): a front end asks before it writes one.
bool StartsProcedure(std::string_view variable);

}  // namespace vlk::configurator
