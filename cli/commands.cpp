#include "cli/commands.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "cli/dataset.h"
#include "cli/device.h"
#include "cli/files.h"
#include "cli/menu_view.h"
#include "cli/observe.h"
#include "cli/session.h"
#include "cli/text.h"
#include "cli/transfer.h"
#include "cli/value.h"
#include "hart/ip/server.h"
#include "refhost/export.h"
#include "refhost/operations.h"

namespace vlk::cli {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kLibraryFile = "libVLK11_1F_0101.so";

using Json = nlohmann::ordered_json;

// An error with the place it belongs to; `status` 1 or 2.
struct Failure {
  std::string where;
  std::string what;
  int status = kFailed;
};

[[noreturn]] void Usage(std::string where, std::string what) {
  throw Failure{std::move(where), std::move(what), kUsage};
}

void PrintError(std::string_view where, std::string_view what) {
  std::cerr << "error: " << where << ": " << what << '\n';
}

void PrintJson(const Json& j) {
  std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

Style Out() {
  return Style::For(stdout);
}
Style Err() {
  return Style::For(stderr);
}

SessionOptions SessionOpts(const Options& o) {
  return SessionOptions{o.lang};
}

// The session over the component: a language that is none is the command
// line's fault.
std::unique_ptr<Session> OpenSession(const Options& o, std::string_view command) {
  try {
    return std::make_unique<Session>(ComponentPath(o.component), SessionOpts(o));
  } catch (const InputError& e) {
    Usage(std::string(command) + " --lang", e.what());
  }
}

// The device --device names, opened; its state is saved by DeviceScope.
std::unique_ptr<Device> OpenDevice(const Options& o, std::string_view command) {
  DeviceTarget target;
  try {
    target = ParseDeviceTarget(o.device);
  } catch (const DeviceSpecError& e) {
    Usage(std::string(command) + " --device", e.what());
  }
  // Another ddhost on the same simulated transmitter: said once, then waited for.
  auto waiting = [&] {
    std::cerr << "ddhost: another ddhost is using the simulated transmitter in " << target.state_path.value_or("")
              << "; waiting for it\n";
  };
  try {
    return Device::Open(target, waiting);
  } catch (const DeviceSpecError& e) {
    Usage(std::string(command) + " --device " + o.device, e.what());
  } catch (const DeviceBusy& e) {
    throw Failure{std::string(command) + " --device " + o.device, e.what(), kFailed};
  }
}

// Saves a simulated transmitter's state when the command is over, whether it
// ended well or not: the device keeps what was done to it.
class DeviceScope {
 public:
  explicit DeviceScope(std::unique_ptr<Device> device) : device_(std::move(device)) {}
  ~DeviceScope() {
    if (saved_) return;
    try {
      device_->Save();
    } catch (const std::exception& e) {
      PrintError("--device " + device_->target().text, e.what());
    }
  }
  Device& operator*() { return *device_; }
  Device* operator->() { return device_.get(); }
  // Saves now; a failure is the command's.
  void Save() {
    saved_ = true;
    device_->Save();
  }

 private:
  std::unique_ptr<Device> device_;
  bool saved_ = false;
};

// Online: the session attached to the device and connected.
void GoOnline(Session& s, Device& d) {
  s.Attach(d.link());
  s.Connect();
}

std::string Hex(std::int64_t v, int digits) {
  return fmt::format("0x{:0{}X}", v, digits);
}

Json ValueJson(const VariableView& v, const host::Variant& value) {
  if (v.access_code || value.empty()) return nullptr;
  return Json(ValueToJson(v.type, value));
}

std::size_t CountArgs(const Options& o, std::string_view command, std::size_t min, std::size_t max,
                      std::string_view what) {
  if (o.args.size() < min) Usage(std::string(command), "missing " + std::string(what));
  if (o.args.size() > max) Usage(std::string(command), "unexpected argument '" + o.args[max] + "'");
  return o.args.size();
}

double SecondsOption(const std::string& text, std::string_view where) {
  auto parsed = ParseValue(text);
  auto d = parsed.value ? parsed.value->as_double() : std::nullopt;
  if (!d || *d < 0 || *d > 86400) Usage(std::string(where), "'" + text + "' is no number of seconds from 0 to 86400");
  return *d;
}

std::optional<std::uint64_t> CountOption(const std::string& text, std::string_view where) {
  if (text.empty()) return std::nullopt;
  auto parsed = ParseValue(text);
  auto n = parsed.value && parsed.value->is_integer() ? parsed.value->as_int() : std::nullopt;
  if (!n || *n < 1) Usage(std::string(where), "'" + text + "' is no whole number of 1 or more");
  return static_cast<std::uint64_t>(*n);
}

std::optional<DataSet> ReadDataSetFile(const std::string& path, std::string_view where) {
  std::string text;
  try {
    text = ReadTextFile(path);
  } catch (const std::exception& e) {
    Usage(std::string(where), e.what());
  }
  auto parsed = ParseDataSet(text);
  if (!parsed.data_set) Usage(std::string(where) + ": " + parsed.problem.where, parsed.problem.what);
  return parsed.data_set;
}

// Every problem of a data set against the device's variables, each on a line
// of its own; then Failure.
void CheckDataSet(Session& s, const DataSet& ds, const std::string& where) {
  auto issues = ValidateDataSet(s, ds);
  if (issues.empty()) return;
  for (std::size_t i = 0; i + 1 < issues.size(); ++i) PrintError(where + ": values." + issues[i].name, issues[i].what);
  Usage(where + ": values." + issues.back().name, issues.back().what);
}

// ---------------------------------------------------------------------------
// identify

int Identify(const Options& o) {
  auto s = OpenSession(o, "identify");
  DeviceScope d(OpenDevice(o, "identify"));
  GoOnline(*s, *d);
  const auto& id = *s->identity();
  struct Row {
    const char* key;
    const char* variable;
    std::string text;
    Json value;
  };
  std::vector<Row> rows;
  auto add = [&](const char* key, const char* variable, const std::string& extra = {}) {
    auto v = s->Describe(variable);
    auto text = s->ValueText(v);
    if (!extra.empty()) text += " (" + extra + ")";
    rows.push_back({key, variable, text, ValueJson(v, v.value)});
    return v;
  };
  add("manufacturer", "manufacturer_id", Hex(id.manufacturer_id, 2));
  add("model", "device_type", Hex(id.device_type, 2));
  add("device_id", "device_id", Hex(id.device_id, 6));
  add("universal_revision", "universal_revision");
  add("device_revision", "transmitter_revision");
  add("software_revision", "software_revision");
  add("hardware_revision", "hardware_revision");
  for (const char* v : {"tag", "descriptor", "message", "date"}) add(v, v);
  if (o.json) {
    Json j;
    j["manufacturer_id"] = id.manufacturer_id;
    j["device_type"] = id.device_type;
    for (const auto& r : rows) {
      j[r.key] = r.value;
      if (std::string_view(r.key) == "manufacturer" || std::string_view(r.key) == "model")
        j[std::string(r.key)] = s->ValueText(s->Describe(r.variable, false), s->host().Value(r.variable));
    }
    PrintJson(j);
    return kOk;
  }
  TextTable table;
  for (const auto& r : rows) table.Add({s->Describe(r.variable, false).label, r.text});
  table.Print(std::cout);
  return kOk;
}

// ---------------------------------------------------------------------------
// menu

int Menu(const Options& o) {
  CountArgs(o, "menu", 0, 1, "");
  if (!o.dataset.empty() && !o.offline)
    Usage("menu --dataset", "a data set gives the values of the offline tree; add --offline");
  auto s = OpenSession(o, "menu");
  std::string menu = o.args.empty() ? std::string(o.offline ? kOfflineRootMenu : kOnlineRootMenu) : o.args[0];
  if (s->KindOf(menu) != host::ItemKind::Menu) Usage("menu " + menu, "no menu of the device has this name");
  MenuNode tree;
  if (o.offline) {
    if (!o.dataset.empty()) {
      const std::string where = "menu --dataset " + o.dataset;
      auto ds = ReadDataSetFile(o.dataset, where);
      CheckDataSet(*s, *ds, where);
    }
    tree = BuildMenuTree(*s, menu, !o.dataset.empty());
  } else {
    DeviceScope d(OpenDevice(o, "menu"));
    GoOnline(*s, *d);
    tree = BuildMenuTree(*s, menu, true);
  }
  if (o.json)
    PrintJson(MenuTreeJson(tree));
  else
    PrintMenuTree(std::cout, tree, Out());
  return kOk;
}

// ---------------------------------------------------------------------------
// show

std::string Join(const std::vector<std::string>& v, std::string_view sep = ", ") {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : std::string(sep)) + s;
  return out;
}

std::string TypeName(const VariableView& v) {
  auto bytes = [&](const char* what) {
    return v.size ? fmt::format("{}, {} byte{}", what, *v.size, *v.size == 1 ? "" : "s") : std::string(what);
  };
  switch (v.type_code) {
    case 0: return "floating point";
    case 2: return bytes("signed integer");
    case 3: return bytes("unsigned integer");
    case 4: return bytes("enumerated");
    case 5: return bytes("bit-enumerated");
    case 6: return bytes("index");
    case 8: return v.size ? fmt::format("text of {} characters", *v.size) : "text";
    case 11: return "date";
    default: return fmt::format("type code {}", v.type_code);
  }
}

std::string ClassText(const std::vector<std::int32_t>& flags) {
  static const std::map<std::int32_t, const char*> kNames = {
      {0, "format"},  {1, "measured or reported"}, {7, "HART protocol"},     {8, "device variable"},
      {9, "dynamic"}, {10, "diagnostic status"},   {12, "held in the host"},
  };
  std::vector<std::string> out;
  for (auto f : flags) {
    auto it = kNames.find(f);
    out.push_back(it == kNames.end() ? fmt::format("class {}", f) : fmt::format("{} ({})", it->second, f));
  }
  return out.empty() ? "none" : Join(out);
}

std::string MethodList(Session& s, const std::vector<std::string>& methods) {
  std::vector<std::string> out;
  for (const auto& m : methods) {
    auto view = s.DescribeMethod(m);
    out.push_back(view.label == m ? m : fmt::format("{} ({})", m, view.label));
  }
  return out.empty() ? "none" : Join(out);
}

std::string UseText(const CommandUse& u) {
  std::string how = u.request && u.reply ? "request and reply" : u.request ? "request" : "reply";
  std::string out = fmt::format("{} {} transaction {}: {}", u.command, u.command_name, u.transaction, how);
  if (!u.index_variable.empty()) out += fmt::format(", with {} = {}", u.index_variable, u.index);
  return out;
}

int ShowVariable(Session& s, const std::string& name, bool json) {
  auto v = s.Describe(name);
  auto p = s.Permission(v);
  auto uses = s.CommandsCarrying(name);
  auto triggers = s.RefreshesTriggeredBy(name);
  auto refreshed_by = s.RefreshesOf(name);
  auto unit_rel = s.UnitRelationOf(name);
  auto unit_of = s.VariablesWithUnit(name);
  std::vector<std::string> entries;
  for (const auto& e : v.entries) entries.push_back(fmt::format("{} {}", e.value, e.text));
  std::vector<std::string> bits;
  for (const auto& b : v.bits) bits.push_back(fmt::format("{} {}", Hex(b.value, 2), b.text.empty() ? "-" : b.text));
  auto limit = [&](const std::optional<host::Variant>& l) { return l ? FormatNumber(*l, "%G") : std::string("-"); };
  if (json) {
    Json j;
    j["kind"] = "variable";
    j["name"] = name;
    j["label"] = v.label;
    j["help"] = v.help;
    j["type_code"] = v.type_code;
    j["type"] = TypeName(v);
    j["size"] = v.size ? Json(*v.size) : Json(nullptr);
    j["value"] = ValueJson(v, v.value);
    j["text"] = s.ValueText(v);
    j["unit"] = v.unit;
    j["unit_variable"] = v.unit_variable.empty() ? Json(nullptr) : Json(v.unit_variable);
    j["display_format"] = v.display_format;
    j["edit_format"] = v.edit_format;
    j["min"] = v.min ? Json(*v.min->as_double()) : Json(nullptr);
    j["max"] = v.max ? Json(*v.max->as_double()) : Json(nullptr);
    auto& je = j["entries"] = Json::array();
    for (const auto& e : v.entries) je.push_back({{"value", e.value}, {"text", e.text}});
    auto& jb = j["bits"] = Json::array();
    for (const auto& b : v.bits) jb.push_back({{"mask", b.value}, {"text", b.text}});
    j["index_values"] = v.index_values;
    j["valid"] = v.valid;
    j["readable"] = v.readable;
    j["writable"] = p.allowed;
    j["write_permission"] = p.reason;
    j["unlock_level"] = p.level ? Json(*p.level) : Json(nullptr);
    j["class_flags"] = v.class_flags;
    j["post_edit"] = v.post_edit;
    j["post_read"] = v.post_read;
    j["post_write"] = v.post_write;
    j["depends_on"] = v.depends_on;
    auto& jc = j["commands"] = Json::array();
    for (const auto& u : uses) {
      Json c = {{"command", u.command},
                {"name", u.command_name},
                {"transaction", u.transaction},
                {"request", u.request},
                {"reply", u.reply}};
      if (!u.index_variable.empty()) c["index"] = {{"variable", u.index_variable}, {"value", u.index}};
      jc.push_back(c);
    }
    auto& jt = j["refreshes"] = Json::array();
    for (const auto& r : triggers) jt.push_back({{"relation", r.name}, {"refreshed", r.refreshed}});
    auto& jr = j["refreshed_by"] = Json::array();
    for (const auto& r : refreshed_by) jr.push_back({{"relation", r.name}, {"triggers", r.triggers}});
    j["unit_of"] = unit_of;
    PrintJson(j);
    return kOk;
  }
  auto style = Out();
  std::cout << style.Bold(v.label) << "  " << style.Dim(name) << '\n';
  TextTable t;
  if (!v.help.empty()) t.Add({"help", OneLine(v.help)});
  t.Add({"type", TypeName(v)});
  t.Add({"value", s.ValueWithUnit(v, v.value) + (v.on_device ? "" : "  (held in the host)")});
  if (!v.unit.empty() || !v.unit_variable.empty())
    t.Add(
        {"unit", v.unit + (unit_rel ? fmt::format("  (the value of {}, relation {})", unit_rel->second, unit_rel->first)
                                    : std::string("  (fixed)"))});
  if (v.type_code == 0 || v.type_code == 2 || v.type_code == 3) {
    t.Add({"range", v.min || v.max ? limit(v.min) + " to " + limit(v.max) : "none given"});
    t.Add({"formats", "display " + (v.display_format.empty() ? "-" : v.display_format) + ", edit " +
                          (v.edit_format.empty() ? "-" : v.edit_format)});
  }
  if (!entries.empty()) t.Add({"entries", Join(entries)});
  if (!bits.empty()) t.Add({"bits", Join(bits)});
  if (!v.index_values.empty()) {
    std::vector<std::string> idx;
    for (auto i : v.index_values) idx.push_back(std::to_string(i));
    t.Add({"indexes", Join(idx)});
  }
  t.Add({"write", (p.allowed ? "yes: " : "no: ") + p.reason});
  t.Add({"read", v.handling_written ? (v.readable ? "yes" : "no") : "held in the host"});
  t.Add({"valid", v.valid ? "yes" : "no: hosts leave it out now"});
  t.Add({"depends on", v.depends_on.empty() ? "nothing" : Join(v.depends_on)});
  t.Add({"class", ClassText(v.class_flags)});
  t.Add({"post-edit", MethodList(s, v.post_edit)});
  t.Add({"post-read", MethodList(s, v.post_read)});
  t.Add({"post-write", MethodList(s, v.post_write)});
  if (uses.empty()) t.Add({"commands", "none: the device does not carry it"});
  for (std::size_t i = 0; i < uses.size(); ++i) t.Add({i == 0 ? "commands" : "", UseText(uses[i])});
  for (std::size_t i = 0; i < triggers.size(); ++i)
    t.Add(
        {i == 0 ? "refreshes" : "", fmt::format("{} ({} variables)", triggers[i].name, triggers[i].refreshed.size())});
  for (std::size_t i = 0; i < refreshed_by.size(); ++i)
    t.Add({i == 0 ? "refreshed by" : "",
           fmt::format("{} (when {} change{})", refreshed_by[i].name, Join(refreshed_by[i].triggers),
                       refreshed_by[i].triggers.size() == 1 ? "s" : "")});
  if (!unit_of.empty()) t.Add({"unit of", fmt::format("{} variables", unit_of.size())});
  t.Print(std::cout, 2);
  return kOk;
}

int ShowMethod(Session& s, const std::string& name, bool json) {
  auto m = s.DescribeMethod(name);
  if (json) {
    PrintJson(Json{{"kind", "method"},
                   {"name", name},
                   {"label", m.label},
                   {"help", m.help},
                   {"valid", m.valid},
                   {"class_flags", m.class_flags},
                   {"depends_on", m.depends_on}});
    return kOk;
  }
  auto style = Out();
  std::cout << style.Bold(m.label) << "  " << style.Dim(name) << '\n';
  TextTable t;
  t.Add({"kind", "method"});
  if (!m.help.empty()) t.Add({"help", OneLine(m.help)});
  t.Add({"available", m.valid ? "yes: ddhost run " + name : "not now"});
  if (!m.depends_on.empty()) t.Add({"depends on", Join(m.depends_on)});
  std::vector<std::string> flags;
  for (auto f : m.class_flags) flags.push_back(std::to_string(f));
  t.Add({"class flags", flags.empty() ? "none" : Join(flags)});
  t.Print(std::cout, 2);
  return kOk;
}

int ShowMenu(Session& s, const std::string& name, bool json) {
  auto m = s.DescribeMenu(name);
  auto kind_name = [](host::ItemKind k) {
    return k == host::ItemKind::Menu ? "menu" : k == host::ItemKind::Method ? "method" : "variable";
  };
  if (json) {
    Json entries = Json::array();
    for (const auto& e : m.entries)
      entries.push_back({{"kind", kind_name(e.kind)}, {"name", e.name}, {"read_only", e.read_only}});
    PrintJson(
        Json{{"kind", "menu"}, {"name", name}, {"label", m.label}, {"entries", entries}, {"depends_on", m.depends_on}});
    return kOk;
  }
  auto style = Out();
  std::cout << style.Bold(m.label.empty() ? name : m.label) << "  " << style.Dim(name) << '\n';
  TextTable t;
  t.Add({"kind", fmt::format("menu of {} entries", m.entries.size())});
  if (!m.depends_on.empty()) t.Add({"depends on", Join(m.depends_on)});
  t.Print(std::cout, 2);
  TextTable e;
  for (const auto& entry : m.entries) e.Add({kind_name(entry.kind), entry.name, entry.read_only ? "read-only" : ""});
  e.Print(std::cout, 4);
  return kOk;
}

int ShowOther(Session& s, const std::string& name, host::ItemKind kind, bool json) {
  const char* kind_name = kind == host::ItemKind::Command           ? "command"
                          : kind == host::ItemKind::RefreshRelation ? "refresh relation"
                          : kind == host::ItemKind::UnitRelation    ? "unit relation"
                          : kind == host::ItemKind::ItemArray       ? "item array"
                                                                    : "collection";
  refhost::Json detail;
  {
    auto& h = s.host();
    refhost::CallLog::Pause pause(h.log());
    switch (kind) {
      case host::ItemKind::Command: detail = refhost::CommandJson(name, *h.ComputeCommand(name)); break;
      case host::ItemKind::RefreshRelation:
        detail = refhost::RefreshRelationJson(name, *h.ComputeRefreshRelation(name));
        break;
      case host::ItemKind::UnitRelation: detail = refhost::UnitRelationJson(name, *h.ComputeUnitRelation(name)); break;
      case host::ItemKind::ItemArray: detail = refhost::ArrayJson(name, *h.ComputeArray(name)); break;
      default: detail = refhost::CollectionJson(name, *h.ComputeCollection(name)); break;
    }
  }
  if (json) {
    Json j{{"kind", kind_name}};
    for (auto& [k, v] : detail.items()) j[k] = v;
    PrintJson(j);
    return kOk;
  }
  auto style = Out();
  std::cout << style.Bold(name) << "  " << style.Dim(kind_name) << '\n';
  TextTable t;
  if (kind == host::ItemKind::Command) {
    t.Add({"number", detail.value("number", Json(nullptr)).dump()});
    const int op = detail.value("operation", -1);
    t.Add({"operation", op == 0 ? "read" : op == 1 ? "write" : "command"});
    for (const auto& tr : detail.value("transactions", Json::array())) {
      auto fields = [&](const Json& list) {
        std::vector<std::string> out;
        for (const auto& f : list)
          out.push_back(f.contains("const")
                            ? f["const"].dump()
                            : (f["var"].is_null() ? std::string("(none)") : f["var"].get<std::string>()));
        return Join(out);
      };
      t.Add({fmt::format("transaction {}", tr.value("number", 0)),
             "request: " + fields(tr.value("request", Json::array()))});
      t.Add({"", "reply: " + fields(tr.value("reply", Json::array()))});
    }
    for (const auto& rc : detail.value("response_codes", Json::array()))
      t.Add(
          {"response code", fmt::format("{} {}", rc.value("value", 0), OneLine(s.Text(rc.value("description", ""))))});
  } else {
    for (auto& [k, v] : detail.items())
      if (k != "name") t.Add({k, v.is_string() ? v.get<std::string>() : v.dump()});
  }
  t.Print(std::cout, 2);
  return kOk;
}

int Show(const Options& o) {
  CountArgs(o, "show", 1, 1, "the NAME of an item");
  const std::string name = o.args[0];
  auto s = OpenSession(o, "show");
  auto kind = s->KindOf(name);
  if (!kind) Usage("show " + name, "no item of the device has this name");
  // What depends on the state is computed under the device's.
  DeviceScope d(OpenDevice(o, "show"));
  GoOnline(*s, *d);
  switch (*kind) {
    case host::ItemKind::Variable: return ShowVariable(*s, name, o.json);
    case host::ItemKind::Method: return ShowMethod(*s, name, o.json);
    case host::ItemKind::Menu: return ShowMenu(*s, name, o.json);
    default: return ShowOther(*s, name, *kind, o.json);
  }
}

// ---------------------------------------------------------------------------
// get

int Get(const Options& o) {
  CountArgs(o, "get", 1, SIZE_MAX, "the NAME of a variable");
  auto s = OpenSession(o, "get");
  for (const auto& name : o.args)
    if (!s->IsVariable(name)) Usage("get " + name, "no variable of the device has this name");
  DeviceScope d(OpenDevice(o, "get"));
  GoOnline(*s, *d);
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

// ---------------------------------------------------------------------------
// set

int Set(const Options& o) {
  CountArgs(o, "set", 1, SIZE_MAX, "NAME=VALUE");
  auto s = OpenSession(o, "set");
  std::vector<NamedText> assignments;
  // Where errors say they are: NAME=VALUE, an access code without its value.
  std::vector<std::string> where;
  for (const auto& a : o.args) {
    auto split = SplitAssignment(a);
    if (!split) Usage("set " + a, "expected NAME=VALUE");
    where.push_back("set " + (IsAccessCodeVariable(split->name) ? split->name : a));
    if (!s->IsVariable(split->name)) Usage(where.back(), "no variable of the device has this name");
    assignments.push_back(*split);
  }
  DeviceScope d(OpenDevice(o, "set"));
  GoOnline(*s, *d);
  // Every value is checked under the device's state before the first write.
  std::vector<host::Variant> values;
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    const auto& a = assignments[i];
    auto v = s->Describe(a.name);
    try {
      values.push_back(s->Parse(v, a.text));
    } catch (const InputError& e) {
      Usage(where[i], e.what());
    }
    if (auto problem = s->Check(v, values.back())) Usage(where[i], *problem);
  }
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
    Json j{{"name", a.name},
           {"label", v.label},
           {"before", ValueJson(v, r.before)},
           {"before_text", s->ValueText(v, r.before)},
           {"after", ValueJson(v, r.after)},
           {"after_text", s->ValueText(v, r.after)},
           {"sent", r.sent},
           {"actions", r.actions},
           {"reread", r.reread}};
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
  }
  if (o.json) PrintJson(out);
  return kOk;
}

