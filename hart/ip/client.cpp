/*
 * Speaks HART-IP as a client over TCP or UDP, optionally secured with TLS or DTLS from a
 * pre-shared key, and passes HART frames through the server. All I/O runs on the caller's thread:
 * Io drives an asio context until one operation finishes or its deadline passes. Open resolves and
 * connects, sends Session Initiate and, for version 2, runs the handshake. Request sends one
 * message and waits for the reply with the same sequence number and message id, resending over
 * UDP. OnSession wraps Request with session upkeep, and Answered, Direct, Exchange and KeepAlive
 * build on OnSession.
 */
#include "hart/ip/client.h"

#include <algorithm>
#include <array>
#include <deque>
#include <stdexcept>

#include <fmt/format.h>
#include <asio.hpp>

#include "hart/ip/secure.h"
#include "hart/protocol.h"

namespace vlk::hart::ip {
namespace {

using asio::ip::tcp;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

// The largest datagram UDP can carry; TCP is read in pieces of this size too.
constexpr std::size_t kReadBuffer = 65536;
// A server may send anything up to what a byte count can say.
constexpr std::size_t kLargestReply = 0xFFFF;
// HART command 31 carries the numbers above 255.
constexpr std::uint8_t kExpandedCommand = 31;

// A datagram whose first byte lies in 20..25 is taken as a DTLS record; Take and Secure use this
// to tell those apart from datagrams sent in the clear.
bool IsDtlsRecord(std::span<const std::uint8_t> datagram) {
  return !datagram.empty() && datagram[0] >= 20 && datagram[0] <= 25;
}

// The carrier suffix of the transport's name: " (UDP)", " (DTLS)", " (TLS)", or nothing for plain
// TCP.
std::string Mode(const ClientOptions& o) {
  if (o.carrier == Carrier::Udp) return o.psk ? " (DTLS)" : " (UDP)";
  return o.psk ? " (TLS)" : "";
}

}  // namespace

// The connection. Every operation runs the io context on the caller's
// thread until it completes or its deadline passes; then it is cancelled and
// its handler still runs before the call returns, so handlers may refer to
// the caller's locals.
struct Client::Io {
  explicit Io(Carrier c) : carrier(c) {}

  Carrier carrier;
  asio::io_context ctx;
  tcp::resolver resolver{ctx};
  tcp::socket tcp_socket{ctx};
  udp::socket udp_socket{ctx};
  // Gathers the TCP byte stream into whole messages, accepting messages of up to 0xFFFF bytes.
  StreamReader reader{kLargestReply};
  // UDP: datagrams (or DTLS records) received and not yet read.
  std::deque<std::vector<std::uint8_t>> datagrams;
  std::shared_ptr<SecureContext> context;
  std::unique_ptr<SecureChannel> channel;
  // One 64 KiB buffer shared by every ReadRaw; its contents are valid only until the next read.
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kReadBuffer);

  bool datagram() const { return carrier == Carrier::Udp; }
  bool is_open() const { return datagram() ? udp_socket.is_open() : tcp_socket.is_open(); }
  bool secured() const { return channel && channel->state() == SecureChannel::State::Open; }

  // True when `done` was set before `deadline`.
  bool RunUntil(const bool& done, Clock::time_point deadline) {
    // restart is needed because a context that ran out of work stays stopped. run_one_until then
    // handles one event at a time, so the loop ends as soon as done is set.
    ctx.restart();
    while (!done && ctx.run_one_until(deadline) > 0) {
    }
    if (done) return true;
    // All three objects are cancelled so that whichever one owns the pending operation is covered.
    // run() returns once the cancelled handler has finished.
    asio::error_code ignored;
    resolver.cancel();
    tcp_socket.cancel(ignored);
    udp_socket.cancel(ignored);
    ctx.restart();
    ctx.run();
    return false;
  }

