/*
 * Tests ServerSession by feeding it messages cut from a byte stream by StreamReader and checking
 * the Action that Handle returns: the reply bytes, whether to close, and whether the link must be
 * secured. EchoDevice stands in for the field device and records every frame passed to it.
 * SessionSlots counts sessions across connections, so each test checks that a session takes a slot
 * on a successful initiate and gives it back on End, SecuringFailed or a refusal. The table-driven
 * test steps one session through a list of messages, while the later tests cover the timer clamp,
 * version 2 securing, UDP repeats, Direct PDU runs, the audit log and randomly damaged streams.
 */
#include "hart/ip/session.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/hartip/fakes.h"

namespace vlk::hart::ip {
namespace {

using namespace testing;
using State = ServerSession::State;

// Message ids as they appear in reply headers, compared against h.message_id and used to build raw
// messages.
constexpr std::uint8_t kInit = 0, kClose = 1, kKeep = 2, kPdu = 3, kDirect = 4, kAudit = 5;

// What one message should bring back.
struct Expect {
  // Reply message type expected: Response or Nak.
  MessageType type;
  std::uint8_t id;
  std::uint8_t status;
  std::uint16_t seq;
};

// One message fed to the session and what must follow: the reply header if any, whether the action
// closes, and the session state afterwards.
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
  // Makes EchoDevice give no answer, for PDUs that must come back with no reply.
  bool silent_device = false;
  // Delay set on EchoDevice before it replies; one case uses kFskReplyTimeoutMicros so the reply
  // comes too late.
  std::int64_t device_delay_micros = 0;
};

// Wraps a HART frame in a token-passing PDU request with the given sequence number.
Bytes Pdu(std::uint16_t seq, Bytes frame) {
  return Req(MessageId::TokenPassingPdu, seq, std::move(frame));
}

// Drops the last two bytes, so the frame is shorter than its own contents require; the table
// expects kTooFewDataBytes for it.
Bytes Truncated() {
  auto f = RequestFrame(172, {0, 26});
  f.resize(f.size() - 2);
  return f;
}
// Changes the last byte of a valid frame; the table expects the PDU carrying it to be refused with
// kInvalidSelection.
Bytes BadChecksum() {
  auto f = RequestFrame(172, {0, 26});
  f.back() ^= 0x5A;
  return f;
}
// A well-formed frame of the reply kind, so a request carrying it is refused although it decodes.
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
// Initiate with sequence 1 and a 30000 ms timer, inside every limit used here, so it succeeds and
// leaves the session Open; many cases start with it.
const Step kOpen{Initiate(1, 30000), Expect{R, kInit, status::kSuccess, 1}};

TEST(HartIpSession, AnswersEveryRequestAsTheTableSays) {
  // A step that gets no reply, closes the connection and leaves the session Closed; Ended fills in
  // the message.
  const Step ended{{}, std::nullopt, true, State::Closed};
  auto Ended = [&](Bytes in) {
    Step s = ended;
    s.in = std::move(in);
    return s;
  };
  // Each case runs on a fresh device, slot pool and session. A step's `after` defaults to Open, so
  // only changes of state are spelled out.
  const Case cases[] = {
      {"initiate, keep-alive, PDU, close",
       {kOpen,
        {Req(MessageId::KeepAlive, 2), Expect{R, kKeep, status::kSuccess, 2}},
        {Pdu(3, RequestFrame(0)), Expect{R, kPdu, status::kSuccess, 3}},
        {Req(MessageId::SessionClose, 4), Expect{R, kClose, status::kSuccess, 4}, true, State::Closed}}},
      {"secondary master", {{Initiate(9, 30000, 0), Expect{R, kInit, status::kSuccess, 9}}}},
      {"timer under the minimum is raised", {{Initiate(1, 10), Expect{R, kInit, status::kSetToNearest, 1}}}},
      {"timer over the maximum is lowered", {{Initiate(1, 0xFFFFFFFF), Expect{R, kInit, status::kSetToNearest, 1}}}},
      {"initiate with four body bytes",
       {{Req(MessageId::SessionInitiate, 1, {1, 0, 0, 0}), Expect{R, kInit, status::kTooFewDataBytes, 1}, false,
         State::AwaitingInitiate},
        {Initiate(2, 30000), Expect{R, kInit, status::kSuccess, 2}}}},
      {"initiate with six body bytes", {Ended(Req(MessageId::SessionInitiate, 1, {1, 0, 0, 0x75, 0x30, 0}))}},
      {"unknown master type",
       {{Initiate(1, 30000, 2), Expect{R, kInit, status::kInvalidSelection, 1}, false, State::AwaitingInitiate}}},
      {"second initiate on an open session", {kOpen, {Initiate(2, 5000), Expect{R, kInit, status::kSessionState, 2}}}},
      {"PDU before initiate", {Ended(Pdu(5, RequestFrame(0)))}},
      {"keep-alive before initiate", {Ended(Req(MessageId::KeepAlive, 5))}},
      {"Direct PDU before initiate", {Ended(Req(MessageId::DirectPdu, 5, {0, 0, 0, 0, 0}))}},
      {"session close before initiate",
       {{Req(MessageId::SessionClose, 5), Expect{R, kClose, status::kSuccess, 5}, true, State::Closed}}},
      {"keep-alive with a body", {kOpen, Ended(Req(MessageId::KeepAlive, 2, {0}))}},
      {"session close with a body", {kOpen, Ended(Req(MessageId::SessionClose, 2, {0}))}},
      {"all sessions in use",
       {{Initiate(1, 30000), Expect{R, kInit, status::kAllSessionsInUse, 1}, true, State::Closed}},
       2},
      {"version 0",
       {kOpen, {{0, 0, 2, 0, 0, 7, 0, 8}, Expect{N, kKeep, status::kVersionNotSupported, 7}, true, State::Closed}}},
      {"version 2 in a version 1 session", {kOpen, Ended({2, 0, 2, 0, 0, 7, 0, 8})}},
      {"version 3 before a session",
       {{{3, 0, 2, 0, 0, 7, 0, 8}, Expect{N, kKeep, status::kVersionNotSupported, 7}, true, State::Closed}}},
      {"byte count under the header",
       {kOpen, {{1, 0, 2, 0, 0, 7, 0, 3}, Expect{N, kKeep, status::kTooFewDataBytes, 7}, true, State::Closed}}},
      {"byte count over the limit",
       {kOpen, {{1, 0, 3, 0, 0, 7, 0x40, 0x00}, Expect{N, kPdu, status::kTooLarge, 7}, true, State::Closed}}},
      {"a response sent as a request", {kOpen, Ended(Msg(R, kKeep, 2))}},
      {"a NAK before a session", {Ended(Msg(N, kKeep, 2))}},
      {"reserved bits of the message type", {kOpen, Ended(Msg(static_cast<MessageType>(0x10), kKeep, 2))}},
      {"unknown message id",
       {kOpen,
        {Msg(MessageType::Request, 42, 2), Expect{N, 42, status::kNotImplemented, 2}},
        {Req(MessageId::KeepAlive, 3), Expect{R, kKeep, status::kSuccess, 3}}}},
      {"audit log in a version 1 session",
       {kOpen, {Req(MessageId::ReadAuditLog, 2, {0, 1}), Expect{N, kAudit, status::kNotImplemented, 2}}}},
      {"PDU with an empty body", {kOpen, {Pdu(2, {}), Expect{R, kPdu, status::kTooFewDataBytes, 2}}}},
      {"PDU with a frame cut short", {kOpen, {Pdu(2, Truncated()), Expect{R, kPdu, status::kTooFewDataBytes, 2}}}},
      {"PDU with a bad checksum", {kOpen, {Pdu(2, BadChecksum()), Expect{R, kPdu, status::kInvalidSelection, 2}}}},
      {"PDU carrying a reply frame", {kOpen, {Pdu(2, ReplyFrame()), Expect{R, kPdu, status::kInvalidSelection, 2}}}},
      {"Direct PDU cut short",
       {kOpen, {Req(MessageId::DirectPdu, 2, {0, 0, 0, 1, 4, 9}), Expect{R, kDirect, status::kTooFewDataBytes, 2}}}},
      {"Direct PDU without a command",
       {kOpen, {Req(MessageId::DirectPdu, 2, {0, 0}), Expect{R, kDirect, status::kTooFewDataBytes, 2}}}},
      {"PDU the device does not answer", {kOpen, {Pdu(2, RequestFrame(1)), std::nullopt}}, 0, true},
      {"device reply later than a master waits",
       {kOpen, {Pdu(2, RequestFrame(1)), std::nullopt}},
       0,
       false,
       kFskReplyTimeoutMicros},
  };
  // These limits let a 10 ms timer be raised to 100, 0xFFFFFFFF be lowered to 60000, and 30000
  // pass unchanged. Until an initiate succeeds, idle_limit is initiate_timeout.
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
    // Takes slots as if other connections held them; with both of the 2 taken, the initiate gets
    // kAllSessionsInUse.
    for (std::size_t i = 0; i < c.slots_taken; ++i) ASSERT_TRUE(slots.Acquire());
    ServerSession session(device, slots, limits);
    StreamReader reader(limits.max_message_size);
    EXPECT_EQ(session.idle_limit(), limits.initiate_timeout);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      reader.Append(step.in);
      // Each step's bytes hold exactly one whole message, so Take must yield it at once.
      auto next = reader.Take();
      ASSERT_TRUE(next);
      auto action = session.Handle(*next);
      if (!step.reply) {
        EXPECT_TRUE(action.reply.empty());
      } else {
        ASSERT_GE(action.reply.size(), kHeaderSize);
        auto h = DecodeHeader(std::span<const std::uint8_t, kHeaderSize>(action.reply.data(), kHeaderSize));
        // A request version below kVersion is answered in kVersion, and one above kVersion2 in
        // kVersion2; for example, the version 0 and version 3 cases both get a Nak, each in the
        // nearest supported version.
        EXPECT_EQ(h.version, std::clamp<std::uint8_t>(step.in[0], kVersion, kVersion2));
        EXPECT_EQ(h.message_type, static_cast<std::uint8_t>(step.reply->type));
        EXPECT_EQ(h.message_id, step.reply->id);
        EXPECT_EQ(h.status, step.reply->status) << StatusText(h.status);
        EXPECT_EQ(h.sequence, step.reply->seq);
        // byte_count covers the whole reply, header included.
        EXPECT_EQ(h.byte_count, action.reply.size());
      }
      EXPECT_EQ(action.close, step.close);
      EXPECT_EQ(session.state(), step.after) << ToString(session.state());
    }
    session.End();
    // End must give back any slot this session took, leaving only those the case took beforehand.
    EXPECT_EQ(slots.used(), c.slots_taken) << "a session keeps its slot after it ended";
  }
}

