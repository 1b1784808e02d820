// ddhost upload, download and diff: data sets to and from the device.
#include "cli/common.h"
#include "cli/interrupt.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include <fmt/format.h>

#include "configurator/dataset.h"
#include "configurator/device.h"
#include "configurator/files.h"
#include "configurator/find.h"
#include "configurator/messages.h"
#include "configurator/progress.h"
#include "configurator/session.h"
#include "configurator/text.h"
#include "configurator/transfer.h"

namespace vlk::cli {

namespace {

// The handler holds the bar by reference, so it may be called only while that bar exists. Both
// uses are inside the scope that owns the bar. The language is copied in.
StepHandler BarSteps(ProgressBar& bar, const std::string& lang) {
  return [&bar, lang](std::string_view phase, std::size_t done, std::size_t total, std::string_view what) {
    bar.Show(done, total, StepWords(phase, done, total, what).Say(lang));
  };
}

// What a download stopped by a signal restores, and the state it leaves the
// device in when ended at once, by the phase it is in.
constexpr const char* kRestoresNothing = "nothing (nothing has been written yet)";
// These pairs are the two messages InterruptGuard::Update takes: what a stop restores, and how an
// immediate end leaves the device. The first pair (nothing written) is what the guard starts with.
constexpr const char* kLeftAsItWas = "as it was: nothing was written";
constexpr const char* kRestoresAccess = "the device's former access code (the download unlocked it)";
constexpr const char* kLeftUnlocked = "possibly unlocked for the download: its former access code was not written back";
constexpr const char* kRestoredAccess = "nothing more (the device's former access code is back)";
constexpr const char* kLeftRestored = "at its former access level (its former access code is back)";

// From pre-download through restoring, the device may be unlocked. Once restored or reading back,
// its former code is back. Any other phase name leaves the guard's messages as they were.
void FollowDownload(InterruptGuard& guard, std::string_view phase) {
  if (phase == "pre-download" || phase == "writing" || phase == "post-download" || phase == "restoring")
    guard.Update(kRestoresAccess, kLeftUnlocked);
  else if (phase == "restored" || phase == "reading back")
    guard.Update(kRestoredAccess, kLeftRestored);
}

// An output file that is the simulated transmitter's own state (or its lock
// file) would be overwritten by the device, or take its memory.
void RefuseDeviceStateFile(const Options& o, const std::string& out, const std::string& where) {
  // An unparsable --device is not reported here: it is reported when the device is opened.
  DeviceTarget t;
  try {
    t = ParseDeviceTarget(o.device);
  } catch (const DeviceSpecError&) {
    return;  // said when the device is opened
  }
  // Only a target with a state file can clash. Both that file and its ".lock" are compared with
  // SameFile, not by name.
  if (!t.state_path) return;
  for (const std::string& own : {*t.state_path, *t.state_path + ".lock"})
    if (SameFile(out, own))
      Usage(where, "is the simulated transmitter's own " + std::string(own == *t.state_path ? "state" : "lock") +
                       " file (--device " + o.device + "); name another file");
}

}  // namespace

int UploadCommand(const Options& o) {
  CountArgs(o, "upload", 0, 0, "");
  // The output file is checked before any session or device is opened, so a bad --out fails
  // without device traffic.
  if (!o.out.empty()) {
    CheckOutFile("upload --out " + o.out, o.out);
    RefuseDeviceStateFile(o, o.out, "upload --out " + o.out);
  }
  auto s = OpenSession(o, "upload");
  DeviceScope d(OpenDevice(o, "upload"));
  GoOnline(*s, *d, "upload");
  UploadReport r;
  {
    // The bar's scope ends before the failures or the summary are printed.
    ProgressBar bar(std::cerr, Err());
    r = cli::Upload(*s, BarSteps(bar, o.lang));
  }
  // A data set holds only what the device gave: with values missing it is
  // written only when asked for, and then says what it misses.
  if (!r.failures.empty() && !o.partial) {
    for (const auto& [name, why] : r.failures) PrintError("upload: " + name, why);
    for (const auto& hook : r.aborted_hooks) PrintError("upload", hook + " aborted");
    PrintError("upload", fmt::format("the device would not give {} value(s); no data set written (--partial writes "
                                     "one without them, listing them under \"missing\")",
                                     r.failures.size()));
    return kFailed;
  }
  // When there are no failures this is empty. With --partial it lists in the data set what the
  // device would not give.
  r.data_set.missing = r.failures;
  const std::string text = DataSetText(r.data_set);
  if (o.out.empty()) {
    std::cout << text << std::flush;
  } else {
    try {
      WriteFileAtomically(o.out, text);
    } catch (const std::exception& e) {
      throw Failure{"upload --out " + o.out, e.what(), kFailed};
    }
  }
  // The summary: a result beside a file, a diagnostic beside the data set.
  std::ostream& summary = o.out.empty() ? std::cerr : std::cout;
  // JSON is only for a data set written to a file. Without --out, --json still gets the text
  // summary on stderr, because stdout carries the data set.
  if (o.json && !o.out.empty()) {
    Json failures = Json::array();
    for (const auto& [name, why] : r.failures) failures.push_back({{"name", name}, {"error", why}});
    PrintJson(Json{{"out", o.out},
                   {"values", r.data_set.values.size()},
                   {"read", r.read},
                   {"failures", failures},
                   {"host_only", r.host_only},
                   {"withheld", r.withheld},
                   {"aborted_hooks", r.aborted_hooks}});
  } else {
    summary << fmt::format("{} values read from {} (device id {}, tag {}){}\n", r.read, d->target().text,
                           r.data_set.device.device_id, r.data_set.device.tag,
                           o.out.empty() ? std::string() : " into " + o.out);
    if (!r.host_only.empty())
      summary << fmt::format("{} variables of the upload menu are held in the host only (not read)\n",
                             r.host_only.size());
    if (!r.withheld.empty()) summary << fmt::format("access codes are not kept in data sets: {}\n", Join(r.withheld));
    if (!r.failures.empty()) {
      summary << fmt::format("{} values the device would not give:\n", r.failures.size());
      for (const auto& [name, why] : r.failures) summary << "  " << name << ": " << why << '\n';
    }
  }
  // These are repeated at the end so they are the last thing shown. With --partial and, say, 3
  // failures, the file is written but the exit is kFailed.
  for (const auto& hook : r.aborted_hooks) PrintError("upload", hook + " aborted");
  if (!r.failures.empty())
    PrintError("upload", fmt::format("the data set misses {} value(s) the device would not give", r.failures.size()));
  return r.aborted_hooks.empty() && r.failures.empty() ? kOk : kFailed;
}

namespace {

// The plan as a person reads it: what changes (old -> new, with units),
// how much the device holds already, and what is not written and why (the
// read-only values counted, the others one by one).
void PrintPlan(const DownloadPlan& plan, const std::string& target, const std::string& file) {
  auto style = Out();
  std::cout << fmt::format("download of {} into {}:\n", file, target);
  if (plan.empty()) {
    std::cout << "  nothing to write: the device holds every value of the data set it can be given\n";
  } else if (!plan.writes.empty()) {
    // The plural "s" is dropped only for exactly one, e.g. 1 → "1 value", 0 or 2 → "values".
    std::cout << fmt::format("  {} value{} will change:\n", plan.writes.size(), plan.writes.size() == 1 ? "" : "s");
    TextTable t;
    // Counts the writes that need the device unlocked, e.g. 5 writes of which 2 need_unlock print
    // "2 of them locked now".
    std::size_t locked = 0;
    for (const auto& w : plan.writes) {
      t.Add({w.label, Change(w.from_text, w.to_text), style.Dim(w.name)});
      locked += w.needs_unlock ? 1 : 0;
    }
    t.Print(std::cout, 4);
    if (locked)
      std::cout << fmt::format(
          "  {} of them locked now: the download unlocks the device for its writes and gives it "
          "its access code back after\n",
          locked);
  }
  if (!plan.table_writes.empty()) {
    std::cout << fmt::format("  {} point{} of the tables will change (the download's own steps write the tables):\n",
                             plan.table_writes.size(), plan.table_writes.size() == 1 ? "" : "s");
    TextTable t;
    for (const auto& w : plan.table_writes) t.Add({w.label, Change(w.from_text, w.to_text), style.Dim(w.name)});
    t.Print(std::cout, 4);
  }
  if (!plan.already_held.empty())
    std::cout << fmt::format("  {} value{} the device holds already\n", plan.already_held.size(),
                             plan.already_held.size() == 1 ? "" : "s");
  // Read-only and host-only values are only counted. Every other kind gets its own row with its
  // reason.
  std::size_t read_only = 0, host_only = 0;
  TextTable t;
  for (const auto& n : plan.not_written) {
    if (n.kind == NotWrittenKind::ReadOnly)
      ++read_only;
    else if (n.kind == NotWrittenKind::HostOnly)
      ++host_only;
    else
      t.Add({n.label, n.why, style.Dim(n.name)});
  }
  // The heading appears only when at least one count or row follows it.
  if (read_only || host_only || !t.empty()) std::cout << "  not written:\n";
  if (read_only)
    std::cout << fmt::format("    {} read-only value{} (the device only reports them)\n", read_only,
                             read_only == 1 ? "" : "s");
  if (host_only)
    std::cout << fmt::format("    {} value{} the download's own steps write (the tables) or the host keeps\n",
                             host_only, host_only == 1 ? "" : "s");
  t.Print(std::cout, 4);
  // Values whose device value could not be read are listed last: they were not compared, so the
  // plan cannot say whether they change.
  for (const auto& [name, why] : plan.read_failures)
    std::cout << fmt::format("  not compared (the device would not give it): {}: {}\n", name, why);
}

}  // namespace

int DownloadCommand(const Options& o) {
  CountArgs(o, "download", 0, 0, "");
  // --in is required, and the data set is read and checked against the session before OpenDevice,
  // so bad input never reaches the device.
  if (o.in.empty()) Usage("download", "name the data set with --in FILE");
  const std::string where = "download --in " + o.in;
  auto ds = ReadDataSetFile(o.in, where);
  auto s = OpenSession(o, "download");
  // The whole data set is checked before the device is even opened.
  CheckDataSet(*s, *ds, where);
  DeviceScope d(OpenDevice(o, "download"));
  GoOnline(*s, *d, "download");
  DownloadPlan plan;
  {
    // The plan only reads: a signal ends ddhost as it would anywhere.
    ProgressBar bar(std::cerr, Err());
    // An InputError while planning becomes a failure with the usage status, naming the --in file.
    try {
      plan = PlanDownload(*s, *ds, BarSteps(bar, o.lang));
    } catch (const InputError& e) {
      throw Failure{where, e.what(), kUsage};
    }
  }
  // Every invalid value but the last goes through PrintError. The last goes through Usage with the
  // note that nothing was written, so all of them are reported.
  if (!plan.invalid.empty()) {
    // Nothing was written: the data set is the input at fault.
    for (std::size_t i = 0; i + 1 < plan.invalid.size(); ++i)
      PrintError(where + ": values." + plan.invalid[i].name, plan.invalid[i].what);
    Usage(where + ": values." + plan.invalid.back().name, plan.invalid.back().what + " (nothing was written)");
  }
  const std::string target = d->target().text;
  // Text mode always prints the plan, also before a real download. JSON prints it here only on a
  // dry run. A real JSON run puts the plan into its final JSON instead.
  if (o.dry_run || !o.json) {
    if (o.json)
      PrintJson(Json{{"in", o.in}, {"dry_run", true}, {"plan", DownloadPlanJson(plan)}});
    else
      PrintPlan(plan, target, o.in);
  }
  if (o.dry_run) {
    if (!o.json) std::cout << "dry run: nothing was written\n";
    return kOk;
  }
  // An empty plan needs no confirmation. JSON still reports it with an empty "written" list, and
  // the exit is kOk.
  if (plan.empty()) {
    if (o.json) PrintJson(Json{{"in", o.in}, {"plan", DownloadPlanJson(plan)}, {"written", Json::array()}});
    return kOk;
  }
  // The count covers plain writes and table points, e.g. 3 writes and 1 table point ask "write 4
  // values into …". Declining returns kFailed.
  if (!Confirm(o, where,
               fmt::format("write {} value{} into {}?", plan.writes.size() + plan.table_writes.size(),
                           plan.writes.size() + plan.table_writes.size() == 1 ? "" : "s", target))) {
    std::cout << "nothing was written\n";
    return kFailed;
  }
  DownloadReport r;
  {
    // A signal stops the download at its next step; the device gets its
    // former access code back first.
    InterruptGuard guard(kRestoresNothing, kLeftAsItWas);
    // The session polls InterruptGuard::Requested, so a signal stops the download at its next step
    // instead of ending ddhost. This is cleared again below once the download returns.
    s->set_stop_check(&InterruptGuard::Requested);
    ProgressBar bar(std::cerr, Err());
    const auto bar_steps = BarSteps(bar, o.lang);
    try {
      r = cli::Download(*s, *ds, plan,
                        [&](std::string_view phase, std::size_t done, std::size_t total, std::string_view what) {
                          // The guard is updated before the bar is shown for that step, so a stop
                          // during any step reports the state that phase leaves behind.
                          FollowDownload(guard, phase);
                          bar_steps(phase, done, total, what);
                        });
    } catch (const InputError& e) {
      throw Failure{where, e.what(), kUsage};
    }
    s->set_stop_check({});
  }
  // The batch is recorded after the guarded scope, with what the plan and the report say was
  // replaced.
  RecordBatch(*s, where, "download", ReplacedBy(*s, plan, r));
  if (o.json) {
    // Turns (name, reason) pairs into objects whose reason key varies, e.g. write failures use
    // "error" and values not written use "why".
    auto pairs = [](const std::vector<std::pair<std::string, std::string>>& v, const char* key) {
      Json a = Json::array();
      for (const auto& [name, why] : v) a.push_back({{"name", name}, {key, why}});
      return a;
    };
    Json diffs = Json::array();
    for (const auto& df : r.differences)
      diffs.push_back({{"name", df.name}, {"label", df.label}, {"data_set", df.left}, {"device", df.right}});
    PrintJson(Json{{"in", o.in},
                   {"plan", DownloadPlanJson(plan)},
                   {"written", r.written},
                   {"written_on_retry", r.written_on_retry},
                   {"already_held", r.already_held},
                   {"written_by_hooks", r.written_by_hooks},
                   {"write_failures", pairs(r.write_failures, "error")},
                   {"not_written", pairs(r.not_written, "why")},
                   {"stopped", r.stopped ? Json(*r.stopped) : Json(nullptr)},
                   {"access_code_restored", r.access_code_restored},
                   {"differences", diffs},
                   {"readback_failures", pairs(r.readback_failures, "error")}});
  } else {
    auto style = Out();
    std::cout << fmt::format("{} value{} written to {}, {} more by the download's own steps (tables)\n",
                             r.written.size(), r.written.size() == 1 ? "" : "s", target, r.written_by_hooks.size());
    TextTable t;
    // Only planned writes the report lists as written are shown, in plan order, with their new
    // text.
    for (const auto& w : plan.writes)
      if (std::find(r.written.begin(), r.written.end(), w.name) != r.written.end())
        t.Add({w.label, w.to_text, style.Dim(w.name)});
    t.Print(std::cout, 2);
    if (!r.written_on_retry.empty())
      std::cout << fmt::format("  refused at first and written after the rest: {}\n", Join(r.written_on_retry));
    if (!r.write_failures.empty()) std::cout << "not written (the device or the host refused):\n";
    for (const auto& [name, why] : r.write_failures)
      std::cout << "  " << s->Describe(name, false).label << " (" << name << "): " << why << '\n';
    // A stopped download skips the read-back lines.
    if (!r.stopped) {
      if (r.differences.empty() && r.readback_failures.empty())
        std::cout << "read back: the device holds every value written\n";
      for (const auto& df : r.differences)
        std::cout << fmt::format("read back: {} ({}): written {}, the device holds {}\n", df.label, df.name,
                                 df.left_text, df.right_text);
      for (const auto& [name, why] : r.readback_failures)
        std::cout << "  not read back: " << name << ": " << why << '\n';
    }
  }
  // An interrupted download ends in one of three outcomes: the code was restored, restoring it
  // failed, or nothing needed restoring. Without an interrupt, a restored code means the download
  // failed after unlocking.
  if (r.interrupted)
    std::cerr << "ddhost: the download was " << *r.stopped << "; "
              << (r.access_code_restored ? "restored: the device's former access code (it is at its former access "
                                           "level again)"
                  : r.restore_failure    ? "its former access code could not be written back"
                                         : "nothing to restore: the device's access code is as it was")
              << '\n';
  else if (r.access_code_restored)
    std::cerr << "ddhost: the download failed after the device was unlocked; its former access code was written "
                 "back (the device is locked as before)\n";
  // A failed restore is an error whether or not the download was interrupted, since the device may
  // stay unlocked.
  if (r.restore_failure)
    PrintError(where,
               "the device may be left unlocked: writing its former access code back failed: " + *r.restore_failure);
  // A stop without an interrupt is reported as an error here. An interrupted download was already
  // reported above.
  if (r.stopped && !r.interrupted) PrintError(where, "stopped: " + *r.stopped);
  if (!r.write_failures.empty())
    PrintError(where, fmt::format("the device refused {} value(s)", r.write_failures.size()));
  if (!r.differences.empty()) PrintError(where, fmt::format("{} value(s) read back differ", r.differences.size()));
  // r.ok() alone decides the exit status. The errors printed above do not change it.
  return r.ok() ? kOk : kFailed;
}

// Takes one data set FILE, compared with the device, or two FILEs, compared with each other
// without opening any device.
int DiffCommand(const Options& o) {
  CountArgs(o, "diff", 1, 2, "the data set FILE");
  // diff's own statuses: 2 for every error.
  try {
    auto left = ReadDataSetFile(o.args[0], "diff " + o.args[0]);
    std::optional<DataSet> right;
    if (o.args.size() > 1) right = ReadDataSetFile(o.args[1], "diff " + o.args[1]);
    auto s = OpenSession(o, "diff");
    DiffReport r;
    std::string left_name = o.args[0], right_name;
    if (right) {
      r = DiffDataSets(*s, *left, *right);
      right_name = o.args[1];
    } else {
      DeviceScope d(OpenDevice(o, "diff"));
      GoOnline(*s, *d, "diff");
      r = DiffWithDevice(*s, *left);
      right_name = "device " + d->target().text;
    }
    if (o.json) {
      Json diffs = Json::array();
      for (const auto& df : r.differences)
        diffs.push_back({{"name", df.name},
                         {"label", df.label},
                         {"left", df.left},
                         {"left_text", df.left_text},
                         {"right", df.right},
                         {"right_text", df.right_text}});
      Json problems = Json::array();
      for (const auto& [name, why] : r.problems) problems.push_back({{"name", name}, {"error", why}});
      PrintJson(Json{{"left", left_name},
                     {"right", right_name},
                     {"compared", r.compared},
                     {"differences", diffs},
                     {"problems", problems},
                     {"skipped", r.skipped.size()}});
    } else if (r.differences.empty()) {
      std::cout << Say("compare.none", o.lang) << '\n';
    } else {
      auto style = Out();
      // Rows by label; two variables of one label are told apart by the
      // menu that shows them.
      std::vector<std::string> names;
      for (const auto& df : r.differences) names.push_back(df.name);
      // The labels come back in the order of the names, so labels[i] belongs to r.differences[i].
      const auto labels = ItemIndex(*s).DistinctLabels(names, o.lang);
      TextTable t;
      t.Add({style.Bold("value"), style.Bold(left_name), style.Bold(right_name)});
      for (std::size_t i = 0; i < r.differences.size(); ++i) {
        const auto& df = r.differences[i];
        // A side with no text shows "(none)", so the column is not blank.
        t.Add({labels[i], df.left_text.empty() ? "(none)" : df.left_text,
               df.right_text.empty() ? "(none)" : df.right_text});
      }
      t.Print(std::cout);
    }
    for (const auto& [name, why] : r.problems) PrintError("diff " + name, why);
    // Problems give kUsage even when there are differences. Differences alone give kFailed, and
    // none give kOk.
    if (!r.problems.empty()) return kUsage;
    return r.differences.empty() ? kOk : kFailed;
  } catch (const DeviceMismatch&) {
    throw;
  } catch (Failure& f) {
    f.status = kUsage;
    throw;
  }
}

}  // namespace vlk::cli
