/*
 * Builds a StatusReport from the device. ReadStatus forgets and rereads the status groups the
 * description defines, takes the device status byte from the host, and joins in a cold start
 * reported since the caller last looked. AddBits then turns every enumerated entry of each
 * variable into a StatusBit. Device-status bits take their kind from the protocol bit, and group
 * bits take it from the code letter that SplitCode finds. One set of codes, shared across the
 * AddBits calls, stops a code reported twice from being set twice, and the summary and JSON
 * helpers render only the finished report.
 */
#include "configurator/status.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "configurator/messages.h"
#include "configurator/text.h"
#include "hart/protocol.h"

namespace vlk::configurator {
namespace {

// Only the names the session's description defines are used, in this order (see StatusGroups).
constexpr std::string_view kGroups[] = {"xmtr_specific_status_0", "xmtr_specific_status_1", "xmtr_specific_status_2",
                                        "xmtr_specific_status_3"};

// What each bit of the device status byte means for the device.
StatusKind DeviceStatusKind(std::int64_t mask) {
  // Any bit not listed here, the cold start among them, falls to Note, which ok() ignores.
  switch (mask) {
    case hart::kStatusMalfunction: return StatusKind::Error;
    case hart::kStatusPrimaryOutOfLimits:
    case hart::kStatusSecondaryOutOfLimits:
    case hart::kStatusCurrentSaturated:
    case hart::kStatusCurrentFixed: return StatusKind::Warning;
    default: return StatusKind::Note;
  }
}

// Exactly four characters: A, E or W, then three digits. "E641" is a code; "E64" and "X641" are
// plain text.
bool IsCode(std::string_view s) {
  return s.size() == 4 && (s[0] == 'A' || s[0] == 'E' || s[0] == 'W') &&
         std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A status group's text: its code on a line of its own, then up to three
// lines of text.
void SplitCode(std::string_view text, std::string& code, std::string& rest) {
  // Each line is collapsed by OneLine and blank ones are dropped, so "\r\n" pairs and indentation
  // leave no empty entries.
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!OneLine(line).empty()) lines.push_back(OneLine(line));
      line.clear();
    } else {
      line += c;
    }
  }
  // The last line has no terminator to flush it.
  if (!OneLine(line).empty()) lines.push_back(OneLine(line));
  std::size_t first = 0;
  // Only the first non-blank line can be the code. Without one, code stays empty and AddBits skips
  // the bit.
  if (!lines.empty() && IsCode(lines[0])) {
    code = lines[0];
    first = 1;
  }
  // "E641\nLoop current\nfailed" gives code "E641" and rest "Loop current failed".
  for (std::size_t i = first; i < lines.size(); ++i) rest += (rest.empty() ? "" : " ") + lines[i];
}

// Expects a code that passed IsCode; anything not starting with A or E is a Warning.
StatusKind KindOfCode(std::string_view code) {
  return code[0] == 'A' ? StatusKind::Alarm : code[0] == 'E' ? StatusKind::Error : StatusKind::Warning;
}

// Appends one bit per entry of the variable's enumeration, in the description's order. A bit is
// set when any of its mask bits is in value, so mask 0x05 with value 0x04 counts as set.
void AddBits(Session& s, const std::string& variable, std::int64_t value, bool group, StatusReport& r,
             std::set<std::string>& codes_set) {
  const auto v = s.Describe(variable, false);
  for (const auto& choice : v.type.entries) {
    StatusBit b;
    b.variable = variable;
    b.mask = choice.value;
    b.description = choice.text;
    b.set = (value & choice.value) != 0;
    const std::string text = PickLanguage(choice.text, s.lang());
    if (group) {
      SplitCode(text, b.code, b.text);
      // A bit the description leaves empty means nothing.
      if (b.code.empty()) continue;
      b.kind = KindOfCode(b.code);
      // The insert fails when an earlier set bit already claimed this code, so the later one is
      // cleared and Count sees the code once. Unset bits never claim a code.
      if (b.set && !codes_set.insert(b.code).second) b.set = false;
    } else {
      b.text = OneLine(text);
      b.kind = DeviceStatusKind(b.mask);
    }
    r.bits.push_back(std::move(b));
  }
}

}  // namespace

// These names, with an "s" added, are also StatusJson's list keys.
std::string_view StatusKindName(StatusKind kind) {
  switch (kind) {
    case StatusKind::Alarm: return "alarm";
    case StatusKind::Error: return "error";
    case StatusKind::Warning: return "warning";
    case StatusKind::Note: return "note";
  }
  return "note";
}

