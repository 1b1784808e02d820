#include "web/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace vlk::web {
namespace {

using Clock = std::chrono::steady_clock;

thread_local Connection* t_current = nullptr;
// Set while the listener hands a connection over that is beyond the cap.
thread_local bool t_refuse = false;

// How long a blocked read or write waits before it looks whether the server
// is stopping.
constexpr std::chrono::milliseconds kSlice{250};

constexpr char kTooMany[] =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json; charset=utf-8\r\n"
    "Content-Length: 55\r\n"
    "Retry-After: 5\r\n"
    "Connection: close\r\n\r\n"
    "{\"error\":\"too many connections at once; try again soon\"}";

// A thread per connection, made when none is idle, up to `max` at once;
// idle threads beyond a few end after a while.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t max) : max_(max) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    Reap();
    if (busy_ >= max_) {
      // Answered here, on the listener's thread: a few bytes and a close.
      lock.unlock();
      t_refuse = true;
      fn();
      t_refuse = false;
      return;
    }
    ++busy_;
    jobs_.push_back(std::move(fn));
    if (idle_ >= jobs_.size()) {
      cv_.notify_one();
    } else {
      std::thread t(&ConnectionThreads::Work, this);
      const auto id = t.get_id();
      threads_.emplace(id, std::move(t));
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (shutdown_) return;
      shutdown_ = true;
    }
    cv_.notify_all();
    for (auto& [id, t] : threads_) t.join();
    threads_.clear();
  }

 private:
  static constexpr std::chrono::seconds kIdle{30};
  static constexpr std::size_t kKeepIdle = 4;

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool woke = cv_.wait_for(lock, kIdle, [&] { return shutdown_ || !jobs_.empty(); });
      --idle_;
      if (!jobs_.empty()) {
        auto fn = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        fn();
        fn = nullptr;
        lock.lock();
        --busy_;
        continue;
      }
      if (shutdown_) return;
      if (!woke && idle_ >= kKeepIdle) {
        finished_.push_back(std::this_thread::get_id());
        return;
      }
    }
  }

  // Joins the threads that ended (under the lock; they have let go of it).
  void Reap() {
    for (const auto& id : finished_) {
      auto it = threads_.find(id);
      if (it == threads_.end()) continue;
      it->second.join();
      threads_.erase(it);
    }
    finished_.clear();
  }

  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
  std::size_t busy_ = 0, idle_ = 0;
  bool shutdown_ = false;
};

void Address(const sockaddr_storage& a, std::string& ip, int& port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &in.sin_addr, buf, sizeof buf);
    port = ntohs(in.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &in6.sin6_addr, buf, sizeof buf);
    port = ntohs(in6.sin6_port);
  }
  ip = buf;
}

// One client's connection: a buffered, deadline-bound stream over the
// socket (non-blocking), with TLS when the server has it.
class SocketConnection final : public httplib::Stream, public Connection {
 public:
  SocketConnection(int fd, SSL* ssl, const ListenerLimits& limits, std::function<bool()> stopping)
      : fd_(fd), ssl_(ssl), limits_(limits), stopping_(std::move(stopping)) {}
  ~SocketConnection() override {
    if (ssl_) SSL_free(ssl_);
    ::close(fd_);
  }

  bool Handshake() {
    deadline_ = Clock::now() + limits_.head_timeout;
    for (;;) {
      ERR_clear_error();
      const int rc = SSL_accept(ssl_);
      if (rc == 1) return true;
      if (!Retry(SSL_get_error(ssl_, rc), deadline_)) {
        Fail();
        return false;
      }
    }
  }

  // Waits for the next request's first byte (up to the keep-alive time).
  bool WaitForRequest() {
    if (failed_) return false;
    if (pos_ < len_ || (ssl_ && SSL_pending(ssl_) > 0)) return true;
    return Wait(POLLIN, Clock::now() + limits_.keep_alive);
  }

  void BeginRequest() {
    head_ = true;
    window_ = 0;
    count_ = 0;
    deadline_ = Clock::now() + limits_.head_timeout;
  }

  bool close_after() const { return close_after_; }
  bool failed() const { return failed_; }

  // Shuts the connection down; `linger`: the client may still be sending
  // (a body left unread), so its bytes are read and dropped for a moment
  // first, or the system would answer them with a reset that can overtake
  // the answer.
  void Close(bool linger) {
    if (ssl_ && !failed_) SSL_shutdown(ssl_);
    if (!linger) return;
    ::shutdown(fd_, SHUT_WR);
    const auto until = Clock::now() + std::chrono::seconds(1);
    char sink[4096];
    std::size_t dropped = 0;
    while (dropped < (std::size_t{1} << 20) && Wait(POLLIN, until)) {
      const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
      if (n <= 0) break;
      dropped += static_cast<std::size_t>(n);
    }
  }

  // ---- Connection
  void CloseAfterResponse() override { close_after_ = true; }
  bool ClientGone() override {
    if (failed_) return true;
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
  }

