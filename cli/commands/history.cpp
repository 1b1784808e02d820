// ddhost history and undo: the batches of writes kept per device, and the
// last one written back.
#include "cli/common.h"

#include <iostream>
#include <optional>

#include <fmt/format.h>

#include "configurator/history.h"
#include "configurator/value.h"

namespace vlk::cli {
namespace {

// The device's history file and its batches, labelled in the session's
// language.
std::pair<std::string, std::vector<HistoryBatch>> LoadHistory(Session& s, const std::string& where) {
  // Without a path the command fails with kFailed; the message names the two environment variables
  // the path is built from.
  const auto path = HistoryPath(*s.identity());
  if (!path) throw Failure{where, "neither XDG_STATE_HOME nor HOME is set: there is no history", kFailed};
  std::vector<HistoryBatch> batches;
  // A history file that cannot be read or parsed is reported as a usage error (kUsage), not as a
  // device failure.
  try {
    batches = ReadHistory(*path);
  } catch (const std::exception& e) {
    throw Failure{where, e.what(), kUsage};
  }
  // The stored labels and texts are put into the session's language before anything is printed.
  for (auto& b : batches) InSessionLanguage(s, b);
  return {*path, std::move(batches)};
}

// "2026-12-13T10:05:00Z" as "2026-12-13 10:05:00 UTC".
std::string When(const std::string& time) {
  // Only the exact 20-character form, with 'T' at index 10 and a trailing 'Z', is rewritten; any
  // other text is shown as stored.
  if (time.size() != 20 || time[10] != 'T' || time.back() != 'Z') return time;
  return time.substr(0, 10) + " " + time.substr(11, 8) + " UTC";
}

// "set", "download", or the method by its label: "method Write table".
std::string Origin(Session& s, const HistoryBatch& b) {
  // A batch without a method, or whose method name is not a method in the loaded description,
  // shows its origin alone.
  if (b.method.empty() || s.KindOf(b.method) != host::ItemKind::Method) return b.origin;
  return b.origin + " " + s.DescribeMethod(b.method).label;
}

}  // namespace

int HistoryCommand(const Options& o) {
  CountArgs(o, "history", 0, 0, "");
  auto s = OpenSession(o, "history");
  DeviceScope d(OpenDevice(o, "history"));
  GoOnline(*s, *d, "history");
  // The batches are kept oldest first: history walks them backwards and undo takes back().
  const auto [path, batches] = LoadHistory(*s, "history");
  if (o.json) {
    Json out = Json::array();
    // JSON lists the batches newest first too, matching the text output.
    for (auto it = batches.rbegin(); it != batches.rend(); ++it) out.push_back(HistoryBatchJson(*it));
    PrintJson(out);
    return kOk;
  }
  if (batches.empty()) {
    std::cout << "no changes of this device are kept\n";
    return kOk;
  }
  auto style = Out();
  // Newest first: the first is the one undo writes back.
  for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
    // Only the newest batch (rbegin) carries the undo note.
    std::cout << style.Bold(When(it->time)) << "  " << Origin(*s, *it)
              << (it == batches.rbegin() ? style.Dim("  (undo writes this one back)") : "") << '\n';
    TextTable t;
    // Each row reads before -> after, as the batch wrote it.
    for (const auto& v : it->values) t.Add({v.label, Change(v.before_text, v.after_text), style.Dim(v.name)});
    t.Print(std::cout, 2);
  }
  return kOk;
}

int UndoCommand(const Options& o) {
  CountArgs(o, "undo", 0, 0, "");
  auto s = OpenSession(o, "undo");
  DeviceScope d(OpenDevice(o, "undo"));
  GoOnline(*s, *d, "undo");
  auto [path, batches] = LoadHistory(*s, "undo");
  // An empty history is a failure for undo, whereas history only reports it and returns kOk.
  if (batches.empty()) throw Failure{"undo", "nothing to undo: no change of this device is kept", kFailed};
  const HistoryBatch& last = batches.back();
  auto style = Out();
  if (!o.json) {
    std::cout << fmt::format("undo of the {} of {}: {} value{} back as {}:\n", Origin(*s, last), When(last.time),
                             last.values.size(), last.values.size() == 1 ? "" : "s",
                             last.values.size() == 1 ? "it was" : "they were");
    TextTable t;
    // Arguments swapped against history: each row shows the current value going back to the former
    // one.
    for (const auto& v : last.values) t.Add({v.label, Change(v.after_text, v.before_text), style.Dim(v.name)});
    t.Print(std::cout, 2);
  }
  // Every value checked under the device's state before the first write:
  // a locked device or a value it no longer takes writes nothing.
  if (auto check = CheckUndo(*s, last); !check.problems.empty()) {
    const auto& problems = check.problems;
    // All problems but the last are printed one by one; the last becomes the thrown Failure, with
    // the unlock hint added when the check names a level.
    for (std::size_t i = 0; i + 1 < problems.size(); ++i) PrintError("undo " + problems[i].first, problems[i].second);
    std::string what = problems.back().second + " (nothing was written";
    if (check.level)
      what += fmt::format("; unlock first: ddhost set {}=CODE with the access code of the {} level", kAccessVariable,
                          *check.level);
    throw Failure{"undo " + problems.back().first, what + ")", kFailed};
  }
  // Declining the confirmation writes nothing and returns kFailed.
  if (!Confirm(o, "undo",
               fmt::format("write {} value{} back into {}?", last.values.size(), last.values.size() == 1 ? "" : "s",
                           d->target().text))) {
    std::cout << "nothing was written\n";
    return kFailed;
  }
  // r.written lists the values written back with their texts, r.failures the ones that failed, and
  // r.rest the part of the batch that was not written back.
  const auto r = UndoBatch(*s, last);
  const HistoryBatch& rest = r.rest;
  Json written = Json::array(), failures = Json::array();
  for (const auto& [name, text] : r.written) {
    const auto v = s->Describe(name, false);
    written.push_back({{"name", name}, {"label", v.label}, {"text", text}});
    if (!o.json) std::cout << "  " << v.label << ": " << text << '\n';
  }
  for (const auto& [name, why] : r.failures) {
    PrintError("undo " + name, why);
    failures.push_back({{"name", name}, {"error", why}});
  }
  // The newest batch in the file is replaced by what is left of it, so values that failed stay in
  // the history.
  try {
    ReplaceNewestBatch(path, rest);
  } catch (const std::exception& e) {
    // A failure to update the file is only printed: the writes have already happened, so the
    // status still depends on rest alone.
    PrintError("undo", std::string("the values are written back but the history is not updated: ") + e.what());
  }
  if (o.json) PrintJson(Json{{"undone", HistoryBatchJson(last)}, {"written", written}, {"failures", failures}});
  if (!rest.values.empty() && !o.json)
    std::cout << fmt::format("{} value{} not written back; they stay in the history\n", rest.values.size(),
                             rest.values.size() == 1 ? "" : "s");
  // kFailed when any value of the batch was not written back.
  return rest.values.empty() ? kOk : kFailed;
}

}  // namespace vlk::cli
