// The calling thread's processor time, for benchmarks that time two sides
// in turn within one iteration (other programs on the machine then disturb
// both sides alike).
#pragma once

#include <time.h>

namespace vlk::bench {

inline double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Accumulates the processor time of two sides run in turn.
struct Alternating {
  double a = 0, b = 0;
  template <class F>
  static double Time(F&& f) {
    const double start = ThreadSeconds();
    f();
    return ThreadSeconds() - start;
  }
  // Runs both; the side that goes first changes every round.
  template <class A, class B>
  void Round(bool a_first, A&& run_a, B&& run_b) {
    if (a_first) {
      a += Time(run_a);
      b += Time(run_b);
    } else {
      b += Time(run_b);
      a += Time(run_a);
    }
  }
};

}  // namespace vlk::bench
