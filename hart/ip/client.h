// The HART-IP client: a transport for the HART master that reaches a device,
// a gateway or `ddhost simulate` over TCP or UDP, in the clear (version 1)
// or secured with a pre-shared key (version 2: TLS on TCP, DTLS on UDP).
//
// The first exchange (or Connect) opens the connection and a session as a
// primary master with the inactivity close timer asked for (version 2: then
// the TLS or DTLS handshake with the client's key); every HART frame then
// travels as a token-passing PDU with a sequence number of its own, and only
// the reply with that number is taken (a late or duplicated reply is
// dropped). On a secured session the client first asks the server's own
// device for its identity with a Direct PDU; frames to that device then go
// as Direct PDUs, frames to any other device behind the server as
// token-passing PDUs.
//
// A reply that does not come within the reply timeout counts as no reply,
// as on the loop; the master decides whether to try again. Over UDP the
// request goes out again (same sequence number: the server answers it once)
// until the reply comes or the reply timeout has passed; after a request
// without a reply the next one first checks with a keep-alive that the
// session is still there. When the server has closed the session (it went
// quiet past the inactivity timer, the server restarted) the client opens a
// new one and sends the request once more.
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

#include "hart/frame.h"
#include "hart/ip/audit.h"
#include "hart/ip/message.h"
#include "hart/ip/psk.h"
#include "hart/result.h"
#include "hart/transport.h"

namespace vlk::hart::ip {

struct ClientOptions {
  // TCP or UDP.
  Carrier carrier = Carrier::Tcp;
  // Version 2: the session is secured with this store's one key. None:
  // version 1, in the clear.
  std::shared_ptr<const KeyStore> psk;
  // Opening the connection and the session (and the handshake) together.
  std::chrono::milliseconds connect_timeout{3'000};
  std::chrono::milliseconds reply_timeout{2'000};
  // UDP: how often a request goes out in all (spread over the reply
  // timeout) before it counts as unanswered.
  int datagram_sends = 3;
  // The inactivity close timer asked for at session initiate; the server may
  // set another one (reported by session()).
  std::uint32_t inactivity_timer_ms = 60'000;
  MasterType master_type = MasterType::Primary;
  // How often a request is sent again on a new session after the server
  // closed the one it went out on.
  int reopen_attempts = 1;
  // Secured sessions: frames to the server's own device as Direct PDUs.
  bool direct_pdu = true;
  // Every message sent (sent = true) or received, whole, in the clear, as it
  // travels (inside TLS or DTLS once the session is secured).
  std::function<void(bool sent, std::span<const std::uint8_t> message)> trace;
};

struct ClientStats {
  std::uint64_t sessions = 0;       // sessions opened
  std::uint64_t requests = 0;       // messages sent (resends not counted)
  std::uint64_t resends = 0;        // UDP: requests sent again
  std::uint64_t timeouts = 0;       // requests whose reply did not come in time
  std::uint64_t stale_replies = 0;  // replies dropped for another sequence number
  std::uint64_t reopened = 0;       // requests sent again on a new session
  std::uint64_t direct = 0;         // frames sent as Direct PDUs
};

// A Read Audit Log reply with its status (8: fewer records than asked for).
struct AuditPage {
  std::uint8_t status = 0;
  AuditReply reply;
};

class Client final : public ITransport {
 public:
  // `host`: a name or an IP literal; `port` 1..65535. Throws
  // std::invalid_argument for an empty host, port 0, timeouts that are not
  // positive, or a key store that is not one key. Connects on first use.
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

  // Commands to the server's own device in one Direct PDU; the reply, or
  // what went wrong (a refusal, no reply).
  Result<DirectReply> Direct(std::span<const DirectCommand> commands);
  // Records [start, start + count) of the server's audit log (at most 17
  // come back); secured sessions only.
  Result<AuditPage> ReadAuditLog(std::uint8_t start, std::uint8_t count);
  // The whole audit log, page by page.
  Result<AuditReply> ReadWholeAuditLog();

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
  // The cipher suite of a secured session ("PSK-AES128-GCM-SHA256"), else
  // empty.
  std::string cipher() const;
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
  // The shared worker: sends one request (and again over UDP) and waits for
  // the reply with its sequence number.
  Outcome Request(MessageId id, std::span<const std::uint8_t> body);
  // Request() on an open session, opening one first and once more (up to
  // reopen_attempts) when the server closed it.
  std::optional<Message> OnSession(MessageId id, std::span<const std::uint8_t> body);
  Result<SessionParams> Open();
  Result<bool> Secure(std::chrono::steady_clock::time_point deadline);
  // The answer to a request that must be a response with status 0 (or 8);
  // the error says what came instead.
  Result<Message> Answered(MessageId id, std::span<const std::uint8_t> body);
  // The server's own device, asked once per secured session.
  const std::optional<Address>& OwnDevice();
  std::optional<std::vector<std::uint8_t>> ExchangeDirect(const Frame& frame);
  void Drop();

  std::string host_;
  std::uint16_t port_;
  ClientOptions options_;
  TransportTraits traits_;
  std::unique_ptr<Io> io_;
  bool open_ = false;
  // A request went unanswered over UDP: check the session before the next.
  bool unsure_ = false;
  SessionParams session_;
  std::uint8_t version_ = kVersion;
  std::optional<std::optional<Address>> own_device_;
  std::chrono::steady_clock::time_point last_activity_{};
  std::uint16_t sequence_ = 0;
  std::string last_error_;
  ClientStats stats_;
};

}  // namespace vlk::hart::ip
