// HART-IP messages from the network: the stream reader that splits a TCP
// byte stream into messages, the header and the session-initiate body.
//
// Input: byte 0 picks what is fuzzed, the rest is the wire.
//   0  the rest as a byte stream arriving in pieces (sizes taken from the
//      stream's own bytes, 1..64): every message taken encodes back to
//      exactly the bytes it came from, no byte is lost or taken twice, and
//      a header that cannot be read ends the stream with the status and
//      reason a reply would carry.
//   1  the first eight bytes as a header: decoded and encoded again, the
//      same bytes; checked, a problem for exactly the headers the reader
//      cannot follow.
//   2  a session-initiate body: decoded and encoded again, its first five
//      bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/check.h"
#include "hart/ip/message.h"

namespace {

using vlk::fuzz::Expect;
namespace ip = vlk::hart::ip;

void Stream(std::span<const std::uint8_t> wire) {
  ip::StreamReader reader;
  std::size_t fed = 0, taken = 0;
  while (fed < wire.size()) {
    const std::size_t piece = std::min<std::size_t>(wire.size() - fed, 1 + wire[fed] % 64);
    reader.Append(wire.subspan(fed, piece));
    fed += piece;
    while (auto next = reader.Take()) {
      const auto& h = next->message.header;
      if (next->problem) {
        Expect(next->problem->status != ip::status::kSuccess, "a header problem carries an error status");
        Expect(!next->problem->text.empty(), "a header problem says why");
        Expect(next->message.body.empty(), "an unreadable message has no body");
        Expect(ip::CheckHeader(h).has_value(), "the reader refuses only what the check refuses");
        return;  // the stream cannot be followed past it
      }
      Expect(!ip::CheckHeader(h).has_value(), "a message taken has a readable header");
      Expect(h.byte_count == ip::kHeaderSize + next->message.body.size(), "the body fills the byte count");
      const auto bytes = ip::EncodeMessage(next->message);
      Expect(taken + bytes.size() <= fed, "a message is taken only once all of it arrived");
      Expect(std::equal(bytes.begin(), bytes.end(), wire.begin() + static_cast<std::ptrdiff_t>(taken)),
             "a message re-encodes to its bytes");
      taken += bytes.size();
    }
    Expect(taken + reader.buffered() == fed, "every byte is taken or still buffered");
  }
}

void Header(std::span<const std::uint8_t> wire) {
  if (wire.size() < ip::kHeaderSize) return;
  const auto bytes = wire.first<ip::kHeaderSize>();
  const ip::Header h = ip::DecodeHeader(bytes);
  const auto again = ip::EncodeHeader(h);
  Expect(std::equal(again.begin(), again.end(), bytes.begin()), "a header re-encodes to its bytes");
  const bool readable =
      h.version == ip::kVersion && h.byte_count >= ip::kHeaderSize && h.byte_count <= ip::kMaxMessageSize;
  const auto problem = ip::CheckHeader(h);
  Expect(readable == !problem.has_value(), "the check refuses exactly the unreadable headers");
  if (problem) Expect(!problem->text.empty() && problem->status != ip::status::kSuccess, "a problem says why");
}

void SessionBody(std::span<const std::uint8_t> body) {
  const auto params = ip::DecodeSessionParams(body);
  Expect(params.has_value() == (body.size() >= ip::kSessionBodySize), "a body of five bytes or more decodes");
  if (!params) return;
  const auto again = ip::EncodeSessionParams(*params);
  Expect(std::equal(again.begin(), again.end(), body.begin()), "a session body re-encodes to its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: Stream(rest); break;
    case 1: Header(rest); break;
    case 2: SessionBody(rest); break;
  }
  return 0;
}
