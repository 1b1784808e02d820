// Child processes for tests: started with their output on pipes, read and
// stopped within bounded waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vlk::hart::ip::testing {

// The program `name` on PATH, or empty.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int out[2], err[2];
    if (::pipe(out) != 0) return;
    if (::pipe(err) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // Whether the program still runs (an ended one is left for Wait).
  bool Running() const {
    siginfo_t info{};
    return pid_ > 0 && ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // Reads output until `text` has appeared on standard output (or standard
  // error, with `on_stderr`); false when the deadline passed or the output
  // ended first.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout, bool on_stderr = false) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string& where = on_stderr ? err_text_ : out_text_;
    while (where.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(left)) return false;
    }
    return true;
  }

  // Sends `sig` and waits for the end; the exit status, or nothing when it
  // did not end in time (then it is killed).
  std::optional<int> Stop(int sig, std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, sig);
    return Wait(timeout);
  }

  // Waits for the end, reading all output; the exit status (-1 for a
  // signal), or nothing after a kill when it did not end in time.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return std::nullopt;
      }
      Pump(std::min(left, std::chrono::milliseconds(50)));
    }
    pid_ = -1;
    while (Pump(std::chrono::milliseconds(0))) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }

 private:
  // Reads what is there within `timeout`; false when both pipes have ended.
  bool Pump(std::chrono::milliseconds timeout) {
    pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    int n = ::poll(p, 2, static_cast<int>(timeout.count()));
    if (n <= 0) return n == 0 && timeout.count() > 0;
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      if (p[i].revents == 0) continue;
      int& fd = i == 0 ? out_ : err_;
      char buf[4096];
      ssize_t k = ::read(fd, buf, sizeof buf);
      if (k <= 0) {
        ::close(fd);
        fd = -1;
        continue;
      }
      (i == 0 ? out_text_ : err_text_).append(buf, static_cast<std::size_t>(k));
      any = true;
    }
    return any || out_ >= 0 || err_ >= 0;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
};

// Runs a program to its end (at most `timeout`): exit status and output.
struct Finished {
  std::optional<int> status;
  std::string out, err;
};
inline Finished RunProgram(std::vector<std::string> args, std::chrono::milliseconds timeout) {
  Child child(std::move(args));
  Finished f;
  f.status = child.Wait(timeout);
  f.out = child.out();
  f.err = child.err();
  return f;
}

}  // namespace vlk::hart::ip::testing
