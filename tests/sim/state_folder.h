// Simulated transmitters' state files for tests that run ddhost as a
// program: a folder of the test's own, removed with it, and factory states,
// changed as a test needs, written there. No test starts from a state a user
// may have left.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "sim/simulator.h"

namespace vlk::sim::testing {

class StateFolder {
 public:
  // A new folder PREFIX-XXXXXX in the temporary folder; path() is empty
  // when none could be made.
  explicit StateFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~StateFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  StateFolder(const StateFolder&) = delete;
  StateFolder& operator=(const StateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes the factory state, changed by `change`, to the file `name` in the
  // folder; its path.
  std::string State(const std::string& name, const std::function<void(Simulator&)>& change = {}) const {
    Simulator s(Description::Shared());
    if (change) change(s);
    const std::string file = (path_ / name).string();
    std::ofstream(file) << s.ToJson().dump();
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vlk::sim::testing