// ---------------------------------------------------------------------------
// run

// Answers prompts: --yes, --no, else the user on standard input.
class Prompter {
 public:
  explicit Prompter(const Options& o) : yes_(o.yes), no_(o.no) {}
  bool Ask(const std::string& text) {
    auto style = Err();
    std::cerr << style.Bold(text) << '\n';
    bool answer = false;
    if (yes_ || no_) {
      answer = yes_;
      std::cerr << (answer ? "(answered yes: --yes)" : "(answered no: --no)") << '\n';
    } else {
      std::cerr << "Go on? [y/N] " << std::flush;
      std::string line;
      if (std::getline(std::cin, line)) {
        auto first = line.find_first_not_of(" \t");
        answer = first != std::string::npos && (line[first] == 'y' || line[first] == 'Y');
      } else {
        std::cerr << "(no answer: cancelled)\n";
      }
    }
    answers_.push_back({text, answer});
    return answer;
  }
  const std::vector<std::pair<std::string, bool>>& answers() const { return answers_; }

 private:
  bool yes_, no_;
  std::vector<std::pair<std::string, bool>> answers_;
};

int RunMethod(const Options& o) {
  CountArgs(o, "run", 1, 1, "the METHOD to run");
  const std::string name = o.args[0];
  auto s = OpenSession(o, "run");
  if (s->KindOf(name) != host::ItemKind::Method) Usage("run " + name, "no method of the device has this name");
  DeviceScope d(OpenDevice(o, "run"));
  GoOnline(*s, *d);
  auto err_style = Err();
  ProgressBar bar(std::cerr, err_style);
  Prompter prompter(o);
  s->set_prompt_handler([&](const std::string& text) {
    bar.Clear();
    return prompter.Ask(s->Text(text));
  });
  s->set_progress_handler([&](const MethodProgress& p) { bar.Show(static_cast<std::size_t>(p.points), 32, p.status); });
  auto method = s->DescribeMethod(name);
  refhost::RunResult result;
  try {
    result = s->Run(name);
  } catch (const Refused& e) {
    throw Failure{"run " + name, e.what(), kFailed};
  }
  bar.Clear();
  Json saved = Json::array();
  TextTable t;
  for (const auto& [var, value] : result.saved) {
    if (!s->IsVariable(var) || s->IsBookkeeping(var)) continue;
    auto v = s->Describe(var, false);
    saved.push_back(
        {{"name", var}, {"label", v.label}, {"value", ValueJson(v, value)}, {"text", s->ValueWithUnit(v, value)}});
    t.Add({v.label, s->ValueWithUnit(v, value), Out().Dim(var)});
  }
  if (o.json) {
    Json prompts = Json::array();
    for (const auto& [text, answer] : prompter.answers()) prompts.push_back({{"text", text}, {"acknowledged", answer}});
    PrintJson(Json{{"method", name},
                   {"label", method.label},
                   {"aborted", result.aborted},
                   {"abort_methods", result.abort_methods_run},
                   {"prompts", prompts},
                   {"saved", saved}});
  } else {
    auto style = Out();
    std::cout << style.Bold(method.label) << (method.label == name ? "" : " " + style.Dim("(" + name + ")")) << ": "
              << (result.aborted ? style.Red("aborted") : style.Green("done")) << '\n';
    if (!t.empty()) {
      std::cout << "  values saved:\n";
      t.Print(std::cout, 4);
    }
  }
  if (result.aborted) {
    PrintError("run " + name,
               "the method aborted" + (result.abort_methods_run.empty()
                                           ? std::string()
                                           : " (its abort methods ran: " + Join(result.abort_methods_run) + ")"));
    return kFailed;
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// upload, download, diff

StepHandler BarSteps(ProgressBar& bar) {
  return [&bar](std::string_view phase, std::size_t done, std::size_t total, std::string_view what) {
    bar.Show(done, total, std::string(phase) + (what.empty() ? "" : ": " + std::string(what)));
  };
}

int Upload(const Options& o) {
  CountArgs(o, "upload", 0, 0, "");
  if (!o.out.empty()) {
    if (FolderExists(o.out)) Usage("upload --out " + o.out, "is a folder");
    if (!FolderExists(FolderOf(o.out)))
      Usage("upload --out " + o.out, "the folder " + FolderOf(o.out) + " does not exist");
  }
  auto s = OpenSession(o, "upload");
  DeviceScope d(OpenDevice(o, "upload"));
  s->Attach(d->link());
  UploadReport r;
  {
    ProgressBar bar(std::cerr, Err());
    r = cli::Upload(*s, BarSteps(bar));
  }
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
  for (const auto& hook : r.aborted_hooks) PrintError("upload", hook + " aborted");
  return r.aborted_hooks.empty() ? kOk : kFailed;
}

int Download(const Options& o) {
  CountArgs(o, "download", 0, 0, "");
  if (o.in.empty()) Usage("download", "name the data set with --in FILE");
  const std::string where = "download --in " + o.in;
  auto ds = ReadDataSetFile(o.in, where);
  auto s = OpenSession(o, "download");
  // The whole data set is checked before the device is even opened.
  CheckDataSet(*s, *ds, where);
  DeviceScope d(OpenDevice(o, "download"));
  s->Attach(d->link());
  DownloadReport r;
  {
    ProgressBar bar(std::cerr, Err());
    try {
      r = cli::Download(*s, *ds, BarSteps(bar));
    } catch (const InputError& e) {
      throw Failure{where, e.what(), kUsage};
    }
  }
  if (!r.invalid.empty()) {
    // Nothing was written: the data set is the input at fault.
    for (std::size_t i = 0; i + 1 < r.invalid.size(); ++i)
      PrintError(where + ": values." + r.invalid[i].name, r.invalid[i].what);
    Usage(where + ": values." + r.invalid.back().name, r.invalid.back().what + " (nothing was written)");
  }
  if (o.json) {
    auto pairs = [](const std::vector<std::pair<std::string, std::string>>& v, const char* key) {
      Json a = Json::array();
      for (const auto& [name, why] : v) a.push_back({{"name", name}, {key, why}});
      return a;
    };
    Json diffs = Json::array();
    for (const auto& df : r.differences)
      diffs.push_back({{"name", df.name}, {"label", df.label}, {"data_set", df.left}, {"device", df.right}});
    PrintJson(Json{{"in", o.in},
                   {"written", r.written},
                   {"already_held", r.already_held},
                   {"written_by_hooks", r.written_by_hooks},
                   {"write_failures", pairs(r.write_failures, "error")},
                   {"not_written", pairs(r.not_written, "why")},
                   {"stopped", r.stopped ? Json(*r.stopped) : Json(nullptr)},
                   {"access_code_restored", r.access_code_restored},
                   {"differences", diffs},
                   {"readback_failures", pairs(r.readback_failures, "error")}});
  } else {
    std::cout << fmt::format(
        "{} values written to {}, {} more by the download's own steps (tables); {} the device "
        "held already\n",
        r.written.size(), d->target().text, r.written_by_hooks.size(), r.already_held.size());
    std::cout << fmt::format(
        "{} values of the data set are not for writing (read-only, held in the host, access "
        "codes)\n",
        r.not_written.size());
    bool header = false;
    for (const auto& [name, why] : r.not_written) {
      if (why.rfind("locked", 0) != 0 && why.rfind("not writable while", 0) != 0) continue;
      if (!header) std::cout << "not writable now, left as the device has them:\n";
      header = true;
      std::cout << "  " << name << ": " << why << '\n';
    }
    for (const auto& [name, why] : r.write_failures) std::cout << "  refused: " << name << ": " << why << '\n';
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
  if (r.access_code_restored)
    std::cerr << "ddhost: the download failed after the device was unlocked; its former access code was written "
                 "back (the device is locked as before)\n";
  if (r.restore_failure)
    PrintError(where,
               "the device may be left unlocked: writing its former access code back failed: " + *r.restore_failure);
  if (r.stopped) PrintError(where, "stopped: " + *r.stopped);
  if (!r.write_failures.empty())
    PrintError(where, fmt::format("the device refused {} value(s)", r.write_failures.size()));
  if (!r.differences.empty()) PrintError(where, fmt::format("{} value(s) read back differ", r.differences.size()));
  return r.ok() ? kOk : kFailed;
}

int Diff(const Options& o) {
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
      GoOnline(*s, *d);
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
    } else if (!r.differences.empty()) {
      auto style = Out();
      TextTable t;
      t.Add({style.Bold("value"), style.Bold(left_name), style.Bold(right_name), ""});
      for (const auto& df : r.differences)
        t.Add({df.label, df.left_text.empty() ? "(none)" : df.left_text,
               df.right_text.empty() ? "(none)" : df.right_text, style.Dim(df.name)});
      t.Print(std::cout);
    }
    for (const auto& [name, why] : r.problems) PrintError("diff " + name, why);
    if (!r.problems.empty()) return kUsage;
    return r.differences.empty() ? kOk : kFailed;
  } catch (Failure& f) {
    f.status = kUsage;
    throw;
  }
}

// ---------------------------------------------------------------------------
// observe

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) {
  g_interrupted = true;
}

