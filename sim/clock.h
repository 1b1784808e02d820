// The simulated transmitter's clock. It stands still until its owner advances
// it; nothing here reads the wall clock.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace vlk::sim {

class SimClock {
 public:
  std::int64_t now_micros() const { return now_; }
  double now_seconds() const { return static_cast<double>(now_) / 1e6; }
  void Advance(std::int64_t micros) {
    if (micros < 0) throw std::invalid_argument("sim clock: cannot go back in time");
    now_ += micros;
  }
  void Set(std::int64_t micros) {
    if (micros < 0) throw std::invalid_argument("sim clock: negative time");
    now_ = micros;
  }

 private:
  std::int64_t now_ = 0;
};

}  // namespace vlk::sim
