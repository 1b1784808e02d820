// The web configurator's view of the device: menus, variables, edits, methods,
// tables, data sets, live values and status, as JSON documents for the page.
//
// A second face on ddhost's machinery: every value is read, checked, written
// and refreshed by a configurator::Session (post-read, post-edit and post-write
// actions, refresh relations, conditions computed with the device's values),
// methods run through it, and upload, download and comparison are cli's
// (cli/transfer.h). What is left here is the page's form of it all: item
// descriptions with their texts in every language of the description (the
// page picks one), the two tables as 32 points, the status bits, and the
// offline edit (a value into the host only, with its post-edit actions).
//
// A device the loaded description is not for (see configurator/universal.h)
// gets nothing from the description: every operation that needs it is
// refused (Conflict) with the one line that says why, before anything is
// sent; Identity carries that line, and Universal shows what the device
// tells through the universal commands instead.
//
// Values of the session live on between requests: a value read once is the
// host's until a write, a menu read (`read`) or an upload takes it from the
// device again; an offline edit changes the host's value. Access codes are
// never shown, only the access they give.
//
// Nothing here is thread-safe: the server calls one operation at a time (see
// server.h).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "configurator/dataset.h"
#include "configurator/device.h"
#include "configurator/find.h"
#include "configurator/history.h"
#include "configurator/session.h"
#include "configurator/tables.h"
#include "configurator/transfer.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"

namespace vlk::web {

using Json = nlohmann::ordered_json;

// What the client asked for is wrong (HTTP 400), names nothing (404), or the
// device would not do it as a whole (409: a download that stopped or whose
// values the device refused). A message that is itself a JSON object with an
// "error" goes to the page as it is, with its details.
class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class NotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class Conflict : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Progress and status as methods assign them, and other news for the page.
using EventSink = std::function<void(const std::string& type, const Json& data)>;
// Shows a prompt of a method run and waits for the user: true acknowledged.
using PromptHandler = std::function<bool(const std::string& text)>;

// The two 32-point tables, as the API names them ("lin", "dip").
using configurator::TableKind;
std::optional<TableKind> ParseTableKind(const std::string& text);

class Device {
 public:
  // Works through `session`, which it attaches to `link` (online from then
  // on). The session outlives the device.
  Device(configurator::Session& session, std::shared_ptr<refhost::HartLink> link);
  // The same over an open device whose simulated transmitter's state file is
  // held only while an operation runs (Begin, End), so that other commands
  // can work on the same device meanwhile. `device` outlives this.
  Device(configurator::Session& session, configurator::Device& device);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Where news go (progress of runs, transfers).
  void set_events(EventSink sink) { events_ = std::move(sink); }
  // Who answers prompts; without one a prompt is cancelled.
  void set_prompt(PromptHandler handler) { prompt_ = std::move(handler); }

  // Around every operation, one at a time (the server calls them): Begin
  // holds the simulated transmitter's state file, waiting up to `wait`
  // (configurator::DeviceBusy after); when another program changed the
  // state meanwhile, every value is read anew and the page hears of it
  // (event "device", {"changed": "elsewhere"}). End tells the page what the
  // device's replies reported since Begin, a restart ("restart") or a change
  // of its configuration ("configuration"), after which the values the host
  // holds are read anew when next needed; and saves the state and lets the
  // file go (a save that fails is said as an event {"error": ...}: End
  // throws nothing).
  void Begin(std::chrono::milliseconds wait);
  void End();

  // Connects (command 0, with the post-read actions of its reply for a
  // device the description is for); the identity.
  Json Connect();
  Json Identity();

  // The universal view of the device (configurator::ReadUniversal), and a
  // write of one of its texts (tag, descriptor, date, message, long_tag).
  Json Universal();
  Json UniversalWrite(const std::string& name, const Json& value);

  // A menu with its entries. `read`: the variables are read from the device
  // again first (the online tree); otherwise the host's values are shown.
  // Variables that are not valid now are left out; methods that are not
  // are marked ("valid": false) with the condition in words in `lang`.
  // `offline`: under the offline values (see OfflineDataSet).
  Json Menu(const std::string& name, bool read, const std::string& lang = "en", bool offline = false);
  // One variable as the page shows it (description, value, unit, lock); a
  // value the session does not hold yet is read from the device.
  Json Variable(const std::string& name);
  // Reads the variables from the device (post-read actions too); returns
  // them as Variable does, with "error" where the device did not answer.
  // Each name once, and no more names than the description has variables.
  Json Read(const std::vector<std::string>& names);
  // Writes one value (as the page sent it: a number, or text for strings
  // and dates) the session's way, see configurator::Session::Write. `offline`: into
  // the host only, after the same permission and check, with its post-edit
  // actions. Returns {"variable": ..., "refreshed": [...]}, refreshed the
  // variables the refresh relations read again.
  Json Write(const std::string& name, const Json& value, bool offline);
  // Writes several values in one batch: every one checked (permission,
  // type, range) before the first is written, then each the session's way;
  // what they replaced is kept for undo as one batch ("page").
  Json WriteMany(const Json& values);
  // The batches of writes kept for this device, newest first, and the last
  // one written back (configurator/history.h).
  // Labels and entries in `lang` (empty: the session's language).
  Json History(const std::string& lang = {});
  // The device's report as HTML (configurator/report.h); both tables are
  // read from the device for it.
  // The report in `lang` (empty: the session's language): HTML, or the
  // PDF's bytes with `pdf`; `name` gets the file name it is offered as.
  std::string Report(const std::string& lang = {}, bool pdf = false, std::string* name = nullptr);
  Json Undo();
  Json Unlock(const Json& code);
  Json Lock();

