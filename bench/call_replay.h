// Computing items through the reference host, and replaying the host
// operations such a computation made without the component.
//
// Record() computes every item once through the component, as
// Host::ComputeVariable and its kin do (a fresh host object per item, the
// validity operation after the attributes for variables and methods), and
// writes down every host operation the component called: the operation, its
// arguments, the object it was called on and the objects passed, each object
// named by the order in which the computation of that item came to know it
// (the kernel, the model, the item's object, then every object the component
// created through the factory or got back from a host operation).
//
// CallScript::Replay() carries out the same operations in the same order on
// the same kinds of objects of another host, with the component out of the
// way: what is left is the host's own cost of what the component asked for.
// The kernel still computes live items through the component where the host
// itself does (an array recomputed by ResolveElement), as it does when the
// component calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/component.h"
#include "refhost/refhost.h"

namespace vlk::bench {

struct Item {
  std::string name;
  host::ItemKind kind = host::ItemKind::Variable;
};

// Every registered item the component computes, in registration order.
std::vector<Item> ComputableItems(const refhost::Host& host);

// Computes `item` into a fresh object through `host` (Host::ComputeVariable
// and its kin).
void Compute(refhost::Host& host, const Item& item);

struct Frame;
struct Op;
using Invoker = void (*)(Frame&, const Op&);

class CallScript {
 public:
  CallScript();
  ~CallScript();
  CallScript(CallScript&&) noexcept;
  CallScript& operator=(CallScript&&) noexcept;

  // Replays every item's operations (or those of the items of kind `only`)
  // through `host`, whose component must be registered (live items resolve
  // in it), with recording off.
  void Replay(refhost::Host& host, std::optional<host::ItemKind> only = std::nullopt) const;

  std::size_t items() const;
  std::size_t operations() const;

 private:
  friend class Recorder;
  struct Step {
    Item item;
    std::size_t first = 0, end = 0;  // operations [first, end)
    std::uint32_t objects = 0;       // objects named while computing the item
  };
  std::vector<Step> steps_;
  std::vector<Op> ops_;
  std::vector<std::uint32_t> releases_;
  std::deque<std::string> texts_;
  std::deque<host::Variant> values_;
};

// Computes `items` and replays `script` through one more host of its own
// with call recording on, and compares the two call logs line by line: what
// differs first, or nothing when the replay made exactly the component's
// host operations.
std::optional<std::string> CheckReplay(const std::vector<Item>& items, const CallScript& script);

// Computes `items` through a host of its own (the linked component) and
// records the operations. Throws std::runtime_error naming the operation when
// a call cannot be written down for replay.
CallScript Record(const std::vector<Item>& items);

}  // namespace vlk::bench
