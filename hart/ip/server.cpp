#include "hart/ip/server.h"

#include <array>
#include <csignal>
#include <exception>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <asio.hpp>

#include "hart/ip/audit.h"
#include "hart/ip/secure.h"

namespace vlk::hart::ip {
namespace {

using asio::ip::tcp;
using asio::ip::udp;
using Ending = ServerSession::Ending;

// Bytes read from a TCP connection at a time.
constexpr std::size_t kReadChunk = 4096;
// The largest datagram UDP can carry.
constexpr std::size_t kDatagramBuffer = 65536;
// Changes to the audit log reach its file at most this long after.
constexpr auto kAuditSaveDelay = std::chrono::milliseconds(200);
// Tries to find a port free for both TCP and UDP when the system picks it.
constexpr int kPortTries = 8;

// The addresses and ports of a session's two ends, as its audit record
// shows them (IPv4-mapped IPv6 addresses as IPv4).
AuditRecord Ends(const asio::ip::address& peer, std::uint16_t peer_port, std::uint16_t local_port) {
  AuditRecord r;
  if (peer.is_v4()) {
    r.ipv4 = peer.to_v4().to_bytes();
  } else if (peer.to_v6().is_v4_mapped()) {
    r.ipv4 = asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6()).to_bytes();
  } else {
    r.ipv6 = peer.to_v6().to_bytes();
  }
  r.client_port = peer_port;
  r.server_port = local_port;
  return r;
}

// DTLS records start with a content type of 20 to 25; a HART-IP message
// with its version, which is never that high.
bool IsDtlsRecord(std::span<const std::uint8_t> datagram) {
  return !datagram.empty() && datagram[0] >= 20 && datagram[0] <= 25;
}

}  // namespace

struct Server::Impl {
  class Connection;
  class UdpPeer;

  Impl(std::shared_ptr<IFrameResponder> d, ServerOptions o)
      : device(std::move(d)), options(std::move(o)), slots(options.max_sessions) {}