// Waits `seconds` of real time, or less when interrupted.
void Wait(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!g_interrupted && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::min(std::chrono::duration<double>(0.05),
                                         std::chrono::duration<double>(end - std::chrono::steady_clock::now())));
}

int Observe(const Options& o) {
  CountArgs(o, "observe", 0, 0, "");
  ObserveOptions options;
  options.interval = SecondsOption(o.interval, "observe --interval");
  options.count = CountOption(o.count, "observe --count");
  auto s = OpenSession(o, "observe");
  DeviceScope d(OpenDevice(o, "observe"));
  GoOnline(*s, *d);
  const auto title = s->DescribeMenu(std::string(kObserveMenu)).label;

  g_interrupted = false;
  struct sigaction action {
  }, old_int{}, old_term{};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &old_int);
  sigaction(SIGTERM, &action, &old_term);
  struct Restore {
    struct sigaction i, t;
    ~Restore() {
      sigaction(SIGINT, &i, nullptr);
      sigaction(SIGTERM, &t, nullptr);
    }
  } restore{old_int, old_term};
  options.wait = [](double seconds) {
    if (seconds > 0) Wait(seconds);
    return !g_interrupted;
  };
  options.clock = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };

  auto style = Out();
  std::size_t drawn = 0;
  cli::Observe(*s, *d, options, [&](const ObserveSample& sample) {
    if (o.json) {
      Json values = Json::object();
      for (const auto& v : sample.values) {
        if (!v.ok) {
          values[v.name] = nullptr;
          continue;
        }
        auto view = s->Describe(v.name, false);
        values[v.name] = ValueJson(view, v.value);
      }
      std::cout << Json{{"time", sample.time}, {"values", values}}.dump(-1, ' ', false, Json::error_handler_t::replace)
                << '\n'
                << std::flush;
      return;
    }
    TextTable table;
    for (const auto& v : sample.values)
      table.Add({v.label, v.ok ? v.text : "(" + v.text + ")", Sparkline(v.history), style.Dim(v.name)});
    std::ostringstream block;
    block << style.Bold(title.empty() ? std::string(kObserveMenu) : title) << "  "
          << style.Dim(fmt::format("t = {:.1f} s, sample {}", sample.time, sample.number)) << '\n';
    table.Print(block, 2);
    const std::string text = block.str();
    // On a terminal the table is drawn over the last one.
    if (style.terminal && drawn > 0) std::cout << "\033[" << drawn << "F\033[J";
    std::cout << text << (style.terminal ? "" : "\n") << std::flush;
    drawn = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  });
  return kOk;
}

