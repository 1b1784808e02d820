// The history of a device's changes: every batch of writes ddhost made (a
// `set`, a download) with the values it replaced, read from the device
// before the write, so that the last batch can be undone. One file per
// device (by manufacturer, device type and device id) in the user's state
// folder, private to the user (0600), replaced as a whole on every change;
// the newest kHistoryLength batches are kept.
//
//   { "format": "ddhost-history/1",
//     "batches": [ { "time": "2026-12-13T10:05:00Z", "origin": "set",
//                    "values": [ { "name": "DistanceUnit", "label": "distance unit",
//                                  "before": 45, "after": 49,
//                                  "before_text": "m", "after_text": "mm" } ] } ] }
//
// A method's batch names the method ("origin": "method", "method": NAME);
// points of a table that a table's method wrote are written back by that
// method.
//
// Access codes are never kept: a batch records the values of the
// configuration it changed, not the code that unlocked the device.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "configurator/session.h"
#include "configurator/transfer.h"

namespace vlk::configurator {

inline constexpr std::size_t kHistoryLength = 20;

struct HistoryValue {
  std::string name;
  std::string label;
  nlohmann::json before, after;         // as a data set holds them
  std::string before_text, after_text;  // as shown, with the unit
};

struct HistoryBatch {
  std::string time;    // UTC, "YYYY-MM-DDThh:mm:ssZ"
  std::string origin;  // "set", "download", "page", "method"
  std::vector<HistoryValue> values;
  std::string method;  // the method that made a "method" batch
};

// A batch as the history file and the front ends give it: time, origin and
// the values (name, label, before, after, before_text, after_text).
nlohmann::ordered_json HistoryBatchJson(const HistoryBatch& batch);

// The history file of the device `id` in the state folder, or nothing when
// there is no state folder.
std::optional<std::string> HistoryPath(const Identity& id);

// The batches, oldest first; none where the file does not exist.
// std::runtime_error naming the file when it cannot be read or is not a
// history.
std::vector<HistoryBatch> ReadHistory(const std::string& path);

// Adds `batch` as the newest (a batch without values is not kept), keeping
// the newest kHistoryLength; under a lock beside the file, so that two
// ddhost processes do not lose each other's batches.
void AppendHistory(const std::string& path, const HistoryBatch& batch);

// Replaces the newest batch by `rest` (what of it is still to be undone),
// or drops it when `rest` has no values.
void ReplaceNewestBatch(const std::string& path, const HistoryBatch& rest);

// A batch's value from a write of `v`: before and after as the session
// shows them. Access codes give nothing.
std::optional<HistoryValue> HistoryValueOf(Session& s, const VariableView& v, const host::Variant& before,
                                           const host::Variant& after);

// Adds what a batch's write of `v` replaced (`r`) to `replaced`: the value
// `former` as read before the batch's first write, and its text then (in the
// units of that moment: undo gives units back first). Nothing for a write
// that changed nothing, nor for a name the batch wrote before.
void AddReplaced(Session& session, std::vector<HistoryValue>& replaced, const VariableView& v,
                 const host::Variant& former, const std::string& former_text, const WriteResult& r);

// What a download replaced: the plan's former values of those it wrote,
// the tables' points its own steps wrote among them.
std::vector<HistoryValue> ReplacedBy(Session& session, const DownloadPlan& plan, const DownloadReport& report);

// What a method run replaced (Session::EndMethodRecord): the values of the
// configuration it changed, with the former ones. Not kept: access codes,
// the link's bookkeeping, measured values, entries that start a procedure,
// values written unchanged. `unknown`: what it changed whose former value
// the host did not have from the device (so it cannot be undone).
struct MethodReplaced {
  std::vector<HistoryValue> values;
  std::vector<std::string> unknown;
};
MethodReplaced ReplacedByMethod(Session& session, const std::vector<Session::MethodWrite>& writes);

// Keeps a batch of writes of the device the session is connected to (its
// values: what the writes replaced) as the newest of its history. Nothing
// when it was kept or had no values; else why it was not (no state folder,
// the file could not be written): the writes stand either way.
std::optional<std::string> RecordBatch(Session& session, const std::string& origin,
                                       const std::vector<HistoryValue>& values, const std::string& method = {});

// The batch's labels, and the texts of values without a unit (entries), in
// the session's language; the texts of numbers stay as recorded (in the
// unit of the time).
void InSessionLanguage(Session& session, HistoryBatch& batch);

// What stands in the way of writing `batch`'s former values back now, each
// by name, and the unlock level that would open what is locked.
struct UndoCheck {
  std::vector<std::pair<std::string, std::string>> problems;
  std::optional<std::string> level;
};
UndoCheck CheckUndo(Session& session, const HistoryBatch& batch);

struct UndoResult {
  // Written back: name and the text the device holds now (with the unit).
  std::vector<std::pair<std::string, std::string>> written;
  std::vector<std::pair<std::string, std::string>> failures;  // name, why
  // What is still to be undone (the values that failed).
  HistoryBatch rest;
};

// Writes the batch's former values back the host's way (Session::Write),
// unit variables first; a table's points last, by the table's own methods
// (the device's table read, the former points put in, the table written).
UndoResult UndoBatch(Session& session, const HistoryBatch& batch);

}  // namespace vlk::configurator
