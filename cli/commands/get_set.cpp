// ddhost get and set: values read from the device, and writes the host's way.
#include "cli/common.h"

#include <algorithm>
#include <iostream>

#include <fmt/format.h>

#include "configurator/batch.h"
#include "configurator/device.h"
#include "configurator/session.h"
#include "configurator/text.h"
#include "configurator/value.h"

namespace vlk::cli {
namespace {

// Writes the checked values in order, printing what each did; `replaced`
// gets the former value of each write.
struct Former {
  host::Variant value;
  std::string text;
};

void WriteAll(Session& session, const Options& o, const std::vector<NamedText>& assignments,
              const std::vector<host::Variant>& values, const std::vector<Former>& former,
              const std::vector<std::string>& where, std::vector<HistoryValue>& replaced);

}  // namespace

int GetCommand(const Options& o) {
  CountArgs(o, "get", 1, SIZE_MAX, "the NAME of a variable");
  auto s = OpenSession(o, "get");
  for (const auto& name : o.args)
    if (!s->IsVariable(name))
      UnknownName(*s, "get " + name, name, {host::ItemKind::Variable}, "no variable of the device has this name");
  DeviceScope d(OpenDevice(o, "get"));
  GoOnline(*s, *d, "get");
  Json out = Json::array();
  TextTable t;
  int status = kOk;
  for (const auto& name : o.args) {
    VariableView v;
    try {
      v = s->Describe(name, false);
      v.value = v.on_device ? s->Read(name) : s->host().Value(name);
    } catch (const refhost::DeviceError& e) {
      PrintError("get " + name, e.what());
      status = kFailed;
      continue;
    }
    std::string note = !v.on_device ? "held in the host, not read" : !v.valid ? "not valid now" : "";
    t.Add({v.label, s->ValueWithUnit(v, v.value), Out().Dim(name), note});
    out.push_back({{"name", name},
                   {"label", v.label},
                   {"value", ValueJson(v, v.value)},
                   {"text", s->ValueText(v)},
                   {"unit", v.unit},
                   {"valid", v.valid},
                   {"on_device", v.on_device}});
  }
  if (o.json)
    PrintJson(out);
  else
    t.Print(std::cout);
  return status;
}

int SetCommand(const Options& o) {
  CountArgs(o, "set", 1, SIZE_MAX, "NAME=VALUE");
  auto s = OpenSession(o, "set");
  std::vector<NamedText> assignments;
  // Where errors say they are: NAME=VALUE, an access code without its value.
  std::vector<std::string> where;
  for (const auto& a : o.args) {
    auto split = SplitAssignment(a);
    if (!split) Usage("set " + a, "expected NAME=VALUE");
    where.push_back("set " + (IsAccessCodeVariable(split->name) ? split->name : a));
    if (!s->IsVariable(split->name))
      UnknownName(*s, where.back(), split->name, {host::ItemKind::Variable}, "no variable of the device has this name");
    assignments.push_back(*split);
  }
  // Unit variables are written before the other values (access codes stay
  // where they were given): a value given with a unit is in that unit,
  // whatever the order on the command line.
  {
    std::vector<std::string> names;
    for (const auto& a : assignments) names.push_back(a.name);
    std::vector<NamedText> a2;
    std::vector<std::string> w2;
    for (auto i : BatchOrder(*s, names)) {
      a2.push_back(assignments[i]);
      w2.push_back(where[i]);
    }
    assignments = std::move(a2);
    where = std::move(w2);
  }
  DeviceScope d(OpenDevice(o, "set"));
  GoOnline(*s, *d, "set");
  // Every value is checked under the device's state before the first write,
  // a value in a unit the batch changes against its range in that unit.
  std::vector<host::Variant> values;
  std::vector<std::string> notes;  // values taken otherwise than typed
  std::vector<Former> former;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    const auto& a = assignments[i];
    const auto v = s->Describe(a.name);
    // What the batch replaces: the values before its first write, in the
    // units of that moment (undo gives units back first, then these).
    former.push_back({v.value, s->ValueWithUnit(v, v.value)});
    names.push_back(a.name);
    try {
      values.push_back(s->Parse(v, a.text, &notes.emplace_back()));
    } catch (const InputError& e) {
      Usage(where[i], e.what());
    }
  }
  CheckInOrder(*s, names, values, [&](std::size_t i, const VariableView& v) {
    if (auto problem = s->Check(v, values[i])) Usage(where[i], *problem);
  });
  for (const auto& note : notes)
    if (!note.empty()) std::cerr << "ddhost: " << note << '\n';
  // What the writes replaced, kept for undo even when a later write fails.
  std::vector<HistoryValue> replaced;
  try {
    WriteAll(*s, o, assignments, values, former, where, replaced);
  } catch (...) {
    RecordBatch(*s, "set", "set", replaced);
    throw;
  }
  RecordBatch(*s, "set", "set", replaced);
  return kOk;
}

