#include "configurator/transfer.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "configurator/progress.h"
#include "configurator/text.h"
#include "hart/encoding.h"

namespace vlk::configurator {
namespace {

constexpr const char* kPreUpload = "__VLK__pre_upload";
constexpr const char* kPostUpload = "__VLK__post_upload";
constexpr const char* kInitDownload = "__VLK__init_download";
constexpr const char* kPreDownload = "__VLK__pre_download";
constexpr const char* kPostDownload = "__VLK__post_download";
constexpr const char* kAbortProcess = "__VLK__abort_process";
constexpr const char* kAccessBackup = "OperationCode_BACKUP";

bool Contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// How a value of `name` is kept in a data set, from the way it travels.
ValueType JsonType(Session& s, const std::string& name) {
  ValueType t;
  auto wire = s.WireType(name);
  t.code = wire.kind == hart::WireKind::Float ? 0 : wire.is_string() ? 8 : wire.kind == hart::WireKind::Date ? 11 : 3;
  return t;
}

bool SameValue(const host::Variant& a, const host::Variant& b) {
  if (a.is_numeric() && b.is_numeric()) return *a.as_double() == *b.as_double();
  const auto *sa = a.as_string(), *sb = b.as_string();
  if (sa && sb) {
    auto trim = [](std::string s) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    return trim(*sa) == trim(*sb);
  }
  return a == b;
}

}  // namespace

bool SameOnDevice(Session& s, const VariableView& v, const host::Variant& a, const host::Variant& b) {
  if (v.on_device) {
    try {
      auto wire = s.WireType(v.name);
      auto ea = hart::EncodeValue(wire, a), eb = hart::EncodeValue(wire, b);
      if (ea && eb) return *ea == *eb;
    } catch (const std::exception&) {
    }
  }
  return SameValue(a, b);
}

namespace {

// What the device said, without the "read NAME: " the session puts first.
std::string Answer(const std::string& name, const std::string& what) {
  for (const std::string& prefix : {"read " + name + ": ", "write " + name + ": "})
    if (what.rfind(prefix, 0) == 0) return what.substr(prefix.size());
  return what;
}

// Runs a hook of the description; true when it ran to its end.
bool Hook(Session& s, const char* name) {
  return !s.Run(name, false).aborted;
}

// The handler of method progress while a job runs, given back afterwards.
class ProgressScope {
 public:
  ProgressScope(Session& s, const StepHandler& step, std::string phase) : s_(s) {
    if (!step) return;
    s_.set_progress_handler([step, phase = std::move(phase)](const MethodProgress& p) {
      // Only while a table's points move (a hook's own status codes are
      // its business): the step's words name the table.
      const auto key = ProgressWords(p).key;
      if (key != "progress.reading_table" && key != "progress.writing_table") return;
      step(phase, static_cast<std::size_t>(std::clamp<std::int64_t>(p.points, 0, 32)), 32, p.table);
    });
    active_ = true;
  }
  ~ProgressScope() {
    if (active_) s_.set_progress_handler({});
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  Session& s_;
  bool active_ = false;
};

// Reports a step when there is someone to report it to.
auto Say(const StepHandler& step) {
  return [&step](std::string_view phase, std::size_t done, std::size_t total, std::string_view what) {
    if (step) step(phase, done, total, what);
  };
}

// Connected to a device the description and the data set are for; else
// InputError saying why.
void RequireDeviceFor(Session& s, const DataSet& ds) {
  if (!s.online()) throw std::logic_error("download: the session has no device");
  if (!s.identity()) s.Connect();
  s.RequireDescriptionFits();
  if (auto mismatch = IdentityMismatch(*s.identity(), ds.device)) throw InputError(*mismatch);
}

}  // namespace

UploadReport Upload(Session& s, const StepHandler& step) {
  if (!s.online()) throw std::logic_error("upload: the session has no device");
  const auto say = Say(step);
  say("connecting", 0, 0, "");
  if (!s.identity()) s.Connect();
  s.RequireDescriptionFits();
  UploadReport r;
  std::vector<std::string> names;
  for (const auto& e : s.DescribeMenu(std::string(kUploadMenu)).entries)
    if (e.kind == host::ItemKind::Variable && !Contains(names, e.name)) names.push_back(e.name);

  {
    ProgressScope progress(s, step, "pre-upload");
    say("pre-upload", 0, 32, kPreUpload);
    if (!Hook(s, kPreUpload)) r.aborted_hooks.push_back(kPreUpload);
  }
  std::vector<std::string> got;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& name = names[i];
    say("reading", i + 1, names.size(), name);
    if (IsAccessCodeVariable(name)) {
      r.withheld.push_back(name);
      continue;
    }
    if (!s.IsVariable(name) || !s.OnDevice(name)) {
      r.host_only.push_back(name);
      continue;
    }
    // A read that failed already in this connection (a condition, a hook)
    // is a failure, not a value.
    if (auto failure = s.ReadFailure(name); failure && !s.Known(name)) {
      r.failures.emplace_back(name, Answer(name, *failure));
      continue;
    }
    try {
      // The hooks brought the tables, and the connection's own actions
      // some values: what came without its post-read actions gets them now
      // (once: what was read with them is not read or acted on again).
      if (!s.Known(name))
        s.Read(name);
      else if (s.PostReadDue(name))
        s.RunPostReadActions(name);
      got.push_back(name);
    } catch (const refhost::DeviceError& e) {
      r.failures.emplace_back(name, Answer(name, e.what()));
    } catch (const std::invalid_argument&) {
      r.host_only.push_back(name);
    }
  }
  r.read = got.size();
  {
    ProgressScope progress(s, step, "post-upload");
    say("post-upload", 0, 0, kPostUpload);
    if (!Hook(s, kPostUpload)) r.aborted_hooks.push_back(kPostUpload);
  }

