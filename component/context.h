// What an item routine works with: the kernel and component model of the
// current call, the host's factory, and the component's own data model (for
// dispatching abort methods by name).
#pragma once

#include <string_view>

#include "host/component.h"

namespace vlk {

struct Context {
  const host::KernelPtr& kernel;
  const host::ComponentModelPtr& model;
  host::IHostFactory& factory;
  host::IDDDataModel& self;
};

// A new reference initialised with `name` and `kind`.
inline host::ItemRefPtr NewRef(host::IHostFactory& factory, std::string_view name, host::ItemKind kind) {
  auto ref = factory.NewItemRef();
  ref->Init(std::string(name), static_cast<std::int32_t>(kind));
  return ref;
}

}  // namespace vlk
