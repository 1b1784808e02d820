// ddhost menu: the menu tree with the values read from the device, or offline
// with the values of a data set.
#include "cli/common.h"

#include <iostream>

#include "configurator/dataset.h"
#include "configurator/device.h"
#include "configurator/menu_view.h"
#include "configurator/session.h"
#include "configurator/status.h"

namespace vlk::cli {

int MenuCommand(const Options& o) {
  CountArgs(o, "menu", 0, 1, "");
  if (!o.dataset.empty() && !o.offline)
    Usage("menu --dataset", "a data set gives the values of the offline tree; add --offline");
  auto s = OpenSession(o, "menu");
  std::string menu = o.args.empty() ? std::string(o.offline ? kOfflineRootMenu : kOnlineRootMenu) : o.args[0];
  // The host's own status display: a standard menu entry the description
  // leaves to the host.
  if (menu == kStatusDisplay && !o.offline) {
    DeviceScope d(OpenDevice(o, "menu"));
    GoOnline(*s, *d, "menu");
    return PrintStatus(*s, o);
  }
  if (s->KindOf(menu) != host::ItemKind::Menu)
    UnknownName(*s, "menu " + menu, menu, {host::ItemKind::Menu}, "no menu of the device has this name");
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
    GoOnline(*s, *d, "menu");
    tree = BuildMenuTree(*s, menu, true);
  }
  if (o.json)
    PrintJson(MenuTreeJson(tree));
  else
    PrintMenuTree(std::cout, tree, Out());
  return kOk;
}

}  // namespace vlk::cli
