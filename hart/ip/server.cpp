#include "hart/ip/server.h"

#include <array>
#include <csignal>
#include <exception>
#include <limits>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <asio.hpp>
#include <fmt/format.h>

namespace vlk::hart::ip {
namespace {

using asio::ip::tcp;

// Bytes read from a socket at a time.
constexpr std::size_t kReadChunk = 512;

}  // namespace

struct Server::Impl {
  class Connection;

  Impl(std::shared_ptr<IFrameResponder> d, ServerOptions o)
      : device(std::move(d)), options(std::move(o)), slots(options.max_sessions) {}

  void Listen();
  void Accept();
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

  // The device, the options and the session slots outlive the io context:
  // handlers it still holds when it goes may end sessions.
  std::shared_ptr<IFrameResponder> device;
  ServerOptions options;
  asio::ip::address address;
  SessionSlots slots;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  std::optional<asio::signal_set> signals;
  std::list<std::shared_ptr<Connection>> connections;
  std::thread thread;
  std::mutex mutex;  // guards started and thread
  bool started = false;
  std::atomic<std::uint16_t> port{0};

  std::atomic<std::uint64_t> n_connections{0};
  std::atomic<std::uint64_t> n_sessions{0};
  std::atomic<std::uint64_t> n_idle_closed{0};
  std::atomic<std::uint64_t> n_refused{0};
  std::atomic<std::uint64_t> n_frames{0};
};

class Server::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, tcp::socket socket)
      : server_(server),
        socket_(std::move(socket)),
        timer_(server.io),
        reader_(server.options.limits.max_message_size),
        session_(*server.device, server.slots, server.options.limits) {
    asio::error_code ec;
    auto peer = socket_.remote_endpoint(ec);
    peer_ = ec ? std::string("unknown peer") : HostPort(peer.address().to_string(), peer.port());
  }

  void Start() {
    ArmTimer();
    Read();
  }

  // Ends the connection; safe to call more than once.
  void Close(std::string_view why) {
    if (closed_) return;
    closed_ = true;
    if (!why.empty()) server_.Log(fmt::format("{}: connection closed: {}", peer_, why));
    session_.End();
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
      self->Close(fmt::format("quiet for {} ms", self->session_.idle_limit().count()));
    });
  }

  void Read() {
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const asio::error_code& ec,
                                                                                std::size_t n) {
      if (self->closed_) return;
      if (ec) {
        self->Close(ec == asio::error::eof ? "by the client" : ec.message());
        return;
      }
      self->reader_.Append(std::span<const std::uint8_t>(self->chunk_.data(), n));
      self->Process();
    });
  }

  // Answers the complete messages in the buffer one after the other, then
  // reads on.
  void Process() {
    while (!closed_) {
      auto next = reader_.Take();
      if (!next) break;
      ServerSession::Action action;
      const bool was_open = session_.state() == ServerSession::State::Open;
      try {
        action = session_.Handle(*next);
      } catch (const std::exception& e) {
        Close(fmt::format("request failed: {}", e.what()));
        return;
      }
      if (!was_open && session_.state() == ServerSession::State::Open) ++server_.n_sessions;
      if (action.refused) ++server_.n_refused;
      server_.n_frames += session_.frames() - frames_seen_;
      frames_seen_ = session_.frames();
      if (!action.event.empty()) server_.Log(fmt::format("{}: {}", peer_, action.event));
      ArmTimer();
      if (!action.reply.empty()) {
        Write(std::move(action.reply), action.close);
        return;
      }
      if (action.close) {
        Close("");
        return;
      }
    }
    if (!closed_) Read();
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
  std::array<std::uint8_t, kReadChunk> chunk_{};
  std::vector<std::uint8_t> out_;
  std::string peer_;
  std::uint64_t frames_seen_ = 0;
  bool closed_ = false;
};

void Server::Impl::Listen() {
  tcp::endpoint endpoint(address, options.port);
  try {
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
  } catch (...) {
    asio::error_code ignored;
    acceptor.close(ignored);
    throw;
  }
  port = acceptor.local_endpoint().port();
  if (options.stop_on_signals) {
    signals.emplace(io, SIGINT, SIGTERM);
    signals->async_wait([this](const asio::error_code& ec, int) {
      if (!ec) Shutdown();
    });
  }
  Log("listening on " + HostPort(address.to_string(), port));
  Accept();
}

void Server::Impl::Accept() {
  acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      ++n_connections;
      if (connections.size() >= 2 * options.max_sessions) {
        asio::error_code ignored;
        socket.close(ignored);
        Log("connection refused: too many connections");
      } else {
        auto c = std::make_shared<Connection>(*this, std::move(socket));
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

void Server::Impl::Shutdown() {
  asio::error_code ignored;
  acceptor.close(ignored);
  accept_retry.cancel();
  if (signals) signals->cancel(ignored);
  auto all = connections;
  for (auto& c : all) c->Close("server stopped");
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
  asio::error_code ec;
  auto address = asio::ip::make_address(options.address, ec);
  if (ec) throw std::invalid_argument(fmt::format("HART-IP server: '{}' is no IP address", options.address));
  impl_ = std::make_unique<Impl>(std::move(device), std::move(options));
  impl_->address = address;
}

Server::~Server() { Stop(); }

void Server::Start() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->started) throw std::logic_error("HART-IP server: already started");
  impl_->Listen();
  impl_->started = true;
  impl_->thread = std::thread([impl = impl_.get()] { impl->Serve(); });
}

void Server::Run() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->started) throw std::logic_error("HART-IP server: already started");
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

std::uint16_t Server::port() const { return impl_->port; }

std::string Server::endpoint() const {
  return HostPort(impl_->address.to_string(), port());
}

ServerStats Server::stats() const {
  return {impl_->n_connections, impl_->n_sessions, impl_->n_idle_closed, impl_->n_refused, impl_->n_frames};
}

}  // namespace vlk::hart::ip
