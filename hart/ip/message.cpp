/*
 * Packs and unpacks HART-IP messages: the big-endian header, whole messages, session initiate
 * bodies and Direct PDU bodies. A received datagram goes through ReadDatagram, which runs
 * DecodeHeader, then CheckHeader, then matches the byte count to the datagram's length. Stream
 * bytes go in through StreamReader::Append and come out one message per Take. A reply starts as
 * ReplyHeader on the request's header and is finished by EncodeMessage, which fills in the byte
 * count. The only state kept between calls is a StreamReader's buffer.
 */
#include "hart/ip/message.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace vlk::hart::ip {

std::string HostPort(std::string_view host, std::uint16_t port) {
  // A host holding a colon is taken as an IPv6 address and bracketed so the port's colon stays
  // apart: "fe80::1" and 5094 give "[fe80::1]:5094", while "plant" gives "plant:5094".
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

std::string StatusText(std::uint8_t s) {
  switch (s) {
    case status::kSuccess: return "success";
    case status::kInvalidSelection: return "invalid selection";
    case status::kTooLarge: return "message too large";
    case status::kTooFewDataBytes: return "too few data bytes";
    case status::kSetToNearest: return "set to nearest possible value";
    case status::kSecurityNotInitialized: return "security not initialized";
    case status::kVersionNotSupported: return "version not supported";
    case status::kAllSessionsInUse: return "all sessions in use";
    case status::kSessionState: return "session state does not allow the request";
    case status::kNotImplemented: return "message not implemented";
    // An unlisted code shows its number, so 7 gives "status 7".
    default: return fmt::format("status {}", s);
  }
}

const char* ToString(MessageType type) {
  switch (type) {
    case MessageType::Request: return "request";
    case MessageType::Response: return "response";
    case MessageType::Publish: return "publish";
    case MessageType::Error: return "error";
    case MessageType::Nak: return "NAK";
  }
  // Reached by a value outside the listed enumerators, such as 9 cast from a raw header byte,
  // which falls out of the switch.
  return "unknown message type";
}

const char* ToString(MessageId id) {
  switch (id) {
    case MessageId::SessionInitiate: return "session initiate";
    case MessageId::SessionClose: return "session close";
    case MessageId::KeepAlive: return "keep-alive";
    case MessageId::TokenPassingPdu: return "token-passing PDU";
    case MessageId::DirectPdu: return "Direct PDU";
    case MessageId::ReadAuditLog: return "Read Audit Log";
  }
  return "unknown message";
}

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const Header& h) {
  // Sequence and byte count go out high byte first, so sequence 0x1234 becomes 0x12 at offset 4
  // and 0x34 at offset 5.
  return {h.version,
          h.message_type,
          h.message_id,
          h.status,
          static_cast<std::uint8_t>(h.sequence >> 8),
          static_cast<std::uint8_t>(h.sequence & 0xFF),
          static_cast<std::uint8_t>(h.byte_count >> 8),
          static_cast<std::uint8_t>(h.byte_count & 0xFF)};
}

Header DecodeHeader(std::span<const std::uint8_t, kHeaderSize> b) {
  Header h;
  h.version = b[0];
  h.message_type = b[1];
  h.message_id = b[2];
  h.status = b[3];
  // The bytes are promoted to int before the shift, so no bits are lost: bytes 0x01 0x0C give 268.
  h.sequence = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  h.byte_count = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  return h;
}

std::optional<HeaderProblem> CheckHeader(const Header& h, std::size_t max_message_size) {
  // A version this end does not speak with a byte count that cannot be
  // followed either is no HART-IP at all: told as the version.
  const bool countable = h.byte_count >= kHeaderSize && h.byte_count <= max_message_size;
  // The version is tested first, so version 0 is always refused. Version 3 with byte count 20
  // passes, leaving the version to the session. Version 3 with byte count 5 is told as an
  // unsupported version, but version 1 with byte count 5 is told as too few data bytes.
  if (h.version == 0 || (h.version > kVersion2 && !countable))
    return HeaderProblem{status::kVersionNotSupported,
                         fmt::format("version {} (this end speaks {} and {})", h.version, kVersion, kVersion2)};
  if (h.byte_count < kHeaderSize)
    return HeaderProblem{status::kTooFewDataBytes,
                         fmt::format("byte count {} is less than the {}-byte header", h.byte_count, kHeaderSize)};
  if (h.byte_count > max_message_size)
    return HeaderProblem{status::kTooLarge,
                         fmt::format("byte count {} is over the limit of {}", h.byte_count, max_message_size)};
  return std::nullopt;
}

