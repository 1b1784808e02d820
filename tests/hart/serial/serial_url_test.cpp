/*
 * Checks that ParseSerialSpec reads a port path with an optional query of OPTION=VALUE pairs
 * joined by '&'. ToString must write a spec back with a serial: prefix and with default values
 * left out. Every malformed text must be refused with an error that names what is wrong. Timing()
 * is also checked as it turns a spec into line timing.
 */
#include "hart/serial/serial_url.h"

#include <gtest/gtest.h>

namespace vlk::hart::serial {
namespace {

using namespace std::chrono_literals;

TEST(SerialSpecTest, ReadsPathAndOptions) {
  struct Case {
    const char* text;
    SerialSpec spec;
    const char* written;  // as ToString writes it
  };
  // The last case gives rts=on and timing=1200 but neither is written back, so these are the
  // defaults; address=0 is still written, so an address that is given is kept even at zero.
  const Case cases[] = {
      {"/dev/ttyUSB0", {.path = "/dev/ttyUSB0"}, "serial:/dev/ttyUSB0"},
      {"line?rts=off&preambles=10&address=63",
       {.path = "line", .rts = RtsMode::Off, .preambles = 10, .address = 63},
       "serial:line?rts=off&preambles=10&address=63"},
      {"/dev/ttyS0?rts=invert", {.path = "/dev/ttyS0", .rts = RtsMode::Invert}, "serial:/dev/ttyS0?rts=invert"},
      {"/tmp/l?timing=fast&timeout=25",
       {.path = "/tmp/l", .fast = true, .reply_timeout = 25ms},
       "serial:/tmp/l?timing=fast&timeout=25"},
      {"/tmp/l?rts=on&timing=1200&address=0", {.path = "/tmp/l", .address = 0}, "serial:/tmp/l?address=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto spec = ParseSerialSpec(c.text);
    ASSERT_TRUE(spec) << spec.error();
    EXPECT_EQ(*spec, c.spec);
    EXPECT_EQ(ToString(*spec), c.written);
  }
  // With timing=fast and no timeout the reply timeout falls back to the fast default; an explicit
  // timeout is read in milliseconds, and a bare path keeps the FSK character time.
  EXPECT_EQ(ParseSerialSpec("l?timing=fast")->Timing().reply_timeout, Micros(kFastReplyTimeoutMicros));
  EXPECT_EQ(ParseSerialSpec("l?timeout=400")->Timing().reply_timeout, 400ms);
  EXPECT_EQ(ParseSerialSpec("l")->Timing().character, Micros(kFskCharacterMicros));
}

TEST(SerialSpecTest, SaysWhatIsWrong) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  // Ranges are inclusive: preambles 5..20, address 0..63, timeout 1..10000. A value with trailing
  // characters, a negative value or one too large to hold gets the same range message.
  const Case cases[] = {
      {"", "path of the port"},
      {"?rts=on", "path of the port"},
      {"/dev/ttyS0?", "no option"},
      {"/dev/ttyS0?rts", "OPTION=VALUE"},
      {"/dev/ttyS0?rts=up", "on, off or invert"},
      {"/dev/ttyS0?preambles=4", "5..20"},
      {"/dev/ttyS0?preambles=21", "5..20"},
      {"/dev/ttyS0?address=64", "0..63"},
      {"/dev/ttyS0?address=-1", "0..63"},
      {"/dev/ttyS0?address=1x", "0..63"},
      {"/dev/ttyS0?timing=9600", "1200 or fast"},
      {"/dev/ttyS0?timeout=0", "1..10000"},
      {"/dev/ttyS0?timeout=99999999999", "1..10000"},
      {"/dev/ttyS0?baud=1200", "no option"},
      {"/dev/ttyS0?rts=on&rts=off", "twice"},
      {"/dev/ttyS0?rts=on&", "nothing after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto spec = ParseSerialSpec(c.text);
    ASSERT_FALSE(spec);
    // Only part of each message is matched, so the wording around it can change without breaking
    // the test.
    EXPECT_NE(spec.error().find(c.message_part), std::string::npos) << spec.error();
  }
}

}  // namespace
}  // namespace vlk::hart::serial
