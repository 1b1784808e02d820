// ddhost universal: what any HART device tells through the universal
// commands, whether the loaded description is for it or not; and
// `ddhost universal set NAME=VALUE...` for its texts (tag, descriptor, date,
// message, long_tag), each checked against its universal type before
// anything is sent.
#include "cli/common.h"

#include <iostream>

#include <fmt/format.h>

#include "configurator/device.h"
#include "configurator/session.h"
#include "configurator/text.h"
#include "configurator/universal.h"

namespace vlk::cli {

namespace {

// Each argument after "set" is split and its name checked against kUniversalTexts before the
// device is opened online, so a malformed or unknown assignment ends the command with status 2 and
// nothing sent. The assignments are then written in the order given, and the same name given twice
// is written twice. A failure on one ends the command, and the writes before it have already been
// sent.
int SetTexts(const Options& o, Session& s, Device& d) {
  std::vector<NamedText> assignments;
  // Index 0 holds the word "set" itself, which UniversalCommand has already checked.
  for (std::size_t i = 1; i < o.args.size(); ++i) {
    auto split = SplitAssignment(o.args[i]);
    if (!split) Usage("universal set " + o.args[i], "expected NAME=VALUE");
    if (std::find(std::begin(kUniversalTexts), std::end(kUniversalTexts), split->name) == std::end(kUniversalTexts))
      Usage("universal set " + o.args[i], "'" + split->name +
                                              "' is no universal text (tag, descriptor, date, "
                                              "message, long_tag)");
    assignments.push_back(*split);
  }
  if (assignments.empty()) Usage("universal set", "missing NAME=VALUE");
  // With Needs::AnyDevice a description that does not fit the device does not stop the writes.
  GoOnline(s, d, "universal", Needs::AnyDevice);
  Json out = Json::array();
  for (const auto& a : assignments) {
    const std::string where = "universal set " + a.name + "=" + a.text;
    std::string echo, note;
    try {
      // The note goes to standard error, so it never mixes into the JSON array on standard output.
      echo = WriteUniversal(d.link()->master(), a.name, a.text, &note);
      if (!note.empty()) std::cerr << "ddhost: " << note << '\n';
    } catch (const InputError& e) {
      // InputError means the text does not fit its universal type, which is the command line's
      // fault (status 2). Refused is the device saying no (status 1).
      Usage(where, e.what());
    } catch (const Refused& e) {
      throw Failure{where, e.what(), kFailed};
    }
    // What the host held of it is the device's no more.
    for (const char* v : {"tag", "descriptor", "date", "message"})
      if (a.name == v && s.IsVariable(v)) s.Forget(v);
    // In text mode each write is printed as it succeeds, so earlier lines still appear when a
    // later write fails. JSON is printed only once all writes are done.
    out.push_back({{"name", a.name}, {"value", echo}});
    if (!o.json) std::cout << a.name << ": " << echo << '\n';
  }
  if (o.json) PrintJson(out);
  return kOk;
}

}  // namespace

// Any first argument other than "set" is a usage error. The device is held in a DeviceScope, so a
// simulated transmitter's state is saved on every way out, including the SetTexts path and thrown
// failures.
int UniversalCommand(const Options& o) {
  if (!o.args.empty() && o.args[0] != "set") Usage("universal " + o.args[0], "expected nothing, or set NAME=VALUE...");
  auto s = OpenSession(o, "universal");
  DeviceScope d(OpenDevice(o, "universal"));
  if (!o.args.empty()) return SetTexts(o, *s, *d);
  GoOnline(*s, *d, "universal", Needs::AnyDevice);
  const auto& names = s->code_tables();
  const auto view = ReadUniversal(d->link()->master(), names);
  bool failed = false;
  // A part that could not be read does not stop the output. It is shown as "not read" and makes
  // the exit status 1.
  for (const auto& p : view.parts) failed = failed || p.error.has_value();
  if (o.json) {
    Json j = view.Json();
    j["identity"] = IdentityJson(view.identity, names);
    j["description_fits"] = !s->Mismatch();
    // Null when the description fits, so this key and description_fits always agree.
    j["mismatch"] = s->Mismatch() ? Json(*s->Mismatch()) : Json(nullptr);
    PrintJson(j);
    return failed ? kFailed : kOk;
  }
  auto style = Out();
  std::cout << style.Bold("identity (command 0)") << '\n';
  TextTable id;
  for (const auto& [label, text] : IdentityRows(view.identity, names)) id.Add({label, text});
  id.Print(std::cout, 2);
  // Consecutive parts with the same title share one heading. A part with command 0 shows its title
  // without a command number, because 0 tests false.
  std::string last_title;
  for (const auto& p : view.parts) {
    if (p.title != last_title) {
      std::cout << style.Bold(p.command ? fmt::format("{} (command {})", p.title, p.command) : p.title) << '\n';
      last_title = p.title;
    }
    TextTable t;
    if (p.error) t.Add({"not read", *p.error});
    for (const auto& [label, text] : p.rows) t.Add({label, text});
    t.Print(std::cout, 2);
  }
  if (s->Mismatch()) std::cout << *s->Mismatch() << '\n';
  for (const auto& p : view.parts)
    if (p.error) PrintError("universal", *p.error);
  return failed ? kFailed : kOk;
}

}  // namespace vlk::cli
