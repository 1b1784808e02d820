// ddhost status: the device's status at a glance (also `ddhost menu
// __VLK__status_display`, the host's own status display).
#include "cli/common.h"

#include <iostream>

#include "configurator/messages.h"
#include "configurator/status.h"

namespace vlk::cli {

// Prints the status table or JSON, then returns kFailed if the extended status could not be read
// or the status says the device failed, and kOk otherwise.
int PrintStatus(Session& s, const Options& o) {
  const auto r = ReadStatus(s);
  // The primary variable beside it, as a display shows it.
  std::optional<VariableView> pv;
  // The primary variable is shown only when the session knows it, and a DeviceError while
  // describing or reading it just leaves it out, so the status is still shown.
  if (s.IsVariable(std::string(kPrimaryVariable))) {
    try {
      pv = s.Describe(std::string(kPrimaryVariable), false);
      pv->value = s.Read(std::string(kPrimaryVariable));
    } catch (const refhost::DeviceError&) {
      pv.reset();
    }
  }
  if (o.json) {
    Json j = StatusJson(r, o.lang);
    if (pv)
      j["pv"] = {{"name", pv->name},
                 {"label", pv->label},
                 {"value", ValueJson(*pv, pv->value)},
                 {"text", s.ValueWithUnit(*pv, pv->value)}};
    PrintJson(j);
  } else {
    auto style = Out();
    const std::string summary = StatusSummary(r, o.lang);
    TextTable t;
    // Red when the status has failed, green when it is ok, and yellow otherwise.
    t.Add({Say("status.summary", o.lang), r.failed() ? style.Red(summary)
                                          : r.ok()   ? style.Green(summary)
                                                     : style.Yellow(summary)});
    if (pv) t.Add({pv->label, s.ValueWithUnit(*pv, pv->value)});
    for (auto [kind, key] : {std::pair{StatusKind::Alarm, "status.alarms"},
                             {StatusKind::Error, "status.errors"},
                             {StatusKind::Warning, "status.warnings"},
                             {StatusKind::Note, "status.notes"}}) {
      // Only the first row of each kind carries the heading. A kind with no set bits adds no rows.
      // A bit with no code shows only its text.
      bool first = true;
      for (const auto& b : r.bits) {
        if (!b.set || b.kind != kind) continue;
        t.Add({first ? Say(key, o.lang) : "", b.code.empty() ? b.text : b.code + "  " + b.text});
        first = false;
      }
    }
    t.Print(std::cout);
  }
  // This is checked only after printing, so the part of the status that could be read is still
  // shown before the error.
  if (r.error) {
    PrintError("status", "the extended status could not be read: " + *r.error);
    return kFailed;
  }
  return r.failed() ? kFailed : kOk;
}

int StatusCommand(const Options& o) {
  CountArgs(o, "status", 0, 0, "");
  auto s = OpenSession(o, "status");
  DeviceScope d(OpenDevice(o, "status"));
  GoOnline(*s, *d, "status");
  return PrintStatus(*s, o);
}

}  // namespace vlk::cli
