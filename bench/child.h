// ddhost as a child process of the benchmark program: where it is, how to
// start it, and its memory as the kernel reports it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vlk::bench {

// The ddhost beside the benchmark program (or $VLK_DDHOST).
std::string DdhostPath();

// A program started with its output on a pipe; it is ended (SIGTERM, after
// 10 s SIGKILL) when the object goes.
class Child {
 public:
  // Starts argv[0] with argv and waits up to `wait` for its first line of
  // output. std::runtime_error when it cannot start or says nothing in time.
  Child(const std::vector<std::string>& argv, std::chrono::seconds wait = std::chrono::seconds(60));
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& first_line() const { return first_line_; }

 private:
  void End();

  pid_t pid_ = -1;
  int out_ = -1;
  std::string first_line_;
};

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"), or nothing.
std::optional<long> StatusKiB(pid_t pid, const char* field);

}  // namespace vlk::bench
