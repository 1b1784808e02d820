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
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hart/frame.h"
#include "hart/ip/message.h"
#include "hart/transport.h"

namespace vlk::hart::ip::testing {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Answers each request frame with a reply to the same address and command:
// response code 0, device status 0, then the request's data. Silent while
// `silent` is set; records every frame it got.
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
    reply.data.assign(2 + data.size(), 0);  // response code and device status 0
    std::copy(data.begin(), data.end(), reply.data.begin() + 2);
    return DeviceReply{EncodeFrame(reply), delay_micros};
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
};

// A request frame in long form to the device 11:1F:01E240.
inline Bytes RequestFrame(std::uint8_t command, Bytes data = {}) {
  Frame f;
  f.kind = FrameKind::Request;
  f.address = Address::Long(0x11, 0x1F, 0x01E240);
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
inline Bytes Req(MessageId id, std::uint16_t seq, Bytes body = {}) {
  return Msg(MessageType::Request, static_cast<std::uint8_t>(id), seq, std::move(body));
}
inline Bytes Initiate(std::uint16_t seq, std::uint32_t timer_ms, std::uint8_t master = 1) {
  auto body = EncodeSessionParams({master, timer_ms});
  return Req(MessageId::SessionInitiate, seq, Bytes(body.begin(), body.end()));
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