  void Listen();
  void Accept();
  void Receive();
  void OnDatagram(const udp::endpoint& from, std::span<const std::uint8_t> datagram);
  void Shutdown();
  // Runs the io context until the server stops; a handler that throws (a
  // log callback, say) costs its connection at most, never the server.
  void Serve() {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        try {
          Log(fmt::format("internal error: {}", e.what()));
        } catch (...) {
        }
      }
    }
  }
  void Log(std::string_view line) const {
    if (options.log) options.log(line);
  }
  SessionSetup Setup(Carrier carrier, const asio::ip::address& peer, std::uint16_t peer_port) {
    SessionSetup s;
    s.carrier = carrier;
    s.v1_allowed = v1_allowed;
    s.v2_available = options.keys != nullptr;
    s.audit = audit.get();
    s.ends = Ends(peer, peer_port, port);
    return s;
  }
  // Counts what a session's answer did (`before`: its state before it).
  void Count(ServerSession::State before, const ServerSession& session, const ServerSession::Action& action) {
    const auto now = session.state();
    if (before == ServerSession::State::AwaitingInitiate &&
        (now == ServerSession::State::Open || now == ServerSession::State::Securing))
      ++n_sessions;
    if (action.refused) ++n_refused;
  }
  // A session's answer to one message, counted and logged; nothing when the
  // session failed (`failure` says how).
  std::optional<ServerSession::Action> Answer(ServerSession& session, StreamReader::Next next,
                                              std::uint64_t& frames_seen, const std::string& peer,
                                              std::string& failure) {
    const auto before = session.state();
    ServerSession::Action action;
    try {
      action = session.Handle(next);
    } catch (const std::exception& e) {
      failure = fmt::format("request failed: {}", e.what());
      return std::nullopt;
    }
    Count(before, session, action);
    n_frames += session.frames() - frames_seen;
    frames_seen = session.frames();
    AuditChanged();
    if (!action.event.empty()) Log(fmt::format("{}: {}", peer, action.event));
    return action;
  }
  // The end of a handshake (`protocol`: TLS or DTLS), told to the session,
  // counted and logged; nothing while it goes on.
  void Handshaken(ServerSession& session, const SecureChannel& channel, const std::string& peer, const char* protocol) {
    if (channel.state() == SecureChannel::State::Open) {
      session.Secured(channel.identity());
      ++n_secured;
      Log(fmt::format("{}: session secured by {}: identity '{}', {}", peer, protocol, channel.identity(),
                      channel.cipher()));
    } else if (channel.state() == SecureChannel::State::Failed) {
      ++n_handshakes_failed;
      Log(fmt::format("{}: {} handshake failed: {}", peer, protocol, channel.error()));
      session.SecuringFailed();
    }
  }
  // The audit log changed: its file is written a little later.
  void AuditChanged() {
    if (!audit || !audit->dirty() || options.audit_file.empty() || audit_save_pending) return;
    audit_save_pending = true;
    audit_timer.expires_after(kAuditSaveDelay);
    audit_timer.async_wait([this](const asio::error_code& ec) {
      if (!ec) SaveAudit();
    });
  }
  void SaveAudit() {
    audit_save_pending = false;
    if (!audit || !audit->dirty() || options.audit_file.empty()) return;
    if (auto saved = audit->Save(options.audit_file); !saved) {
      ++n_audit_failures;
      Log("audit log not saved: " + saved.error());
    }
  }

  // What sessions refer to outlives the io context: handlers it still holds
  // when it goes may end sessions.
  std::shared_ptr<IFrameResponder> device;
  ServerOptions options;
  asio::ip::address address;
  bool v1_allowed = true;
  SessionSlots slots;
  std::unique_ptr<AuditLog> audit;
  std::shared_ptr<SecureContext> tls;
  std::shared_ptr<SecureContext> dtls;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  udp::socket udp_socket{io};
  asio::steady_timer accept_retry{io};
  asio::steady_timer audit_timer{io};
  bool audit_save_pending = false;
  std::optional<asio::signal_set> signals;
  std::list<std::shared_ptr<Connection>> connections;
  std::map<udp::endpoint, std::shared_ptr<UdpPeer>> peers;
  udp::endpoint from;
  std::vector<std::uint8_t> datagram = std::vector<std::uint8_t>(kDatagramBuffer);
  std::thread thread;
  std::mutex mutex;  // guards started and thread
  bool started = false;
  std::atomic<std::uint16_t> port{0};

  std::atomic<std::uint64_t> n_connections{0};
  std::atomic<std::uint64_t> n_sessions{0};
  std::atomic<std::uint64_t> n_idle_closed{0};
  std::atomic<std::uint64_t> n_refused{0};
  std::atomic<std::uint64_t> n_frames{0};
  std::atomic<std::uint64_t> n_datagrams{0};
  std::atomic<std::uint64_t> n_dropped{0};
  std::atomic<std::uint64_t> n_secured{0};
  std::atomic<std::uint64_t> n_handshakes_failed{0};
  std::atomic<std::uint64_t> n_audit_failures{0};
};

