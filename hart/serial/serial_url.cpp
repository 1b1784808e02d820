/*
 * Turns the text after "serial:" into a SerialSpec and writes a SerialSpec back as that text.
 * ParseSerialSpec splits the path off at the first '?' and then walks the '&'-separated
 * OPTION=VALUE pairs, failing on a repeated key, an unknown key or a value out of range, with a
 * message that quotes the offending text. ToString writes only the options that differ from their
 * defaults, so a spec left at its defaults comes back as the bare path. Timing picks the loop or
 * the fast set and lets an explicit reply time-out replace that set's own.
 */
#include "hart/serial/serial_url.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "hart/protocol.h"

namespace vlk::hart::serial {
namespace {

constexpr const char* kOptions = "rts, preambles, address, timing, timeout";
constexpr int kLongestTimeoutMs = 10'000;

// Plain decimal only: "305" gives 305, while "1e3", " 5" and "" give nothing because the parse
// must reach the end of the text; a leading '-' parses, so range checks must reject negatives. At
// most six characters keeps the value far inside a long.
std::optional<long> Number(std::string_view text) {
  long v = 0;
  if (text.empty() || text.size() > 6) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Spelled exactly as ParseSerialSpec accepts them; the final return covers a value outside the
// enumeration.
const char* RtsName(RtsMode mode) {
  switch (mode) {
    case RtsMode::On: return "on";
    case RtsMode::Off: return "off";
    case RtsMode::Invert: return "invert";
  }
  return "on";
}

}  // namespace

LineTiming SerialSpec::Timing() const {
  LineTiming t = fast ? LineTiming::Fast() : LineTiming::Loop();
  // Only the reply time-out is overridden; the gap, busy and turnaround times stay those of the
  // chosen set.
  if (reply_timeout) t.reply_timeout = *reply_timeout;
  return t;
}

Result<SerialSpec> ParseSerialSpec(std::string_view text) {
  using R = Result<SerialSpec>;
  SerialSpec spec;
  const auto question = text.find('?');
  // With no '?', find gives npos and substr takes the whole text as the path.
  spec.path = std::string(text.substr(0, question));
  if (spec.path.empty()) return R::Error("'serial:' needs the path of the port, as serial:/dev/ttyUSB0");
  if (question == std::string_view::npos) return spec;
  std::string_view rest = text.substr(question + 1);
  if (rest.empty()) return R::Error(fmt::format("'{}': no option after '?' ({})", text, kOptions));
  // Views into `text`, which outlives the loop; "rts=on&rts=off" fails on its second key.
  std::vector<std::string_view> seen;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    // A trailing '&' would otherwise just end the loop, so "x?rts=on&" would pass.
    if (amp != std::string_view::npos && rest.empty()) return R::Error(fmt::format("'{}': nothing after '&'", text));
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return R::Error(fmt::format("'{}': expected OPTION=VALUE", pair));
    const std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      return R::Error(fmt::format("'{}' is given twice", key));
    seen.push_back(key);
    const auto n = Number(value);
    if (key == "rts") {
      if (value == "on")
        spec.rts = RtsMode::On;
      else if (value == "off")
        spec.rts = RtsMode::Off;
      else if (value == "invert")
        spec.rts = RtsMode::Invert;
      else
        return R::Error(fmt::format("rts={}: expected on, off or invert", value));
    } else if (key == "preambles") {
      // Values below kFewestRequestPreambles (5) or above kMaxPreambles are refused; 0, the
      // "master's default" marker, can therefore never be given explicitly.
      if (!n || *n < static_cast<long>(kFewestRequestPreambles) || *n > static_cast<long>(kMaxPreambles))
        return R::Error(fmt::format("preambles={}: expected {}..{}", value, kFewestRequestPreambles, kMaxPreambles));
      spec.preambles = static_cast<std::size_t>(*n);
    } else if (key == "address") {
      if (!n || *n < 0 || *n > kMaxPollingAddress)
        return R::Error(fmt::format("address={}: expected a polling address 0..{}", value, kMaxPollingAddress));
      spec.address = static_cast<std::uint8_t>(*n);
    } else if (key == "timing") {
      if (value == "1200")
        spec.fast = false;
      else if (value == "fast")
        spec.fast = true;
      else
        return R::Error(fmt::format("timing={}: expected 1200 or fast", value));
    } else if (key == "timeout") {
      if (!n || *n < 1 || *n > kLongestTimeoutMs)
        return R::Error(fmt::format("timeout={}: expected 1..{} milliseconds", value, kLongestTimeoutMs));
      // Whole milliseconds, stored as microseconds: timeout=305 becomes 305000 µs.
      spec.reply_timeout = std::chrono::milliseconds(*n);
    } else {
      return R::Error(fmt::format("'{}' is no option of a serial line ({})", key, kOptions));
    }
  }
  return spec;
}

std::string ToString(const SerialSpec& spec) {
  std::vector<std::string> options;
  if (spec.rts != RtsMode::On) options.push_back(fmt::format("rts={}", RtsName(spec.rts)));
  if (spec.preambles != 0) options.push_back(fmt::format("preambles={}", spec.preambles));
  if (spec.address) options.push_back(fmt::format("address={}", *spec.address));
  if (spec.fast) options.emplace_back("timing=fast");
  if (spec.reply_timeout)
    options.push_back(
        fmt::format("timeout={}", std::chrono::duration_cast<std::chrono::milliseconds>(*spec.reply_timeout).count()));
  std::string out = "serial:" + spec.path;
  // The first option follows '?' and the rest '&': rts off and a 500 ms timeout give
  // "serial:/dev/ttyUSB0?rts=off&timeout=500".
  for (std::size_t i = 0; i < options.size(); ++i) out += (i == 0 ? "?" : "&") + options[i];
  return out;
}

}  // namespace vlk::hart::serial
