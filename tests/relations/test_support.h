// Shared by the relation tests: a reference host with every item registered,
// and readers that turn what the component left on a relation, array or
// collection object back into plain values, through the host interfaces only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "component/context.h"
#include "host/relations.h"
#include "refhost/refhost.h"
#include "relations/catalogue.h"

namespace vlk::relations::testing {

struct Ref {
  std::string name;
  std::int32_t kind = -1;
  friend bool operator==(const Ref&, const Ref&) = default;
};

struct Entry {
  std::int32_t index = 0;  // arrays
  std::string name;        // collections
  Ref ref;
  std::string description;
  std::string help;
  friend bool operator==(const Entry&, const Entry&) = default;
};

inline Ref Read(const host::ItemRefPtr& ref) {
  if (!ref) return {"<null>", -1};
  return {ref->Name(), ref->Kind()};
}

inline std::vector<Ref> Read(const host::RelationMemberListPtr& list) {
  std::vector<Ref> out;
  if (!list) return out;
  for (std::int32_t i = 0; i < list->Count(); ++i) out.push_back(Read(list->Item(i)));
  return out;
}

inline std::vector<Entry> Read(const host::ArrayElementListPtr& list) {
  std::vector<Entry> out;
  if (!list) return out;
  for (std::int32_t i = 0; i < list->Count(); ++i) {
    auto e = list->Item(i);
    out.push_back({e->Index(), "", Read(e->Reference()), e->Description(), e->Help()});
  }
  return out;
}

inline std::vector<Entry> Read(const host::CollectionMemberListPtr& list) {
  std::vector<Entry> out;
  if (!list) return out;
  for (std::int32_t i = 0; i < list->Count(); ++i) {
    auto m = list->Item(i);
    out.push_back({0, m->Name(), Read(m->Reference()), m->Description(), m->Help()});
  }
  return out;
}

// What the tables say, in the same shape.
inline std::vector<Ref> Expected(std::span<const std::string_view> variables) {
  std::vector<Ref> out;
  for (auto v : variables) out.push_back({std::string(v), 0});
  return out;
}

inline std::vector<Entry> Expected(const ArrayDef& def) {
  std::vector<Entry> out;
  for (const auto& e : def.elements) {
    out.push_back({e.index, "", {std::string(e.item), static_cast<std::int32_t>(e.kind)}, std::string(e.description),
                   std::string(e.help)});
  }
  return out;
}

inline std::vector<Entry> Expected(const CollectionDef& def) {
  std::vector<Entry> out;
  for (const auto& m : def.members) {
    out.push_back({0, std::string(m.name), {std::string(m.item), static_cast<std::int32_t>(m.kind)},
                   std::string(m.description), std::string(m.help)});
  }
  return out;
}

// The reference host with the linked component attached and every item
// registered.
class HostTest : public ::testing::Test {
 protected:
  HostTest() {
    host_.Attach(refhost::LinkedComponent(host_.factory()));
    host_.RegisterAll();
    host_.log().clear();
  }
  host::ItemRefPtr MakeRef(std::string_view name, host::ItemKind kind) { return NewRef(host_.factory(), name, kind); }
  // The live array `name` as ResolveElement takes it.
  std::shared_ptr<host::IItemArray> LiveArray(std::string_view name) {
    return host_.kernel()->ResolveArray(MakeRef(name, host::ItemKind::ItemArray))->AsItem()->AsArray();
  }
  std::shared_ptr<host::ICollectionItem> LiveCollection(std::string_view name) {
    return host_.kernel()->ResolveCollection(MakeRef(name, host::ItemKind::Collection))->AsItem()->AsCollection();
  }
  refhost::Host host_;
};

}  // namespace vlk::relations::testing
