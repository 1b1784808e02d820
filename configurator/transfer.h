// Moving a device's configuration as a whole: upload (the device into a data
// set), download (a data set into the device) and comparison.
//
// Upload: __VLK__pre_upload (it reads both tables), every variable of the
// upload menu the host does not know yet read from the device, the post-read
// actions of each, __VLK__post_upload; the data set holds every value the
// device gave (access codes excepted: they are kept out of files).
//
// Download: the data set's form is checked as a whole first
// (ValidateDataSet: known names, JSON types, whole numbers, sizes, texts,
// dates; nothing is sent); then the device's identity is compared with the
// data set's (another device type or revision: nothing is written); then
// every value of the data set is checked against its range and entries
// under the data set's values, and one that is not allowed stops the
// download before anything is written; then, reading only, each value the
// device can be given (writable at some unlock level under the data set's
// values) is compared with the device's: those the device holds already
// are left as they are. Then __VLK__init_download (a locked
// device or one in WHG mode stops the download with the text of
// __VLK__abort_process); __VLK__pre_download (it unlocks the device); the
// writes, each under the permission of that moment and with its post-write
// actions; __VLK__post_download (the tables, then the former access code); a
// read-back of every value compared. Whatever goes wrong after
// __VLK__pre_download unlocked the device, the device gets its former access
// code (OperationCode_BACKUP) back before Download returns.
//
// The session's stop check (Session::set_stop_check) is asked between the
// steps: true stops the download there (a hook that runs aborts at its next
// send), the former access code is written back as above, and the report
// says `interrupted`.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configurator/dataset.h"
#include "configurator/session.h"

