/*
 * Builds and parses HART frames laid out as preambles, delimiter, address, command, byte count,
 * data and checksum. EncodeFrame checks its input with CheckEncodable, which throws
 * std::invalid_argument, then appends the parts in that order. DecodeFrame walks the same order
 * and, instead of throwing, returns a DecodeError with a code and byte offset at the first fault.
 * The checksum is the XOR of every byte from the delimiter through the last data byte, with
 * preambles excluded. Address holds either the short or the long form, and Frame's accessors split
 * a reply's response byte into communication status or response code.
 */
#include "hart/frame.h"

#include <stdexcept>

#include <fmt/format.h>

#include "hart/protocol.h"

namespace vlk::hart {

Address Address::Short(std::uint8_t polling_address, bool primary_master) {
  Address a;
  a.form = Form::Short;
  a.primary_master = primary_master;
  a.polling_address = polling_address;
  return a;
}

Address Address::Long(std::uint8_t manufacturer_id, std::uint8_t device_type, std::uint32_t device_id,
                      bool primary_master) {
  Address a;
  a.form = Form::Long;
  a.primary_master = primary_master;
  a.manufacturer_id = manufacturer_id;
  a.device_type = device_type;
  a.device_id = device_id;
  return a;
}

// Only identifying fields count, so the primary master and burst flags are ignored. Manufacturer
// ids are compared under kLongAddressManufacturerMask because on the wire that byte also carries
// those flags. A short and a long address never match, even for the same device.
bool Address::SameDevice(const Address& other) const {
  if (form != other.form) return false;
  if (form == Form::Short) return polling_address == other.polling_address;
  return (manufacturer_id & kLongAddressManufacturerMask) == (other.manufacturer_id & kLongAddressManufacturerMask) &&
         device_type == other.device_type && device_id == other.device_id;
}

std::string Address::ToString() const {
  if (form == Form::Short) return fmt::format("polling address {}", polling_address);
  // The device id is padded to six hex digits, so 0xABCD prints as 00ABCD.
  return fmt::format("{:02X}:{:02X}:{:06X}", manufacturer_id & kLongAddressManufacturerMask, device_type, device_id);
}

// Requests never report a communication error; for replies and bursts, the flag bit of the
// response byte decides which of comm_status and response_code is meaningful.
bool Frame::comm_error() const {
  return kind != FrameKind::Request && (response_byte() & kCommErrorFlag) != 0;
}

std::uint8_t Frame::comm_status() const {
  // Zero unless the error flag is set; then only the status bits under kCommStatusMask remain.
  return comm_error() ? static_cast<std::uint8_t>(response_byte() & kCommStatusMask) : 0;
}

std::uint8_t Frame::response_code() const {
  // When the byte carries a communication error it is not a response code, so 0 is reported
  // instead.
  return comm_error() ? 0 : response_byte();
}

// XOR of all bytes; an empty span gives 0. Including the checksum byte itself gives 0 for an
// intact frame.
std::uint8_t Checksum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (auto b : bytes) sum ^= b;
  return sum;
}

// The frame type bits come from the kind, and the long-address flag is ORed in for long addresses.
std::uint8_t DelimiterFor(FrameKind kind, Address::Form form) {
  std::uint8_t type = kFrameTypeMasterToSlave;
  switch (kind) {
    case FrameKind::Request: type = kFrameTypeMasterToSlave; break;
    case FrameKind::Reply: type = kFrameTypeSlaveToMaster; break;
    case FrameKind::Burst: type = kFrameTypeBurst; break;
  }
  return form == Address::Form::Long ? static_cast<std::uint8_t>(type | kDelimiterLongAddress) : type;
}

// Any bit outside kDelimiterKnownBits rejects the delimiter before the frame type is read;
// DecodeFrame reads the long-address flag separately.
std::optional<FrameKind> KindOfDelimiter(std::uint8_t delimiter) {
  if ((delimiter & ~kDelimiterKnownBits) != 0) return std::nullopt;
  switch (delimiter & kFrameTypeMask) {
    case kFrameTypeBurst: return FrameKind::Burst;
    case kFrameTypeMasterToSlave: return FrameKind::Request;
    case kFrameTypeSlaveToMaster: return FrameKind::Reply;
    default: return std::nullopt;
  }
}