// ---------------------------------------------------------------------------
// info, export, trace, simulate: the description itself, and the device on
// the network.

// The loaded component and a host attached to it, registered.
struct Described {
  Described(const std::string& path, bool record)
      : library(refhost::ComponentLibrary::Open(path)), host(refhost::HostOptions{record}) {
    host.Attach(library.Create(host.factory()));
    bool recording = host.log().enabled();
    host.log().set_enabled(false);
    host.RegisterAll();
    host.log().set_enabled(recording);
  }
  refhost::ComponentLibrary library;
  refhost::Host host;
};

std::vector<Assignment> ParseSets(const std::vector<std::string>& sets, std::string_view command) {
  std::vector<Assignment> out;
  for (const auto& text : sets) {
    auto parsed = ParseAssignment(text);
    if (!parsed.assignment) Usage("--set " + text, parsed.error);
    out.push_back(std::move(*parsed.assignment));
  }
  (void)command;
  return out;
}

void SetAll(refhost::Host& host, const std::vector<Assignment>& state, const std::vector<std::string>& texts) {
  bool recording = host.log().enabled();
  host.log().set_enabled(false);
  for (std::size_t i = 0; i < state.size(); ++i) {
    if (!host.IsVariable(state[i].name)) Usage("--set " + texts[i], "no variable named '" + state[i].name + "'");
    host.SetValue(state[i].name, state[i].value);
  }
  host.log().set_enabled(recording);
}

