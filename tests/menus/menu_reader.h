// Shared by the menu tests: a reference host with every item registered, a
// way to set the device state, and readers that turn what the component left
// on a menu object (and in the call log) back into plain values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/menu.h"
#include "refhost/objects.h"
#include "refhost/refhost.h"

namespace vlk::menus::testing {

struct Item {
  std::string name;
  std::int32_t kind = -1;
  bool read_only = false;
  friend bool operator==(const Item&, const Item&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Item& i) {
    return os << "{" << i.name << ", " << i.kind << (i.read_only ? ", r}" : "}");
  }
};

// Current values to set before a computation; variables not named hold 0.
struct State {
  std::int32_t operation_code = 0;
  std::int32_t print_activate = 0;
};

inline std::string Describe(const State& s) {
  return "OperationCode=" + std::to_string(s.operation_code) + " PrintActivate=" + std::to_string(s.print_activate);
}

class MenuHost {
 public:
  MenuHost() {
    host_.Attach(refhost::LinkedComponent(host_.factory()));
    host_.RegisterAll();
  }
  refhost::Host& host() { return host_; }

  void Set(const State& s) {
    host_.SetValue("OperationCode", host::Variant::Long(s.operation_code));
    host_.SetValue("PrintActivate", host::Variant::Long(s.print_activate));
  }

  // Computes `name` into a fresh menu object with a clean call log.
  host::MenuPtr Compute(const std::string& name) {
    host_.log().clear();
    return host_.ComputeMenu(name);
  }

 private:
  refhost::Host host_;
};

// The label the component wrote, or nullopt when it wrote none.
inline std::optional<std::string> LabelOf(const host::MenuPtr& menu) {
  const auto* object = refhost::Concrete<refhost::MenuObject>(menu);
  if (!object) ADD_FAILURE() << "not a reference-host menu";
  return object ? object->label() : std::nullopt;
}

// The entries of the list the component set, with only qualifier 1 read
// back; any other qualifier written is a failure.
inline std::vector<Item> EntriesOf(const host::MenuPtr& menu) {
  std::vector<Item> out;
  const auto* object = refhost::Concrete<refhost::MenuObject>(menu);
  if (!object || !object->items() || !*object->items()) {
    ADD_FAILURE() << "no entry list was set";
    return out;
  }
  const auto* list = refhost::Concrete<refhost::MenuItemListObject>(*object->items());
  if (!list) {
    ADD_FAILURE() << "entry list is not a reference-host list";
    return out;
  }
  for (const auto& entry : list->items()) {
    const auto* item = refhost::Concrete<refhost::MenuItemObject>(entry);
    if (!item || !item->reference() || !*item->reference()) {
      ADD_FAILURE() << "entry " << out.size() << " has no reference";
      continue;
    }
    for (std::int32_t index : item->qualifiers().true_indexes()) {
      if (index != 1) ADD_FAILURE() << "entry " << out.size() << " has qualifier " << index << " set";
    }
    out.push_back(
        {refhost::RefName(*item->reference()), refhost::RefKind(*item->reference()), item->qualifiers().get(1)});
  }
  return out;
}

inline std::vector<std::string> NamesOf(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.name);
  return out;
}

inline std::size_t ReadOnlyCount(const std::vector<Item>& items) {
  std::size_t n = 0;
  for (const auto& i : items) n += i.read_only ? 1 : 0;
  return n;
}

// The variables the component read, in order. Each read must be the four
// calls new ItemRef, ItemRef.Init(name, 0), IKernel.ResolveVariable,
// IVariable.Value, one right after the other.
inline std::vector<std::string> ReadsIn(const std::vector<refhost::Call>& calls) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op != "IKernel.ResolveVariable") continue;
    const bool framed = i >= 2 && i + 1 < calls.size() && calls[i - 2].op == "new ItemRef" &&
                        calls[i - 1].op == "ItemRef.Init" && calls[i + 1].op == "IVariable.Value";
    if (!framed) {
      ADD_FAILURE() << "read at call " << i << " is not new ItemRef, Init, ResolveVariable, Value";
      continue;
    }
    const auto& init = calls[i - 1].args;
    EXPECT_EQ(init.at(1), 0) << "a condition read a reference that is not of a variable";
    names.push_back(init.at(0).get<std::string>());
  }
  return names;
}

// Index of the first call with operation `op` at or after `from`; calls.size() when none.
inline std::size_t FindCall(const std::vector<refhost::Call>& calls, const std::string& op, std::size_t from = 0) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].op == op) return i;
  }
  return calls.size();
}

}  // namespace vlk::menus::testing
