#include "hart/ip/message.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace vlk::hart::ip {

std::string HostPort(std::string_view host, std::uint16_t port) {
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
    case status::kVersionNotSupported: return "version not supported";
    case status::kAllSessionsInUse: return "all sessions in use";
    case status::kSessionState: return "session state does not allow the request";
    case status::kNotImplemented: return "message not implemented";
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
  return "unknown message type";
}

const char* ToString(MessageId id) {
  switch (id) {
    case MessageId::SessionInitiate: return "session initiate";
    case MessageId::SessionClose: return "session close";
    case MessageId::KeepAlive: return "keep-alive";
    case MessageId::TokenPassingPdu: return "token-passing PDU";
  }
  return "unknown message";
}

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const Header& h) {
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
  h.sequence = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  h.byte_count = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  return h;
}

std::optional<HeaderProblem> CheckHeader(const Header& h, std::size_t max_message_size) {
  if (h.version != kVersion)
    return HeaderProblem{status::kVersionNotSupported, fmt::format("version {} (this end speaks {})", h.version, kVersion)};
  if (h.byte_count < kHeaderSize)
    return HeaderProblem{status::kTooFewDataBytes,
                         fmt::format("byte count {} is less than the {}-byte header", h.byte_count, kHeaderSize)};
  if (h.byte_count > max_message_size)
    return HeaderProblem{status::kTooLarge,
                         fmt::format("byte count {} is over the limit of {}", h.byte_count, max_message_size)};
  return std::nullopt;
}

std::vector<std::uint8_t> EncodeMessage(Header header, std::span<const std::uint8_t> body) {
  if (body.size() > 0xFFFF - kHeaderSize)
    throw std::invalid_argument(fmt::format("HART-IP message: a body of {} bytes does not fit", body.size()));
  header.byte_count = static_cast<std::uint16_t>(kHeaderSize + body.size());
  const auto head = EncodeHeader(header);
  std::vector<std::uint8_t> out(header.byte_count);
  std::copy(head.begin(), head.end(), out.begin());
  std::copy(body.begin(), body.end(), out.begin() + kHeaderSize);
  return out;
}

std::vector<std::uint8_t> EncodeMessage(const Message& message) { return EncodeMessage(message.header, message.body); }

Header RequestHeader(MessageId id, std::uint16_t sequence) {
  Header h;
  h.message_type = static_cast<std::uint8_t>(MessageType::Request);
  h.message_id = static_cast<std::uint8_t>(id);
  h.sequence = sequence;
  return h;
}

Header ReplyHeader(const Header& request, MessageType type, std::uint8_t status) {
  Header h;
  h.message_type = static_cast<std::uint8_t>(type);
  h.message_id = request.message_id;
  h.status = status;
  h.sequence = request.sequence;
  return h;
}

std::array<std::uint8_t, kSessionBodySize> EncodeSessionParams(const SessionParams& p) {
  const std::uint32_t t = p.inactivity_timer_ms;
  return {p.master_type, static_cast<std::uint8_t>(t >> 24), static_cast<std::uint8_t>(t >> 16),
          static_cast<std::uint8_t>(t >> 8), static_cast<std::uint8_t>(t)};
}

std::optional<SessionParams> DecodeSessionParams(std::span<const std::uint8_t> body) {
  if (body.size() < kSessionBodySize) return std::nullopt;
  SessionParams p;
  p.master_type = body[0];
  p.inactivity_timer_ms = (std::uint32_t{body[1]} << 24) | (std::uint32_t{body[2]} << 16) |
                          (std::uint32_t{body[3]} << 8) | std::uint32_t{body[4]};
  return p;
}

std::optional<StreamReader::Next> StreamReader::Take() {
  if (buffer_.size() < kHeaderSize) return std::nullopt;
  const Header h = DecodeHeader(std::span<const std::uint8_t, kHeaderSize>(buffer_.data(), kHeaderSize));
  if (auto problem = CheckHeader(h, max_)) {
    Next next;
    next.message.header = h;
    next.problem = std::move(problem);
    return next;
  }
  if (buffer_.size() < h.byte_count) return std::nullopt;
  Next next;
  next.message = Message{h, std::vector<std::uint8_t>(buffer_.begin() + kHeaderSize, buffer_.begin() + h.byte_count)};
  buffer_.erase(buffer_.begin(), buffer_.begin() + h.byte_count);
  return next;
}

}  // namespace vlk::hart::ip