// The requested timer is clamped into [100, 60000] ms. The reply echoes the value actually set,
// and its status is kSetToNearest whenever that value differs from the request; for example, 99
// becomes 100 and 60001 becomes 60000.
TEST(HartIpSession, ClampsTheTimerAndEchoesWhatItSet) {
  struct Case {
    std::uint32_t asked;
    std::uint32_t set;
    std::uint8_t status;
  };
  // 0 asks for no timer: the longest there is.
  const Case cases[] = {{0, 60000, status::kSetToNearest},    {1, 100, status::kSetToNearest},
                        {99, 100, status::kSetToNearest},     {100, 100, status::kSuccess},
                        {30000, 30000, status::kSuccess},     {60000, 60000, status::kSuccess},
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
    // A successful initiate's reply is the header plus the session parameter body; byte 3 of the
    // reply is the header's status, as the check reads it.
    ASSERT_EQ(action.reply.size(), kHeaderSize + kSessionBodySize);
    EXPECT_EQ(action.reply[3], c.status);
    auto params = DecodeSessionParams(std::span(action.reply).subspan(kHeaderSize));
    ASSERT_TRUE(params);
    EXPECT_EQ(params->inactivity_timer_ms, c.set);
    EXPECT_EQ(session.idle_limit(), std::chrono::milliseconds(c.set));
    // The single slot is taken once the initiate is accepted.
    EXPECT_EQ(slots.used(), 1u);
  }
}

