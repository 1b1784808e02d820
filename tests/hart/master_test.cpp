/*
 * Drives Master against a scripted FakeTransport: each request sent is recorded and decoded, and
 * the next queued maker turns it into reply bytes or into nothing. Makers build proper replies,
 * lost ones, replies damaged after encoding and replies with a changed field encoded anew. The
 * tests check that the first exchange is command 0 at the polling address, whose reply supplies
 * the identity and long address for later commands; that bad or comm-error replies are retried up
 * to kMaxAttempts; how preamble counts are chosen; how transport failures are reported; and the
 * FSK time estimate.
 */
#include "hart/master.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "hart/protocol.h"

namespace vlk::hart {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The device id carried in the last three bytes of IdentityData, 0x01 0xE2 0x40.
constexpr std::uint32_t kId = 0x01E240;

// A command 0 reply: two status bytes of 0, then twelve data bytes holding manufacturer 0x11,
// device type 0x1F, the preambles the device wants in requests, and kId last; (1 << 3) places
// hardware revision 1 above three low bits, as the first test checks.
Bytes IdentityData(std::uint8_t preambles = 5) {
  return {0, 0, 254, 0x11, 0x1F, preambles, 5, 1, 1, (1 << 3) | 0, 0, 0x01, 0xE2, 0x40};
}

// A transport whose device answers from a queue of reply makers; records what
// was sent.
class FakeTransport final : public ITransport {
 public:
  using Maker = std::function<std::optional<Bytes>(const Frame& request)>;
  // The second traits field says whether the link needs preambles; Exchange decodes requests by
  // the same rule.
  explicit FakeTransport(bool preambles = false) { traits_ = {"fake", preambles}; }
  const TransportTraits& traits() const override { return traits_; }
  std::optional<Bytes> Exchange(std::span<const std::uint8_t> request) override {
    // Every request is recorded first, even one that fails to decode or meets an empty queue.
    sent.emplace_back(request.begin(), request.end());
    auto d = DecodeFrame(request, {.require_preambles = traits_.needs_preambles});
    // An undecodable request or an empty queue returns nothing, which Master meets like a lost
    // reply; so an empty queue makes every attempt fail.
    if (!AsDecoded(d)) return std::nullopt;
    if (queue.empty()) return std::nullopt;
    auto maker = queue.front();
    queue.pop_front();
    return maker(AsDecoded(d)->frame);
  }

  std::deque<Maker> queue;
  std::vector<Bytes> sent;

