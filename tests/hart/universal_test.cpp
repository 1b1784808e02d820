// The universal commands' replies in the layouts of universal revisions 5,
// 6 and 7: command 0 as a table over the three, the other replies, the
// requests of the universal writes, and the status bits in words.
#include "hart/universal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "hart/encoding.h"

namespace vlk::hart {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The bytes of v under the float wire type, four of them, as the reply lengths used below assume.
Bytes Float(double v) {
  return *EncodeValue(WireType::Float(), host::Variant::Double(v));
}

// Joins the parts, in the order given, into one buffer.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Status bytes, then the identity of each layout.
const Bytes kHart5 = {0, 0x40, 254, 0x11, 0x1F, 5, 5, 1, 2, (3 << 3) | 1, 0x01, 0x01, 0xE2, 0x40};
// kHart5 with five more bytes, but index 6 still says revision 5; tests set it to 6 where the
// longer layout is wanted.
const Bytes kHart6 = Concat({kHart5, {8, 4, 0x01, 0x02, 0x01}});
// A 24-byte reply: two status bytes and the 22 bytes that revision 7 carries.
const Bytes kHart7 = {0,    0,    254, 0xE2, 0xC7, 5,    7,    3,    2,    1 << 3, 0,    0x00,
                      0xA1, 0xB2, 5,   3,    0x00, 0x2A, 0x21, 0x60, 0xA5, 0x60,   0xA6, 1};

TEST(Identity, EveryLayoutIsReadByItsUniversalRevision) {
  struct Case {
    const char* name;
    Bytes data;
    int layout;
    std::uint16_t manufacturer, device_type;
    std::uint8_t address1, address2, device_revision;
    std::uint32_t device_id;
    std::optional<std::uint8_t> response_preambles, device_variables, extended_status, profile;
    std::optional<std::uint16_t> counter, distributor;
  };
  Bytes hart6 = kHart6;
  hart6[6] = 6;
  const Case cases[] = {
      {"revision 5", kHart5, 5, 0x11, 0x1F, 0x11, 0x1F, 1, 0x01E240, {}, {}, {}, {}, {}, {}},
      {"revision 6", hart6, 6, 0x11, 0x1F, 0x11, 0x1F, 1, 0x01E240, 8, 4, 0x01, {}, 0x0102, {}},
      {"revision 7", kHart7, 7, 0x60A5, 0xE2C7, 0xE2, 0xC7, 3, 0x00A1B2, 5, 3, 0x21, 1, 0x002A, 0x60A6},
  };
  // The layout follows the revision at index 6, and expanded() is true only for layout 7; fields a
  // layout lacks must come out empty, as the {} entries of the cases show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = DecodeIdentity(c.data);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(id->layout(), c.layout);
    EXPECT_EQ(id->expanded(), c.layout == 7);
    EXPECT_EQ(id->manufacturer_id, c.manufacturer);
    EXPECT_EQ(id->device_type, c.device_type);
    EXPECT_EQ(id->address_byte1, c.address1);
    EXPECT_EQ(id->address_byte2, c.address2);
    EXPECT_EQ(id->device_revision, c.device_revision);
    EXPECT_EQ(id->device_id, c.device_id);
    EXPECT_EQ(id->response_preambles, c.response_preambles);
    EXPECT_EQ(id->device_variables, c.device_variables);
    EXPECT_EQ(id->config_change_counter, c.counter);
    EXPECT_EQ(id->extended_status, c.extended_status);
    EXPECT_EQ(id->private_label_distributor, c.distributor);
    EXPECT_EQ(id->device_profile, c.profile);
  }
  // The shared fields of revision 5.
  auto id = *DecodeIdentity(kHart5);
  EXPECT_EQ(id.request_preambles, 5);
  EXPECT_EQ(id.software_revision, 2);
  EXPECT_EQ(id.hardware_revision, 3);
  EXPECT_EQ(id.physical_signaling, 1);
  EXPECT_EQ(id.device_flags, 0x01);
}

TEST(Identity, ARevisionBeyondSevenIsReadAsSevenAndBytesBeyondAreLeft) {
  Bytes later = kHart7;
  // Revision 8 is read with the revision 7 layout, and the three bytes added after it are ignored.
  later[6] = 8;
  later.insert(later.end(), {9, 9, 9});
  auto id = DecodeIdentity(later);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(id->layout(), 7);
  EXPECT_EQ(id->manufacturer_id, 0x60A5);
}

