/*
 * Converts between raw serial bytes and LineChar characters, and finds HART frames in those
 * characters. Clean wraps plain bytes. MarkDecoder undoes the in-band 0xFF marking and keeps its
 * escape state across calls; MarkEncode produces that marking for a simulated far end.
 * FrameReceiver is fed one character at a time through Push. Hunting counts preambles up to a
 * delimiter, Header reads up to the byte count, Body collects the counted rest, and UnknownLength
 * collects until BreakOff reports a pause.
 */
#include "hart/serial/line.h"

#include <algorithm>

#include "hart/protocol.h"

namespace vlk::hart::serial {
namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kDamagedMark = 0x00;

// Delimiter, address, command and byte count.
constexpr std::size_t kHeaderSize(bool long_address) {
  return 1 + (long_address ? kLongAddressSize : kShortAddressSize) + 2;
}

// The longest frame there is, from its delimiter: a frame of unknown length
// keeps no more than that.
constexpr std::size_t kLongestFrame = kHeaderSize(true) + kMaxDataSize + 1;

}  // namespace

std::vector<LineChar> Clean(std::span<const std::uint8_t> bytes) {
  std::vector<LineChar> out;
  out.reserve(bytes.size());
  for (auto b : bytes) out.push_back({b, false});
  return out;
}

void MarkDecoder::Feed(std::span<const std::uint8_t> bytes, std::vector<LineChar>& out) {
  for (auto b : bytes) {
    switch (state_) {
      case State::Plain:
        if (b == kMarker)
          state_ = State::Escape;
        else
          out.push_back({b, false});
        break;
      case State::Escape:
        // 0xFF 0xFF is one literal 0xFF.
        if (b == kMarker) {
          out.push_back({kMarker, false});
          state_ = State::Plain;
        } else if (b == kDamagedMark) {
          // The byte that follows is the damaged character itself.
          state_ = State::Damaged;
        } else {
          // No marker after all: the far end sends 0xFF as it is.
          out.push_back({kMarker, false});
          out.push_back({b, false});
          state_ = State::Plain;
        }
        break;
      case State::Damaged:
        // Whatever follows 0xFF 0x00 is emitted as damaged, including 0x00, which is a break.
        out.push_back({b, true});
        state_ = State::Plain;
        break;
    }
  }
}

std::vector<std::uint8_t> MarkEncode(std::span<const LineChar> chars) {
  std::vector<std::uint8_t> out;
  out.reserve(chars.size() + chars.size() / 2);
  for (const auto& c : chars) {
    // A damaged character gets the 0xFF 0x00 prefix before its byte; e.g. a damaged 0xFF encodes
    // as FF 00 FF, which the decoder reads back as {0xFF, damaged}.
    if (c.damaged) {
      out.push_back(kMarker);
      out.push_back(kDamagedMark);
    } else if (c.byte == kMarker) {
      out.push_back(kMarker);
    }
    out.push_back(c.byte);
  }
  return out;
}

void FrameReceiver::Reset() {
  state_ = State::Hunting;
  preambles_ = 0;
  noise_ = 0;
  damaged_noise_ = 0;
  frame_ = {};
}

void FrameReceiver::Noise(const LineChar& c) {
  preambles_ = 0;
  ++noise_;
  if (c.damaged) ++damaged_noise_;
}

void FrameReceiver::Start(std::uint8_t delimiter) {
  frame_ = {};
  // Start is reached only after KindOfDelimiter accepted this byte, so the dereference holds.
  frame_.kind = *KindOfDelimiter(delimiter);
  // A longer run of preambles is cut to kMaxPreambles.
  frame_.bytes.assign(std::min(preambles_, kMaxPreambles), kPreamble);
  // Later lengths are measured from the delimiter, not from the first preamble.
  frame_start_ = frame_.bytes.size();
  frame_.preambles = frame_start_;
  frame_.bytes.push_back(delimiter);
  preambles_ = 0;
  length_ = 0;
  state_ = State::Header;
}

std::optional<ReceivedFrame> FrameReceiver::Push(LineChar c) {
  switch (state_) {
    case State::Hunting:
      // A damaged preamble counts as noise and resets the run.
      if (!c.damaged && c.byte == kPreamble) {
        ++preambles_;
      } else if (!c.damaged && preambles_ >= kMinPreambles && KindOfDelimiter(c.byte)) {
        Start(c.byte);
      } else {
        Noise(c);
      }
      return std::nullopt;
    case State::UnknownLength:
      // Growth stops at kLongestFrame from the delimiter, so noise after a damaged count cannot
      // grow the buffer without limit.
      if (frame_.bytes.size() - frame_start_ < kLongestFrame) frame_.bytes.push_back(c.byte);
      return std::nullopt;
    case State::Header:
    case State::Body: break;
  }
  // The recorded offset is the index this byte is about to take, counting preambles; only the
  // first damage is kept.
  if (c.damaged && !frame_.damaged) frame_.damaged = frame_.bytes.size();
  frame_.bytes.push_back(c.byte);
  const std::size_t have = frame_.bytes.size() - frame_start_;
  if (state_ == State::Header) {
    const std::size_t header = kHeaderSize((frame_.bytes[frame_start_] & kDelimiterLongAddress) != 0);
    if (have < header) return std::nullopt;
    // At this point have equals header, so c is the byte count.
    if (c.damaged) {
      // The byte count itself is damaged: the frame ends where the line
      // goes quiet.
      state_ = State::UnknownLength;
      return std::nullopt;
    }
    // E.g. a byte count of 3 gives header + 4: three data bytes plus the trailing one.
    length_ = header + c.byte + 1;
    state_ = State::Body;
    return std::nullopt;
  }
  if (have < length_) return std::nullopt;
  state_ = State::Hunting;
  // Moving frame_ out leaves it spent; Start resets it before the next frame.
  return std::move(frame_);
}

std::optional<ReceivedFrame> FrameReceiver::BreakOff() {
  // A pending run of preambles is forgotten even when no frame had begun.
  preambles_ = 0;
  if (state_ == State::Hunting) return std::nullopt;
  state_ = State::Hunting;
  // This is the only way an UnknownLength frame ends.
  frame_.complete = false;
  return std::move(frame_);
}

}  // namespace vlk::hart::serial
