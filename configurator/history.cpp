/*
 * Keeps a per-device undo log of configuration writes and replays it. Writes become HistoryValue
 * records through HistoryValueOf, gathered by AddReplaced, ReplacedBy or ReplacedByMethod.
 * RecordBatch then appends them as one batch to the device's JSON file. Every append or
 * replacement takes a lock file beside the history, reads the whole file, changes the list and
 * writes it all again. CheckUndo tells beforehand what blocks writing a batch's former values
 * back. UndoBatch writes them in a fixed order and returns in `rest` what is still to be undone,
 * for ReplaceNewestBatch to store in place of the newest batch.
 */
#include "configurator/history.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "configurator/dataset.h"
#include "configurator/files.h"
#include "configurator/methods.h"
#include "configurator/tables.h"
#include "configurator/value.h"

namespace vlk::configurator {
namespace {

// ReadHistory refuses any file whose "format" differs from this text, so a changed file layout
// needs a new tag.
constexpr std::string_view kHistoryFormat = "ddhost-history/1";

// The string at `key`, or empty when the key is missing or holds no string, so absent optional
// fields such as "method" or "label" read as empty.
std::string Text(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The whole document, with the batches in the order given (oldest first, as ReadHistory returns
// them).
nlohmann::ordered_json ToJson(const std::vector<HistoryBatch>& batches) {
  nlohmann::ordered_json doc{{"format", kHistoryFormat}, {"batches", nlohmann::ordered_json::array()}};
  for (const auto& b : batches) doc["batches"].push_back(HistoryBatchJson(b));
  return doc;
}

// Always replaces the whole file with mode 0600; the folder is made first, since it need not exist
// before the first batch.
void Write(const std::string& path, const std::vector<HistoryBatch>& batches) {
  MakeFolders(FolderOf(path));
  WriteFileAtomically(path, ToJson(batches).dump(2) + "\n", 0600);
}

// Waits up to ten seconds for `path + ".lock"`, else throws; callers hold the result in a local
// across their read and write so that no other process changes the file in between.
FileLock Lock(const std::string& path) {
  MakeFolders(FolderOf(path));
  auto lock = FileLock::Acquire(path + ".lock", std::chrono::seconds(10));
  if (!lock) throw std::runtime_error("another ddhost holds " + path + " for too long");
  return std::move(*lock);
}

}  // namespace

// ordered_json keeps the keys in the order set: time, origin, method (only when not empty),
// values.
nlohmann::ordered_json HistoryBatchJson(const HistoryBatch& b) {
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const auto& v : b.values)
    values.push_back({{"name", v.name},
                      {"label", v.label},
                      {"before", v.before},
                      {"after", v.after},
                      {"before_text", v.before_text},
                      {"after_text", v.after_text}});
  nlohmann::ordered_json j{{"time", b.time}, {"origin", b.origin}};
  if (!b.method.empty()) j["method"] = b.method;
  j["values"] = std::move(values);
  return j;
}

// Example: manufacturer 0x11, device type 0x2a, device id 0x1234 give "<state
// folder>/history/11-2a-001234.json"; the ids are zero-padded to two, two and six hex digits.
std::optional<std::string> HistoryPath(const Identity& id) {
  auto folder = StateFolder();
  if (!folder) return std::nullopt;
  return fmt::format("{}/history/{:02x}-{:02x}-{:06x}.json", *folder, id.manufacturer_id, id.device_type, id.device_id);
}

// A missing file is an empty history, not an error. Parsing runs without exceptions, so broken
// text shows as a discarded value and becomes a runtime_error that names the file.
std::vector<HistoryBatch> ReadHistory(const std::string& path) {
  if (!FileExists(path)) return {};
  const auto doc = nlohmann::json::parse(ReadTextFile(path), nullptr, false);
  auto bad = [&](const std::string& what) { return std::runtime_error(path + ": " + what); };
  if (doc.is_discarded() || !doc.is_object()) throw bad("not a JSON object");
  if (Text(doc, "format") != kHistoryFormat)
    throw bad("not a history of ddhost (\"format\" is not \"ddhost-history/1\")");
  const auto batches = doc.find("batches");
  if (batches == doc.end() || !batches->is_array()) throw bad("\"batches\" is not a list");
  std::vector<HistoryBatch> out;
  for (const auto& b : *batches) {
    // One malformed batch makes the whole file unreadable; it is not skipped.
    if (!b.is_object() || !b.contains("values") || !b["values"].is_array()) throw bad("a batch without values");
    HistoryBatch batch{Text(b, "time"), Text(b, "origin"), {}, Text(b, "method")};
    for (const auto& v : b["values"]) {
      // "before" must be present; a missing "after" reads as null, and missing labels and texts
      // read as empty.
      if (!v.is_object() || Text(v, "name").empty() || !v.contains("before")) throw bad("a value without its name");
      batch.values.push_back({Text(v, "name"), Text(v, "label"), v["before"], v.value("after", nlohmann::json()),
                              Text(v, "before_text"), Text(v, "after_text")});
    }
    out.push_back(std::move(batch));
  }
  return out;
}

// An empty batch returns before the lock is taken. Trimming drops the oldest: with 20 kept, the
// 21st batch pushed erases one from the front.
void AppendHistory(const std::string& path, const HistoryBatch& batch) {
  if (batch.values.empty()) return;
  auto lock = Lock(path);
  auto batches = ReadHistory(path);
  batches.push_back(batch);
  if (batches.size() > kHistoryLength)
    batches.erase(batches.begin(), batches.begin() + static_cast<std::ptrdiff_t>(batches.size() - kHistoryLength));
  Write(path, batches);
}

// An empty history is left alone; a `rest` without values removes the newest batch without a
// replacement.
void ReplaceNewestBatch(const std::string& path, const HistoryBatch& rest) {
  auto lock = Lock(path);
  auto batches = ReadHistory(path);
  if (batches.empty()) return;
  batches.pop_back();
  if (!rest.values.empty()) batches.push_back(rest);
  Write(path, batches);
}

// Nothing for access codes, nor when the former value is empty, because an unknown former value
// cannot be written back. An empty `after` is stored as JSON null.
std::optional<HistoryValue> HistoryValueOf(Session& s, const VariableView& v, const host::Variant& before,
                                           const host::Variant& after) {
  if (v.access_code || IsAccessCodeVariable(v.name) || before.empty()) return std::nullopt;
  return HistoryValue{v.name,
                      v.label,
                      ValueToJson(v.type, before),
                      after.empty() ? nlohmann::json() : ValueToJson(v.type, after),
                      s.ValueWithUnit(v, before),
                      s.ValueWithUnit(v, after)};
}

// Writes that were not sent and changed nothing are skipped. The first record of a name wins, so
// the value before the batch's first write of it is kept, and its text is the one taken at that
// moment.
void AddReplaced(Session& s, std::vector<HistoryValue>& replaced, const VariableView& v, const host::Variant& former,
                 const std::string& former_text, const WriteResult& r) {
  if (!r.sent && r.before == r.after) return;
  if (std::any_of(replaced.begin(), replaced.end(), [&](const auto& x) { return x.name == v.name; })) return;
  if (auto h = HistoryValueOf(s, v, former, r.after)) {
    h->before_text = former_text;
    replaced.push_back(std::move(*h));
  }
}

// Only planned writes whose names appear in the matching done list count; the texts come from the
// plan, not from the session now.
std::vector<HistoryValue> ReplacedBy(Session& s, const DownloadPlan& plan, const DownloadReport& report) {
  std::vector<HistoryValue> replaced;
  // What ddhost wrote, and the tables' points the download's own steps
  // wrote (undone by the tables' methods).
  auto keep = [&](const std::vector<PlannedWrite>& planned, const std::vector<std::string>& done) {
    for (const auto& w : planned) {
      if (std::find(done.begin(), done.end(), w.name) == done.end()) continue;
      if (auto h = HistoryValueOf(s, s.Describe(w.name, false), w.from, w.to)) {
        h->before_text = w.from_text;
        h->after_text = w.to_text;
        replaced.push_back(*h);
      }
    }
  };
  keep(plan.writes, report.written);
  keep(plan.table_writes, report.written_by_hooks);
  return replaced;
}

// Filters out names that cannot or need not be undone. A write whose former value is empty goes to
// `unknown` without the equality check, since there is nothing to compare.
MethodReplaced ReplacedByMethod(Session& s, const std::vector<Session::MethodWrite>& writes) {
  MethodReplaced r;
  for (const auto& w : writes) {
    if (!s.IsVariable(w.name) || IsAccessCodeVariable(w.name) || s.IsBookkeeping(w.name) || s.IsDynamic(w.name) ||
        StartsProcedure(w.name))
      continue;
    const auto v = s.Describe(w.name, false);
    if (v.access_code || (!w.before.empty() && SameOnDevice(s, v, w.before, w.after))) continue;
    if (w.before.empty()) {
      r.unknown.push_back(w.name);
      continue;
    }
    if (auto h = HistoryValueOf(s, v, w.before, w.after)) r.values.push_back(std::move(*h));
  }
  return r;
}

// Labels are always refreshed for known variables. Texts are rebuilt only for values without a
// unit, because a number's recorded text is in the unit of its time. Null values, and values that
// no longer parse, keep their recorded text.
void InSessionLanguage(Session& s, HistoryBatch& batch) {
  for (auto& h : batch.values) {
    if (!s.IsVariable(h.name)) continue;
    const auto v = s.Describe(h.name, false);
    h.label = v.label;
    if (!v.unit.empty()) continue;
    auto text = [&](const nlohmann::json& j, std::string& out) {
      if (j.is_null()) return;
      if (auto parsed = ValueFromJson(v.type, j); parsed.value) out = s.ValueWithUnit(v, *parsed.value);
    };
    text(h.before, h.before_text);
    text(h.after, h.after_text);
  }
}

// No values, or no device identity, record nothing and report nothing. A failing append becomes a
// message, since the writes have already been made.
std::optional<std::string> RecordBatch(Session& s, const std::string& origin, const std::vector<HistoryValue>& values,
                                       const std::string& method) {
  if (values.empty() || !s.identity()) return std::nullopt;
  const auto path = HistoryPath(*s.identity());
  if (!path) return "neither XDG_STATE_HOME nor HOME is set: this change is not kept for undo";
  try {
    AppendHistory(*path, HistoryBatch{UtcNow(), origin, values, method});
  } catch (const std::exception& e) {
    return std::string("the change is made but not kept for undo: ") + e.what();
  }
  return std::nullopt;
}

// The check writes nothing; it collects every problem rather than stopping at the first.
UndoCheck CheckUndo(Session& s, const HistoryBatch& batch) {
  UndoCheck c;
  // Values in a unit the batch gives back are checked against their range
  // by the device, after the unit is back (the range here is the present
  // unit's).
  std::set<std::string, std::less<>> units;
  // The batch's unit variables: names that other variables take their unit from.
  for (const auto& h : batch.values)
    if (s.IsVariable(h.name) && !s.VariablesWithUnit(h.name).empty()) units.insert(h.name);
  std::set<TableKind> tables;
  for (const auto& h : batch.values) {
    if (!s.IsVariable(h.name)) {
      c.problems.emplace_back(h.name, "no variable of the device has this name");
      continue;
    }
    if (const auto table = TableOfPoint(h.name)) {
      // Written back by the table's own methods, which must be able to run.
      auto v = s.Describe(h.name, false);
      if (auto parsed = ValueFromJson(v.type, h.before); !parsed.value)
        c.problems.emplace_back(h.name, parsed.error);
      else if (auto problem = s.Check(v, *parsed.value))
        c.problems.emplace_back(h.name, *problem);
      // A table's read and write methods are checked once, for its first point in the batch.
      if (!tables.insert(*table).second) continue;
      for (const auto& method : {ReadMethod(*table), WriteMethod(*table)})
        if (const auto a = Availability(s, method, s.lang()); !a.available)
          c.problems.emplace_back(h.name, s.DescribeMethod(method).label + ": " + a.condition);
      continue;
    }
    auto v = s.Describe(h.name);
    auto parsed = ValueFromJson(v.type, h.before);
    auto p = s.Permission(v);
    if (!parsed.value)
      c.problems.emplace_back(h.name, parsed.error);
    else if (!p.allowed)
      c.problems.emplace_back(h.name, v.label + ": " + p.reason);
    else if (auto problem = s.Check(v, *parsed.value, units.contains(v.unit_variable) ? Limits::Ignore : Limits::Check))
      c.problems.emplace_back(h.name, *problem);
    // The first unlock level among refused values is the one reported.
    if (!p.allowed && p.level && !c.level) c.level = p.level;
  }
  return c;
}

namespace {

// A table's former points back: the device's table into the host, the
// batch's points in it, the table written. A method that aborts leaves the
// points to be undone. Returns what the table's methods changed besides the
// points (a mode they set), with the former values, to be written back.
std::vector<HistoryValue> UndoTable(Session& s, TableKind table, const std::vector<const HistoryValue*>& values,
                                   UndoResult& r) {
  // Records every point of the table as failed and keeps it in `rest`; no side values are
  // returned, so nothing else is written back for this table.
  auto fail = [&](const std::string& why) {
    for (const auto* h : values) {
      r.failures.emplace_back(h->name, why);
      r.rest.values.push_back(*h);
    }
    return std::vector<HistoryValue>();
  };
  // The record captures every write the table's methods make. The guard ends it on each early
  // return and exception.
  s.BeginMethodRecord();
  struct EndRecord {
    Session& s;
    ~EndRecord() { s.EndMethodRecord(); }
  } end_record{s};
  try {
    // The device's table is read first, so the points not in the batch keep their present values
    // when the table is written.
    if (s.Run(ReadMethod(table)).aborted) return fail(ReadMethod(table) + " aborted: the table was not read");
    std::vector<std::pair<std::string, host::Variant>> former;
    for (const auto* h : values) {
      auto parsed = ValueFromJson(s.Describe(h->name, false).type, h->before);
      if (!parsed.value) return fail(h->name + ": " + parsed.error);
      former.emplace_back(h->name, *parsed.value);
    }
    PutPoints(s, table, former);
    if (s.Run(WriteMethod(table)).aborted) return fail(WriteMethod(table) + " aborted: the table was not written");
  } catch (const Refused& e) {
    return fail(e.what());
  } catch (const InputError& e) {
    return fail(e.what());
  } catch (const refhost::DeviceError& e) {
    return fail(e.what());
  }
  // The text reported is the host's value after the write method, not the former value asked for.
  for (const auto* h : values) {
    const auto v = s.Describe(h->name, false);
    r.written.emplace_back(h->name, s.ValueWithUnit(v, s.host().Value(h->name)));
  }
  std::vector<HistoryValue> side;
  // What the methods changed outside the table, such as a mode, with its value from before the
  // methods ran.
  for (auto& h : ReplacedByMethod(s, s.EndMethodRecord()).values)
    if (!TableOfPoint(h.name)) side.push_back(std::move(h));
  return side;
}

}  // namespace

UndoResult UndoBatch(Session& s, const HistoryBatch& batch) {
  UndoResult r;
  // `rest` keeps the batch's time, origin and method, so that a partial undo still reads as the
  // same batch.
  r.rest = HistoryBatch{batch.time, batch.origin, {}, batch.method};
  // `keep`: a value that cannot be written stays to be undone.
  auto write_back = [&](const HistoryValue& h, bool keep) {
    // Only Refused, InputError and DeviceError turn into failures; any other exception leaves the
    // undo midway.
    std::string failure;
    try {
      if (!s.IsVariable(h.name)) throw InputError("no variable of the device has this name");
      auto v = s.Describe(h.name, false);
      auto parsed = ValueFromJson(v.type, h.before);
      if (!parsed.value) throw InputError(parsed.error);
      auto w = s.Write(h.name, *parsed.value);
      r.written.emplace_back(h.name, s.ValueWithUnit(s.Describe(h.name, false), w.after));
      return;
    } catch (const Refused& e) {
      failure = e.what();
    } catch (const InputError& e) {
      failure = e.what();
    } catch (const refhost::DeviceError& e) {
      failure = e.what();
    }
    r.failures.emplace_back(h.name, failure);
    if (keep) r.rest.values.push_back(h);
  };
  // Unit variables first: the values after them are in the units they
  // give. Then the tables, whose methods set modes of their own, and the
  // other values after them, so that those modes end as they were.
  std::map<TableKind, std::vector<const HistoryValue*>> points;
  // First pass: table points are grouped by table, and unit variables are written at once, before
  // any value given in their units.
  for (const auto& v : batch.values)
    if (const auto table = TableOfPoint(v.name))
      points[*table].push_back(&v);
    else if (!s.VariablesWithUnit(v.name).empty())
      write_back(v, true);
  // What the tables' methods set besides the points goes back as it was
  // too, unless the batch has a former value of its own for it.
  std::vector<HistoryValue> side;
  // A side value the batch already holds a former value for is dropped here, because the pass
  // below writes it.
  for (const auto& [table, values] : points)
    for (auto& h : UndoTable(s, table, values, r))
      if (std::none_of(batch.values.begin(), batch.values.end(), [&](const auto& b) { return b.name == h.name; }))
        side.push_back(std::move(h));
  // Last come the values that are neither table points nor unit variables.
  for (const auto& v : batch.values)
    if (!TableOfPoint(v.name) && s.VariablesWithUnit(v.name).empty()) write_back(v, true);
  // Not the batch's own: a failure is said, not kept for the next undo.
  for (const auto& h : side) write_back(h, false);
  return r;
}

}  // namespace vlk::configurator