  void Reset() {
    asio::error_code ignored;
    // The socket is shut down before it is closed. Clearing the reader, the datagram queue and the
    // channel keeps anything from the old connection from reaching a new one.
    tcp_socket.shutdown(tcp::socket::shutdown_both, ignored);
    tcp_socket.close(ignored);
    udp_socket.close(ignored);
    reader.Clear();
    datagrams.clear();
    channel.reset();
  }

  // Bytes (TCP) or one datagram (UDP) out; an error, or a timeout.
  struct Sent {
    bool in_time = false;
    asio::error_code ec;
  };
  Sent WriteRaw(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    bool done = false;
    Sent s;
    auto handler = [&](const asio::error_code& e, std::size_t) {
      s.ec = e;
      done = true;
    };
    // Over UDP the whole span goes out as one datagram. Over TCP, async_write completes only when
    // every byte is written or an error occurs.
    if (datagram())
      udp_socket.async_send(asio::buffer(bytes.data(), bytes.size()), handler);
    else
      asio::async_write(tcp_socket, asio::buffer(bytes.data(), bytes.size()), handler);
    s.in_time = RunUntil(done, deadline);
    return s;
  }

  // Some bytes (TCP) or one datagram (UDP) into `buffer`: how many (0 with
  // an error or a timeout).
  struct Got {
    bool in_time = false;
    std::size_t n = 0;
    asio::error_code ec;
  };
  Got ReadRaw(Clock::time_point deadline) {
    bool done = false;
    Got g;
    auto handler = [&](const asio::error_code& e, std::size_t k) {
      g.ec = e;
      g.n = k;
      done = true;
    };
    if (datagram())
      udp_socket.async_receive(asio::buffer(buffer), handler);
    else
      tcp_socket.async_read_some(asio::buffer(buffer), handler);
    g.in_time = RunUntil(done, deadline);
    return g;
  }

  // One message out: in the clear, or sealed into TLS/DTLS.
  Sent Send(std::span<const std::uint8_t> message, Clock::time_point deadline) {
    if (!channel) return WriteRaw(message, deadline);
    // A refused write is reported as in time with not_connected, which Request turns into a Closed
    // outcome.
    if (!channel->Write(message)) return {true, asio::error::not_connected};
    auto out = channel->TakeOutput();
    // The sealed output goes out as a single write, so over UDP it is a single datagram.
    return WriteRaw(out, deadline);
  }

  // Takes received bytes: into the reader (TCP) or the datagram queue.
  void Take(std::span<const std::uint8_t> bytes) {
    // Bytes are decrypted first. Over UDP each plaintext piece read back is queued as one message;
    // over TCP it joins the stream.
    if (channel) {
      // In the clear while secured: a repeated initiate reply; dropped.
      if (datagram() && !IsDtlsRecord(bytes)) return;
      channel->Feed(bytes);
      for (auto plain = channel->Read(); !plain.empty(); plain = channel->Read()) {
        if (datagram())
          datagrams.push_back(std::move(plain));
        else
          reader.Append(plain);
      }
      return;
    }
    if (datagram())
      datagrams.emplace_back(bytes.begin(), bytes.end());
    else
      reader.Append(bytes);
  }
};

Client::Client(std::string host, std::uint16_t port, ClientOptions options)
    : host_(std::move(host)), port_(port), options_(std::move(options)), io_(std::make_unique<Io>(options_.carrier)) {
  // Everything is checked up front, so later code can rely on a host, a non-zero port, positive
  // timeouts, a non-negative reopen count and at least one send per UDP request.
  if (host_.empty()) throw std::invalid_argument("HART-IP client: no host");
  if (port_ == 0) throw std::invalid_argument("HART-IP client: port 0");
  if (options_.connect_timeout.count() <= 0 || options_.reply_timeout.count() <= 0)
    throw std::invalid_argument("HART-IP client: timeouts must be positive");
  if (options_.reopen_attempts < 0) throw std::invalid_argument("HART-IP client: reopen_attempts is negative");
  if (options_.datagram_sends < 1) throw std::invalid_argument("HART-IP client: datagram_sends must be at least 1");
  // Only a client with a key gets a secure context.
  if (options_.psk) io_->context = std::make_shared<SecureContext>(options_.carrier, SecureRole::Client, options_.psk);
  traits_.name = "HART-IP" + Mode(options_) + " " + HostPort(host_, port_);
  traits_.needs_preambles = false;
}

