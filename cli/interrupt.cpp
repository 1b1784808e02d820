#include "cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "configurator/files.h"

namespace vlk::cli {
namespace {

// A text the signal handler reads while the program changes it: written into
// the half not being read, then switched over.
class SharedText {
 public:
  void Set(std::string_view text) {
    const int next = 1 - current_.load();
    const std::size_t n = std::min(text.size(), sizeof buffers_[0] - 1);
    std::memcpy(buffers_[next], text.data(), n);
    buffers_[next][n] = '\0';
    current_.store(next);
  }
  const char* Get() const { return buffers_[current_.load()]; }

 private:
  char buffers_[2][512] = {};
  std::atomic<int> current_{0};
};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_guards{0};
std::atomic<int> g_received{0};
std::atomic<int> g_signal{0};
// Standard error is a terminal: a progress bar may stand on the line.
bool g_terminal = false;
SharedText g_restoring, g_left;

void Say(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Ends the program as the signal does without a handler.
void EndNow(int sig) {
  configurator::RemoveTemporaryFilesNow();
  ::signal(sig, SIG_DFL);
  // Delivered when the handler returns: the signal is blocked until then.
  ::raise(sig);
}

extern "C" void OnSignal(int sig) {
  const int saved_errno = errno;
  if (g_guards.load() == 0) {
    EndNow(sig);
  } else {
    const int n = g_received.fetch_add(1) + 1;
    if (g_terminal) Say("\r\033[K");
    if (n == 1) {
      g_signal.store(sig);
      Say("ddhost: interrupted: stopping after the current step; to restore first: ");
      Say(g_restoring.Get());
      Say("\n");
    } else if (n == 2) {
      Say("ddhost: still restoring: ");
      Say(g_restoring.Get());
      Say("; waiting for it (once more stops at once)\n");
    } else {
      Say("ddhost: stopped at once: the device is left ");
      Say(g_left.Get());
      Say("\n");
      EndNow(sig);
    }
  }
  errno = saved_errno;
}

}  // namespace

void InstallInterruptHandler() {
  g_terminal = ::isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  // Reads and writes that a signal breaks into go on.
  action.sa_flags = SA_RESTART;
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

int InterruptSignal() {
  return g_signal.load();
}

int StatusAfterInterrupt(int status) {
  const int sig = InterruptSignal();
  return sig != 0 ? 128 + sig : status;
}

InterruptGuard::InterruptGuard(std::string_view restoring, std::string_view left) {
  Update(restoring, left);
  g_guards.fetch_add(1);
}

InterruptGuard::~InterruptGuard() {
  g_guards.fetch_sub(1);
}

void InterruptGuard::Update(std::string_view restoring, std::string_view left) {
  if (!restoring.empty()) g_restoring.Set(restoring);
  if (!left.empty()) g_left.Set(left);
}

bool InterruptGuard::Requested() {
  return g_received.load() > 0;
}

}  // namespace vlk::cli
