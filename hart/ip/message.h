// HART-IP messages: the numbers of the protocol in one place, the 8-byte
// header, and the bodies of the session messages and of Direct PDUs.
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
#include <utility>
#include <vector>

#include "hart/protocol.h"
#include "hart/result.h"

namespace vlk::hart::ip {

// The registered HART-IP port (TCP and UDP).
inline constexpr std::uint16_t kDefaultPort = 5094;
// Protocol versions: 1 in the clear, 2 secured by TLS or DTLS.
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::uint8_t kVersion2 = 2;
inline constexpr std::size_t kHeaderSize = 8;

// The longest HART frame a PDU can carry: preambles, delimiter, long
// address, command, byte count, data and checksum.
inline constexpr std::size_t kMaxFrameSize = kMaxPreambles + 1 + kLongAddressSize + 1 + 1 + kMaxDataSize + 1;
// The longest body either end sends or accepts by default: a Direct PDU
// reply with four entries of the most data a HART reply carries (2 status
// bytes, then 2 command bytes, a byte count, a response code and 254 data
// bytes each, 4 x 258 + 2).
inline constexpr std::size_t kMaxBodySize = 1034;
inline constexpr std::size_t kMaxMessageSize = kHeaderSize + kMaxBodySize;

// How messages travel: a byte stream (TCP, TLS) or one message per datagram
// (UDP, DTLS).
enum class Carrier : std::uint8_t { Tcp, Udp };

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
  DirectPdu = 4,
  ReadAuditLog = 5,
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
// server allows (a warning: the session is open). Direct PDU: not every
// entry was run. Read Audit Log: fewer records than asked for.
inline constexpr std::uint8_t kSetToNearest = 8;
// Session initiate: version 2 asked for, but the server has no keys.
inline constexpr std::uint8_t kSecurityNotInitialized = 9;
// Session initiate: the version asked for is not served (a version above 2
// is served as 2 with this warning; version 1 where only 2 is served is
// refused with it).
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
  std::uint8_t version = kVersion;  // kept raw: a peer may send anything
  std::uint8_t message_type = 0;    // MessageType, kept raw: a peer may send anything
  std::uint8_t message_id = 0;      // MessageId, kept raw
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
// or nothing for a header whose message can be read: version 0, a byte count
// under the header's size or over the limit (told as the version when that
// is above 2: such bytes are no HART-IP at all). Which versions a session
// takes is the session's business (a session initiate above version 2 is
// served as version 2).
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
Header RequestHeader(MessageId id, std::uint16_t sequence, std::uint8_t version = kVersion);
// The reply to `request`: its message id and sequence number, the given
// type and status, and its version (1 or 2; others get the nearest).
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
// ignored (the server refuses such a body before it gets here).
std::optional<SessionParams> DecodeSessionParams(std::span<const std::uint8_t> body);

// Direct PDU: HART commands to the server's own device without addressing.
//
//   request: device-status(1) extended-status(1), then per command:
//            command(2) byte-count(1) data
//   reply:   device-status(1) extended-status(1), then per command run:
//            command(2) byte-count(1) response-code(1) data
//
// The reply's byte count covers the response code and the data. Commands
// are full 16-bit numbers. The two status bytes of a request mean nothing
// (sent as 0); those of the reply are the device's after the last command.
struct DirectCommand {
  std::uint16_t command = 0;
  std::vector<std::uint8_t> data;
  friend bool operator==(const DirectCommand&, const DirectCommand&) = default;
};
struct DirectResult {
  std::uint16_t command = 0;
  std::uint8_t response_code = 0;
  std::vector<std::uint8_t> data;
  friend bool operator==(const DirectResult&, const DirectResult&) = default;
};
struct DirectRequest {
  std::vector<DirectCommand> commands;
  friend bool operator==(const DirectRequest&, const DirectRequest&) = default;
};
struct DirectReply {
  std::uint8_t device_status = 0;
  std::uint8_t extended_status = 0;
  std::vector<DirectResult> results;
  friend bool operator==(const DirectReply&, const DirectReply&) = default;
};
// Status bytes and command header of a Direct PDU body.
inline constexpr std::size_t kDirectStatusSize = 2;
inline constexpr std::size_t kDirectEntryHeaderSize = 3;
// The data a request entry may carry (a byte count says at most 255).
inline constexpr std::size_t kDirectMaxData = 255;

// Throw std::invalid_argument for an entry with more data than a byte count
// can say.
std::vector<std::uint8_t> EncodeDirectRequest(const DirectRequest& request);
std::vector<std::uint8_t> EncodeDirectReply(const DirectReply& reply);
// The error says what is wrong: fewer than five bytes, no command, an entry
// cut short, a reply entry without its response code.
Result<DirectRequest> DecodeDirectRequest(std::span<const std::uint8_t> body);
Result<DirectReply> DecodeDirectReply(std::span<const std::uint8_t> body);

// One message from one datagram. The error says what is wrong with it (too
// short for a header, a header CheckHeader refuses, a byte count other than
// the datagram's length).
Result<Message> ReadDatagram(std::span<const std::uint8_t> datagram, std::size_t max_message_size = kMaxMessageSize);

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
  // The bytes not yet taken, which the reader lets go of (what follows a
  // message in another form, such as the start of a TLS handshake).
  std::vector<std::uint8_t> TakeBuffered() { return std::exchange(buffer_, {}); }

 private:
  std::size_t max_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace vlk::hart::ip
