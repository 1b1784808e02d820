// The device's menus as a tree of labelled entries with their values, the
// way a host shows them: labels in the session's language; a variable with
// its value's text and unit, whether the menu shows it read-only and whether
// it can be written now (or which unlock level it waits for); a method as
// something to run; variables that are not valid now left out, and so are
// methods that are not.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "configurator/session.h"
#include "configurator/text.h"

namespace vlk::configurator {

struct MenuNode {
  host::ItemKind kind = host::ItemKind::Menu;
  std::string name;
  std::string label;
  // Variables.
  bool has_value = false;  // offline: the data set gives it
  host::Variant value;
  std::string text;  // the value's text with its unit
  nlohmann::json json_value;
  bool read_only = false;                   // the menu shows it read-only, or it is never writable
  bool writable = false;                    // it can be written now
  std::optional<std::string> unlock_level;  // locked: the level that opens it
  std::string access;                       // "", "read-only", "locked: user level", "not writable now"
  std::string error;                        // online: why the device gave no value
  // Menus.
  std::vector<MenuNode> entries;
};

// The tree under `menu`. Online sessions read the values from the device
// (a value the device did not give is none, with the failed read in
// `error`);
// offline ones show the host's values where `values` is true and the host
// knows them (a data set), else none.
MenuNode BuildMenuTree(Session& session, const std::string& menu, bool values = true);

// An indented outline: a menu's label and name on a line of its own, its
// variables and methods as aligned rows of label, value, name and access.
void PrintMenuTree(std::ostream& out, const MenuNode& root, const Style& style);

nlohmann::ordered_json MenuTreeJson(const MenuNode& root);

}  // namespace vlk::configurator
