// The device's 67 menus as data: label, entries, and the conditions that add
// entries or turn a menu read-only. ComputeAttrs (menus.h) turns these rows into
// host calls; the rest of the project may read them to walk the menus without
// a host (the host path stays the one the framework sees).
//
// Every entry shows one item: a variable, a menu (the entry opens it) or a
// method (the entry runs it). An entry of the connection menu is reached as a
// member of a collection; the kernel resolves it at every computation, and
// `name` records the item the member stands for.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/item_model.h"
#include "host/variant.h"

namespace vlk::menus {

// A test on current variable values. Every term is read and evaluated in the
// order given, then the terms are joined by "or".
enum class Condition : std::uint8_t {
  Always,              // holds without reading anything
  Never,               // fails without reading anything
  Printing,            // PrintActivate is not 0
  ServiceOrPrinting,   // OperationCode is 582, 736, 958, 57213 or 57214, or PrintActivate is not 0
  OperationCode57214,  // OperationCode = 57214
  OperationCode57213,  // OperationCode = 57213
};

struct Entry {
  host::ItemKind kind = host::ItemKind::Variable;  // Variable, Menu or Method
  std::string_view name;                           // the item shown
  bool read_only = false;                          // fixed read-only flag
  Condition present_if = Condition::Always;        // the entry is left out unless this holds
  // When not empty, the entry's reference is member `member` of this collection.
  std::string_view collection = {};
  std::string_view member = {};
};

struct Menu {
  std::string_view name;
  std::optional<std::string_view> label;  // nullopt: the menu never sets a label
  // While this holds, every entry of the menu is read-only.
  Condition read_only_if = Condition::Never;
  std::span<const Entry> entries;
};

// All menus in registration order.
std::span<const Menu> Menus();

// The menu called `name` (exact, case-sensitive), or nullptr.
const Menu* FindMenu(std::string_view name);

// Current value of a variable by name, for evaluating conditions.
using ValueReader = std::function<host::Variant(std::string_view variable)>;

// Evaluates `condition`, calling `read` once per term in the order of the
// terms. A term that tests a variable for "not 0" fails with
// support::AutomationError when the value is a string or an object.
bool Holds(Condition condition, const ValueReader& read);

// The entries of `menu` as the menu shows them with the values `read` gives:
// conditional entries left out or kept, read-only flags settled. A member
// entry is given by the item recorded in the catalogue.
struct Shown {
  host::ItemKind kind;
  std::string_view name;
  bool read_only;
};
std::vector<Shown> Show(const Menu& menu, const ValueReader& read);

}  // namespace vlk::menus