namespace {

// Preconditions of EncodeFrame, reported by throwing: data and preamble counts are bounded, and a
// reply or burst carries at least its status bytes. A short polling address must stay within
// kMaxPollingAddress, and a long device id must fit the three bytes it is sent in.
void CheckEncodable(const Frame& frame, std::size_t preambles) {
  if (frame.data.size() > kMaxDataSize)
    throw std::invalid_argument(fmt::format("frame: {} data bytes, at most {} fit", frame.data.size(), kMaxDataSize));
  if (preambles > kMaxPreambles)
    throw std::invalid_argument(fmt::format("frame: {} preambles, at most {} allowed", preambles, kMaxPreambles));
  if (frame.kind != FrameKind::Request && frame.data.size() < kReplyStatusSize)
    throw std::invalid_argument("frame: a reply needs its response code and device status");
  const Address& a = frame.address;
  if (a.form == Address::Form::Short && a.polling_address > kMaxPollingAddress)
    throw std::invalid_argument(
        fmt::format("frame: polling address {} above {}", a.polling_address, kMaxPollingAddress));
  if (a.form == Address::Form::Long && a.device_id > 0xFFFFFFu)
    throw std::invalid_argument(fmt::format("frame: device id {:#x} does not fit 24 bits", a.device_id));
}

// Short form: one byte holding the flags ORed with the polling address. Long form: five bytes,
// namely the flags ORed with the masked manufacturer id, the device type, then the 24-bit device
// id most significant first, so 0xABCD gives 00 AB CD.
void AppendAddress(std::vector<std::uint8_t>& out, const Address& a) {
  std::uint8_t first = 0;
  if (a.primary_master) first |= kAddressPrimaryMaster;
  if (a.burst) first |= kAddressBurst;
  if (a.form == Address::Form::Short) {
    out.push_back(static_cast<std::uint8_t>(first | a.polling_address));
    return;
  }
  out.push_back(static_cast<std::uint8_t>(first | (a.manufacturer_id & kLongAddressManufacturerMask)));
  out.push_back(a.device_type);
  out.push_back(static_cast<std::uint8_t>(a.device_id >> 16));
  out.push_back(static_cast<std::uint8_t>(a.device_id >> 8));
  out.push_back(static_cast<std::uint8_t>(a.device_id));
}

DecodeError Fail(DecodeError::Code code, std::size_t offset, std::string detail = {}) {
  return DecodeError{code, offset, std::move(detail)};
}

}  // namespace

// Throws before writing anything if CheckEncodable rejects the frame. `start` marks the delimiter
// so the checksum leaves out the preambles.
std::vector<std::uint8_t> EncodeFrame(const Frame& frame, std::size_t preambles) {
  CheckEncodable(frame, preambles);
  std::vector<std::uint8_t> out(preambles, kPreamble);
  out.reserve(preambles + kFrameOverhead + kLongAddressSize + frame.data.size());
  const std::size_t start = out.size();
  out.push_back(DelimiterFor(frame.kind, frame.address.form));
  AppendAddress(out, frame.address);
  out.push_back(frame.command);
  out.push_back(static_cast<std::uint8_t>(frame.data.size()));
  out.insert(out.end(), frame.data.begin(), frame.data.end());
  out.push_back(Checksum(std::span(out).subspan(start)));
  return out;
}