std::vector<std::uint8_t> EncodeMessage(Header header, std::span<const std::uint8_t> body) {
  // The byte count is 16 bits and includes the 8-byte header, so the largest body is 0xFFFF - 8 =
  // 65527 bytes.
  if (body.size() > 0xFFFF - kHeaderSize)
    throw std::invalid_argument(fmt::format("HART-IP message: a body of {} bytes does not fit", body.size()));
  // Whatever byte count the caller's header held is replaced here.
  header.byte_count = static_cast<std::uint16_t>(kHeaderSize + body.size());
  const auto head = EncodeHeader(header);
  // The vector is sized to the whole message: the header fills the first 8 bytes and the body
  // follows.
  std::vector<std::uint8_t> out(header.byte_count);
  std::copy(head.begin(), head.end(), out.begin());
  std::copy(body.begin(), body.end(), out.begin() + kHeaderSize);
  return out;
}

std::vector<std::uint8_t> EncodeMessage(const Message& message) {
  return EncodeMessage(message.header, message.body);
}

// Status and byte count keep the Header defaults (0 and the header size); EncodeMessage sets the
// real byte count.
Header RequestHeader(MessageId id, std::uint16_t sequence, std::uint8_t version) {
  Header h;
  h.version = version;
  h.message_type = static_cast<std::uint8_t>(MessageType::Request);
  h.message_id = static_cast<std::uint8_t>(id);
  h.sequence = sequence;
  return h;
}

Header ReplyHeader(const Header& request, MessageType type, std::uint8_t status) {
  Header h;
  // A request version outside 1..2 is answered with the nearest one: version 0 gets 1, and version
  // 5 gets 2.
  h.version = std::clamp(request.version, kVersion, kVersion2);
  h.message_type = static_cast<std::uint8_t>(type);
  h.message_id = request.message_id;
  h.status = status;
  h.sequence = request.sequence;
  return h;
}

std::array<std::uint8_t, kSessionBodySize> EncodeSessionParams(const SessionParams& p) {
  // The timer goes out big-endian after the master type byte, so 30000 ms (0x00007530) becomes 00
  // 00 75 30.
  const std::uint32_t t = p.inactivity_timer_ms;
  return {p.master_type, static_cast<std::uint8_t>(t >> 24), static_cast<std::uint8_t>(t >> 16),
          static_cast<std::uint8_t>(t >> 8), static_cast<std::uint8_t>(t)};
}

std::optional<SessionParams> DecodeSessionParams(std::span<const std::uint8_t> body) {
  if (body.size() < kSessionBodySize) return std::nullopt;
  SessionParams p;
  p.master_type = body[0];
  // Each byte is widened to 32 bits before shifting, so a top byte of 0x80 or more cannot reach an
  // int's sign bit.
  p.inactivity_timer_ms = (std::uint32_t{body[1]} << 24) | (std::uint32_t{body[2]} << 16) |
                          (std::uint32_t{body[3]} << 8) | std::uint32_t{body[4]};
  return p;
}

namespace {

// The count is cut to one byte. Both encoders check sizes first, so the count written is at most
// 255.
void PutCommand(std::vector<std::uint8_t>& out, std::uint16_t command, std::size_t count) {
  out.push_back(static_cast<std::uint8_t>(command >> 8));
  out.push_back(static_cast<std::uint8_t>(command & 0xFF));
  out.push_back(static_cast<std::uint8_t>(count));
}

// The caller ensures that `at + 1` is inside `b`.
std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

}  // namespace

std::vector<std::uint8_t> EncodeDirectRequest(const DirectRequest& request) {
  // The two request status bytes are written as zeros; the entries follow them.
  std::vector<std::uint8_t> out(kDirectStatusSize, 0);
  for (const auto& c : request.commands) {
    if (c.data.size() > kDirectMaxData)
      throw std::invalid_argument(fmt::format("Direct PDU: command {} with {} data bytes (at most {})", c.command,
                                              c.data.size(), kDirectMaxData));
    PutCommand(out, c.command, c.data.size());
    out.insert(out.end(), c.data.begin(), c.data.end());
  }
  return out;
}