int Info(const Options& o) {
  CountArgs(o, "info", 0, 0, "");
  Described d(ComponentPath(o.component), false);
  auto& info = d.host.kernel_information();
  auto maker_icon = info.ManufacturerIcon();
  auto device_icon = info.DeviceIcon();
  if (o.json) {
    auto icon_json = [](const std::shared_ptr<host::Picture>& p) {
      if (!p) return refhost::Json(nullptr);
      refhost::Json j = refhost::Json::object();
      j["width"] = p->width;
      j["height"] = p->height;
      j["bits_per_pixel"] = p->bits_per_pixel;
      return j;
    };
    refhost::Json j = refhost::IdentityJson(info);
    j["server_path"] = info.ServerPath();
    j["help_file"] = info.ExternalHelpFile();
    j["icons"] = {{"manufacturer", icon_json(maker_icon)}, {"device", icon_json(device_icon)}};
    std::cout << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return kOk;
  }
  auto icon_text = [](const std::shared_ptr<host::Picture>& p) {
    return p ? fmt::format("{}x{}, {} bits per pixel", p->width, p->height, p->bits_per_pixel) : std::string("none");
  };
  fmt::print("Manufacturer:  {}\n", info.ManufacturerName());
  fmt::print("Device:        {}\n", info.DeviceName());
  fmt::print("Description:   {}\n", info.DeviceDescription());
  fmt::print("Server name:   {}\n", info.ServerName());
  fmt::print("Server path:   {}\n", info.ServerPath());
  fmt::print("Version:       \"{}\"\n", info.GetLocalVersion());
  auto help = info.ExternalHelpFile();
  fmt::print("Help file:     {}\n", help.empty() ? "(none)" : help);
  fmt::print("Icons:         manufacturer {}; device {}\n", icon_text(maker_icon), icon_text(device_icon));
  fmt::print("Standard menu entries:\n");
  for (std::int32_t id = 1; id <= 12; ++id) {
    auto entry = info.StdMenuEntry(id);
    fmt::print("  {:>2}  {}\n", id, entry.empty() ? "(none)" : entry);
  }
  std::fflush(stdout);
  return kOk;
}

