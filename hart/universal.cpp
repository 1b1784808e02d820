/*
 * Decodes the data of universal HART command replies into plain structs, encodes the universal
 * write requests, and turns status bytes and response codes into words. Each decoder checks the
 * span length first and returns an error through TooShort, so the byte helpers below never check
 * bounds themselves. Floats, packed ASCII, Latin-1 and dates go through DecodeValue and
 * EncodeValue with a WireType. Revision-dependent decoders take the universal revision from the
 * caller, usually DeviceIdentity::universal_revision from command 0. The bit tables feed BitWords
 * through the accessor functions near the end.
 */
#include "hart/universal.h"

#include <algorithm>

#include <fmt/format.h>

#include "hart/encoding.h"

namespace vlk::hart {
namespace {

// Templated on T so the same message can become an error of any Result type. For example, a
// command 2 reply of 5 bytes gives "a command 2 reply carries 8 data bytes after the status, this
// one 5".
template <class T>
Result<T> TooShort(std::string_view what, std::size_t need, std::size_t have) {
  return Result<T>::Error(fmt::format("{} carries {} data bytes after the status, this one {}", what, need, have));
}

// Big-endian: the byte at `at` is the high one, so 0x12 0x34 reads as 0x1234. The caller must have
// checked that both bytes exist.
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// Three bytes, most significant first, so 0x01 0x02 0x03 gives 0x010203; used for the device id,
// serial number and final assembly number.
std::uint32_t U24(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 16) | (std::uint32_t{b[at + 1]} << 8) | b[at + 2];
}

// Reads the four bytes from `at` with the float wire type; a value that has no double form reads
// as 0.0, so a decoder never fails on a single float.
double Float(std::span<const std::uint8_t> b, std::size_t at) {
  return DecodeValue(WireType::Float(), b.subspan(at, 4))->as_double().value_or(0.0);
}

// Decodes only the first type.size bytes; if decoding fails or gives no string, the text is empty
// rather than an error.
std::string Text(std::span<const std::uint8_t> b, const WireType& type) {
  auto v = DecodeValue(type, b.first(type.size));
  const std::string* s = v ? v->as_string() : nullptr;
  return s ? *s : std::string();
}

// BitWords emits words in table order, so the device status words come out highest bit first.
constexpr BitWord kDeviceStatus[] = {
    {0x80, "malfunction"},
    {0x40, "configuration changed"},
    {0x20, "cold start"},
    {0x10, "more status available"},
    {0x08, "loop current fixed"},
    {0x04, "loop current saturated"},
    {0x02, "non-primary variable out of limits"},
    {0x01, "primary variable out of limits"},
};

// Bits 0x40 and 0x80 have no entry here, so BitWords reports them as hex.
constexpr BitWord kExtendedStatus[] = {
    {0x01, "maintenance required"},   {0x02, "device variable alert"},
    {0x04, "critical power failure"}, {0x08, "failure"},
    {0x10, "out of limits"},   {0x20, "function check"},
};

constexpr BitWord kStandardized0[] = {
    {0x01, "simulation active"},
    {0x02, "non-volatile memory defect"},
    {0x04, "volatile memory defect"},
    {0x08, "watchdog reset executed"},
    {0x10, "power supply conditions out of range"},
    {0x20, "environmental conditions out of range"},
    {0x40, "electronic defect"},
    {0x80, "device configuration locked"},
};

// Only the three low bits have words; the other five fall through to hex in BitWords.
constexpr BitWord kStandardized1[] = {
    {0x01, "status simulation active"},
    {0x02, "discrete variable simulation active"},
    {0x04, "event notification overflow"},
};

}  // namespace

