// Test doubles for HART-IP: a device that answers every request frame, and
// raw loopback sockets (plain POSIX, independent of the code under test)
// that send and receive exact bytes within bounded waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hart/frame.h"
#include "hart/ip/message.h"
#include "hart/ip/psk.h"
#include "hart/transport.h"

namespace vlk::hart::ip::testing {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The echo device's address and what it takes as a write.
inline constexpr std::uint8_t kEchoManufacturer = 0x11;
inline constexpr std::uint8_t kEchoDeviceType = 0x1F;
inline constexpr std::uint32_t kEchoDeviceId = 0x01E240;
inline constexpr std::uint8_t kEchoWriteCommand = 0x80;

// Answers each request frame with a reply to the same address and command:
// response code 0, device status 0, then the request's data. Command 0 gets
// the device's identity instead (a revision 5 command 0 reply for
// 11:1F:01E240; in a short frame at polling address 0 only). Silent while `silent` is set; records
// every frame it got; counts a configuration change for each
// kEchoWriteCommand.
class EchoDevice final : public IFrameResponder {
 public:
  std::optional<DeviceReply> Respond(std::span<const std::uint8_t> request) override {
    std::lock_guard lock(mutex_);
    frames_.emplace_back(request.begin(), request.end());
    if (silent) return std::nullopt;
    auto d = DecodeFrame(request);
    const auto* ok = AsDecoded(d);
    if (!ok) return std::nullopt;
    Frame reply;
    reply.kind = FrameKind::Reply;
    reply.address = ok->frame.address;
    reply.command = ok->frame.command;
    const auto& data = ok->frame.data;
    if (ok->frame.command == 0) {
      if (!ok->frame.address.is_long() && ok->frame.address.polling_address != 0) return std::nullopt;
      reply.data = {0,
                    0,
                    254,
                    kEchoManufacturer,
                    kEchoDeviceType,
                    5,
                    5,
                    1,
                    1,
                    0,
                    0,
                    static_cast<std::uint8_t>(kEchoDeviceId >> 16),
                    static_cast<std::uint8_t>(kEchoDeviceId >> 8),
                    static_cast<std::uint8_t>(kEchoDeviceId)};
      return DeviceReply{EncodeFrame(reply), delay_micros};
    }
    if (ok->frame.command == kEchoWriteCommand) ++config_changes_;
    reply.data.assign(2 + data.size(), 0);  // response code and device status 0
    std::copy(data.begin(), data.end(), reply.data.begin() + 2);
    return DeviceReply{EncodeFrame(reply), delay_micros};
  }
  std::optional<std::uint16_t> ConfigChangeCounter() const override {
    std::lock_guard lock(mutex_);
    return config_changes_;
  }
  std::vector<Bytes> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }

  std::atomic<bool> silent{false};
  std::atomic<std::int64_t> delay_micros{0};

 private:
  mutable std::mutex mutex_;
  std::vector<Bytes> frames_;
  std::uint16_t config_changes_ = 0;
};

// A request frame in long form to the device 11:1F:01E240.
inline Bytes RequestFrame(std::uint8_t command, Bytes data = {}) {
  Frame f;
  f.kind = FrameKind::Request;
  f.address = Address::Long(kEchoManufacturer, kEchoDeviceType, kEchoDeviceId);
  f.command = command;
  f.data = std::move(data);
  return EncodeFrame(f);
}

inline Bytes Msg(MessageType type, std::uint8_t id, std::uint16_t seq, Bytes body = {}, std::uint8_t status = 0) {
  Header h;
  h.message_type = static_cast<std::uint8_t>(type);
  h.message_id = id;
  h.sequence = seq;
  h.status = status;
  return EncodeMessage(h, body);
}
inline Bytes Req(MessageId id, std::uint16_t seq, Bytes body = {}, std::uint8_t version = kVersion) {
  auto m = Msg(MessageType::Request, static_cast<std::uint8_t>(id), seq, std::move(body));
  m[0] = version;
  return m;
}
inline Bytes Initiate(std::uint16_t seq, std::uint32_t timer_ms, std::uint8_t master = 1,
                      std::uint8_t version = kVersion) {
  auto body = EncodeSessionParams({master, timer_ms});
  return Req(MessageId::SessionInitiate, seq, Bytes(body.begin(), body.end()), version);
}

