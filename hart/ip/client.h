// The HART-IP client: a transport for the HART master that reaches a device,
// a gateway or `ddhost simulate` over TCP.
//
// The first exchange (or Connect) opens the TCP connection and a session as
// a primary master with the inactivity close timer asked for; every HART
// frame then travels as a token-passing PDU with a sequence number of its
// own, and only the reply with that number is taken (a late reply to an
// earlier request is dropped). A reply that does not come within the reply
// timeout counts as no reply, as on the loop; the master decides whether to
// try again. When the server has closed the session (it went quiet past the
// inactivity timer, the server restarted) the client opens a new one and
// sends the request once more.
//
// Not thread-safe: one caller at a time, as the master is.
//
//   auto client = std::make_shared<Client>("127.0.0.1", 5094);
//   if (auto s = client->Connect(); !s) std::cerr << s.error();
//   hart::Master master(client);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hart/ip/message.h"
#include "hart/result.h"
#include "hart/transport.h"

namespace vlk::hart::ip {

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{3'000};
  std::chrono::milliseconds reply_timeout{2'000};
  // The inactivity close timer asked for at session initiate; the server may
  // set another one (reported by session()).
  std::uint32_t inactivity_timer_ms = 60'000;
  MasterType master_type = MasterType::Primary;
  // How often a request is sent again on a new session after the server
  // closed the one it went out on.
  int reopen_attempts = 1;
  // Every message sent (sent = true) or received, whole, as it travels.
  std::function<void(bool sent, std::span<const std::uint8_t> message)> trace;
};

struct ClientStats {
  std::uint64_t sessions = 0;        // sessions opened
  std::uint64_t requests = 0;        // messages sent
  std::uint64_t timeouts = 0;        // requests whose reply did not come in time
  std::uint64_t stale_replies = 0;   // replies dropped for another sequence number
  std::uint64_t reopened = 0;        // requests sent again on a new session
};

class Client final : public ITransport {
 public:
  // `host`: a name or an IP literal; `port` 1..65535. Throws
  // std::invalid_argument for an empty host, port 0, or timeouts that are
  // not positive. Connects on first use.
  Client(std::string host, std::uint16_t port, ClientOptions options = {});
  // Closes the session with a session close (waiting at most the reply
  // timeout for its answer).
  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const TransportTraits& traits() const override { return traits_; }
  // One HART frame (without preambles) out, the device's reply frame back;
  // nothing when no reply came (last_error() says why). Throws
  // std::invalid_argument for an empty frame or one longer than any HART
  // frame.
  std::optional<std::vector<std::uint8_t>> Exchange(std::span<const std::uint8_t> request) override;

  // Opens the connection and the session now, unless one is open. The
  // session's parameters as the server set them, or what went wrong.
  Result<SessionParams> Connect();
  // A keep-alive on the open session (opening one first if needed); false
  // with last_error() when it got no good answer.
  bool KeepAlive();
  // Session close and disconnect; a later exchange connects again.
  void Close();

  bool connected() const;
  // The session's parameters (valid while connected()).
  const SessionParams& session() const { return session_; }
  const std::string& last_error() const { return last_error_; }
  const ClientStats& stats() const { return stats_; }

 private:
  struct Io;
  // The outcome of one request on the open connection.
  struct Outcome {
    enum class Kind : std::uint8_t { Reply, Timeout, Closed, Broken };
    Kind kind = Kind::Broken;
    Message reply;
    std::string problem;
  };
  // The shared worker: sends one request and waits for the reply with its
  // sequence number.
  Outcome Request(MessageId id, std::span<const std::uint8_t> body);
  // Request() on an open session, opening one first and once more (up to
  // reopen_attempts) when the server closed it.
  std::optional<Message> OnSession(MessageId id, std::span<const std::uint8_t> body);
  Result<SessionParams> Open();
  void Drop();

  std::string host_;
  std::uint16_t port_;
  ClientOptions options_;
  TransportTraits traits_;
  std::unique_ptr<Io> io_;
  bool open_ = false;
  SessionParams session_;
  std::chrono::steady_clock::time_point last_activity_{};
  std::uint16_t sequence_ = 0;
  std::string last_error_;
  ClientStats stats_;
};

}  // namespace vlk::hart::ip