Client::~Client() {
  // Close may send and wait on the network; its exceptions are swallowed because a destructor must
  // not throw.
  try {
    Close();
  } catch (...) {
    // Nothing to be done about a peer that is gone.
  }
}

bool Client::connected() const {
  return open_ && io_->is_open();
}

std::string Client::cipher() const {
  return io_->secured() ? io_->channel->cipher() : std::string();
}

void Client::Drop() {
  // Over UDP the server would keep the session until its timer ran out:
  // tell it (no answer awaited).
  if (open_ && io_->datagram() && io_->is_open()) {
    // The close gets its own sequence number and only 100 ms to be sent, and nothing is read back.
    const auto bytes = EncodeMessage(RequestHeader(MessageId::SessionClose, ++sequence_, version_), {});
    io_->Send(bytes, Clock::now() + std::chrono::milliseconds(100));
  }
  io_->Reset();
  open_ = false;
  unsure_ = false;
}

void Client::Close() {
  // Session Close goes through Request and waits up to the reply timeout for an answer. open_ is
  // cleared before Drop, so Drop does not send a second Session Close.
  if (open_) {
    Request(MessageId::SessionClose, {});
    open_ = false;
  }
  // The secure channel's closing output is sent before the socket is closed, with 100 ms to go
  // out.
  if (io_->secured()) {
    io_->channel->Shutdown();
    auto out = io_->channel->TakeOutput();
    if (!out.empty()) io_->WriteRaw(out, Clock::now() + std::chrono::milliseconds(100));
  }
  Drop();
}

