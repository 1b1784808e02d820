// ddhost find: variables, methods and menus by what a person remembers of
// them (a name, a label or help in any language), each with its value and
// where the menus show it.
#include "cli/common.h"

#include <iostream>

#include "configurator/find.h"
#include "configurator/messages.h"

namespace vlk::cli {

namespace {

// Any kind other than Variable or Method falls to the menu message key, so a new item kind would
// be labelled as a menu in the kind column.
const char* KindKey(host::ItemKind kind) {
  return kind == host::ItemKind::Variable ? "find.variable"
         : kind == host::ItemKind::Method ? "find.method"
                                          : "find.menu";
}

}  // namespace

int FindCommand(const Options& o) {
  // At least one word and no upper bound; the words are joined with single spaces, so `find flow
  // rate` and `find "flow rate"` search the same text.
  CountArgs(o, "find", 1, SIZE_MAX, "the TEXT to find");
  const std::string text = Join(o.args, " ");
  // A text that folds to nothing, such as one made only of punctuation, is refused as a usage
  // error before any session or device is opened.
  if (FoldText(text).empty()) Usage("find", "'" + text + "' has no letter or digit to look for");
  auto s = OpenSession(o, "find");
  // The index from the description alone, before the device is read.
  const ItemIndex index(*s);
  const auto hits = index.Search(text);
  // No hit ends the command before the device is opened, with an empty JSON array or a message,
  // and with kFailed so scripts can tell.
  if (hits.empty()) {
    if (o.json)
      PrintJson(Json::array());
    else
      std::cout << Say("find.none", o.lang, {{"text", text}}) << '\n';
    return kFailed;
  }
  // The device is opened only once there is something to show, and only variables are read from
  // it.
  DeviceScope d(OpenDevice(o, "find"));
  GoOnline(*s, *d, "find");
  auto style = Out();
  Json out = Json::array();
  TextTable t;
  for (const auto* hit : hits) {
    std::string value;
    Json value_json = nullptr;
    // A device error on one variable goes into its text cell instead of ending the command, so the
    // other hits still print; its JSON value then stays null.
    if (hit->kind == host::ItemKind::Variable) {
      try {
        auto v = s->Describe(hit->name);
        value = v.valid ? s->ValueWithUnit(v, v.value) : "(not valid now)";
        value_json = ValueJson(v, v.value);
      } catch (const refhost::DeviceError& e) {
        value = "(not read: " + std::string(e.what()) + ")";
      }
    } else if (hit->kind == host::ItemKind::Method) {
      // A method's value is the command line that runs it; a menu keeps an empty value.
      value = "ddhost run " + hit->name;
    }
    const std::string path = index.PathText(*hit, o.lang);
    Json menus = Json::array();
    for (const auto& m : hit->menus) menus.push_back(m);
    out.push_back({{"name", hit->name},
                   {"kind", hit->kind == host::ItemKind::Variable ? "variable"
                            : hit->kind == host::ItemKind::Method ? "method"
                                                                  : "menu"},
                   {"label", index.Label(*hit, o.lang)},
                   {"value", value_json},
                   {"text", value},
                   {"menus", menus},
                   {"menu", hit->in_menu ? Json(hit->menu) : Json(nullptr)},
                   {"offline", hit->offline},
                   {"path", path}});
    // Table columns: bold label, value, kind, then the menu path (" (offline)" appended when the
    // item is offline, or a dimmed "no menu" when there is no path), then the dimmed name.
    t.Add({style.Bold(index.Label(*hit, o.lang)), value, Say(KindKey(hit->kind), o.lang),
           path.empty() ? style.Dim(Say("find.no_menu", o.lang)) : path + (hit->offline ? " (offline)" : ""),
           style.Dim(hit->name)});
  }
  if (o.json)
    PrintJson(out);
  else
    t.Print(std::cout);
  return kOk;
}

}  // namespace vlk::cli
