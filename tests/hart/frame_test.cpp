/*
 * Checks the HART frame encoder and decoder against hand-built wire bytes in both directions: each
 * known frame must encode to exact bytes and decode back to the same kind, address, command and
 * data. Small helpers build request, reply and burst frames from one base, so each case differs
 * only in kind and address bits. Further tests cover the size limits, the two status bytes of a
 * reply, each decode error code, every prefix of a valid frame, and a repeatable stream of random
 * bytes whose accepted frames must re-encode byte for byte.
 */
#include "hart/frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hart/protocol.h"

namespace vlk::hart {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Data defaults to empty, which encodes as a byte count of zero.
Frame Request(Address a, std::uint8_t command, Bytes data = {}) {
  Frame f;
  f.kind = FrameKind::Request;
  f.address = a;
  f.command = command;
  f.data = std::move(data);
  return f;
}

Frame Reply(Address a, std::uint8_t command, Bytes data) {
  // Builds through Request and only swaps the kind, so reply and request cases share one address
  // and data layout.
  Frame f = Request(a, command, std::move(data));
  f.kind = FrameKind::Reply;
  return f;
}

// A device in burst mode: the burst bit set in its address.
Frame Burst(Address a, std::uint8_t command, Bytes data) {
  // The burst bit is set on the address before it is stored, so the frame's address carries it; in
  // the burst case it shows as 0x40 in 0xD1 = 0x80 | 0x40 | 0x11.
  a.burst = true;
  Frame f = Request(a, command, std::move(data));
  f.kind = FrameKind::Burst;
  return f;
}

TEST(FrameTest, EncodesKnownFrames) {
  struct Case {
    const char* name;
    Frame frame;
    std::size_t preambles;
    Bytes wire;
  };
  // Checksums are the XOR of every byte from the delimiter on, preambles excluded: for the first
  // case 0x02 ^ 0x80 ^ 0x00 ^ 0x00 = 0x82, where 0x80 is the primary-master bit over polling
  // address 0; the secondary-master case drops that bit, giving 0x0F and 0x02 ^ 0x0F = 0x0D. Long
  // addresses put the manufacturer id's low six bits under the master bit, so 0x51 & 0x3F = 0x11
  // also gives 0x91.
  const Case cases[] = {
      {"command 0 short frame to polling address 0", Request(Address::Short(0), 0), 0, {0x02, 0x80, 0x00, 0x00, 0x82}},
      {"short frame to polling address 15, secondary master",
       Request(Address::Short(15, false), 0),
       0,
       {0x02, 0x0F, 0x00, 0x00, 0x0D}},
      {"long frame with the manufacturer id's low six bits",
       Request(Address::Long(0x11, 0x1F, 0x01E240), 172, {0x00, 0x19}),
       0,
       {0x82, 0x91, 0x1F, 0x01, 0xE2, 0x40, 0xAC, 0x02, 0x00, 0x19,
        0x82 ^ 0x91 ^ 0x1F ^ 0x01 ^ 0xE2 ^ 0x40 ^ 0xAC ^ 0x02 ^ 0x19}},
      {"manufacturer id above 63 keeps only its low bits",
       Request(Address::Long(0x51, 0x1F, 1), 1),
       0,
       {0x82, 0x91, 0x1F, 0x00, 0x00, 0x01, 0x01, 0x00, 0x82 ^ 0x91 ^ 0x1F ^ 0x01 ^ 0x01}},
      {"reply with preambles",
       Reply(Address::Short(0), 0, {0x00, 0x40}),
       5,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x80, 0x00, 0x02, 0x00, 0x40, 0x06 ^ 0x80 ^ 0x02 ^ 0x40}},
      {"long reply",
       Reply(Address::Long(0x11, 0x1F, 0xABCDEF), 38, {0x00, 0x00}),
       0,
       {0x86, 0x91, 0x1F, 0xAB, 0xCD, 0xEF, 0x26, 0x02, 0x00, 0x00,
        0x86 ^ 0x91 ^ 0x1F ^ 0xAB ^ 0xCD ^ 0xEF ^ 0x26 ^ 0x02}},
      {"short frame to polling address 63 (six address bits)",
       Request(Address::Short(63), 0),
       0,
       {0x02, 0xBF, 0x00, 0x00, 0x02 ^ 0xBF}},
      {"burst frame",
       Burst(Address::Long(0x11, 0x1F, 0x000102), 1, {0x00, 0x00, 0x07}),
       2,
       {0xFF, 0xFF, 0x81, 0xD1, 0x1F, 0x00, 0x01, 0x02, 0x01, 0x03, 0x00, 0x00, 0x07,
        0x81 ^ 0xD1 ^ 0x1F ^ 0x01 ^ 0x02 ^ 0x01 ^ 0x03 ^ 0x07}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeFrame(c.frame, c.preambles), c.wire);
    // The expected wire bytes are decoded, not the encoder's output, so the decode checks still
    // run when the encode expectation fails.
    auto decoded = DecodeFrame(c.wire);
    // ASSERT ends this case before the decoded pointer is dereferenced below; when decoding
    // failed, the error's message is printed instead.
    ASSERT_NE(AsDecoded(decoded), nullptr) << AsError(decoded)->Message();
    const auto& d = *AsDecoded(decoded);
    EXPECT_EQ(d.preambles, c.preambles);
    EXPECT_EQ(d.frame.kind, c.frame.kind);
    // The address is compared with SameDevice plus the two flag fields rather than as a whole,
    // since the wire keeps only the low six manufacturer-id bits: the 0x51 case comes back as
    // 0x11.
    EXPECT_TRUE(d.frame.address.SameDevice(c.frame.address));
    EXPECT_EQ(d.frame.address.primary_master, c.frame.address.primary_master);
    EXPECT_EQ(d.frame.address.burst, c.frame.address.burst);
    EXPECT_EQ(d.frame.command, c.frame.command);
    EXPECT_EQ(d.frame.data, c.frame.data);
  }
}

