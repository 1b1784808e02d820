// A serial port set up for a HART modem: raw, 1200 baud, 8 data bits, odd
// parity, 1 stop bit, characters with a parity or framing error marked in
// the byte stream (line.h), and RTS keying the modem's carrier.
//
// The termios set-up, the modem lines and every system call on the port are
// here; what is sent when and how long to wait for what is the transport's
// (transport.h). Errors of the port (it cannot be opened, it went away, it
// does not send) are PortError, apart from errors on the line, which come
// marked in what Read returns.
//
// A pseudo-terminal (a simulated line, as `ddhost simulate --serial` makes)
// is taken as well: it has no UART and no modem lines, so RTS is not keyed
// and the kernel marks nothing; the simulated line's far end marks damaged
// characters itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "hart/serial/timing.h"

namespace vlk::hart::serial {

// How RTS keys the modem: raised while sending (On), left alone for a modem
// that keys itself (Off), or low while sending (Invert).
enum class RtsMode : std::uint8_t { On, Off, Invert };

class PortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SerialPort {
 public:
  // Opens `path` and holds an advisory lock on it, so that a second program
  // finds it busy. PortError names the path and what is wrong: no such
  // device, no permission (and the group to join), busy, no serial port, or
  // settings the port refuses.
  static std::unique_ptr<SerialPort> Open(const std::string& path, RtsMode rts);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  const std::string& path() const { return path_; }
  bool pseudo_terminal() const { return pseudo_terminal_; }
  RtsMode rts() const { return rts_; }

  // Keys the modem's carrier for sending (true) or releases it (false), as
  // the RTS mode says; nothing with RtsMode::Off or on a pseudo-terminal.
  void Key(bool transmit);
  // Writes all of `bytes`, by `deadline` at the latest.
  void Write(std::span<const std::uint8_t> bytes, Clock::time_point deadline);
  // Returns when the last byte written has left the port (tcdrain), by
  // `deadline` at the latest; the output still queued then is dropped.
  void Drain(Clock::time_point deadline);
  // The bytes received, waiting until `until` for the first; empty when
  // none came.
  std::vector<std::uint8_t> Read(Clock::time_point until);
  // Drops whatever has been received and not read.
  void DiscardInput();
  // Characters the port's driver lost for want of room (UART and buffer
  // overruns) since it was opened; nothing on ports that keep no count.
  std::optional<std::uint64_t> Overruns() const;

 private:
  SerialPort(int fd, std::string path, RtsMode rts, bool pseudo_terminal);
  [[noreturn]] void Fail(const std::string& what, int error) const;

  int fd_ = -1;
  std::string path_;
  RtsMode rts_ = RtsMode::On;
  bool pseudo_terminal_ = false;
};

}  // namespace vlk::hart::serial