Client::Outcome Client::Request(MessageId id, std::span<const std::uint8_t> body) {
  // Each request gets a fresh sequence number, and replies are matched on it and on the message
  // id.
  const std::uint16_t seq = ++sequence_;
  const auto bytes = EncodeMessage(RequestHeader(id, seq, version_), body);
  const auto deadline = Clock::now() + options_.reply_timeout;
  // TCP sends once. UDP may send the same bytes, with the same sequence number, several times.
  const int sends = io_->datagram() ? options_.datagram_sends : 1;

  for (int sent = 0; sent < sends; ++sent) {
    auto out = io_->Send(bytes, deadline);
    if (!out.in_time) return {Outcome::Kind::Broken, {}, "timed out sending a request"};
    if (out.ec) return {Outcome::Kind::Closed, {}, out.ec.message()};
    // Only the first send is counted as a request and traced; later sends count as resends.
    if (sent == 0) {
      ++stats_.requests;
      if (options_.trace) options_.trace(true, bytes);
    } else {
      ++stats_.resends;
    }
    // last_activity_ feeds OnSession's inactivity check. As for the share below: with a 3000 ms
    // reply timeout and 3 sends, the first send waits about 1000 ms, the second (2000 ms left) / 2
    // = 1000 ms, and the last waits until the deadline.
    last_activity_ = Clock::now();
    // The time left is shared among the sends still to come.
    const auto until = sent + 1 == sends ? deadline : Clock::now() + (deadline - Clock::now()) / (sends - sent);

    for (;;) {
      std::optional<Message> got;
      if (io_->datagram()) {
        // Queued datagrams are decoded in arrival order; one that is not a readable message counts
        // as a stale reply and is dropped.
        while (!got && !io_->datagrams.empty()) {
          auto d = std::move(io_->datagrams.front());
          io_->datagrams.pop_front();
          auto m = ReadDatagram(d, kLargestReply);
          if (m)
            got = std::move(m).value();
          else
            ++stats_.stale_replies;
        }
      } else if (auto next = io_->reader.Take()) {
        // A problem reported by the stream reader ends the exchange as Broken, which OnSession
        // does not retry.
        if (next->problem) return {Outcome::Kind::Broken, {}, "unreadable reply: " + next->problem->text};
        got = std::move(next->message);
      }
      if (got) {
        if (options_.trace) options_.trace(false, EncodeMessage(*got));
        const auto type = static_cast<MessageType>(got->header.message_type);
        const bool answer = type == MessageType::Response || type == MessageType::Nak || type == MessageType::Error;
        // Anything other than a Response, NAK or Error for this sequence number and id, such as a
        // late reply to an earlier send, is counted and skipped, and the loop looks again.
        if (!answer || got->header.sequence != seq || got->header.message_id != static_cast<std::uint8_t>(id)) {
          ++stats_.stale_replies;
          continue;
        }
        return {Outcome::Kind::Reply, std::move(*got), {}};
      }
      // With nothing queued, the call waits for more bytes until this send's share of the time
      // ends.
      auto in = io_->ReadRaw(until);
      if (in.n > 0) {
        io_->Take(std::span<const std::uint8_t>(io_->buffer.data(), in.n));
        // New input may move the secure channel to Failed or Closed, and either state ends the
        // exchange at once.
        if (io_->channel && io_->channel->state() == SecureChannel::State::Failed)
          return {Outcome::Kind::Broken, {}, "secure channel: " + io_->channel->error()};
        if (io_->channel && io_->channel->state() == SecureChannel::State::Closed)
          return {Outcome::Kind::Closed, {}, "the server ended the secure channel"};
        continue;
      }
      if (!in.in_time) break;  // this send's share of the time is over
      // These errors mean the peer is gone; a connected UDP socket reports a refusal from the far
      // end as connection_refused. A Closed outcome lets OnSession reopen the session.
      if (in.ec == asio::error::eof || in.ec == asio::error::connection_reset || in.ec == asio::error::broken_pipe ||
          in.ec == asio::error::connection_refused)
        return {Outcome::Kind::Closed,
                {},
                io_->datagram() ? "nothing answers on that UDP port" : "the server closed the connection"};
      // Any other error ends the exchange as Broken. A zero-byte read in time without an error
      // loops to read again.
      if (in.ec) return {Outcome::Kind::Broken, {}, in.ec.message()};
    }
  }
  // Every send's share of the time ran out with no matching reply.
  ++stats_.timeouts;
  return {Outcome::Kind::Timeout,
          {},
          sends > 1 ? fmt::format("no reply within {} ms (sent {} times)", options_.reply_timeout.count(), sends)
                    : fmt::format("no reply within {} ms", options_.reply_timeout.count())};
}

Result<bool> Client::Secure(Clock::time_point deadline) {
  using R = Result<bool>;
  io_->channel = std::make_unique<SecureChannel>(io_->context, HostPort(host_, port_));
  // Whatever followed the initiate's reply on the stream belongs to TLS.
  io_->channel->Feed(io_->reader.TakeBuffered());
  // Datagrams queued before the handshake were sent in the clear and are discarded.
  io_->datagrams.clear();
  const char* what = io_->datagram() ? "DTLS" : "TLS";
  for (;;) {
    // Whatever a step produces is sent even when that step already reports Open or a failure, so
    // the peer receives it.
    const auto state = io_->channel->Handshake();
    auto out = io_->channel->TakeOutput();
    if (!out.empty()) {
      auto sent = io_->WriteRaw(out, Clock::now() + options_.reply_timeout);
      if (!sent.in_time || sent.ec)
        return R::Error(fmt::format("{} handshake: {}", what, sent.ec ? sent.ec.message() : "timed out sending"));
    }
    if (state == SecureChannel::State::Open) return true;
    if (state != SecureChannel::State::Handshaking)
      return R::Error(fmt::format("{} handshake failed: {}", what, io_->channel->error()));
    auto until = deadline;
    // The wait ends at the deadline or, when the channel asks for it, at its retransmission time,
    // whichever comes first.
    if (auto left = io_->channel->RetransmitIn()) until = std::min(deadline, Clock::now() + *left);
    auto in = io_->ReadRaw(until);
    if (in.n > 0) {
      const std::span<const std::uint8_t> bytes(io_->buffer.data(), in.n);
      // A repeated reply to the initiate, in the clear: not the handshake's.
      if (!io_->datagram() || IsDtlsRecord(bytes)) io_->channel->Feed(bytes);
      continue;
    }
    // A read error ends the handshake, and end of stream gets a plain message.
    if (in.in_time && in.ec)
      return R::Error(fmt::format("{} handshake: {}", what,
                                  in.ec == asio::error::eof ? "the server closed the connection" : in.ec.message()));
    if (Clock::now() >= deadline)
      return R::Error(
          fmt::format("the {} handshake did not finish within {} ms{}", what, options_.connect_timeout.count(),
                      io_->datagram() ? " (a key the server does not take goes unanswered over DTLS)" : ""));
    // This point is reached only when the wait stopped at the retransmission time without any
    // input.
    io_->channel->Retransmit();
  }
}