 private:
  TransportTraits traits_;
};

// The proper reply to a request.
FakeTransport::Maker Answer(Bytes data, std::size_t preambles = 0) {
  // Copies the request's address and command into the reply, so Master's checks on the reply pass
  // unless a maker changes them.
  return [data, preambles](const Frame& req) -> std::optional<Bytes> {
    Frame r;
    r.kind = FrameKind::Reply;
    r.address = req.address;
    r.command = req.command;
    r.data = data;
    return EncodeFrame(r, preambles);
  };
}

FakeTransport::Maker Lost() {
  return [](const Frame&) -> std::optional<Bytes> { return std::nullopt; };
}

// A proper reply changed by `edit` (checksum left as it was).
FakeTransport::Maker Broken(Bytes data, std::function<void(Bytes&)> edit) {
  return [data, edit](const Frame& req) -> std::optional<Bytes> {
    // Starts from the proper reply so the damage is the only difference.
    auto bytes = *Answer(data)(req);
    edit(bytes);
    return bytes;
  };
}

FakeTransport::Maker Changed(Bytes data, std::function<void(Frame&)> change) {
  // The frame is changed before encoding, so the checksum fits and the reply fails only on its
  // content; it is encoded without preambles.
  return [data, change](const Frame& req) -> std::optional<Bytes> {
    Frame r;
    r.kind = FrameKind::Reply;
    r.address = req.address;
    r.command = req.command;
    r.data = data;
    change(r);
    return EncodeFrame(r);
  };
}

TEST(MasterTest, ConnectsByPollingAddressThenUsesTheLongAddress) {
  auto t = std::make_shared<FakeTransport>();
  // Polling address 3 shows in the first request's address byte as 0x83, the primary-master bit
  // over 3, with checksum 0x02 ^ 0x83 = 0x81.
  Master m(t, {.polling_address = 3});
  t->queue = {Answer(IdentityData()), Answer({0, 0, 0x2D})};
  // Transact on an unconnected master connects first with command 0, so two requests go out for
  // one call.
  auto ex = m.Transact(1, {});
  ASSERT_TRUE(ex.ok()) << ex.problem;
  ASSERT_EQ(t->sent.size(), 2u);
  EXPECT_EQ(t->sent[0], (Bytes{0x02, 0x83, 0x00, 0x00, 0x81}));
  // std::get throws if the sent bytes do not decode, which fails the test.
  auto second = std::get<Decoded>(DecodeFrame(t->sent[1])).frame;
  EXPECT_TRUE(second.address.is_long());
  EXPECT_EQ(second.address.manufacturer_id, 0x11);
  EXPECT_EQ(second.address.device_type, 0x1F);
  EXPECT_EQ(second.address.device_id, kId);
  ASSERT_TRUE(m.identity());
  EXPECT_EQ(m.identity()->device_id, kId);
  EXPECT_EQ(m.identity()->hardware_revision, 1);
  // Command 0 always goes by polling address.
  t->queue = {Answer(IdentityData())};
  ASSERT_TRUE(m.Transact(0, {}).ok());
  EXPECT_FALSE(std::get<Decoded>(DecodeFrame(t->sent.back())).frame.address.is_long());
}

// Each kind of bad reply is tried again and the good one after it is taken.
TEST(MasterTest, RetriesBadRepliesAndAcceptsTheNextGoodOne) {
  // Two status bytes of 0 and one byte of data.
  const Bytes data{0, 0, 0x2D};
  struct Case {
    const char* name;
    FakeTransport::Maker bad;
    const char* problem;
  };
  const Case cases[] = {
      {"lost", Lost(), "no reply"},
      {"checksum", Broken(data, [](Bytes& b) { b.back() ^= 1; }), "checksum"},
      {"truncated", Broken(data, [](Bytes& b) { b.pop_back(); }), "truncated"},
      {"other command", Changed(data, [](Frame& f) { f.command = 2; }), "command 2"},
      {"other device", Changed(data, [](Frame& f) { f.address.device_id = 7; }), "reply from"},
      {"short frame to a long request", Changed(data, [](Frame& f) { f.address = Address::Short(0); }), "short frame"},
      {"a request instead of a reply", Changed(data, [](Frame& f) { f.kind = FrameKind::Request; }),
       "request came back"},
      {"a burst frame instead of a reply", Changed(data, [](Frame& f) { f.kind = FrameKind::Burst; }),
       "burst frame came back"},
      {"the other master", Changed(data, [](Frame& f) { f.address.primary_master = false; }), "other master"},
  };
  // Each case gets a new transport and master, so no state carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = std::make_shared<FakeTransport>();
    Master m(t);
    t->queue = {Answer(IdentityData())};
    ASSERT_TRUE(m.Connect().ok());
    // All attempts bad: the problem of the last one is reported.
    t->queue = {c.bad, c.bad, c.bad};
    auto failed = m.Transact(1, {});
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.attempts, kMaxAttempts);
    EXPECT_NE(failed.problem.find(c.problem), std::string::npos) << failed.problem;
    // One bad, then good.
    t->queue = {c.bad, Answer(data)};
    auto ex = m.Transact(1, {});
    EXPECT_TRUE(ex.ok()) << ex.problem;
    EXPECT_EQ(ex.attempts, 2);
    EXPECT_EQ(ex.reply.data, data);
  }
}

