// ddhost methods: every method of the description with its label, whether
// it can be run now and, when not, the condition in words, and where it is
// met: a menu, the action lists of variables, or the host's own calls.
#include "cli/common.h"

#include <iostream>

#include "configurator/find.h"
#include "configurator/messages.h"
#include "configurator/methods.h"

namespace vlk::cli {

int MethodsCommand(const Options& o) {
  CountArgs(o, "methods", 0, 0, "");
  auto s = OpenSession(o, "methods");
  const ItemIndex index(*s);
  DeviceScope d(OpenDevice(o, "methods"));
  GoOnline(*s, *d, "methods");
  // The methods a menu offers first, then those that run around edits,
  // reads and writes, then the host's.
  std::vector<const IndexedItem*> methods;
  for (int pass = 0; pass < 3; ++pass)
    for (const auto& item : index.items()) {
      if (item.kind != host::ItemKind::Method) continue;
      const int group = item.in_menu ? 0 : !item.action_of.empty() ? 1 : 2;
      if (group == pass) methods.push_back(&item);
    }
  auto style = Out();
  Json out = Json::array();
  TextTable t;
  for (const auto* m : methods) {
    const auto a = Availability(*s, m->name, o.lang);
    std::string where = index.PathText(*m, o.lang);
    if (where.empty() && !m->action_of.empty()) where = "runs with " + Join(m->action_of);
    if (where.empty()) where = "run by the host";
    out.push_back({{"name", m->name},
                   {"label", index.Label(*m, o.lang)},
                   {"available", a.available},
                   {"condition", a.available ? Json(nullptr) : Json(a.condition)},
                   {"menus", m->menus},
                   {"action_of", m->action_of}});
    t.Add({style.Bold(index.Label(*m, o.lang)), style.Dim(m->name),
           a.available ? style.Green(Say("method.available", o.lang))
                       : style.Yellow(Say("method.not_available", o.lang, {{"why", a.condition}})),
           where});
  }
  if (o.json)
    PrintJson(out);
  else
    t.Print(std::cout);
  return kOk;
}

}  // namespace vlk::cli