Result<SessionParams> Client::Open() {
  using R = Result<SessionParams>;
  // Drop clears any earlier connection. own_device_ is reset, so OwnDevice asks again on this
  // session.
  Drop();
  own_device_.reset();
  // One deadline covers resolution, connection and the handshake; the initiate itself waits on the
  // reply timeout.
  const auto deadline = Clock::now() + options_.connect_timeout;
  bool done = false;
  asio::error_code ec;
  tcp::resolver::results_type endpoints;
  io_->resolver.async_resolve(host_, std::to_string(port_),
                              [&](const asio::error_code& e, tcp::resolver::results_type r) {
                                ec = e;
                                endpoints = std::move(r);
                                done = true;
                              });
  if (!io_->RunUntil(done, deadline)) return R::Error(fmt::format("cannot resolve {}: timed out", host_));
  if (ec) return R::Error(fmt::format("cannot resolve {}: {}", host_, ec.message()));

  const std::string where = HostPort(host_, port_);
  if (io_->datagram()) {
    // One socket for the whole session: the server knows the session by
    // this address and port.
    const auto target = endpoints.begin()->endpoint();
    // Only the first resolved address is used over UDP, whereas async_connect below tries each TCP
    // endpoint in turn.
    const udp::endpoint server(target.address(), target.port());
    io_->udp_socket.open(server.protocol(), ec);
    if (!ec) io_->udp_socket.connect(server, ec);
    if (ec) {
      Drop();
      return R::Error(fmt::format("cannot reach {} over UDP: {}", where, ec.message()));
    }
  } else {
    done = false;
    asio::async_connect(io_->tcp_socket, endpoints, [&](const asio::error_code& e, const tcp::endpoint&) {
      ec = e;
      done = true;
    });
    if (!io_->RunUntil(done, deadline)) {
      Drop();
      return R::Error(
          fmt::format("cannot connect to {}: no answer within {} ms", where, options_.connect_timeout.count()));
    }
    if (ec) {
      Drop();
      return R::Error(fmt::format("cannot connect to {}: {}", where, ec.message()));
    }
    asio::error_code ignored;
    // Small messages go out without Nagle delay; a failure to set this option is ignored.
    io_->tcp_socket.set_option(tcp::no_delay(true), ignored);
  }

  // A key means version 2, which secures the session after the initiate; without a key, version 1
  // stays in the clear.
  version_ = options_.psk ? kVersion2 : kVersion;
  SessionParams asked{static_cast<std::uint8_t>(options_.master_type), options_.inactivity_timer_ms};
  auto out = Request(MessageId::SessionInitiate, EncodeSessionParams(asked));
  if (out.kind != Outcome::Kind::Reply) {
    Drop();
    return R::Error(fmt::format("session initiate to {}: {}", where, out.problem));
  }
  const Header& h = out.reply.header;
  const bool response = h.message_type == static_cast<std::uint8_t>(MessageType::Response);
  // Success and set-to-nearest are accepted. For version 2, a Response carrying
  // kVersionNotSupported is accepted as well.
  const bool accepted = response && (h.status == status::kSuccess || h.status == status::kSetToNearest ||
                                     (version_ == kVersion2 && h.status == status::kVersionNotSupported));
  if (!accepted) {
    Drop();
    std::string hint;
    if (response && h.status == status::kSecurityNotInitialized)
      hint = " (it has no keys: it serves version 1 only, hart-ip://)";
    else if (response && h.status == status::kVersionNotSupported)
      hint = " (it takes only secured sessions here: hart-ips:// with a key)";
    return R::Error(fmt::format("{} refused the session: {}{}", where, StatusText(h.status), hint));
  }
  // A server that leaves the body out keeps what was asked for.
  session_ = DecodeSessionParams(out.reply.body).value_or(asked);
  if (version_ == kVersion2) {
    // The handshake runs on the connection the initiate used; if it fails, the connection is
    // reset.
    auto secured = Secure(deadline);
    if (!secured) {
      io_->Reset();
      return R::Error(fmt::format("secure session with {}: {}", where, secured.error()));
    }
  }
  // open_ is set last, so any failure above leaves the client closed.
  open_ = true;
  ++stats_.sessions;
  return session_;
}

