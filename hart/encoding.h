// How values travel in HART data fields.
//
// The wire form follows from the variable's type descriptor: floats as IEEE
// 754 single precision and integers in their declared size, both most
// significant byte first; enumerations, bit enumerations and indexes as
// unsigned integers of their size; `tag`, `descriptor` and `message` in
// packed ASCII (four 6-bit characters in three bytes), every other string in
// ISO 8859-1 of the declared length padded with blanks; dates as day, month,
// year minus 1900. Masked fields share one byte (hardware revision 0xF8 and
// physical signalling code 0x07); constants are one byte each.
//
// Values on the host side are host variants: numbers as Long (a 4-byte
// unsigned value above 2^31-1 as Double), floats as Double, strings as UTF-8
// String, dates as String "YYYY-MM-DD". Encoding checks the value against the
// wire type and refuses what does not fit, with a message; nothing is
// truncated or rounded silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hart/result.h"
#include "host/variant.h"

namespace vlk::hart {

enum class WireKind : std::uint8_t {
  Float,        // IEEE 754 single, 4 bytes
  Unsigned,     // 1..4 bytes
  Signed,       // 1..4 bytes, two's complement
  Enum,         // unsigned, 1 or 2 bytes
  BitEnum,      // unsigned, 1 byte
  Index,        // unsigned, 1 or 2 bytes
  PackedAscii,  // `length` characters in length * 3 / 4 bytes
  Latin1,       // `length` characters in as many bytes
  Date,         // day, month, year - 1900
};

struct WireType {
  WireKind kind = WireKind::Unsigned;
  std::uint8_t size = 1;    // bytes on the wire
  std::uint8_t length = 0;  // characters, strings only

  static WireType Float() { return {WireKind::Float, 4, 0}; }
  static WireType Unsigned(std::uint8_t size) { return {WireKind::Unsigned, size, 0}; }
  static WireType Signed(std::uint8_t size) { return {WireKind::Signed, size, 0}; }
  static WireType Enum(std::uint8_t size) { return {WireKind::Enum, size, 0}; }
  static WireType BitEnum() { return {WireKind::BitEnum, 1, 0}; }
  static WireType Index(std::uint8_t size) { return {WireKind::Index, size, 0}; }
  static WireType PackedAscii(std::uint8_t length) {
    return {WireKind::PackedAscii, static_cast<std::uint8_t>(length * 3 / 4), length};
  }
  static WireType Latin1(std::uint8_t length) { return {WireKind::Latin1, length, length}; }
  static WireType Date() { return {WireKind::Date, 3, 0}; }

  bool is_integer() const;
  bool is_string() const { return kind == WireKind::PackedAscii || kind == WireKind::Latin1; }
  friend bool operator==(const WireType&, const WireType&) = default;
  std::string ToString() const;
};

// The variables whose strings travel packed.
bool IsPackedAsciiVariable(std::string_view variable);

// The wire type of `variable` from its descriptor's type code and size
// (`size` is ignored for floats, whose descriptor carries none). An error for
// a type code or size that has no wire form.
Result<WireType> WireTypeFor(std::string_view variable, std::int32_t type_code, std::int32_t size);

// One value, exactly `type.size` bytes.
Result<std::vector<std::uint8_t>> EncodeValue(const WireType& type, const host::Variant& value);
// Decodes exactly `type.size` bytes.
Result<host::Variant> DecodeValue(const WireType& type, std::span<const std::uint8_t> bytes);

// Packed ASCII: characters 0x20..0x5F; the text is padded with blanks to
// `length` (a multiple of 4).
Result<std::vector<std::uint8_t>> PackAscii(std::string_view text, std::size_t length);
std::string UnpackAscii(std::span<const std::uint8_t> bytes);

// Writes the data fields of a frame in order. Masked fields sharing a byte
// are written into the byte opened by the first of them; a field whose mask
// overlaps bits already used, or any unmasked field, starts a new byte.
class FieldWriter {
 public:
  void Constant(std::uint8_t byte);
  // Appends one field; on error nothing is written.
  Result<bool> Value(const WireType& type, std::uint8_t mask, const host::Variant& value);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  bool open_ = false;
  std::uint8_t used_mask_ = 0;
};

// Reads data fields in order with the same sharing rule as FieldWriter.
class FieldReader {
 public:
  explicit FieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  Result<std::uint8_t> Constant();
  Result<host::Variant> Value(const WireType& type, std::uint8_t mask);
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool open_ = false;
  std::uint8_t used_mask_ = 0;
};

// ISO 8859-1 <-> UTF-8. Latin1FromUtf8 fails for text with characters above
// U+00FF or malformed UTF-8.
Result<std::string> Latin1FromUtf8(std::string_view utf8);
std::string Utf8FromLatin1(std::string_view latin1);

}  // namespace vlk::hart