// One TCP connection: its session, in the clear or inside TLS.
//
// At any time one read or one write is under way, never both: a reply is
// written before the next request is read, so a client that sends without
// reading finds the server waiting rather than buffering.
class Server::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, tcp::socket socket, const tcp::endpoint& peer)
      : server_(server),
        socket_(std::move(socket)),
        timer_(server.io),
        reader_(server.options.limits.max_message_size),
        session_(*server.device, server.slots, server.options.limits,
                 server.Setup(Carrier::Tcp, peer.address(), peer.port())),
        peer_(HostPort(peer.address().to_string(), peer.port())) {}

  void Start() {
    ArmTimer();
    Read();
  }

  // Ends the connection; safe to call more than once.
  void Close(std::string_view why, Ending how = Ending::Closed) {
    if (closed_) return;
    closed_ = true;
    if (!why.empty()) server_.Log(fmt::format("{}: connection closed: {}", peer_, why));
    session_.End(how);
    server_.AuditChanged();
    timer_.cancel();
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    server_.connections.remove(shared_from_this());
  }

 private:
  void ArmTimer() {
    timer_.expires_after(session_.idle_limit());
    timer_.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
      auto self = weak.lock();
      if (ec || !self || self->closed_) return;
      ++self->server_.n_idle_closed;
      self->Close(fmt::format("quiet for {} ms", self->session_.idle_limit().count()), Ending::TimedOut);
    });
  }

  void Read() {
    socket_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                              if (self->closed_) return;
                              if (ec) {
                                self->Close(ec == asio::error::eof ? "by the client" : ec.message());
                                return;
                              }
                              self->Received(std::span<const std::uint8_t>(self->chunk_.data(), n));
                            });
  }

  void Received(std::span<const std::uint8_t> bytes) {
    if (!channel_) {
      reader_.Append(bytes);
    } else {
      channel_->Feed(bytes);
      if (channel_->state() == SecureChannel::State::Open) Decrypt();
    }
    Process();
  }

  // Moves what TLS has decrypted into the reader.
  void Decrypt() {
    for (auto plain = channel_->Read(); !plain.empty(); plain = channel_->Read()) reader_.Append(plain);
  }

  // Answers the complete messages in the buffer one after the other (or
  // takes the handshake on), then reads on.
  void Process() {
    while (!closed_) {
      if (session_.state() == ServerSession::State::Securing) {
        Handshake();
        return;
      }
      auto next = reader_.Take();
      if (!next) break;
      std::string failure;
      auto answer = server_.Answer(session_, std::move(*next), frames_seen_, peer_, failure);
      if (!answer) {
        Close(failure, Ending::Aborted);
        return;
      }
      auto& action = *answer;
      ArmTimer();
      auto bytes = Seal(std::move(action.reply), action.close);
      if (action.secure) {
        channel_ = std::make_unique<SecureChannel>(server_.tls, peer_);
        // What the client sent after its initiate is the handshake's start.
        channel_->Feed(reader_.TakeBuffered());
      }
      if (!bytes.empty()) {
        Write(std::move(bytes), action.close);
        return;
      }
      if (action.close) {
        Close("");
        return;
      }
    }
    if (closed_) return;
    if (channel_ && channel_->state() != SecureChannel::State::Open) {
      Close(channel_->state() == SecureChannel::State::Closed ? "the client ended TLS" : channel_->error(),
            channel_->state() == SecureChannel::State::Closed ? Ending::Closed : Ending::Aborted);
      return;
    }
    Read();
  }

  // A reply as it goes on the wire: inside TLS once TLS is up (with the end
  // of TLS after it when the connection closes).
  std::vector<std::uint8_t> Seal(std::vector<std::uint8_t> reply, bool closing) {
    if (!channel_ || channel_->state() != SecureChannel::State::Open) return reply;
    channel_->Write(reply);
    if (closing) channel_->Shutdown();
    return channel_->TakeOutput();
  }

  void Handshake() {
    const auto state = channel_->Handshake();
    auto out = channel_->TakeOutput();
    server_.Handshaken(session_, *channel_, peer_, "TLS");
    if (state == SecureChannel::State::Open) Decrypt();
    if (!out.empty()) {
      Write(std::move(out), state == SecureChannel::State::Failed);
      return;
    }
    if (state == SecureChannel::State::Failed) {
      Close("");
      return;
    }
    if (state == SecureChannel::State::Open) {
      Process();
      return;
    }
    Read();
  }

  void Write(std::vector<std::uint8_t> bytes, bool close_after) {
    out_ = std::move(bytes);
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this(), close_after](const asio::error_code& ec, std::size_t) {
                        if (self->closed_) return;
                        if (ec) {
                          self->Close(ec.message());
                          return;
                        }
                        if (close_after) {
                          self->Close("");
                          return;
                        }
                        self->Process();
                      });
  }

  Impl& server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  StreamReader reader_;
  ServerSession session_;
  std::unique_ptr<SecureChannel> channel_;
  std::array<std::uint8_t, kReadChunk> chunk_{};
  std::vector<std::uint8_t> out_;
  std::string peer_;
  std::uint64_t frames_seen_ = 0;
  bool closed_ = false;
};

// One UDP client address and port with a session: in the clear, or inside
// DTLS once the session is secured.
class Server::Impl::UdpPeer : public std::enable_shared_from_this<UdpPeer> {
 public:
  UdpPeer(Impl& server, const udp::endpoint& endpoint)
      : server_(server),
        endpoint_(endpoint),
        timer_(server.io),
        retransmit_(server.io),
        session_(*server.device, server.slots, server.options.limits,
                 server.Setup(Carrier::Udp, endpoint.address(), endpoint.port())),
        peer_(HostPort(endpoint.address().to_string(), endpoint.port()) + "/udp") {}