Result<SessionParams> Client::Connect() {
  // A connected session is reused; otherwise Open's error is also kept in last_error_.
  if (connected()) return session_;
  auto r = Open();
  if (!r) last_error_ = r.error();
  return r;
}

std::optional<Message> Client::OnSession(MessageId id, std::span<const std::uint8_t> body) {
  // Each pass renews the session as needed and sends once; only a Closed outcome loops again.
  for (int attempt = 0;; ++attempt) {
    // A session quiet for most of its inactivity timer is as good as closed
    // by the server: open a new one rather than race the server's timer.
    const auto quiet = Clock::now() - last_activity_;
    // With a 60000 ms timer, a session quiet for 54000 ms or more is dropped and reopened below.
    if (open_ && quiet >= std::chrono::milliseconds(session_.inactivity_timer_ms) * 9 / 10) Drop();
    // After a request that went unanswered over UDP: is the session there?
    if (open_ && unsure_) {
      // The probe calls Request directly rather than OnSession; anything but a successful Response
      // drops the session.
      auto probe = Request(MessageId::KeepAlive, {});
      if (probe.kind == Outcome::Kind::Reply && probe.reply.header.status == status::kSuccess &&
          probe.reply.header.message_type == static_cast<std::uint8_t>(MessageType::Response))
        unsure_ = false;
      else
        Drop();
    }
    if (!connected()) {
      auto r = Open();
      if (!r) {
        last_error_ = r.error();
        return std::nullopt;
      }
    }
    auto out = Request(id, body);
    switch (out.kind) {
      case Outcome::Kind::Reply: return std::move(out.reply);
      case Outcome::Kind::Timeout:
        // A timeout keeps the session. Over UDP the next call probes it first, while over TCP
        // unsure_ stays false.
        unsure_ = io_->datagram();
        last_error_ = out.problem;
        return std::nullopt;
      case Outcome::Kind::Closed:
        open_ = false;
        Drop();
        // With reopen_attempts set to 2, a request is tried on up to three sessions.
        if (attempt < options_.reopen_attempts) {
          ++stats_.reopened;
          continue;
        }
        last_error_ = out.problem;
        return std::nullopt;
      // A broken exchange is not retried: the connection is dropped and the error kept.
      case Outcome::Kind::Broken:
        open_ = false;
        Drop();
        last_error_ = out.problem;
        return std::nullopt;
    }
  }
}

Result<Message> Client::Answered(MessageId id, std::span<const std::uint8_t> body) {
  auto reply = OnSession(id, body);
  if (!reply) return Result<Message>::Error(last_error_);
  const Header& h = reply->header;
  // Only a Response with success or set-to-nearest counts as answered; any other type or status
  // becomes the error text.
  if (h.message_type != static_cast<std::uint8_t>(MessageType::Response) ||
      (h.status != status::kSuccess && h.status != status::kSetToNearest)) {
    last_error_ = fmt::format("the server refused the {}: {}", ToString(id), StatusText(h.status));
    return Result<Message>::Error(last_error_);
  }
  return std::move(*reply);
}

