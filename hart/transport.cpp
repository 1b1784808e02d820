/*
 * Hands requests directly to an IFrameResponder and, when fsk_timing is set, adds an estimate of
 * each exchange's time on a 1200 bit/s FSK loop to FskTiming. A reply whose simulated delay would
 * start it after the reply time-out is dropped and counted as a time-out.
 */
#include "hart/transport.h"

#include <stdexcept>

#include "hart/protocol.h"

namespace vlk::hart {

std::int64_t FskTiming::ByteTimeMicros(std::size_t bytes) {
  // Multiplying before dividing keeps precision; with 11 bits and 1200 bit/s, 12 bytes give 110000
  // µs.
  return static_cast<std::int64_t>(bytes) * kFskBitsPerByte * 1'000'000 / kFskBitRate;
}

void FskTiming::Add(std::size_t request_bytes, std::optional<std::size_t> reply_bytes,
                    std::int64_t device_delay_micros) {
  ++exchanges_;
  total_micros_ += ByteTimeMicros(request_bytes);
  if (!reply_bytes) {
    // No reply: the master waited out the whole reply time-out.
    total_micros_ += kFskReplyTimeoutMicros;
    return;
  }
  total_micros_ += kFskSlaveTurnaroundMicros + device_delay_micros + ByteTimeMicros(*reply_bytes) + kFskMasterGapMicros;
}

InProcessTransport::InProcessTransport(std::shared_ptr<IFrameResponder> device, InProcessOptions options)
    : device_(std::move(device)), options_(options) {
  if (!device_) throw std::invalid_argument("in-process transport: no device");
  traits_.name = options_.fsk_timing ? "in-process (FSK timing)" : "in-process";
  traits_.needs_preambles = options_.fsk_timing;
}

std::optional<std::vector<std::uint8_t>> InProcessTransport::Exchange(std::span<const std::uint8_t> request) {
  auto reply = device_->Respond(request);
  // A reply that starts later than the master waits is one the master never
  // sees.
  const bool in_time = reply && kFskSlaveTurnaroundMicros + reply->delay_micros <= kFskReplyTimeoutMicros;
  if (options_.fsk_timing)
    timing_.Add(request.size(), in_time ? std::optional(reply->bytes.size()) : std::nullopt,
                in_time ? reply->delay_micros : 0);
  if (!in_time) return std::nullopt;
  return std::move(reply->bytes);
}

}  // namespace vlk::hart
