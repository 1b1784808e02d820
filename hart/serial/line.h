// Characters on a serial line and the frames in them.
//
// A UART reports a character whose parity or framing was wrong. With the
// port set to mark such characters (termios PARMRK, INPCK, no ISTRIP) the
// byte stream read from it says so in band: 0xFF 0x00 X is X received
// damaged (0xFF 0x00 0x00 a break), 0xFF 0xFF is the byte 0xFF, and every
// other byte is itself. MarkDecoder reads that stream; MarkEncode writes it,
// for the far end of a simulated line, where no UART marks anything.
//
// FrameReceiver finds frames in the characters as a HART receiver does: at
// least two preambles, then one of the known delimiters, then as many bytes
// as the address form and the byte count say. Anything else is skipped as
// noise. A damaged character inside a frame makes the frame damaged; a
// damaged byte count leaves its length unknown, and the frame is then only
// ended by a pause on the line (BreakOff).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hart/frame.h"

namespace vlk::hart::serial {

// One character as the receiver delivers it.
struct LineChar {
  std::uint8_t byte = 0;
  // Received with a parity or framing error (or a break).
  bool damaged = false;
  friend bool operator==(const LineChar&, const LineChar&) = default;
};

// The characters of clean bytes.
std::vector<LineChar> Clean(std::span<const std::uint8_t> bytes);

class MarkDecoder {
 public:
  // Appends the characters that `bytes` complete; a marker split over two
  // reads is finished by the next. A 0xFF followed by anything other than
  // 0xFF or 0x00 (a far end that does not mark) is taken as the byte 0xFF.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<LineChar>& out);
  void Reset() { state_ = State::Plain; }

 private:
  enum class State : std::uint8_t { Plain, Escape, Damaged };
  State state_ = State::Plain;
};

// The byte stream a marking port delivers for `chars`.
std::vector<std::uint8_t> MarkEncode(std::span<const LineChar> chars);

// A frame as it came off the line.
struct ReceivedFrame {
  // The preambles (at most kMaxPreambles of them) and the frame's bytes.
  std::vector<std::uint8_t> bytes;
  std::size_t preambles = 0;
  FrameKind kind = FrameKind::Reply;
  // Offset in `bytes` of the first damaged character, if any.
  std::optional<std::size_t> damaged;
  // False for a frame that broke off before its last byte.
  bool complete = true;
};

class FrameReceiver {
 public:
  // Takes one character; returns the frame it completes.
  std::optional<ReceivedFrame> Push(LineChar c);
  // The line went quiet: a frame begun is returned as it is (complete
  // false), and a run of preambles without a delimiter is forgotten.
  std::optional<ReceivedFrame> BreakOff();
  void Reset();

  // A delimiter has been seen and the frame is not complete.
  bool in_frame() const { return state_ != State::Hunting; }
  // Preambles seen since the last other character (outside a frame).
  std::size_t preambles() const { return preambles_; }
  // Characters skipped outside frames (preambles not counted), and how many
  // of them were damaged.
  std::size_t noise() const { return noise_; }
  std::size_t damaged_noise() const { return damaged_noise_; }

 private:
  enum class State : std::uint8_t { Hunting, Header, Body, UnknownLength };
  void Start(std::uint8_t delimiter);
  void Noise(const LineChar& c);

  State state_ = State::Hunting;
  std::size_t preambles_ = 0;
  std::size_t noise_ = 0;
  std::size_t damaged_noise_ = 0;
  ReceivedFrame frame_;
  std::size_t frame_start_ = 0;  // offset of the delimiter in frame_.bytes
  std::size_t length_ = 0;       // whole frame from the delimiter, once known
};

}  // namespace vlk::hart::serial
