// ddhost show: one item of the description in plain words, under the
// device's state.
#include "cli/common.h"

#include <iostream>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "configurator/device.h"
#include "configurator/find.h"
#include "configurator/methods.h"
#include "configurator/session.h"
#include "configurator/status.h"
#include "configurator/text.h"
#include "refhost/export.h"

namespace vlk::cli {

namespace {

// Maps the description's type code to words. The integer, enumerated and index codes add their
// byte count, so code 3 with size 2 gives "unsigned integer, 2 bytes". Codes not listed give "type
// code N".
std::string TypeName(const VariableView& v) {
  // Without a size only the bare word is shown; with size 1 the word "byte" stays singular.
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
    // A sized text reads "text of 32 characters" for size 32; an unsized one reads just "text".
    case 8: return v.size ? fmt::format("text of {} characters", *v.size) : "text";
    case 11: return "date";
    default: return fmt::format("type code {}", v.type_code);
  }
}

// Names each class flag from kNames with its number in parentheses; unknown flags show as "class
// N". For example, {1, 5} gives "measured or reported (1)" and "class 5" joined, and no flags
// gives "none".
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

// Each method is shown by name, with its label in parentheses only when the label differs from the
// name; an empty list gives "none".
std::string MethodList(Session& s, const std::vector<std::string>& methods) {
  std::vector<std::string> out;
  for (const auto& m : methods) {
    auto view = s.DescribeMethod(m);
    out.push_back(view.label == m ? m : fmt::format("{} ({})", m, view.label));
  }
  return out.empty() ? "none" : Join(out);
}

// how comes from the request and reply flags: both give "request and reply", request alone gives
// "request", and any other case gives "reply". The index part is added only when an index variable
// is named.
std::string UseText(const CommandUse& u) {
  std::string how = u.request && u.reply ? "request and reply" : u.request ? "request" : "reply";
  std::string out = fmt::format("{} {} transaction {}: {}", u.command, u.command_name, u.transaction, how);
  if (!u.index_variable.empty()) out += fmt::format(", with {} = {}", u.index_variable, u.index);
  return out;
}

// Gathers everything first, then prints either all of it as JSON or a table. The table has a short
// part that is always printed and a detail part added only with details.
int ShowVariable(Session& s, const std::string& name, bool json, bool details, const std::string& path) {
  auto v = s.Describe(name);
  auto p = s.Permission(v);
  auto uses = s.CommandsCarrying(name);
  auto triggers = s.RefreshesTriggeredBy(name);
  auto refreshed_by = s.RefreshesOf(name);
  auto unit_rel = s.UnitRelationOf(name);
  auto unit_of = s.VariablesWithUnit(name);
  std::vector<std::string> bits;
  // Bit masks as two hex digits followed by their text, with "-" for an empty text; they are used
  // only in the detail table.
  for (const auto& b : v.bits) bits.push_back(fmt::format("{} {}", Hex(b.value, 2), b.text.empty() ? "-" : b.text));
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
    // je, jb, jc, jt and jr are references into j, so the arrays are filled in place.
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
  // First what a person needs to use it.
  TextTable t;
  // The value with its unit, marked as held in the host when on_device is false.
  t.Add({"value", s.ValueWithUnit(v, v.value) + (v.on_device ? "" : "  (held in the host)")});
  if (!v.valid) t.Add({"valid", "no: the device does not use it now, hosts leave it out"});
  if (!v.unit.empty()) t.Add({"unit", v.unit});
  // A range is shown only for codes 0, 2 and 3, and only when at least one bound exists. A missing
  // bound prints as "...": a min of 0 with no max gives "0 to ...". Without a display format, "%G"
  // is used.
  if (v.type_code == 0 || v.type_code == 2 || v.type_code == 3) {
    const std::string format = v.display_format.empty() ? "%G" : v.display_format;
    auto bound = [&](const std::optional<host::Variant>& l) {
      return l ? FormatNumber(*l, format) : std::string("...");
    };
    if (v.min || v.max) t.Add({"range", bound(v.min) + " to " + bound(v.max) + (v.unit.empty() ? "" : " " + v.unit)});
  }
  // The row is named "bits" for type code 5 and "entries" for the others.
  if (!v.type.entries.empty()) t.Add({v.type_code == 5 ? "bits" : "entries", ChoiceList(v.type.entries, s.lang())});
  if (v.type_code == 8 && v.size) t.Add({"text", fmt::format("at most {} characters", *v.size)});
  if (v.type_code == 11) t.Add({"date", "YYYY-MM-DD"});
  if (!v.help.empty()) t.Add({"help", OneLine(v.help)});
  std::string write = (p.allowed ? "yes: " : "no: ") + p.reason;
  // When a permission level is set, the write row adds how to unlock it through kAccessVariable.
  if (p.level) write += fmt::format(" (unlock: ddhost set {}=CODE)", kAccessVariable);
  t.Add({"write", write});
  if (!path.empty()) t.Add({"menu", path});
  // Without details, the short part ends the output.
  if (!details) {
    t.Print(std::cout, 2);
    return kOk;
  }
  // Then how the description and the device handle it.
  t.Add({"type", TypeName(v)});
  // The detail part reports "none given" only for the numeric codes that showed no range row
  // above.
  if (v.type_code == 0 || v.type_code == 2 || v.type_code == 3) {
    if (!v.min && !v.max) t.Add({"range", "none given"});
    t.Add({"formats", "display " + (v.display_format.empty() ? "-" : v.display_format) + ", edit " +
                          (v.edit_format.empty() ? "-" : v.edit_format)});
  }
  if (!bits.empty()) t.Add({"bit masks", Join(bits)});
  if (!v.index_values.empty()) {
    std::vector<std::string> idx;
    for (auto i : v.index_values) idx.push_back(std::to_string(i));
    t.Add({"indexes", Join(idx)});
  }
  // Shown only when the variable has a unit or a unit variable. unit_rel's second names the
  // variable whose value gives the unit, and its first names the relation.
  if (!v.unit.empty() || !v.unit_variable.empty())
    t.Add({"unit from", unit_rel ? fmt::format("the value of {} (relation {})", unit_rel->second, unit_rel->first)
                                 : std::string("fixed")});
  // When handling_written is false, the read row says the value is held in the host whatever
  // readable holds.
  t.Add({"read", v.handling_written ? (v.readable ? "yes" : "no") : "held in the host"});
  t.Add({"valid", v.valid ? "yes" : "no: hosts leave it out now"});
  t.Add({"depends on", v.depends_on.empty() ? "nothing" : Join(v.depends_on)});
  t.Add({"class", ClassText(v.class_flags)});
  t.Add({"post-edit", MethodList(s, v.post_edit)});
  t.Add({"post-read", MethodList(s, v.post_read)});
  t.Add({"post-write", MethodList(s, v.post_write)});
  if (uses.empty()) t.Add({"commands", "none: the device does not carry it"});
  // Rows after the first leave the label empty, so a multi-row entry reads as one block under a
  // single heading.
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

// The JSON condition is null when Availability reports the method available. The text row follows
// m.valid: "yes" with the run command, otherwise a.condition.
int ShowMethod(Session& s, const std::string& name, bool json, bool details, const std::string& path) {
  auto m = s.DescribeMethod(name);
  const auto a = Availability(s, name, s.lang());
  if (json) {
    PrintJson(Json{{"kind", "method"},
                   {"name", name},
                   {"label", m.label},
                   {"help", m.help},
                   {"valid", m.valid},
                   {"condition", a.available ? Json(nullptr) : Json(a.condition)},
                   {"class_flags", m.class_flags},
                   {"depends_on", m.depends_on}});
    return kOk;
  }
  auto style = Out();
  std::cout << style.Bold(m.label) << "  " << style.Dim(name) << '\n';
  TextTable t;
  t.Add({"kind", "method"});
  if (!m.help.empty()) t.Add({"help", OneLine(m.help)});
  t.Add({"available", m.valid ? "yes: ddhost run " + name : "not now: " + a.condition});
  if (!path.empty()) t.Add({"menu", path});
  if (!details) {
    t.Print(std::cout, 2);
    return kOk;
  }
  if (!m.depends_on.empty()) t.Add({"depends on", Join(m.depends_on)});
  std::vector<std::string> flags;
  for (auto f : m.class_flags) flags.push_back(std::to_string(f));
  t.Add({"class flags", flags.empty() ? "none" : Join(flags)});
  t.Print(std::cout, 2);
  return kOk;
}

// Prints a header table, then one row per entry. Each entry's label is its text label collapsed to
// one line, or its name when that is empty.
int ShowMenu(Session& s, const std::string& name, bool json, bool details, const std::string& path) {
  auto m = s.DescribeMenu(name);
  // Any kind other than Menu or Method is called "variable".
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
  // A menu without a label is headed by its name.
  std::cout << style.Bold(m.label.empty() ? name : m.label) << "  " << style.Dim(name) << '\n';
  TextTable t;
  t.Add({"kind", fmt::format("menu of {} entries (ddhost menu {})", m.entries.size(), name)});
  if (!path.empty()) t.Add({"menu", path});
  if (details && !m.depends_on.empty()) t.Add({"depends on", Join(m.depends_on)});
  t.Print(std::cout, 2);
  TextTable e;
  for (const auto& entry : m.entries) {
    std::string label = entry.name;
    const auto texts = s.TextsOf(entry.name, entry.kind);
    if (!OneLine(s.Text(texts.label)).empty()) label = OneLine(s.Text(texts.label));
    e.Add({kind_name(entry.kind), label, style.Dim(entry.name), entry.read_only ? "read-only" : ""});
  }
  e.Print(std::cout, 4);
  return kOk;
}

// Handles every kind that is not a variable, method or menu; a kind not among the first four is
// treated as a collection.
int ShowOther(Session& s, const std::string& name, host::ItemKind kind, bool json) {
  const char* kind_name = kind == host::ItemKind::Command           ? "command"
                          : kind == host::ItemKind::RefreshRelation ? "refresh relation"
                          : kind == host::ItemKind::UnitRelation    ? "unit relation"
                          : kind == host::ItemKind::ItemArray       ? "item array"
                                                                    : "collection";
  refhost::Json detail;
  {
    auto& h = s.host();
    // The Pause object lives only for this block, so it covers just the Compute call and ends
    // before printing.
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
    // The kind goes in first and every detail key is copied after it, so a "kind" key inside
    // detail would replace it.
    for (auto& [k, v] : detail.items()) j[k] = v;
    PrintJson(j);
    return kOk;
  }
  auto style = Out();
  std::cout << style.Bold(name) << "  " << style.Dim(kind_name) << '\n';
  TextTable t;
  if (kind == host::ItemKind::Command) {
    t.Add({"number", detail.value("number", Json(nullptr)).dump()});
    // A missing operation defaults to -1. 0 reads as "read", 1 as "write", and any other value as
    // "command".
    const int op = detail.value("operation", -1);
    t.Add({"operation", op == 0 ? "read" : op == 1 ? "write" : "command"});
    for (const auto& tr : detail.value("transactions", Json::array())) {
      // A constant field prints as its JSON dump, a field with a null var as "(none)", and any
      // other field as its variable name.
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
    // For the other kinds, every detail key except name becomes a row: strings print bare, and
    // other values as JSON dumps.
    for (auto& [k, v] : detail.items())
      if (k != "name") t.Add({k, v.is_string() ? v.get<std::string>() : v.dump()});
  }
  t.Print(std::cout, 2);
  return kOk;
}

}  // namespace

int ShowCommand(const Options& o) {
  CountArgs(o, "show", 1, 1, "the NAME of an item");
  const std::string name = o.args[0];
  auto s = OpenSession(o, "show");
  // The status display name skips the item lookup: the device is brought online and its status
  // printed.
  if (name == kStatusDisplay) {
    DeviceScope d(OpenDevice(o, "show"));
    GoOnline(*s, *d, "show");
    return PrintStatus(*s, o);
  }
  auto kind = s->KindOf(name);
  // An unknown name is reported before any device is opened.
  if (!kind)
    UnknownName(*s, "show " + name, name, {host::ItemKind::Variable, host::ItemKind::Method, host::ItemKind::Menu},
                "no item of the device has this name");
  // What depends on the state is computed under the device's.
  DeviceScope d(OpenDevice(o, "show"));
  GoOnline(*s, *d, "show");
  // Where the menus show it, from the description alone.
  std::string path;
  // The menu path is built only for text output and for variables, methods and menus. It stays
  // empty when the index has no such item, and an empty path adds no menu row.
  if (!o.json &&
      (*kind == host::ItemKind::Variable || *kind == host::ItemKind::Method || *kind == host::ItemKind::Menu)) {
    const ItemIndex index(*s);
    if (const auto* item = index.Find(name)) path = index.PathText(*item, o.lang);
  }
  // Variables, methods and menus take the details flag and the path; every other kind goes to
  // ShowOther, which uses neither.
  switch (*kind) {
    case host::ItemKind::Variable: return ShowVariable(*s, name, o.json, o.details, path);
    case host::ItemKind::Method: return ShowMethod(*s, name, o.json, o.details, path);
    case host::ItemKind::Menu: return ShowMenu(*s, name, o.json, o.details, path);
    default: return ShowOther(*s, name, *kind, o.json);
  }
}

}  // namespace vlk::cli
