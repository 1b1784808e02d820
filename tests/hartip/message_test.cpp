/*
 * Pins the HART-IP message layer byte for byte: the 8-byte big-endian header, CheckHeader's
 * verdicts and status codes, whole-message encoding and session parameters. It also covers the
 * StreamReader that cuts a TCP byte stream into messages, Direct PDU bodies, and the rule of one
 * message per UDP datagram. Input bytes are built with the fakes' Initiate, Req and RequestFrame,
 * so the stream and datagram tests run through the same encoders checked first. Failures are
 * matched by status code or by a fragment of the error text.
 */
#include "hart/ip/message.h"

#include <gtest/gtest.h>

#include "tests/hartip/fakes.h"

namespace vlk::hart::ip {
namespace {

using testing::Bytes;

TEST(HartIpHeader, EncodesBigEndianAndReadsBack) {
  struct Case {
    const char* name;
    Header header;
    Bytes wire;
  };
  // The aggregate order follows the wire order. The last two fields are the 16-bit sequence and
  // byte count, each written high byte first, so 0x1234 becomes 0x12, 0x34. Encode and decode keep
  // any version or type unchanged; judging the header is left to CheckHeader.
  const Case cases[] = {
      {"session initiate request", {1, 0, 0, 0, 1, 13}, {1, 0, 0, 0, 0x00, 0x01, 0x00, 0x0D}},
      {"PDU response, high sequence", {1, 1, 3, 0, 0x1234, 0x0123}, {1, 1, 3, 0, 0x12, 0x34, 0x01, 0x23}},
      {"NAK with status", {1, 15, 2, 16, 0xFFFF, 8}, {1, 15, 2, 16, 0xFF, 0xFF, 0x00, 0x08}},
      {"foreign version, every byte kept",
       {7, 200, 99, 255, 0x8001, 0xFFFF},
       {7, 200, 99, 255, 0x80, 0x01, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wire = EncodeHeader(c.header);
    EXPECT_EQ(Bytes(wire.begin(), wire.end()), c.wire);
    EXPECT_EQ(DecodeHeader(std::span<const std::uint8_t, kHeaderSize>(c.wire.data(), kHeaderSize)), c.header);
  }
}

TEST(HartIpHeader, CheckNamesWhatCannotBeRead) {
  struct Case {
    const char* name;
    Header header;
    std::size_t limit;
    std::optional<std::uint8_t> status;
  };
  // The version is judged before the size. The "GET " bytes (version 71, byte count 0x4854) are
  // refused for their version, while version 2 with the same count is too large. Versions 1 to 3
  // pass and 0 does not. The limit is inclusive: kMaxMessageSize passes and one more fails. Any
  // byte count under the 8-byte header, 0 included, is too few.
  const Case cases[] = {
      {"smallest message", {1, 0, 2, 0, 0, 8}, kMaxMessageSize, std::nullopt},
      {"at the limit", {1, 0, 3, 0, 0, kMaxMessageSize}, kMaxMessageSize, std::nullopt},
      {"version 2", {2, 0, 0, 0, 0, 13}, kMaxMessageSize, std::nullopt},
      {"version 3 (a session initiate is served as 2)", {3, 0, 0, 0, 0, 13}, kMaxMessageSize, std::nullopt},
      {"version 0", {0, 0, 0, 0, 0, 13}, kMaxMessageSize, status::kVersionNotSupported},
      {"version 71 and a byte count over the limit (\"GET / HTTP\")", {'G', 'E', 'T', ' ', 0x2F20, 0x4854}, kMaxMessageSize,
       status::kVersionNotSupported},
      {"version 2 and a byte count over the limit", {2, 0, 3, 0, 0, 0x4854}, kMaxMessageSize, status::kTooLarge},
      {"byte count under the header", {1, 0, 0, 0, 0, 7}, kMaxMessageSize, status::kTooFewDataBytes},
      {"byte count 0", {1, 0, 0, 0, 0, 0}, kMaxMessageSize, status::kTooFewDataBytes},
      {"one over the limit", {1, 0, 3, 0, 0, kMaxMessageSize + 1}, kMaxMessageSize, status::kTooLarge},
      {"over a small limit", {1, 0, 3, 0, 0, 64}, 32, status::kTooLarge},
      {"type and id are not the header's business", {1, 9, 77, 5, 0, 8}, kMaxMessageSize, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto problem = CheckHeader(c.header, c.limit);
    // The presence check comes first so that *c.status is read only when a problem is expected.
    ASSERT_EQ(problem.has_value(), c.status.has_value());
    if (problem) {
      EXPECT_EQ(problem->status, *c.status);
      EXPECT_FALSE(problem->text.empty());
    }
  }
}

// With a 9-byte body the byte count is 17, so the high byte is 0. A body of 0x10000 bytes cannot
// fit the 16-bit count, and encoding it throws.
TEST(HartIpMessage, ByteCountIsTheWholeMessage) {
  Bytes body = {0x82, 0x11, 0x1F, 0x01, 0xE2, 0x40, 0x00, 0x00, 0x00};
  auto wire = EncodeMessage(RequestHeader(MessageId::TokenPassingPdu, 7), body);
  ASSERT_EQ(wire.size(), kHeaderSize + body.size());
  EXPECT_EQ(wire[6], 0);
  EXPECT_EQ(wire[7], kHeaderSize + body.size());
  EXPECT_EQ(Bytes(wire.begin() + kHeaderSize, wire.end()), body);
  EXPECT_THROW(EncodeMessage(Header{}, Bytes(0x10000)), std::invalid_argument);
}

TEST(HartIpMessage, SessionParamsRoundTripAndShortBodies) {
  SessionParams p{1, 0x0001D4C0};  // 120000 ms
  auto body = EncodeSessionParams(p);
  EXPECT_EQ(Bytes(body.begin(), body.end()), (Bytes{1, 0x00, 0x01, 0xD4, 0xC0}));
  EXPECT_EQ(DecodeSessionParams(body), p);
  // Four bytes fall short of the 5-byte body, so it is refused. Extra trailing bytes are ignored:
  // {0, 0, 0, 0, 9, 0xAA} reads as master 0 and timer 9.
  EXPECT_EQ(DecodeSessionParams(Bytes{1, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(DecodeSessionParams(Bytes{0, 0, 0, 0, 9, 0xAA}), (SessionParams{0, 9}));
}

TEST(HartIpStreamReader, SplitsMessagesWhateverTheChunks) {
  Bytes stream;
  const Bytes a = testing::Initiate(1, 30000);
  const Bytes b = testing::Req(MessageId::KeepAlive, 2);
  const Bytes c = testing::Req(MessageId::TokenPassingPdu, 3, testing::RequestFrame(0));
  for (const auto* m : {&a, &b, &c}) stream.insert(stream.end(), m->begin(), m->end());

  // Chunks of 1, 3, 8 and 13 bytes split the stream inside headers, at a header's end and across
  // message boundaries; the last size feeds it all at once. Every split must give the same three
  // messages and leave nothing buffered.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{13}, stream.size()}) {
    SCOPED_TRACE(chunk);
    StreamReader reader;
    std::vector<Bytes> got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      reader.Append(std::span(stream).subspan(at, std::min(chunk, stream.size() - at)));
      // Take is called until it returns nothing after each Append, because one chunk may complete
      // several messages or none.
      while (auto next = reader.Take()) {
        ASSERT_FALSE(next->problem);
        got.push_back(EncodeMessage(next->message));
      }
    }
    EXPECT_EQ(got, (std::vector<Bytes>{a, b, c}));
    EXPECT_EQ(reader.buffered(), 0u);
  }
}

TEST(HartIpStreamReader, StopsAtAHeaderItCannotFollow) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint8_t status;
  };
  // Each header carries sequence 1, and the check at the end of the loop shows the refused message
  // still comes back with its decoded header, so the caller keeps its sequence number.
  const Case cases[] = {
      {"version 0", {0, 0, 0, 0, 0, 1, 0, 13, 1, 0, 0, 0, 0}, status::kVersionNotSupported},
      {"byte count 4", {1, 0, 2, 0, 0, 1, 0, 4}, status::kTooFewDataBytes},
      {"byte count 5000", {1, 0, 3, 0, 0, 1, 0x13, 0x88}, status::kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamReader reader;
    reader.Append(c.bytes);
    auto next = reader.Take();
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->problem);
    EXPECT_EQ(next->problem->status, c.status);
    EXPECT_EQ(next->message.header.sequence, 1);
  }
  // A byte count larger than the bytes so far is a message still arriving.
  StreamReader reader;
  // A byte count of 20 with only 9 bytes present gives nothing yet and no problem either.
  reader.Append(Bytes{1, 0, 3, 0, 0, 1, 0, 20, 0x82});
  EXPECT_FALSE(reader.Take());
}

TEST(HartIpDirectPdu, BodiesRoundTripByteForByte) {
  // An entry is a two-byte command, high byte first, then a one-byte data count and the data, all
  // after two leading bytes. Command 0x0123 with data 1, 2, 3 becomes 0x01, 0x23, 3, 1, 2, 3.
  const DirectRequest request{{{0, {}}, {0x0123, {1, 2, 3}}}};
  const Bytes request_wire = {0, 0, 0x00, 0x00, 0, 0x01, 0x23, 3, 1, 2, 3};
  EXPECT_EQ(EncodeDirectRequest(request), request_wire);
  EXPECT_EQ(*DecodeDirectRequest(request_wire), request);

  // In a reply the count includes the response code. The first entry's count of 3 covers response
  // code 0 plus 254, 0x11, and the last entry's count of 1 is its response code 64 alone.
  const DirectReply reply{0x40, 0x02, {{0, 0, {254, 0x11}}, {0x0123, 64, {}}}};
  const Bytes reply_wire = {0x40, 0x02, 0x00, 0x00, 3, 0, 254, 0x11, 0x01, 0x23, 1, 64};
  EXPECT_EQ(EncodeDirectReply(reply), reply_wire);
  EXPECT_EQ(*DecodeDirectReply(reply_wire), reply);
  // 256 data bytes cannot fit the one-byte count, so encoding throws.
  EXPECT_THROW(EncodeDirectRequest({{{1, Bytes(256, 0)}}}), std::invalid_argument);
}

TEST(HartIpDirectPdu, RefusesBodiesCutShort) {
  struct Case {
    const char* name;
    Bytes body;
    bool reply;  // read as a reply, else as a request
    const char* says;
  };
  const Case cases[] = {
      {"request of two bytes", {0, 0}, false, "holds no command"},
      {"request entry header cut", {0, 0, 0, 1, 0, 0, 3}, false, "cut short"},
      {"request data cut", {0, 0, 0, 1, 4, 9, 9}, false, "says 4 data bytes, 2 follow"},
      {"reply of one byte", {0}, true, "no status bytes"},
      {"reply entry without response code", {0, 0, 0, 1, 0}, true, "no response code"},
      {"reply data cut", {0, 0, 0, 1, 3, 0}, true, "says 3 bytes, 1 follow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = c.reply ? DecodeDirectReply(c.body).error() : DecodeDirectRequest(c.body).error();
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // Two status bytes and no entries is a complete reply.
  EXPECT_TRUE(DecodeDirectReply(Bytes{0x10, 0}));  // no entry: nothing was run
}

TEST(HartIpDatagram, OneMessageFillsTheDatagram) {
  const Bytes keep_alive = testing::Req(MessageId::KeepAlive, 9);
  auto m = ReadDatagram(keep_alive);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->header.sequence, 9);
  struct Case {
    const char* name;
    Bytes datagram;
    const char* says;
  };
  Bytes two = keep_alive;
  two.insert(two.end(), keep_alive.begin(), keep_alive.end());
  // The byte count must equal the datagram's length, so two back-to-back 8-byte messages (16
  // bytes, count 8) are refused, as is a count larger than the datagram. The version is checked as
  // well.
  const Case cases[] = {
      {"shorter than a header", {1, 0, 2, 0, 0}, "shorter than the 8-byte header"},
      {"byte count over the datagram", {1, 0, 3, 0, 0, 1, 0, 12, 0x82}, "says byte count 12"},
      {"two messages", two, "a datagram of 16 bytes says byte count 8"},
      {"version 0", {0, 0, 2, 0, 0, 1, 0, 8}, "version 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ReadDatagram(c.datagram);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace vlk::hart::ip