// A key made for one test run: `bytes` random bytes in hex.
inline std::string RandomKeyHex(std::size_t bytes = 32) {
  static const char* digits = "0123456789abcdef";
  std::random_device random;
  std::string hex;
  for (std::size_t i = 0; i < 2 * bytes; ++i) hex += digits[random() % 16];
  return hex;
}

// A key store of `identity KEY` lines.
inline std::shared_ptr<const KeyStore> Keys(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text;
  for (const auto& [identity, hex] : entries) text += identity + " " + hex + "\n";
  auto store = KeyStore::Parse(text, "test keys");
  if (!store) throw std::runtime_error(store.error());
  return std::make_shared<const KeyStore>(std::move(store).value());
}

// One end of a TCP connection on 127.0.0.1, blocking with deadlines.
class RawSocket {
 public:
  RawSocket() = default;
  explicit RawSocket(int fd) : fd_(fd) {}
  RawSocket(RawSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  RawSocket& operator=(RawSocket&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~RawSocket() { Close(); }

  static RawSocket Connect(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return RawSocket(fd);
  }

  void Send(std::span<const std::uint8_t> bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      done += static_cast<std::size_t>(n);
    }
  }

  enum class Got { Data, Closed, Timeout };
  // Waits up to `timeout` for some bytes (appended to `out`) or the end of
  // the stream.
  Got ReceiveSome(Bytes& out, std::chrono::milliseconds timeout) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return Got::Timeout;
    std::uint8_t buf[1024];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return Got::Closed;
    out.insert(out.end(), buf, buf + n);
    return Got::Data;
  }

  // Reads one whole HART-IP message (by its byte count), or nothing when the
  // connection closed or `timeout` passed first; `closed` tells which.
  std::optional<Bytes> ReceiveMessage(std::chrono::milliseconds timeout, bool* closed = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (pending_.size() >= kHeaderSize) {
        const std::size_t count = (std::size_t{pending_[6]} << 8) | pending_[7];
        const std::size_t need = std::max(count, kHeaderSize);
        if (pending_.size() >= need) {
          Bytes m(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(need));
          pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(need));
          return m;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto got = ReceiveSome(pending_, left);
      if (got == Got::Closed) {
        if (closed) *closed = true;
        return std::nullopt;
      }
      if (got == Got::Timeout) return std::nullopt;
    }
  }

  // True when the peer closes the connection within `timeout` (bytes that
  // arrive before are dropped).
  bool WaitClosed(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      Bytes sink;
      auto got = ReceiveSome(sink, left);
      if (got == Got::Closed) return true;
      if (got == Got::Timeout) return false;
    }
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  Bytes pending_;
};

// A UDP socket on 127.0.0.1 that talks to one port, blocking with deadlines.
class RawUdp {
 public:
  explicit RawUdp(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("UDP socket failed");
  }
  ~RawUdp() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawUdp(const RawUdp&) = delete;
  RawUdp& operator=(const RawUdp&) = delete;

  void Send(std::span<const std::uint8_t> datagram) const {
    if (::send(fd_, datagram.data(), datagram.size(), 0) != static_cast<ssize_t>(datagram.size()))
      throw std::runtime_error("UDP send failed");
  }
  // The next datagram, or nothing within `timeout`.
  std::optional<Bytes> Receive(std::chrono::milliseconds timeout) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    Bytes buf(65536);
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }
  // Our end's port: the server's name for us.
  std::uint16_t port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1 and a free port.
class RawListener {
 public:
  RawListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0)
      throw std::runtime_error("listen failed");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RawListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  std::uint16_t port() const { return port_; }
  // The next connection, or an empty socket when none came within `timeout`.
  RawSocket Accept(std::chrono::milliseconds timeout) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return RawSocket();
    return RawSocket(::accept(fd_, nullptr, nullptr));
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vlk::hart::ip::testing
