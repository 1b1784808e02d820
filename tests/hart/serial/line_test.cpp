/*
 * Checks the receive side of the serial line. MarkDecoder turns the bytes a marking port reads
 * into characters, each flagged if damaged, and keeps its state from one read to the next.
 * MarkEncode writes such characters back as bytes, and the two must agree. FrameReceiver then
 * takes those characters one at a time, skips noise, and hands out whole frames with their kind,
 * bytes, preamble count and the position of any damaged character. A frame it cannot finish stays
 * open until BreakOff ends it when the line goes quiet.
 */
#include "hart/serial/line.h"

#include <gtest/gtest.h>

#include <vector>

#include "hart/frame.h"
#include "hart/protocol.h"

namespace vlk::hart::serial {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Chars = std::vector<LineChar>;

// A character the port marked as damaged; the second member of LineChar is the damaged flag.
LineChar Bad(std::uint8_t b) {
  return {b, true};
}

// A reply frame with a long address, command 1 and seven data bytes, behind `preambles` preambles
// (five unless given); the offsets used in the tests below follow from this layout.
Bytes ReplyFrame(std::size_t preambles = 5) {
  Frame f;
  f.kind = FrameKind::Reply;
  f.address = Address::Long(0x11, 0x1F, 0x01E240);
  f.command = 1;
  f.data = {0x00, 0x40, 0xFF, 0x42, 0xC8, 0x00, 0x00};
  return EncodeFrame(f, preambles);
}

TEST(MarkDecoderTest, ReadsWhatAMarkingPortDelivers) {
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    Chars chars;
  };
  // Each case lists the reads one port delivers in turn and the characters they must give: 0xFF
  // 0xFF stands for one 0xFF, 0xFF 0x00 X for a damaged X, and 0xFF 0x00 0x00 for a break, which
  // is read as a damaged 0x00.
  const Case cases[] = {
      {"plain bytes", {{0x02, 0x80, 0x00}}, {{0x02}, {0x80}, {0x00}}},
      {"0xFF doubled", {{0xFF, 0xFF, 0x06}}, {{0xFF}, {0x06}}},
      {"a damaged character", {{0x06, 0xFF, 0x00, 0x81, 0x07}}, {{0x06}, Bad(0x81), {0x07}}},
      {"a break", {{0xFF, 0x00, 0x00}}, {Bad(0x00)}},
      {"a marker split over three reads", {{0x06, 0xFF}, {0x00}, {0x42}}, {{0x06}, Bad(0x42)}},
      {"a doubled 0xFF split over two reads", {{0xFF}, {0xFF, 0x01}}, {{0xFF}, {0x01}}},
      // A far end that does not mark: a lone 0xFF is the byte itself.
      {"lone 0xFF before a delimiter", {{0xFF, 0xFF, 0xFF, 0x06}}, {{0xFF}, {0xFF}, {0x06}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkDecoder d;
    Chars out;
    // One decoder takes every read of a case, so a marker cut between reads must be held over to
    // the next Feed.
    for (const auto& r : c.reads) d.Feed(r, out);
    EXPECT_EQ(out, c.chars);
  }
}

TEST(MarkDecoderTest, EncodeAndDecodeRoundTrip) {
  const Chars chars = {{0xFF}, {0xFF}, {0x00}, Bad(0xFF), {0x06}, Bad(0x00), {0xFF}};
  // Plain bytes pass as they are, a 0xFF is doubled and a damaged X becomes 0xFF 0x00 X, so the
  // seven characters take 2 + 2 + 1 + 3 + 1 + 3 + 2 = 14 bytes.
  const Bytes wire = MarkEncode(chars);
  EXPECT_EQ(wire, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x06, 0xFF, 0x00, 0x00, 0xFF, 0xFF}));
  // Any split of the stream reads the same.
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    SCOPED_TRACE(cut);
    MarkDecoder d;
    Chars out;
    // The cut runs from 0 to the full size, so an empty first or second Feed is covered, as well
    // as every cut inside a marker.
    d.Feed(std::span(wire).first(cut), out);
    d.Feed(std::span(wire).subspan(cut), out);
    EXPECT_EQ(out, chars);
  }
}

// Feeds `chars` and returns the frames they complete.
std::vector<ReceivedFrame> Receive(FrameReceiver& r, const Chars& chars) {
  std::vector<ReceivedFrame> out;
  for (const auto& c : chars)
    if (auto f = r.Push(c)) out.push_back(std::move(*f));
  return out;
}

