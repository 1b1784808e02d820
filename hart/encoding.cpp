/*
 * Converts between host variants and the byte forms of HART data fields. WireTypeFor turns a
 * descriptor's type code and size into a WireType. EncodeValue and DecodeValue then dispatch on
 * its kind to big-endian integers and floats, packed ASCII, blank-padded ISO 8859-1 text or
 * three-byte dates, and they refuse any value that does not fit. FieldWriter and FieldReader walk
 * a frame's fields in order with the same open_ and used_mask_ rule, so consecutive masked
 * one-byte fields land in one byte until a mask overlaps or a constant or unmasked field closes
 * it. Latin1FromUtf8 and Utf8FromLatin1 bridge the host's UTF-8 and the wire's ISO 8859-1.
 */
#include "hart/encoding.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace vlk::hart {

namespace {

using host::Variant;

// Names used in error messages and WireType::ToString; the final "?" is reached only by a value
// outside the enumerators.
const char* KindName(WireKind k) {
  switch (k) {
    case WireKind::Float: return "float";
    case WireKind::Unsigned: return "unsigned";
    case WireKind::Signed: return "signed";
    case WireKind::Enum: return "enumeration";
    case WireKind::BitEnum: return "bit enumeration";
    case WireKind::Index: return "index";
    case WireKind::PackedAscii: return "packed ASCII";
    case WireKind::Latin1: return "string";
    case WireKind::Date: return "date";
  }
  return "?";
}

// The integer a variant holds exactly, or an error.
Result<std::int64_t> ExactInteger(const Variant& v) {
  if (v.kind() == Variant::Kind::Double) {
    double d = *v.as_double();
    // The 9.0e15 bound stays below 2^53, where every integer is exact in a double and the cast
    // below is defined: 3.0 gives 3, while 3.5, NaN, infinities and 1e16 are refused.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e15)
      return Result<std::int64_t>::Error(fmt::format("{} is not an integer", d));
    return static_cast<std::int64_t>(d);
  }
  if (v.is_integer()) return *v.as_int();
  // Booleans pass as integers here, while the Float case of EncodeValue refuses them; any other
  // kind, such as a string, is an error.
  if (v.kind() == Variant::Kind::Boolean) return *v.as_int();
  return Result<std::int64_t>::Error("expects a number");
}

// Appends the low `size` bytes of v, most significant first: v = 0x1234 with size 3 gives 00 12
// 34. Higher bytes are dropped, so callers check the range first.
void PutBigEndian(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t size) {
  for (std::size_t i = size; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Inverse of PutBigEndian: bytes 00 12 34 give 0x1234. Callers pass at most four bytes, so nothing
// shifts out.
std::uint64_t GetBigEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (auto b : bytes) v = (v << 8) | b;
  return v;
}

// Decoded integers become Long when they fit int32; a 4-byte unsigned value above that, such as
// 4294967295, becomes a Double, which still holds it exactly.
Variant IntegerVariant(std::int64_t v) {
  if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
    return Variant::Long(static_cast<std::int32_t>(v));
  return Variant::Double(static_cast<double>(v));
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Precondition: m in 1..12, because m indexes the table; ValidDate checks the month before
// calling.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ValidDate(int y, int m, int d) {
  return m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

// Accepts only a ten-character string "YYYY-MM-DD" that names a real day with a year in
// 1900..2155, and emits day, month, year - 1900: "2024-02-29" gives 29, 2, 124.
Result<std::vector<std::uint8_t>> EncodeDate(const Variant& value) {
  using R = Result<std::vector<std::uint8_t>>;
  const std::string* s = value.as_string();
  if (!s) return R::Error("a date is a text YYYY-MM-DD");
  int y = 0, m = 0, d = 0;
  if (s->size() != 10 || (*s)[4] != '-' || (*s)[7] != '-')
    return R::Error(fmt::format("date \"{}\" is not YYYY-MM-DD", *s));
  // Checking every digit position first means std::stoi sees only digits, so it cannot throw or
  // accept a sign or blank.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if ((*s)[i] < '0' || (*s)[i] > '9') return R::Error(fmt::format("date \"{}\" is not YYYY-MM-DD", *s));
  y = std::stoi(s->substr(0, 4));
  m = std::stoi(s->substr(5, 2));
  d = std::stoi(s->substr(8, 2));
  if (!ValidDate(y, m, d)) return R::Error(fmt::format("date \"{}\" does not exist", *s));
  // The upper bound 1900 + 255 keeps the year offset within one byte.
  if (y < 1900 || y > 1900 + 255) return R::Error(fmt::format("date \"{}\": the year must lie in 1900..2155", *s));
  return std::vector<std::uint8_t>{static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(m),
                                   static_cast<std::uint8_t>(y - 1900)};
}

// Packed ASCII goes to PackAscii with the declared character count. Other text is converted to ISO
// 8859-1 first, so the length limit counts characters, not UTF-8 bytes: "é" takes two UTF-8 bytes
// but one wire byte. Shorter text is padded with blanks, so "AB" in a 4-character field gives 41
// 42 20 20.
Result<std::vector<std::uint8_t>> EncodeString(const WireType& type, const Variant& value) {
  using R = Result<std::vector<std::uint8_t>>;
  const std::string* s = value.as_string();
  if (!s) return R::Error(fmt::format("{} of {} characters expects a text", KindName(type.kind), type.length));
  if (type.kind == WireKind::PackedAscii) return PackAscii(*s, type.length);
  auto latin1 = Latin1FromUtf8(*s);
  if (!latin1) return R::Error(latin1.error());
  if (latin1->size() > type.length)
    return R::Error(fmt::format("text of {} characters, at most {} fit", latin1->size(), type.length));
  std::vector<std::uint8_t> out(latin1->begin(), latin1->end());
  out.resize(type.length, ' ');
  return out;
}

// Trailing blanks and NULs are padding.
std::string_view TrimPadding(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  // The result views the caller's buffer; DecodeValue copies it into a new string. Text made only
  // of padding trims to empty.
  return s;
}

}  // namespace

// Masked fields are allowed only for these kinds, and only at size 1; see FieldWriter::Value and
// FieldReader::Value.
bool WireType::is_integer() const {
  switch (kind) {
    case WireKind::Unsigned:
    case WireKind::Signed:
    case WireKind::Enum:
    case WireKind::BitEnum:
    case WireKind::Index: return true;
    case WireKind::Float:
    case WireKind::PackedAscii:
    case WireKind::Latin1:
    case WireKind::Date: return false;
  }
  return false;
}

// Strings report both counts because for packed ASCII they differ: 8 characters take 6 bytes.
std::string WireType::ToString() const {
  if (is_string()) return fmt::format("{} of {} characters ({} bytes)", KindName(kind), length, size);
  return fmt::format("{} of {} bytes", KindName(kind), size);
}

// Only these names select packed ASCII for type code 8 in WireTypeFor; the comparison is exact and
// case-sensitive.
bool IsPackedAsciiVariable(std::string_view variable) {
  return variable == "tag" || variable == "descriptor" || variable == "message";
}

// Each accepted type code has its own size range, and a size outside it is an error rather than
// clamped. For type code 8, `size` is the character count: ("tag", 8, 8) gives packed ASCII of 8
// characters in 6 bytes, ("tag", 8, 6) is refused, and ("unit", 8, 6) gives 6 Latin-1 bytes.
Result<WireType> WireTypeFor(std::string_view variable, std::int32_t type_code, std::int32_t size) {
  using R = Result<WireType>;
  auto bad_size = [&] {
    return R::Error(fmt::format("{}: type code {} with size {} has no wire form", variable, type_code, size));
  };
  switch (type_code) {
    case 0: return WireType::Float();
    case 2:
      if (size < 1 || size > 4) return bad_size();
      return WireType::Signed(static_cast<std::uint8_t>(size));
    case 3:
      if (size < 1 || size > 4) return bad_size();
      return WireType::Unsigned(static_cast<std::uint8_t>(size));
    case 4:
      if (size < 1 || size > 2) return bad_size();
      return WireType::Enum(static_cast<std::uint8_t>(size));
    case 5:
      if (size != 1) return bad_size();
      return WireType::BitEnum();
    case 6:
      if (size < 1 || size > 2) return bad_size();
      return WireType::Index(static_cast<std::uint8_t>(size));
    case 8:
      if (IsPackedAsciiVariable(variable)) {
        // A multiple of 4 because four characters pack into three bytes; the largest accepted,
        // 252, still fits the uint8_t length.
        if (size < 4 || size > 255 || size % 4 != 0) return bad_size();
        return WireType::PackedAscii(static_cast<std::uint8_t>(size));
      }
      if (size < 1 || size > 255) return bad_size();
      return WireType::Latin1(static_cast<std::uint8_t>(size));
    case 11:
      if (size != 3) return bad_size();
      return WireType::Date();
    default: return R::Error(fmt::format("{}: type code {} has no wire form", variable, type_code));
  }
}

// Dispatches on type.kind. Integer kinds go through ExactInteger, so only whole numbers are
// accepted, and every range check comes before any byte is appended.
Result<std::vector<std::uint8_t>> EncodeValue(const WireType& type, const Variant& value) {
  using R = Result<std::vector<std::uint8_t>>;
  std::vector<std::uint8_t> out;
  switch (type.kind) {
    case WireKind::Float: {
      auto d = value.as_double();
      // Booleans are refused here, though ExactInteger accepts them for the integer kinds.
      if (!d || value.kind() == Variant::Kind::Boolean) return R::Error("float expects a number");
      // Finite values beyond the float range are refused rather than becoming infinity; NaN and
      // infinities pass through with their IEEE bit patterns.
      if (std::isfinite(*d) && std::fabs(*d) > static_cast<double>(std::numeric_limits<float>::max()))
        return R::Error(fmt::format("{} is outside the range of a single-precision float", *d));
      const auto f = static_cast<float>(*d);
      // The float's bit pattern goes out most significant byte first: 1.0 gives 3F 80 00 00.
      PutBigEndian(out, std::bit_cast<std::uint32_t>(f), 4);
      return out;
    }
    case WireKind::Unsigned:
    case WireKind::Enum:
    case WireKind::BitEnum:
    case WireKind::Index: {
      auto v = ExactInteger(value);
      if (!v) return R::Error(fmt::format("{}: {}", type.ToString(), v.error()));
      // Size 1 gives 0..255 and size 4 gives 0..4294967295; the shift is at most 32, so int64
      // holds the result.
      const std::int64_t max = (std::int64_t{1} << (8 * type.size)) - 1;
      if (*v < 0 || *v > max) return R::Error(fmt::format("{} does not fit {} (0..{})", *v, type.ToString(), max));
      PutBigEndian(out, static_cast<std::uint64_t>(*v), type.size);
      return out;
    }
    case WireKind::Signed: {
      auto v = ExactInteger(value);
      if (!v) return R::Error(fmt::format("{}: {}", type.ToString(), v.error()));
      // Size 1 gives -128..127 and size 2 gives -32768..32767.
      const std::int64_t max = (std::int64_t{1} << (8 * type.size - 1)) - 1;
      const std::int64_t min = -max - 1;
      if (*v < min || *v > max)
        return R::Error(fmt::format("{} does not fit {} ({}..{})", *v, type.ToString(), min, max));
      // A negative value converts to its two's complement and PutBigEndian keeps the low bytes: -2
      // at size 2 gives FF FE.
      PutBigEndian(out, static_cast<std::uint64_t>(*v), type.size);
      return out;
    }
    case WireKind::PackedAscii:
    case WireKind::Latin1: return EncodeString(type, value);
    case WireKind::Date: return EncodeDate(value);
  }
  return R::Error("unknown wire type");
}

Result<Variant> DecodeValue(const WireType& type, std::span<const std::uint8_t> bytes) {
  using R = Result<Variant>;
  // The length check comes first, so every branch below can index bytes without further bounds
  // checks.
  if (bytes.size() != type.size)
    return R::Error(fmt::format("{} needs {} bytes, {} given", type.ToString(), type.size, bytes.size()));
  switch (type.kind) {
    case WireKind::Float:
      return Variant::Double(
          static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(GetBigEndian(bytes)))));
    case WireKind::Unsigned:
    case WireKind::Enum:
    case WireKind::BitEnum:
    // A 4-byte value above 2147483647 comes back as a Double through IntegerVariant.
    case WireKind::Index: return IntegerVariant(static_cast<std::int64_t>(GetBigEndian(bytes)));
    case WireKind::Signed: {
      const std::uint64_t raw = GetBigEndian(bytes);
      const unsigned bits = 8u * type.size;
      // Sign extension: if the field's top bit is set, subtract 2^bits. FF FE at size 2 is 65534
      // with bit 15 set, so 65534 - 65536 = -2.
      const std::int64_t v = (raw & (std::uint64_t{1} << (bits - 1)))
                                 ? static_cast<std::int64_t>(raw) - (std::int64_t{1} << bits)
                                 : static_cast<std::int64_t>(raw);
      return IntegerVariant(v);
    }
    // Trailing blank padding is removed, so a field packed from "AB" decodes to "AB".
    case WireKind::PackedAscii: return Variant::String(std::string(TrimPadding(UnpackAscii(bytes))));
    case WireKind::Latin1: {
      std::string raw(bytes.begin(), bytes.end());
      // Padding is trimmed before conversion; then each byte above 0x7F becomes two UTF-8 bytes.
      return Variant::String(Utf8FromLatin1(TrimPadding(raw)));
    }
    case WireKind::Date: {
      // Bytes 1D 02 7C give 2024-02-29; any triple that is not a real day, such as month 0, is an
      // error.
      const int d = bytes[0], m = bytes[1], y = 1900 + bytes[2];
      if (!ValidDate(y, m, d)) return R::Error(fmt::format("date bytes {}.{}.{} name no day", d, m, bytes[2]));
      return Variant::String(fmt::format("{:04}-{:02}-{:02}", y, m, d));
    }
  }
  return R::Error("unknown wire type");
}