TEST(Identity, AReplyShortOfItsLayoutOrWithoutTheMarkIsRefused) {
  // Revision 5 needs 14 bytes, so these 18, with index 6 still at 5, must be accepted and the
  // surplus left unread.
  const Bytes hart6_short(kHart6.begin(), kHart6.end() - 1);
  Bytes hart6 = kHart6;
  hart6[6] = 6;
  // Declares revision 6 but has one byte too few: 18 bytes against the 19 it needs.
  hart6.pop_back();
  const Bytes hart7_short(kHart7.begin(), kHart7.end() - 1);
  Bytes no_mark = kHart5;
  // Index 2 is the first byte after the two status bytes, the one the error calls byte 0, and it
  // must be 254.
  no_mark[2] = 253;
  struct Case {
    Bytes data;
    const char* says;
  };
  for (const auto& c :
       {Case{{}, "without its status bytes"}, Case{{0, 0, 254, 1}, "12 data bytes after the status"},
        Case{hart6, "universal revision 6 carries 17"}, Case{hart7_short, "universal revision 7 carries 22"},
        Case{no_mark, "byte 0 is 253, not 254"}}) {
    SCOPED_TRACE(c.says);
    auto id = DecodeIdentity(c.data);
    ASSERT_FALSE(id);
    EXPECT_THAT(id.error(), HasSubstr(c.says));
  }
  // A revision 5 reply one byte longer is still revision 5.
  EXPECT_TRUE(DecodeIdentity(hart6_short));
}

TEST(UniversalReplies, ValuesUnitsAndTextsComeOutOfTheirBytes) {
  auto pv = DecodePrimaryVariable(Concat({{19}, Float(12.5)}));
  ASSERT_TRUE(pv);
  EXPECT_EQ(pv->unit, 19);
  EXPECT_EQ(pv->value, 12.5);

  auto loop = DecodeLoopCurrent(Concat({Float(12.0), Float(50.0)}));
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->milliamperes, 12.0);
  EXPECT_EQ(loop->percent_of_range, 50.0);

  // Command 3 holds as many dynamic variables as the device has.
  auto dyn = DecodeDynamicVariables(Concat({Float(4.0), {45}, Float(1.5), {32}, Float(20.0)}));
  ASSERT_TRUE(dyn);
  ASSERT_EQ(dyn->variables.size(), 2u);
  EXPECT_EQ(dyn->variables[1].unit, 32);

  // Command 9, revision 7: two slots and the time stamp; a device that has
  // fewer slots than asked for answers with fewer.
  const Bytes slot0 = Concat({{0, 66, 19}, Float(40.0), {0xC0}});
  const Bytes slot1 = Concat({{1, 64, 32}, Float(21.5), {0x30}});
  // Each slot takes three bytes, a float and a status byte, eight in all, so 1 + 8 + 8 + 4 = 21
  // bytes. Three slots were asked for and two decode, and the last four bytes read big-endian as
  // 0x00000100 = 256.
  auto dv = DecodeDeviceVariables(Concat({{0x01}, slot0, slot1, {0, 0, 1, 0}}), 3, 7);
  ASSERT_TRUE(dv) << dv.error();
  EXPECT_EQ(dv->extended_status, 0x01);
  ASSERT_EQ(dv->variables.size(), 2u);
  EXPECT_EQ(dv->variables[1].value, 21.5);
  EXPECT_EQ(dv->time, 256u);
  EXPECT_EQ(DeviceVariableStatusText(0xC0), "good");
  EXPECT_EQ(DeviceVariableStatusText(0x38), "bad, constant, more status available");
  // One slot under revision 6 needs more than the three bytes given, so the reply is refused.
  EXPECT_FALSE(DecodeDeviceVariables(Bytes{0x00, 1, 2}, 1, 6));

  auto texts = DecodeTagDescriptorDate(*EncodeTagDescriptorDate("FT-201", "FLOW METER", "2025-03-01"));
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->tag, "FT-201");
  EXPECT_EQ(texts->descriptor, "FLOW METER");
  EXPECT_EQ(texts->date, "2025-03-01");
  // A date that names no day is none, not a guess.
  Bytes no_date = *EncodeTagDescriptorDate("A", "B", "2025-03-01");
  // Zeroes the first of the three date bytes at the end, and the date then decodes as absent.
  no_date[no_date.size() - 3] = 0;
  EXPECT_FALSE(DecodeTagDescriptorDate(no_date)->date);
  EXPECT_EQ(*DecodeMessage(*EncodeMessage("HELLO")), "HELLO");
  EXPECT_EQ(*DecodeLongTag(*EncodeLongTag("Pumpe Nord 1 · Zulauf")), "Pumpe Nord 1 · Zulauf");
  // Three bytes read big-endian: 0x07A123 = 7 × 65536 + 41251 = 500003.
  EXPECT_EQ(*DecodeFinalAssemblyNumber(Bytes{0x07, 0xA1, 0x23}), 500003u);
}