TEST(FrameReceiverTest, FindsFramesBehindNoiseAndTellsTheirKind) {
  const Bytes reply = ReplyFrame();
  Frame burst;
  burst.kind = FrameKind::Burst;
  burst.address = Address::Short(5);
  burst.address.burst = true;
  burst.command = 1;
  burst.data = {0x00, 0x00, 0x01};
  // The burst frame has a short address and only three preambles, so the receiver must accept
  // fewer than the reply's five.
  const Bytes burst_bytes = EncodeFrame(burst, 3);

  Chars line = Clean(Bytes{0x12, 0x06, 0xFF, 0x33});  // noise: a delimiter after one preamble is none
  line.push_back(Bad(0xFF));                          // a damaged preamble is noise too
  for (auto b : burst_bytes) line.push_back({b});
  for (auto b : reply) line.push_back({b});
  FrameReceiver r;
  const auto frames = Receive(r, line);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].kind, FrameKind::Burst);
  EXPECT_EQ(frames[0].bytes, burst_bytes);
  EXPECT_EQ(frames[1].kind, FrameKind::Reply);
  EXPECT_EQ(frames[1].bytes, reply);
  EXPECT_EQ(frames[1].preambles, 5u);
  EXPECT_FALSE(frames[1].damaged);
  // Four characters are counted as noise and, separately, one as damaged noise.
  EXPECT_EQ(r.noise(), 4u);
  EXPECT_EQ(r.damaged_noise(), 1u);
  EXPECT_FALSE(r.in_frame());
  // More preambles than a frame carries are kept at the most a decoder takes.
  FrameReceiver many;
  Chars long_run(30, LineChar{0xFF});
  // ReplyFrame(0) brings no preambles of its own, so all 30 come from the run in front of it.
  for (auto b : ReplyFrame(0)) long_run.push_back({b});
  const auto one = Receive(many, long_run);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].preambles, kMaxPreambles);
  // The frame rebuilt with the capped preamble count must still decode when preambles are
  // required.
  EXPECT_NE(AsDecoded(DecodeFrame(one[0].bytes, {.require_preambles = true})), nullptr);
}

TEST(FrameReceiverTest, DamagedAndShortFrames) {
  const Bytes reply = ReplyFrame();
  // The byte count's index in ReplyFrame(): 5 preambles, 1 delimiter, 5 address bytes and 1
  // command make 12, so the data start at 13.
  const std::size_t count_at = 5 + 1 + 5 + 1;  // preambles, delimiter, address, command
  {
    SCOPED_TRACE("a damaged data byte: the frame ends where its byte count says, damaged");
    Chars line = Clean(reply);
    line[count_at + 3].damaged = true;
    FrameReceiver r;
    const auto frames = Receive(r, line);
    ASSERT_EQ(frames.size(), 1u);
    // damaged holds the position of the damaged character, here 12 + 3 = 15, the third data byte.
    EXPECT_EQ(frames[0].damaged, count_at + 3);
    EXPECT_TRUE(frames[0].complete);
  }
  {
    SCOPED_TRACE("a damaged byte count: the frame ends only where the line goes quiet");
    Chars line = Clean(reply);
    line[count_at].damaged = true;
    FrameReceiver r;
    EXPECT_TRUE(Receive(r, line).empty());
    // Without a readable length the receiver keeps collecting, so no frame is returned and it
    // stays inside the frame.
    EXPECT_TRUE(r.in_frame());
    auto broken = r.BreakOff();
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->complete);
    EXPECT_EQ(broken->damaged, count_at);
    EXPECT_FALSE(r.in_frame());
  }
  {
    SCOPED_TRACE("a byte lost: the frame is short when the line goes quiet");
    Chars line = Clean(reply);
    // Drops the second data byte, so the receiver still waits for one more byte when the
    // characters run out.
    line.erase(line.begin() + static_cast<std::ptrdiff_t>(count_at + 2));
    FrameReceiver r;
    EXPECT_TRUE(Receive(r, line).empty());
    auto broken = r.BreakOff();
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->complete);
    EXPECT_FALSE(broken->damaged);
    EXPECT_EQ(broken->bytes.size(), reply.size() - 1);
  }
  {
    SCOPED_TRACE("preambles without a delimiter are forgotten when the line goes quiet");
    FrameReceiver r;
    Receive(r, Clean(Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(r.preambles(), 3u);
    // BreakOff yields no frame for preambles alone, and it clears their count.
    EXPECT_FALSE(r.BreakOff());
    EXPECT_EQ(r.preambles(), 0u);
  }
}

}  // namespace
}  // namespace vlk::hart::serial
