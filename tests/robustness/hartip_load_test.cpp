// The HART-IP server serving the simulated transmitter on 127.0.0.1 under
// load and abuse: many sessions at once, and clients that stop in the middle
// of a message, announce more bytes than any message may have, send no
// HART-IP at all, say nothing, or flood the server with keep-alives (reading
// the answers, or never reading them). Meanwhile a well-behaved session,
// the way ddhost talks to a device, keeps getting its answers; every bad
// connection is closed and the server's log says why; the process's memory
// stays within bounds. Every loop is bounded in count and every wait in time.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hart/ip/client.h"
#include "hart/ip/server.h"
#include "hart/master.h"
#include "sim/simulator.h"
#include "tests/hartip/fakes.h"

namespace vlk::hart::ip {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Upper bound of any one wait for an event (generous: the sanitizer build
// and a loaded machine are slow, and nothing here waits for a bound to pass).
constexpr auto kWait = 10s;
// Idle limits of the abuse test's server.
constexpr auto kIdle = 300ms;

Header HeaderOf(const Bytes& m) {
  return DecodeHeader(std::span<const std::uint8_t, kHeaderSize>(m.data(), kHeaderSize));
}

// "127.0.0.1:PORT" of our end of a connection: the server's name for the peer.
std::string PeerName(const RawSocket& s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len);
  return HostPort("127.0.0.1", ntohs(a.sin_port));
}

// The server's log, kept for the test.
class Log {
 public:
  std::function<void(std::string_view)> Sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  // The first line about `peer` that contains `text`, waiting (bounded) for it.
  std::optional<std::string> Find(const std::string& peer, const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_)
          if (l.rfind(peer + ": ", 0) == 0 && l.find(text) != std::string::npos) return l;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }
  std::vector<std::string> About(const std::string& peer) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.rfind(peer + ": ", 0) == 0) out.push_back(l);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Resident memory of this process (server and clients), in kB.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

ClientOptions Patient() {
  ClientOptions o;
  o.connect_timeout = kWait;
  o.reply_timeout = kWait;
  return o;
}

// A short-frame command 0 (read unique identifier) to polling address 0.
Bytes Command0() {
  Frame f;
  f.kind = FrameKind::Request;
  f.address = Address::Short(0);
  return EncodeFrame(f);
}

