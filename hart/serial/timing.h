// How long things take on a serial HART line, for both ends of it: the
// master's waits (reply time-out, character gap, busy line) and the time a
// character spends on the wire. The numbers are the loop's (hart/protocol.h);
// a simulated line that answers at once has the Fast set.
#pragma once

#include <chrono>
#include <cstddef>

#include "hart/protocol.h"

namespace vlk::hart::serial {

using Micros = std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

struct LineTiming {
  // One character on the wire (0: no wire time).
  Micros character{kFskCharacterMicros};
  // From the end of a request to the start of its reply, at most.
  Micros reply_timeout{kFskReplyTimeoutMicros};
  // The longest pause inside a frame before it counts as broken off.
  Micros gap_timeout{kFskCharacterGapTimeoutMicros};
  // The longest a master waits out a busy line, or frames of others before
  // its reply.
  Micros busy_limit{kFskBusyLineLimitMicros};
  // A device's pause between the end of a request and its reply.
  Micros turnaround{kFskSlaveTurnaroundMicros};
  // The master's pause after a reply before it sends again.
  Micros master_gap{kFskMasterGapMicros};

  // 1200 bit/s, 11 bits a character.
  static LineTiming Loop() { return {}; }
  // No wire time; short waits.
  static LineTiming Fast() {
    return {Micros(0),
            Micros(kFastReplyTimeoutMicros),
            Micros(kFastCharacterGapTimeoutMicros),
            Micros(kFastBusyLineLimitMicros),
            Micros(0),
            Micros(0)};
  }
  // Wire time of `characters` characters.
  Micros WireTime(std::size_t characters) const { return character * static_cast<long>(characters); }
};

}  // namespace vlk::hart::serial