// Every character must lie in 0x20..0x5F, so lower case is refused. Each character is cut to its
// low 6 bits, and four of them fill a 24-bit group sent as three bytes. Example, "AB" with length
// 4: codes 01, 02, 20, 20 give group 0x042820 and bytes 04 28 20.
Result<std::vector<std::uint8_t>> PackAscii(std::string_view text, std::size_t length) {
  using R = Result<std::vector<std::uint8_t>>;
  if (length % 4 != 0) return R::Error(fmt::format("packed ASCII length {} is no multiple of 4", length));
  if (text.size() > length) return R::Error(fmt::format("text of {} characters, at most {} fit", text.size(), length));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Positions in the message count from 1; a character outside 0x20..0x7E is shown as '?'.
    if (c < 0x20 || c > 0x5F)
      return R::Error(fmt::format("character {} ('{}') has no packed ASCII form (upper case, digits and {} only)",
                                  i + 1, c < 0x20 || c > 0x7E ? '?' : static_cast<char>(c),
                                  "blank !\"#$%&'()*+,-./:;<=>?@[\\]^_"));
  }
  std::vector<std::uint8_t> out;
  // Three output bytes for every four characters.
  out.reserve(length * 3 / 4);
  for (std::size_t i = 0; i < length; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Positions past the end of the text are blanks, code 0x20 after masking.
      const std::uint8_t c = i + k < text.size() ? static_cast<std::uint8_t>(text[i + k]) : ' ';
      group = (group << 6) | (c & 0x3F);
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    out.push_back(static_cast<std::uint8_t>(group >> 8));
    out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

// Reads whole three-byte groups and ignores one or two trailing bytes that cannot form a group.
// Each group yields four characters, highest 6 bits first, so 04 28 20 gives "AB  ".
std::string UnpackAscii(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 / 3);
  for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int k = 3; k >= 0; --k) {
      std::uint8_t c = (group >> (6 * k)) & 0x3F;
      // 6-bit codes 0x00..0x1F stand for 0x40..0x5F ('@', 'A'..'Z', ...).
      if (c < 0x20) c |= 0x40;
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// A constant closes any open masked byte, so a masked field after it starts a fresh byte.
void FieldWriter::Constant(std::uint8_t byte) {
  bytes_.push_back(byte);
  open_ = false;
}

// Unmasked fields are encoded whole and close the open byte. A masked field must be a one-byte
// integer in 0..mask >> shift, and it is ORed into the open byte at the mask's position. All
// checks come before any write, so an error leaves bytes_ unchanged. Example: mask 0xF8 with 5
// opens a byte 0x28, then mask 0x07 with 2 makes it 0x2A.
Result<bool> FieldWriter::Value(const WireType& type, std::uint8_t mask, const Variant& value) {
  if (mask == 0) {
    auto encoded = EncodeValue(type, value);
    if (!encoded) return Result<bool>::Error(encoded.error());
    bytes_.insert(bytes_.end(), encoded->begin(), encoded->end());
    open_ = false;
    return true;
  }
  if (!type.is_integer() || type.size != 1)
    return Result<bool>::Error(fmt::format("a masked field must be a one-byte integer, not {}", type.ToString()));
  auto v = ExactInteger(value);
  if (!v) return Result<bool>::Error(v.error());
  const int shift = std::countr_zero(mask);
  const std::int64_t max = mask >> shift;
  if (*v < 0 || *v > max)
    return Result<bool>::Error(fmt::format("{} does not fit the field under mask {:#04x} (0..{})", *v, mask, max));
  // A new byte starts when none is open, or when this mask reuses bits already set in the open
  // byte, such as the same mask twice in a row.
  if (!open_ || (used_mask_ & mask) != 0) {
    bytes_.push_back(0);
    open_ = true;
    used_mask_ = 0;
  }
  // The `& mask` keeps the shifted value out of bits outside this field.
  bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | ((*v << shift) & mask));
  used_mask_ |= mask;
  return true;
}