TEST(MasterTest, CommErrorRepliesAreRetriedAndReportedWhenTheyPersist) {
  auto t = std::make_shared<FakeTransport>();
  Master m(t);
  // Three replies whose first byte has the comm-error bit set, after the identity reply.
  t->queue = {Answer(IdentityData()), Answer({0x88, 0}), Answer({0x88, 0}), Answer({0x88, 0})};
  ASSERT_TRUE(m.Connect().ok());
  auto ex = m.Transact(1, {});
  // When every attempt brings a comm error, the exchange still reports ok and hands back the last
  // reply for the caller to read its status.
  ASSERT_TRUE(ex.ok());
  EXPECT_EQ(ex.attempts, kMaxAttempts);
  EXPECT_TRUE(ex.reply.comm_error());
  EXPECT_EQ(ex.reply.comm_status(), kCommLongitudinalParity);
}

TEST(MasterTest, DataCheckRejectsShortReplies) {
  auto t = std::make_shared<FakeTransport>();
  Master m(t);
  t->queue = {Answer(IdentityData()), Answer({0, 0}), Answer({0, 0, 1})};
  ASSERT_TRUE(m.Connect().ok());
  // The check returns a reason to refuse a reply, or nullopt to accept it; the two-byte reply is
  // refused and retried, the three-byte one taken.
  auto ex = m.Transact(1, {}, [](const Frame& f) -> std::optional<std::string> {
    if (f.data.size() < 3) return "too short";
    return std::nullopt;
  });
  ASSERT_TRUE(ex.ok());
  EXPECT_EQ(ex.attempts, 2);
}

TEST(MasterTest, ConnectFailures) {
  {
    auto t = std::make_shared<FakeTransport>();
    Master m(t);
    // Nothing queued: every command 0 attempt goes unanswered and Transact never reaches command
    // 1.
    auto ex = m.Transact(1, {});
    EXPECT_FALSE(ex.ok());
    EXPECT_FALSE(m.connected());
    EXPECT_EQ(t->sent.size(), static_cast<std::size_t>(kMaxAttempts));  // only command 0 went out
    EXPECT_NE(ex.problem.find("connecting"), std::string::npos);
  }
  {
    auto t = std::make_shared<FakeTransport>();
    Master m(t);
    // An identity reply with only two bytes after the status, which fails the twelve-byte length
    // check.
    t->queue = {Answer({0, 0, 254, 0x11})};
    auto ex = m.Connect();
    EXPECT_FALSE(ex.ok());
    EXPECT_NE(ex.problem.find("command 0 reply carries 12 data bytes"), std::string::npos);
  }
  {
    auto t = std::make_shared<FakeTransport>();
    Master m(t);
    // A nonzero first status byte without the 0x80 bit is a response code, and this Connect fails
    // with it.
    t->queue = {Answer({16, 0})};
    EXPECT_FALSE(m.Connect().ok());
    EXPECT_FALSE(m.connected());
  }
  // Construction throws on a polling address above 63 and on a null transport.
  EXPECT_THROW(Master(std::make_shared<FakeTransport>(), {.polling_address = 64}), std::invalid_argument);
  EXPECT_THROW(Master(nullptr), std::invalid_argument);
}

