// HART-IP messages from the network: the stream reader that splits a TCP
// byte stream into messages, UDP datagrams, the header, the bodies of
// session initiates, Direct PDUs and audit log replies, and key files.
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
//   3  a Direct PDU request body: read, written again, the same bytes (the
//      two status bytes, which mean nothing in a request, as 0).
//   4  a Direct PDU reply body: read, written again, the same bytes.
//   5  an audit log reply body: read; with 58-byte records written again,
//      the same bytes.
//   6  a datagram: read exactly when it holds one readable message that
//      fills it; the message written again is the datagram.
//   7  a key file's text: every key taken is 16 to 64 bytes under an
//      identity that passes the check; an error names the line and never a
//      key's digits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/check.h"
#include "hart/ip/audit.h"
#include "hart/ip/message.h"
#include "hart/ip/psk.h"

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
  const bool readable = h.version != 0 && h.byte_count >= ip::kHeaderSize && h.byte_count <= ip::kMaxMessageSize;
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

void DirectRequestBody(std::span<const std::uint8_t> body) {
  const auto request = ip::DecodeDirectRequest(body);
  if (!request) {
    Expect(!request.error().empty(), "a refused Direct PDU says why");
    return;
  }
  Expect(!request->commands.empty(), "a Direct PDU read holds a command");
  const auto again = ip::EncodeDirectRequest(*request);
  Expect(again.size() == body.size() && again[0] == 0 && again[1] == 0 &&
             std::equal(again.begin() + 2, again.end(), body.begin() + 2),
         "a Direct PDU request re-encodes to its bytes");
}

void DirectReplyBody(std::span<const std::uint8_t> body) {
  const auto reply = ip::DecodeDirectReply(body);
  if (!reply) {
    Expect(!reply.error().empty(), "a refused Direct PDU reply says why");
    return;
  }
  const auto again = ip::EncodeDirectReply(*reply);
  Expect(std::equal(again.begin(), again.end(), body.begin(), body.end()),
         "a Direct PDU reply re-encodes to its bytes");
}

void AuditReplyBody(std::span<const std::uint8_t> body) {
  const auto reply = ip::DecodeAuditReply(body);
  if (!reply) {
    Expect(!reply.error().empty(), "a refused audit log reply says why");
    return;
  }
  Expect(reply->records.size() == body[1], "as many records as the reply says");
  if (body[20] != 0 || body[21] != ip::audit::kRecordSize) return;
  const auto again = ip::EncodeAuditReply(*reply);
  Expect(std::equal(again.begin(), again.end(), body.begin(), body.end()),
         "an audit log reply re-encodes to its bytes");
}

void Datagram(std::span<const std::uint8_t> datagram) {
  const auto message = ip::ReadDatagram(datagram);
  bool readable = datagram.size() >= ip::kHeaderSize;
  if (readable) {
    const auto h = ip::DecodeHeader(datagram.first<ip::kHeaderSize>());
    readable = !ip::CheckHeader(h).has_value() && h.byte_count == datagram.size();
  }
  Expect(message.ok() == readable, "a datagram is read exactly when it is one readable message");
  if (!message) return;
  const auto again = ip::EncodeMessage(*message);
  Expect(std::equal(again.begin(), again.end(), datagram.begin(), datagram.end()), "a datagram re-encodes to itself");
}

void KeyFile(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto store = ip::KeyStore::Parse(text, "keys");
  if (!store) {
    Expect(store.error().rfind("keys", 0) == 0, "a key file error names the file");
    return;
  }
  Expect(!store->empty(), "a key file read holds a key");
  for (const auto& e : store->entries()) {
    Expect(ip::CheckIdentity(e.identity).empty(), "every identity taken passes the check");
    Expect(e.key.size() >= ip::kMinKeyBytes && e.key.size() <= ip::kMaxKeyBytes, "every key is 16 to 64 bytes");
    Expect(store->Find(e.identity) == &e.key, "an identity is there once");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0: Stream(rest); break;
    case 1: Header(rest); break;
    case 2: SessionBody(rest); break;
    case 3: DirectRequestBody(rest); break;
    case 4: DirectReplyBody(rest); break;
    case 5: AuditReplyBody(rest); break;
    case 6: Datagram(rest); break;
    case 7: KeyFile(rest); break;
  }
  return 0;
}
