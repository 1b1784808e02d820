// Loading the component library at run time.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "refhost/refhost.h"

namespace vlk::refhost {

// Opens the library with all symbols bound at load time (RTLD_NOW) and kept out of the global
// symbol scope (RTLD_LOCAL), then looks up the entry point; either failure throws
// ComponentLoadError with the path in the message.
ComponentLibrary ComponentLibrary::Open(const std::string& path) {
  // Clears any earlier dlerror text so the reason read after a failed dlopen belongs to this call.
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw ComponentLoadError("cannot load component library " + path + ": " + (why ? why : "unknown error"));
  }
  dlerror();
  void* symbol = dlsym(handle, host::kEntryPointName);
  if (symbol == nullptr) {
    // The handle is closed before throwing, so a library without the entry point does not stay
    // loaded.
    dlclose(handle);
    throw ComponentLoadError("component library " + path + " has no entry point " + std::string(host::kEntryPointName));
  }
  return ComponentLibrary(handle, reinterpret_cast<host::EntryPointFn>(symbol), path);
}

// The source keeps no handle or entry, so its destructor closes nothing and Create on it throws
// logic_error.
ComponentLibrary::ComponentLibrary(ComponentLibrary&& other) noexcept
    : handle_(other.handle_), entry_(other.entry_), path_(std::move(other.path_)) {
  other.handle_ = nullptr;
  other.entry_ = nullptr;
}

ComponentLibrary& ComponentLibrary::operator=(ComponentLibrary&& other) noexcept {
  if (this != &other) {
    // This object's own library is closed before it takes over the other's handle.
    if (handle_) dlclose(handle_);
    handle_ = other.handle_;
    entry_ = other.entry_;
    path_ = std::move(other.path_);
    other.handle_ = nullptr;
    other.entry_ = nullptr;
  }
  return *this;
}

ComponentLibrary::~ComponentLibrary() {
  if (handle_) dlclose(handle_);
}

host::ComponentClasses ComponentLibrary::Create(host::IHostFactory& factory) const {
  if (!entry_) throw std::logic_error("component library " + path_ + " was moved from");
  host::ComponentClasses classes;
  int rc = entry_(&factory, &classes);
  if (rc != 0)
    throw std::runtime_error("component library " + path_ + ": entry point " + std::string(host::kEntryPointName) +
                             " failed with code " + std::to_string(rc));
  // Only data_model and kernel_information are checked; other members of the classes may be left
  // empty.
  if (!classes.data_model || !classes.kernel_information)
    throw std::runtime_error("component library " + path_ + ": entry point " + std::string(host::kEntryPointName) +
                             " returned no classes");
  return classes;
}

}  // namespace vlk::refhost