// The checks run in order: the two status bytes, the 12 data bytes every layout has (byte 4 holds
// the revision), the 254 marker, and then the full length the revision's layout needs.
Result<DeviceIdentity> DecodeIdentity(std::span<const std::uint8_t> reply_data) {
  using R = Result<DeviceIdentity>;
  if (reply_data.size() < 2) return R::Error("a command 0 reply without its status bytes");
  // All offsets below count from the first data byte, after the two status bytes.
  const auto b = reply_data.subspan(2);
  if (b.size() < 12) return TooShort<DeviceIdentity>("a command 0 reply", 12, b.size());
  if (b[0] != 254) return R::Error(fmt::format("command 0 reply byte 0 is {}, not 254", b[0]));
  DeviceIdentity id;
  // Set before layout() is called, because the layout is derived from it.
  id.universal_revision = b[4];
  const int layout = id.layout();
  // Layout 7 reads up to byte 21, so it needs 22 bytes; layout 6 reads up to byte 16, so 17. A
  // revision 6 reply with 14 data bytes is rejected here.
  const std::size_t need = layout == 7 ? 22 : layout == 6 ? 17 : 12;
  if (b.size() < need)
    return TooShort<DeviceIdentity>(fmt::format("a command 0 reply of universal revision {}", id.universal_revision),
                                    need, b.size());
  id.address_byte1 = b[1];
  id.address_byte2 = b[2];
  id.request_preambles = b[3];
  id.device_revision = b[5];
  id.software_revision = b[6];
  // Byte 7 splits as 5 high bits and 3 low bits: 0x2A (0b00101010) gives hardware revision 5 and
  // signalling code 2.
  id.hardware_revision = static_cast<std::uint8_t>(b[7] >> 3);
  id.physical_signaling = static_cast<std::uint8_t>(b[7] & 0x07);
  id.device_flags = b[8];
  id.device_id = U24(b, 9);
  if (layout >= 6) {
    id.response_preambles = b[12];
    id.device_variables = b[13];
    id.config_change_counter = U16(b, 14);
    id.extended_status = b[16];
  }
  if (layout >= 7) {
    // In layout 7, bytes 1 and 2 form one 16-bit type, which overwrites nothing, because the older
    // branch below is not taken; the manufacturer moves to bytes 17 and 18.
    id.device_type = U16(b, 1);
    id.manufacturer_id = U16(b, 17);
    id.private_label_distributor = U16(b, 19);
    id.device_profile = b[21];
  } else {
    id.manufacturer_id = b[1];
    id.device_type = b[2];
  }
  return id;
}

Result<UnitValue> DecodePrimaryVariable(std::span<const std::uint8_t> d) {
  // Byte 0 is the unit and bytes 1 to 4 the float, so 5 bytes are the minimum.
  if (d.size() < 5) return TooShort<UnitValue>("a command 1 reply", 5, d.size());
  return UnitValue{d[0], Float(d, 1)};
}

Result<LoopCurrent> DecodeLoopCurrent(std::span<const std::uint8_t> d) {
  if (d.size() < 8) return TooShort<LoopCurrent>("a command 2 reply", 8, d.size());
  return LoopCurrent{Float(d, 0), Float(d, 4)};
}

// At least 9 bytes: the loop current plus one 5-byte unit-and-value slot.
Result<DynamicVariables> DecodeDynamicVariables(std::span<const std::uint8_t> d) {
  if (d.size() < 9) return TooShort<DynamicVariables>("a command 3 reply", 9, d.size());
  DynamicVariables out;
  out.loop_current = Float(d, 0);
  // A slot is read only while 5 whole bytes remain, and at most four slots are read. A 17-byte
  // reply gives slots at 4 and 9, while bytes 14 to 16 are passed over.
  for (std::size_t at = 4; at + 5 <= d.size() && out.variables.size() < 4; at += 5)
    out.variables.push_back({d[at], Float(d, at + 1)});
  return out;
}

std::size_t DeviceVariablesPerRequest(int universal_revision) {
  // From revision 7, 8 codes per request; before that, 4.
  return universal_revision >= 7 ? 8 : 4;
}

std::vector<std::uint8_t> EncodeDeviceVariablesRequest(std::span<const std::uint8_t> codes) {
  // The request data is just the codes, one byte each, in the order given; the count is not
  // checked against DeviceVariablesPerRequest here.
  return {codes.begin(), codes.end()};
}

