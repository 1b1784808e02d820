// The signals that end ddhost: SIGINT (Ctrl-C), SIGTERM and SIGHUP (a closed
// terminal).
//
// Outside a guarded stretch a signal ends the program at once, as it would
// without ddhost's handler, after removing the temporary files being written.
// What the device acknowledged is kept by the device itself (a simulated
// transmitter's state file is written before each reply).
//
// A command that changes the device for the time being (a download between
// its unlock and its restore, a method with an abort path) holds an
// InterruptGuard around that work. Then the first signal is noted and said:
// the command stops at its next step, restores what it changed, says what it
// restored and ends with 128 + the signal (130 for Ctrl-C). The second says
// what is still being restored and waits for it; the third ends the program
// at once and says in which state the device is left. The guard keeps these
// two texts up to date as the work moves on.
#pragma once

#include <string_view>

namespace vlk::cli {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (once, at the start).
void InstallInterruptHandler();

// The signal that interrupted a guarded stretch of this program, else 0.
int InterruptSignal();
// 128 + InterruptSignal() when there is one, else `status`.
int StatusAfterInterrupt(int status);

class InterruptGuard {
 public:
  // `restoring`: what the command restores when stopped now; `left`: the
  // state the device is left in if the program ends at once.
  InterruptGuard(std::string_view restoring, std::string_view left);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // The work has moved on: new texts (nothing changes where one is empty).
  void Update(std::string_view restoring, std::string_view left);
  // Whether a signal came since the guard began: the work stops at its next
  // step.
  static bool Requested();
};

}  // namespace vlk::cli