  // A session opened (or its handshake runs): the peer is kept.
  bool alive() const {
    return !closed_ &&
           (session_.state() == ServerSession::State::Open || session_.state() == ServerSession::State::Securing);
  }

  void OnDatagram(std::span<const std::uint8_t> datagram) {
    if (!channel_) {
      Handle(datagram);
    } else if (!IsDtlsRecord(datagram)) {
      // In the clear: only a repeated initiate (its reply was lost) while
      // the handshake runs; nothing once the session is secured.
      if (channel_->state() == SecureChannel::State::Handshaking) {
        Handle(datagram);
      } else {
        ++server_.n_dropped;
        server_.Log(fmt::format("{}: a datagram in the clear on a secured session: dropped", peer_));
      }
    } else {
      channel_->Feed(datagram);
      if (channel_->state() == SecureChannel::State::Handshaking) {
        Handshake();
        return;
      }
      for (auto record = channel_->Read(); !record.empty() && !closed_; record = channel_->Read()) Handle(record);
      Flush();
      if (!closed_ && channel_->state() != SecureChannel::State::Open)
        Close(channel_->state() == SecureChannel::State::Closed ? "the client ended DTLS" : channel_->error(),
              channel_->state() == SecureChannel::State::Closed ? Ending::Closed : Ending::Aborted);
    }
  }

  void Close(std::string_view why, Ending how = Ending::Closed) {
    if (closed_) return;
    closed_ = true;
    if (!why.empty()) server_.Log(fmt::format("{}: session ended: {}", peer_, why));
    session_.End(how);
    server_.AuditChanged();
    timer_.cancel();
    retransmit_.cancel();
    auto it = server_.peers.find(endpoint_);
    if (it != server_.peers.end() && it->second.get() == this) server_.peers.erase(it);
  }

  void ArmTimer() {
    timer_.expires_after(session_.idle_limit());
    timer_.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
      auto self = weak.lock();
      if (ec || !self || self->closed_) return;
      ++self->server_.n_idle_closed;
      self->Close(fmt::format("quiet for {} ms", self->session_.idle_limit().count()), Ending::TimedOut);
    });
  }

 private:
  // One message, read from a datagram or a DTLS record.
  void Handle(std::span<const std::uint8_t> bytes) {
    auto message = ReadDatagram(bytes, server_.options.limits.max_message_size);
    if (!message) {
      ++server_.n_dropped;
      server_.Log(fmt::format("{}: datagram dropped: {}", peer_, message.error()));
      return;
    }
    std::string failure;
    auto answer = server_.Answer(session_, StreamReader::Next{std::move(message).value(), std::nullopt}, frames_seen_,
                                 peer_, failure);
    if (!answer) {
      Close(failure, Ending::Aborted);
      return;
    }
    const auto& action = *answer;
    if (!action.reply.empty()) {
      if (channel_ && channel_->state() == SecureChannel::State::Open) {
        channel_->Write(action.reply);
        if (action.close) channel_->Shutdown();
        Flush();
      } else {
        Send(action.reply);
      }
    }
    if (action.secure) channel_ = std::make_unique<SecureChannel>(server_.dtls, peer_);
    if (action.close) {
      Close("");
      return;
    }
    // The handshake has its time from the initiate on, whatever comes.
    if (session_.state() == ServerSession::State::Open) ArmTimer();
  }

  void Handshake() {
    const auto state = channel_->Handshake();
    Flush();
    server_.Handshaken(session_, *channel_, peer_, "DTLS");
    if (state == SecureChannel::State::Open) {
      retransmit_.cancel();
      ArmTimer();
    } else if (state == SecureChannel::State::Failed) {
      Close("");
    } else {
      ArmRetransmit();
    }
  }

  void ArmRetransmit() {
    auto left = channel_->RetransmitIn();
    if (!left) return;
    retransmit_.expires_after(*left);
    retransmit_.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
      auto self = weak.lock();
      if (ec || !self || self->closed_ || !self->channel_) return;
      self->channel_->Retransmit();
      self->Flush();
      self->ArmRetransmit();
    });
  }

  void Flush() {
    auto out = channel_->TakeOutput();
    if (!out.empty()) Send(out);
  }

  // UDP sends do not wait: a datagram the socket cannot take now is lost,
  // as on the network.
  void Send(std::span<const std::uint8_t> bytes) {
    asio::error_code ec;
    server_.udp_socket.send_to(asio::buffer(bytes.data(), bytes.size()), endpoint_, 0, ec);
  }

  Impl& server_;
  udp::endpoint endpoint_;
  asio::steady_timer timer_;
  asio::steady_timer retransmit_;
  ServerSession session_;
  std::unique_ptr<SecureChannel> channel_;
  std::string peer_;
  std::uint64_t frames_seen_ = 0;
  bool closed_ = false;
};