namespace {

void WriteAll(Session& session, const Options& o, const std::vector<NamedText>& assignments,
              const std::vector<host::Variant>& values, const std::vector<Former>& former,
              const std::vector<std::string>& where, std::vector<HistoryValue>& replaced) {
  Session* s = &session;
  Json out = Json::array();
  auto style = Out();
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    const auto& a = assignments[i];
    WriteResult r;
    try {
      r = s->Write(a.name, values[i]);
    } catch (const Refused& e) {
      std::string what = e.what();
      auto v = s->Describe(a.name, false);
      auto p = s->Permission(v);
      if (p.level)
        what += fmt::format(" (unlock first: ddhost set {}=CODE with the access code of the {} level)", kAccessVariable,
                            *p.level);
      throw Failure{where[i], what, kFailed};
    } catch (const InputError& e) {
      throw Failure{where[i], e.what(), kUsage};
    } catch (const refhost::DeviceError& e) {
      throw Failure{where[i], e.what(), kFailed};
    }
    auto v = s->Describe(a.name, false);
    AddReplaced(*s, replaced, v, former[i].value, former[i].text, r);
    Json j{{"name", a.name},
           {"label", v.label},
           {"before", ValueJson(v, r.before)},
           {"before_text", s->ValueText(v, r.before)},
           {"after", ValueJson(v, r.after)},
           {"after_text", s->ValueText(v, r.after)},
           {"sent", r.sent},
           {"actions", r.actions},
           {"reread", r.reread},
           {"unlocked", v.access_code ? Json(!r.not_unlocked && LevelOf(r.after).has_value()) : Json(nullptr)}};
    Json changed = Json::array();
    TextTable t;
    for (const auto& [name, value] : r.changed) {
      auto cv = s->Describe(name, false);
      changed.push_back({{"name", name},
                         {"label", cv.label},
                         {"value", ValueJson(cv, value)},
                         {"text", s->ValueWithUnit(cv, value)}});
      t.Add({"", cv.label, s->ValueWithUnit(cv, value), style.Dim(name)});
    }
    j["changed"] = changed;
    Json failures = Json::array();
    for (const auto& [name, why] : r.reread_failures) failures.push_back({{"name", name}, {"error", why}});
    j["reread_failures"] = failures;
    out.push_back(j);
    if (o.json) continue;
    std::cout << style.Bold(v.label) << " " << style.Dim("(" + a.name + ")") << ": " << s->ValueWithUnit(v, r.before)
              << " -> " << s->ValueWithUnit(v, r.after)
              << (r.sent ? "" : "  (not written: its edit actions did the work)") << '\n';
    if (!r.reread.empty())
      std::cout << fmt::format("  read again: {} value{}", r.reread.size(), r.reread.size() == 1 ? "" : "s") << '\n';
    if (!t.empty()) {
      std::cout << "  changed with it:\n";
      t.Print(std::cout, 2);
    }
    for (const auto& [name, why] : r.reread_failures) PrintError(where[i] + ": read again " + name, why);
    if (r.not_unlocked) {
      // Written, and the device stays locked: said, and the writes after it
      // are not made.
      if (o.json) PrintJson(out);
      throw Failure{where[i], "the access code did not unlock the device; it stays " + s->ValueText(v, r.after),
                    kFailed};
    }
  }
  if (o.json) PrintJson(out);
}

}  // namespace

}  // namespace vlk::cli
