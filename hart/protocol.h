// The numbers of the HART link in one place: frame layout, address bits,
// response-code bits, the master's retry policy and the timing of a
// 1200 bit/s FSK loop. Frame code (frame.cpp), the master (master.cpp) and
// the transports read them from here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vlk::hart {

// Preamble byte sent before a frame on links that need bit synchronisation.
inline constexpr std::uint8_t kPreamble = 0xFF;
// Fewest preambles a receiver must see before it accepts a delimiter.
inline constexpr std::size_t kMinPreambles = 2;
// Most preambles a frame may carry (the device's request_preambles allows 20;
// a longer run is line noise, not a frame).
inline constexpr std::size_t kMaxPreambles = 20;
// Preambles used until the device has told its own numbers (command 0).
inline constexpr std::size_t kDefaultPreambles = 5;

// Delimiter: bit 7 long address, bits 0..2 the frame type.
inline constexpr std::uint8_t kDelimiterLongAddress = 0x80;
inline constexpr std::uint8_t kFrameTypeMask = 0x07;
inline constexpr std::uint8_t kFrameTypeBurst = 0x01;          // BACK
inline constexpr std::uint8_t kFrameTypeMasterToSlave = 0x02;  // STX
inline constexpr std::uint8_t kFrameTypeSlaveToMaster = 0x06;  // ACK
// Bits of the delimiter other than these are reserved (expansion bytes,
// physical-layer type) and unused in revision 5 framing.
inline constexpr std::uint8_t kDelimiterKnownBits = kDelimiterLongAddress | kFrameTypeMask;

inline constexpr std::uint8_t kRequestShort = 0x02;
inline constexpr std::uint8_t kRequestLong = 0x82;
inline constexpr std::uint8_t kReplyShort = 0x06;
inline constexpr std::uint8_t kReplyLong = 0x86;
// Frames a device in burst mode sends on its own, unasked.
inline constexpr std::uint8_t kBurstShort = 0x01;
inline constexpr std::uint8_t kBurstLong = 0x81;

// First address byte: master bit (primary master), burst bit, and either the
// polling address (short frames, 0..63) or the low six bits of the
// manufacturer id (long frames).
inline constexpr std::uint8_t kAddressPrimaryMaster = 0x80;
inline constexpr std::uint8_t kAddressBurst = 0x40;
inline constexpr std::uint8_t kShortAddressPollingMask = 0x3F;
inline constexpr std::uint8_t kLongAddressManufacturerMask = 0x3F;
inline constexpr std::size_t kShortAddressSize = 1;
inline constexpr std::size_t kLongAddressSize = 5;
// Polling addresses on a multidrop line: 0..63. Devices of universal
// revision 5 take only 0..15 by command 6.
inline constexpr std::uint8_t kMaxPollingAddress = 63;
inline constexpr std::uint8_t kMaxPollingAddressRevision5 = 15;

// Byte count is one byte: at most 255 data bytes.
inline constexpr std::size_t kMaxDataSize = 255;
// Delimiter, command, byte count and checksum around the address and data.
inline constexpr std::size_t kFrameOverhead = 4;

// Replies: the first two data bytes are the response code and the field
// device status. With bit 7 of the first byte set it is a communication error
// summary instead of a response code (the low seven bits are comm_status).
inline constexpr std::size_t kReplyStatusSize = 2;
inline constexpr std::uint8_t kCommErrorFlag = 0x80;
inline constexpr std::uint8_t kCommStatusMask = 0x7F;

// Response codes the link itself produces or interprets.
inline constexpr std::uint8_t kResponseSuccess = 0;
inline constexpr std::uint8_t kResponseInvalidSelection = 2;
inline constexpr std::uint8_t kResponseTooHigh = 3;
inline constexpr std::uint8_t kResponseTooLow = 4;
inline constexpr std::uint8_t kResponseTooFewBytes = 5;
inline constexpr std::uint8_t kResponseDeviceSpecific = 6;
inline constexpr std::uint8_t kResponseWriteProtected = 7;
inline constexpr std::uint8_t kResponseNearestValue = 8;
inline constexpr std::uint8_t kResponseInvalidValueSelection = 9;
inline constexpr std::uint8_t kResponseAccessRestricted = 16;
inline constexpr std::uint8_t kResponseNotImplemented = 64;

// comm_status bits a device reports about a request it received badly.
inline constexpr std::uint8_t kCommVerticalParity = 0x40;
inline constexpr std::uint8_t kCommOverrun = 0x20;
inline constexpr std::uint8_t kCommFraming = 0x10;
inline constexpr std::uint8_t kCommLongitudinalParity = 0x08;
inline constexpr std::uint8_t kCommBufferOverflow = 0x02;

// field device status bits.
inline constexpr std::uint8_t kStatusMalfunction = 0x80;
inline constexpr std::uint8_t kStatusConfigChanged = 0x40;
inline constexpr std::uint8_t kStatusColdStart = 0x20;
inline constexpr std::uint8_t kStatusMoreStatus = 0x10;
inline constexpr std::uint8_t kStatusCurrentFixed = 0x08;
inline constexpr std::uint8_t kStatusCurrentSaturated = 0x04;
inline constexpr std::uint8_t kStatusSecondaryOutOfLimits = 0x02;
inline constexpr std::uint8_t kStatusPrimaryOutOfLimits = 0x01;

// Master retry policy: one transaction is tried this many times in all before
// it counts as a communication failure (a time-out, a frame that is no valid
// reply, an error on the line, or a reply that reports a communication error).
inline constexpr int kMaxAttempts = 3;

// FSK loop timing (Bell 202 at 1200 bit/s). A byte is a start bit, eight data
// bits, an odd parity bit and a stop bit.
inline constexpr int kFskBitRate = 1200;
inline constexpr int kFskBitsPerByte = 11;
// Time from the end of a request to the first byte of the device's reply.
inline constexpr int kFskSlaveTurnaroundMicros = 20'000;
// Gap the master leaves after a reply before it sends again.
inline constexpr int kFskMasterGapMicros = 10'000;
// How long a primary master waits for the start of a reply before it gives
// the transaction up.
inline constexpr int kFskReplyTimeoutMicros = 305'000;
// One character on the loop.
inline constexpr int kFskCharacterMicros = kFskBitsPerByte * 1'000'000 / kFskBitRate;
// Inside a frame characters follow each other with at most one character
// time between them. A receiver gives a frame up as broken off when nothing
// has come for this long; the allowance over one character time is for
// serial adapters that pass received bytes on in blocks.
inline constexpr int kFskCharacterGapTimeoutMicros = 5 * kFskCharacterMicros;
// A master that finds the line busy (another master's transaction, a device
// in burst mode, noise) sends when a frame on the line has ended or the line
// has been quiet for a character gap time-out; it waits this long at most
// for that, and as long at most for a reply behind other frames on the line.
inline constexpr int kFskBusyLineLimitMicros = 2'000'000;

// The same link on a line without wire time (a simulated line that answers
// at once): how long the master waits for a reply, for the next character
// of a frame, and for a busy line.
inline constexpr int kFastReplyTimeoutMicros = 50'000;
inline constexpr int kFastCharacterGapTimeoutMicros = 20'000;
inline constexpr int kFastBusyLineLimitMicros = 500'000;

}  // namespace vlk::hart
