#include "hart/ip/session.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/hartip/fakes.h"

namespace vlk::hart::ip {
namespace {

using namespace testing;
using State = ServerSession::State;

constexpr std::uint8_t kInit = 0, kClose = 1, kKeep = 2, kPdu = 3;

// What one message should bring back.
struct Expect {
  MessageType type;
  std::uint8_t id;
  std::uint8_t status;
  std::uint16_t seq;
};

struct Step {
  Bytes in;
  std::optional<Expect> reply;  // nothing: no reply at all
  bool close = false;
  State after = State::Open;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::size_t slots_taken = 0;  // sessions other connections hold (of 2)
  bool silent_device = false;
  std::int64_t device_delay_micros = 0;
};

Bytes Pdu(std::uint16_t seq, Bytes frame) { return Req(MessageId::TokenPassingPdu, seq, std::move(frame)); }

Bytes Truncated() {
  auto f = RequestFrame(172, {0, 26});
  f.resize(f.size() - 2);
  return f;
}
Bytes BadChecksum() {
  auto f = RequestFrame(172, {0, 26});
  f.back() ^= 0x5A;
  return f;
}
Bytes ReplyFrame() {
  Frame r;
  r.kind = FrameKind::Reply;
  r.address = Address::Long(0x11, 0x1F, 0x01E240);
  r.command = 1;
  r.data = {0, 0};
  return EncodeFrame(r);
}

constexpr auto R = MessageType::Response;
constexpr auto N = MessageType::Nak;
const Step kOpen{Initiate(1, 30000), Expect{R, kInit, status::kSuccess, 1}};

TEST(HartIpSession, AnswersEveryRequestAsTheTableSays) {
  const Case cases[] = {
      {"initiate, keep-alive, PDU, close",
       {kOpen,
        {Req(MessageId::KeepAlive, 2), Expect{R, kKeep, status::kSuccess, 2}},
        {Pdu(3, RequestFrame(0)), Expect{R, kPdu, status::kSuccess, 3}},
        {Req(MessageId::SessionClose, 4), Expect{R, kClose, status::kSuccess, 4}, true, State::Closed}}},
      {"secondary master",
       {{Initiate(9, 30000, 0), Expect{R, kInit, status::kSuccess, 9}}}},
      {"timer under the minimum is raised",
       {{Initiate(1, 10), Expect{R, kInit, status::kSetToNearest, 1}}}},
      {"timer over the maximum is lowered",
       {{Initiate(1, 0xFFFFFFFF), Expect{R, kInit, status::kSetToNearest, 1}}}},
      {"initiate with four body bytes",
       {{Req(MessageId::SessionInitiate, 1, {1, 0, 0, 0}), Expect{R, kInit, status::kTooFewDataBytes, 1}, false,
         State::AwaitingInitiate},
        {Initiate(2, 30000), Expect{R, kInit, status::kSuccess, 2}}}},
      {"unknown master type",
       {{Initiate(1, 30000, 2), Expect{R, kInit, status::kInvalidSelection, 1}, false, State::AwaitingInitiate}}},
      {"second initiate on an open session",
       {kOpen, {Initiate(2, 5000), Expect{R, kInit, status::kSessionState, 2}}}},
      {"PDU before initiate",
       {{Pdu(5, RequestFrame(0)), Expect{N, kPdu, status::kSessionState, 5}, false, State::AwaitingInitiate}}},
      {"keep-alive before initiate",
       {{Req(MessageId::KeepAlive, 5), Expect{N, kKeep, status::kSessionState, 5}, false, State::AwaitingInitiate}}},
      {"session close before initiate",
       {{Req(MessageId::SessionClose, 5), Expect{R, kClose, status::kSuccess, 5}, true, State::Closed}}},
      {"all sessions in use",
       {{Initiate(1, 30000), Expect{R, kInit, status::kAllSessionsInUse, 1}, true, State::Closed}},
       2},
      {"bad version",
       {kOpen, {{2, 0, 2, 0, 0, 7, 0, 8}, Expect{N, kKeep, status::kVersionNotSupported, 7}, true, State::Closed}}},
      {"byte count under the header",
       {kOpen, {{1, 0, 2, 0, 0, 7, 0, 3}, Expect{N, kKeep, status::kTooFewDataBytes, 7}, true, State::Closed}}},
      {"byte count over the limit",
       {kOpen, {{1, 0, 3, 0, 0, 7, 0x40, 0x00}, Expect{N, kPdu, status::kTooLarge, 7}, true, State::Closed}}},
      {"a response sent as a request",
       {kOpen, {Msg(R, kKeep, 2), Expect{N, kKeep, status::kInvalidSelection, 2}}}},
      {"unknown message id",
       {kOpen, {Msg(MessageType::Request, 42, 2), Expect{N, 42, status::kNotImplemented, 2}},
        {Req(MessageId::KeepAlive, 3), Expect{R, kKeep, status::kSuccess, 3}}}},
      {"PDU with an empty body", {kOpen, {Pdu(2, {}), Expect{R, kPdu, status::kTooFewDataBytes, 2}}}},
      {"PDU with a frame cut short", {kOpen, {Pdu(2, Truncated()), Expect{R, kPdu, status::kTooFewDataBytes, 2}}}},
      {"PDU with a bad checksum", {kOpen, {Pdu(2, BadChecksum()), Expect{R, kPdu, status::kInvalidSelection, 2}}}},
      {"PDU carrying a reply frame", {kOpen, {Pdu(2, ReplyFrame()), Expect{R, kPdu, status::kInvalidSelection, 2}}}},
      {"PDU the device does not answer", {kOpen, {Pdu(2, RequestFrame(1)), std::nullopt}}, 0, true},
      {"device reply later than a master waits",
       {kOpen, {Pdu(2, RequestFrame(1)), std::nullopt}},
       0,
       false,
       kFskReplyTimeoutMicros},
  };
  SessionLimits limits;
  limits.min_inactivity = std::chrono::milliseconds(100);
  limits.max_inactivity = std::chrono::milliseconds(60'000);
  limits.initiate_timeout = std::chrono::milliseconds(750);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EchoDevice device;
    device.silent = c.silent_device;
    device.delay_micros = c.device_delay_micros;
    SessionSlots slots(2);
    for (std::size_t i = 0; i < c.slots_taken; ++i) ASSERT_TRUE(slots.Acquire());
    ServerSession session(device, slots, limits);
    StreamReader reader(limits.max_message_size);
    EXPECT_EQ(session.idle_limit(), limits.initiate_timeout);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      reader.Append(step.in);
      auto next = reader.Take();
      ASSERT_TRUE(next);
      auto action = session.Handle(*next);
      if (!step.reply) {
        EXPECT_TRUE(action.reply.empty());
      } else {
        ASSERT_GE(action.reply.size(), kHeaderSize);
        auto h = DecodeHeader(std::span<const std::uint8_t, kHeaderSize>(action.reply.data(), kHeaderSize));
        EXPECT_EQ(h.version, kVersion);
        EXPECT_EQ(h.message_type, static_cast<std::uint8_t>(step.reply->type));
        EXPECT_EQ(h.message_id, step.reply->id);
        EXPECT_EQ(h.status, step.reply->status) << StatusText(h.status);
        EXPECT_EQ(h.sequence, step.reply->seq);
        EXPECT_EQ(h.byte_count, action.reply.size());
      }
      EXPECT_EQ(action.close, step.close);
      EXPECT_EQ(session.state(), step.after) << ToString(session.state());
    }
    session.End();
    EXPECT_EQ(slots.used(), c.slots_taken) << "a session keeps its slot after it ended";
  }
}

TEST(HartIpSession, ClampsTheTimerAndEchoesWhatItSet) {
  struct Case {
    std::uint32_t asked;
    std::uint32_t set;
    std::uint8_t status;
  };
  const Case cases[] = {{0, 100, status::kSetToNearest},
                        {99, 100, status::kSetToNearest},
                        {100, 100, status::kSuccess},
                        {30000, 30000, status::kSuccess},
                        {60000, 60000, status::kSuccess},
                        {60001, 60000, status::kSetToNearest}};
  SessionLimits limits;
  limits.min_inactivity = std::chrono::milliseconds(100);
  limits.max_inactivity = std::chrono::milliseconds(60'000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EchoDevice device;
    SessionSlots slots(1);
    ServerSession session(device, slots, limits);
    StreamReader reader;
    reader.Append(Initiate(1, c.asked));
    auto action = session.Handle(*reader.Take());
    ASSERT_EQ(action.reply.size(), kHeaderSize + kSessionBodySize);
    EXPECT_EQ(action.reply[3], c.status);
    auto params = DecodeSessionParams(std::span(action.reply).subspan(kHeaderSize));
    ASSERT_TRUE(params);
    EXPECT_EQ(params->inactivity_timer_ms, c.set);
    EXPECT_EQ(session.idle_limit(), std::chrono::milliseconds(c.set));
    EXPECT_EQ(slots.used(), 1u);
  }
}

TEST(HartIpSession, PassesTheFrameAndTheDeviceReplyThrough) {
  EchoDevice device;
  SessionSlots slots(1);
  ServerSession session(device, slots, {});
  StreamReader reader;
  reader.Append(Initiate(1, 30000));
  session.Handle(*reader.Take());
  const Bytes frame = RequestFrame(172, {0, 26});
  reader.Append(Pdu(2, frame));
  auto action = session.Handle(*reader.Take());
  ASSERT_EQ(device.frames().size(), 1u);
  EXPECT_EQ(device.frames()[0], frame);
  Bytes body(action.reply.begin() + kHeaderSize, action.reply.end());
  auto decoded = DecodeFrame(body);
  ASSERT_TRUE(AsDecoded(decoded));
  EXPECT_EQ(AsDecoded(decoded)->frame.command, 172);
  EXPECT_EQ(AsDecoded(decoded)->frame.data, (Bytes{0, 0, 0, 26}));
  EXPECT_EQ(session.frames(), 1u);
}

// Damaged streams: valid messages with bytes changed, cut or added. The
// session answers each complete message with a well-formed reply or none,
// and after a close it answers nothing.
TEST(HartIpSession, DamagedStreamsGetWellFormedAnswers) {
  const std::vector<Bytes> seeds = {Initiate(1, 30000), Req(MessageId::KeepAlive, 2),
                                    Pdu(3, RequestFrame(172, {0, 26})), Pdu(4, RequestFrame(0)),
                                    Req(MessageId::SessionClose, 5)};
  std::mt19937 rng(20261213);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  SessionLimits limits;
  limits.max_message_size = 64;
  for (int round = 0; round < 2000; ++round) {
    EchoDevice device;
    SessionSlots slots(1);
    ServerSession session(device, slots, limits);
    StreamReader reader(limits.max_message_size);
    Bytes stream;
    for (int i = 0; i < 6; ++i) {
      Bytes m = seeds[pick(seeds.size())];
      switch (pick(4)) {
        case 0: m[pick(m.size())] = static_cast<std::uint8_t>(rng()); break;
        case 1: m.resize(pick(m.size()) + 1); break;
        case 2: m.insert(m.begin() + static_cast<std::ptrdiff_t>(pick(m.size())), static_cast<std::uint8_t>(rng())); break;
        default: break;
      }
      stream.insert(stream.end(), m.begin(), m.end());
    }
    reader.Append(stream);
    while (auto next = reader.Take()) {
      const bool was_closed = session.state() == State::Closed;
      auto action = session.Handle(*next);
      if (was_closed) {
        ASSERT_TRUE(action.reply.empty());
        if (next->problem) break;  // the reader stays at that header
        continue;
      }
      if (action.reply.empty()) continue;
      ASSERT_GE(action.reply.size(), kHeaderSize);
      auto h = DecodeHeader(std::span<const std::uint8_t, kHeaderSize>(action.reply.data(), kHeaderSize));
      ASSERT_EQ(h.version, kVersion);
      ASSERT_EQ(h.byte_count, action.reply.size());
      ASSERT_EQ(h.sequence, next->message.header.sequence);
      ASSERT_NE(h.message_type, static_cast<std::uint8_t>(MessageType::Request));
      if (next->problem) {
        ASSERT_TRUE(action.close);
        break;  // nothing after a header the stream cannot be followed past
      }
    }
    session.End();
    ASSERT_EQ(slots.used(), 0u);
  }
}

}  // namespace
}  // namespace vlk::hart::ip