Result<DeviceVariables> DecodeDeviceVariables(std::span<const std::uint8_t> d, std::size_t asked,
                                              int universal_revision) {
  using R = Result<DeviceVariables>;
  constexpr std::size_t kSlot = 8;
  // Revision 7 adds a 4-byte time stamp after the slots.
  const std::size_t time = universal_revision >= 7 ? 4 : 0;
  if (asked == 0) return R::Error("a command 9 request asks for at least one device variable");
  // A device that has fewer slots answers with fewer (response code 30,
  // "command response truncated"), never with a part of one.
  if (d.size() < 1 + kSlot + time)
    return TooShort<DeviceVariables>("a command 9 reply for one device variable", 1 + kSlot + time, d.size());
  // The count is the smaller of the codes asked and the whole 8-byte slots that fit before the
  // time stamp. For revision 7, 4 asked and 21 bytes, (21 - 1 - 4) / 8 = 2 slots are read, and the
  // time is at byte 17.
  const std::size_t slots = std::min(asked, (d.size() - 1 - time) / kSlot);
  DeviceVariables out;
  out.extended_status = d[0];
  for (std::size_t i = 0; i < slots; ++i) {
    const std::size_t at = 1 + i * kSlot;
    // Slot layout: code, classification, unit, float in bytes 3 to 6, status in byte 7.
    out.variables.push_back({d[at], d[at + 1], d[at + 2], Float(d, at + 3), d[at + 7]});
  }
  if (time) {
    const std::size_t at = 1 + slots * kSlot;
    // The time is read right after the last slot decoded: the top byte shifted by 24, joined with
    // the next three bytes.
    out.time = (std::uint32_t{d[at]} << 24) | U24(d, at + 1);
  }
  return out;
}

Result<std::string> DecodeMessage(std::span<const std::uint8_t> d) {
  const auto type = WireType::PackedAscii(32);
  // type.size is the byte length of 32 packed characters; the reply must hold at least that many
  // bytes.
  if (d.size() < type.size) return TooShort<std::string>("a command 12 reply", type.size, d.size());
  return Text(d, type);
}

Result<TagDescriptorDate> DecodeTagDescriptorDate(std::span<const std::uint8_t> d) {
  const auto tag = WireType::PackedAscii(8), descriptor = WireType::PackedAscii(16);
  // Tag bytes, then descriptor bytes, then the 3 date bytes, back to back.
  const std::size_t need = tag.size + descriptor.size + 3;
  if (d.size() < need) return TooShort<TagDescriptorDate>("a command 13 reply", need, d.size());
  TagDescriptorDate out;
  out.tag = Text(d, tag);
  out.descriptor = Text(d.subspan(tag.size), descriptor);
  const auto date = d.subspan(tag.size + descriptor.size, 3);
  // The raw date bytes are always kept; `date` is set only when DecodeValue gives a string, so an
  // undecodable date leaves it empty without failing the reply.
  out.date_bytes.assign(date.begin(), date.end());
  if (auto v = DecodeValue(WireType::Date(), date); v && v->as_string()) out.date = *v->as_string();
  return out;
}

Result<TransducerInfo> DecodeTransducerInfo(std::span<const std::uint8_t> d) {
  if (d.size() < 16) return TooShort<TransducerInfo>("a command 14 reply", 16, d.size());
  // Serial in bytes 0 to 2, unit in byte 3, then the upper limit, lower limit and minimum span as
  // floats at 4, 8 and 12.
  return TransducerInfo{U24(d, 0), d[3], Float(d, 4), Float(d, 8), Float(d, 12)};
}

