// HART-IP messages: the numbers of the protocol in one place, the 8-byte
// header, and the bodies of the session messages.
//
// Wire form of every message, all fields big-endian:
//
//   version(1) message-type(1) message-id(1) status(1) sequence(2) byte-count(2) body...
//
// byte-count is the length of the whole message, header included. A request
// carries status 0; the reply repeats the request's message id and sequence
// number and says in status how the request went. The body of a token-passing
// PDU is one HART frame (delimiter through checksum) without preambles.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hart/protocol.h"

namespace vlk::hart::ip {

// The registered HART-IP port (TCP and UDP).
inline constexpr std::uint16_t kDefaultPort = 5094;
// The protocol version this link speaks.
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 8;

// The longest HART frame a PDU can carry: preambles, delimiter, long
// address, command, byte count, data and checksum.
inline constexpr std::size_t kMaxFrameSize =
    kMaxPreambles + 1 + kLongAddressSize + 1 + 1 + kMaxDataSize + 1;
// The longest message either end sends or accepts by default.
inline constexpr std::size_t kMaxMessageSize = kHeaderSize + kMaxFrameSize;

enum class MessageType : std::uint8_t {
  Request = 0,
  Response = 1,
  Publish = 2,
  Error = 3,
  Nak = 15,  // the request was not accepted; status says why
};

enum class MessageId : std::uint8_t {
  SessionInitiate = 0,
  SessionClose = 1,
  KeepAlive = 2,
  TokenPassingPdu = 3,
};

// Master type in a session initiate body.
enum class MasterType : std::uint8_t { Secondary = 0, Primary = 1 };

// Status codes of replies. They follow the numbering of HART response codes.
namespace status {
inline constexpr std::uint8_t kSuccess = 0;
// Session initiate: an unknown master type. PDU: the body is no readable
// HART request frame. Any message: a message type the server does not take.
inline constexpr std::uint8_t kInvalidSelection = 2;
// The byte count is larger than the server accepts.
inline constexpr std::uint8_t kTooLarge = 3;
// The body is shorter than the message needs (a session initiate under five
// bytes, a HART frame cut short, a byte count under the header size).
inline constexpr std::uint8_t kTooFewDataBytes = 5;
// Session initiate: the inactivity timer was set to the nearest value the
// server allows (a warning: the session is open).
inline constexpr std::uint8_t kSetToNearest = 8;
inline constexpr std::uint8_t kVersionNotSupported = 14;
// Session initiate: every session the server allows is in use.
inline constexpr std::uint8_t kAllSessionsInUse = 15;
// Session initiate: this connection already has a session. Other requests:
// no session has been initiated yet.
inline constexpr std::uint8_t kSessionState = 16;
// A message id the server does not know.
inline constexpr std::uint8_t kNotImplemented = 64;
}  // namespace status

// "host:port", or "[host]:port" for an IPv6 address.
std::string HostPort(std::string_view host, std::uint16_t port);

// Text for a status code ("success", "all sessions in use", ...).
std::string StatusText(std::uint8_t status);
const char* ToString(MessageType type);
const char* ToString(MessageId id);

struct Header {
  std::uint8_t version = kVersion;
  std::uint8_t message_type = 0;  // MessageType, kept raw: a peer may send anything
  std::uint8_t message_id = 0;    // MessageId, kept raw
  std::uint8_t status = 0;
  std::uint16_t sequence = 0;
  std::uint16_t byte_count = kHeaderSize;

  std::size_t body_size() const { return byte_count >= kHeaderSize ? byte_count - kHeaderSize : 0; }
  friend bool operator==(const Header&, const Header&) = default;
};

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const Header& header);
// Reads the eight header bytes as they are; checking them is CheckHeader's.
Header DecodeHeader(std::span<const std::uint8_t, kHeaderSize> bytes);

// What is wrong with a received header, as the status a reply would carry,
// or nothing for a header whose message can be read.
struct HeaderProblem {
  std::uint8_t status = 0;
  std::string text;
};
std::optional<HeaderProblem> CheckHeader(const Header& header, std::size_t max_message_size = kMaxMessageSize);

struct Message {
  Header header;
  std::vector<std::uint8_t> body;
};

// The whole message; byte_count is computed from the body. Throws
// std::invalid_argument for a body that does not fit in a message.
std::vector<std::uint8_t> EncodeMessage(Header header, std::span<const std::uint8_t> body);
std::vector<std::uint8_t> EncodeMessage(const Message& message);

// Builds a request header (status 0) for `id`.
Header RequestHeader(MessageId id, std::uint16_t sequence);
// The reply to `request`: its message id and sequence number, the given
// type and status.
Header ReplyHeader(const Header& request, MessageType type, std::uint8_t status);

// Body of a session initiate request and of its reply.
struct SessionParams {
  std::uint8_t master_type = static_cast<std::uint8_t>(MasterType::Primary);
  std::uint32_t inactivity_timer_ms = 0;
  friend bool operator==(const SessionParams&, const SessionParams&) = default;
};
inline constexpr std::size_t kSessionBodySize = 5;
std::array<std::uint8_t, kSessionBodySize> EncodeSessionParams(const SessionParams& params);
// Nothing when the body is shorter than five bytes; bytes after the fifth are
// ignored.
std::optional<SessionParams> DecodeSessionParams(std::span<const std::uint8_t> body);

// Splits complete messages off the front of a byte stream. Bytes of an
// incomplete message stay until more arrive.
class StreamReader {
 public:
  explicit StreamReader(std::size_t max_message_size = kMaxMessageSize) : max_(max_message_size) {}
  void Append(std::span<const std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }
  struct Next {
    // A complete message; or, with `problem` set, the header of one that
    // cannot be read (body empty), after which the stream cannot be read any
    // further.
    Message message;
    std::optional<HeaderProblem> problem;
  };
  // Nothing while the next message is incomplete.
  std::optional<Next> Take();
  std::size_t buffered() const { return buffer_.size(); }
  void Clear() { buffer_.clear(); }

 private:
  std::size_t max_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace vlk::hart::ip