// One message through a session; the reply's header (nothing: no reply).
std::optional<Header> Send(ServerSession& session, const Bytes& message, ServerSession::Action* out = nullptr) {
  StreamReader reader;
  reader.Append(message);
  auto next = reader.Take();
  // A missing message is recorded as a failure but returns nothing, so the calling test can go on.
  EXPECT_TRUE(next);
  if (!next) return std::nullopt;
  auto action = session.Handle(*next);
  // Copies the whole action for callers that also check close, secure or the reply body.
  if (out) *out = action;
  if (action.reply.empty()) return std::nullopt;
  return DecodeHeader(std::span<const std::uint8_t, kHeaderSize>(action.reply.data(), kHeaderSize));
}

// Covers the version 2 rules: whether version 2 is offered at all, whether version 1 is still
// allowed, and the securing handshake that must finish before requests reach the device.
TEST(HartIpSession, VersionTwoIsSecuredBeforeItTakesRequests) {
  EchoDevice device;
  SessionSlots slots(1);
  SessionSetup secure;
  secure.v2_available = true;
  {
    SCOPED_TRACE("no keys: security not initialized, and version 1 still open");
    // Without v2_available, a version 2 initiate is answered in version 2 with
    // kSecurityNotInitialized and leaves the session waiting, so a version 1 initiate still
    // succeeds afterwards.
    ServerSession session(device, slots, {});
    auto h = Send(session, Initiate(1, 30000, 1, kVersion2));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, status::kSecurityNotInitialized);
    EXPECT_EQ(h->version, kVersion2);
    EXPECT_EQ(session.state(), State::AwaitingInitiate);
    EXPECT_EQ(Send(session, Initiate(2, 30000))->status, status::kSuccess);
  }
  {
    SCOPED_TRACE("version 1 where only 2 is served");
    SessionSetup v2_only = secure;
    // With version 1 switched off, a version 1 initiate is refused with kVersionNotSupported, and
    // the connection is closed.
    v2_only.v1_allowed = false;
    ServerSession session(device, slots, {}, v2_only);
    ServerSession::Action a;
    auto h = Send(session, Initiate(1, 30000), &a);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, status::kVersionNotSupported);
    EXPECT_TRUE(a.close);
    EXPECT_EQ(session.state(), State::Closed);
  }
  // Version 2 succeeds, while version 3 is answered in version 2 with kVersionNotSupported. Both
  // still ask for securing and move to Securing.
  for (std::uint8_t version : {kVersion2, std::uint8_t{3}}) {
    SCOPED_TRACE(version);
    ServerSession session(device, slots, {}, secure);
    ServerSession::Action a;
    auto h = Send(session, Initiate(1, 30000, 1, version), &a);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, version == kVersion2 ? status::kSuccess : status::kVersionNotSupported);
    EXPECT_EQ(h->version, kVersion2);
    EXPECT_TRUE(a.secure);
    EXPECT_EQ(session.state(), State::Securing);
    // While securing, the session still uses the shorter initiate timeout rather than the
    // requested 30000 ms.
    EXPECT_EQ(session.idle_limit(), SessionLimits{}.initiate_timeout);
    // Nothing in the clear reaches the device before the handshake is done.
    EXPECT_FALSE(Send(session, Req(MessageId::TokenPassingPdu, 2, RequestFrame(1), kVersion2)));
    EXPECT_EQ(session.state(), State::Securing);
    // Secured ends the handshake and records the client identity; only after this are PDUs passed
    // to the device.
    session.Secured("client-0001");
    EXPECT_EQ(session.identity(), "client-0001");
    h = Send(session, Req(MessageId::TokenPassingPdu, 3, RequestFrame(1), kVersion2));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, status::kSuccess);
    EXPECT_EQ(h->version, kVersion2);
    // The audit log: two bytes exactly.
    EXPECT_EQ(Send(session, Req(MessageId::ReadAuditLog, 4, {0, 1}, kVersion2))->status, status::kSuccess);
    // A one-byte audit body gets kTooFewDataBytes, while two bytes succeed.
    EXPECT_EQ(Send(session, Req(MessageId::ReadAuditLog, 5, {0}, kVersion2))->status, status::kTooFewDataBytes);
    EXPECT_FALSE(Send(session, Req(MessageId::TokenPassingPdu, 6, RequestFrame(1), kVersion)));
    EXPECT_EQ(session.state(), State::Closed) << "a version 1 message ends a version 2 session";
  }
  // One PDU reached the device in each of the two loop runs, the one sent after Secured; the PDU
  // sent during Securing never did.
  EXPECT_EQ(device.frames().size(), 2u);
  // SecuringFailed closes the session and frees its slot, leaving none in use.
  ServerSession failed(device, slots, {}, secure);
  Send(failed, Initiate(1, 30000, 1, kVersion2));
  failed.SecuringFailed();
  EXPECT_EQ(failed.state(), State::Closed);
  EXPECT_EQ(slots.used(), 0u);
}

