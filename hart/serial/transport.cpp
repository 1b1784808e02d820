/*
 * Runs one master exchange over a SerialPort: keep the master gap, wait for a free line, key RTS,
 * write and drain the request, drop RTS, then receive the reply. Bytes from the port go through
 * decoder_ into pending_ and from there one character at a time into receiver_, which assembles
 * frames. Characters left in pending_ after a reply carry over to the next exchange's free-line
 * wait. Every failure passes through Fail, which records failure_ for last_failure(); a PortError
 * becomes a failed exchange instead of escaping Exchange.
 */
#include "hart/serial/transport.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace vlk::hart::serial {
namespace {

// Sending time allowed beyond the request's time on the wire.
constexpr auto kSendAllowance = std::chrono::seconds(1);

// RTS keyed for as long as it lives, unless released first.
class Keyed {
 public:
  // Keying here and dropping RTS in the destructor releases the carrier even when Write or Drain
  // throws.
  explicit Keyed(SerialPort& port) : port_(port) { port_.Key(true); }
  ~Keyed() {
    if (!keyed_) return;
    try {
      port_.Key(false);
    } catch (const PortError&) {
      // Reported by the exchange that failed already.
    }
  }
  Keyed(const Keyed&) = delete;
  Keyed& operator=(const Keyed&) = delete;
  // keyed_ is cleared first so that a throw from Key(false) here reaches Exchange's catch without
  // the destructor trying again.
  void Release() {
    keyed_ = false;
    port_.Key(false);
  }

