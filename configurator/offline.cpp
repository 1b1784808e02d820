/*
 * Works on a data set without a device, using the session's host values as the scratch copy.
 * EditDataSet first records how the set's values show in their units. It then checks and sets each
 * edit in the host in turn, so that each edit is checked under the edits before it; a unit edit
 * also converts the set's values that use that unit. Any issue restores the host in reverse order
 * and leaves the set untouched; otherwise the new values are merged into the set. The same file
 * also keeps per-device offline values as a JSON file, and builds a new data set from the host's
 * values over the upload menu.
 */
#include "configurator/offline.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "configurator/files.h"
#include "sim/simulator.h"
#include "sim/units.h"

namespace vlk::configurator {

OfflineEditResult EditDataSet(Session& s, DataSet& ds, const std::vector<NamedText>& edits) {
  OfflineEditResult r;
  // The host's values as they were, given back when an edit fails.
  std::vector<std::pair<std::string, host::Variant>> former;
  std::vector<std::pair<std::string, nlohmann::json>> values;
  // The set's values as they are, in their units, before any edit changes
  // a unit.
  std::map<std::string, std::string, std::less<>> before_texts;
  // Taken before any edit, so a unit changed later in the list does not alter how these values
  // show. Only names the set holds get one; the others keep an empty before text.
  for (const auto& e : edits)
    if (s.IsVariable(e.name) && ds.Find(e.name) && !IsAccessCodeVariable(e.name))
      before_texts.emplace(e.name, s.ValueWithUnit(s.Describe(e.name, false), s.host().Value(e.name)));
  for (const auto& e : edits) {
    if (!s.IsVariable(e.name)) {
      r.issues.push_back({e.name, "no variable of the device has this name"});
      continue;
    }
    if (IsAccessCodeVariable(e.name)) {
      r.issues.push_back({e.name, "access codes are not kept in data sets"});
      continue;
    }
    auto v = s.Describe(e.name, false);
    if (!v.on_device) {
      r.issues.push_back({e.name, v.label + ": held in the host only: a download does not write it"});
      continue;
    }
    // Locked is no reason here: a download unlocks the device for its writes.
    const auto p = s.Permission(v);
    // A refusal that names a level is no issue; only a refusal without a level stops the edit.
    if (!p.allowed && !p.level) {
      r.issues.push_back({e.name, v.label + ": " + p.reason});
      continue;
    }
    host::Variant value;
    try {
      std::string note;
      value = s.Parse(v, e.text, &note);
      if (!note.empty()) r.notes.push_back(note);
    } catch (const InputError& err) {
      r.issues.push_back({e.name, err.what()});
      continue;
    }
    // Check gives a problem text, or nothing when the value fits.
    if (auto problem = s.Check(v, value)) {
      r.issues.push_back({e.name, *problem});
      continue;
    }
    const host::Variant before = s.host().Value(e.name);
    const auto had = before_texts.find(e.name);
    std::string before_text = had != before_texts.end() ? had->second : std::string();
    // Converted with a unit edited before: one change, from what the set held.
    if (auto it = std::find_if(r.changes.begin(), r.changes.end(), [&](const auto& c) { return c.name == e.name; });
        it != r.changes.end()) {
      before_text = it->before_text;
      r.changes.erase(it);
    }
    r.changes.push_back({e.name, v.label, before_text, ""});
    former.emplace_back(e.name, before);
    s.SetHostValue(e.name, value);
    // The unit under the edits so far (a unit variable edited before).
    r.changes.back().after_text = s.ValueWithUnit(s.Describe(e.name, false), value);
    values.emplace_back(e.name, DataSetValue(s, e.name, value));
    // A new unit: the set's values in it are converted as the instrument
    // converts them (the same lengths, shown in the new unit), so that
    // they stay what they were and a download writes them so.
    const auto* from = before.as_int() ? sim::units::Find(*before.as_int()) : nullptr;
    const auto* to = value.as_int() ? sim::units::Find(*value.as_int()) : nullptr;
    if (!sim::units::Convertible(from, to) || from == to) continue;
    for (const auto& name : s.VariablesWithUnit(e.name)) {
      if (!ds.Find(name)) continue;
      const host::Variant old = s.host().Value(name);
      const auto number = old.as_double();
      if (!number) continue;
      auto vv = s.Describe(name, false);
      const std::string old_text = before_texts.contains(name) ? before_texts[name] : std::string();
      // The unit is set back for a moment so that the old value shows in its old unit; with metres
      // going to millimetres, 2.5 passes through ToBase and FromBase and comes out as 2500.
      s.SetHostValue(e.name, before);
      const std::string shown = s.ValueWithUnit(s.Describe(name, false), old);
      s.SetHostValue(e.name, value);
      const host::Variant converted =
          host::Variant::Double(sim::units::FromBase(sim::units::ToBase(*number, from), to));
      // Recorded so that a later failing edit undoes the conversion too.
      former.emplace_back(name, old);
      s.SetHostValue(name, converted);
      r.changes.push_back(
          {name, vv.label, old_text.empty() ? shown : old_text, s.ValueWithUnit(s.Describe(name, false), converted)});
      values.emplace_back(name, DataSetValue(s, name, converted));
    }
  }
  // A single issue rolls back every edit, the valid ones included, and no change is reported.
  if (!r.issues.empty()) {
    for (auto it = former.rbegin(); it != former.rend(); ++it) s.SetHostValue(it->first, it->second);
    r.changes.clear();
    return r;
  }
  // Names the set already holds are replaced in place, keeping their order; new names are
  // appended. When a name comes twice, the later value wins.
  for (const auto& value : values) {
    const std::string& name = value.first;
    auto it = std::find_if(ds.values.begin(), ds.values.end(), [&](const auto& p) { return p.first == name; });
    if (it != ds.values.end())
      it->second = value.second;
    else
      ds.values.emplace_back(name, value.second);
  }
  return r;
}

namespace {
constexpr std::string_view kOfflineFormat = "ddhost-offline/1";
}  // namespace

std::optional<std::string> OfflineValuesPath(const Identity& id) {
  auto folder = StateFolder();
  if (!folder) return std::nullopt;
  // For example, manufacturer 0x1a, type 5 and id 0x123 give ".../offline/1a-05-000123.json".
  return fmt::format("{}/offline/{:02x}-{:02x}-{:06x}.json", *folder, id.manufacturer_id, id.device_type, id.device_id);
}

std::map<std::string, host::Variant> ReadOfflineValues(Session& s, const std::string& path) {
  std::map<std::string, host::Variant> values;
  if (!FileExists(path)) return values;
  // Parsed without exceptions: malformed text comes back discarded and is reported with the error
  // below.
  const auto doc = nlohmann::json::parse(ReadTextFile(path), nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || doc.value("format", std::string()) != kOfflineFormat ||
      !doc.contains("values") || !doc["values"].is_object())
    throw std::runtime_error(path + ": not the offline values of ddhost (\"format\" is not \"" +
                             std::string(kOfflineFormat) + "\")");
  for (const auto& [name, j] : doc["values"].items()) {
    // Unknown names and access codes are dropped without notice, as is any value ValueFromJson
    // gives nothing for.
    if (!s.IsVariable(name) || IsAccessCodeVariable(name)) continue;
    if (auto parsed = ValueFromJson(s.Describe(name, false).type, j); parsed.value) values[name] = *parsed.value;
  }
  return values;
}

void WriteOfflineValues(Session& s, const std::string& path, const std::map<std::string, host::Variant>& values) {
  nlohmann::ordered_json doc{{"format", kOfflineFormat}, {"values", nlohmann::ordered_json::object()}};
  // The std::map yields names in sorted order, so the file lists them sorted.
  for (const auto& [name, value] : values)
    if (s.IsVariable(name) && !IsAccessCodeVariable(name))
      doc["values"][name] = ValueToJson(s.Describe(name, false).type, value);
  MakeFolders(FolderOf(path));
  // The whole file is replaced, readable by the user only.
  WriteFileAtomically(path, doc.dump(2) + "\n", 0600);
}

NewDataSetResult NewDataSet(Session& s) {
  NewDataSetResult r;
  // The device this description is for.
  r.data_set.device = {sim::kManufacturerId, sim::kDeviceType, 0, sim::kDeviceRevision, ""};
  r.data_set.taken = UtcNow();
  std::vector<std::string> names;
  // Duplicates in the menu are dropped, keeping the first place of each name.
  for (const auto& e : s.DescribeMenu(std::string(kUploadMenu)).entries)
    if (e.kind == host::ItemKind::Variable && std::find(names.begin(), names.end(), e.name) == names.end())
      names.push_back(e.name);
  for (const auto& name : names) {
    if (!s.IsVariable(name) || IsAccessCodeVariable(name) || s.IsDynamic(name) || !s.OnDevice(name)) continue;
    auto v = s.Describe(name, false);
    const host::Variant value = s.host().Value(name);
    // An empty value or one that fails its own check is listed in left_out rather than kept.
    if (value.empty() || s.Check(v, value)) {
      r.left_out.push_back(name);
      continue;
    }
    r.data_set.values.emplace_back(name, DataSetValue(s, name, value));
  }
  return r;
}

}  // namespace vlk::configurator
