/*
 * Checks the HART wire encoding: EncodeValue turns a Variant into the bytes of a WireType and
 * DecodeValue reads them back, refusing with a message any value or byte string that does not fit.
 * WireTypeFor chooses the wire type from a variable's type code, size and, for texts, its name.
 * FieldWriter and FieldReader put fields one after another into a byte string and read them in the
 * same order, letting masked one-byte fields share a byte. PackAscii and UnpackAscii convert
 * between text and the packed form of six bits per character.
 */
#include "hart/encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vlk::hart {
namespace {

using Bytes = std::vector<std::uint8_t>;
using host::Variant;

// Value -> bytes -> value for every wire type, edge values included.
TEST(EncodingTest, RoundTripsEveryType) {
  // decoded differs from value where the form changes: an integral Double or a Byte given to an
  // unsigned, an Integer to a signed, or a Long to a float comes back as the Long or Double of the
  // wire type; an empty wire checks only size and round trip.
  struct Case {
    const char* name;
    WireType type;
    Variant value;
    Bytes wire;
    Variant decoded;  // what comes back (the same unless padding or form changes)
  };
  // Integers go most significant byte first: 57214 is 0xDF7E and 123456 is 0x01E240; packed text
  // takes six bits a character, so 8 characters fill 6 bytes and padding is dropped on decode; a
  // Latin-1 ü is one byte 0xFC for its two UTF-8 bytes; a date is day, month and year minus 1900,
  // so 2024 is 124 and one byte spans 1900..2155.
  const Case cases[] = {
      {"float 1.0", WireType::Float(), Variant::Double(1.0), {0x3F, 0x80, 0x00, 0x00}, Variant::Double(1.0)},
      {"float -2.5", WireType::Float(), Variant::Double(-2.5), {0xC0, 0x20, 0x00, 0x00}, Variant::Double(-2.5)},
      {"float zero", WireType::Float(), Variant::Double(0.0), {0, 0, 0, 0}, Variant::Double(0.0)},
      {"float from an integer", WireType::Float(), Variant::Long(3), {0x40, 0x40, 0x00, 0x00}, Variant::Double(3.0)},
      {"float largest",
       WireType::Float(),
       Variant::Double(std::numeric_limits<float>::max()),
       {0x7F, 0x7F, 0xFF, 0xFF},
       Variant::Double(std::numeric_limits<float>::max())},
      {"float infinity",
       WireType::Float(),
       Variant::Double(INFINITY),
       {0x7F, 0x80, 0x00, 0x00},
       Variant::Double(INFINITY)},
      {"unsigned 1 max", WireType::Unsigned(1), Variant::Long(255), {0xFF}, Variant::Long(255)},
      {"unsigned 2", WireType::Unsigned(2), Variant::Long(57214), {0xDF, 0x7E}, Variant::Long(57214)},
      {"unsigned 3 device id", WireType::Unsigned(3), Variant::Long(123456), {0x01, 0xE2, 0x40}, Variant::Long(123456)},
      {"unsigned 3 max", WireType::Unsigned(3), Variant::Long(16777215), {0xFF, 0xFF, 0xFF}, Variant::Long(16777215)},
      {"unsigned 4 above int32",
       WireType::Unsigned(4),
       Variant::Double(4294967295.0),
       {0xFF, 0xFF, 0xFF, 0xFF},
       Variant::Double(4294967295.0)},
      {"unsigned from an integral double",
       WireType::Unsigned(2),
       Variant::Double(25.0),
       {0x00, 0x19},
       Variant::Long(25)},
      {"unsigned from a Byte", WireType::Unsigned(1), Variant::Byte(7), {0x07}, Variant::Long(7)},
      {"signed 1 min", WireType::Signed(1), Variant::Long(-128), {0x80}, Variant::Long(-128)},
      {"signed 1 -1", WireType::Signed(1), Variant::Integer(-1), {0xFF}, Variant::Long(-1)},
      {"signed 2 max", WireType::Signed(2), Variant::Long(32767), {0x7F, 0xFF}, Variant::Long(32767)},
      {"signed 2 min", WireType::Signed(2), Variant::Long(-32768), {0x80, 0x00}, Variant::Long(-32768)},
      {"signed 4 min", WireType::Signed(4), Variant::Long(INT32_MIN), {0x80, 0, 0, 0}, Variant::Long(INT32_MIN)},
      {"enumeration 1", WireType::Enum(1), Variant::Long(45), {45}, Variant::Long(45)},
      {"enumeration 2", WireType::Enum(2), Variant::Long(3600), {0x0E, 0x10}, Variant::Long(3600)},
      {"bit enumeration", WireType::BitEnum(), Variant::Long(0xC1), {0xC1}, Variant::Long(0xC1)},
      {"index 2", WireType::Index(2), Variant::Long(499), {0x01, 0xF3}, Variant::Long(499)},
      {"packed tag",
       WireType::PackedAscii(8),
       Variant::String("ABCD1234"),
       {0x04, 0x20, 0xC4, 0xC7, 0x2C, 0xF4},
       Variant::String("ABCD1234")},
      {"packed tag padded",
       WireType::PackedAscii(8),
       Variant::String("LT-1"),
       {0x31, 0x4B, 0x71, 0x82, 0x08, 0x20},
       Variant::String("LT-1")},
      {"packed empty",
       WireType::PackedAscii(8),
       Variant::String(""),
       {0x82, 0x08, 0x20, 0x82, 0x08, 0x20},
       Variant::String("")},
      {"packed punctuation",
       WireType::PackedAscii(4),
       Variant::String("@_ ?"),
       {0x01, 0xF8, 0x3F},
       Variant::String("@_ ?")},
      {"packed message of 32",
       WireType::PackedAscii(32),
       Variant::String("SIMULATED TRANSMITTER 0123456789"),
       {},
       Variant::String("SIMULATED TRANSMITTER 0123456789")},
      {"latin-1 padded",
       WireType::Latin1(8),
       Variant::String("ab"),
       {'a', 'b', ' ', ' ', ' ', ' ', ' ', ' '},
       Variant::String("ab")},
      {"latin-1 umlaut",
       WireType::Latin1(3),
       Variant::String("F\xC3\xBC"
                       "l"),
       {'F', 0xFC, 'l'},
       Variant::String("F\xC3\xBC"
                       "l")},
      {"latin-1 full length", WireType::Latin1(1), Variant::String("x"), {'x'}, Variant::String("x")},
      {"date", WireType::Date(), Variant::String("2024-02-29"), {29, 2, 124}, Variant::String("2024-02-29")},
      {"date earliest", WireType::Date(), Variant::String("1900-01-01"), {1, 1, 0}, Variant::String("1900-01-01")},
      {"date latest", WireType::Date(), Variant::String("2155-12-31"), {31, 12, 255}, Variant::String("2155-12-31")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto encoded = EncodeValue(c.type, c.value);
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    // The encoded size must match the type's size, 6 bytes for packed text of 8 characters, not
    // the character count.
    ASSERT_EQ(encoded->size(), c.type.size);
    if (!c.wire.empty()) {
      EXPECT_EQ(*encoded, c.wire);
    }
    auto decoded = DecodeValue(c.type, *encoded);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, c.decoded);
  }
}

// NaN compares unequal to itself, so it cannot sit in the round-trip table and is checked with
// std::isnan after decoding.
TEST(EncodingTest, NanStaysNan) {
  auto encoded = EncodeValue(WireType::Float(), Variant::Double(NAN));
  ASSERT_TRUE(encoded.ok());
  auto decoded = DecodeValue(WireType::Float(), *encoded);
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(std::isnan(*decoded->as_double()));
}

// What does not fit is refused with a message, never cut or rounded.
TEST(EncodingTest, RefusesValuesThatDoNotFit) {
  struct Case {
    const char* name;
    WireType type;
    Variant value;
    const char* message_part;
  };
  // 16777216 is 2^24, one above the three-byte maximum 16777215; 1e39 exceeds the largest float,
  // about 3.4e38; lower case has no packed form since the 64 packed codes cover only '@'..'_' and
  // ' '..'?'; the year byte ends at 2155.
  const Case cases[] = {
      {"unsigned 1 too big", WireType::Unsigned(1), Variant::Long(256), "does not fit"},
      {"unsigned negative", WireType::Unsigned(2), Variant::Long(-1), "does not fit"},
      {"unsigned 3 too big", WireType::Unsigned(3), Variant::Long(16777216), "does not fit"},
      {"unsigned with a fraction", WireType::Unsigned(2), Variant::Double(2.5), "not an integer"},
      {"unsigned from text", WireType::Unsigned(1), Variant::String("7"), "expects a number"},
      {"unsigned from nothing", WireType::Unsigned(1), Variant(), "expects a number"},
      {"signed 1 too small", WireType::Signed(1), Variant::Long(-129), "does not fit"},
      {"signed 2 too big", WireType::Signed(2), Variant::Long(32768), "does not fit"},
      {"enumeration 1 too big", WireType::Enum(1), Variant::Long(300), "does not fit"},
      {"float from text", WireType::Float(), Variant::String("1.0"), "expects a number"},
      {"float beyond single precision", WireType::Float(), Variant::Double(1e39), "single-precision"},
      {"packed lower case", WireType::PackedAscii(8), Variant::String("tank"), "no packed ASCII form"},
      {"packed too long", WireType::PackedAscii(8), Variant::String("ABCDEFGHI"), "at most 8"},
      {"packed from a number", WireType::PackedAscii(8), Variant::Long(1), "expects a text"},
      {"latin-1 too long", WireType::Latin1(3), Variant::String("ABCD"), "at most 3"},
      {"latin-1 beyond U+00FF", WireType::Latin1(8), Variant::String("\xE2\x82\xAC"), "no ISO 8859-1 form"},
      {"latin-1 malformed UTF-8", WireType::Latin1(8), Variant::String("\xC3"), "malformed"},
      {"date not a date", WireType::Date(), Variant::String("15.01.2024"), "YYYY-MM-DD"},
      {"date 29 February of a common year", WireType::Date(), Variant::String("2023-02-29"), "does not exist"},
      {"date month 13", WireType::Date(), Variant::String("2024-13-01"), "does not exist"},
      {"date before 1900", WireType::Date(), Variant::String("1899-12-31"), "1900..2155"},
      {"date after 2155", WireType::Date(), Variant::String("2156-01-01"), "1900..2155"},
      {"date from a number", WireType::Date(), Variant::Long(20240101), "YYYY-MM-DD"},
  };
  // A case passes only when encoding fails and its error text contains the given part.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto encoded = EncodeValue(c.type, c.value);
    ASSERT_FALSE(encoded.ok());
    EXPECT_NE(encoded.error().find(c.message_part), std::string::npos) << encoded.error();
  }
}

