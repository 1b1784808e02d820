// The universal commands every HART device answers, as their replies are laid
// out in universal revisions 5, 6 and 7, and the standard status bits in
// words. Nothing here needs a device description: a host reads any device's
// identity, primary variable, loop current, texts and status with it.
//
// Command 0 (read unique identifier), data after the two status bytes:
//
//   byte   revision 5                 revision 6            revision 7
//   0      254                        254                   254
//   1, 2   manufacturer, device type  same                  expanded device type
//   3      minimum request preambles  same                  same
//   4      universal revision         same                  same
//   5, 6   device, software revision  same                  same
//   7      hardware revision (bits 7..3), physical signalling code (2..0)
//   8      flags                      same                  same
//   9..11  device id                  same                  same
//   12     -                          response preambles    same
//   13     -                          device variables      same
//   14, 15 -                          config change counter same
//   16     -                          extended status       same
//   17, 18 -                          -                     manufacturer (16 bits)
//   19, 20 -                          -                     private label distributor
//   21     -                          -                     device profile
//
// A revision above 7 is read in the revision 7 layout (later revisions add
// at the end); one below 5 in the revision 5 layout. Bytes beyond the layout
// are passed over. Every decoder reads only the bytes it is given and says
// what is wrong with a reply that is too short; it never guesses a field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hart/result.h"

namespace vlk::hart {

// What command 0 tells about the device.
struct DeviceIdentity {
  std::uint8_t universal_revision = 0;
  // Bytes 1 and 2 of the reply as they stand: the device's long address is
  // made of them (the low six bits of the first, then the second) whatever
  // they mean in the device's revision.
  std::uint8_t address_byte1 = 0;
  std::uint8_t address_byte2 = 0;
  // The manufacturer: bytes 1 up to revision 6, the 16-bit id of bytes 17
  // and 18 from revision 7 on.
  std::uint16_t manufacturer_id = 0;
  // The device type: byte 2 up to revision 6, the expanded device type of
  // bytes 1 and 2 from revision 7 on.
  std::uint16_t device_type = 0;
  std::uint8_t request_preambles = 0;
  std::uint8_t device_revision = 0;
  std::uint8_t software_revision = 0;
  std::uint8_t hardware_revision = 0;
  std::uint8_t physical_signaling = 0;
  std::uint8_t device_flags = 0;
  std::uint32_t device_id = 0;
  // Revision 6 and later.
  std::optional<std::uint8_t> response_preambles;
  std::optional<std::uint8_t> device_variables;  // the most device variables it has
  std::optional<std::uint16_t> config_change_counter;
  std::optional<std::uint8_t> extended_status;
  // Revision 7 and later.
  std::optional<std::uint16_t> private_label_distributor;
  std::optional<std::uint8_t> device_profile;