// Over UDP, a request with the same sequence number as the last one gets the stored reply back and
// is not run on the device again.
TEST(HartIpSession, UdpAnswersARepeatedRequestWithoutAskingTheDeviceAgain) {
  EchoDevice device;
  SessionSlots slots(1);
  SessionSetup udp;
  udp.carrier = Carrier::Udp;
  ServerSession session(device, slots, {}, udp);
  ServerSession::Action first, again;
  Send(session, Initiate(1, 30000));
  // The resent initiate with the same sequence number is answered with success instead of the
  // kSessionState error an open session gives a new initiate.
  EXPECT_EQ(Send(session, Initiate(1, 30000))->status, status::kSuccess) << "a resent initiate is no second one";
  const Bytes pdu = Pdu(2, RequestFrame(kEchoWriteCommand, {7}));
  Send(session, pdu, &first);
  Send(session, pdu, &again);
  EXPECT_EQ(again.reply, first.reply);
  // The same PDU twice gives identical replies, yet only one frame reached the device.
  EXPECT_EQ(device.frames().size(), 1u);
  // Another sequence number is another request.
  Send(session, Pdu(3, RequestFrame(kEchoWriteCommand, {7})));
  EXPECT_EQ(device.frames().size(), 2u);
  // Over TCP nothing is repeated by the network: every request is carried out.
  ServerSession tcp(device, slots, {});
  session.End();
  Send(tcp, Initiate(1, 30000));
  Send(tcp, pdu);
  Send(tcp, pdu);
  // Over TCP both copies run, adding two frames to the earlier two.
  EXPECT_EQ(device.frames().size(), 4u);
}