// Unset bits never count, whatever their kind.
std::size_t StatusReport::Count(StatusKind kind) const {
  return static_cast<std::size_t>(
      std::count_if(bits.begin(), bits.end(), [&](const StatusBit& b) { return b.set && b.kind == kind; }));
}

// Notes are left out, so a cold start on its own still reads as OK.
bool StatusReport::ok() const {
  return Count(StatusKind::Alarm) + Count(StatusKind::Error) + Count(StatusKind::Warning) == 0;
}

bool StatusReport::failed() const {
  return Count(StatusKind::Alarm) + Count(StatusKind::Error) > 0;
}

std::vector<std::string> StatusGroups(Session& s) {
  std::vector<std::string> out;
  for (auto name : kGroups)
    if (s.IsVariable(std::string(name))) out.emplace_back(name);
  return out;
}

StatusReport ReadStatus(Session& s, const refhost::HartLink::StatusNews& since) {
  StatusReport r;
  const auto groups = StatusGroups(s);
  // One command brings every group: each is read unless the reply of the
  // one before brought it.
  for (const auto& g : groups) s.Forget(g);
  for (const auto& g : groups) {
    // Every group was forgotten above, so a Known group here came in the reply to an earlier Read
    // of this loop.
    if (s.Known(g)) continue;
    try {
      s.Read(g);
    } catch (const refhost::DeviceError& e) {
      // The first device error stops the reads. The device status byte is still decoded below, and
      // the groups read as zero.
      r.error = e.what();
      break;
    }
  }
  // A missing or non-integer device status reads as 0, with no bits set.
  r.device_status = s.host().Value(std::string(kDeviceStatusVariable)).as_int().value_or(0);
  // The link counts cold starts. Any rise since `since` sets the cold-start bit, even when this
  // reply no longer carries it.
  if (s.link() && s.link()->status_news().cold_starts > since.cold_starts) r.device_status |= hart::kStatusColdStart;
  // Shared by every AddBits call, so the duplicate check spans all groups.
  std::set<std::string> codes;
  if (s.IsVariable(std::string(kDeviceStatusVariable)))
    AddBits(s, std::string(kDeviceStatusVariable), r.device_status, false, r, codes);
  for (const auto& g : groups) {
    // After an error, extended still holds one value per group, all 0, and no group bit is set.
    const auto value = r.error ? 0 : s.host().Value(g).as_int().value_or(0);
    r.extended.push_back(value);
    AddBits(s, g, value, true, r, codes);
  }
  return r;
}

std::string StatusSummary(const StatusReport& r, std::string_view lang) {
  if (r.ok()) return Say("status.ok", lang);
  std::string out;
  // Alarms, errors and warnings appear in this fixed order, and notes never appear. With one alarm
  // and two warnings, "status.alarm.one" and "status.warning.many" (n=2) are joined by ", ".
  for (auto [kind, key] : {std::pair{StatusKind::Alarm, "status.alarm"}, {StatusKind::Error, "status.error"},
                           {StatusKind::Warning, "status.warning"}}) {
    const auto n = r.Count(kind);
    if (n == 0) continue;
    const std::string k(key);
    out += (out.empty() ? "" : ", ") +
           (n == 1 ? Say(k + ".one", lang) : Say(k + ".many", lang, {{"n", std::to_string(n)}}));
  }
  return out;
}

nlohmann::ordered_json StatusJson(const StatusReport& r, std::string_view lang) {
  using J = nlohmann::ordered_json;
  J j;
  j["summary"] = StatusSummary(r, lang);
  j["ok"] = r.ok();
  j["failed"] = r.failed();
  j["device_status"] = r.device_status;
  j["extended"] = r.extended;
  j["error"] = r.error ? J(*r.error) : J(nullptr);
  // One array per kind ("alarms", "errors", "warnings", "notes") holds only the set bits.
  for (auto kind : {StatusKind::Alarm, StatusKind::Error, StatusKind::Warning, StatusKind::Note}) {
    J list = J::array();
    for (const auto& b : r.bits)
      if (b.set && b.kind == kind)
        list.push_back({{"code", b.code}, {"text", b.text}, {"variable", b.variable}, {"mask", b.mask}});
    j[std::string(StatusKindName(kind)) + "s"] = list;
  }
  // Every bit, set or not, with its description in every language.
  J bits = J::array();
  for (const auto& b : r.bits)
    bits.push_back({{"variable", b.variable},
                    {"mask", b.mask},
                    {"code", b.code},
                    {"kind", StatusKindName(b.kind)},
                    {"set", b.set},
                    {"text", b.text},
                    {"description", b.description}});
  j["bits"] = bits;
  return j;
}

}  // namespace vlk::configurator