TEST(EncodingTest, RefusesBadBytes) {
  // A byte count other than the type's size is refused, whether three bytes for the four of a
  // float or three for the two of Unsigned(2).
  EXPECT_FALSE(DecodeValue(WireType::Float(), Bytes{1, 2, 3}).ok());
  EXPECT_FALSE(DecodeValue(WireType::Unsigned(2), Bytes{1, 2, 3}).ok());
  // Date bytes are checked as a real calendar day, not only by the range of each byte.
  EXPECT_FALSE(DecodeValue(WireType::Date(), Bytes{0, 1, 100}).ok());   // day 0
  EXPECT_FALSE(DecodeValue(WireType::Date(), Bytes{31, 4, 100}).ok());  // 31 April
  EXPECT_FALSE(DecodeValue(WireType::Date(), Bytes{1, 0, 100}).ok());   // month 0
}

// Codes 0, 2, 3, 4, 5, 6, 8 and 11 map to float, signed, unsigned, enumeration, bit enumeration,
// index, text and date; code 8 gives packed ASCII for tag, descriptor and message here but Latin-1
// for other names, so "TagNumber8" of size 8 is Latin-1 while "tag" is packed.
TEST(EncodingTest, WireTypeFromDescriptor) {
  struct Case {
    const char* variable;
    int code, size;
    WireType type;
  };
  const Case cases[] = {
      {"percent_range", 0, 0, WireType::Float()},
      {"LocalTableModified_StdLin", 2, 1, WireType::Signed(1)},
      {"device_id", 3, 3, WireType::Unsigned(3)},
      {"units_code", 4, 1, WireType::Enum(1)},
      {"__VLK__StaticAvailTime", 4, 2, WireType::Enum(2)},
      {"device_status", 5, 1, WireType::BitEnum()},
      {"Dip2index", 6, 2, WireType::Index(2)},
      {"tag", 8, 8, WireType::PackedAscii(8)},
      {"descriptor", 8, 16, WireType::PackedAscii(16)},
      {"message", 8, 32, WireType::PackedAscii(32)},
      {"TagNumber8", 8, 8, WireType::Latin1(8)},
      {"HARTDate", 8, 3, WireType::Latin1(3)},
      {"date", 11, 3, WireType::Date()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    auto t = WireTypeFor(c.variable, c.code, c.size);
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(*t, c.type);
  }
  // Packed sizes are three bytes for four characters: 8 gives 6, 16 gives 12, 32 gives 24.
  EXPECT_EQ(WireType::PackedAscii(8).size, 6);
  EXPECT_EQ(WireType::PackedAscii(16).size, 12);
  EXPECT_EQ(WireType::PackedAscii(32).size, 24);
  // Refused here: code 1; an unsigned of 5 bytes; a bit enumeration of 2 bytes; a tag of 7
  // characters; a date of 4 bytes.
  EXPECT_FALSE(WireTypeFor("x", 1, 1).ok());
  EXPECT_FALSE(WireTypeFor("x", 3, 5).ok());
  EXPECT_FALSE(WireTypeFor("x", 5, 2).ok());
  EXPECT_FALSE(WireTypeFor("tag", 8, 7).ok());
  EXPECT_FALSE(WireTypeFor("date", 11, 4).ok());
}

// Commands 0 and 11 carry the hardware revision (0xF8) and the physical
// signalling code (0x07) in one byte.
TEST(EncodingTest, MaskedFieldsShareOneByte) {
  // Constant writes a raw byte; Value with mask 0 writes the whole field, while a nonzero mask
  // shifts the value to the mask's lowest bit and ORs it into a shared byte: 5 under 0xF8 becomes
  // 5 << 3 = 40, and 2 under 0x07 adds 2, giving 42.
  FieldWriter w;
  w.Constant(254);
  ASSERT_TRUE(w.Value(WireType::Unsigned(1), 0xF8, Variant::Long(5)).ok());
  ASSERT_TRUE(w.Value(WireType::Enum(1), 0x07, Variant::Long(2)).ok());
  ASSERT_TRUE(w.Value(WireType::BitEnum(), 0, Variant::Long(1)).ok());
  ASSERT_TRUE(w.Value(WireType::Unsigned(3), 0, Variant::Long(123456)).ok());
  EXPECT_EQ(w.bytes(), (Bytes{254, (5 << 3) | 2, 1, 0x01, 0xE2, 0x40}));

  // The reader must take the fields in the order and with the masks they were written in;
  // afterwards nothing remains and one more read fails.
  FieldReader r(w.bytes());
  EXPECT_EQ(*r.Constant(), 254);
  EXPECT_EQ(*r.Value(WireType::Unsigned(1), 0xF8), Variant::Long(5));
  EXPECT_EQ(*r.Value(WireType::Enum(1), 0x07), Variant::Long(2));
  EXPECT_EQ(*r.Value(WireType::BitEnum(), 0), Variant::Long(1));
  EXPECT_EQ(*r.Value(WireType::Unsigned(3), 0), Variant::Long(123456));
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_FALSE(r.Value(WireType::Unsigned(1), 0).ok());
}

TEST(EncodingTest, MaskedFieldsEdgeCases) {
  FieldWriter w;
  // A value wider than its mask is refused and nothing is written.
  EXPECT_FALSE(w.Value(WireType::Unsigned(1), 0x07, Variant::Long(8)).ok());
  EXPECT_FALSE(w.Value(WireType::Unsigned(1), 0xF8, Variant::Long(32)).ok());
  EXPECT_TRUE(w.bytes().empty());
  // A mask that overlaps bits already used opens a new byte.
  ASSERT_TRUE(w.Value(WireType::Unsigned(1), 0x07, Variant::Long(7)).ok());
  ASSERT_TRUE(w.Value(WireType::Unsigned(1), 0x07, Variant::Long(1)).ok());
  EXPECT_EQ(w.bytes(), (Bytes{7, 1}));
  // Masks need one-byte integers.
  EXPECT_FALSE(w.Value(WireType::Float(), 0x0F, Variant::Double(1)).ok());
  // A masked field with no byte left is refused.
  FieldReader empty(Bytes{});
  EXPECT_FALSE(empty.Value(WireType::Unsigned(1), 0xF8).ok());
}

// Feeds every code 0..63 through UnpackAscii once, in order, then packs the 64 characters back and
// expects the same 48 bytes.
TEST(EncodingTest, PackedAsciiDecodesEveryCode) {
  // 64 codes: 0x00..0x1F stand for '@'..'_', 0x20..0x3F for ' '..'?'.
  Bytes packed;
  for (int group = 0; group < 16; ++group) {
    std::uint32_t bits = 0;
    // Codes group*4 to group*4+3 are shifted in six bits at a time, filling 24 bits for each group
    // of four.
    for (int k = 0; k < 4; ++k) bits = (bits << 6) | static_cast<std::uint32_t>(group * 4 + k);
    // The 24 bits go out most significant byte first, three bytes per group.
    packed.push_back(static_cast<std::uint8_t>(bits >> 16));
    packed.push_back(static_cast<std::uint8_t>(bits >> 8));
    packed.push_back(static_cast<std::uint8_t>(bits));
  }
  std::string text = UnpackAscii(packed);
  ASSERT_EQ(text.size(), 64u);
  for (int c = 0; c < 64; ++c)
    EXPECT_EQ(static_cast<unsigned char>(text[static_cast<std::size_t>(c)]), c < 32 ? c + 0x40 : c);
  auto again = PackAscii(text, 64);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, packed);
}

}  // namespace
}  // namespace vlk::hart
