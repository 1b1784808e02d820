// The client and the server on 127.0.0.1 (and once in a network namespace of
// the test's own): against each other over TCP and UDP, in the clear and
// secured, and each against a raw socket that sends exactly the bytes a case
// needs. Every wait is bounded; nothing sleeps to synchronise.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "hart/ip/client.h"
#include "hart/ip/server.h"
#include "tests/hartip/fakes.h"

namespace vlk::hart::ip {
namespace {

using namespace testing;
using namespace std::chrono_literals;

constexpr auto kWait = 5s;  // upper bound of any wait on an event

// Port 0 lets the system pick a free port. The short minimum inactivity and initiate time-out let
// the idle-close tests end well within kWait.
ServerOptions TestServer(std::size_t max_sessions = 2) {
  ServerOptions o;
  o.port = 0;
  o.max_sessions = max_sessions;
  o.limits.min_inactivity = 150ms;
  o.limits.initiate_timeout = 300ms;
  return o;
}

// Both time-outs stay below kWait, so a failing exchange ends before the test's own waits do.
ClientOptions TestClient() {
  ClientOptions o;
  o.connect_timeout = 2s;
  o.reply_timeout = 2s;
  return o;
}

// Waits (bounded) until `done` holds.
template <class F>
bool Eventually(F done) {
  // Polls with yield instead of sleeping, and returns false once kWait has passed without done
  // holding.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The header of a message received whole.
Header HeaderOf(const Bytes& m) {
  // The message must hold at least kHeaderSize bytes; ReceiveMessage hands back whole messages, so
  // its callers meet this.
  return DecodeHeader(std::span<const std::uint8_t, kHeaderSize>(m.data(), kHeaderSize));
}

// The four ways to the server: TCP and UDP, in the clear and secured.
struct Mode {
  const char* name;
  Carrier carrier;
  bool secure;
};
// Order matters: kSecureModes takes entries 2 and 3, and AuditLogOutlivesARestart uses entry 0 as
// its plain TCP mode.
const Mode kModes[] = {{"tcp", Carrier::Tcp, false},
                       {"udp", Carrier::Udp, false},
                       {"tls", Carrier::Tcp, true},
                       {"dtls", Carrier::Udp, true}};
const Mode kSecureModes[] = {kModes[2], kModes[3]};
// The mode's name becomes the suffix of each parameterised test's name.
std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
  return info.param.name;
}

// The server's keys: the test's client and one more.
struct KeyRing {
  // Both stores hold client_key under client-0001, so the test's client matches the server. The
  // server also knows a second identity that no client here uses. Each KeyRing draws new random
  // keys.
  std::string client_key = RandomKeyHex();
  std::shared_ptr<const KeyStore> server = Keys({{"client-0001", client_key}, {"another-client", RandomKeyHex()}});
  std::shared_ptr<const KeyStore> client = Keys({{"client-0001", client_key}});
};

// Only secured modes get a pre-shared key; without one the client opens a plain session.
ClientOptions ClientFor(const Mode& mode, const KeyRing& keys) {
  ClientOptions o = TestClient();
  o.carrier = mode.carrier;
  if (mode.secure) o.psk = keys.client;
  return o;
}

// An echo device behind a started server that takes the keys of its ring.
struct Served {
  // keys and device are declared before server, so they are built first. The lambda that builds
  // the options and the server's device argument both rely on this, and the tests' structured
  // bindings follow the same member order.
  Served()
      : server(device, [&] {
          ServerOptions o = TestServer();
          o.keys = keys.server;
          return o;
        }()) {
    server.Start();
  }
  KeyRing keys;
  std::shared_ptr<EchoDevice> device = std::make_shared<EchoDevice>();
  Server server;
};

class HartIpModes : public ::testing::TestWithParam<Mode> {};

TEST_P(HartIpModes, FramesCrossTheNetworkAsInProcess) {
  const Mode& mode = GetParam();
  Served served;
  auto& [keys, remote, server] = served;
  EXPECT_EQ(server.endpoint(), "127.0.0.1:" + std::to_string(server.port()));

  Client client("127.0.0.1", server.port(), ClientFor(mode, keys));
  // The same frames also go through an in-process echo device, whose replies are the reference the
  // network path must match.
  InProcessTransport local(std::make_shared<EchoDevice>());
  EXPECT_FALSE(client.traits().needs_preambles);

  // Byte 6 of each frame is its command number, which labels the trace. The 200-byte frame checks
  // that long data survives both carriers.
  const Bytes frames[] = {RequestFrame(0), RequestFrame(172, {0, 26}), RequestFrame(173, Bytes(200, 0xA5)),
                          RequestFrame(38)};
  for (const auto& f : frames) {
    SCOPED_TRACE(f[6]);
    auto over_ip = client.Exchange(f);
    ASSERT_TRUE(over_ip) << client.last_error();
    EXPECT_EQ(*over_ip, *local.Exchange(f));
  }
  EXPECT_TRUE(client.KeepAlive());
  EXPECT_EQ(client.stats().sessions, 1u);
  EXPECT_EQ(client.stats().stale_replies, 0u);
  EXPECT_EQ(client.stats().resends, 0u);
  EXPECT_EQ(client.session().master_type, 1);
  EXPECT_EQ(client.session().inactivity_timer_ms, 60'000u);
  // Secured: frames to the server's own device go as Direct PDUs, after one
  // that asked the device who it is.
  EXPECT_EQ(client.stats().direct, mode.secure ? std::size(frames) : 0u);
  EXPECT_EQ(client.cipher(), mode.secure ? "PSK-AES128-GCM-SHA256" : "");
  // Secured sessions put two frames before the device beyond the four the test sent, and the
  // server's frame count must agree with the device's.
  const std::size_t asked = std::size(frames) + (mode.secure ? 2 : 0);
  EXPECT_EQ(remote->frames().size(), asked);
  client.Close();
  EXPECT_FALSE(client.connected());
  server.Stop();
  EXPECT_EQ(server.stats().sessions_opened, 1u);
  EXPECT_EQ(server.stats().secured, mode.secure ? 1u : 0u);
  EXPECT_EQ(server.stats().frames, asked);
  // Only UDP sessions count datagrams.
  EXPECT_EQ(server.stats().datagrams > 0, mode.carrier == Carrier::Udp);
}

// Each bad argument is rejected with invalid_argument, at construction or at the call: an empty or
// oversized frame, an empty host, port 0, a server address given as a name, zero sessions, a
// minimum inactivity above the maximum, and a null device.
TEST(HartIpClientServer, ArgumentsAreChecked) {
  Client client("127.0.0.1", 5094);
  EXPECT_THROW(client.Exchange({}), std::invalid_argument);
  EXPECT_THROW(client.Exchange(Bytes(kMaxFrameSize + 1, 0xFF)), std::invalid_argument);
  EXPECT_THROW(Client("", 5094), std::invalid_argument);
  EXPECT_THROW(Client("127.0.0.1", 0), std::invalid_argument);
  auto device = std::make_shared<EchoDevice>();
  ServerOptions bad = TestServer();
  bad.address = "localhost";
  EXPECT_THROW(Server(device, bad), std::invalid_argument);
  bad = TestServer(0);
  EXPECT_THROW(Server(device, bad), std::invalid_argument);
  bad = TestServer();
  bad.limits.min_inactivity = 2min;
  bad.limits.max_inactivity = 1min;
  EXPECT_THROW(Server(device, bad), std::invalid_argument);
  EXPECT_THROW(Server(nullptr, TestServer()), std::invalid_argument);
}

TEST_P(HartIpModes, SilentDeviceIsNoReplyAndTheSessionStays) {
  const Mode& mode = GetParam();
  Served served;
  auto& [keys, device, server] = served;
  ClientOptions o = ClientFor(mode, keys);
  // The short reply time-out keeps the silent exchange brief. In the clear the client times out
  // and counts it; secured, the server's own answer ends the exchange and no time-out is counted.
  o.reply_timeout = 300ms;
  Client client("127.0.0.1", server.port(), o);
  ASSERT_TRUE(client.Exchange(RequestFrame(1))) << client.last_error();
  device->silent = true;
  EXPECT_FALSE(client.Exchange(RequestFrame(1)));
  // Secured, the server says at once that its device did not answer.
  EXPECT_NE(client.last_error().find(mode.secure ? "no reply from the device" : "no reply within 300 ms"),
            std::string::npos)
      << client.last_error();
  EXPECT_EQ(client.stats().timeouts, mode.secure ? 0u : 1u);
  // The session survives the silence: the next request is answered on it, without opening a new
  // session.
  device->silent = false;
  auto reply = client.Exchange(RequestFrame(2));
  ASSERT_TRUE(reply) << client.last_error();
  EXPECT_EQ((*reply)[6], 2) << "the reply to command 2";
  EXPECT_EQ(client.stats().sessions, 1u) << "a time-out keeps the session";
}

TEST_P(HartIpModes, IdleSessionIsClosedByTheServerAndOpenedAgain) {
  const Mode& mode = GetParam();
  Served served;
  auto& [keys, device, server] = served;
  ClientOptions o = ClientFor(mode, keys);
  // The requested 150 ms timer meets the server's minimum, so the server closes the idle session,
  // and the next Exchange opens a second one on both sides.
  o.inactivity_timer_ms = 150;
  Client client("127.0.0.1", server.port(), o);
  ASSERT_TRUE(client.Exchange(RequestFrame(1))) << client.last_error();
  ASSERT_TRUE(Eventually([&] { return server.stats().idle_closed == 1; }));
  ASSERT_TRUE(client.Exchange(RequestFrame(1))) << client.last_error();
  EXPECT_EQ(client.stats().sessions, 2u);
  EXPECT_EQ(server.stats().sessions_opened, 2u);
}

INSTANTIATE_TEST_SUITE_P(Modes, HartIpModes, ::testing::ValuesIn(kModes), ModeName);

// With one session allowed, the second client is refused until the first closes its session.
TEST(HartIpClientServer, SessionLimitRefusesAndFreesOnClose) {
  auto device = std::make_shared<EchoDevice>();
  Server server(device, TestServer(1));
  server.Start();
  Client first("127.0.0.1", server.port(), TestClient());
  ASSERT_TRUE(first.Connect());
  Client second("127.0.0.1", server.port(), TestClient());
  auto refused = second.Connect();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("all sessions in use"), std::string::npos) << refused.error();
  first.Close();
  auto now = second.Connect();
  EXPECT_TRUE(now) << now.error();
}

// With a limit of one, two TCP connections are held open and a third is closed at once; the first
// of the two can still open a session.
TEST(HartIpClientServer, ConnectionsBeyondTwiceTheLimitAreClosedAtOnce) {
  auto device = std::make_shared<EchoDevice>();
  Server server(device, TestServer(1));
  server.Start();
  auto a = RawSocket::Connect(server.port());
  auto b = RawSocket::Connect(server.port());
  ASSERT_TRUE(Eventually([&] { return server.stats().connections == 2; }));
  auto c = RawSocket::Connect(server.port());
  EXPECT_TRUE(c.WaitClosed(kWait));
  // The first two are still served.
  a.Send(Initiate(1, 30000));
  auto reply = a.ReceiveMessage(kWait);
  ASSERT_TRUE(reply);
  EXPECT_EQ(HeaderOf(*reply).status, status::kSuccess);
}

// All four requests go in a single TCP send. The server must answer each one in order with its own
// sequence number, and end the connection after answering the session close.
TEST(HartIpClientServer, PipelinedRequestsAreAnsweredInOrder) {
  auto device = std::make_shared<EchoDevice>();
  Server server(device, TestServer());
  server.Start();
  auto s = RawSocket::Connect(server.port());
  Bytes burst = Initiate(1, 30000);
  for (auto& m : {Req(MessageId::KeepAlive, 2), Req(MessageId::TokenPassingPdu, 3, RequestFrame(0)),
                  Req(MessageId::SessionClose, 4)})
    burst.insert(burst.end(), m.begin(), m.end());
  s.Send(burst);
  const std::uint8_t ids[] = {0, 2, 3, 1};  // initiate, keep-alive, PDU, close
  for (std::uint16_t seq = 1; seq <= 4; ++seq) {
    SCOPED_TRACE(seq);
    auto m = s.ReceiveMessage(kWait);
    ASSERT_TRUE(m);
    EXPECT_EQ(HeaderOf(*m).sequence, seq);
    EXPECT_EQ(HeaderOf(*m).message_id, ids[seq - 1]);
    EXPECT_EQ(HeaderOf(*m).status, status::kSuccess);
  }
  EXPECT_TRUE(s.WaitClosed(kWait));
}

// A UDP relay between the client and the server that loses, repeats and
// reorders datagrams by a fixed pattern, each direction counted on its own:
// the 5th, 10th, ... is lost, the 4th, 8th, ... goes twice, and the 3rd,
// 9th, ... is held back until the next one has passed (or 30 ms are over).
class LossyRelay {
 public:
  // front_ faces the client and back_ is connected to the server. Replies therefore arrive on
  // back_ and are passed on to the last client address seen on front_.
  explicit LossyRelay(std::uint16_t server_port) : server_port_(server_port) {
    front_ = Bind();
    back_ = Bind();
    sockaddr_in to = Loopback(server_port_);
    if (::connect(back_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("relay connect");
    thread_ = std::thread([this] { Run(); });
  }
  // stop_ is set and the thread joined before the sockets close, so Run never uses a closed
  // descriptor.
  ~LossyRelay() {
    stop_ = true;
    thread_.join();
    ::close(front_);
    ::close(back_);
  }
  std::uint16_t port() const { return PortOf(front_); }
  // Counts of what the relay did to datagrams, written by the relay thread.
  int lost = 0, repeated = 0, reordered = 0;

 private:
  static sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  // Binds to port 0 on loopback, so the kernel picks the port that PortOf then reads back.
  static int Bind() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("relay bind");
    return fd;
  }
  static std::uint16_t PortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }

  // Per-direction state: the datagram count, and at most one held datagram with the time it was
  // held.
  struct Direction {
    int count = 0;
    std::optional<Bytes> held;
    std::chrono::steady_clock::time_point held_since;
  };

  // Loss is tested first, so the 15th datagram is lost rather than held. For example, the 3rd is
  // held, then the 4th is sent twice and releases the 3rd, so the other side sees 4, 4, 3. A 9th
  // that arrives while another datagram is still held is passed on, not held.
  void Pass(Direction& d, Bytes datagram, const std::function<void(const Bytes&)>& send) {
    ++d.count;
    if (d.count % 5 == 0) {
      ++lost;
      return;
    }
    if (d.count % 6 == 3 && !d.held) {
      ++reordered;
      d.held = std::move(datagram);
      d.held_since = std::chrono::steady_clock::now();
      return;
    }
    send(datagram);
    if (d.count % 4 == 0) {
      ++repeated;
      send(datagram);
    }
    if (d.held) send(*std::exchange(d.held, std::nullopt));
  }

  void Run() {
    // The client address is learned from each datagram on front_; until one arrives, replies from
    // the server have nowhere to go and are dropped.
    std::optional<sockaddr_in> client;
    Direction up, down;
    auto to_server = [&](const Bytes& b) { ::send(back_, b.data(), b.size(), 0); };
    auto to_client = [&](const Bytes& b) {
      if (client) ::sendto(front_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&*client), sizeof *client);
    };
    while (!stop_) {
      pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
      ::poll(p, 2, 10);
      // 65536 bytes is enough for any UDP datagram.
      Bytes buf(65536);
      if (p[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(front_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        client = from;
        if (n > 0) Pass(up, Bytes(buf.begin(), buf.begin() + n), to_server);
      }
      if (p[1].revents & POLLIN) {
        ssize_t n = ::recv(back_, buf.data(), buf.size(), 0);
        if (n > 0) Pass(down, Bytes(buf.begin(), buf.begin() + n), to_client);
      }
      const auto now = std::chrono::steady_clock::now();
      // A held datagram with nothing after it is released after 30 ms, so the last datagram of an
      // exchange is delayed, not lost.
      if (up.held && now - up.held_since > 30ms) to_server(*std::exchange(up.held, std::nullopt));
      if (down.held && now - down.held_since > 30ms) to_client(*std::exchange(down.held, std::nullopt));
    }
  }

  std::uint16_t server_port_;
  int front_ = -1, back_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The 450 ms reply time-out makes the client resend after a lost datagram. Each request writes its
// own index i and the reply must echo that index, so taking a stale or repeated reply for the
// current one fails here.
TEST(HartIpUdp, LossRepeatsAndReorderingCostNoExchangeAndNoSecondWrite) {
  auto device = std::make_shared<EchoDevice>();
  Server server(device, TestServer());
  server.Start();
  LossyRelay relay(server.port());
  ClientOptions o = TestClient();
  o.carrier = Carrier::Udp;
  o.reply_timeout = 450ms;
  Client client("127.0.0.1", relay.port(), o);
  constexpr int kExchanges = 25;
  for (int i = 0; i < kExchanges; ++i) {
    SCOPED_TRACE(i);
    const Bytes request = RequestFrame(kEchoWriteCommand, {static_cast<std::uint8_t>(i)});
    auto reply = client.Exchange(request);
    ASSERT_TRUE(reply) << client.last_error();
    auto decoded = DecodeFrame(*reply);
    ASSERT_TRUE(AsDecoded(decoded));
    EXPECT_EQ(AsDecoded(decoded)->frame.data, (Bytes{0, 0, static_cast<std::uint8_t>(i)}))
        << "the reply to this request";
  }
  client.Close();
  // Every write reached the device once, however often it travelled.
  std::size_t writes = 0;
  // The device must see each write exactly once, so the server passed no repeated or resent
  // request on to it twice.
  for (const auto& f : device->frames()) writes += f.size() > 6 && f[6] == kEchoWriteCommand;
  EXPECT_EQ(writes, static_cast<std::size_t>(kExchanges));
  EXPECT_GT(relay.lost, 0);
  EXPECT_GT(relay.repeated, 0);
  EXPECT_GT(relay.reordered, 0);
  // Resends come from loss, and stale replies from repeats and reordering; a single session shows
  // that none of this ended the session.
  EXPECT_GT(client.stats().resends, 0u);
  EXPECT_GT(client.stats().stale_replies, 0u);
  EXPECT_EQ(client.stats().sessions, 1u);
}

TEST(HartIpUdp, DatagramsThatAreNoMessageAreDroppedAndTheSessionGoesOn) {
  auto device = std::make_shared<EchoDevice>();
  Server server(device, TestServer());
  server.Start();
  RawUdp udp(server.port());
  udp.Send(Initiate(1, 30000));
  auto reply = udp.Receive(kWait);
  ASSERT_TRUE(reply);
  EXPECT_EQ(HeaderOf(*reply).status, status::kSuccess);
  // Junk: no reply, and nothing lost.
  for (const Bytes& junk : {Bytes{1, 0, 2}, Bytes{1, 0, 3, 0, 0, 2, 0, 40, 0x82}, Bytes(2000, 0x01)}) udp.Send(junk);
  udp.Send(Req(MessageId::TokenPassingPdu, 3, RequestFrame(1, {4})));
  reply = udp.Receive(kWait);
  ASSERT_TRUE(reply);
  EXPECT_EQ(HeaderOf(*reply).sequence, 3) << "no answer to the junk";
  EXPECT_EQ(server.stats().dropped, 3u);
  // Another address without a session gets nothing for a PDU, and is not kept.
  RawUdp stranger(server.port());
  stranger.Send(Req(MessageId::TokenPassingPdu, 1, RequestFrame(1)));
  EXPECT_FALSE(stranger.Receive(300ms));
  udp.Send(Req(MessageId::SessionClose, 4));
  reply = udp.Receive(kWait);
  ASSERT_TRUE(reply);
  EXPECT_EQ(HeaderOf(*reply).message_id, static_cast<std::uint8_t>(MessageId::SessionClose));
  // Only the session's single PDU reached the device; the stranger's did not.
  EXPECT_EQ(device->frames().size(), 1u);
}

class HartIpSecure : public ::testing::TestWithParam<Mode> {};

TEST_P(HartIpSecure, OnlyTheRightKeyGetsIn) {
  const Mode& mode = GetParam();
  Served served;
  auto& [keys, device, server] = served;
  struct Case {
    const char* name;
    std::shared_ptr<const KeyStore> key;
    const char* says;  // nothing: gets in
  };
  const Case cases[] = {
      {"right key", keys.client, nullptr},
      {"wrong key", Keys({{"client-0001", RandomKeyHex()}}),
       mode.carrier == Carrier::Tcp ? "refused the key of identity 'client-0001'" : "did not finish"},
      {"unknown identity", Keys({{"client-9999", keys.client_key}}), "does not know the identity 'client-9999'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientOptions o = ClientFor(mode, keys);
    o.psk = c.key;
    o.connect_timeout = 500ms;
    Client client("127.0.0.1", server.port(), o);
    auto reply = client.Exchange(RequestFrame(1));
    if (!c.says) {
      EXPECT_TRUE(reply) << client.last_error();
      continue;
    }
    EXPECT_FALSE(reply);
    EXPECT_NE(client.last_error().find(c.says), std::string::npos) << client.last_error();
  }
  // The right key's probe for the device, its command 0 and its command 1.
  EXPECT_EQ(device->frames().size(), 3u) << "no refused client reached the device";
  // A server without keys says so; one that takes only secured sessions
  // refuses version 1 (tested on an address other than loopback below).
  Server keyless(device, TestServer());
  keyless.Start();
  // This server has no keys, so it refuses the secured client with security not initialized.
  Client client("127.0.0.1", keyless.port(), ClientFor(mode, keys));
  auto r = client.Connect();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("security not initialized"), std::string::npos) << r.error();
}

TEST_P(HartIpSecure, PlaintextAfterTheInitiateReachesNothing) {
  const Mode& mode = GetParam();
  Served served;
  auto& [keys, device, server] = served;
  // A version 2 initiate is followed by a plaintext PDU where the handshake should start. Over TCP
  // the server closes the connection. Over UDP it ignores the PDU, answers a repeated initiate
  // with the same reply of sequence 1, and sends nothing more.
  const Bytes initiate = Initiate(1, 30000, 1, kVersion2);
  const Bytes pdu = Req(MessageId::TokenPassingPdu, 2, RequestFrame(kEchoWriteCommand, {1}), kVersion2);
  if (mode.carrier == Carrier::Tcp) {
    auto s = RawSocket::Connect(server.port());
    s.Send(initiate);
    auto reply = s.ReceiveMessage(kWait);
    ASSERT_TRUE(reply);
    EXPECT_EQ(HeaderOf(*reply).status, status::kSuccess);
    s.Send(pdu);  // where the TLS handshake belongs
    EXPECT_TRUE(s.WaitClosed(kWait));
  } else {
    RawUdp udp(server.port());
    udp.Send(initiate);
    ASSERT_TRUE(udp.Receive(kWait));
    udp.Send(pdu);
    udp.Send(initiate);  // repeated: the same reply again
    auto again = udp.Receive(kWait);
    ASSERT_TRUE(again);
    EXPECT_EQ(HeaderOf(*again).sequence, 1);
    EXPECT_FALSE(udp.Receive(200ms));
  }
  // In both carriers the PDU never reached the device.
  EXPECT_TRUE(device->frames().empty());
}

TEST_P(HartIpSecure, DirectPduRunsSeveralCommands) {
  const Mode& mode = GetParam();
  Served served;
  auto& [keys, device, server] = served;
  Client client("127.0.0.1", server.port(), ClientFor(mode, keys));
  // One Direct PDU carries four commands and gets one result per command, in order. Command 0's
  // result is 12 bytes starting with 254; the others echo their data.
  const DirectCommand commands[] = {{0, {}}, {1, {}}, {kEchoWriteCommand, {5, 6}}, {0x0123, {9}}};
  auto reply = client.Direct(commands);
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->results.size(), 4u);
  EXPECT_EQ(reply->results[0].data.size(), 12u) << "command 0: the identity";
  EXPECT_EQ(reply->results[0].data[0], 254);
  EXPECT_EQ(reply->results[1], (DirectResult{1, 0, {}}));
  EXPECT_EQ(reply->results[2], (DirectResult{kEchoWriteCommand, 0, {5, 6}}));
  EXPECT_EQ(reply->results[3], (DirectResult{0x0123, 0, {9}}));
  // Command 0x0123 travelled to the device as command 31 with its number first.
  const auto frames = device->frames();
  auto last = DecodeFrame(frames.back());
  ASSERT_TRUE(AsDecoded(last));
  EXPECT_EQ(AsDecoded(last)->frame.command, 31);
  // The command 31 frame's data is the number 0x0123 as two big-endian bytes, then the command's
  // own data.
  EXPECT_EQ(AsDecoded(last)->frame.data, (Bytes{0x01, 0x23, 9}));
}

TEST_P(HartIpSecure, AuditLogOutlivesARestart) {
  const Mode& mode = GetParam();
  char dir_template[] = "/tmp/vlk-hartip-audit-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  KeyRing keys;
  auto device = std::make_shared<EchoDevice>();
  ServerOptions so = TestServer();
  so.keys = keys.server;
  // Both servers share one audit file. The first records a plain session that writes and a secured
  // session, then stops. The second, started on the same file, must serve those records to a
  // secured reader, together with the reader's own still-open session.
  so.audit_file = (dir / "audit").string();
  std::uint16_t first_port = 0;
  {
    Server server(device, so);
    server.Start();
    first_port = server.port();
    Client plain("127.0.0.1", server.port(), ClientFor(kModes[0], keys));
    ASSERT_TRUE(plain.Exchange(RequestFrame(kEchoWriteCommand, {1}))) << plain.last_error();
    // A plain session may not read the audit log; the request is answered with not implemented.
    auto refused = plain.ReadAuditLog(0, 17);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not implemented"), std::string::npos) << refused.error();
    plain.Close();
    Client secure("127.0.0.1", server.port(), ClientFor(mode, keys));
    ASSERT_TRUE(secure.Exchange(RequestFrame(1))) << secure.last_error();
    secure.Close();
    server.Stop();
  }
  // Port 0 gives a new port here, which is why the first port was kept for checking the record.
  Server again(device, so);
  again.Start();
  Client reader("127.0.0.1", again.port(), ClientFor(mode, keys));
  auto log = reader.ReadWholeAuditLog();
  ASSERT_TRUE(log) << log.error();
  ASSERT_EQ(log->records.size(), 3u);
  const auto& plain = log->records[0];
  EXPECT_EQ(plain.ClientAddress(), "127.0.0.1");
  EXPECT_EQ(plain.server_port, first_port);
  // The plain session's echo write sets the writes-occurred flag and raises the config change
  // count by one.
  EXPECT_EQ(plain.status, audit::kInsecure | audit::kWritesOccurred) << plain.StatusText();
  EXPECT_EQ(plain.end_config_changes, plain.start_config_changes + 1);
  EXPECT_FALSE(plain.open());
  EXPECT_EQ(log->records[1].status, 0) << log->records[1].StatusText();
  EXPECT_GE(log->records[1].request_count, 2u) << "the identity probe and command 1";
  EXPECT_TRUE(log->records[2].open()) << "the reader's own session";
  EXPECT_GE(log->power_up_time, plain.connect_time);
  again.Stop();
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Modes, HartIpSecure, ::testing::ValuesIn(kSecureModes), ModeName);

// A server bound to an address other than loopback, inside a network
// namespace of the test's own (its loopback interface up, 192.0.2.1 added
// to it): nothing leaves the namespace.
TEST(HartIpServer, RefusesVersionOneAwayFromLoopbackUnlessAllowed) {
  std::string skipped;
  // Runs on its own thread because unshare moves only the calling thread into the new network
  // namespace; the rest of the test binary stays where it was. A skip inside the lambda would only
  // return from the lambda, so the reason is carried out in skipped and GTEST_SKIP runs after the
  // join.
  std::thread inside([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      skipped = std::string("no network namespace: ") + std::strerror(errno);
      return;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq up{};
    std::strcpy(up.ifr_name, "lo");
    ifreq alias{};
    std::strcpy(alias.ifr_name, "lo:1");
    auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
    address->sin_family = AF_INET;
    ::inet_pton(AF_INET, "192.0.2.1", &address->sin_addr);
    bool ready = ::ioctl(fd, SIOCGIFFLAGS, &up) == 0;
    up.ifr_flags = static_cast<short>(up.ifr_flags | IFF_UP);
    ready = ready && ::ioctl(fd, SIOCSIFFLAGS, &up) == 0 && ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
    ::close(fd);
    if (!ready) {
      skipped = std::string("cannot set up the namespace's interface: ") + std::strerror(errno);
      return;
    }
    KeyRing keys;
    auto device = std::make_shared<EchoDevice>();
    // For every mode, a connect succeeds only when the mode is secured or version 1 is allowed,
    // and each refusal names version not supported.
    for (bool allow_v1 : {false, true}) {
      SCOPED_TRACE(allow_v1 ? "with allow_v1" : "without allow_v1");
      ServerOptions so = TestServer();
      so.address = "192.0.2.1";
      so.keys = keys.server;
      so.allow_v1 = allow_v1;
      Server server(device, so);
      server.Start();
      EXPECT_EQ(server.v1_allowed(), allow_v1);
      for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        Client client("192.0.2.1", server.port(), ClientFor(mode, keys));
        auto r = client.Connect();
        EXPECT_EQ(r.ok(), mode.secure || allow_v1) << (r ? "" : r.error());
        if (!r) {
          EXPECT_NE(r.error().find("version not supported"), std::string::npos) << r.error();
        }
      }
    }
  });
  inside.join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Malformed input to the server: the reply (if any), whether the connection
// ends, and that the server goes on serving others.
TEST(HartIpServer, SurvivesMalformedAndIdleClients) {
  struct Case {
    const char* name;
    bool initiate_first;
    Bytes send;
    // Holds the expected message type and status, or nothing when no reply may come; closed says
    // whether the connection must end.
    std::optional<std::pair<MessageType, std::uint8_t>> reply;  // type and status
    bool closed;
  };
  // A command 172 request cut short by three bytes, sent inside an otherwise valid PDU.
  Bytes truncated = RequestFrame(172, {0, 26});
  truncated.resize(truncated.size() - 3);
  // Faults in the HART-IP framing or outside a session end the connection: a version 0 header, a
  // byte count over the data, over the limit or under the header, a PDU before initiate, a
  // response from the client, and silence. Faults only in the message id or the HART frame get an
  // error reply and keep the connection.
  const Case cases[] = {
      {"version 0",
       false,
       {0, 0, 0, 0, 0, 2, 0, 13, 1, 0, 0, 0x75, 0x30},
       {{MessageType::Nak, status::kVersionNotSupported}},
       true},
      {"byte count larger than the data", true, {1, 0, 3, 0, 0, 2, 0, 40, 0x82, 0x11, 0x1F, 0x01}, std::nullopt, true},
      {"byte count over the limit",
       true,
       {1, 0, 3, 0, 0, 2, 0xFF, 0xFF},
       {{MessageType::Nak, status::kTooLarge}},
       true},
      {"byte count under the header",
       true,
       {1, 0, 2, 0, 0, 2, 0, 2},
       {{MessageType::Nak, status::kTooFewDataBytes}},
       true},
      {"unknown message id",
       true,
       Msg(MessageType::Request, 200, 2),
       {{MessageType::Nak, status::kNotImplemented}},
       false},
      {"truncated HART frame",
       true,
       Req(MessageId::TokenPassingPdu, 2, truncated),
       {{MessageType::Response, status::kTooFewDataBytes}},
       false},
      {"garbage HART frame",
       true,
       Req(MessageId::TokenPassingPdu, 2, {0x77, 1, 2, 3, 4, 5}),
       {{MessageType::Response, status::kInvalidSelection}},
       false},
      {"PDU without a session", false, Req(MessageId::TokenPassingPdu, 2, RequestFrame(0)), std::nullopt, true},
      {"a response from the client", true, Msg(MessageType::Response, 2, 2), std::nullopt, true},
      {"idle client that never initiates", false, {}, std::nullopt, true},
      {"truncated header, then silence", true, {1, 0, 3}, std::nullopt, true},
  };
  auto device = std::make_shared<EchoDevice>();
  // Room for a case's session and the well-behaved client, while the server
  // may not yet have seen the previous case's connection go.
  Server server(device, TestServer(4));
  server.Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = RawSocket::Connect(server.port());
    if (c.initiate_first) {
      // Cases that need a session open one first with sequence 1, so their offending message is
      // the second.
      s.Send(Initiate(1, 150));
      auto m = s.ReceiveMessage(kWait);
      ASSERT_TRUE(m);
      ASSERT_EQ(HeaderOf(*m).status, status::kSuccess);
    }
    if (!c.send.empty()) s.Send(c.send);
    if (c.reply) {
      auto m = s.ReceiveMessage(kWait);
      ASSERT_TRUE(m) << "no error reply";
      EXPECT_EQ(HeaderOf(*m).message_type, static_cast<std::uint8_t>(c.reply->first));
      EXPECT_EQ(HeaderOf(*m).status, c.reply->second) << StatusText(HeaderOf(*m).status);
      // Every error reply echoes the offending message's sequence number, 2.
      EXPECT_EQ(HeaderOf(*m).sequence, 2);
    }
    if (c.closed) {
      EXPECT_TRUE(s.WaitClosed(kWait)) << "the connection stays open";
    } else {
      // Still a working session (or connection): a keep-alive is answered.
      s.Send(Req(MessageId::KeepAlive, 9));
      auto m = s.ReceiveMessage(kWait);
      ASSERT_TRUE(m);
      EXPECT_EQ(HeaderOf(*m).sequence, 9);
    }
    // And the server serves a well-behaved client as before.
    Client client("127.0.0.1", server.port(), TestClient());
    // After each case the server must still serve a new client.
    EXPECT_TRUE(client.Exchange(RequestFrame(0))) << client.last_error();
  }
  EXPECT_GE(server.stats().idle_closed, 3u);
  EXPECT_GE(server.stats().refused, 6u);
}

// A scripted server on a raw socket: what the client does with replies a
// good server never sends.
class ScriptedServer {
 public:
  // `script` runs on its own thread with the listener.
  explicit ScriptedServer(std::function<void(RawListener&)> script)
      : done_(std::async(std::launch::async, [this, script] { script(listener_); })) {}
  // done_ is declared after listener_, so the listener exists before the script starts, and done_
  // is destroyed first. A std::async future waits for its task when destroyed, so the script never
  // outlives the listener.
  ~ScriptedServer() { done_.wait_for(kWait); }
  std::uint16_t port() const { return listener_.port(); }