void Server::Impl::Listen() {
  for (int attempt = 1;; ++attempt) {
    tcp::endpoint endpoint(address, options.port);
    try {
      acceptor.open(endpoint.protocol());
      acceptor.set_option(tcp::acceptor::reuse_address(true));
      acceptor.bind(endpoint);
      acceptor.listen();
      port = acceptor.local_endpoint().port();
      if (options.udp) {
        const udp::endpoint datagrams(address, port);
        udp_socket.open(datagrams.protocol());
        udp_socket.bind(datagrams);
        udp_socket.non_blocking(true);
      }
      break;
    } catch (const std::system_error& e) {
      asio::error_code ignored;
      acceptor.close(ignored);
      udp_socket.close(ignored);
      port = 0;
      // A port the system chose for TCP may be taken for UDP: choose again.
      if (options.port != 0 || e.code() != asio::error::address_in_use || attempt == kPortTries) throw;
    }
  }
  if (options.stop_on_signals) {
    signals.emplace(io, SIGINT, SIGTERM);
    signals->async_wait([this](const asio::error_code& ec, int) {
      if (!ec) Shutdown();
    });
  }
  Log(fmt::format("listening on {} ({}; version 1 {}, version 2 {})", HostPort(address.to_string(), port),
                  options.udp ? "TCP and UDP" : "TCP", v1_allowed ? "in the clear" : "refused",
                  options.keys ? fmt::format("for {} {}", options.keys->size(),
                                             options.keys->size() == 1 ? "identity" : "identities")
                               : std::string("off (no keys)")));
  Accept();
  if (options.udp) Receive();
}

void Server::Impl::Accept() {
  acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      ++n_connections;
      asio::error_code peer_error;
      const auto peer = socket.remote_endpoint(peer_error);
      if (peer_error || connections.size() >= 2 * options.max_sessions) {
        asio::error_code ignored;
        socket.close(ignored);
        if (!peer_error) Log("connection refused: too many connections");
      } else {
        auto c = std::make_shared<Connection>(*this, std::move(socket), peer);
        connections.push_back(c);
        c->Start();
      }
      Accept();
      return;
    }
    // An accept error (out of descriptors, say) ends only that attempt; the
    // next comes a little later rather than in a busy loop.
    Log("accept failed: " + ec.message());
    accept_retry.expires_after(std::chrono::milliseconds(100));
    accept_retry.async_wait([this](const asio::error_code& e) {
      if (!e && acceptor.is_open()) Accept();
    });
  });
}

void Server::Impl::Receive() {
  udp_socket.async_receive_from(asio::buffer(datagram), from, [this](const asio::error_code& ec, std::size_t n) {
    if (ec == asio::error::operation_aborted || !udp_socket.is_open()) return;
    // Errors of one datagram (an ICMP message about an earlier send, say)
    // end only that one.
    if (!ec) OnDatagram(from, std::span<const std::uint8_t>(datagram.data(), n));
    Receive();
  });
}

void Server::Impl::OnDatagram(const udp::endpoint& sender, std::span<const std::uint8_t> bytes) {
  ++n_datagrams;
  if (auto it = peers.find(sender); it != peers.end()) {
    auto peer = it->second;  // may leave the map while it works
    peer->OnDatagram(bytes);
    return;
  }
  // An address without a session: it gets what its datagram asked for, and
  // is kept only when a session opened.
  auto peer = std::make_shared<UdpPeer>(*this, sender);
  peer->OnDatagram(bytes);
  if (peer->alive()) {
    peers[sender] = peer;
    peer->ArmTimer();
  }
}

