// HART frames (revision 5 framing): the addresses, the frame record, the
// encoder and a decoder that checks everything it reads.
//
// Wire form: [preambles 0xFF...] delimiter address command byte-count
// data... checksum. The checksum is the XOR of every byte from the delimiter
// through the last data byte. Requests go out as short frames (one address
// byte) or long frames (five); replies come back in the form of the request.
// A device in burst mode also sends burst frames of its own, unasked; they
// are laid out as replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vlk::hart {

enum class FrameKind : std::uint8_t { Request, Reply, Burst };

struct Address {
  enum class Form : std::uint8_t { Short, Long };
  Form form = Form::Short;
  bool primary_master = true;
  bool burst = false;
  // Short form: the polling address, 0..63.
  std::uint8_t polling_address = 0;
  // Long form. Only the low six bits of the manufacturer id travel; a decoded
  // address holds just those bits.
  std::uint8_t manufacturer_id = 0;
  std::uint8_t device_type = 0;
  std::uint32_t device_id = 0;  // 24 bits

  static Address Short(std::uint8_t polling_address, bool primary_master = true);
  static Address Long(std::uint8_t manufacturer_id, std::uint8_t device_type, std::uint32_t device_id,
                      bool primary_master = true);

  bool is_long() const { return form == Form::Long; }
  // Same device address as it appears on the wire (the master and burst bits
  // and the manufacturer id's high bits are not compared).
  bool SameDevice(const Address& other) const;
  std::string ToString() const;
};

struct Frame {
  FrameKind kind = FrameKind::Request;
  Address address;
  std::uint8_t command = 0;
  std::vector<std::uint8_t> data;

  // Reply status: the first two data bytes. Only meaningful for replies (and
  // burst frames) that carry them (the decoder guarantees that for every
  // such frame it accepts).
  std::uint8_t response_byte() const { return data.size() > 0 ? data[0] : 0; }
  std::uint8_t device_status() const { return data.size() > 1 ? data[1] : 0; }
  // True when the first byte is a communication error summary.
  bool comm_error() const;
  // The comm_status bits of a communication error summary, else 0.
  std::uint8_t comm_status() const;
  // The response code, or 0 for a communication error summary.
  std::uint8_t response_code() const;
};

// XOR of all bytes.
std::uint8_t Checksum(std::span<const std::uint8_t> bytes);

// The delimiter of a frame of this kind and address form.
std::uint8_t DelimiterFor(FrameKind kind, Address::Form form);
// The kind of frame a delimiter starts (bit 7 gives its address form), or
// nothing for a byte that is no delimiter.
std::optional<FrameKind> KindOfDelimiter(std::uint8_t delimiter);

// Encodes `frame` after `preambles` preamble bytes. Throws
// std::invalid_argument for a frame that cannot be sent: more than 255 data
// bytes, a polling address above 63, a device id above 24 bits, more
// preambles than a frame may carry, or a reply or burst frame without its two
// status bytes.
std::vector<std::uint8_t> EncodeFrame(const Frame& frame, std::size_t preambles = 0);

struct DecodeError {
  enum class Code : std::uint8_t {
    Empty,               // no bytes at all
    TooFewPreambles,     // fewer than the link requires
    TooManyPreambles,    // a longer run of 0xFF than any frame carries
    NoDelimiter,         // only preambles
    UnknownDelimiter,    // not 0x01, 0x81, 0x02, 0x82, 0x06 or 0x86
    Truncated,           // the input ends inside the frame
    ChecksumMismatch,    // the longitudinal parity does not match
    TrailingBytes,       // bytes after the checksum
    ReplyWithoutStatus,  // a reply or burst frame with fewer than two data bytes
  };
  Code code = Code::Empty;
  // Offset of the byte where the problem was found.
  std::size_t offset = 0;
  std::string detail;
  std::string Message() const;
};

struct DecodeOptions {
  // Links with bit synchronisation require at least two preambles.
  bool require_preambles = false;
};

struct Decoded {
  Frame frame;
  std::size_t preambles = 0;
};

// Decodes exactly one frame that fills `bytes`. Never reads outside `bytes`.
std::variant<Decoded, DecodeError> DecodeFrame(std::span<const std::uint8_t> bytes, DecodeOptions options = {});

// Short forms for callers that only test the outcome.
inline const Decoded* AsDecoded(const std::variant<Decoded, DecodeError>& r) {
  return std::get_if<Decoded>(&r);
}
inline const DecodeError* AsError(const std::variant<Decoded, DecodeError>& r) {
  return std::get_if<DecodeError>(&r);
}

const char* ToString(DecodeError::Code code);

}  // namespace vlk::hart
