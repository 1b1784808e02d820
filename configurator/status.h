// The device's status as a person reads it: the device status byte that
// every reply carries, and the extended status (the description's four
// status groups, which one command reads), each bit with the description's
// text, sorted into alarms, errors, warnings and notes.
//
// The status groups' texts carry their code first ("A111", "E641",
// "W681"): the letter says what the bit is. The device status byte's bits
// are the protocol's: a malfunction is an error; a value out of its limits
// and an output that is saturated or fixed are warnings; a cold start, a
// changed configuration and "more status available" (the groups tell what)
// are notes, which leave the device OK.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "configurator/session.h"

namespace vlk::configurator {

// The host's own status display: a standard menu entry of the description
// that names no menu of it.
inline constexpr std::string_view kStatusDisplay = "__VLK__status_display";
inline constexpr std::string_view kDeviceStatusVariable = "device_status";
// The primary variable (what command 1 reads), shown beside the status.
inline constexpr std::string_view kPrimaryVariable = "MeasuredValue";

enum class StatusKind { Alarm, Error, Warning, Note };
// "alarm", "error", "warning", "note"
std::string_view StatusKindName(StatusKind kind);

struct StatusBit {
  std::string variable;  // "device_status", "xmtr_specific_status_1"
  std::int64_t mask = 0;
  std::string code;  // "A231"; empty for the device status byte
  // On one line, in the session's language, without the code.
  std::string text;
  // The description's text in every language, as it stands (a page picks).
  std::string description;
  StatusKind kind = StatusKind::Note;
  bool set = false;
};

struct StatusReport {
  std::int64_t device_status = 0;
  // The status groups, first to last, as the device reported them.
  std::vector<std::int64_t> extended;
  // Every bit the description names, the device status byte first, then the
  // groups in order. A code the groups carry twice is set once in the list
  // (the first bit that reports it), so nothing is counted twice.
  std::vector<StatusBit> bits;
  // Why the extended status could not be read.
  std::optional<std::string> error;

  std::size_t Count(StatusKind kind) const;
  // No alarm, error or warning is set.
  bool ok() const;
  // An alarm or an error is set.
  bool failed() const;
};

// The variables of the status groups, first to last.
std::vector<std::string> StatusGroups(Session& session);

// Reads the extended status from the device (online) and decodes it with the
// device status byte of the same reply. A cold start any reply of this link
// reported after `since` (the link's status news when the reader last
// looked; by default every reply of the link) is joined in: the device
// reports it only once.
StatusReport ReadStatus(Session& session, const refhost::HartLink::StatusNews& since = {});

// "device OK", or what is set: "1 alarm, 2 warnings", in `lang`.
std::string StatusSummary(const StatusReport& report, std::string_view lang);

// {"summary", "ok", "failed", "device_status", "extended", "error",
//  "alarms"/"errors"/"warnings"/"notes": the set bits,
//  "bits": every bit with "set" and its description in every language}.
nlohmann::ordered_json StatusJson(const StatusReport& report, std::string_view lang);

}  // namespace vlk::configurator
