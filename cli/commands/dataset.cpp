// ddhost dataset: data sets shown, edited and made without a device.
#include "cli/common.h"

#include <iostream>

#include <fmt/format.h>

#include "configurator/files.h"
#include "configurator/menu_view.h"
#include "configurator/offline.h"

namespace vlk::cli {
namespace {

// Shared by the "missing action" and "unknown action" usage messages, so both list the same
// choices.
constexpr const char* kActions = "show FILE, set FILE NAME=VALUE..., new --out FILE";

// args[0] is "show" and args[1] the file, and exactly these two are allowed. The data set is
// checked against the session before the offline root menu tree is built.
int Show(const Options& o) {
  CountArgs(o, "dataset show", 2, 2, "the data set FILE");
  const std::string where = "dataset show " + o.args[1];
  auto s = OpenSession(o, "dataset");
  auto ds = ReadDataSetFile(o.args[1], where);
  CheckDataSet(*s, *ds, where);
  auto tree = BuildMenuTree(*s, std::string(kOfflineRootMenu), true);
  if (o.json) {
    PrintJson(MenuTreeJson(tree));
    return kOk;
  }
  std::cout << fmt::format("data set {}: device id {}, tag {}, taken {}\n", o.args[1], ds->device.device_id,
                           ds->device.tag.empty() ? "(none)" : ds->device.tag, ds->taken);
  PrintMenuTree(std::cout, tree, Out());
  return kOk;
}

// Every NAME=VALUE is checked for form and for a known variable name before the file is checked or
// edited. A misspelt name therefore fails with the file untouched.
int Set(const Options& o) {
  CountArgs(o, "dataset set", 3, SIZE_MAX, "the data set FILE and NAME=VALUE");
  const std::string& file = o.args[1];
  const std::string where = "dataset set " + file;
  auto s = OpenSession(o, "dataset");
  auto ds = ReadDataSetFile(file, where);
  std::vector<NamedText> edits;
  // Starts at 2 because args[0] is "set" and args[1] is the file.
  for (std::size_t i = 2; i < o.args.size(); ++i) {
    auto split = SplitAssignment(o.args[i]);
    if (!split) Usage(where + " " + o.args[i], "expected NAME=VALUE");
    if (!s->IsVariable(split->name))
      UnknownName(*s, where + " " + o.args[i], split->name, {host::ItemKind::Variable},
                  "no variable of the device has this name");
    edits.push_back(*split);
  }
  CheckDataSet(*s, *ds, where);
  auto r = EditDataSet(*s, *ds, edits);
  if (!r.issues.empty()) {
    // Prints every issue but the last as an error. The last one ends the command as a usage error
    // (status 2) with a note that the file is unchanged.
    for (std::size_t i = 0; i + 1 < r.issues.size(); ++i) PrintError(where + ": " + r.issues[i].name, r.issues[i].what);
    Usage(where + ": " + r.issues.back().name, r.issues.back().what + " (the file is left as it was)");
  }
  for (const auto& note : r.notes) std::cerr << "ddhost: " << note << '\n';
  // The file is rewritten only after every edit passed. A write error becomes status 1, not a
  // usage error.
  try {
    WriteFileAtomically(file, DataSetText(*ds));
  } catch (const std::exception& e) {
    throw Failure{where, e.what(), kFailed};
  }
  if (o.json) {
    Json changes = Json::array();
    for (const auto& c : r.changes)
      changes.push_back({{"name", c.name}, {"label", c.label}, {"before", c.before_text}, {"after", c.after_text}});
    PrintJson(Json{{"file", file}, {"changes", changes}});
    return kOk;
  }
  auto style = Out();
  TextTable t;
  for (const auto& c : r.changes)
    t.Add({c.label, Change(c.before_text, c.after_text), style.Dim(c.name)});
  t.Print(std::cout);
  std::cout << fmt::format("{} changed; download it with: ddhost download --in {}\n", file, file);
  return kOk;
}

// Only "new" is allowed as an argument. --out is required and checked before the session opens, so
// a bad output path fails before the description is loaded.
int New(const Options& o) {
  CountArgs(o, "dataset new", 1, 1, "");
  if (o.out.empty()) Usage("dataset new", "name the new data set with --out FILE");
  const std::string where = "dataset new --out " + o.out;
  CheckOutFile(where, o.out);
  auto s = OpenSession(o, "dataset");
  auto r = NewDataSet(*s);
  try {
    WriteFileAtomically(o.out, DataSetText(r.data_set));
  } catch (const std::exception& e) {
    throw Failure{where, e.what(), kFailed};
  }
  if (o.json) {
    PrintJson(Json{{"out", o.out}, {"values", r.data_set.values.size()}, {"left_out", r.left_out}});
    return kOk;
  }
  std::cout << fmt::format("{} values of the description's defaults written to {}\n", r.data_set.values.size(), o.out);
  // Variables whose default the description does not allow are left out of the set and named here.
  if (!r.left_out.empty())
    std::cout << fmt::format("{} values have no default the description allows and are left out: {}\n",
                             r.left_out.size(), Join(r.left_out));
  return kOk;
}

}  // namespace

// args[0] chooses the action. Each action checks the rest of the arguments itself.
int DatasetCommand(const Options& o) {
  if (o.args.empty()) Usage("dataset", std::string("missing the ACTION: ") + kActions);
  const std::string& action = o.args[0];
  if (action == "show") return Show(o);
  if (action == "set") return Set(o);
  if (action == "new") return New(o);
  Usage("dataset " + action, std::string("unknown action (") + kActions + ")");
}

}  // namespace vlk::cli