 private:
  SerialPort& port_;
  bool keyed_ = true;
};

long long Millis(Micros d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

SerialTransport::SerialTransport(std::unique_ptr<SerialPort> port, SerialOptions options)
    : port_(std::move(port)), options_(std::move(options)) {
  if (!port_) throw std::invalid_argument("serial transport: no port");
  traits_.name = "serial " + port_->path();
  traits_.needs_preambles = true;
}

Result<std::shared_ptr<SerialTransport>> SerialTransport::Open(const std::string& path, SerialOptions options) {
  try {
    auto port = SerialPort::Open(path, options.rts);
    return std::make_shared<SerialTransport>(std::move(port), std::move(options));
  } catch (const PortError& e) {
    return Result<std::shared_ptr<SerialTransport>>::Error(e.what());
  }
}

// Always nothing, so a caller can return Fail(...) directly as the exchange's result.
std::optional<std::vector<std::uint8_t>> SerialTransport::Fail(bool line_error, std::string text) {
  if (line_error) ++stats_.line_errors;
  failure_ = {line_error, std::move(text)};
  return std::nullopt;
}

void SerialTransport::Skipped(const ReceivedFrame& frame) {
  ++stats_.frames_skipped;
  if (options_.on_other_frame) options_.on_other_frame(frame);
}

// Decoded characters are appended to pending_, after any left from before.
bool SerialTransport::ReadChars(Clock::time_point until) {
  auto bytes = port_->Read(until);
  if (bytes.empty()) return false;
  decoder_.Feed(bytes, pending_);
  return true;
}

std::optional<std::vector<std::uint8_t>> SerialTransport::Exchange(std::span<const std::uint8_t> request) {
  if (request.empty()) throw std::invalid_argument("serial transport: empty frame");
  ++stats_.exchanges;
  // Cleared so that last_failure() after a successful exchange reports no stale reason.
  failure_ = {};
  try {
    // Read before sending so Receive can tell whether characters were lost during this exchange; a
    // port without a count gives nothing and skips that check.
    const auto overruns = port_->Overruns();
    // Nothing to wait for before the first reply; a gap already past returns at once.
    if (last_reply_) std::this_thread::sleep_until(*last_reply_ + options_.timing.master_gap);
    if (!WaitForFreeLine())
      return Fail(false, fmt::format("the line stayed busy for {} ms (a device in burst mode, another master, noise)",
                                     Millis(options_.timing.busy_limit)));
    const auto begin = Clock::now();
    const auto wire = options_.timing.WireTime(request.size());
    const auto deadline = begin + wire + kSendAllowance;
    Keyed keyed(*port_);
    port_->Write(request, deadline);
    port_->Drain(deadline);
    // Not before the request's wire time, for adapters whose drain returns while bytes are still
    // queued; with Fast timing the wire time is 0, so this is simply now.
    const auto request_end = std::max(Clock::now(), begin + wire);
    if (port_->rts() != RtsMode::Off && !port_->pseudo_terminal()) std::this_thread::sleep_until(request_end);
    keyed.Release();
    // The reply time-out counts from the end of the request, not from the moment RTS dropped.
    return Receive(request_end, overruns);
  } catch (const PortError& e) {
    return Fail(false, e.what());
  }
}

bool SerialTransport::WaitForFreeLine() {
  receiver_.Reset();
  const auto limit = Clock::now() + options_.timing.busy_limit;
  // First what was left after the last reply and what is there now, without
  // waiting.
  auto until = Clock::now();
  for (;;) {
    // Leftovers from the last Receive may be in pending_, so a quiet read alone does not mean the
    // line is free.
    if (!ReadChars(until) && pending_.empty()) {
      // Quiet: a frame that stopped short is someone else's broken frame.
      if (auto broken = receiver_.BreakOff()) Skipped(*broken);
      return true;
    }
    bool frame_ended = false;
    for (const auto& c : pending_) {
      auto frame = receiver_.Push(c);
      // Only the last character decides: a frame that ends mid-batch, followed by more characters,
      // is not an end, since those begin something new.
      frame_ended = frame.has_value();
      if (frame) Skipped(*frame);
    }
    pending_.clear();
    // The line is free right after a frame.
    if (frame_ended) return true;
    if (Clock::now() >= limit) return false;
    // Waiting one gap time-out: if nothing comes in that time the next pass finds the line quiet
    // and returns true.
    until = std::min(Clock::now() + options_.timing.gap_timeout, limit);
  }
}

std::optional<std::vector<std::uint8_t>> SerialTransport::Receive(Clock::time_point request_end,
                                                                  std::optional<std::uint64_t> overruns) {
  const LineTiming& timing = options_.timing;
  receiver_.Reset();
  // start_deadline moves after each skipped frame; limit stays fixed and bounds the whole wait.
  auto start_deadline = request_end + timing.reply_timeout;
  const auto limit = start_deadline + timing.busy_limit;
  auto last_char = Clock::now();

  auto timed_out = [&] {
    ++stats_.timeouts;
    // Damaged characters take precedence, so a time-out amid parity errors counts as a line error.
    if (receiver_.damaged_noise() > 0)
      return Fail(true, fmt::format("no readable reply: {} character(s) with a parity or framing error on the line",
                                    receiver_.damaged_noise()));
    if (receiver_.noise() > 0)
      return Fail(false, fmt::format("no reply within {} ms ({} byte(s) of noise on the line)",
                                     Millis(timing.reply_timeout), receiver_.noise()));
    return Fail(false, fmt::format("no reply within {} ms", Millis(timing.reply_timeout)));
  };
  // A frame as it came: a frame of others is skipped (false); the reply,
  // short or whole, ends the exchange (true, with `out` set).
  std::optional<std::vector<std::uint8_t>> out;
  auto take = [&](ReceivedFrame& frame) {
    if (frame.kind != FrameKind::Reply) {
      Skipped(frame);
      // A fresh reply time-out after each frame of others, still capped by limit.
      start_deadline = Clock::now() + timing.reply_timeout;
      return false;
    }
    // Set for damaged and overrun replies too, so the master gap is kept before the retry.
    last_reply_ = Clock::now();
    if (frame.damaged) {
      out = Fail(true, fmt::format("parity or framing error on the line in byte {} of the reply",
                                   *frame.damaged - frame.preambles));
      return true;
    }
    if (overruns) {
      const auto now = port_->Overruns();
      if (now && *now > *overruns) {
        out = Fail(true, fmt::format("the port lost {} received character(s) (overrun)", *now - *overruns));
        return true;
      }
    }
    out = std::move(frame.bytes);
    return true;
  };

  for (;;) {
    // Once a frame or its preambles have begun, the character gap time-out governs instead of
    // start_deadline.
    const bool receiving = receiver_.in_frame() || receiver_.preambles() > 0;
    const auto now = Clock::now();
    if (now >= limit || (!receiving && now >= start_deadline)) return timed_out();
    const auto until = std::min(receiving ? last_char + timing.gap_timeout : start_deadline, limit);
    if (ReadChars(until)) {
      last_char = Clock::now();
      for (std::size_t i = 0; i < pending_.size(); ++i) {
        auto frame = receiver_.Push(pending_[i]);
        if (frame && take(*frame)) {
          // What follows the reply is for the next look at the line.
          pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i + 1));
          return out;
        }
      }
      pending_.clear();
      continue;
    }
    // Nothing came and no frame is under way: the deadline checks at the top of the loop decide.
    if (!receiving) continue;
    // The line went quiet inside a frame: what came of it.
    auto partial = receiver_.BreakOff();
    if (partial && take(*partial)) return out;
  }
}

}  // namespace vlk::hart::serial
