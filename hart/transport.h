// The transport under the HART master: one request out, at most one reply
// back. Backends differ only in how the bytes travel; framing, retries and
// checks are the master's (master.h).
//
// Backends: InProcessTransport hands the bytes to a device object in the same
// program (the simulated transmitter) without any waiting; the HART-IP client
// (hart/ip/client.h) and the serial transport for a HART modem
// (hart/serial/transport.h) are the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vlk::hart {

// What a device answers to one request: its reply bytes, and how much later
// than a prompt device it starts to send them (simulated time, never slept).
struct DeviceReply {
  std::vector<std::uint8_t> bytes;
  std::int64_t delay_micros = 0;
};

// The device end of an in-process link. Returns nothing when the device does
// not answer (a request for another address, a frame it could not read, a
// reply lost on the way).
class IFrameResponder {
 public:
  virtual ~IFrameResponder() = default;
  virtual std::optional<DeviceReply> Respond(std::span<const std::uint8_t> request) = 0;
  // The device's configuration change counter (one more for every change
  // of its configuration), where it keeps one; nothing otherwise.
  virtual std::optional<std::uint16_t> ConfigChangeCounter() const { return std::nullopt; }
};

struct TransportTraits {
  std::string name;
  // Bit-synchronised links (FSK) need preambles in front of every frame.
  bool needs_preambles = false;
};

// Why an exchange brought back no reply.
struct ExchangeFailure {
  // The line damaged what came (a parity, framing or overrun error at the
  // receiver), as opposed to nothing usable coming at all.
  bool line_error = false;
  // What happened; empty when there is no more to say than "no reply".
  std::string text;
};

class ITransport {
 public:
  virtual ~ITransport() = default;
  virtual const TransportTraits& traits() const = 0;
  // Sends one request frame and returns the reply bytes, or nothing when no
  // reply came within the reply timeout.
  virtual std::optional<std::vector<std::uint8_t>> Exchange(std::span<const std::uint8_t> request) = 0;
  // After an Exchange that returned nothing: why.
  virtual ExchangeFailure last_failure() const { return {}; }
};

// Estimated time on a 1200 bit/s FSK loop, accumulated per exchange.
class FskTiming {
 public:
  // One exchange: the request's bytes (with preambles), the reply's bytes or
  // nothing when none came, and the device's extra delay.
  void Add(std::size_t request_bytes, std::optional<std::size_t> reply_bytes, std::int64_t device_delay_micros);
  std::int64_t total_micros() const { return total_micros_; }
  std::size_t exchanges() const { return exchanges_; }
  void Reset() { *this = FskTiming(); }
  // Time on the wire for `bytes` bytes.
  static std::int64_t ByteTimeMicros(std::size_t bytes);

 private:
  std::int64_t total_micros_ = 0;
  std::size_t exchanges_ = 0;
};

struct InProcessOptions {
  // Model an FSK loop: frames carry preambles and the estimated time of
  // every exchange is accumulated in timing().
  bool fsk_timing = false;
};

class InProcessTransport final : public ITransport {
 public:
  explicit InProcessTransport(std::shared_ptr<IFrameResponder> device, InProcessOptions options = {});
  const TransportTraits& traits() const override { return traits_; }
  std::optional<std::vector<std::uint8_t>> Exchange(std::span<const std::uint8_t> request) override;
  const FskTiming& timing() const { return timing_; }
  FskTiming& timing() { return timing_; }

 private:
  std::shared_ptr<IFrameResponder> device_;
  InProcessOptions options_;
  TransportTraits traits_;
  FskTiming timing_;
};

}  // namespace vlk::hart