std::vector<std::uint8_t> EncodeDirectReply(const DirectReply& reply) {
  std::vector<std::uint8_t> out{reply.device_status, reply.extended_status};
  for (const auto& r : reply.results) {
    // The reply's count includes the response code, so the data may hold at most 254 bytes; 254
    // data bytes give a count of 255.
    if (r.data.size() + 1 > kDirectMaxData)
      throw std::invalid_argument(fmt::format("Direct PDU: reply to command {} with {} data bytes (at most {})",
                                              r.command, r.data.size(), kDirectMaxData - 1));
    PutCommand(out, r.command, r.data.size() + 1);
    out.push_back(r.response_code);
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

Result<DirectRequest> DecodeDirectRequest(std::span<const std::uint8_t> body) {
  using R = Result<DirectRequest>;
  // A request must carry at least one entry header, 5 bytes in all. A reply, by contrast, may have
  // no entries.
  if (body.size() < kDirectStatusSize + kDirectEntryHeaderSize)
    return R::Error(fmt::format("a Direct PDU of {} bytes holds no command (at least {})", body.size(),
                                kDirectStatusSize + kDirectEntryHeaderSize));
  DirectRequest request;
  // Each pass takes a 3-byte entry header and then `count` data bytes. For example, 00 00 00 30 00
  // yields command 48 with no data, and `at` goes from 2 to 5, ending the loop.
  for (std::size_t at = kDirectStatusSize; at < body.size();) {
    if (body.size() - at < kDirectEntryHeaderSize)
      return R::Error(
          fmt::format("command {} of the Direct PDU is cut short at byte {}", request.commands.size() + 1, at));
    const std::uint16_t command = Word(body, at);
    const std::size_t count = body[at + 2];
    at += kDirectEntryHeaderSize;
    // After the check above, `at` never exceeds the size, so this subtraction cannot wrap.
    if (body.size() - at < count)
      return R::Error(
          fmt::format("command {} of the Direct PDU says {} data bytes, {} follow", command, count, body.size() - at));
    request.commands.push_back(
        {command, std::vector<std::uint8_t>(body.begin() + static_cast<std::ptrdiff_t>(at),
                                            body.begin() + static_cast<std::ptrdiff_t>(at + count))});
    at += count;
  }
  return request;
}

Result<DirectReply> DecodeDirectReply(std::span<const std::uint8_t> body) {
  using R = Result<DirectReply>;
  // Two status bytes alone make a valid reply with no results.
  if (body.size() < kDirectStatusSize)
    return R::Error(fmt::format("a Direct PDU reply of {} bytes has no status bytes", body.size()));
  DirectReply reply;
  reply.device_status = body[0];
  reply.extended_status = body[1];
  for (std::size_t at = kDirectStatusSize; at < body.size();) {
    if (body.size() - at < kDirectEntryHeaderSize)
      return R::Error(
          fmt::format("entry {} of the Direct PDU reply is cut short at byte {}", reply.results.size() + 1, at));
    const std::uint16_t command = Word(body, at);
    const std::size_t count = body[at + 2];
    at += kDirectEntryHeaderSize;
    // The response code is counted in the byte count, so 0 is refused. A count of 1 gives a result
    // with empty data.
    if (count == 0) return R::Error(fmt::format("the reply to command {} has no response code", command));
    if (body.size() - at < count)
      return R::Error(
          fmt::format("the reply to command {} says {} bytes, {} follow", command, count, body.size() - at));
    DirectResult r;
    r.command = command;
    r.response_code = body[at];
    r.data.assign(body.begin() + static_cast<std::ptrdiff_t>(at + 1),
                  body.begin() + static_cast<std::ptrdiff_t>(at + count));
    reply.results.push_back(std::move(r));
    at += count;
  }
  return reply;
}

Result<Message> ReadDatagram(std::span<const std::uint8_t> datagram, std::size_t max_message_size) {
  using R = Result<Message>;
  if (datagram.size() < kHeaderSize)
    return R::Error(
        fmt::format("a datagram of {} bytes is shorter than the {}-byte header", datagram.size(), kHeaderSize));
  const Header h = DecodeHeader(datagram.first<kHeaderSize>());
  if (auto problem = CheckHeader(h, max_message_size)) return R::Error(problem->text);
  // A datagram must be exactly one message. A 12-byte datagram that says byte count 10 is refused,
  // and so is a shorter one.
  if (h.byte_count != datagram.size())
    return R::Error(fmt::format("a datagram of {} bytes says byte count {}", datagram.size(), h.byte_count));
  return Message{h, std::vector<std::uint8_t>(datagram.begin() + kHeaderSize, datagram.end())};
}

// Returns nothing until 8 header bytes are buffered, and nothing while the body is incomplete.
// Once the message is complete, it returns it and removes exactly its bytes. Callers loop until
// nothing comes back.
std::optional<StreamReader::Next> StreamReader::Take() {
  if (buffer_.size() < kHeaderSize) return std::nullopt;
  const Header h = DecodeHeader(std::span<const std::uint8_t, kHeaderSize>(buffer_.data(), kHeaderSize));
  // The header alone decides this, so an oversized count is reported without waiting for its body.
  // No bytes are erased, so each later call reports the same problem.
  if (auto problem = CheckHeader(h, max_)) {
    Next next;
    next.message.header = h;
    next.problem = std::move(problem);
    return next;
  }
  // CheckHeader has passed, so byte_count is at least 8 and the body range below is valid.
  if (buffer_.size() < h.byte_count) return std::nullopt;
  Next next;
  next.message = Message{h, std::vector<std::uint8_t>(buffer_.begin() + kHeaderSize, buffer_.begin() + h.byte_count)};
  // Whatever follows this message stays buffered as the start of the next one.
  buffer_.erase(buffer_.begin(), buffer_.begin() + h.byte_count);
  return next;
}

}  // namespace vlk::hart::ip