 private:
  RawListener listener_;
  std::future<void> done_;
};

// Reads a request and returns its header (sequence 0 header when nothing came).
Header ReadRequest(RawSocket& s) {
  // A default Header, with sequence 0, stands for nothing received; scripts carry on and the
  // client's own error shows in the test.
  auto m = s.ReceiveMessage(kWait);
  return m ? HeaderOf(*m) : Header{};
}

// The reply repeats the request's message id. The sequence is chosen by the caller, so scripts can
// answer with a wrong one.
Bytes Answer(const Header& request, std::uint16_t seq, Bytes body, std::uint8_t status = 0) {
  return Msg(MessageType::Response, request.message_id, seq, std::move(body), status);
}

// Answers the client's session close (sent when it goes), then waits for
// the connection to end.
void ServeClose(RawSocket& s) {
  // Only a session close is answered; anything else is left unanswered before the wait for the
  // client to close.
  auto m = s.ReceiveMessage(kWait);
  if (m && HeaderOf(*m).message_id == static_cast<std::uint8_t>(MessageId::SessionClose))
    s.Send(Answer(HeaderOf(*m), HeaderOf(*m).sequence, {}));
  s.WaitClosed(kWait);
}

Bytes SessionBody() {
  auto b = EncodeSessionParams({1, 60000});
  return Bytes(b.begin(), b.end());
}

// A reply frame to command `cmd` whose data mark which reply it is.
Bytes ReplyFrameMarked(std::uint8_t cmd, std::uint8_t mark) {
  // mark is the third data byte, so a test can tell which of several replies the client returned.
  Frame r;
  r.kind = FrameKind::Reply;
  r.address = Address::Long(0x11, 0x1F, 0x01E240);
  r.command = cmd;
  r.data = {0, 0, mark};
  return EncodeFrame(r);
}

TEST(HartIpClient, TakesOnlyTheReplyWithItsSequenceNumber) {
  ScriptedServer server([](RawListener& l) {
    auto s = l.Accept(kWait);
    auto init = ReadRequest(s);
    s.Send(Answer(init, init.sequence, SessionBody()));
    auto pdu = ReadRequest(s);
    // Three replies go in one TCP send: sequence one below the request, five above, then the right
    // one. The client must return the third and count the other two as stale.
    Bytes out = Answer(pdu, static_cast<std::uint16_t>(pdu.sequence - 1), ReplyFrameMarked(1, 0xA1));  // stale
    auto wrong = Answer(pdu, static_cast<std::uint16_t>(pdu.sequence + 5), ReplyFrameMarked(1, 0xA2));
    auto right = Answer(pdu, pdu.sequence, ReplyFrameMarked(1, 0xA3));
    out.insert(out.end(), wrong.begin(), wrong.end());
    out.insert(out.end(), right.begin(), right.end());
    s.Send(out);
    ServeClose(s);
  });
  Client client("127.0.0.1", server.port(), TestClient());
  auto reply = client.Exchange(RequestFrame(1));
  ASSERT_TRUE(reply) << client.last_error();
  EXPECT_EQ(*reply, ReplyFrameMarked(1, 0xA3));
  EXPECT_EQ(client.stats().stale_replies, 2u);
}

TEST(HartIpClient, ReopensTheSessionWhenTheServerClosedItAndSendsAgain) {
  ScriptedServer server([](RawListener& l) {
    for (std::uint8_t round = 1; round <= 2; ++round) {
      auto s = l.Accept(kWait);
      auto init = ReadRequest(s);
      s.Send(Answer(init, init.sequence, SessionBody()));
      auto pdu = ReadRequest(s);
      // The first round's server closes after one reply. The client's second Exchange finds the
      // session gone, opens a new one on a fresh connection and resends, so its reply carries
      // round 2's mark.
      s.Send(Answer(pdu, pdu.sequence, ReplyFrameMarked(1, round)));
      // First round: the server goes away after one request.
      if (round == 1)
        s.Close();
      else
        ServeClose(s);
    }
  });
  Client client("127.0.0.1", server.port(), TestClient());
  auto first = client.Exchange(RequestFrame(1));
  ASSERT_TRUE(first) << client.last_error();
  EXPECT_EQ(*first, ReplyFrameMarked(1, 1));
  auto second = client.Exchange(RequestFrame(1));
  ASSERT_TRUE(second) << client.last_error();
  EXPECT_EQ(*second, ReplyFrameMarked(1, 2));
  EXPECT_EQ(client.stats().sessions, 2u);
  EXPECT_EQ(client.stats().reopened, 1u);
}

TEST(HartIpClient, ReportsRefusalsAndBrokenReplies) {
  struct Case {
    const char* name;
    std::function<void(RawSocket&)> serve;
    const char* says;
  };
  // Each case is a script for one connection, plus the text the client's error must contain.
  const Case cases[] = {
      {"all sessions in use",
       [](RawSocket& s) {
         auto h = ReadRequest(s);
         s.Send(Answer(h, h.sequence, SessionBody(), status::kAllSessionsInUse));
       },
       "refused the session: all sessions in use"},
      {"NAK to initiate",
       [](RawSocket& s) {
         auto h = ReadRequest(s);
         s.Send(Msg(MessageType::Nak, 0, h.sequence, {}, status::kVersionNotSupported));
       },
       "version not supported"},
      {"reply of version 0",
       [](RawSocket& s) {
         auto h = ReadRequest(s);
         auto m = Answer(h, h.sequence, SessionBody());
         // Byte 0 is the version, so setting it to 0 makes the reply unreadable.
         m[0] = 0;
         s.Send(m);
       },
       "unreadable reply"},
      {"closed without a word",
       [](RawSocket& s) {
         ReadRequest(s);
         s.Close();
       },
       "closed the connection"},
      {"no answer", [](RawSocket& s) { s.WaitClosed(kWait); }, "no reply within"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server lives for this iteration only, and destroying it at the end waits for the script
    // to finish.
    ScriptedServer server([&](RawListener& l) {
      auto s = l.Accept(kWait);
      c.serve(s);
      s.WaitClosed(kWait);
    });
    ClientOptions o = TestClient();
    o.reply_timeout = 300ms;
    // With no reopen attempts, each refusal reaches Connect's result instead of being retried; the
    // 300 ms reply time-out bounds the no-answer case.
    o.reopen_attempts = 0;
    Client client("127.0.0.1", server.port(), o);
    auto r = client.Connect();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
    EXPECT_FALSE(client.connected());
  }
}

}  // namespace
}  // namespace vlk::hart::ip