  // A method's label, help and validity; when it is not valid, the
  // condition in words in `lang`.
  Json Method(const std::string& name, const std::string& lang = "en");
  // Runs a method; progress goes to the events as it is assigned. Values
  // the host holds are read anew afterwards, when next needed.
  Json RunMethod(const std::string& name);

  // The table as the host holds it, and read from / written to the device.
  Json Table(TableKind kind);
  Json ReadTable(TableKind kind);
  Json WriteTable(TableKind kind, const Json& points);

  // Data sets, the files of ddhost upload / download / diff.
  Json Upload();
  // What a download of the data set would write and leave, reading only.
  // Labels, values and reasons in `lang` (empty: the session's language).
  Json PlanDownload(const Json& dataset, const std::string& lang = {});
  Json Download(const Json& dataset);
  Json Compare(const Json& dataset);
  // The offline values (those the host holds) as a data set of this device,
  // with the file name it is saved under; nothing is read from the device.
  Json OfflineDataSet();
  // Puts a data set's values into the host for offline work, each checked
  // for its form; the device is not written.
  Json LoadOffline(const Json& dataset);

  // Live values of the observe menu, read from the device.
  Json Observe();
  // The device's status (configurator/status.h, summary in `lang`) and the
  // primary variable, read from the device.
  Json Status(const std::string& lang = "en");
  // Variables, methods and menus whose names, labels or helps hold `text`,
  // each with where the menus show it; variables with their value.
  Json Find(const std::string& text);
  // The configurator's own words in `lang`, and the languages there are.
  static Json Words(const std::string& lang);

  configurator::Session& session() { return session_; }
  refhost::Host& host() { return session_.host(); }

 private:
  class KeptValues;
  struct Listening;
  void Listen();
  void Emit(const std::string& type, const Json& data);
  void RequireVariable(const std::string& name);
  // Conflict with the mismatch line when the description is not for the
  // device.
  void RequireDescription();
  // The page's form of a variable the session describes, with `value`.
  Json Shown(const configurator::VariableView& v, const host::Variant& value);
  Json Shown(const std::string& name);
  host::Variant ShownValue(const std::string& name);
  // Reads the variable from the device when it lives there; shown as Shown
  // does, with "error" when the device did not answer.
  Json ReadShown(const std::string& name);
  // The description's text of the entry of `unit_variable` its value names,
  // in every language.
  std::string UnitText(const configurator::VariableView& v, const Json& description);
  host::Variant FromJson(const configurator::VariableView& v, const Json& value);
  configurator::DataSet CheckedDataSet(const Json& dataset);
  std::pair<std::string, std::vector<configurator::HistoryBatch>> LoadHistory();
  std::string StatusText(TableKind kind, std::int64_t code);
  // RunMethod within a record the caller began (Session::BeginMethodRecord):
  // what the method replaced goes into the device's history.
  Json RunRecorded(const std::string& name);
  configurator::StepHandler Steps(const std::string& what);
  // The description's items, found once.
  const configurator::ItemIndex& Index();

  configurator::Session& session_;
  // The open device whose state file is held only while working, if any.
  configurator::Device* held_ = nullptr;
  // The offline values: edited offline or loaded from a set. The host holds
  // them beside the device's values, and a read of the device replaces them
  // there, so they are put back before offline work.
  std::map<std::string, host::Variant> offline_;
  // They are kept in the state folder between runs: read at the first
  // offline work, written after every change.
  bool offline_read_ = false;
  void PutOfflineBack();
  // Why the offline values could not be kept, or nothing.
  std::optional<std::string> KeepOffline();
  std::shared_ptr<refhost::HartLink> link_;
  // The link's status news when Begin and the last status read looked.
  refhost::HartLink::StatusNews begun_, status_seen_;
  std::unique_ptr<configurator::ItemIndex> index_;
  EventSink events_;
  PromptHandler prompt_;
  Json identity_;
  std::size_t variable_count_ = 0;
};

}  // namespace vlk::web
