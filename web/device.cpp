/*
 * Answers the web page's requests against one device session. The public methods first check that
 * the loaded description fits the device, then read, write, run methods or move data sets through
 * configurator::Session and return JSON for the page. A refusal is thrown as BadRequest, NotFound
 * or Conflict with a JSON body. Begin and End bracket a request: they make the session forget the
 * host's values when the device restarted, changed its configuration or was changed by another
 * program, and then emit a "device" event. Progress, method and transfer events reach the events_
 * callback through Emit. Offline edits live in offline_, are read from the state file lazily by
 * PutOfflineBack and written back by KeepOffline.
 */
#include "web/device.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "configurator/batch.h"
#include "configurator/history.h"
#include "configurator/messages.h"
#include "configurator/methods.h"
#include "configurator/observe.h"
#include "configurator/offline.h"
#include "configurator/progress.h"
#include "configurator/report.h"
#include "configurator/status.h"
#include "configurator/universal.h"
#include "configurator/value.h"
#include "refhost/export.h"

namespace vlk::web {
namespace {

// How often the page reads the status when the description does not say.
constexpr int kRefreshSeconds = 5;

// The unlock level an access code opens ("user", "service", "debug"), else
// "locked" (no level, a wrong code, a device locked by itself).
std::string LevelName(const host::Variant& code) {
  // as_int gives an optional. A non-integer value, or a code no level lists, gives "locked";
  // otherwise the first level whose code matches decides.
  const auto v = code.as_int();
  for (const auto& level : configurator::UnlockLevels())
    if (v && *v == level.code) return std::string(level.name);
  return "locked";
}

using configurator::PointName;

// The session's texts in `lang` while it lives (empty: as they are).
class InLanguage {
 public:
  // The current language is remembered even when `lang` is empty, so the destructor then restores
  // what was already set.
  InLanguage(configurator::Session& s, const std::string& lang) : s_(s), was_(s.lang()) {
    if (!lang.empty()) s_.set_lang(lang);
  }
  ~InLanguage() { s_.set_lang(was_); }
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;