// Closes any open masked byte even when the data has run out.
Result<std::uint8_t> FieldReader::Constant() {
  open_ = false;
  if (remaining() < 1) return Result<std::uint8_t>::Error("data ends before a constant byte");
  return bytes_[pos_++];
}

// Mirrors FieldWriter::Value. Unmasked fields decode type.size bytes and advance only on success.
// Masked fields consume a new byte under the same opening rule and then read their bits from it:
// from 0x2A, mask 0xF8 gives 5 and mask 0x07 then gives 2 from the same byte.
Result<Variant> FieldReader::Value(const WireType& type, std::uint8_t mask) {
  using R = Result<Variant>;
  if (mask == 0) {
    open_ = false;
    if (remaining() < type.size)
      return R::Error(fmt::format("data ends after {} bytes; {} needs {} more", pos_, type.ToString(), type.size));
    auto v = DecodeValue(type, bytes_.subspan(pos_, type.size));
    if (v) pos_ += type.size;
    return v;
  }
  if (!type.is_integer() || type.size != 1)
    return R::Error(fmt::format("a masked field must be a one-byte integer, not {}", type.ToString()));
  if (!open_ || (used_mask_ & mask) != 0) {
    if (remaining() < 1) return R::Error(fmt::format("data ends after {} bytes before a masked field", pos_));
    ++pos_;
    open_ = true;
    used_mask_ = 0;
  }
  used_mask_ |= mask;
  // pos_ - 1 is the open byte; it exists because a byte was consumed when this group was opened.
  const std::uint8_t byte = bytes_[pos_ - 1];
  return Variant::Long((byte & mask) >> std::countr_zero(mask));
}

// ASCII bytes copy through, and a two-byte sequence yields U+0080..U+00FF, so C3 A9 gives E9.
// Overlong forms below U+0080, two-byte characters above U+00FF, any three- or four-byte lead,
// stray continuation bytes and a sequence cut off at the end are all errors.
Result<std::string> Latin1FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      if (cp < 0x80) return Result<std::string>::Error("malformed UTF-8 text");
      if (cp > 0xFF) return Result<std::string>::Error(fmt::format("character U+{:04X} has no ISO 8859-1 form", cp));
      out.push_back(static_cast<char>(cp));
      i += 2;
    } else if ((c & 0xF0) == 0xE0 || (c & 0xF8) == 0xF0) {
      return Result<std::string>::Error("a character above U+00FF has no ISO 8859-1 form");
    } else {
      return Result<std::string>::Error("malformed UTF-8 text");
    }
  }
  return out;
}

// Each byte above 0x7F becomes a lead byte C2 or C3 plus one continuation byte, so E9 gives C3 A9;
// the output is at most twice the input's length.
std::string Utf8FromLatin1(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char ch : latin1) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace vlk::hart