  // A value whose own read failed may have come in another reply since (a
  // command that carries it beside others): that is the device's value. One
  // no reply carried is no value, whatever the host holds.
  std::erase_if(r.failures, [&](const auto& f) {
    if (!s.Known(f.first)) return false;
    got.push_back(f.first);
    return true;
  });
  std::erase_if(got, [&](const std::string& name) {
    if (s.Known(name)) return false;
    r.failures.emplace_back(name, Answer(name, s.ReadFailure(name).value_or("not read in this connection")));
    return true;
  });
  // In the menu's order.
  std::stable_sort(got.begin(), got.end(), [&](const std::string& a, const std::string& b) {
    return std::find(names.begin(), names.end(), a) < std::find(names.begin(), names.end(), b);
  });
  r.read = got.size();
  DataSet& ds = r.data_set;
  const Identity id = *s.identity();
  ds.device.manufacturer_id = id.manufacturer_id;
  ds.device.device_type = id.device_type;
  ds.device.device_id = id.device_id;
  ds.device.device_revision = id.device_revision;
  const host::Variant tag_value = s.Value("tag");
  if (const auto* tag = tag_value.as_string()) {
    ds.device.tag = *tag;
    while (!ds.device.tag.empty() && ds.device.tag.back() == ' ') ds.device.tag.pop_back();
  }
  ds.taken = UtcNow();
  for (const auto& name : got) ds.values.emplace_back(name, DataSetValue(s, name, s.host().Value(name)));
  return r;
}

nlohmann::json DataSetValue(Session& s, const std::string& name, const host::Variant& value) {
  return ValueToJson(JsonType(s, name), value);
}

std::vector<DataSetIssue> ValidateDataSet(Session& s, const DataSet& ds) {
  std::vector<DataSetIssue> issues;
  std::set<std::string> bad;
  // First the values into the host, so that ranges and entries that follow
  // other values are those of the data set.
  for (const auto& [name, j] : ds.values) {
    if (!s.IsVariable(name)) {
      issues.push_back({name, "no variable of the device has this name"});
      bad.insert(name);
      continue;
    }
    auto v = s.Describe(name, false);
    auto parsed = ValueFromJson(v.type, j);
    if (!parsed.value) {
      issues.push_back({name, parsed.error});
      bad.insert(name);
      continue;
    }
    if (!IsAccessCodeVariable(name)) s.SetHostValue(name, *parsed.value);
  }
  for (const auto& [name, j] : ds.values) {
    if (bad.contains(name)) continue;
    auto v = s.Describe(name, false);
    auto parsed = ValueFromJson(v.type, j);
    if (!parsed.value) {
      issues.push_back({name, parsed.error});
      continue;
    }
    if (auto problem = s.Check(v, *parsed.value, Limits::Ignore)) issues.push_back({name, *problem});
  }
  return issues;
}

std::optional<std::string> IdentityMismatch(const Identity& device, const DataSetDevice& ds) {
  if (device.manufacturer_id == ds.manufacturer_id && device.device_type == ds.device_type &&
      device.device_revision == ds.device_revision)
    return std::nullopt;
  return fmt::format(
      "the data set is of manufacturer {:#04x}, device type {:#04x}, revision {}; the device is manufacturer "
      "{:#04x}, device type {:#04x}, revision {}",
      ds.manufacturer_id, ds.device_type, ds.device_revision, device.manufacturer_id, device.device_type,
      device.device_revision);
}

DownloadPlan PlanDownload(Session& s, const DataSet& ds, const StepHandler& step) {
  RequireDeviceFor(s, ds);
  const auto say = Say(step);
  DownloadPlan plan;
  // Stopped by the caller (Session::set_stop_check): the plan says so.
  auto interrupted = [&] {
    plan.interrupted = s.StopRequested();
    return plan.interrupted;
  };

  // Every value of the set within its range and among its entries, as the
  // component computes them under the set's values (what the rules need and
  // the set does not hold is read from the device): one that is not allowed
  // stops the download before anything is written, whether the device holds
  // it already or not.
  for (std::size_t i = 0; i < ds.values.size(); ++i) {
    const auto& [name, j] = ds.values[i];
    say("checking", i + 1, ds.values.size(), name);
    if (interrupted()) return plan;
    if (!s.IsVariable(name)) {
      plan.invalid.push_back({name, "no variable of the device has this name"});
      continue;
    }
    auto v = s.Describe(name, false);
    auto parsed = ValueFromJson(v.type, j);
    if (!parsed.value) {
      plan.invalid.push_back({name, parsed.error});
      continue;
    }
    if (auto problem = s.Check(v, *parsed.value)) plan.invalid.push_back({name, *problem});
  }
  if (!plan.invalid.empty()) return plan;

  // What goes to the device, and whether it may: reads only.
  struct Compared {
    VariableView view;
    host::Variant to, held;
    bool same = false;
    bool needs_unlock = false;
  };
  std::vector<Compared> compared;
  // The device's values as read, by name (units: the device's own).
  std::map<std::string, host::Variant, std::less<>> device_values;
  for (std::size_t i = 0; i < ds.values.size(); ++i) {
    const auto& [name, j] = ds.values[i];
    say("comparing", i + 1, ds.values.size(), name);
    if (interrupted()) return plan;
    auto v = s.Describe(name, false);
    if (IsAccessCodeVariable(name)) {
      plan.not_written.push_back(
          {name, v.label, NotWrittenKind::AccessCode, "an access code: the download gives the device its own back"});
      continue;
    }
    if (!s.OnDevice(name)) {
      plan.not_written.push_back({name, v.label, NotWrittenKind::HostOnly, "held in the host only"});
      continue;
    }
    if (!v.handling_written) {
      // The tables' points: the download's own steps write them as the set
      // holds them; compared here so that the plan says whether they change.
      auto parsed = ValueFromJson(v.type, j);
      if (parsed.value) {
        try {
          const host::Variant held = s.ReadKeepingHost(name);
          if (!SameOnDevice(s, v, *parsed.value, held))
            plan.table_writes.push_back(
                {name, v.label, held, *parsed.value, s.ValueWithUnit(v, held), s.ValueWithUnit(v, *parsed.value)});
          continue;
        } catch (const std::exception&) {
        }
      }
      plan.not_written.push_back({name, v.label, NotWrittenKind::HostOnly,
                                  "held in the host only: the description gives no permission to write it"});
      continue;
    }
    auto p = s.Permission(v);
    if (!p.allowed && !p.level) {
      plan.not_written.push_back(
          {name, v.label, p.read_only ? NotWrittenKind::ReadOnly : NotWrittenKind::NotNow, p.reason});
      continue;
    }
    auto parsed = ValueFromJson(v.type, j);
    if (!parsed.value) {
      plan.invalid.push_back({name, parsed.error});
      continue;
    }
    // The device's value, the host keeping the data set's.
    host::Variant held;
    try {
      held = s.ReadKeepingHost(name);
    } catch (const refhost::DeviceError& e) {
      plan.read_failures.emplace_back(name, Answer(name, e.what()));
      continue;
    }
    device_values[name] = held;
    compared.push_back({v, *parsed.value, held, SameOnDevice(s, v, *parsed.value, held), !p.allowed});
  }
  if (!plan.invalid.empty()) return plan;
  // What the rules read from the device while the variables were computed
  // may have brought more than they asked for (a reply carries several
  // values): the host holds the set's values again, as the download's
  // steps take them from there.
  for (const auto& [name, j] : ds.values) {
    if (IsAccessCodeVariable(name) || !s.IsVariable(name)) continue;
    auto parsed = ValueFromJson(s.Describe(name, false).type, j);
    if (parsed.value) s.SetHostValue(name, *parsed.value);
  }

  // Unit variables the download changes go first; a value whose unit they
  // give is written after them in the set's unit even where its number is
  // the device's already (the same number in another unit is another
  // length, and a device that converts its values when the unit changes
  // would otherwise keep the converted one).
  std::set<std::string, std::less<>> units_changed;
  for (const auto& c : compared)
    if (!c.same && !s.VariablesWithUnit(c.view.name).empty()) units_changed.insert(c.view.name);
  // The unit the device has now, for the left side of the plan.
  auto unit_now = [&](const VariableView& v) {
    if (v.unit_variable.empty() || !units_changed.contains(v.unit_variable)) return v.unit;
    auto uv = s.Describe(v.unit_variable, false);
    const auto code = device_values[v.unit_variable].as_int();
    for (const auto& e : uv.entries)
      if (code && e.value == *code) return e.text;
    return std::string();
  };
  auto with_unit = [](std::string text, const std::string& unit) {
    if (!text.empty() && !unit.empty()) text += " " + unit;
    return text;
  };
  std::vector<PlannedWrite> units, others;
  for (const auto& c : compared) {
    const auto& v = c.view;
    if (c.same && !(units_changed.contains(v.unit_variable))) {
      plan.already_held.push_back(v.name);
      continue;
    }
    PlannedWrite w{
        v.name,        v.label, c.held, c.to, with_unit(s.ValueText(v, c.held), unit_now(v)), s.ValueWithUnit(v, c.to),
        c.needs_unlock};
    (units_changed.contains(v.name) ? units : others).push_back(std::move(w));
  }
  plan.writes = std::move(units);
  for (auto& w : others) plan.writes.push_back(std::move(w));
  return plan;
}

nlohmann::ordered_json DownloadPlanJson(const DownloadPlan& plan) {
  nlohmann::ordered_json writes = nlohmann::ordered_json::array();
  for (const auto& w : plan.writes)
    writes.push_back({{"name", w.name},
                      {"label", w.label},
                      {"from", w.from_text},
                      {"to", w.to_text},
                      {"needs_unlock", w.needs_unlock}});
  nlohmann::ordered_json not_written = nlohmann::ordered_json::array();
  static const char* const kKinds[] = {"read-only", "host only", "access code", "not now"};
  for (const auto& n : plan.not_written)
    not_written.push_back(
        {{"name", n.name}, {"label", n.label}, {"kind", kKinds[static_cast<int>(n.kind)]}, {"why", n.why}});
  nlohmann::ordered_json failures = nlohmann::ordered_json::array();
  for (const auto& [name, why] : plan.read_failures) failures.push_back({{"name", name}, {"error", why}});
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  for (const auto& w : plan.table_writes)
    tables.push_back({{"name", w.name}, {"label", w.label}, {"from", w.from_text}, {"to", w.to_text}});
  return nlohmann::ordered_json{{"writes", writes},
                                {"table_writes", tables},
                                {"already_held", plan.already_held},
                                {"not_written", not_written},
                                {"read_failures", failures}};
}

DownloadReport Download(Session& s, const DataSet& ds, const StepHandler& step) {
  const DownloadPlan plan = PlanDownload(s, ds, step);
  return Download(s, ds, plan, step);
}

DownloadReport Download(Session& s, const DataSet& ds, const DownloadPlan& plan, const StepHandler& step) {
  RequireDeviceFor(s, ds);
  const auto say = Say(step);
  DownloadReport r;
  // Stopped by the caller (Session::set_stop_check): said in `stopped`.
  auto interrupted = [&](std::string when) {
    if (!s.StopRequested()) return false;
    r.interrupted = true;
    r.stopped = "interrupted " + when;
    return true;
  };
  const char* kNothingWritten = "before anything was written";
  if (plan.interrupted) {
    r.interrupted = true;
    r.stopped = std::string("interrupted ") + kNothingWritten;
    return r;
  }
  r.invalid = plan.invalid;
  r.already_held = plan.already_held;
  for (const auto& n : plan.not_written) r.not_written.emplace_back(n.name, n.why);
  r.readback_failures = plan.read_failures;
  if (!r.invalid.empty()) {
    r.stopped = "values of the data set are not allowed; nothing was written";
    return r;
  }

  // Is the device locked against a download?
  say("init-download", 0, 0, kInitDownload);
  if (interrupted(kNothingWritten)) return r;
  s.SetHostValue(kAbortProcess, host::Variant::Long(0));
  if (!Hook(s, kInitDownload)) {
    if (interrupted(kNothingWritten)) return r;
    r.stopped = std::string(kInitDownload) + " aborted: the device did not answer as asked";
    return r;
  }
  if (const auto abort = s.host().Value(kAbortProcess); !(abort == 0)) {
    auto v = s.Describe(kAbortProcess, false);
    r.stopped = s.ValueText(v, abort);
    return r;
  }

  s.ClearAccessCodeWrites();
  s.TakeWrittenByMethods();
  // The device unlocked by the pre-download hook gets its former code back
  // whatever happens after.
  auto restore_access = [&] {
    const auto last = s.last_access_code_write();
    if (!last) return;
    const host::Variant backup = s.host().Value(kAccessBackup);
    if (SameValue(*last, backup)) return;
    say("restoring", 0, 0, kAccessVariable);
    try {
      s.device()->Write(std::string(kAccessVariable), backup);
      r.access_code_restored = true;
      say("restored", 0, 0, kAccessVariable);
    } catch (const std::exception& e) {
      r.restore_failure = e.what();
    }
  };
  try {
    {
      ProgressScope progress(s, step, "pre-download");
      say("pre-download", 0, 0, kPreDownload);
      if (!Hook(s, kPreDownload)) {
        if (!interrupted("while the device was unlocked for the download, before any value was written"))
          r.stopped = std::string(kPreDownload) + " aborted: the device did not answer as asked";
        restore_access();
        return r;
      }
    }
    // One write; why it failed, or nothing.
    auto write = [&](const PlannedWrite& w) -> std::optional<std::string> {
      auto v = s.Describe(w.name, false);
      auto p = s.Permission(v);
      if (!p.allowed) return p.reason;
      try {
        s.device()->Write(w.name, w.to);
      } catch (const refhost::DeviceError& e) {
        return Answer(w.name, e.what());
      } catch (const std::invalid_argument& e) {
        return Answer(w.name, e.what());
      }
      r.written.push_back(w.name);
      for (const auto& m : v.post_write) s.RunAction(m, w.name);
      return std::nullopt;
    };
    const std::size_t total = plan.writes.size();
    std::vector<const PlannedWrite*> again;
    for (std::size_t i = 0; i < total; ++i) {
      say("writing", i + 1, total, plan.writes[i].name);
      if (interrupted(fmt::format("after {} of {} value(s) were written, before the tables", i, total))) {
        restore_access();
        return r;
      }
      if (write(plan.writes[i])) again.push_back(&plan.writes[i]);
    }
    // What was refused may be allowed now that the rest is written (a
    // range that a later value widened); once more, in the same order.
    for (std::size_t i = 0; i < again.size(); ++i) {
      say("writing", i + 1, again.size(), again[i]->name);
      if (interrupted(
              fmt::format("after {} of {} value(s) were written, before the tables", r.written.size(), total))) {
        restore_access();
        return r;
      }
      if (auto failure = write(*again[i]))
        r.write_failures.emplace_back(again[i]->name, *failure);
      else
        r.written_on_retry.push_back(again[i]->name);
    }
    {
      ProgressScope progress(s, step, "post-download");
      say("post-download", 0, 0, kPostDownload);
      if (interrupted(fmt::format("after all {} value(s) were written, before the tables", plan.writes.size()))) {
        restore_access();
        return r;
      }
      const bool done = Hook(s, kPostDownload);
      const auto by_hooks = s.TakeWrittenByMethods();
      // An access code the hooks wrote is the device's own, not the set's:
      // there is nothing of the set to compare it with.
      for (const auto& [name, j] : ds.values)
        if (by_hooks.contains(name) && !IsAccessCodeVariable(name) && !Contains(r.written, name))
          r.written_by_hooks.push_back(name);
      if (!done &&
          !interrupted(fmt::format("while the tables were written, after all {} value(s)", plan.writes.size())))
        r.stopped = std::string(kPostDownload) + " aborted: the device did not answer as asked";
    }
  } catch (...) {
    restore_access();
    throw;
  }
  restore_access();
  if (r.stopped) return r;

  // Read back what the device should now hold.
  std::vector<std::string> check = r.written;
  for (const auto* more : {&r.written_by_hooks, &r.already_held})
    for (const auto& name : *more)
      if (!Contains(check, name)) check.push_back(name);
  for (std::size_t i = 0; i < check.size(); ++i) {
    const auto& name = check[i];
    say("reading back", i + 1, check.size(), name);
    const auto* j = ds.Find(name);
    if (!j) continue;
    try {
      auto v = s.Describe(name, false);
      auto expected = ValueFromJson(v.type, *j);
      auto got = s.ReadOnly(name);
      if (expected.value && !SameOnDevice(s, v, *expected.value, got))
        r.differences.push_back(
            {name, v.label, s.ValueText(v, *expected.value), s.ValueText(v, got), *j, ValueToJson(v.type, got)});
    } catch (const refhost::DeviceError& e) {
      r.readback_failures.emplace_back(name, Answer(name, e.what()));
    } catch (const std::invalid_argument& e) {
      r.readback_failures.emplace_back(name, Answer(name, e.what()));
    }
  }
  return r;
}

DiffReport DiffWithDevice(Session& s, const DataSet& ds) {
  if (!s.online()) throw std::logic_error("diff: the session has no device");
  if (!s.identity()) s.Connect();
  s.RequireDescriptionFits();
  DiffReport r;
  for (const auto& [name, j] : ds.values) {
    if (!s.IsVariable(name)) {
      r.problems.emplace_back(name, "no variable of the device has this name");
      continue;
    }
    if (IsAccessCodeVariable(name) || s.IsDynamic(name) || !s.OnDevice(name)) {
      r.skipped.push_back(name);
      continue;
    }
    auto v = s.Describe(name, false);
    auto parsed = ValueFromJson(v.type, j);
    if (!parsed.value) {
      r.problems.emplace_back(name, parsed.error);
      continue;
    }
    host::Variant got;
    try {
      got = s.ReadOnly(name);
    } catch (const refhost::DeviceError& e) {
      r.problems.emplace_back(name, Answer(name, e.what()));
      continue;
    } catch (const std::invalid_argument& e) {
      r.problems.emplace_back(name, Answer(name, e.what()));
      continue;
    }
    ++r.compared;
    if (!SameOnDevice(s, v, *parsed.value, got))
      r.differences.push_back(
          {name, v.label, s.ValueText(v, *parsed.value), s.ValueText(v, got), j, ValueToJson(v.type, got)});
  }
  return r;
}

DiffReport DiffDataSets(Session& s, const DataSet& left, const DataSet& right) {
  DiffReport r;
  // Looked up by name: files can be large.
  auto index = [](const DataSet& ds) {
    std::unordered_map<std::string_view, const nlohmann::json*> by_name;
    for (const auto& [name, j] : ds.values) by_name.emplace(name, &j);
    return by_name;
  };
  const auto left_index = index(left), right_index = index(right);
  auto find = [](const auto& by_name, const std::string& name) -> const nlohmann::json* {
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
  };
  std::vector<std::string> names;
  for (const auto& [name, j] : left.values) names.push_back(name);
  for (const auto& [name, j] : right.values)
    if (!left_index.contains(name)) names.push_back(name);
  for (const auto& name : names) {
    if (!s.IsVariable(name)) {
      r.problems.emplace_back(name, "no variable of the device has this name");
      continue;
    }
    if (IsAccessCodeVariable(name) || s.IsDynamic(name)) {
      r.skipped.push_back(name);
      continue;
    }
    auto v = s.Describe(name, false);
    const auto *a = find(left_index, name), *b = find(right_index, name);
    std::optional<host::Variant> va, vb;
    for (auto [j, out] : {std::pair{a, &va}, std::pair{b, &vb}}) {
      if (!j) continue;
      auto parsed = ValueFromJson(v.type, *j);
      if (!parsed.value) {
        r.problems.emplace_back(name, parsed.error);
        break;
      }
      *out = *parsed.value;
    }
    if ((a && !va) || (b && !vb)) continue;
    ++r.compared;
    if (va && vb && SameOnDevice(s, v, *va, *vb)) continue;
    r.differences.push_back({name, v.label, va ? s.ValueText(v, *va) : std::string(),
                             vb ? s.ValueText(v, *vb) : std::string(), a ? *a : nlohmann::json(nullptr),
                             b ? *b : nlohmann::json(nullptr)});
  }
  return r;
}

}  // namespace vlk::configurator