namespace vlk::configurator {

// Where a long job is: its phase ("pre-upload", "reading", ...), `done` of
// `total` steps (0 total: not counted), and what is being done: the
// variable or hook at hand, or, while a hook moves a table, the table
// ("StdLin", "DipTbl"; `done` its points). StepWords (progress.h) puts it
// in words.
using StepHandler =
    std::function<void(std::string_view phase, std::size_t done, std::size_t total, std::string_view what)>;

struct UploadReport {
  DataSet data_set;
  // Variables of the upload menu read (or brought by the hooks).
  std::size_t read = 0;
  // Variables the device would not give: name and the device's answer.
  std::vector<std::pair<std::string, std::string>> failures;
  // Variables of the menu no command reads (held in the host only).
  std::vector<std::string> host_only;
  // Access codes, not written into the data set.
  std::vector<std::string> withheld;
  // Hooks that aborted.
  std::vector<std::string> aborted_hooks;
};

// Online sessions only; connects first when it has not.
UploadReport Upload(Session& session, const StepHandler& step = {});

// One value of a data set that is not allowed.
struct DataSetIssue {
  std::string name;
  std::string what;
};

// A value as a data set holds it: a JSON number or string by the way the
// value travels (a float, a whole number, a string, a date).
nlohmann::json DataSetValue(Session& session, const std::string& name, const host::Variant& value);

// Puts the data set's values into the host and checks the form of each
// against its variable (computed with those values): a known name, the JSON
// type, a whole number within the size, a text that fits, a date. Ranges and
// entries are Download's to check (their rules may need values of the device
// the data set does not hold; an offline view of the set shows a value
// outside them as it is). Access codes are checked, not put into the host.
// Sends nothing; meant for a session that is not yet online.
std::vector<DataSetIssue> ValidateDataSet(Session& session, const DataSet& data_set);

// Why a data set is not for the device the session is connected to, or
// nothing.
std::optional<std::string> IdentityMismatch(const Identity& device, const DataSetDevice& data_set);

struct Difference {
  std::string name;
  std::string label;
  // Texts as shown (empty where a side has no value) and the values.
  std::string left_text, right_text;
  nlohmann::json left, right;
};

// One value a download will write: the device's value now and the data
// set's, as a person reads them (with the unit each is in: a length keeps
// the unit the device has now on the left and the set's on the right).
struct PlannedWrite {
  std::string name;
  std::string label;
  host::Variant from, to;
  std::string from_text, to_text;
  // Locked now: the download's own unlock lets it be written.
  bool needs_unlock = false;
};

// Why a value of the data set is not written.
enum class NotWrittenKind {
  ReadOnly,    // the device only reports it
  HostOnly,    // no command writes it, or only the download's own steps (tables)
  AccessCode,  // the device keeps its own
  NotNow,      // its conditions do not allow it under the set's values
};

struct NotWritten {
  std::string name;
  std::string label;
  NotWrittenKind kind = NotWrittenKind::ReadOnly;
  std::string why;
};

// What a download would do, found by reading only: the values it writes,
// in the order it writes them (unit variables first, so that the values
// after them are taken in the set's units), those the device holds
// already, and those it leaves and why.
struct DownloadPlan {
  // Values of the data set that are not allowed (range, entries): a
  // download of this plan writes nothing.
  bool empty() const { return writes.empty() && table_writes.empty(); }
  std::vector<DataSetIssue> invalid;
  std::vector<PlannedWrite> writes;
  // Stopped by the session's stop check before the plan was complete: a
  // download of it writes nothing and says `interrupted`.
  bool interrupted = false;
  // Points of the tables that differ from the device's: the download's own
  // steps (its hooks) write the tables as the set holds them.
  std::vector<PlannedWrite> table_writes;
  std::vector<std::string> already_held;
  std::vector<NotWritten> not_written;
  // Values the device would not give for the comparison: name and answer.
  std::vector<std::pair<std::string, std::string>> read_failures;
};

// Equal as the device holds them: the same bytes on the wire (a float to
// single precision, a string with its padding), where both can travel.
bool SameOnDevice(Session& session, const VariableView& v, const host::Variant& a, const host::Variant& b);

// Session: online, the data set's values in the host (ValidateDataSet found
// nothing). Sends reads only. InputError when the data set is of another
// device type or revision.
DownloadPlan PlanDownload(Session& session, const DataSet& data_set, const StepHandler& step = {});

// The plan as JSON: "writes" and "table_writes" (name, label, from, to as
// shown; writes also "needs_unlock"), "already_held" (names), "not_written"
// (name, label, kind: "read-only", "host only", "access code" or "not now",
// why), "read_failures" (name, error).
nlohmann::ordered_json DownloadPlanJson(const DownloadPlan& plan);

struct DownloadReport {
  // Values of the data set that are not allowed (range, entries): nothing
  // was written, and `stopped` says so.
  std::vector<DataSetIssue> invalid;
  std::vector<std::string> written;       // by ddhost, in order
  std::vector<std::string> already_held;  // the device had these values
  std::vector<std::string> written_by_hooks;
  std::vector<std::pair<std::string, std::string>> write_failures;  // name, the device's answer
  std::vector<std::pair<std::string, std::string>> not_written;     // name, why
  // Refused on the first pass and written on the second.
  std::vector<std::string> written_on_retry;
  // Set when the download stopped before its end: why, in plain words.
  std::optional<std::string> stopped;
  // Stopped by the session's stop check (`stopped` says when).
  bool interrupted = false;
  // The former access code was written back because a step failed.
  bool access_code_restored = false;
  std::optional<std::string> restore_failure;
  // Read-back: values that differ from the data set.
  std::vector<Difference> differences;
  std::vector<std::pair<std::string, std::string>> readback_failures;

  bool ok() const {
    return !stopped && write_failures.empty() && differences.empty() && readback_failures.empty() && !restore_failure;
  }
};

// Writes what `plan` (PlanDownload of the same set, in this session) says
// will change, between the download hooks. A value the device refuses on
// the first pass (a range or condition that a later value of the set
// widens) is tried once more after the rest.
DownloadReport Download(Session& session, const DataSet& data_set, const DownloadPlan& plan,
                        const StepHandler& step = {});
// PlanDownload, then Download of that plan.
DownloadReport Download(Session& session, const DataSet& data_set, const StepHandler& step = {});

struct DiffReport {
  std::vector<Difference> differences;
  std::size_t compared = 0;
  // Values that could not be compared: name and why (read failures).
  std::vector<std::pair<std::string, std::string>> problems;
  // Values left out: what the device measures or reports (they differ from
  // moment to moment), access codes, values held in the host only.
  std::vector<std::string> skipped;
};

// A data set against the device (online session).
DiffReport DiffWithDevice(Session& session, const DataSet& data_set);
// Two data sets (any session: values are not read).
DiffReport DiffDataSets(Session& session, const DataSet& left, const DataSet& right);

}  // namespace vlk::configurator