 private:
  configurator::Session& s_;
  std::string was_;
};

// Json and nlohmann::json cross only by serialising and parsing again. Invalid UTF-8 in a string
// is replaced instead of making dump throw.
Json Ordered(const nlohmann::json& j) {
  return Json::parse(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}
nlohmann::json Plain(const Json& j) {
  return nlohmann::json::parse(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Turns name/text pairs into [{name, <key>: text}], with the key chosen by the caller, for example
// "error" or "why".
Json Pairs(const std::vector<std::pair<std::string, std::string>>& v, const char* key) {
  Json a = Json::array();
  for (const auto& [name, what] : v) a.push_back(Json{{"name", name}, {key, what}});
  return a;
}

// Refused before anything was written: what is wrong with which values.
BadRequest NotDownloaded(const std::vector<configurator::DataSetIssue>& issues, std::string_view what = "downloaded") {
  Json problems = Json::array();
  for (const auto& i : issues) problems.push_back(Json{{"name", i.name}, {"problem", i.what}});
  const Json j{{"error", fmt::format("the data set was not {}: {} value(s) cannot be written", what, issues.size())},
               {"problems", problems}};
  return BadRequest(j.dump());
}

// What is wrong with a value given for an access code, without the value.
std::string AccessCodeProblem(const configurator::VariableView& v) {
  // The range is named only when both limits are known. The value given is never echoed, so an
  // access code typed in does not show up in the error.
  if (v.type.min && v.type.max)
    return fmt::format("an access code is a whole number from {} to {}", *v.type.min, *v.type.max);
  return "that is no access code of this device";
}

}  // namespace

// Only the exact texts "lin" and "dip" map; any other text, including an empty one or one in other
// case, gives nullopt.
std::optional<TableKind> ParseTableKind(const std::string& text) {
  if (text == "lin") return TableKind::Linearisation;
  if (text == "dip") return TableKind::Dip;
  return std::nullopt;
}

// Host values of a data set's variables as they were before a download,
// put back when it is done, but for those the device took: checking the
// data set puts its values into the host, and what the device did not take
// must not stay there.
class Device::KeptValues {
 public:
  // Only names the description knows as variables are kept, each with its current host value and
  // whether the session already knew it.
  KeptValues(configurator::Session& s, const configurator::DataSet& ds) : s_(s) {
    for (const auto& [name, j] : ds.values)
      if (s.IsVariable(name)) was_.push_back({name, s.host().Value(name), s.Known(name)});
  }
  ~KeptValues() {
    for (const auto& w : was_) {
      // A name marked Taken keeps what the download or load put into the host.
      if (taken_.contains(w.name)) continue;
      // Restoring is best effort: a failing SetValue is swallowed so that the destructor never
      // throws and the remaining names are still restored.
      try {
        s_.host().SetValue(w.name, w.value);
      } catch (const std::exception&) {
      }
      // A value the session did not know before is forgotten again, so it is read from the device
      // when next needed instead of standing as known.
      if (!w.known) s_.Forget(w.name);
    }
  }
  KeptValues(const KeptValues&) = delete;
  KeptValues& operator=(const KeptValues&) = delete;
  void Taken(const std::string& name) { taken_.insert(name); }

 private:
  struct Was {
    std::string name;
    host::Variant value;
    bool known;
  };
  configurator::Session& s_;
  std::vector<Was> was_;
  std::set<std::string> taken_;
};

// cli's transfers report the methods' progress as their own steps and take
// the session's progress handler away when they end: it is given back.
struct Device::Listening {
  Device& device;
  // Reinstalls the Device's progress handler when the scope ends, also when a transfer throws.
  ~Listening() { device.Listen(); }
};

// Delegates to the link constructor first, so held_ is set only after the session is attached and
// listening.
Device::Device(configurator::Session& session, configurator::Device& device) : Device(session, device.link()) {
  held_ = &device;
}

Device::Device(configurator::Session& session, std::shared_ptr<refhost::HartLink> link)
    : session_(session), link_(link) {
  session_.Attach(std::move(link));
  // The handler captures this and answers false while no prompt_ is set. The destructor clears it,
  // since the session can outlive this Device.
  session_.set_prompt_handler([this](const std::string& text) { return prompt_ ? prompt_(text) : false; });
  Listen();
  identity_ = refhost::IdentityJson(host().kernel_information());
  // The per-request baseline and the status baseline both start from the link's counters as they
  // stand at construction.
  begun_ = status_seen_ = link_->status_news();
}

void Device::Begin(std::chrono::milliseconds wait) {
  // Only a device this program holds is checked. When Hold reports a change made elsewhere, every
  // host value is forgotten before the request runs.
  if (held_ && held_->Hold(wait)) {
    // Another program changed the device: nothing the host holds is sure.
    session_.ForgetAll();
    Emit("device", Json{{"changed", "elsewhere"}});
  }
  begun_ = link_->status_news();
}

void Device::End() {
  const auto& now = link_->status_news();
  // The counters are compared against the baseline taken by Begin, and restart is tested first. A
  // cold-start count going from 3 to 4 reports "restart" even if the configuration count rose too.
  const bool restarted = now.cold_starts > begun_.cold_starts;
  if (restarted || now.config_changes > begun_.config_changes) {
    // What the host holds may be old now: read anew when next needed.
    session_.ForgetAll();
    Emit("device", Json{{"changed", restarted ? "restart" : "configuration"}});
  }
  // The baseline moves on even when nothing changed, so the next End sees only what happened after
  // this request.
  begun_ = now;
  if (!held_) return;
  try {
    // A failing Release becomes a "device" event instead of an exception, so End does not throw
    // from here.
    held_->Release();
  } catch (const std::exception& e) {
    // The state stays in this program; the next save may do better.
    Emit("device", Json{{"error", std::string("the device's state was not saved: ") + e.what()}});
  }
}

Device::~Device() {
  // Both handlers capture this; they are cleared so the session never calls into a destroyed
  // Device.
  session_.set_progress_handler({});
  session_.set_prompt_handler({});
}

void Device::Listen() {
  session_.set_progress_handler([this](const configurator::MethodProgress& p) {
    const auto words = configurator::ProgressWords(p).Json();
    // A variable whose name starts with "ProgressCallback_" goes out as a "progress" event; every
    // other one goes out as "status", carrying the status text.
    if (p.variable.starts_with("ProgressCallback_"))
      Emit("progress", Json{{"variable", p.variable}, {"value", p.value}, {"words", words}});
    else
      Emit("status", Json{{"variable", p.variable}, {"value", p.value}, {"text", p.status}, {"words", words}});
  });
}

void Device::Emit(const std::string& type, const Json& data) {
  // Without an events_ callback, every event is dropped.
  if (events_) events_(type, data);
}

configurator::StepHandler Device::Steps(const std::string& what) {
  // The handler captures this and `what` by value, so it must not outlive the Device. Each call
  // emits one "transfer" event with the phase, the counts and their words.
  return [this, what](std::string_view phase, std::size_t done, std::size_t total, std::string_view text) {
    Emit("transfer", Json{{"what", what},
                          {"phase", std::string(phase)},
                          {"done", done},
                          {"total", total},
                          {"text", std::string(text)},
                          {"words", configurator::StepWords(phase, done, total, text).Json()}});
  };
}

void Device::RequireVariable(const std::string& name) {
  RequireDescription();
  // The description is checked first, so a description that does not fit is reported as 409 before
  // an unknown name is reported as 404.
  if (!session_.IsVariable(name)) throw NotFound("no variable named '" + name + "'");
}

void Device::RequireDescription() {
  // The Conflict body carries "mismatch": true so the page can tell this refusal from the others.
  if (const auto& line = session_.Mismatch()) throw Conflict(Json{{"error", *line}, {"mismatch", true}}.dump());
}

// The value the page may show: the device's as a reply carried it in this
// connection, or one the host keeps (a value held in the host only, an
// offline edit); none otherwise.
host::Variant Device::ShownValue(const std::string& name) {
  // A device variable the session has not read in this connection gives an empty Variant, which
  // Shown turns into a null value; a host-only variable gives what the host holds.
  if (session_.Known(name) || !session_.OnDevice(name)) return host().Value(name);
  return {};
}

// ---- Values ----

Json Device::Shown(const configurator::VariableView& v, const host::Variant& value) {
  Json j;
  {
    // The description with the texts of every language, computed under the
    // values the session has just made sure of.
    refhost::CallLog::Pause pause(host().log());
    // The description is computed with a CallLog::Pause on the host's log in scope, and before the
    // value, error and permission keys are added on top of it.
    j = refhost::VariableJson(v.name, *host().ComputeVariable(v.name), v.valid);
  }
  // An access code never puts its value into the JSON: "value" is null, and only the access text
  // and the level key go out.
  if (v.access_code) {
    j["value"] = nullptr;
    j["access"] = configurator::AccessText(value);
    // The level by its key, for the page's own words ("locked" for any
    // code that opens none).
    j["access_level"] = LevelName(value);
  } else {
    j["value"] = value.empty() ? Json(nullptr) : refhost::ValueJson(value);
  }
  // A read failure the session has recorded goes out as "error" next to whatever value is shown.
  if (auto failure = session_.ReadFailure(v.name)) j["error"] = *failure;
  const auto permission = session_.Permission(v);
  j["writable"] = permission.allowed;
  // "unlock_level" appears only when the session names the level that would allow writing.
  if (permission.level) j["unlock_level"] = *permission.level;
  const auto unit = UnitText(v, j);
  if (!unit.empty()) j["unit"] = unit;
  if (configurator::StartsProcedure(v.name)) j["procedure"] = true;
  // Packed ASCII holds upper case only: the page converts as it is typed.
  if (v.on_device) try {
      // Asked only for device variables. Any exception from the wire type lookup just leaves
      // "packed_ascii" out.
      if (session_.WireType(v.name).kind == hart::WireKind::PackedAscii) j["packed_ascii"] = true;
    } catch (const std::exception&) {
    }
  return j;
}

Json Device::Shown(const std::string& name) {
  RequireVariable(name);
  const auto v = session_.Describe(name);
  return Shown(v, v.value);
}

std::string Device::UnitText(const configurator::VariableView& v, const Json& description) {
  // A constant unit in the description wins. Otherwise the unit variable's current host value is
  // matched against its enumeration; no match, or a non-integer value, gives an empty text.
  std::string unit = description.value("constant_unit", std::string());
  if (!unit.empty() || v.unit_variable.empty() || !session_.IsVariable(v.unit_variable)) return unit;
  // The session has read the unit variable to describe `v`.
  const auto u = session_.Describe(v.unit_variable, false);
  const auto code = host().Value(v.unit_variable).as_int();
  for (const auto& e : u.type.entries)
    if (code && e.value == *code) return e.text;
  return {};
}

host::Variant Device::FromJson(const configurator::VariableView& v, const Json& value) {
  // For an access code the parser's error is replaced with the generic problem text, so the value
  // typed is not repeated back.
  auto parsed = configurator::ValueFromJson(v.type, Plain(value));
  if (!parsed.value) throw BadRequest(v.name + ": " + (v.access_code ? AccessCodeProblem(v) : parsed.error));
  return *parsed.value;
}

Json Device::Connect() {
  session_.Connect();
  return Identity();
}

Json Device::Identity() {
  Json j = identity_;
  const auto& mismatch = session_.Mismatch();
  // Both keys come from the same optional: a fitting description gives true and null.
  j["description_fits"] = !mismatch;
  j["mismatch"] = mismatch ? Json(*mismatch) : Json(nullptr);
  if (const auto& id = session_.device_identity())
    j["device_identity"] = configurator::IdentityJson(*id, session_.code_tables());
  Json dev = Json::object();
  if (!mismatch) {
    // With a fitting description the four values come through session Value, which may read the
    // device. Otherwise they come from the identity the connection reported, and the tag is left
    // out.
    for (const char* name : {"tag", "device_id", "software_revision", "hardware_revision"})
      if (session_.IsVariable(name)) {
        const auto value = session_.Value(name);
        dev[name] = value.empty() ? Json(nullptr) : refhost::ValueJson(value);
      }
  } else if (const auto& id = session_.device_identity()) {
    dev["device_id"] = id->device_id;
    dev["software_revision"] = id->software_revision;
    dev["hardware_revision"] = id->hardware_revision;
  }
  j["connected"] = dev;
  // A read that throws DeviceError falls back to the value the host holds, so the access level can
  // still be given.
  auto value = [&](const std::string& name) {
    try {
      return session_.Value(name);
    } catch (const refhost::DeviceError&) {
      return host().Value(name);
    }
  };
  // A description that does not fit is always reported as "locked", without reading the access
  // variable.
  j["access"] = mismatch ? std::string("locked") : LevelName(value(std::string(configurator::kAccessVariable)));
  // How often the page reads the status: the description's refresh of
  // dynamic values where it sets one.
  const auto refresh =
      session_.IsVariable("__VLK__DynAvailTime") ? host().Value("__VLK__DynAvailTime").as_int().value_or(0) : 0;
  // The description's refresh is used only when it is positive. Zero, a negative or non-integer
  // value, or a missing variable give kRefreshSeconds.
  j["refresh_seconds"] = refresh > 0 ? refresh : kRefreshSeconds;
  return j;
}

Json Device::Universal() {
  const auto& tables = session_.code_tables();
  // Reads straight through the link's master with the code tables and not through the description,
  // so it also works when the description does not fit; whether it fits is reported next to the
  // rows.
  const auto view = configurator::ReadUniversal(session_.link()->master(), tables);
  Json j = view.Json();
  j["identity"] = configurator::IdentityJson(view.identity, tables);
  Json rows = Json::array();
  for (const auto& [label, text] : configurator::IdentityRows(view.identity, tables))
    rows.push_back(Json{{"label", label}, {"text", text}});
  j["identity_rows"] = rows;
  Json parts = Json::array();
  for (const auto& p : view.parts) {
    Json part{{"command", p.command}, {"title", p.title}, {"error", p.error ? Json(*p.error) : Json(nullptr)}};
    Json prow = Json::array();
    for (const auto& [label, text] : p.rows) prow.push_back(Json{{"label", label}, {"text", text}});
    part["rows"] = prow;
    parts.push_back(std::move(part));
  }
  j["rows"] = parts;
  j["description_fits"] = !session_.Mismatch();
  return j;
}

Json Device::UniversalWrite(const std::string& name, const Json& value) {
  // Only a JSON string is accepted, whatever the universal item holds.
  if (!value.is_string()) throw BadRequest(name + ": the value is a text");
  std::string echo, note;
  try {
    // InputError becomes 400 and Refused 409; any other exception propagates unchanged. `note` is
    // filled by the write when it has something to add.
    echo = configurator::WriteUniversal(session_.link()->master(), name, value.get<std::string>(), &note);
  } catch (const configurator::InputError& e) {
    throw BadRequest(e.what());
  } catch (const configurator::Refused& e) {
    throw Conflict(Json{{"error", e.what()}}.dump());
  }
  // The host's copy of the text is the device's no more.
  if (session_.IsVariable(name)) session_.Forget(name);
  Json j{{"name", name}, {"value", echo}};
  if (!note.empty()) j["note"] = note;
  return j;
}

void Device::PutOfflineBack() {
  // The state file is read at most once per Device. A failed read throws before offline_read_ is
  // set, so the next call tries again; later calls only push offline_ into the host.
  if (!offline_read_) {
    if (!session_.identity()) session_.Connect();
    if (const auto path = configurator::OfflineValuesPath(*session_.identity())) {
      try {
        // What this run holds already goes before what was kept.
        auto kept = configurator::ReadOfflineValues(session_, *path);
        // merge moves over only the names offline_ lacks, so an edit made in this run wins over
        // the one that was kept.
        offline_.merge(kept);
      } catch (const std::runtime_error& e) {
        // Left as it is: the user decides what becomes of it.
        throw Conflict(Json{{"error", std::string(e.what()) + " (move it away to start anew)"}}.dump());
      }
    }
    offline_read_ = true;
  }
  // Every offline value, kept or new, is put into the host on each call, so descriptions and
  // checks see the offline state.
  for (const auto& [name, value] : offline_) session_.SetHostValue(name, value);
}

std::optional<std::string> Device::KeepOffline() {
  // Called only from the offline Write path and from LoadOffline, both after PutOfflineBack or
  // CheckedDataSet, which connect when no identity is held.
  const auto path = configurator::OfflineValuesPath(*session_.identity());
  // Problems come back as text instead of being thrown, so the edit itself still succeeds and the
  // page gets a "keep_error".
  if (!path) return "neither XDG_STATE_HOME nor HOME is set: the offline values last until ddhost serve ends";
  try {
    configurator::WriteOfflineValues(session_, *path, offline_);
  } catch (const std::exception& e) {
    return std::string("the offline values are not kept beyond this run: ") + e.what();
  }
  return std::nullopt;
}

Json Device::Menu(const std::string& name, bool read, const std::string& lang, bool offline) {
  RequireDescription();
  // Offline values go into the host before the menu is described, so validity and the values shown
  // follow the offline edits.
  if (offline) PutOfflineBack();
  if (session_.KindOf(name) != host::ItemKind::Menu) throw NotFound("no menu named '" + name + "'");
  const auto menu = session_.DescribeMenu(name);
  // Forgetting each variable of the menu makes the Value calls below read it from the device.
  if (read) {
    // Taken from the device again, each command once, with the post-read
    // actions of what it brings.
    for (const auto& e : menu.entries)
      if (e.kind == host::ItemKind::Variable && session_.IsVariable(e.name)) session_.Forget(e.name);
  }
  Json label;
  {
    refhost::CallLog::Pause pause(host().log());
    label = refhost::MenuJson(name, *host().ComputeMenu(name)).value("label", std::string());
  }
  Json out{{"name", name}, {"label", label}, {"entries", Json::array()}};
  for (const auto& e : menu.entries) {
    Json entry{{"ref", e.name}, {"kind", static_cast<int>(e.kind)}, {"read_only", e.read_only}};
    switch (e.kind) {
      case host::ItemKind::Variable: {
        // A variable entry the description does not know, or one not valid now, is left out of
        // "entries" altogether.
        if (!session_.IsVariable(e.name)) continue;
        const auto v = session_.Describe(e.name, false);
        if (!v.valid) continue;  // not valid now: hidden
        // With `read`, device variables are read now; otherwise the page gets what ShownValue
        // allows, which may be null.
        host::Variant value = read && v.on_device ? session_.Value(e.name) : ShownValue(e.name);
        if (auto failure = session_.ReadFailure(e.name)) entry["error"] = *failure;
        Json var = Shown(v, value);
        // The menu's read-only mark overrides the permission Shown computed.
        if (e.read_only) var["writable"] = false;
        entry["label"] = var.value("label", e.name);
        entry["variable"] = std::move(var);
        break;
      }
      case host::ItemKind::Menu: {
        refhost::CallLog::Pause pause(host().log());
        entry["label"] = host().ComputeMenu(e.name)->Label();
        break;
      }
      case host::ItemKind::Method: {
        // One that is not valid now is there, said so, with the condition.
        const auto m = session_.DescribeMethod(e.name);
        // A method that is not valid now stays in the list with "valid": false and its condition
        // in `lang`.
        if (!m.valid) {
          entry["valid"] = false;
          entry["condition"] = configurator::Availability(session_, e.name, lang).condition;
        }
        refhost::CallLog::Pause pause(host().log());
        const auto text = host().ComputeMethod(e.name)->Label();
        // An empty method label falls back to the method's name.
        entry["label"] = text.empty() ? e.name : text;
        break;
      }
      // Any other kind of entry is listed with its name as its label.
      default: entry["label"] = e.name;
    }
    out["entries"].push_back(std::move(entry));
  }
  return out;
}

Json Device::Variable(const std::string& name) {
  return Shown(name);
}

Json Device::Read(const std::vector<std::string>& names) {
  // At most every variable once: the work a read asks for is bounded by
  // the description, not by the request.
  if (!variable_count_) variable_count_ = session_.Variables().size();
  // With 400 variables in the description, 401 names are refused before any check or read.
  if (names.size() > variable_count_)
    throw BadRequest(
        fmt::format("{} names, more than the description has variables ({})", names.size(), variable_count_));
  std::set<std::string_view> seen;
  // Size, then duplicates, then every name's existence is checked before the first read, so an
  // unknown name costs no device traffic.
  for (const auto& name : names)
    if (!seen.insert(name).second) throw BadRequest("\"" + name + "\" is named twice");
  for (const auto& name : names) RequireVariable(name);
  Json out = Json::array();
  for (const auto& name : names) out.push_back(ReadShown(name));
  return out;
}

Json Device::ReadShown(const std::string& name) {
  const auto v = session_.Describe(name, false);
  // Starts from the host value; a device variable is replaced by a fresh read. A DeviceError
  // empties the value and keeps its message, so one failing read does not fail the whole list.
  host::Variant value = host().Value(name);
  Json error;
  if (v.on_device) {
    try {
      value = session_.Read(name);
    } catch (const refhost::DeviceError& e) {
      error = e.what();
      value = host::Variant();
    }
  }
  Json j = Shown(v, value);
  // The read's own message replaces any "error" Shown took from the session.
  if (!error.is_null()) j["error"] = error;
  return j;
}

Json Device::Write(const std::string& name, const Json& value, bool offline) {
  RequireVariable(name);
  const auto v = session_.Describe(name, false);
  // The value is parsed before anything is written, so a malformed value leaves both the host and
  // the device untouched.
  const host::Variant given = FromJson(v, value);
  Json refreshed = Json::array();
  std::optional<std::string> history_error, keep_error;
  try {
    // The offline path repeats a write's checks without the device: permission, value check, host
    // value, offline_, post-edit actions in order, then the state file. A refusal throws Refused,
    // which propagates.
    if (offline) {
      PutOfflineBack();
      // ddhost's edit without the write command and what follows it.
      const auto permission = session_.Permission(v);
      if (!permission.allowed) throw configurator::Refused(v.label + " (" + name + "): " + permission.reason);
      if (auto problem = session_.Check(v, given)) throw configurator::InputError(*problem);
      session_.SetHostValue(name, given);
      offline_[name] = given;
      for (const auto& method : v.post_edit) session_.RunAction(method, name);
      keep_error = KeepOffline();
    } else {
      const auto r = session_.Write(name, given);
      // History is recorded only when the value changed and HistoryValueOf gives an entry. A
      // failing RecordBatch returns text, which is reported and not thrown.
      if (!(r.before == r.after))
        if (auto h = configurator::HistoryValueOf(session_, v, r.before, r.after))
          history_error = configurator::RecordBatch(session_, "page", {*h});
      // Failed rereads are looked up by name, so each refreshed variable carries its own error.
      std::map<std::string, std::string> failed(r.reread_failures.begin(), r.reread_failures.end());
      for (const auto& x : r.reread) {
        Json j = Shown(session_.Describe(x, false), ShownValue(x));
        if (auto it = failed.find(x); it != failed.end()) j["error"] = it->second;
        refreshed.push_back(std::move(j));
      }
    }
  } catch (const configurator::InputError& e) {
    // An InputError from either path becomes 400; an access code's reply never echoes the value.
    throw BadRequest(name + ": " + (v.access_code ? AccessCodeProblem(v) : std::string(e.what())));
  }
  // The written variable is described again after the write, so its permission and value reflect
  // the new state.
  Json j{{"variable", Shown(name)}, {"refreshed", refreshed}};
  if (history_error) j["history_error"] = *history_error;
  if (keep_error) j["keep_error"] = *keep_error;
  return j;
}

Json Device::WriteMany(const Json& values) {
  // An empty list is refused as well as a non-list.
  if (!values.is_array() || values.empty()) throw BadRequest("\"values\" is a list of {\"name\", \"value\"}");
  // Every value checked under the device's state before the first write;
  // unit variables go first, and a value in a unit the batch changes is
  // checked in that unit.
  std::vector<std::string> names;
  for (const auto& item : values) {
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string() || !item.contains("value"))
      throw BadRequest("\"values\" is a list of {\"name\", \"value\"}");
    names.push_back(item["name"]);
    // Every name must exist before any value is parsed.
    RequireVariable(names.back());
  }
  // In writing order: the names, the values given, and what each held
  // before the first write.
  std::vector<std::string> ordered;
  std::vector<host::Variant> given;
  std::vector<std::pair<host::Variant, std::string>> former;
  // BatchOrder returns indexes into `names`, and values[i] uses the same index, so each name stays
  // paired with its own value. The former value and its text with unit are taken before any write.
  for (const auto i : configurator::BatchOrder(session_, names)) {
    const auto v = session_.Describe(names[i]);
    ordered.push_back(names[i]);
    given.push_back(FromJson(v, values[i]["value"]));
    former.emplace_back(v.value, session_.ValueWithUnit(v, v.value));
  }
  // The callback runs for each value in writing order. A refused permission throws Refused and a
  // failed check throws BadRequest, so nothing is written unless every value passes.
  configurator::CheckInOrder(session_, ordered, given, [&](std::size_t i, const configurator::VariableView& v) {
    const auto permission = session_.Permission(v);
    if (!permission.allowed) throw configurator::Refused(v.label + " (" + v.name + "): " + permission.reason);
    if (auto problem = session_.Check(v, given[i]))
      throw BadRequest(v.name + ": " + (v.access_code ? AccessCodeProblem(v) : *problem));
  });
  // Written in order the host's way; what they replaced is kept as one
  // batch, also when a later write fails.
  std::vector<configurator::HistoryValue> replaced;
  Json written = Json::array(), refreshed = Json::array();
  std::set<std::string> reread;
  // On any exception the batch written so far is recorded and the exception rethrown, so writes
  // done before a failure can still be undone.
  auto keep = [&] { return configurator::RecordBatch(session_, "page", replaced); };
  try {
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      const auto r = session_.Write(ordered[i], given[i]);
      configurator::AddReplaced(session_, replaced, session_.Describe(ordered[i], false), former[i].first,
                                former[i].second, r);
      written.push_back(Shown(ordered[i]));
      // A variable reread by several writes is reported once, the first time it appears, with the
      // host's value.
      for (const auto& x : r.reread)
        if (reread.insert(x).second) refreshed.push_back(Shown(session_.Describe(x, false), host().Value(x)));
    }
  } catch (...) {
    keep();
    throw;
  }
  Json j{{"written", written}, {"refreshed", refreshed}};
  // A failing RecordBatch is reported as "history_error"; the writes stand.
  if (auto problem = keep()) j["history_error"] = *problem;
  return j;
}

std::pair<std::string, std::vector<configurator::HistoryBatch>> Device::LoadHistory() {
  if (!session_.identity()) session_.Connect();
  const auto path = configurator::HistoryPath(*session_.identity());
  // Without a state folder there is no history file, which is reported as 409.
  if (!path) throw Conflict(Json{{"error", "there is no state folder (XDG_STATE_HOME, HOME): no history"}}.dump());
  try {
    // A history file that cannot be read is reported as 409 with the reader's message.
    return {*path, configurator::ReadHistory(*path)};
  } catch (const std::runtime_error& e) {
    throw Conflict(Json{{"error", e.what()}}.dump());
  }
}

std::string Device::Report(const std::string& lang, bool pdf, std::string* name) {
  // The language is put back when the report returns or throws.
  InLanguage in_language(session_, lang);
  const auto report = configurator::BuildReport(session_);
  // The table methods the report ran leave the host's values behind: read
  // anew when next needed.
  session_.ForgetAll();
  // The file name is produced only when the caller passes somewhere to put it.
  if (name) *name = configurator::NameFromTag(report.tag, configurator::UtcNow()) + (pdf ? ".pdf" : ".html");
  return pdf ? configurator::ReportPdf(report) : configurator::ReportHtml(report);
}

Json Device::History(const std::string& lang) {
  InLanguage in_language(session_, lang);
  auto [path, batches] = LoadHistory();
  Json out = Json::array();
  // Batches are stored oldest first; the page gets the newest first.
  for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
    configurator::InSessionLanguage(session_, *it);
    Json b = configurator::HistoryBatchJson(*it);
    // "method_label" is added only while the recorded method is still a method of the description.
    if (!it->method.empty() && session_.KindOf(it->method) == host::ItemKind::Method)
      b["method_label"] = session_.DescribeMethod(it->method).label;
    out.push_back(std::move(b));
  }
  return Json{{"batches", out}};
}

Json Device::Undo() {
  // Only the newest batch is undone.
  const auto [path, batches] = LoadHistory();
  if (batches.empty()) throw Conflict(Json{{"error", "nothing to undo: no change of this device is kept"}}.dump());
  const auto& last = batches.back();
  // Two problems and a required level give "a; b; unlock the service level first (nothing was
  // written)".
  if (auto check = configurator::CheckUndo(session_, last); !check.problems.empty()) {
    std::string text;
    for (const auto& [name, why] : check.problems) text += (text.empty() ? "" : "; ") + why;
    if (check.level) text += "; unlock the " + *check.level + " level first";
    throw configurator::Refused(text + " (nothing was written)");
  }
  const auto r = configurator::UndoBatch(session_, last);
  configurator::ReplaceNewestBatch(path, r.rest);
  Json written = Json::array();
  // Each name the undo wrote is described afresh; failures go out as {name, error} pairs.
  for (const auto& [name, text] : r.written) written.push_back(Shown(name));
  return Json{
      {"undone", configurator::HistoryBatchJson(last)}, {"written", written}, {"failures", Pairs(r.failures, "error")}};
}

Json Device::Unlock(const Json& code) {
  const std::string access(configurator::kAccessVariable);
  RequireVariable(access);
  const auto v = session_.Describe(access, false);
  // Only a JSON integer is accepted: a real or a text gets the generic access-code problem.
  if (!code.is_number_integer()) throw BadRequest(AccessCodeProblem(v));
  configurator::WriteResult r;
  try {
    r = session_.Write(access, FromJson(v, code));
  } catch (const configurator::InputError&) {
    throw BadRequest(AccessCodeProblem(v));
  }
  // The level is read back from the host after the write, and "unlocked" is false when the write
  // reports not_unlocked.
  return Json{{"access", LevelName(host().Value(access))}, {"unlocked", !r.not_unlocked}};
}

Json Device::Lock() {
  const std::string access(configurator::kAccessVariable);
  RequireVariable(access);
  // Locking writes the integer 0 to the access variable; the reply gives the level the host then
  // holds.
  session_.Write(access, host::Variant::Long(0));
  return Json{{"access", LevelName(host().Value(access))}};
}

// ---- Methods ----

Json Device::Method(const std::string& name, const std::string& lang) {
  RequireDescription();
  if (session_.KindOf(name) != host::ItemKind::Method) throw NotFound("no method named '" + name + "'");
  const auto m = session_.DescribeMethod(name);
  Json j;
  {
    refhost::CallLog::Pause pause(host().log());
    j = refhost::MethodJson(name, *host().ComputeMethod(name), m.valid);
  }
  // A method that is not valid now is still described, together with the condition that would make
  // it valid.
  if (!m.valid) j["condition"] = configurator::Availability(session_, name, lang).condition;
  return j;
}

Json Device::RunMethod(const std::string& name) {
  RequireDescription();
  if (session_.KindOf(name) != host::ItemKind::Method) throw NotFound("no method named '" + name + "'");
  // The record begun here is ended inside RunRecorded, which collects what the method's writes
  // replaced.
  session_.BeginMethodRecord();
  return RunRecorded(name);
}

Json Device::RunRecorded(const std::string& name) {
  // Guards are destroyed in reverse order: ForgetAll runs first, then EndMethodRecord, on every
  // way out of RunRecorded.
  struct End {
    configurator::Session& session;
    ~End() { session.EndMethodRecord(); }
  } end{session_};
  Emit("method", Json{{"method", name}, {"state", "started"}});
  refhost::RunResult result;
  // A method may change anything on the device: what the host holds is
  // read anew when next needed.
  struct Forget {
    configurator::Session& session;
    ~Forget() { session.ForgetAll(); }
  } forget{session_};
  try {
    // On an exception the page gets an "ended" event carrying the error, the exception is
    // rethrown, and both guards still run.
    result = session_.Run(name);
  } catch (const std::exception& e) {
    Emit("method", Json{{"method", name}, {"state", "ended"}, {"error", e.what()}});
    throw;
  }
  // What its writes replaced, for undo.
  const auto replaced = configurator::ReplacedByMethod(session_, session_.EndMethodRecord());
  std::optional<std::string> history_error = configurator::RecordBatch(session_, "method", replaced.values, name);
  // Names whose former values were never read are listed in "history_error", after any error from
  // RecordBatch.
  if (!replaced.unknown.empty()) {
    std::string names;
    for (const auto& n : replaced.unknown) names += (names.empty() ? "" : ", ") + n;
    const std::string line = "not kept for undo (their former values were not read): " + names;
    history_error = history_error ? *history_error + "; " + line : line;
  }
  Json saved = Json::object();
  for (const auto& [n, v] : result.saved)
    saved[n] = configurator::IsAccessCodeVariable(n) ? Json(nullptr) : refhost::ValueJson(v);
  Json statuses = Json::array();
  for (const auto& [cmd, rc] : result.response_statuses)
    statuses.push_back(Json{{"command", cmd}, {"response_code", rc}});
  Json j{{"method", name},
         {"label", session_.TextsOf(name, host::ItemKind::Method).label},
         {"aborted", result.aborted},
         {"prompts", result.prompts},
         {"abort_methods_run", result.abort_methods_run},
         {"response_statuses", statuses},
         {"saved", saved}};
  if (history_error) j["history_error"] = *history_error;
  Emit("method", Json{{"method", name}, {"state", "ended"}, {"aborted", result.aborted}});
  return j;
}

// ---- Tables ----

std::string Device::StatusText(TableKind kind, std::int64_t code) {
  const std::string status = configurator::StatusVariable(kind);
  // The text is empty when the status variable is unknown or the code is not one of its entries.
  if (!session_.IsVariable(status)) return {};
  for (const auto& e : session_.Describe(status, false).entries)
    if (e.value == code) return e.text;
  return {};
}

Json Device::Table(TableKind kind) {
  RequireDescription();
  const auto view = configurator::ViewTable(session_, kind);
  Json points = Json::array();
  for (const auto& [x, y] : view.points) points.push_back(Json::array({refhost::ValueJson(x), refhost::ValueJson(y)}));
  // A missing or non-integer status reads as 0.
  const auto code = host().Value(configurator::StatusVariable(kind)).as_int().value_or(0);
  Json j{{"table", kind == TableKind::Linearisation ? "lin" : "dip"}, {"points", points}, {"status", code}};
  if (auto text = StatusText(kind, code); !text.empty()) j["status_text"] = text;
  // The axes by their labels, units and formats (texts in every language).
  auto axis = [](const configurator::TableAxis& a) {
    return Json{{"label", a.label_all}, {"unit", a.unit_all}, {"format", a.format}};
  };
  j["x"] = axis(view.x);
  j["y"] = axis(view.y);
  return j;
}

Json Device::ReadTable(TableKind kind) {
  // The read method runs through RunMethod, which records the method and forgets the host's
  // values, and then the table is viewed from the host.
  Json run = RunMethod(configurator::ReadMethod(kind));
  Json j = Table(kind);
  j["run"] = run;
  return j;
}

Json Device::WriteTable(TableKind kind, const Json& points) {
  RequireDescription();
  // The list must have 32 entries, each [x, y].
  if (!points.is_array() || points.size() != 32) throw BadRequest("a table has exactly 32 points, each [x, y]");
  // Every point is checked before any goes into the host.
  std::vector<std::pair<std::string, host::Variant>> values;
  // Each x and y is parsed and checked. The first problem names the point 1-based and its axis,
  // for example "point 3 y: ...", and nothing reaches the host until all pass.
  for (int k = 0; k < configurator::kTablePoints; ++k) {
    const Json& p = points[static_cast<std::size_t>(k)];
    if (!p.is_array() || p.size() != 2) throw BadRequest(fmt::format("point {} is not [x, y]", k + 1));
    for (int axis = 0; axis < 2; ++axis) {
      const auto name = PointName(kind, axis == 0 ? 'X' : 'Y', k);
      const auto v = session_.Describe(name, false);
      auto parsed = configurator::ValueFromJson(v.type, Plain(p[static_cast<std::size_t>(axis)]));
      std::optional<std::string> problem;
      if (!parsed.value)
        problem = parsed.error;
      else
        problem = session_.Check(v, *parsed.value);
      if (problem) throw BadRequest(fmt::format("point {} {}: {}", k + 1, axis == 0 ? 'x' : 'y', *problem));
      values.emplace_back(name, *parsed.value);
    }
  }
  // The device's points first: what the write replaces, for undo.
  session_.BeginMethodRecord();
  session_.RecordDeviceValues(configurator::PointNames(kind));
  configurator::PutPoints(session_, kind, values);
  Json run = RunRecorded(configurator::WriteMethod(kind));
  Json j = Table(kind);
  j["run"] = run;
  return j;
}

// ---- Data sets ----

configurator::DataSet Device::CheckedDataSet(const Json& dataset) {
  RequireDescription();
  if (!dataset.is_object()) throw BadRequest("a data set is a JSON object");
  // The object is serialised again and parsed as a data set; a problem names where it is when the
  // parser gives a place.
  auto parsed = configurator::ParseDataSet(dataset.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (!parsed.data_set) {
    const auto& p = parsed.problem;
    throw BadRequest("not a data set (" + std::string(configurator::kDataSetFormat) +
                     "): " + (p.where.empty() ? p.what : p.where + ": " + p.what));
  }
  if (!session_.identity()) session_.Connect();
  // A data set made for another device is refused with the first point where the identities
  // differ.
  if (auto mismatch = configurator::IdentityMismatch(*session_.identity(), parsed.data_set->device))
    throw BadRequest("the data set is not for this device: " + *mismatch);
  return std::move(*parsed.data_set);
}

Json Device::Upload() {
  RequireDescription();
  // The device as it is now, not as the host last held it.
  session_.ForgetAll();
  configurator::UploadReport r;
  {
    // Upload takes the session's progress handler away; Listening gives it back when this scope
    // closes.
    Listening again{*this};
    r = configurator::Upload(session_, Steps("upload"));
  }
  // What the device would not give is not in the set; the set says so.
  r.data_set.missing = r.failures;
  Json ds = Json::parse(configurator::DataSetText(r.data_set));
  // The file the page saves it as: named from the tag and the time (a key
  // the page takes off before saving).
  ds["suggested_name"] = configurator::NameFromTag(r.data_set.device.tag, r.data_set.taken) + ".json";
  // When a hook aborted, the reply is 409 but still carries the data set and the failures, so the
  // page can save what was taken.
  if (!r.aborted_hooks.empty()) {
    std::string hooks;
    for (const auto& h : r.aborted_hooks) hooks += (hooks.empty() ? "" : ", ") + h;
    throw Conflict(Json{
        {"error", "the upload is not complete: " + hooks + " aborted"},
        {"failures", Pairs(r.failures, "error")},
        {"dataset",
         ds}}.dump());
  }
  return ds;
}

Json Device::OfflineDataSet() {
  RequireDescription();
  if (!session_.identity()) session_.Connect();
  PutOfflineBack();
  auto r = configurator::NewDataSet(session_);
  auto& ds = r.data_set;
  const auto& id = *session_.identity();
  // The identity comes from the connection. The tag is filled from the host's tag with trailing
  // blanks cut off; a non-text tag leaves it empty.
  ds.device = {id.manufacturer_id, id.device_type, id.device_id, id.device_revision, ""};
  // The value held, not a temporary: the text points into it.
  const auto tag_value = host().Value("tag");
  if (const auto* tag = tag_value.as_string()) {
    ds.device.tag = *tag;
    while (!ds.device.tag.empty() && ds.device.tag.back() == ' ') ds.device.tag.pop_back();
  }
  Json j = Json::parse(configurator::DataSetText(ds));
  j["suggested_name"] = configurator::NameFromTag(ds.device.tag, ds.taken) + ".json";
  j["left_out"] = r.left_out;
  return j;
}

Json Device::LoadOffline(const Json& dataset) {
  const auto ds = CheckedDataSet(dataset);
  // A set with a value of the wrong form leaves the host as it was.
  KeptValues kept(session_, ds);
  const auto issues = configurator::ValidateDataSet(session_, ds);
  if (!issues.empty()) throw NotDownloaded(issues, "loaded");
  // offline_ is replaced whole, and offline_read_ is set so the state file is no longer merged in
  // later.
  offline_.clear();
  offline_read_ = true;
  for (const auto& [name, j] : ds.values) {
    kept.Taken(name);
    // Every value of the set is marked taken; an access code stays in the host but is not kept
    // offline.
    if (!configurator::IsAccessCodeVariable(name)) offline_[name] = host().Value(name);
  }
  Json j{{"loaded", ds.values.size()}};
  if (auto problem = KeepOffline()) j["keep_error"] = *problem;
  return j;
}

Json Device::Compare(const Json& dataset) {
  const auto ds = CheckedDataSet(dataset);
  const auto r = configurator::DiffWithDevice(session_, ds);
  const std::map<std::string, std::string> problems(r.problems.begin(), r.problems.end());
  const std::set<std::string> skipped(r.skipped.begin(), r.skipped.end());
  std::set<std::string> different;
  for (const auto& d : r.differences) different.insert(d.name);
  Json rows = Json::array();
  std::size_t differ = 0;
  for (const auto& [name, file] : ds.values) {
    // A skipped name gets no row at all.
    if (skipped.contains(name)) continue;
    Json row{{"name", name}, {"file", Ordered(file)}};
    // A row with a problem has no device value and counts as differing; its label is computed only
    // when the description knows the variable.
    if (auto it = problems.find(name); it != problems.end()) {
      row["label"] = name;
      if (session_.IsVariable(name)) {
        refhost::CallLog::Pause pause(host().log());
        row["label"] = refhost::VariableJson(name, *host().ComputeVariable(name), true).value("label", name);
      }
      row["device"] = nullptr;
      row["equal"] = false;
      row["problem"] = it->second;
      ++differ;
      rows.push_back(std::move(row));
      continue;
    }
    // Compared: the host holds the value the device gave.
    const auto v = session_.Describe(name, false);
    Json description;
    {
      refhost::CallLog::Pause pause(host().log());
      description = refhost::VariableJson(name, *host().ComputeVariable(name), v.valid);
    }
    row["label"] = description.value("label", name);
    row["device"] = Ordered(configurator::ValueToJson(v.type, host().Value(name)));
    if (auto unit = UnitText(v, description); !unit.empty()) row["unit"] = unit;
    if (description.contains("type")) row["type"] = description["type"];
    // A name counts as equal unless DiffWithDevice listed it among the differences.
    const bool equal = !different.contains(name);
    row["equal"] = equal;
    if (!equal) ++differ;
    rows.push_back(std::move(row));
  }
  // Two variables of one label are told apart by the menu that shows them.
  std::map<std::string, int> labels;
  // Labels are counted over all rows. A label shared by two or more rows gets "where" from the
  // label of the menu the item is in, or else its name.
  for (const auto& row : rows) ++labels[row.value("label", std::string())];
  for (auto& row : rows) {
    if (labels[row.value("label", std::string())] < 2) continue;
    const auto* item = Index().Find(row.value("name", std::string()));
    const auto* menu = item && item->in_menu ? Index().Find(item->menu) : nullptr;
    row["where"] = menu ? menu->label : row.value("name", std::string());
  }
  // Left out: what the device measures (it differs from moment to moment),
  // access codes, values held in the host only.
  return Json{{"rows", rows}, {"differ", differ}, {"skipped", r.skipped}};
}

Json Device::PlanDownload(const Json& dataset, const std::string& lang) {
  const auto ds = CheckedDataSet(dataset);
  InLanguage in_language(session_, lang);
  configurator::DownloadPlan plan;
  {
    // KeptValues restores the host when this block closes, before the ForgetAll below, so the
    // plan's reads leave nothing behind.
    KeptValues kept(session_, ds);
    const auto issues = configurator::ValidateDataSet(session_, ds);
    if (!issues.empty()) throw NotDownloaded(issues);
    try {
      plan = configurator::PlanDownload(session_, ds);
    } catch (...) {
      session_.ForgetAll();
      throw;
    }
  }
  // The plan read the device's values with the set's in the host: read
  // anew when next needed.
  session_.ForgetAll();
  // Values the plan finds invalid are refused after the host was restored.
  if (!plan.invalid.empty()) throw NotDownloaded(plan.invalid);
  return Json::parse(configurator::DownloadPlanJson(plan).dump());
}

Json Device::Download(const Json& dataset) {
  const auto ds = CheckedDataSet(dataset);
  KeptValues kept(session_, ds);
  const auto issues = configurator::ValidateDataSet(session_, ds);
  if (!issues.empty()) throw NotDownloaded(issues);
  configurator::DownloadReport r;
  std::optional<std::string> history_error;
  {
    Listening again{*this};
    try {
      // The plan is made again here with the transfer's step handler, so the page sees its
      // progress too.
      const auto plan = configurator::PlanDownload(session_, ds, Steps("download"));
      r = configurator::Download(session_, ds, plan, Steps("download"));
      history_error = configurator::RecordBatch(session_, "download", configurator::ReplacedBy(session_, plan, r));
    } catch (...) {
      // Whatever the device holds now is read again when next needed.
      session_.ForgetAll();
      throw;
    }
  }
  session_.ForgetAll();
  if (!r.invalid.empty()) throw NotDownloaded(r.invalid);
  // Only when the download did not stop do the names written, written by hooks or already held,
  // and read back without failure, keep their host values; every other name is restored when
  // `kept` is destroyed.
  if (!r.stopped) {
    std::set<std::string> failed;
    for (const auto& [name, why] : r.readback_failures) failed.insert(name);
    for (const auto* taken : {&r.written, &r.written_by_hooks, &r.already_held})
      for (const auto& name : *taken)
        if (!failed.contains(name)) kept.Taken(name);
  }
  Json j{{"written", r.written},
         {"unchanged", r.already_held.size()},
         {"skipped", Pairs(r.not_written, "why")},
         {"written_by_hooks", r.written_by_hooks},
         {"access_code_restored", r.access_code_restored}};
  if (history_error) j["history_error"] = *history_error;
  // A download that is fine returns the summary; any problem turns into a 409 below.
  if (r.ok()) return j;

  // Stopped, or values refused, not read back or read back otherwise.
  std::vector<std::string> what;
  if (r.stopped) what.push_back("the download stopped: " + *r.stopped);
  if (!r.write_failures.empty()) what.push_back(fmt::format("the device refused {} value(s)", r.write_failures.size()));
  if (!r.differences.empty()) what.push_back(fmt::format("{} value(s) read back differ", r.differences.size()));
  if (!r.readback_failures.empty())
    what.push_back(fmt::format("{} value(s) could not be read back", r.readback_failures.size()));
  if (r.restore_failure)
    what.push_back("the device may be left unlocked: writing its former access code back failed: " +
                   *r.restore_failure);
  std::string text;
  for (const auto& w : what) text += (text.empty() ? "" : "; ") + w;
  Json problems = Json::array();
  for (const auto& [name, why] : r.write_failures) problems.push_back(Json{{"name", name}, {"problem", why}});
  for (const auto& d : r.differences)
    problems.push_back(
        Json{{"name", d.name}, {"problem", "written " + d.left_text + ", the device holds " + d.right_text}});
  for (const auto& [name, why] : r.readback_failures)
    problems.push_back(Json{{"name", name}, {"problem", "not read back: " + why}});
  Json e{{"error", text}};
  if (r.stopped) e["stopped"] = *r.stopped;
  e["problems"] = problems;
  // Every key of the summary is copied into the error body, so a failed download still reports
  // what was written.
  for (const auto& [key, value] : j.items()) e[key] = value;
  throw Conflict(e.dump());
}

// ---- Live values and status ----

Json Device::Observe() {
  RequireDescription();
  Json label;
  {
    refhost::CallLog::Pause pause(host().log());
    const std::string menu(configurator::kObserveMenu);
    label = refhost::MenuJson(menu, *host().ComputeMenu(menu)).value("label", std::string());
  }
  Json values = Json::array();
  // Each observed value goes through ReadShown, so a failing read gives that value's error and not
  // a failed request.
  for (const auto& name : configurator::ObservedVariables(session_)) {
    const Json shown = ReadShown(name);
    Json o{{"name", name}, {"label", shown.value("label", name)}, {"value", shown["value"]}};
    // The format comes from the description's display format, empty when it has none.
    if (shown.contains("type")) o["format"] = shown["type"].value("display_format", std::string());
    for (const char* key : {"unit", "error"})
      if (shown.contains(key)) o[key] = shown[key];
    values.push_back(std::move(o));
  }
  return Json{{"label", label}, {"values", values}};
}

Json Device::Status(const std::string& lang) {
  RequireDescription();
  const auto report = configurator::ReadStatus(session_, status_seen_);
  // Status is read relative to the last counters seen and then advanced, so each call reports only
  // what is news since the last one.
  status_seen_ = link_->status_news();
  Json j = configurator::StatusJson(report, lang);
  const std::string pv(configurator::kPrimaryVariable);
  if (session_.IsVariable(pv)) j["pv"] = ReadShown(pv);
  return j;
}

const configurator::ItemIndex& Device::Index() {
  // Built on first use and never rebuilt while the Device lives.
  if (!index_) index_ = std::make_unique<configurator::ItemIndex>(session_);
  return *index_;
}

Json Device::Find(const std::string& text) {
  Json hits = Json::array();
  for (const auto* item : Index().Search(text)) {
    Json path = Json::array();
    for (const auto& menu : item->menus) {
      const auto* m = Index().Find(menu);
      path.push_back(Json{{"name", menu}, {"label", m ? m->label : std::string()}});
    }
    // Any kind that is neither variable nor method is reported as "menu".
    const char* kind = item->kind == host::ItemKind::Variable ? "variable"
                       : item->kind == host::ItemKind::Method ? "method"
                                                              : "menu";
    Json hit{{"kind", kind},       {"name", item->name},       {"label", item->label},    {"path", path},
             {"menu", item->menu}, {"in_menu", item->in_menu}, {"offline", item->offline}};
    if (item->kind == host::ItemKind::Variable) {
      // The value the host holds, read where it holds none yet.
      try {
        // Shown may read the device; when that throws DeviceError, the host's value is shown with
        // the error instead.
        hit["variable"] = Shown(item->name);
      } catch (const refhost::DeviceError& e) {
        hit["variable"] = Shown(session_.Describe(item->name, false), host().Value(item->name));
        hit["variable"]["error"] = e.what();
      }
    }
    hits.push_back(std::move(hit));
  }
  return Json{{"text", text}, {"hits", hits}};
}

Json Device::Words(const std::string& lang) {
  Json languages = Json::array();
  for (auto l : configurator::MessageLanguages()) languages.push_back(std::string(l));
  return Json{{"lang", lang}, {"languages", languages}, {"words", configurator::MessageTable(lang)}};
}

}  // namespace vlk::web