// A Direct PDU holds a list of commands, each with data. The session runs them one by one and
// returns one result per command run, stopping early when the reply would grow too large or the
// device stays silent.
TEST(HartIpSession, DirectPduRunsEachCommandAndStopsWhereItMust) {
  struct Case {
    const char* name;
    DirectRequest request;
    std::uint8_t status;
    std::vector<DirectResult> results;
    std::size_t device_frames;  // after the probe for the device's address
  };
  const Bytes big(200, 0x5A);
  // In the first case 0x0123 is the command above 255, and all three commands run. In the second,
  // four 200-byte results fill the reply, so the fifth command never runs and the status is
  // kSetToNearest.
  const Case cases[] = {
      {"three commands, one above 255",
       {{{1, {}}, {kEchoWriteCommand, {1, 2}}, {0x0123, {9}}}},
       status::kSuccess,
       {{1, 0, {}}, {kEchoWriteCommand, 0, {1, 2}}, {0x0123, 0, {9}}},
       3},
      {"the reply would not fit after four large ones",
       {{{1, big}, {2, big}, {3, big}, {4, big}, {5, {}}}},
       status::kSetToNearest,
       {{1, 0, big}, {2, 0, big}, {3, 0, big}, {4, 0, big}},
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EchoDevice device;
    SessionSlots slots(1);
    ServerSession session(device, slots, {});
    Send(session, Initiate(1, 30000));
    ServerSession::Action a;
    auto h = Send(session, Req(MessageId::DirectPdu, 2, EncodeDirectRequest(c.request)), &a);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, c.status);
    auto reply = DecodeDirectReply(std::span(a.reply).subspan(kHeaderSize));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->results, c.results);
    // The extra frame counted here is the probe for the device's address.
    EXPECT_EQ(device.frames().size(), 1 + c.device_frames);
  }
  // A command whose data would not fit a frame: nothing is run.
  EchoDevice device;
  SessionSlots slots(1);
  ServerSession session(device, slots, {});
  Send(session, Initiate(1, 30000));
  // 254 data bytes do not fit a frame, so the whole request is refused before any command runs,
  // and the device sees no frame at all, not even the probe.
  DirectRequest too_long{{{1, {}}, {0x0200, Bytes(254, 0)}}};
  EXPECT_EQ(Send(session, Req(MessageId::DirectPdu, 2, EncodeDirectRequest(too_long)))->status,
            status::kInvalidSelection);
  EXPECT_TRUE(device.frames().empty());
  // A silent device: the run stops at the first command, with what came.
  Send(session, Req(MessageId::DirectPdu, 3, EncodeDirectRequest({{{1, {}}}})));
  device.silent = true;
  ServerSession::Action a;
  // With the device silent, the first command gets no answer, so no result comes back and the
  // status is kSetToNearest.
  EXPECT_EQ(Send(session, Req(MessageId::DirectPdu, 4, EncodeDirectRequest({{{1, {}}, {2, {}}}})), &a)->status,
            status::kSetToNearest);
  EXPECT_TRUE(DecodeDirectReply(std::span(a.reply).subspan(kHeaderSize))->results.empty());
}