int Export(const Options& o) {
  CountArgs(o, "export", 0, 0, "");
  auto state = ParseSets(o.sets, "export");
  Described d(ComponentPath(o.component), false);
  SetAll(d.host, state, o.sets);
  refhost::State given;
  for (auto& a : state) given.emplace_back(a.name, a.value);
  auto doc = refhost::ExportDocument(d.host, given);
  auto text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (o.out.empty()) {
    std::cout << text << std::flush;
    return kOk;
  }
  try {
    WriteFileAtomically(o.out, text);
  } catch (const std::exception& e) {
    throw Failure{"export --out " + o.out, e.what(), kFailed};
  }
  return kOk;
}

// trace runs one operation as it stands: against the factory state (sim) or
// a saved one (sim:FILE, which must exist), and saves nothing back.
std::shared_ptr<hart::IFrameResponder> TraceSimulator(const hart::ip::SimSpec& spec) {
  auto sim = std::make_shared<sim::Simulator>();
  if (spec.state_path.empty()) return sim;
  if (!FileExists(spec.state_path)) throw std::runtime_error("cannot read " + spec.state_path + ": no such file");
  try {
    return LoadSimulator(spec.state_path);
  } catch (const DeviceSpecError& e) {
    throw std::runtime_error(e.what());
  }
}

