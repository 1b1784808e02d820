// The component linked into the program (target vlk_refhost_linked).
#include <stdexcept>
#include <string>

#include "refhost/refhost.h"

// Resolved at link time from the component built into the program rather than through dlopen.
extern "C" int vlk_create_component(vlk::host::IHostFactory* factory, vlk::host::ComponentClasses* out);

namespace vlk::refhost {

host::ComponentClasses LinkedComponent(host::IHostFactory& factory) {
  host::ComponentClasses classes;
  int rc = vlk_create_component(&factory, &classes);
  // Unlike ComponentLibrary::Create, the returned classes are not checked for empty members.
  if (rc != 0) throw std::runtime_error("linked component: entry point failed with code " + std::to_string(rc));
  return classes;
}

}  // namespace vlk::refhost
