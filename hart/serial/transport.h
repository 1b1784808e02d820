// The serial transport: the HART master on a modem at a serial port, or on
// a simulated line.
//
// One exchange, as a primary master does it on the loop:
//  1. The master leaves its gap after the last reply, and the line must be
//     free. Bytes already received (a late reply to an
//     earlier try, a device's burst frames, another master) are read and
//     their frames skipped; the master sends as soon as a frame on the line
//     has ended or the line has been quiet for the character gap time-out,
//     and gives up after the busy-line limit.
//  2. RTS keys the modem, the request goes out, and RTS drops once its last
//     stop bit has left: after tcdrain, and not before the request's time on
//     the wire has passed (adapters that report the output gone while it is
//     still in their own buffer).
//  3. The reply must start within the reply time-out after the end of the
//     request. Its characters may pause for at most the character gap
//     time-out; a frame that stops short comes back as it is (the master
//     finds it truncated). Burst frames and requests of other masters are
//     skipped, and the reply is waited for after each anew, within the
//     busy-line limit in all.
// A character the line damaged (parity or framing error, marked by the port)
// and a character the port lost (an overrun it counted) are errors of the
// line: the exchange brings back nothing, with last_failure() saying which
// byte of what; the master tries again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hart/result.h"
#include "hart/serial/line.h"
#include "hart/serial/port.h"
#include "hart/serial/timing.h"
#include "hart/transport.h"

namespace vlk::hart::serial {

struct SerialOptions {
  RtsMode rts = RtsMode::On;
  LineTiming timing = LineTiming::Loop();
  // Every frame on the line that is not the reply waited for (burst frames,
  // other masters' requests, late replies), as it came.
  std::function<void(const ReceivedFrame&)> on_other_frame{};
};

struct SerialStats {
  std::uint64_t exchanges = 0;
  std::uint64_t frames_skipped = 0;  // frames of others, late replies
  std::uint64_t line_errors = 0;     // exchanges lost to damaged or lost characters
  std::uint64_t timeouts = 0;        // exchanges without a reply
};

class SerialTransport final : public ITransport {
 public:
  SerialTransport(std::unique_ptr<SerialPort> port, SerialOptions options);
  // Opens the port at `path`; the error says why it cannot be used.
  static Result<std::shared_ptr<SerialTransport>> Open(const std::string& path, SerialOptions options);

  const TransportTraits& traits() const override { return traits_; }
  std::optional<std::vector<std::uint8_t>> Exchange(std::span<const std::uint8_t> request) override;
  ExchangeFailure last_failure() const override { return failure_; }

  const SerialStats& stats() const { return stats_; }
  const LineTiming& timing() const { return options_.timing; }
  SerialPort& port() { return *port_; }

 private:
  // Step 1: false when the line stayed busy past the limit.
  bool WaitForFreeLine();
  // Step 3.
  std::optional<std::vector<std::uint8_t>> Receive(Clock::time_point request_end,
                                                   std::optional<std::uint64_t> overruns);
  // Reads what comes until `until` into pending_; false when nothing came.
  bool ReadChars(Clock::time_point until);
  void Skipped(const ReceivedFrame& frame);
  std::optional<std::vector<std::uint8_t>> Fail(bool line_error, std::string text);

  std::unique_ptr<SerialPort> port_;
  SerialOptions options_;
  TransportTraits traits_;
  MarkDecoder decoder_;
  FrameReceiver receiver_;
  // Characters read and not yet looked at.
  std::vector<LineChar> pending_;
  // When the last reply ended.
  std::optional<Clock::time_point> last_reply_;
  ExchangeFailure failure_;
  SerialStats stats_;
};

}  // namespace vlk::hart::serial