Result<OutputInfo> DecodeOutputInfo(std::span<const std::uint8_t> d, int universal_revision) {
  // Revision 5 ends at byte 16; revision 6 and later add byte 17.
  const std::size_t need = universal_revision >= 6 ? 18 : 17;
  if (d.size() < need)
    return TooShort<OutputInfo>(fmt::format("a command 15 reply of universal revision {}", universal_revision), need,
                                d.size());
  OutputInfo out;
  out.alarm_selection = d[0];
  out.transfer_function = d[1];
  out.range_unit = d[2];
  out.upper_range_value = Float(d, 3);
  out.lower_range_value = Float(d, 7);
  out.damping = Float(d, 11);
  out.write_protect = d[15];
  // Byte 16 is read as the distributor below revision 7 only, so a revision 6 reply sets both
  // optionals and a revision 7 reply sets only the flags.
  if (universal_revision < 7) out.private_label_distributor = d[16];
  if (universal_revision >= 6) out.analog_channel_flags = d[17];
  return out;
}

Result<std::uint32_t> DecodeFinalAssemblyNumber(std::span<const std::uint8_t> d) {
  if (d.size() < 3) return TooShort<std::uint32_t>("a command 16 reply", 3, d.size());
  return U24(d, 0);
}

Result<std::string> DecodeLongTag(std::span<const std::uint8_t> d) {
  const auto type = WireType::Latin1(32);
  // The reply is read as 32 Latin-1 bytes; what text comes back is up to DecodeValue.
  if (d.size() < type.size) return TooShort<std::string>("a command 20 reply", type.size, d.size());
  return Text(d, type);
}

Result<AdditionalStatus> DecodeAdditionalStatus(std::span<const std::uint8_t> d, int universal_revision) {
  // An empty reply is an error; any non-empty one decodes, with absent fields left unset.
  if (d.empty()) return TooShort<AdditionalStatus>("a command 48 reply", 1, 0);
  AdditionalStatus out;
  // Bytes past the 25th are dropped from every field.
  const auto n = std::min<std::size_t>(d.size(), 25);
  out.bytes.assign(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n));
  // Gives nothing for an index past the kept bytes, so a short reply leaves the later named fields
  // unset.
  auto at = [&](std::size_t i) -> std::optional<std::uint8_t> {
    return i < n ? std::optional<std::uint8_t>(d[i]) : std::nullopt;
  };
  // Below revision 6, every kept byte is device-specific, and the named fields stay unset.
  if (universal_revision < 6) {
    out.device_specific = out.bytes;
    return out;
  }
  // For a 9-byte revision 7 reply, device_specific gets bytes 0 to 5, extended_status through
  // standardized_0 are set, and the rest stay empty.
  for (std::size_t i = 0; i < n; ++i)
    if (i < 6 || i >= 14) out.device_specific.push_back(d[i]);
  out.extended_status = at(6);
  out.operating_mode = at(7);
  out.standardized_0 = at(8);
  out.standardized_1 = at(9);
  out.analog_saturated = at(10);
  out.standardized_2 = at(11);
  out.standardized_3 = at(12);
  out.analog_fixed = at(13);
  return out;
}

Result<std::vector<std::uint8_t>> EncodeMessage(std::string_view message) {
  // Any error from EncodeValue, for example text that does not fit 32 packed characters, is
  // returned unchanged.
  return EncodeValue(WireType::PackedAscii(32), host::Variant::String(std::string(message)));
}

Result<std::vector<std::uint8_t>> EncodeTagDescriptorDate(std::string_view tag, std::string_view descriptor,
                                                          std::string_view date) {
  using R = Result<std::vector<std::uint8_t>>;
  std::vector<std::uint8_t> out;
  struct Part {
    const char* name;
    WireType type;
    std::string_view text;
  };
  // The parts are encoded in frame order; the first failure stops the loop and is prefixed with
  // the part's name, as in "date: ...".
  for (const auto& p :
       {Part{"tag", WireType::PackedAscii(8), tag}, Part{"descriptor", WireType::PackedAscii(16), descriptor},
        Part{"date", WireType::Date(), date}}) {
    auto bytes = EncodeValue(p.type, host::Variant::String(std::string(p.text)));
    if (!bytes) return R::Error(fmt::format("{}: {}", p.name, bytes.error()));
    out.insert(out.end(), bytes->begin(), bytes->end());
  }
  return out;
}