Result<DirectReply> Client::Direct(std::span<const DirectCommand> commands) {
  using R = Result<DirectReply>;
  // An empty command list is a caller error and throws instead of reaching the server.
  if (commands.empty()) throw std::invalid_argument("HART-IP client: a Direct PDU without a command");
  DirectRequest request;
  request.commands.assign(commands.begin(), commands.end());
  auto reply = Answered(MessageId::DirectPdu, EncodeDirectRequest(request));
  if (!reply) return R::Error(reply.error());
  auto decoded = DecodeDirectReply(reply->body);
  if (!decoded) {
    last_error_ = "unreadable Direct PDU reply: " + decoded.error();
    return R::Error(last_error_);
  }
  return decoded;
}

Result<AuditPage> Client::ReadAuditLog(std::uint8_t start, std::uint8_t count) {
  using R = Result<AuditPage>;
  // The request body is the start record and the count, one byte each.
  const std::uint8_t body[] = {start, count};
  auto reply = Answered(MessageId::ReadAuditLog, body);
  if (!reply) return R::Error(reply.error());
  auto decoded = DecodeAuditReply(reply->body);
  if (!decoded) {
    last_error_ = "unreadable audit log: " + decoded.error();
    return R::Error(last_error_);
  }
  // The header status travels with the page, so a caller sees status 8 when the range was trimmed.
  return AuditPage{reply->header.status, std::move(decoded).value()};
}

Result<AuditReply> Client::ReadWholeAuditLog() {
  AuditReply all;
  // Pages start at 0, 17, 34 and so on up to 119, enough to cover 128 records. With 40 records the
  // third page holds 6 and ends the loop. With exactly 34 records, the third request starts past
  // the end and the server answers with start 33, so the loop stops without adding that record
  // twice.
  for (std::size_t start = 0; start < audit::kCapacity; start += audit::kMaxPerReply) {
    auto page = ReadAuditLog(static_cast<std::uint8_t>(start), audit::kMaxPerReply);
    if (!page) return Result<AuditReply>::Error(page.error());
    // The server-wide fields are taken from the first page.
    if (start == 0) {
      all.power_up_time = page->reply.power_up_time;
      all.security_change_time = page->reply.security_change_time;
      all.server_status = page->reply.server_status;
    }
    // A start past the last record is answered with the last record again.
    if (page->reply.start != start) break;
    all.records.insert(all.records.end(), page->reply.records.begin(), page->reply.records.end());
    if (page->reply.records.size() < audit::kMaxPerReply) break;
  }
  return all;
}

const std::optional<Address>& Client::OwnDevice() {
  // The answer is cached, including an answer of no device, until Open clears it.
  if (own_device_) return *own_device_;
  std::optional<Address> found;
  const DirectCommand identify{0, {}};
  auto reply = Direct(std::span(&identify, 1));
  if (reply && reply->results.size() == 1) {
    const auto& r = reply->results.front();
    const auto& d = r.data;
    // Bytes 1 and 2 become the manufacturer id and device type, and bytes 9..11 the 24-bit device
    // id, most significant first: 0x12, 0x34, 0x56 give 0x123456.
    if (r.response_code == 0 && d.size() >= 12 && d[0] == 254)
      found = Address::Long(d[1], d[2], (std::uint32_t{d[9]} << 16) | (std::uint32_t{d[10]} << 8) | d[11]);
  }
  // Set after the exchange: opening a session on the way forgets the last.
  own_device_ = found;
  return *own_device_;
}