  // ---- httplib::Stream
  bool is_readable() const override {
    if (pos_ < len_ || (ssl_ && SSL_pending(ssl_) > 0)) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }
  bool is_writable() const override {
    return !failed_ && const_cast<SocketConnection*>(this)->Wait(POLLOUT, Clock::now() + limits_.write_timeout);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (failed_) return -1;
    if (pos_ == len_ && !Fill()) return Fail();
    std::size_t n = std::min(size, len_ - pos_);
    if (head_) {
      // The head ends at the first empty line: from there the body's time
      // and size limits count.
      for (std::size_t i = 0; i < n; ++i) {
        window_ = (window_ << 8) | static_cast<unsigned char>(buf_[pos_ + i]);
        if (window_ == 0x0D0A0D0Au) {
          n = i + 1;
          head_ = false;
          deadline_ = Clock::now() + limits_.body_timeout;
          break;
        }
      }
      count_ += n;
      if (head_ && count_ > limits_.max_head_bytes) return Fail();
      if (!head_) count_ = 0;
    } else {
      count_ += n;
      if (count_ > limits_.max_body_wire_bytes) return Fail();
    }
    std::copy_n(buf_ + pos_, n, ptr);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    const auto deadline = Clock::now() + limits_.write_timeout;
    std::size_t done = 0;
    while (done < size) {
      ssize_t n;
      if (ssl_) {
        ERR_clear_error();
        const int rc = SSL_write(ssl_, ptr + done, static_cast<int>(std::min<std::size_t>(size - done, 1 << 30)));
        if (rc <= 0) {
          if (!Retry(SSL_get_error(ssl_, rc), deadline)) return Fail();
          continue;
        }
        n = rc;
      } else {
        n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
          if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !Wait(POLLOUT, deadline)) return Fail();
          continue;
        }
      }
      done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0) Address(a, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0) Address(a, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  // Marks the connection failed: nothing more is read or written on it.
  // Returns -1, what a failed read or write returns.
  ssize_t Fail() {
    failed_ = true;
    return -1;
  }

  // Waits until the socket is ready for `events` or the deadline passes
  // (or the server stops, or the connection breaks).
  bool Wait(short events, Clock::time_point deadline) {
    for (;;) {
      if (stopping_()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, events, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
      if (rc < 0 && errno != EINTR) return false;
      if (rc > 0) {
        if (p.revents & events) return true;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return (events & POLLIN) != 0;  // reading sees the end
      }
    }
  }

  // After an SSL call returned `error`: waits as it asks; false when that
  // is no use (a failure, the end, the deadline).
  bool Retry(int error, Clock::time_point deadline) {
    if (error == SSL_ERROR_WANT_READ) return Wait(POLLIN, deadline);
    if (error == SSL_ERROR_WANT_WRITE) return Wait(POLLOUT, deadline);
    return false;
  }

  // Reads what the socket has into the buffer, waiting (within the
  // request's deadline) when it has nothing yet. False at the end, on a
  // failure or past the deadline.
  bool Fill() {
    pos_ = len_ = 0;
    for (;;) {
      if (ssl_) {
        ERR_clear_error();
        const int rc = SSL_read(ssl_, buf_, sizeof buf_);
        if (rc > 0) {
          len_ = static_cast<std::size_t>(rc);
          return true;
        }
        if (!Retry(SSL_get_error(ssl_, rc), deadline_)) return false;
      } else {
        const ssize_t n = ::recv(fd_, buf_, sizeof buf_, MSG_DONTWAIT);
        if (n > 0) {
          len_ = static_cast<std::size_t>(n);
          return true;
        }
        if (n == 0) return false;
        if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !Wait(POLLIN, deadline_)) return false;
      }
    }
  }

  const int fd_;
  SSL* const ssl_;
  const ListenerLimits& limits_;
  const std::function<bool()> stopping_;
  char buf_[16 * 1024];
  std::size_t pos_ = 0, len_ = 0;
  bool head_ = true;
  std::uint32_t window_ = 0;
  std::size_t count_ = 0;  // bytes of the head, or of the body, so far
  Clock::time_point deadline_ = Clock::now();
  bool failed_ = false;
  bool close_after_ = false;
};

}  // namespace

Connection* CurrentConnection() {
  return t_current;
}

HttpServer::HttpServer(ListenerLimits limits, std::shared_ptr<TlsContext> tls) : limits_(limits), tls_(std::move(tls)) {
  new_task_queue = [this] { return new ConnectionThreads(limits_.max_connections); };
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  set_tcp_nodelay(true);
  // What the Keep-Alive header tells clients (the loop below keeps to it).
  set_keep_alive_max_count(limits_.max_requests_per_connection);
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.keep_alive).count());
}

HttpServer::~HttpServer() = default;

int HttpServer::Bind(const std::string& host, int port) {
  errno = 0;
  if (port == 0) {
    port = bind_to_any_port(host);
    if (port <= 0) return -1;
  } else if (!bind_to_port(host, port)) {
    return -1;
  }
  ::listen(svr_sock_, SOMAXCONN);
  return port;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  if (t_refuse) {
    if (!tls_) (void)!::send(sock, kTooMany, sizeof kTooMany - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(sock);
    return false;
  }
  ++open_;
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
  int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_->get());
    if (ssl) SSL_set_fd(ssl, sock);
  }
  bool ok = false;
  {
    SocketConnection conn(sock, ssl, limits_, [this] { return Stopping(); });
    if (!tls_ || (ssl && conn.Handshake())) {
      t_current = &conn;
      const std::function<void(httplib::Request&)> no_setup;
      for (std::size_t n = 1; n <= limits_.max_requests_per_connection; ++n) {
        if (!conn.WaitForRequest()) break;
        conn.BeginRequest();
        bool closed = false;
        const bool last = n == limits_.max_requests_per_connection || Stopping();
        ok = process_request(conn, last, closed, no_setup);
        if (!ok || closed || last || conn.close_after() || conn.failed()) break;
      }
      t_current = nullptr;
    }
    conn.Close(conn.close_after() && !conn.failed());
  }
  --open_;
  return ok;
}

}  // namespace vlk::web