TEST(HartIpSession, AuditRecordsEverySessionAndEveryRefusedInitiate) {
  EchoDevice device;
  SessionSlots slots(1);
  // The clock the audit log reads; moving it by 42 sets the gap between connect and disconnect.
  std::uint64_t now = 1'000'000;
  AuditLog log([&] { return now; });
  SessionSetup setup;
  setup.audit = &log;
  setup.ends.ipv4 = {192, 0, 2, 7};
  setup.ends.client_port = 50123;
  setup.ends.server_port = 5094;
  {
    ServerSession session(device, slots, {}, setup);
    Send(session, Initiate(1, 30000));
    Send(session, Pdu(2, RequestFrame(1)));
    Send(session, Pdu(3, RequestFrame(kEchoWriteCommand, {1})));
    Send(session, Req(MessageId::DirectPdu, 4, EncodeDirectRequest({{{1, {}}}})));
    // A record exists as soon as the session opens, and it stays open until End.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.at(0).open());
    now += 42;
    // Ending with TimedOut is what sets kTimedOut in the record.
    session.End(ServerSession::Ending::TimedOut);
  }
  {
    ServerSession refused(device, slots, {}, setup);
    // An initiate refused for its master type still leaves a record, marked kBadInitiate, whose
    // disconnect time equals its connect time.
    Send(refused, Initiate(1, 30000, 7));  // master type 7
    // A version 2 session secured with an identity leaves a record with status 0, with neither
    // kInsecure nor any other flag.
    ServerSession secured(device, slots, {}, [&] {
      auto s = setup;
      s.v2_available = true;
      return s;
    }());
    Send(secured, Initiate(1, 30000, 1, kVersion2));
    secured.Secured("client-0001");
    secured.End();
  }
  ASSERT_EQ(log.size(), 3u);
  const AuditRecord& first = log.at(0);
  EXPECT_EQ(first.ipv4, (std::array<std::uint8_t, 4>{192, 0, 2, 7}));
  EXPECT_EQ(first.client_port, 50123);
  EXPECT_EQ(first.connect_time, 1'000'000u);
  EXPECT_EQ(first.disconnect_time, 1'000'042u);
  // The echo write command sets kWritesOccurred and raises the configuration change count from 0
  // to 1. The session also timed out and was never secured.
  EXPECT_EQ(first.status, audit::kInsecure | audit::kTimedOut | audit::kWritesOccurred) << first.StatusText();
  EXPECT_EQ(first.start_config_changes, 0);
  EXPECT_EQ(first.end_config_changes, 1);
  // Four messages were handled in this session, yet only three are counted, on both the request
  // and the response side.
  EXPECT_EQ(first.request_count, 3u);
  EXPECT_EQ(first.response_count, 3u);
  EXPECT_EQ(log.at(1).status, audit::kInsecure | audit::kBadInitiate) << log.at(1).StatusText();
  EXPECT_EQ(log.at(1).disconnect_time, log.at(1).connect_time);
  EXPECT_EQ(log.at(2).status, 0) << log.at(2).StatusText();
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
  // The device receives the frame exactly as the PDU carried it.
  EXPECT_EQ(device.frames()[0], frame);
  Bytes body(action.reply.begin() + kHeaderSize, action.reply.end());
  auto decoded = DecodeFrame(body);
  ASSERT_TRUE(AsDecoded(decoded));
  EXPECT_EQ(AsDecoded(decoded)->frame.command, 172);
  // The echoed data comes back two bytes longer than the request's {0, 26}, with two zero bytes in
  // front.
  EXPECT_EQ(AsDecoded(decoded)->frame.data, (Bytes{0, 0, 0, 26}));
  EXPECT_EQ(session.frames(), 1u);
}