// Checks in wire order and stops at the first fault; each DecodeError offset is the byte where
// that fault was found. The input must hold exactly one frame, from its first preamble to its
// checksum.
std::variant<Decoded, DecodeError> DecodeFrame(std::span<const std::uint8_t> bytes, DecodeOptions options) {
  using Code = DecodeError::Code;
  if (bytes.empty()) return Fail(Code::Empty, 0, "no bytes");

  std::size_t pos = 0;
  while (pos < bytes.size() && bytes[pos] == kPreamble) ++pos;
  const std::size_t preambles = pos;
  // Reported at offset kMaxPreambles, where the first excess preamble sits.
  if (preambles > kMaxPreambles)
    return Fail(Code::TooManyPreambles, kMaxPreambles,
                fmt::format("{} preambles, at most {}", preambles, kMaxPreambles));
  if (pos == bytes.size()) return Fail(Code::NoDelimiter, pos, "only preambles");
  // The minimum is enforced only when the caller asks, so a frame without enough preambles can
  // still be parsed.
  if (options.require_preambles && preambles < kMinPreambles)
    return Fail(Code::TooFewPreambles, pos, fmt::format("{} preambles, at least {} needed", preambles, kMinPreambles));

  const std::size_t start = pos;
  const std::uint8_t delimiter = bytes[pos];
  Decoded out;
  out.preambles = preambles;
  Frame& f = out.frame;
  const auto kind = KindOfDelimiter(delimiter);
  if (!kind) return Fail(Code::UnknownDelimiter, pos, fmt::format("delimiter {:#04x}", delimiter));
  f.kind = *kind;
  f.address.form = (delimiter & kDelimiterLongAddress) != 0 ? Address::Form::Long : Address::Form::Short;
  ++pos;

  // The delimiter's long flag decides how many address bytes follow.
  const std::size_t address_size = f.address.is_long() ? kLongAddressSize : kShortAddressSize;
  // Address, command and byte count must all be there before we look at them.
  if (bytes.size() - pos < address_size + 2)
    return Fail(
        Code::Truncated, bytes.size(),
        fmt::format("header needs {} bytes after the delimiter, {} present", address_size + 2, bytes.size() - pos));
  // In both forms the first address byte carries the primary master and burst flags; its remaining
  // bits are the polling address or the manufacturer id.
  const std::uint8_t first = bytes[pos];
  f.address.primary_master = (first & kAddressPrimaryMaster) != 0;
  f.address.burst = (first & kAddressBurst) != 0;
  if (f.address.is_long()) {
    f.address.manufacturer_id = first & kLongAddressManufacturerMask;
    f.address.device_type = bytes[pos + 1];
    f.address.device_id = (std::uint32_t{bytes[pos + 2]} << 16) | (std::uint32_t{bytes[pos + 3]} << 8) | bytes[pos + 4];
  } else {
    f.address.polling_address = first & kShortAddressPollingMask;
  }
  pos += address_size;
  f.command = bytes[pos++];
  // pos now points at the first data byte.
  const std::size_t count = bytes[pos++];

  // pos never exceeds bytes.size(), so this unsigned subtraction cannot wrap; the data and the
  // checksum byte must both be present.
  if (bytes.size() - pos < count + 1)
    return Fail(Code::Truncated, bytes.size(),
                fmt::format("byte count {} needs {} more bytes with the checksum, {} present", count, count + 1,
                            bytes.size() - pos));
  // Covers the delimiter through the last data byte and is compared with the byte just after the
  // data.
  const std::uint8_t expected = Checksum(bytes.subspan(start, pos + count - start));
  const std::uint8_t actual = bytes[pos + count];
  if (expected != actual)
    return Fail(Code::ChecksumMismatch, pos + count,
                fmt::format("checksum {:#04x}, the frame gives {:#04x}", actual, expected));
  // Bytes after the checksum are an error rather than ignored.
  if (pos + count + 1 != bytes.size())
    return Fail(Code::TrailingBytes, pos + count + 1,
                fmt::format("{} bytes after the checksum", bytes.size() - (pos + count + 1)));
  // Checked after the checksum, so a corrupted reply reports a checksum mismatch first.
  if (f.kind != FrameKind::Request && count < kReplyStatusSize)
    return Fail(Code::ReplyWithoutStatus, pos,
                fmt::format("{} with {} data bytes", f.kind == FrameKind::Burst ? "burst frame" : "reply", count));
  // Data is copied only after every check has passed, so an error never comes with a partly filled
  // frame.
  f.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                bytes.begin() + static_cast<std::ptrdiff_t>(pos + count));
  return out;
}

const char* ToString(DecodeError::Code code) {
  using Code = DecodeError::Code;
  switch (code) {
    case Code::Empty: return "empty input";
    case Code::TooFewPreambles: return "too few preambles";
    case Code::TooManyPreambles: return "too many preambles";
    case Code::NoDelimiter: return "no delimiter";
    case Code::UnknownDelimiter: return "unknown delimiter";
    case Code::Truncated: return "truncated frame";
    case Code::ChecksumMismatch: return "checksum mismatch";
    case Code::TrailingBytes: return "bytes after the checksum";
    case Code::ReplyWithoutStatus: return "reply without status bytes";
  }
  return "unknown";
}

// Joins the code text and offset, adding the detail after a colon when there is one, as in
// "checksum mismatch at byte 9: ...".
std::string DecodeError::Message() const {
  std::string m = fmt::format("{} at byte {}", ToString(code), offset);
  if (!detail.empty()) m += ": " + detail;
  return m;
}

}  // namespace vlk::hart
