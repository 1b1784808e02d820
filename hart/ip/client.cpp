#include "hart/ip/client.h"

#include <array>
#include <stdexcept>

#include <asio.hpp>
#include <fmt/format.h>

namespace vlk::hart::ip {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 512;

}  // namespace

// The connection. Every operation runs the io context on the caller's
// thread until it completes or its deadline passes; then it is cancelled and
// its handler still runs before the call returns, so handlers may refer to
// the caller's locals.
struct Client::Io {
  asio::io_context ctx;
  tcp::resolver resolver{ctx};
  tcp::socket socket{ctx};
  // A server may send anything up to what a byte count can say.
  StreamReader reader{0xFFFF};
  std::array<std::uint8_t, kReadChunk> chunk{};

  // True when `done` was set before `deadline`.
  bool RunUntil(const bool& done, Clock::time_point deadline) {
    ctx.restart();
    while (!done && ctx.run_one_until(deadline) > 0) {
    }
    if (done) return true;
    asio::error_code ignored;
    resolver.cancel();
    socket.cancel(ignored);
    ctx.restart();
    ctx.run();
    return false;
  }
};

Client::Client(std::string host, std::uint16_t port, ClientOptions options)
    : host_(std::move(host)), port_(port), options_(std::move(options)), io_(std::make_unique<Io>()) {
  if (host_.empty()) throw std::invalid_argument("HART-IP client: no host");
  if (port_ == 0) throw std::invalid_argument("HART-IP client: port 0");
  if (options_.connect_timeout.count() <= 0 || options_.reply_timeout.count() <= 0)
    throw std::invalid_argument("HART-IP client: timeouts must be positive");
  if (options_.reopen_attempts < 0) throw std::invalid_argument("HART-IP client: reopen_attempts is negative");
  traits_.name = "HART-IP " + HostPort(host_, port_);
  traits_.needs_preambles = false;
}

Client::~Client() {
  try {
    Close();
  } catch (...) {
    // Nothing to be done about a peer that is gone.
  }
}

bool Client::connected() const { return open_ && io_->socket.is_open(); }

void Client::Drop() {
  asio::error_code ignored;
  io_->socket.shutdown(tcp::socket::shutdown_both, ignored);
  io_->socket.close(ignored);
  io_->reader.Clear();
  open_ = false;
}

void Client::Close() {
  if (open_) Request(MessageId::SessionClose, {});
  Drop();
}

Client::Outcome Client::Request(MessageId id, std::span<const std::uint8_t> body) {
  const std::uint16_t seq = ++sequence_;
  const auto bytes = EncodeMessage(RequestHeader(id, seq), body);
  const auto deadline = Clock::now() + options_.reply_timeout;

  bool done = false;
  asio::error_code ec;
  asio::async_write(io_->socket, asio::buffer(bytes), [&](const asio::error_code& e, std::size_t) {
    ec = e;
    done = true;
  });
  if (!io_->RunUntil(done, deadline)) return {Outcome::Kind::Broken, {}, "timed out sending a request"};
  if (ec) return {Outcome::Kind::Closed, {}, ec.message()};
  ++stats_.requests;
  last_activity_ = Clock::now();
  if (options_.trace) options_.trace(true, bytes);

  for (;;) {
    while (auto next = io_->reader.Take()) {
      if (next->problem) return {Outcome::Kind::Broken, {}, "unreadable reply: " + next->problem->text};
      Message& m = next->message;
      if (options_.trace) options_.trace(false, EncodeMessage(m));
      const auto type = static_cast<MessageType>(m.header.message_type);
      const bool answer = type == MessageType::Response || type == MessageType::Nak || type == MessageType::Error;
      if (!answer || m.header.sequence != seq || m.header.message_id != static_cast<std::uint8_t>(id)) {
        ++stats_.stale_replies;
        continue;
      }
      return {Outcome::Kind::Reply, std::move(m), {}};
    }
    done = false;
    std::size_t n = 0;
    io_->socket.async_read_some(asio::buffer(io_->chunk), [&](const asio::error_code& e, std::size_t k) {
      ec = e;
      n = k;
      done = true;
    });
    const bool in_time = io_->RunUntil(done, deadline);
    io_->reader.Append(std::span<const std::uint8_t>(io_->chunk.data(), n));
    if (n > 0) continue;
    if (!in_time) {
      ++stats_.timeouts;
      return {Outcome::Kind::Timeout, {}, fmt::format("no reply within {} ms", options_.reply_timeout.count())};
    }
    if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe)
      return {Outcome::Kind::Closed, {}, "the server closed the connection"};
    if (ec) return {Outcome::Kind::Broken, {}, ec.message()};
  }
}