std::optional<std::vector<std::uint8_t>> Client::ExchangeDirect(const Frame& frame) {
  DirectCommand c{frame.command, frame.data};
  // A command 31 frame whose first two data bytes form a number above 255 carries an expanded
  // command. Data 0x04 0x00 is sent as command 1024, with those two bytes removed.
  const bool expanded =
      frame.command == kExpandedCommand && frame.data.size() >= 2 && ((frame.data[0] << 8) | frame.data[1]) > 0xFF;
  if (expanded) {
    c.command = static_cast<std::uint16_t>((frame.data[0] << 8) | frame.data[1]);
    c.data.erase(c.data.begin(), c.data.begin() + 2);
  }
  auto reply = Direct(std::span(&c, 1));
  if (!reply) return std::nullopt;
  // The reply must carry at least one result, and the first result must be for the command sent.
  if (reply->results.empty() || reply->results.front().command != c.command) {
    last_error_ = fmt::format("no reply from the device to command {}", c.command);
    return std::nullopt;
  }
  const auto& r = reply->results.front();
  Frame out;
  out.kind = FrameKind::Reply;
  out.address = frame.address;
  out.command = frame.command;
  // Response code, device status, the expanded command's number, the data.
  const std::size_t head = kReplyStatusSize + (expanded ? 2 : 0);
  out.data.resize(head + r.data.size());
  out.data[0] = r.response_code;
  out.data[1] = reply->device_status;
  if (expanded) std::copy_n(frame.data.begin(), 2, out.data.begin() + kReplyStatusSize);
  std::copy(r.data.begin(), r.data.end(), out.data.begin() + static_cast<std::ptrdiff_t>(head));
  // A result too long for a frame's data is refused rather than cut.
  if (out.data.size() > kMaxDataSize) {
    last_error_ = fmt::format("the reply to command {} holds more than a HART frame", c.command);
    return std::nullopt;
  }
  ++stats_.direct;
  // The frame is encoded without preambles, under the request's address and command number.
  return EncodeFrame(out);
}

std::optional<std::vector<std::uint8_t>> Client::Exchange(std::span<const std::uint8_t> request) {
  // Empty or oversized frames are caller errors and throw.
  if (request.empty()) throw std::invalid_argument("HART-IP client: empty frame");
  if (request.size() > kMaxFrameSize)
    throw std::invalid_argument(
        fmt::format("HART-IP client: a frame of {} bytes is longer than any HART frame", request.size()));
  // The Direct PDU path needs a key and direct_pdu. It is taken only for a well-formed
  // long-address request to the device the server itself identifies, and OwnDevice may exchange
  // messages on its first use.
  if (options_.psk && options_.direct_pdu) {
    auto decoded = DecodeFrame(request);
    const auto* ok = AsDecoded(decoded);
    if (ok && ok->frame.kind == FrameKind::Request && ok->frame.address.is_long()) {
      const auto& own = OwnDevice();
      if (own && own->SameDevice(ok->frame.address)) return ExchangeDirect(ok->frame);
    }
  }
  // Every other frame goes as a token-passing PDU with the raw frame as its body, and the reply
  // body is returned as the answering frame.
  auto reply = OnSession(MessageId::TokenPassingPdu, request);
  if (!reply) return std::nullopt;
  const Header& h = reply->header;
  if (h.message_type != static_cast<std::uint8_t>(MessageType::Response) || h.status != status::kSuccess) {
    last_error_ = fmt::format("the server did not pass the frame on: {}", StatusText(h.status));
    // The server no longer knows this session: start afresh next time.
    if (h.status == status::kSessionState) {
      open_ = false;
      Drop();
    }
    return std::nullopt;
  }
  // A success that carries no frame still fails, because there is nothing to return.
  if (reply->body.empty()) {
    last_error_ = "the server's reply holds no frame";
    return std::nullopt;
  }
  return std::move(reply->body);
}

bool Client::KeepAlive() {
  // The call goes through OnSession, so it may open or renew a session before the keep-alive is
  // sent.
  auto reply = OnSession(MessageId::KeepAlive, {});
  if (!reply) return false;
  if (reply->header.message_type != static_cast<std::uint8_t>(MessageType::Response) ||
      reply->header.status != status::kSuccess) {
    last_error_ = fmt::format("keep-alive refused: {}", StatusText(reply->header.status));
    // On kSessionState the session is dropped, so the next call opens a new one.
    if (reply->header.status == status::kSessionState) {
      open_ = false;
      Drop();
    }
    return false;
  }
  return true;
}

}  // namespace vlk::hart::ip
