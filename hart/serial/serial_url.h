// A serial line as a user names it after "serial:":
//
//   PATH[?OPTION=VALUE&...]
//
//   rts=on|off|invert   RTS keys the modem while sending (on, the default),
//                       is left to a modem that keys itself (off), or is low
//                       while sending (invert)
//   preambles=N         5..20 preambles in front of every request (default:
//                       5 until command 0 has told the device's own number)
//   address=N           the polling address of the device, 0..63 (default 0)
//   timing=1200|fast    the loop's timing (default), or none for a simulated
//                       line that answers at once (`simulate --fast`)
//   timeout=MS          how long to wait for the start of a reply, 1..10000
//                       ms (default 305; 50 with timing=fast)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hart/result.h"
#include "hart/serial/port.h"
#include "hart/serial/timing.h"

namespace vlk::hart::serial {

inline constexpr std::size_t kFewestRequestPreambles = 5;

struct SerialSpec {
  std::string path;
  RtsMode rts = RtsMode::On;
  // 0: the master's default.
  std::size_t preambles = 0;
  std::optional<std::uint8_t> address{};
  bool fast = false;
  std::optional<Micros> reply_timeout{};

  LineTiming Timing() const;
  friend bool operator==(const SerialSpec&, const SerialSpec&) = default;
};

// Reads what follows "serial:"; the error says what is wrong with it.
Result<SerialSpec> ParseSerialSpec(std::string_view text);
// The spec written as ParseSerialSpec reads it (options at their defaults
// left out).
std::string ToString(const SerialSpec& spec);

}  // namespace vlk::hart::serial
