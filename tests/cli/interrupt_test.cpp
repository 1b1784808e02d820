// ddhost's signal handling, each case in a child process of its own (the
// signals end it): outside a guarded stretch a signal ends the program at
// once; inside, the first is noted, the second says what is still being
// restored, the third ends the program saying how the device is left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/interrupt.h"

namespace vlk::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Ended {
  bool by_signal = false;
  int code = -1;  // the exit status or the signal
  std::string err;
};

// Runs `body` in a child with the handler installed; its standard error and
// how it ended.
Ended InChild(const std::function<int()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    InstallInterruptHandler();
    ::_exit(body());
  }
  ::close(pipe_fds[1]);
  Ended e;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) e.err.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  e.by_signal = WIFSIGNALED(status);
  e.code = e.by_signal ? WTERMSIG(status) : WEXITSTATUS(status);
  return e;
}

TEST(Interrupt, OutsideAGuardASignalEndsTheProgramAtOnce) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto e = InChild([sig] {
      ::raise(sig);
      return 0;
    });
    EXPECT_TRUE(e.by_signal);
    EXPECT_EQ(e.code, sig);
    EXPECT_EQ(e.err, "");
  }
}

TEST(Interrupt, TheFirstSignalIsNotedAndTheCommandEndsWith128PlusIt) {
  auto e = InChild([] {
    {
      InterruptGuard guard("the access code", "unlocked");
      if (InterruptGuard::Requested()) return 1;
      ::raise(SIGTERM);
      if (!InterruptGuard::Requested()) return 2;
    }
    return StatusAfterInterrupt(0);
  });
  EXPECT_FALSE(e.by_signal);
  EXPECT_EQ(e.code, 128 + SIGTERM);
  EXPECT_THAT(e.err,
              HasSubstr("ddhost: interrupted: stopping after the current step; to restore first: the access code"));
}

TEST(Interrupt, TheSecondSaysWhatIsStillRestoredTheThirdEndsAtOnce) {
  auto e = InChild([] {
    InterruptGuard guard("the access code", "unlocked for the download");
    ::raise(SIGINT);
    guard.Update("the access code (writing it)", "");
    ::raise(SIGINT);
    ::raise(SIGINT);
    return 0;  // not reached
  });
  EXPECT_TRUE(e.by_signal);
  EXPECT_EQ(e.code, SIGINT);
  EXPECT_THAT(e.err, HasSubstr("ddhost: still restoring: the access code (writing it); waiting for it"));
  EXPECT_THAT(e.err, HasSubstr("ddhost: stopped at once: the device is left unlocked for the download\n"));
}

TEST(Interrupt, AfterTheGuardASignalEndsTheProgramAgain) {
  auto e = InChild([] {
    { InterruptGuard guard("nothing", "as it was"); }
    ::raise(SIGHUP);
    return 0;
  });
  EXPECT_TRUE(e.by_signal);
  EXPECT_EQ(e.code, SIGHUP);
  EXPECT_THAT(e.err, Not(HasSubstr("interrupted")));
}

}  // namespace
}  // namespace vlk::cli