TEST(MasterTest, PreamblesOnlyOnLinksThatNeedThem) {
  {
    auto t = std::make_shared<FakeTransport>(false);
    Master m(t);
    t->queue = {Answer(IdentityData())};
    ASSERT_TRUE(m.Connect().ok());
    // Without preambles the first byte sent is the short-request delimiter itself.
    EXPECT_EQ(t->sent[0][0], kRequestShort);
  }
  {
    auto t = std::make_shared<FakeTransport>(true);
    Master m(t);
    // IdentityData(7) asks for seven request preambles; the replies carry five because this link
    // requires them.
    t->queue = {Answer(IdentityData(7), 5), Answer({0, 0}, 5)};
    ASSERT_TRUE(m.Connect().ok());
    ASSERT_TRUE(m.Transact(38, {}).ok());
    auto first = std::get<Decoded>(DecodeFrame(t->sent[0]));
    EXPECT_EQ(first.preambles, kDefaultPreambles);
    // After command 0 the device's own request_preambles count.
    EXPECT_EQ(std::get<Decoded>(DecodeFrame(t->sent[1])).preambles, 7u);
    // A reply without preambles on such a link is refused.
    t->queue = {Answer({0, 0}, 0), Answer({0, 0}, 0), Answer({0, 0}, 0)};
    EXPECT_FALSE(m.Transact(38, {}).ok());
  }
  // Preambles the user asked for are kept, unless the device asks for more.
  for (std::uint8_t device : {7, 12}) {
    SCOPED_TRACE(device);
    auto t = std::make_shared<FakeTransport>(true);
    Master m(t, {.preambles = 10});
    t->queue = {Answer(IdentityData(device), 5), Answer({0, 0}, 5)};
    ASSERT_TRUE(m.Transact(38, {}).ok());
    EXPECT_EQ(std::get<Decoded>(DecodeFrame(t->sent[0])).preambles, 10u);
    // With 10 asked, a device wanting 7 still gets 10 and one wanting 12 gets 12.
    EXPECT_EQ(std::get<Decoded>(DecodeFrame(t->sent[1])).preambles, std::max<std::size_t>(10, device));
  }
  EXPECT_THROW(Master(std::make_shared<FakeTransport>(true), {.preambles = 21}), std::invalid_argument);
}

// A transport that says why nothing came: the master reports it, and a
// damaged reply as an error of the line.
TEST(MasterTest, ReportsWhyTheTransportBroughtNothing) {
  // Never answers; last_failure tells Master why, through the failure it was built with.
  class Silent final : public ITransport {
   public:
    explicit Silent(ExchangeFailure f) : failure_(std::move(f)) {}
    const TransportTraits& traits() const override { return traits_; }
    std::optional<Bytes> Exchange(std::span<const std::uint8_t>) override { return std::nullopt; }
    ExchangeFailure last_failure() const override { return failure_; }

   private:
    TransportTraits traits_{"silent", false};
    ExchangeFailure failure_;
  };
  // A failure flagged as a line error keeps its text as the problem, and all attempts are still
  // used.
  Master line_error(std::make_shared<Silent>(ExchangeFailure{true, "parity error in byte 3"}));
  auto ex = line_error.Connect();
  EXPECT_EQ(ex.outcome, Exchange::Outcome::LineError);
  EXPECT_EQ(ex.problem, "parity error in byte 3");
  EXPECT_EQ(ex.attempts, kMaxAttempts);
  // A default ExchangeFailure reads as plain silence, reported as no reply.
  Master silent(std::make_shared<Silent>(ExchangeFailure{}));
  ex = silent.Connect();
  EXPECT_EQ(ex.outcome, Exchange::Outcome::NoReply);
  EXPECT_EQ(ex.problem, "no reply");
}

TEST(FskTimingTest, EstimatesTheTimeOnTheLoop) {
  // 11 bits per byte at 1200 bit/s.
  EXPECT_EQ(FskTiming::ByteTimeMicros(12), 110'000);
  FskTiming t;
  // An exchange with a reply costs the request time, the slave turnaround, the reply time and the
  // master's gap.
  t.Add(20, std::size_t{25}, 0);
  EXPECT_EQ(t.total_micros(), FskTiming::ByteTimeMicros(20) + kFskSlaveTurnaroundMicros +
                                  FskTiming::ByteTimeMicros(25) + kFskMasterGapMicros);
  const auto before = t.total_micros();
  // With no reply, the turnaround, reply time and gap give way to the reply time-out; both calls
  // count as exchanges.
  t.Add(20, std::nullopt, 0);
  EXPECT_EQ(t.total_micros() - before, FskTiming::ByteTimeMicros(20) + kFskReplyTimeoutMicros);
  EXPECT_EQ(t.exchanges(), 2u);
}

}  // namespace
}  // namespace vlk::hart