void Server::Impl::Shutdown() {
  asio::error_code ignored;
  acceptor.close(ignored);
  udp_socket.close(ignored);
  accept_retry.cancel();
  audit_timer.cancel();
  if (signals) signals->cancel(ignored);
  auto all = connections;
  for (auto& c : all) c->Close("server stopped");
  auto everyone = peers;
  for (auto& [endpoint, peer] : everyone) peer->Close("server stopped");
  SaveAudit();
  io.stop();
}

Server::Server(std::shared_ptr<IFrameResponder> device, ServerOptions options) {
  if (!device) throw std::invalid_argument("HART-IP server: no device");
  if (options.max_sessions == 0) throw std::invalid_argument("HART-IP server: max_sessions must be at least 1");
  const auto& l = options.limits;
  if (l.max_message_size < kHeaderSize || l.max_message_size > 0xFFFF)
    throw std::invalid_argument(
        fmt::format("HART-IP server: message limit {} is not between {} and 65535", l.max_message_size, kHeaderSize));
  if (l.min_inactivity.count() <= 0 || l.min_inactivity > l.max_inactivity ||
      l.max_inactivity.count() > std::numeric_limits<std::uint32_t>::max() || l.initiate_timeout.count() <= 0)
    throw std::invalid_argument("HART-IP server: the inactivity range or the initiate timeout is not usable");
  if (options.keys && options.keys->empty()) throw std::invalid_argument("HART-IP server: a key store without keys");
  asio::error_code ec;
  auto address = asio::ip::make_address(options.address, ec);
  if (ec) throw std::invalid_argument(fmt::format("HART-IP server: '{}' is no IP address", options.address));
  impl_ = std::make_unique<Impl>(std::move(device), std::move(options));
  impl_->address = address;
  impl_->v1_allowed = address.is_loopback() || impl_->options.allow_v1;
  if (impl_->options.keys) {
    impl_->tls = std::make_shared<SecureContext>(Carrier::Tcp, SecureRole::Server, impl_->options.keys);
    if (impl_->options.udp)
      impl_->dtls = std::make_shared<SecureContext>(Carrier::Udp, SecureRole::Server, impl_->options.keys);
  }
}

Server::~Server() {
  Stop();
}

namespace {

std::unique_ptr<AuditLog> OpenAuditLog(const std::string& file) {
  if (file.empty()) return std::make_unique<AuditLog>();
  auto log = AuditLog::Load(file);
  if (!log) throw std::runtime_error("audit log: " + log.error());
  return std::make_unique<AuditLog>(std::move(log).value());
}

}  // namespace

void Server::Start() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->started) throw std::logic_error("HART-IP server: already started");
  impl_->audit = OpenAuditLog(impl_->options.audit_file);
  impl_->Listen();
  impl_->started = true;
  impl_->thread = std::thread([impl = impl_.get()] { impl->Serve(); });
}

void Server::Run() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->started) throw std::logic_error("HART-IP server: already started");
    impl_->audit = OpenAuditLog(impl_->options.audit_file);
    impl_->Listen();
    impl_->started = true;
  }
  impl_->Serve();
}

void Server::Stop() {
  if (!impl_) return;
  asio::post(impl_->io, [impl = impl_.get()] { impl->Shutdown(); });
  std::thread thread;
  {
    std::lock_guard lock(impl_->mutex);
    thread = std::move(impl_->thread);
  }
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  // A server stopped before it ran, or whose thread has ended: the
  // connections go with the io context.
  if (!thread.joinable()) impl_->io.stop();
}

void Server::Wait() {
  std::thread thread;
  {
    std::lock_guard lock(impl_->mutex);
    thread = std::move(impl_->thread);
  }
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

std::uint16_t Server::port() const {
  return impl_->port;
}

bool Server::v1_allowed() const {
  return impl_->v1_allowed;
}

std::string Server::endpoint() const {
  return HostPort(impl_->address.to_string(), port());
}

ServerStats Server::stats() const {
  const auto& i = *impl_;
  return {i.n_connections, i.n_sessions, i.n_idle_closed, i.n_refused,           i.n_frames,
          i.n_datagrams,   i.n_dropped,  i.n_secured,     i.n_handshakes_failed, i.n_audit_failures};
}

}  // namespace vlk::hart::ip