Result<SessionParams> Client::Open() {
  Drop();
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
  if (!io_->RunUntil(done, deadline)) return Result<SessionParams>::Error(fmt::format("cannot resolve {}: timed out", host_));
  if (ec) return Result<SessionParams>::Error(fmt::format("cannot resolve {}: {}", host_, ec.message()));

  done = false;
  asio::async_connect(io_->socket, endpoints, [&](const asio::error_code& e, const tcp::endpoint&) {
    ec = e;
    done = true;
  });
  const std::string where = HostPort(host_, port_);
  if (!io_->RunUntil(done, deadline)) {
    Drop();
    return Result<SessionParams>::Error(
        fmt::format("cannot connect to {}: no answer within {} ms", where, options_.connect_timeout.count()));
  }
  if (ec) {
    Drop();
    return Result<SessionParams>::Error(fmt::format("cannot connect to {}: {}", where, ec.message()));
  }
  asio::error_code ignored;
  io_->socket.set_option(tcp::no_delay(true), ignored);

  SessionParams asked{static_cast<std::uint8_t>(options_.master_type), options_.inactivity_timer_ms};
  auto out = Request(MessageId::SessionInitiate, EncodeSessionParams(asked));
  if (out.kind != Outcome::Kind::Reply) {
    Drop();
    return Result<SessionParams>::Error(fmt::format("session initiate to {}: {}", where, out.problem));
  }
  const Header& h = out.reply.header;
  const bool accepted = h.message_type == static_cast<std::uint8_t>(MessageType::Response) &&
                        (h.status == status::kSuccess || h.status == status::kSetToNearest);
  if (!accepted) {
    Drop();
    return Result<SessionParams>::Error(
        fmt::format("{} refused the session: {}", where, StatusText(h.status)));
  }
  // A server that leaves the body out keeps what was asked for.
  session_ = DecodeSessionParams(out.reply.body).value_or(asked);
  open_ = true;
  ++stats_.sessions;
  return session_;
}

Result<SessionParams> Client::Connect() {
  if (connected()) return session_;
  auto r = Open();
  if (!r) last_error_ = r.error();
  return r;
}

std::optional<Message> Client::OnSession(MessageId id, std::span<const std::uint8_t> body) {
  for (int attempt = 0;; ++attempt) {
    // A session quiet for most of its inactivity timer is as good as closed
    // by the server: open a new one rather than race the server's timer.
    const auto quiet = Clock::now() - last_activity_;
    if (open_ && quiet >= std::chrono::milliseconds(session_.inactivity_timer_ms) * 9 / 10) Drop();
    if (!connected()) {
      auto r = Open();
      if (!r) {
        last_error_ = r.error();
        return std::nullopt;
      }
    }
    auto out = Request(id, body);
    switch (out.kind) {
      case Outcome::Kind::Reply:
        return std::move(out.reply);
      case Outcome::Kind::Timeout:
        last_error_ = out.problem;
        return std::nullopt;
      case Outcome::Kind::Closed:
        Drop();
        if (attempt < options_.reopen_attempts) {
          ++stats_.reopened;
          continue;
        }
        last_error_ = out.problem;
        return std::nullopt;
      case Outcome::Kind::Broken:
        Drop();
        last_error_ = out.problem;
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> Client::Exchange(std::span<const std::uint8_t> request) {
  if (request.empty()) throw std::invalid_argument("HART-IP client: empty frame");
  if (request.size() > kMaxFrameSize)
    throw std::invalid_argument(fmt::format("HART-IP client: a frame of {} bytes is longer than any HART frame",
                                            request.size()));
  auto reply = OnSession(MessageId::TokenPassingPdu, request);
  if (!reply) return std::nullopt;
  const Header& h = reply->header;
  if (h.message_type != static_cast<std::uint8_t>(MessageType::Response) || h.status != status::kSuccess) {
    last_error_ = fmt::format("the server did not pass the frame on: {}", StatusText(h.status));
    // The server no longer knows this session: start afresh next time.
    if (h.status == status::kSessionState) Drop();
    return std::nullopt;
  }
  if (reply->body.empty()) {
    last_error_ = "the server's reply holds no frame";
    return std::nullopt;
  }
  return std::move(reply->body);
}

bool Client::KeepAlive() {
  auto reply = OnSession(MessageId::KeepAlive, {});
  if (!reply) return false;
  if (reply->header.message_type != static_cast<std::uint8_t>(MessageType::Response) ||
      reply->header.status != status::kSuccess) {
    last_error_ = fmt::format("keep-alive refused: {}", StatusText(reply->header.status));
    if (reply->header.status == status::kSessionState) Drop();
    return false;
  }
  return true;
}

}  // namespace vlk::hart::ip
