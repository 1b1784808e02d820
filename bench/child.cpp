/*
 * Starts a program with its standard output on a pipe and standard error sent to /dev/null, blocks
 * until its first line or a timeout, and stops it when the object goes. End serves both the
 * failing constructor and the destructor; it checks pid_ and out_ first, so a second call does
 * nothing.
 */
#include "bench/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vlk::bench {

// $VLK_DDHOST wins; otherwise the ddhost in the running executable's folder, found through
// /proc/self/exe.
std::string DdhostPath() {
  if (const char* env = std::getenv("VLK_DDHOST")) return env;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ddhost").string();
}

Child::Child(const std::vector<std::string>& argv, std::chrono::seconds wait) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action still gives it the write end
  // as stdout.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets the read end see end of file once the child stops writing.
  close(pipe_fds[1]);
  out_ = pipe_fds[0];
  if (rc != 0) {
    close(out_);
    throw std::runtime_error(argv[0] + ": cannot start: " + std::strerror(rc));
  }
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    // The time left is recomputed for each byte, so the whole wait is bounded. A timeout, error or
    // end of file all lead to End and the throw.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c = 0;
    // One byte at a time, so nothing past the first newline is read.
    if (read(out_, &c, 1) != 1) break;
    if (c == '\n') return;
    first_line_ += c;
  }
  End();
  throw std::runtime_error(argv[0] + ": said nothing within " + std::to_string(wait.count()) + " s");
}

Child::~Child() {
  End();
}

void Child::End() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 s after SIGTERM, then sends SIGKILL and waits blocking, so no
    // zombie remains.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }
  if (out_ >= 0) close(out_);
  out_ = -1;
}

std::optional<long> StatusKiB(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return std::nullopt;
}

}  // namespace vlk::bench
