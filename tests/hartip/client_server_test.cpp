// The client and the server on 127.0.0.1: against each other, and each
// against a raw socket that sends exactly the bytes a case needs. Every wait
// is bounded; nothing sleeps to synchronise.
#include <gtest/gtest.h>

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

ServerOptions TestServer(std::size_t max_sessions = 2) {
  ServerOptions o;
  o.port = 0;
  o.max_sessions = max_sessions;
  o.limits.min_inactivity = 150ms;
  o.limits.initiate_timeout = 300ms;
  return o;
}

ClientOptions TestClient() {
  ClientOptions o;
  o.connect_timeout = 2s;
  o.reply_timeout = 2s;
  return o;
}

// Waits (bounded) until `done` holds.
template <class F>
bool Eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The header of a message received whole.
Header HeaderOf(const Bytes& m) { return DecodeHeader(std::span<const std::uint8_t, kHeaderSize>(m.data(), kHeaderSize)); }

TEST(HartIpClientServer, FramesCrossTheNetworkAsInProcess) {
  auto remote = std::make_shared<EchoDevice>();
  Server server(remote, TestServer());
  server.Start();
  EXPECT_EQ(server.endpoint(), "127.0.0.1:" + std::to_string(server.port()));

  Client client("127.0.0.1", server.port(), TestClient());
  InProcessTransport local(std::make_shared<EchoDevice>());
  EXPECT_FALSE(client.traits().needs_preambles);

  const Bytes frames[] = {RequestFrame(0), RequestFrame(172, {0, 26}), RequestFrame(173, Bytes(200, 0xA5)),
                          RequestFrame(38)};
  for (const auto& f : frames) {
    SCOPED_TRACE(f[6]);
    auto over_ip = client.Exchange(f);
    ASSERT_TRUE(over_ip) << client.last_error();
    EXPECT_EQ(*over_ip, *local.Exchange(f));
  }
  EXPECT_TRUE(client.KeepAlive());
  EXPECT_EQ(remote->frames().size(), std::size(frames));
  EXPECT_EQ(client.stats().sessions, 1u);
  EXPECT_EQ(client.stats().stale_replies, 0u);
  EXPECT_EQ(client.session().master_type, 1);
  EXPECT_EQ(client.session().inactivity_timer_ms, 60'000u);
  client.Close();
  EXPECT_FALSE(client.connected());
  server.Stop();
  EXPECT_EQ(server.stats().sessions_opened, 1u);
  EXPECT_EQ(server.stats().frames, std::size(frames));
}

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

TEST(HartIpClientServer, SilentDeviceIsNoReplyAndLateRepliesAreDropped) {
  auto device = std::make_shared<EchoDevice>();
  Server server(device, TestServer());
  server.Start();
  ClientOptions o = TestClient();
  o.reply_timeout = 300ms;
  Client client("127.0.0.1", server.port(), o);
  ASSERT_TRUE(client.Exchange(RequestFrame(1)));
  device->silent = true;
  EXPECT_FALSE(client.Exchange(RequestFrame(1)));
  EXPECT_NE(client.last_error().find("no reply within 300 ms"), std::string::npos) << client.last_error();
  EXPECT_EQ(client.stats().timeouts, 1u);
  device->silent = false;
  auto reply = client.Exchange(RequestFrame(2));
  ASSERT_TRUE(reply) << client.last_error();
  EXPECT_EQ((*reply)[6], 2) << "the reply to command 2";
  EXPECT_EQ(client.stats().sessions, 1u) << "a time-out keeps the session";
}

TEST(HartIpClientServer, IdleSessionIsClosedByTheServerAndOpenedAgain) {
  auto device = std::make_shared<EchoDevice>();
  Server server(device, TestServer());
  server.Start();
  ClientOptions o = TestClient();
  o.inactivity_timer_ms = 150;
  Client client("127.0.0.1", server.port(), o);
  ASSERT_TRUE(client.Exchange(RequestFrame(1))) << client.last_error();
  ASSERT_TRUE(Eventually([&] { return server.stats().idle_closed == 1; }));
  ASSERT_TRUE(client.Exchange(RequestFrame(1))) << client.last_error();
  EXPECT_EQ(client.stats().sessions, 2u);
  EXPECT_EQ(server.stats().sessions_opened, 2u);
}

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

// Malformed input to the server: the reply (if any), whether the connection
// ends, and that the server goes on serving others.
TEST(HartIpServer, SurvivesMalformedAndIdleClients) {
  struct Case {
    const char* name;
    bool initiate_first;
    Bytes send;
    std::optional<std::pair<MessageType, std::uint8_t>> reply;  // type and status
    bool closed;
  };
  Bytes truncated = RequestFrame(172, {0, 26});
  truncated.resize(truncated.size() - 3);
  const Case cases[] = {
      {"bad version", false, {2, 0, 0, 0, 0, 2, 0, 13, 1, 0, 0, 0x75, 0x30}, {{MessageType::Nak, status::kVersionNotSupported}}, true},
      {"byte count larger than the data", true, {1, 0, 3, 0, 0, 2, 0, 40, 0x82, 0x11, 0x1F, 0x01}, std::nullopt, true},
      {"byte count over the limit", true, {1, 0, 3, 0, 0, 2, 0xFF, 0xFF}, {{MessageType::Nak, status::kTooLarge}}, true},
      {"byte count under the header", true, {1, 0, 2, 0, 0, 2, 0, 2}, {{MessageType::Nak, status::kTooFewDataBytes}}, true},
      {"unknown message id", true, Msg(MessageType::Request, 200, 2), {{MessageType::Nak, status::kNotImplemented}}, false},
      {"truncated HART frame", true, Req(MessageId::TokenPassingPdu, 2, truncated),
       {{MessageType::Response, status::kTooFewDataBytes}}, false},
      {"garbage HART frame", true, Req(MessageId::TokenPassingPdu, 2, {0x77, 1, 2, 3, 4, 5}),
       {{MessageType::Response, status::kInvalidSelection}}, false},
      {"PDU without a session", false, Req(MessageId::TokenPassingPdu, 2, RequestFrame(0)),
       {{MessageType::Nak, status::kSessionState}}, false},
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
  ~ScriptedServer() { done_.wait_for(kWait); }
  std::uint16_t port() const { return listener_.port(); }

 private:
  RawListener listener_;
  std::future<void> done_;
};

// Reads a request and returns its header (sequence 0 header when nothing came).
Header ReadRequest(RawSocket& s) {
  auto m = s.ReceiveMessage(kWait);
  return m ? HeaderOf(*m) : Header{};
}

Bytes Answer(const Header& request, std::uint16_t seq, Bytes body, std::uint8_t status = 0) {
  return Msg(MessageType::Response, request.message_id, seq, std::move(body), status);
}

// Answers the client's session close (sent when it goes), then waits for
// the connection to end.
void ServeClose(RawSocket& s) {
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
      {"reply of another version",
       [](RawSocket& s) {
         auto h = ReadRequest(s);
         auto m = Answer(h, h.sequence, SessionBody());
         m[0] = 2;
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
    ScriptedServer server([&](RawListener& l) {
      auto s = l.Accept(kWait);
      c.serve(s);
      s.WaitClosed(kWait);
    });
    ClientOptions o = TestClient();
    o.reply_timeout = 300ms;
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