TEST(FrameTest, LargestFrameRoundTrips) {
  // Fills the largest payload with i * 7 cut to a byte, so neighbouring bytes differ and a shifted
  // or dropped byte would show.
  Bytes data(kMaxDataSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  // Every field at its limit: six-bit manufacturer id 0x3F, 24-bit device id 0xFFFFFF, command 255
  // and the most preambles.
  auto wire = EncodeFrame(Request(Address::Long(0x3F, 0xFF, 0xFFFFFF), 255, data), kMaxPreambles);
  // With preambles required, the full kMaxPreambles run must still be accepted on input.
  auto decoded = DecodeFrame(wire, {.require_preambles = true});
  ASSERT_NE(AsDecoded(decoded), nullptr);
  EXPECT_EQ(AsDecoded(decoded)->frame.data, data);
  EXPECT_EQ(AsDecoded(decoded)->frame.address.device_id, 0xFFFFFFu);
}

TEST(FrameTest, RefusesToEncodeWhatCannotBeSent) {
  // Each call breaks one limit: 256 data bytes exceed what a one-byte count holds, 64 needs a
  // seventh address bit, 0x1000000 a 25th device-id bit, one preamble over kMaxPreambles, and a
  // reply with a single data byte lacks its second status byte.
  EXPECT_THROW(EncodeFrame(Request(Address::Short(0), 0, Bytes(256))), std::invalid_argument);
  EXPECT_THROW(EncodeFrame(Request(Address::Short(64), 0)), std::invalid_argument);
  EXPECT_THROW(EncodeFrame(Request(Address::Long(0x11, 0x1F, 0x1000000), 1)), std::invalid_argument);
  EXPECT_THROW(EncodeFrame(Request(Address::Short(0), 0), kMaxPreambles + 1), std::invalid_argument);
  EXPECT_THROW(EncodeFrame(Reply(Address::Short(0), 0, {0x00})), std::invalid_argument);
}

TEST(FrameTest, ReplyStatusBytes) {
  // A reply's first data byte is the response code and its second the device status, so 0x08, 0x40
  // reads as code 8 with status 0x40.
  Frame ok = Reply(Address::Short(0), 1, {0x08, 0x40});
  EXPECT_FALSE(ok.comm_error());
  EXPECT_EQ(ok.response_code(), 8);
  EXPECT_EQ(ok.device_status(), 0x40);
  // With the top bit set, as in 0x88, the first byte is a communication status instead, and
  // response_code reads 0.
  Frame comm = Reply(Address::Short(0), 1, {0x88, 0x00});
  EXPECT_TRUE(comm.comm_error());
  EXPECT_EQ(comm.comm_status(), kCommLongitudinalParity);
  EXPECT_EQ(comm.response_code(), 0);
}

// Every way a frame can be broken is refused, with the reason.
TEST(FrameTest, DecoderRejectsMalformedFrames) {
  using Code = DecodeError::Code;
  // Layout of good: five preambles at 0 to 4, delimiter at 5, five address bytes at 6 to 10,
  // command at 11, byte count at 12, data at 13 and 14, checksum at 15; the offsets in the cases
  // below rely on it.
  const Bytes good = EncodeFrame(Request(Address::Long(0x11, 0x1F, 0x01E240), 172, {0x00, 0x19}), 5);
  // Copies good with one byte replaced; the checksum is not recomputed.
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes trailing = good;
  trailing.push_back(0x00);
  // One preamble more than a frame may carry.
  Bytes long_run = EncodeFrame(Request(Address::Long(0x11, 0x1F, 0x01E240), 172, {0x00, 0x19}), kMaxPreambles);
  // Prepends the extra preamble instead of asking the encoder for it, since the encoder throws
  // above kMaxPreambles.
  long_run.insert(long_run.begin(), kPreamble);
  // A short reply whose byte count is 1: its checksum 0x06 ^ 0x80 ^ 0x01 is correct, so only the
  // missing device-status byte is wrong.
  Bytes short_reply = {0x06, 0x80, 0x00, 0x01, 0x00, 0x06 ^ 0x80 ^ 0x01};

  struct Case {
    const char* name;
    Bytes bytes;
    DecodeOptions options;
    Code code;
  };
  // Cutting at 4 leaves one preamble and at 5 none, both fewer than the two the option demands. A
  // byte count of 5 asks for more bytes than remain, so it reads as Truncated; a count of 1 puts
  // the data byte 0x19 where the checksum is expected, which shows as ChecksumMismatch, not
  // TrailingBytes.
  const Case cases[] = {
      {"nothing", {}, {}, Code::Empty},
      {"preambles only", Bytes(5, kPreamble), {}, Code::NoDelimiter},
      {"one preamble where two are needed",
       Bytes(good.begin() + 4, good.end()),
       {.require_preambles = true},
       Code::TooFewPreambles},
      {"no preamble where two are needed",
       Bytes(good.begin() + 5, good.end()),
       {.require_preambles = true},
       Code::TooFewPreambles},
      {"more preambles than any frame carries", long_run, {}, Code::TooManyPreambles},
      {"unknown delimiter", with(5, 0x03), {}, Code::UnknownDelimiter},
      {"delimiter with expansion bits", with(5, 0xC2), {}, Code::UnknownDelimiter},
      {"ends inside the address", Bytes(good.begin(), good.begin() + 8), {}, Code::Truncated},
      {"ends before the byte count", Bytes(good.begin(), good.begin() + 12), {}, Code::Truncated},
      {"ends inside the data", Bytes(good.begin(), good.begin() + 14), {}, Code::Truncated},
      {"checksum missing", Bytes(good.begin(), good.end() - 1), {}, Code::Truncated},
      {"byte count larger than the data", with(12, 0x05), {}, Code::Truncated},
      {"wrong checksum",
       with(good.size() - 1, static_cast<std::uint8_t>(good.back() ^ 0x01)),
       {},
       Code::ChecksumMismatch},
      {"flipped data bit", with(13, 0x01), {}, Code::ChecksumMismatch},
      {"byte count smaller than the data", with(12, 0x01), {}, Code::ChecksumMismatch},
      {"bytes after the checksum", trailing, {}, Code::TrailingBytes},
      {"reply without both status bytes", short_reply, {}, Code::ReplyWithoutStatus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = DecodeFrame(c.bytes, c.options);
    const DecodeError* err = AsError(r);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code, c.code) << err->Message();
    // The offset of the fault must lie inside the input or just past its end.
    EXPECT_LE(err->offset, c.bytes.size());
    EXPECT_FALSE(err->Message().empty());
  }
}

// Every prefix of a valid frame is refused: the decoder never needs bytes it
// was not given (under the sanitizer build, it never reads them either).
TEST(FrameTest, EveryTruncationIsRefused) {
  // One long request with five preambles and one short reply without any, so prefixes end inside
  // preambles, address, data and checksum of both forms.
  for (const Bytes& good : {EncodeFrame(Request(Address::Long(0x11, 0x1F, 7), 173, Bytes(12, 0x42)), 5),
                            EncodeFrame(Reply(Address::Short(3), 0, Bytes(14, 0x01)))}) {
    // n stops below size, so the empty prefix is tried and the whole frame is not.
    for (std::size_t n = 0; n < good.size(); ++n) {
      SCOPED_TRACE(n);
      Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_NE(AsError(DecodeFrame(prefix)), nullptr);
    }
  }
}

// Random bytes: never a crash, and whatever is accepted re-encodes to the
// same bytes.
TEST(FrameTest, ArbitraryBytesDecodeOrFailCleanly) {
  // A fixed seed and a linear congruential step make the 20000 inputs the same on each run; the
  // top byte is taken because the low bits of such a generator repeat with short periods.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 23 bytes.
    Bytes b(next() % 24);
    for (auto& x : b) x = next();
    // Give some inputs a valid start so that the later checks are reached.
    if (b.size() > 3 && i % 2 == 0) b[0] = (i % 4 == 0) ? 0x02 : 0x86;
    auto r = DecodeFrame(b);
    if (auto* d = AsDecoded(r)) {
      ++accepted;
      // The preamble count found by decoding goes back into the encoder, so leading 0xFF bytes
      // must reproduce exactly.
      auto re = EncodeFrame(d->frame, d->preambles);
      // The master and burst bits of the address byte round-trip too.
      EXPECT_EQ(re, b);
    }
  }
  // Only reports how many inputs were accepted; no minimum is asserted.
  SUCCEED() << accepted << " random frames accepted";
}

}  // namespace
}  // namespace vlk::hart