TEST(HartIpLoad, TwoHundredSessionsAtOnce) {
  constexpr std::size_t kSessions = 200;
  auto device = std::make_shared<sim::Simulator>(sim::Description::Shared());
  ServerOptions options;
  options.port = 0;
  options.max_sessions = kSessions;
  Server server(device, options);
  server.Start();

  std::vector<RawSocket> clients;
  for (std::size_t i = 0; i < kSessions; ++i) clients.push_back(RawSocket::Connect(server.port()));
  for (auto& c : clients) c.Send(Initiate(1, 60'000));
  for (std::size_t i = 0; i < kSessions; ++i) {
    SCOPED_TRACE(i);
    auto m = clients[i].ReceiveMessage(kWait);
    ASSERT_TRUE(m);
    ASSERT_EQ(HeaderOf(*m).status, status::kSuccess);
  }
  // All open at once, each asks the device; the answers come to the right session.
  for (std::size_t i = 0; i < kSessions; ++i)
    clients[i].Send(Req(MessageId::TokenPassingPdu, static_cast<std::uint16_t>(1000 + i), Command0()));
  for (std::size_t i = 0; i < kSessions; ++i) {
    SCOPED_TRACE(i);
    auto m = clients[i].ReceiveMessage(kWait);
    ASSERT_TRUE(m);
    const Header h = HeaderOf(*m);
    EXPECT_EQ(h.status, status::kSuccess);
    EXPECT_EQ(h.sequence, 1000 + i);
    auto reply = DecodeFrame(std::span<const std::uint8_t>(*m).subspan(kHeaderSize));
    ASSERT_TRUE(AsDecoded(reply));
    EXPECT_EQ(AsDecoded(reply)->frame.kind, FrameKind::Reply);
    EXPECT_EQ(AsDecoded(reply)->frame.command, 0);
  }
  // One more is told that every session is in use.
  {
    auto extra = RawSocket::Connect(server.port());
    extra.Send(Initiate(1, 60'000));
    auto m = extra.ReceiveMessage(kWait);
    ASSERT_TRUE(m);
    EXPECT_EQ(HeaderOf(*m).status, status::kAllSessionsInUse);
    EXPECT_TRUE(extra.WaitClosed(kWait));
  }
  for (std::size_t i = 0; i < kSessions; ++i) {
    SCOPED_TRACE(i);
    clients[i].Send(Req(MessageId::SessionClose, 3));
    auto m = clients[i].ReceiveMessage(kWait);
    ASSERT_TRUE(m);
    EXPECT_EQ(HeaderOf(*m).status, status::kSuccess);
    EXPECT_TRUE(clients[i].WaitClosed(kWait));
  }
  // Every slot is free again.
  Client client("127.0.0.1", server.port(), Patient());
  EXPECT_TRUE(client.Exchange(Command0())) << client.last_error();
  EXPECT_EQ(server.stats().sessions_opened, kSessions + 1);
  EXPECT_EQ(server.stats().frames, kSessions + 1);
}

// A well-behaved session on a thread of its own: a HART master over a
// HART-IP client, one transaction after the other until told to stop.
class WellBehaved {
 public:
  explicit WellBehaved(std::uint16_t port)
      : client_(std::make_shared<Client>("127.0.0.1", port, Patient())), thread_([this] { Serve(); }) {}
  ~WellBehaved() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t answered() const { return answered_; }
  std::uint64_t failed() const { return failed_; }
  // Waits (bounded) until `more` further transactions were answered.
  bool Progress(std::uint64_t more) const {
    const auto target = answered_ + more;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (answered_ < target && failed_ == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return failed_ == 0;
  }
  std::string problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
  }

 private:
  void Serve() {
    Master master(client_, {.polling_address = 0, .max_attempts = 1});
    for (int i = 0; i < 1'000'000 && !stop_; ++i) {
      // Read unique identifier, then primary variable and current.
      const auto ex = master.Transact(static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 2), {});
      if (ex.ok() && ex.reply.response_code() == 0) {
        ++answered_;
      } else {
        std::lock_guard lock(mutex_);
        if (problem_.empty()) problem_ = ex.problem.empty() ? "response code" : ex.problem;
        ++failed_;
      }
    }
  }

  std::shared_ptr<Client> client_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> answered_{0}, failed_{0};
  mutable std::mutex mutex_;
  std::string problem_;
  std::thread thread_;
};

TEST(HartIpLoad, AbusiveClientsAreClosedWithAReasonWhileAGoodSessionIsServed) {
  auto device = std::make_shared<sim::Simulator>(sim::Description::Shared());
  Log log;
  ServerOptions options;
  options.port = 0;
  options.max_sessions = 64;
  options.limits.initiate_timeout = kIdle;
  options.limits.min_inactivity = kIdle;
  options.log = log.Sink();
  Server server(device, options);
  server.Start();

  WellBehaved good(server.port());
  ASSERT_TRUE(good.Progress(5)) << good.problem();
  const long rss_before = ResidentKb();

  struct Abuser {
    const char* kind;
    RawSocket socket;
    std::string peer;
    std::string reason;               // what the server's log says about it
    std::optional<std::uint8_t> nak;  // the NAK status it is told first
  };
  std::vector<Abuser> abusers;
  auto add = [&](const char* kind, RawSocket s, std::string reason, std::optional<std::uint8_t> nak = std::nullopt) {
    auto peer = PeerName(s);
    abusers.push_back({kind, std::move(s), std::move(peer), std::move(reason), nak});
  };
  auto open_session = [&] {
    auto s = RawSocket::Connect(server.port());
    s.Send(Initiate(1, static_cast<std::uint32_t>(kIdle.count())));
    auto m = s.ReceiveMessage(kWait);
    EXPECT_TRUE(m && HeaderOf(*m).status == status::kSuccess);
    return s;
  };
  const std::string quiet = "connection closed: quiet for " + std::to_string(kIdle.count()) + " ms";

  for (int i = 0; i < 10; ++i) {
    // Says nothing at all.
    add("silent", RawSocket::Connect(server.port()), quiet);
    // Stops in the middle of its session initiate.
    auto s = RawSocket::Connect(server.port());
    const Bytes initiate = Initiate(1, 60'000);
    s.Send(Bytes(initiate.begin(), initiate.begin() + 5));
    add("stops mid-header", std::move(s), quiet);
    // Stops in the middle of a HART frame, in a session.
    s = open_session();
    Bytes pdu = Req(MessageId::TokenPassingPdu, 2, Command0());
    pdu.resize(kHeaderSize + 3);
    s.Send(pdu);
    add("stops mid-frame", std::move(s), quiet);
    // Announces more bytes than any message may have.
    s = open_session();
    s.Send(Bytes{1, 0, 3, 0, 0, 2, 0xFF, 0xFF});
    add("byte count over the limit", std::move(s), "byte count 65535 is over the limit", status::kTooLarge);
    // Speaks no HART-IP.
    s = RawSocket::Connect(server.port());
    s.Send(Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'});
    add("no HART-IP", std::move(s), "version 71", status::kVersionNotSupported);
  }
  ASSERT_TRUE(good.Progress(5)) << good.problem();

  // Keep-alive floods: 2000 at once, every answer read, in order.
  for (int i = 0; i < 3; ++i) {
    auto s = open_session();
    Bytes flood;
    for (std::uint16_t seq = 0; seq < 2000; ++seq) {
      const auto m = Req(MessageId::KeepAlive, seq);
      flood.insert(flood.end(), m.begin(), m.end());
    }
    s.Send(flood);
    for (std::uint16_t seq = 0; seq < 2000; ++seq) {
      auto m = s.ReceiveMessage(kWait);
      ASSERT_TRUE(m) << "keep-alive " << seq;
      ASSERT_EQ(HeaderOf(*m).sequence, seq);
      ASSERT_EQ(HeaderOf(*m).status, status::kSuccess);
    }
    s.Send(Req(MessageId::SessionClose, 2000));
    EXPECT_TRUE(s.WaitClosed(kWait));
  }
  ASSERT_TRUE(good.Progress(5)) << good.problem();

  // Keep-alive floods whose answers are never read: up to 64k of them
  // (512 kB) at once, as many as the connection takes; the server answers
  // what it can and closes the connection once it has gone quiet.
  for (int i = 0; i < 3; ++i) {
    auto s = open_session();
    ::fcntl(s.fd(), F_SETFL, ::fcntl(s.fd(), F_GETFL) | O_NONBLOCK);
    Bytes burst;
    for (std::uint16_t seq = 0; seq < 512; ++seq) {
      const auto m = Req(MessageId::KeepAlive, seq);
      burst.insert(burst.end(), m.begin(), m.end());
    }
    for (int k = 0; k < 128; ++k)
      if (::send(s.fd(), burst.data(), burst.size(), MSG_NOSIGNAL) <= 0) break;  // takes no more
    ::fcntl(s.fd(), F_SETFL, ::fcntl(s.fd(), F_GETFL) & ~O_NONBLOCK);
    add("keep-alive flood, answers not read", std::move(s), quiet);
  }

  // Every bad connection is closed (after its NAK, where it gets one), and
  // the log says why.
  for (auto& a : abusers) {
    SCOPED_TRACE(std::string(a.kind) + " from " + a.peer);
    if (a.nak) {
      auto m = a.socket.ReceiveMessage(kWait);
      ASSERT_TRUE(m);
      EXPECT_EQ(HeaderOf(*m).message_type, static_cast<std::uint8_t>(MessageType::Nak));
      EXPECT_EQ(HeaderOf(*m).status, *a.nak);
    }
    EXPECT_TRUE(a.socket.WaitClosed(kWait)) << "still open";
    auto line = log.Find(a.peer, a.reason);
    EXPECT_TRUE(line) << "the log says nothing of \"" << a.reason
                      << "\" about it; it says: " << ::testing::PrintToString(log.About(a.peer));
  }
  ASSERT_TRUE(good.Progress(5)) << good.problem();
  good.Stop();
  EXPECT_EQ(good.failed(), 0u) << good.problem();

#if !defined(__SANITIZE_ADDRESS__)
  // The floods pushed megabytes; the server holds at most a message per
  // connection of it. (The sanitizer build keeps freed memory in
  // quarantine, so resident memory says nothing there.)
  EXPECT_LT(ResidentKb() - rss_before, 32 * 1024) << "kB more resident memory";
#else
  (void)rss_before;
#endif
  EXPECT_GE(server.stats().idle_closed, 30u);
}

}  // namespace
}  // namespace vlk::hart::ip