// Damaged streams: valid messages with bytes changed, cut or added. The
// session answers each complete message with a well-formed reply or none,
// and after a close it answers nothing.
TEST(HartIpSession, DamagedStreamsGetWellFormedAnswers) {
  // Five valid messages serve as seeds. Each round joins six of them, each possibly damaged, into
  // one stream.
  const std::vector<Bytes> seeds = {Initiate(1, 30000), Req(MessageId::KeepAlive, 2),
                                    Pdu(3, RequestFrame(172, {0, 26})), Pdu(4, RequestFrame(0)),
                                    Req(MessageId::SessionClose, 5)};
  // A fixed seed, so a failing round repeats on every run.
  std::mt19937 rng(20261213);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  SessionLimits limits;
  // A small message size limit means a damaged byte count is refused quickly instead of leaving
  // the reader waiting for thousands of bytes.
  limits.max_message_size = 64;
  for (int round = 0; round < 2000; ++round) {
    EchoDevice device;
    SessionSlots slots(1);
    ServerSession session(device, slots, limits);
    StreamReader reader(limits.max_message_size);
    Bytes stream;
    for (int i = 0; i < 6; ++i) {
      Bytes m = seeds[pick(seeds.size())];
      // The mutations are: overwrite one byte, cut the message to between 1 byte and its full
      // length, insert a random byte, or leave it unchanged.
      switch (pick(4)) {
        case 0: m[pick(m.size())] = static_cast<std::uint8_t>(rng()); break;
        case 1: m.resize(pick(m.size()) + 1); break;
        case 2:
          m.insert(m.begin() + static_cast<std::ptrdiff_t>(pick(m.size())), static_cast<std::uint8_t>(rng()));
          break;
        default: break;
      }
      stream.insert(stream.end(), m.begin(), m.end());
    }
    reader.Append(stream);
    while (auto next = reader.Take()) {
      const bool was_closed = session.state() == State::Closed;
      auto action = session.Handle(*next);
      // Once the session is closed, every later message must get no reply at all.
      if (was_closed) {
        ASSERT_TRUE(action.reply.empty());
        if (next->problem) break;  // the reader stays at that header
        continue;
      }
      if (action.reply.empty()) continue;
      ASSERT_GE(action.reply.size(), kHeaderSize);
      auto h = DecodeHeader(std::span<const std::uint8_t, kHeaderSize>(action.reply.data(), kHeaderSize));
      // Every reply must be well formed: a supported version, a byte count equal to its length,
      // the request's sequence number, and never of the request type.
      ASSERT_TRUE(h.version == kVersion || h.version == kVersion2);
      ASSERT_EQ(h.byte_count, action.reply.size());
      ASSERT_EQ(h.sequence, next->message.header.sequence);
      ASSERT_NE(h.message_type, static_cast<std::uint8_t>(MessageType::Request));
      if (next->problem) {
        // A message the reader flags as a problem must close the connection whenever it gets a
        // reply.
        ASSERT_TRUE(action.close);
        break;  // nothing after a header the stream cannot be followed past
      }
    }
    session.End();
    // Every round must end with the slot given back, whatever the stream did to the session.
    ASSERT_EQ(slots.used(), 0u);
  }
}

}  // namespace
}  // namespace vlk::hart::ip