std::string OperationList() {
  std::string list;
  for (const auto& info : refhost::Operations()) list += (list.empty() ? "" : ", ") + std::string(info.name);
  return list;
}

int Trace(const Options& o) {
  CountArgs(o, "trace", 1, 2, "the OPERATION (" + OperationList() + ")");
  const std::string& operation = o.args[0];
  auto op = refhost::FindOperation(operation);
  if (!op) Usage("trace", "unknown operation '" + operation + "' (see ddhost trace --help)");
  if (op->takes_name && o.args.size() < 2) Usage("trace " + operation, "the item NAME is missing");
  const std::string name = o.args.size() > 1 ? o.args[1] : std::string();
  auto spec = hart::ip::ParseDeviceSpec(o.device);
  if (!spec) Usage("trace --device", spec.error());
  auto state = ParseSets(o.sets, "trace");
  Described d(ComponentPath(o.component), true);
  SetAll(d.host, state, o.sets);
  d.host.set_prompt_handler([answer = !o.no](const std::string&) { return answer; });
  if (operation == "ExecuteMethodBody") {
    auto transport = hart::ip::OpenTransport(*spec, TraceSimulator);
    if (!transport) throw Failure{"trace", transport.error(), kFailed};
    d.host.set_link(std::make_shared<refhost::HartLink>(std::make_shared<hart::Master>(*transport)));
  }
  auto& log = d.host.log();
  log.clear();
  int status = kOk;
  std::string failure;
  try {
    refhost::RunOperation(d.host, op->op, name);
  } catch (const std::exception& e) {
    status = kFailed;
    failure = e.what();
  }
  for (const auto& call : log.calls()) std::cout << call.Line() << '\n';
  std::cout << std::flush;
  if (status != kOk) PrintError("trace " + operation + (o.args.size() > 1 ? " " + name : std::string()), failure);
  return status;
}