Result<std::vector<std::uint8_t>> EncodeLongTag(std::string_view long_tag) {
  using R = Result<std::vector<std::uint8_t>>;
  // UTF-8 that has no Latin-1 form fails here, with the converter's message.
  auto latin1 = Latin1FromUtf8(long_tag);
  if (!latin1) return R::Error(latin1.error());
  // The limit counts Latin-1 bytes after conversion, so a two-byte UTF-8 character such as é
  // counts once.
  if (latin1->size() > 32) return R::Error(fmt::format("text of {} characters, at most 32 fit", latin1->size()));
  // Rejects C0 controls, DEL and the C1 range 0x80 to 0x9F; every other Latin-1 byte passes.
  for (unsigned char c : *latin1)
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
      return R::Error("a long tag holds printable characters only (no control characters)");
  std::vector<std::uint8_t> out(latin1->begin(), latin1->end());
  // Pads with NUL bytes to exactly 32: "FT-101" becomes 6 text bytes and 26 zeros.
  out.resize(32, 0);
  return out;
}

std::span<const BitWord> DeviceStatusWords() {
  // The spans view static arrays, so they stay valid for the whole program.
  return kDeviceStatus;
}
std::span<const BitWord> ExtendedStatusWords() {
  return kExtendedStatus;
}
std::span<const BitWord> StandardizedStatus0Words() {
  return kStandardized0;
}
std::span<const BitWord> StandardizedStatus1Words() {
  return kStandardized1;
}

// Each table word whose mask meets `value` is added in table order, and its bits are cleared from
// `rest`; the bits left over are added highest first as hex. For 0x41 with the extended status
// table, the result is "maintenance required", then "bit 0x40".
std::vector<std::string> BitWords(std::uint8_t value, std::span<const BitWord> words) {
  std::vector<std::string> out;
  std::uint8_t rest = value;
  for (const auto& w : words) {
    // A mask matches when any of its bits is set; every mask in these tables has a single bit.
    if ((value & w.mask) == 0) continue;
    out.emplace_back(w.text);
    rest = static_cast<std::uint8_t>(rest & ~w.mask);
  }
  for (std::uint8_t bit = 0x80; bit != 0; bit >>= 1)
    if (rest & bit) out.push_back(fmt::format("bit {:#04x}", bit));
  return out;
}

// Bits 7 and 6 give the quality, bits 5 and 4 the limit, and bit 3 more status. For 0x58: 0x58 >>
// 6 = 1 gives "poor accuracy", and (0x58 >> 4) & 3 = 1 gives "low limited"; bit 3 is set, so the
// text is "poor accuracy, low limited, more status available".
std::string DeviceVariableStatusText(std::uint8_t status) {
  static constexpr const char* kQuality[] = {"bad", "poor accuracy", "manual or fixed", "good"};
  static constexpr const char* kLimit[] = {"", "low limited", "high limited", "constant"};
  // A byte shifted right by 6 is 0 to 3, so the index always falls inside the table.
  std::string out = kQuality[status >> 6];
  // Limit code 0 maps to the empty entry and adds nothing.
  if (const char* limit = kLimit[(status >> 4) & 0x03]; *limit) out += std::string(", ") + limit;
  if (status & 0x08) out += ", more status available";
  return out;
}

// Codes without a case, 1 among them, give an empty view, so the caller picks its own text.
std::string_view ResponseCodeWords(std::uint8_t code) {
  switch (code) {
    case 0: return "success";
    case 2: return "invalid selection";
    case 3: return "value too large";
    case 4: return "value too small";
    case 5: return "too few data bytes";
    case 6: return "device-specific command error";
    case 7: return "in write protect mode";
    case 16: return "access restricted";
    case 30: return "command response truncated";
    case 32: return "busy";
    case 64: return "command not implemented";
    default: return {};
  }
}

}  // namespace vlk::hart