  // The device type is the 16-bit expanded one (revision 7 and later).
  bool expanded() const { return universal_revision >= 7; }
  // The layout the reply was read in: 5, 6 or 7.
  int layout() const { return universal_revision >= 7 ? 7 : universal_revision == 6 ? 6 : 5; }
};

// Reads the identity from the data of a command 0 (or 11) reply, the two
// status bytes included; an error says what is missing or wrong.
Result<DeviceIdentity> DecodeIdentity(std::span<const std::uint8_t> reply_data);

// ---- The other universal replies (data after the two status bytes) ----

// A value with its unit code (commands 1, 3).
struct UnitValue {
  std::uint8_t unit = 0;
  double value = 0;
};

// Command 1: the primary variable.
Result<UnitValue> DecodePrimaryVariable(std::span<const std::uint8_t> data);

// Command 2: loop current (mA) and percent of range.
struct LoopCurrent {
  double milliamperes = 0;
  double percent_of_range = 0;
};
Result<LoopCurrent> DecodeLoopCurrent(std::span<const std::uint8_t> data);

// Command 3: the loop current and the dynamic variables the device has
// (primary, secondary, tertiary, quaternary; one to four).
struct DynamicVariables {
  double loop_current = 0;
  std::vector<UnitValue> variables;
};
Result<DynamicVariables> DecodeDynamicVariables(std::span<const std::uint8_t> data);

// Command 9 (revision 6 and later): device variables with their status.
struct DeviceVariable {
  std::uint8_t code = 0;
  std::uint8_t classification = 0;
  std::uint8_t unit = 0;
  double value = 0;
  std::uint8_t status = 0;
};
struct DeviceVariables {
  std::uint8_t extended_status = 0;
  std::vector<DeviceVariable> variables;
  // Revision 7: when the values were taken, in 1/32 ms since midnight.
  std::optional<std::uint32_t> time;
};
// How many device variables one command 9 request asks for at most.
std::size_t DeviceVariablesPerRequest(int universal_revision);
std::vector<std::uint8_t> EncodeDeviceVariablesRequest(std::span<const std::uint8_t> codes);
// `asked`: how many codes the request held (each reply slot is 8 bytes).
Result<DeviceVariables> DecodeDeviceVariables(std::span<const std::uint8_t> data, std::size_t asked,
                                              int universal_revision);

// Commands 12 and 13: message, tag, descriptor and date. A date of bytes
// that name no day (a device that never had one set) is nothing, with its
// bytes kept.
struct TagDescriptorDate {
  std::string tag;
  std::string descriptor;
  std::optional<std::string> date;  // "YYYY-MM-DD"
  std::vector<std::uint8_t> date_bytes;
};
Result<std::string> DecodeMessage(std::span<const std::uint8_t> data);
Result<TagDescriptorDate> DecodeTagDescriptorDate(std::span<const std::uint8_t> data);

// Command 14: the primary variable's transducer.
struct TransducerInfo {
  std::uint32_t serial_number = 0;
  std::uint8_t unit = 0;  // of the limits and the span
  double upper_limit = 0;
  double lower_limit = 0;
  double minimum_span = 0;
};
Result<TransducerInfo> DecodeTransducerInfo(std::span<const std::uint8_t> data);

// Command 15: the primary variable's output. Revision 5 ends with the
// private label distributor; revision 6 adds the analog channel flags;
// revision 7 keeps byte 16 reserved (its distributor is in command 0).
struct OutputInfo {
  std::uint8_t alarm_selection = 0;
  std::uint8_t transfer_function = 0;
  std::uint8_t range_unit = 0;
  double upper_range_value = 0;
  double lower_range_value = 0;
  double damping = 0;  // seconds
  std::uint8_t write_protect = 0;
  std::optional<std::uint8_t> private_label_distributor;
  std::optional<std::uint8_t> analog_channel_flags;
};
Result<OutputInfo> DecodeOutputInfo(std::span<const std::uint8_t> data, int universal_revision);

// Command 16: the final assembly number.
Result<std::uint32_t> DecodeFinalAssemblyNumber(std::span<const std::uint8_t> data);

// Command 20 (revision 6 and later): the long tag, 32 ISO 8859-1
// characters, as UTF-8 without its padding.
Result<std::string> DecodeLongTag(std::span<const std::uint8_t> data);

// Command 48: additional device status. Bytes 0..5 are the device's own;
// from revision 6 on byte 6 is the extended device status, 7 the operating
// mode, 8 and 9 standardized status 0 and 1, 10 analog channels saturated,
// 11 and 12 standardized status 2 and 3, 13 analog channels fixed, and
// 14..24 the device's own again. A device sends as many as it has.
struct AdditionalStatus {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> device_specific;  // bytes 0..5, then 14..24
  std::optional<std::uint8_t> extended_status;
  std::optional<std::uint8_t> operating_mode;
  std::optional<std::uint8_t> standardized_0, standardized_1, standardized_2, standardized_3;
  std::optional<std::uint8_t> analog_saturated, analog_fixed;
};
Result<AdditionalStatus> DecodeAdditionalStatus(std::span<const std::uint8_t> data, int universal_revision);

// ---- Requests of the universal writes ----

// Command 17: the message, 32 characters of packed ASCII.
Result<std::vector<std::uint8_t>> EncodeMessage(std::string_view message);
// Command 18: tag (8), descriptor (16) in packed ASCII, date "YYYY-MM-DD".
Result<std::vector<std::uint8_t>> EncodeTagDescriptorDate(std::string_view tag, std::string_view descriptor,
                                                          std::string_view date);
// Command 22: the long tag, at most 32 ISO 8859-1 characters (given as
// UTF-8), padded with NULs.
Result<std::vector<std::uint8_t>> EncodeLongTag(std::string_view long_tag);

// ---- Words ----

struct BitWord {
  std::uint8_t mask;
  std::string_view text;
};
// The field device status byte of every reply.
std::span<const BitWord> DeviceStatusWords();
// The extended device status (command 0 from revision 6 on, 9, 48).
std::span<const BitWord> ExtendedStatusWords();
// Standardized status 0 and 1 of command 48.
std::span<const BitWord> StandardizedStatus0Words();
std::span<const BitWord> StandardizedStatus1Words();
// The words of the bits set in `value`; bits without a word as hex.
std::vector<std::string> BitWords(std::uint8_t value, std::span<const BitWord> words);

// The status of a device variable (command 9): process data quality and
// limit, such as "good", "poor accuracy, low limited".
std::string DeviceVariableStatusText(std::uint8_t status);

// What a response code of a universal command says, in words ("command not
// implemented"); empty for codes without a common meaning.
std::string_view ResponseCodeWords(std::uint8_t code);

}  // namespace vlk::hart