TEST(UniversalReplies, OutputInfoAndStatusFollowTheRevision) {
  // Three bytes, three floats and one byte, 16 in all, make up the part every revision shares; the
  // damping checked later is the third float.
  const Bytes common = Concat({{1, 0, 19}, Float(100.0), Float(0.0), Float(2.0), {1}});
  // Revision 5 reads the one extra byte as the distributor. Revision 6 refuses the same 17 bytes.
  // Revision 7 takes two extra bytes, the second of them being the analog channel flags.
  auto r5 = DecodeOutputInfo(Concat({common, {0x11}}), 5);
  ASSERT_TRUE(r5);
  EXPECT_EQ(r5->private_label_distributor, 0x11);
  EXPECT_FALSE(r5->analog_channel_flags);
  EXPECT_FALSE(DecodeOutputInfo(Concat({common, {0x11}}), 6)) << "revision 6 carries the analog channel flags";
  auto r7 = DecodeOutputInfo(Concat({common, {250, 0x01}}), 7);
  ASSERT_TRUE(r7);
  EXPECT_FALSE(r7->private_label_distributor) << "revision 7 names it in command 0";
  EXPECT_EQ(r7->analog_channel_flags, 0x01);
  EXPECT_EQ(r7->damping, 2.0);

  // Revision 7 uses 14 bytes. As the checks below read them, the first six are device-specific,
  // index 6 is the extended status and index 8 is the first standardized status byte.
  Bytes status(14, 0);
  status[0] = 0x80;
  status[6] = 0x01;  // maintenance required
  status[8] = 0x41;  // electronic defect, simulation active
  auto s7 = DecodeAdditionalStatus(status, 7);
  ASSERT_TRUE(s7);
  EXPECT_EQ(s7->device_specific.size(), 6u);
  EXPECT_THAT(BitWords(*s7->extended_status, ExtendedStatusWords()), ElementsAre("maintenance required"));
  EXPECT_THAT(BitWords(*s7->standardized_0, StandardizedStatus0Words()),
              ElementsAre("simulation active", "electronic defect"));
  // Revision 5 has device-specific bytes only, so all four land there and there is no extended
  // status; an empty reply is refused.
  auto s5 = DecodeAdditionalStatus(Bytes{1, 2, 3, 4}, 5);
  ASSERT_TRUE(s5);
  EXPECT_EQ(s5->device_specific.size(), 4u);
  EXPECT_FALSE(s5->extended_status);
  EXPECT_FALSE(DecodeAdditionalStatus(Bytes{}, 5));
  EXPECT_THAT(BitWords(0x61, DeviceStatusWords()),
              ElementsAre("configuration changed", "cold start", "primary variable out of limits"));
}

TEST(UniversalReplies, ShortRepliesSayWhatTheyLack) {
  struct Case {
    const char* what;
    std::string error;
  };
  const Bytes four(4, 0);
  // Each message must name its command and the byte count its reply needs, such as 8 for the two
  // floats of command 2.
  for (const auto& c : {Case{"a command 1 reply carries 5", DecodePrimaryVariable(four).error()},
                        Case{"a command 2 reply carries 8", DecodeLoopCurrent(four).error()},
                        Case{"a command 3 reply carries 9", DecodeDynamicVariables(four).error()},
                        Case{"a command 12 reply carries 24", DecodeMessage(four).error()},
                        Case{"a command 13 reply carries 21", DecodeTagDescriptorDate(four).error()},
                        Case{"a command 14 reply carries 16", DecodeTransducerInfo(four).error()},
                        Case{"a command 16 reply carries 3", DecodeFinalAssemblyNumber(Bytes{1}).error()},
                        Case{"a command 20 reply carries 32", DecodeLongTag(four).error()}}) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(c.error, HasSubstr(c.what));
  }
}

TEST(UniversalWrites, TextsThatDoNotFitTheirTypeAreRefused) {
  // The writes have fixed sizes: 21 bytes for tag, descriptor and date, 24 for the message and 32
  // for the long tag.
  EXPECT_EQ(EncodeTagDescriptorDate("LT-101", "TANK", "2024-01-15")->size(), 21u);
  EXPECT_EQ(EncodeMessage("M")->size(), 24u);
  EXPECT_EQ(EncodeLongTag("x")->size(), 32u);
  EXPECT_EQ(EncodeLongTag("x")->back(), 0) << "a long tag is padded with NULs";
  struct Case {
    hart::Result<Bytes> result;
    const char* says;
  };
  // Refused here are a tag over its length, a lowercase tag character, a day that does not exist,
  // texts over 32 characters and a long tag with a tab. For the euro sign only the refusal is
  // checked, since an empty substring matches any message.
  for (const auto& c : {Case{EncodeTagDescriptorDate("TOO-LONG-TAG", "D", "2024-01-15"), "tag: text of 12"},
                        Case{EncodeTagDescriptorDate("lower", "D", "2024-01-15"), "tag: character 1"},
                        Case{EncodeTagDescriptorDate("T", "D", "2024-02-30"), "date: date \"2024-02-30\""},
                        Case{EncodeMessage(std::string(33, 'A')), "at most 32"},
                        Case{EncodeLongTag(std::string(33, 'a')), "at most 32"},
                        Case{EncodeLongTag("tab\there"), "printable"}, Case{EncodeLongTag("€"), ""}}) {
    SCOPED_TRACE(c.says);
    ASSERT_FALSE(c.result);
    EXPECT_THAT(c.result.error(), HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace vlk::hart
