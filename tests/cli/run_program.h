// Runs a built program as a user would, for end-to-end tests: standard input
// from a text, standard output and error caught in files of a test folder.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vlk::testing {

struct Result {
  int status = -1;  // the exit status; 128 + the signal when one ended it
  std::string out, err;
};

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// This process's environment without the variables `drop` names (NAME=),
// and with `add` (NAME=VALUE each) in their place.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& drop,
                                                const std::vector<std::string>& add) {
  std::vector<std::string> out;
  for (char** e = ::environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    bool dropped = false;
    for (const auto& d : drop) dropped = dropped || v.starts_with(d);
    if (!dropped) out.emplace_back(v);
  }
  out.insert(out.end(), add.begin(), add.end());
  return out;
}

// Runs `program` with `args` in the environment `envp` (null-terminated),
// standard input from `input`; `dir` holds the files that catch the streams.
inline Result RunProgram(const std::string& program, std::vector<std::string> args, char* const* envp,
                         const std::filesystem::path& dir, const std::string& input = {}) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto out = dir / "stdout", err = dir / "stderr";
  // No input: standard input ends at once, and the folder holds no file for it.
  const std::filesystem::path in = input.empty() ? std::filesystem::path("/dev/null") : dir / "stdin";
  if (!input.empty()) std::ofstream(in, std::ios::binary) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Result r;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return r;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

}  // namespace vlk::testing