int Simulate(const Options& o) {
  CountArgs(o, "simulate", 0, 0, "");
  if (o.reset) {
    if (!o.listen.empty()) Usage("simulate --reset", "--reset puts the state file back and ends; it serves nothing");
    std::string path;
    bool default_state = false;
    if (!o.state.empty()) {
      path = o.state;
    } else {
      DeviceTarget t;
      try {
        t = ParseDeviceTarget(o.device);
      } catch (const DeviceSpecError& e) {
        Usage("simulate --device", e.what());
      }
      if (!t.state_path) Usage("simulate --reset", "--device " + o.device + " is no simulated transmitter");
      path = *t.state_path;
      default_state = t.default_state;
    }
    if (FolderExists(path)) Usage("simulate --reset " + path, "is a folder");
    if (!default_state && !FolderExists(FolderOf(path)))
      Usage("simulate --reset", "the folder " + FolderOf(path) + " does not exist");
    if (default_state) MakeFolders(FolderOf(path));
    try {
      SimStateLock hold(path);
      SaveSimulator(sim::Simulator(), path);
    } catch (const DeviceSpecError& e) {
      Usage("simulate --reset " + path, e.what());
    } catch (const DeviceBusy& e) {
      throw Failure{"simulate --reset " + path, e.what(), kFailed};
    }
    std::cout << "the simulated transmitter in " << path << " is in its factory state\n";
    return kOk;
  }
  const std::string listen = o.listen.empty() ? "127.0.0.1:5094" : o.listen;
  auto where = hart::ip::ParseHostPort(listen);
  if (!where) Usage("simulate --listen", where.error());
  auto max_sessions = CountOption(o.max_sessions, "simulate --max-sessions");
  if (!max_sessions) Usage("simulate --max-sessions", "must be at least 1");
  std::shared_ptr<sim::Simulator> sim;
  // The state file is the server's until it has written it back.
  std::optional<SimStateLock> hold;
  if (o.state.empty()) {
    sim = std::make_shared<sim::Simulator>();
  } else {
    if (!FileExists(o.state)) throw Failure{"simulate --state", "cannot read " + o.state + ": no such file", kFailed};
    try {
      hold.emplace(o.state);
      sim = LoadSimulator(o.state);
    } catch (const DeviceSpecError& e) {
      Usage("simulate --state", e.what());
    } catch (const DeviceBusy& e) {
      throw Failure{"simulate --state " + o.state, e.what(), kFailed};
    }
  }
  hart::ip::ServerOptions options;
  options.address = where->host;
  options.port = where->port;
  options.max_sessions = static_cast<std::size_t>(*max_sessions);
  options.stop_on_signals = true;
  options.log = [](std::string_view line) { std::cerr << "simulate: " << line << std::endl; };
  std::unique_ptr<hart::ip::Server> server;
  try {
    server = std::make_unique<hart::ip::Server>(sim, options);
  } catch (const std::invalid_argument& e) {
    Usage("simulate --listen " + listen, e.what());
  }
  try {
    server->Start();
  } catch (const std::system_error& e) {
    throw Failure{"simulate --listen " + listen, e.what(), kFailed};
  }
  // Where clients find it (with the port the system chose for port 0).
  std::cout << hart::ip::ToString(hart::ip::HartIpSpec{where->host, server->port()}) << std::endl;
  server->Wait();
  server.reset();
  // The state the clients left, kept for the next start.
  if (!o.state.empty()) {
    try {
      SaveSimulator(*sim, o.state);
    } catch (const std::exception& e) {
      throw Failure{"simulate --state " + o.state, e.what(), kFailed};
    }
  }
  return kOk;
}

}  // namespace

std::string ComponentPath(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("VLK_COMPONENT"); env != nullptr && *env != '\0') return env;
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string dir = ".";
  if (n > 0) {
    std::string self(buf.data(), static_cast<std::size_t>(n));
    auto slash = self.find_last_of('/');
    if (slash != std::string::npos) dir = slash == 0 ? "/" : self.substr(0, slash);
  }
  return dir + "/" + kLibraryFile;
}

const std::vector<CommandInfo>& Commands() {
  static const std::vector<CommandInfo> kCommands = {
      {"identify", "", "connect to the device and show who it is"},
      {"menu", "[MENU]", "the menu tree with labels, values and units (online, or --offline from a data set)"},
      {"show", "NAME", "one item's attributes in plain words, under the device's state"},
      {"get", "NAME...", "read variables from the device"},
      {"set", "NAME=VALUE...", "write variables the host's way (checked first; enumerations by their text)"},
      {"run", "METHOD", "run a method of the device, with its prompts and progress"},
      {"upload", "", "read the device's configuration into a data set"},
      {"download", "", "write a data set into the device (checked as a whole first)"},
      {"diff", "FILE [FILE2]", "compare a data set with the device or with a second data set"},
      {"observe", "", "read the observed values periodically"},
      {"info", "", "show who the device description is, its version and standard menu entries"},
      {"export", "", "compute every item and write the whole description as JSON"},
      {"trace", "OPERATION [NAME]", "run one data-model operation and list the host calls it made"},
      {"simulate", "", "serve the simulated transmitter over HART-IP until interrupted, or reset its state"},
  };
  return kCommands;
}

std::string ArgumentsHelp(std::string_view command) {
  if (command == "trace") return "OPERATION one of " + OperationList() + "; NAME the item, passed as it is";
  if (command == "menu") return "the menu to start from (default root_menu, offline menu_Print_Offline)";
  if (command == "diff") return "a data set, compared with the device or with the data set FILE2";
  return {};
}

int Run(std::string_view command, const Options& o) {
  try {
    if (command == "identify") return Identify(o);
    if (command == "menu") return Menu(o);
    if (command == "show") return Show(o);
    if (command == "get") return Get(o);
    if (command == "set") return Set(o);
    if (command == "run") return RunMethod(o);
    if (command == "upload") return Upload(o);
    if (command == "download") return Download(o);
    if (command == "diff") return Diff(o);
    if (command == "observe") return Observe(o);
    if (command == "info") return Info(o);
    if (command == "export") return Export(o);
    if (command == "trace") return Trace(o);
    if (command == "simulate") return Simulate(o);
    PrintError("ddhost", "unknown command '" + std::string(command) + "'");
    return kUsage;
  } catch (const Failure& f) {
    PrintError(f.where, f.what);
    return f.status;
  } catch (const InputError& e) {
    PrintError(command, e.what());
    return command == "diff" ? kUsage : kUsage;
  } catch (const DeviceSpecError& e) {
    PrintError(std::string(command) + " --device", e.what());
    return kUsage;
  } catch (const std::exception& e) {
    // The component could not be loaded, the device not reached, or the
    // host or the component failed.
    PrintError(command, e.what());
    return command == "diff" ? kUsage : kFailed;
  }
}

}  // namespace vlk::cli
