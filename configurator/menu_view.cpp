/*
 * Builds the device's menu tree through a session and turns the finished tree into an indented
 * text outline or JSON. Fill walks the menus depth first, asking the session about each entry and
 * filling MenuNode children. It cuts cycles using the path of menus open above. Print and
 * MenuTreeJson only read the finished tree and never call the session, so the device is asked only
 * while the tree is built.
 */
#include "configurator/menu_view.h"

#include <algorithm>

namespace vlk::configurator {
namespace {

// Menus within menus, deeper than any tree of the device goes: a cycle.
constexpr std::size_t kMaxDepth = 16;

// Appends to node.entries each entry of the menu named node.name that is accepted below. path
// lists the menus open above, so it must be empty on the first call. It is left as it came,
// because the push below is matched by the pop at the end.
void Fill(Session& s, MenuNode& node, bool values, std::vector<std::string>& path) {
  auto menu = s.DescribeMenu(node.name);
  node.label = menu.label;
  path.push_back(node.name);
  for (const auto& e : menu.entries) {
    MenuNode child;
    child.kind = e.kind;
    child.name = e.name;
    switch (e.kind) {
      case host::ItemKind::Menu: {
        // A submenu already on the path would recurse forever and is skipped. So is one that would
        // go past kMaxDepth: with the root at level 1, a menu at level 16 adds no submenus. A
        // skipped menu is not added, not even empty.
        if (path.size() >= kMaxDepth || std::find(path.begin(), path.end(), e.name) != path.end()) continue;
        Fill(s, child, values, path);
        break;
      }
      case host::ItemKind::Method: {
        auto m = s.DescribeMethod(e.name);
        if (!m.valid) continue;
        child.label = m.label;
        break;
      }
      case host::ItemKind::Variable: {
        if (!s.IsVariable(e.name)) continue;
        auto v = s.Describe(e.name, false);
        if (!v.valid) continue;
        child.label = v.label;
        // A value only as a reply carried it (online) or the host holds it
        // (a data set, a value held in the host only); a read that failed
        // is said, not shown as a value.
        if (values && (s.online() || s.Known(e.name))) {
          // Online, the session is asked, which may go to the device; offline, the value stored in
          // the host is taken. An empty value counts as none.
          v.value = s.online() ? s.Value(e.name) : s.host().Value(e.name);
          if (!v.value.empty()) {
            child.has_value = true;
            child.value = v.value;
            child.text = s.ValueWithUnit(v, v.value);
            // For an access code, has_value, value and text are still set; only the JSON value is
            // null.
            child.json_value = v.access_code ? nlohmann::json(nullptr) : ValueToJson(v.type, v.value);
          } else if (auto failure = s.ReadFailure(e.name)) {
            child.error = *failure;
          }
        }
        auto p = s.Permission(v);
        // The entry's own read-only flag outranks the permission: such an entry is never writable
        // and names no unlock level.
        child.writable = p.allowed && !e.read_only;
        child.unlock_level = e.read_only ? std::nullopt : p.level;
        // The first case that matches names the access, in the order read-only, locked, not
        // writable now, held in the host. When none matches, access stays empty.
        if (e.read_only || p.read_only) {
          child.read_only = true;
          child.access = "read-only";
        } else if (p.level) {
          child.access = "locked: " + *p.level + " level";
        } else if (!p.allowed && v.handling_written) {
          child.access = "not writable now";
        } else if (s.online() && !v.on_device) {
          child.access = "held in the host";
        }
        break;
      }
      default: continue;
    }
    node.entries.push_back(std::move(child));
  }
  // Popping here means sibling menus check cycles only against the menus truly above them.
  path.pop_back();
}

void Print(std::ostream& out, const MenuNode& menu, const Style& style, std::size_t indent) {
  TextTable rows;
  // Rows gather in one table until a submenu heading breaks them, so each run of rows between
  // headings gets its own column alignment.
  auto flush = [&] {
    rows.Print(out, indent);
    rows = TextTable();
  };
  for (const auto& e : menu.entries) {
    switch (e.kind) {
      case host::ItemKind::Menu:
        flush();
        // The menu's name too: what `ddhost menu NAME` opens.
        out << std::string(indent, ' ') << style.Bold(e.label.empty() ? e.name : e.label)
            << (e.label.empty() ? "" : "  " + style.Dim(e.name)) << '\n';
        Print(out, e, style, indent + 2);
        break;
      case host::ItemKind::Method: rows.Add({e.label, style.Green("method: ddhost run " + e.name), "", ""}); break;
      default: {
        std::string access = e.access;
        if (e.unlock_level)
          access = style.Yellow(access);
        else if (e.read_only)
          access = style.Dim(access);
        // A failed read takes the place of the access text in the last column.
        if (!e.error.empty()) access = style.Red("not read: " + e.error);
        rows.Add({e.label, e.has_value ? e.text : std::string("-"), style.Dim(e.name), access});
      }
    }
  }
  flush();
}

}  // namespace

MenuNode BuildMenuTree(Session& session, const std::string& menu, bool values) {
  MenuNode root;
  root.kind = host::ItemKind::Menu;
  root.name = menu;
  std::vector<std::string> path;
  Fill(session, root, values, path);
  return root;
}

void PrintMenuTree(std::ostream& out, const MenuNode& root, const Style& style) {
  out << style.Bold(root.label.empty() ? root.name : root.label)
      << (root.label.empty() ? "" : "  " + style.Dim(root.name)) << '\n';
  // The root heading starts at column 0 and its entries start two spaces in; each submenu adds two
  // more.
  Print(out, root, style, 2);
}

// Keys come out in the order they are set, since ordered_json keeps insertion order. A variable
// with no value gets null for both value and text, and children of a menu are converted by
// recursion.
nlohmann::ordered_json MenuTreeJson(const MenuNode& node) {
  nlohmann::ordered_json j;
  switch (node.kind) {
    case host::ItemKind::Menu: {
      j["kind"] = "menu";
      j["name"] = node.name;
      j["label"] = node.label;
      auto& entries = j["entries"] = nlohmann::ordered_json::array();
      for (const auto& e : node.entries) entries.push_back(MenuTreeJson(e));
      break;
    }
    case host::ItemKind::Method:
      j["kind"] = "method";
      j["name"] = node.name;
      j["label"] = node.label;
      break;
    default:
      j["kind"] = "variable";
      j["name"] = node.name;
      j["label"] = node.label;
      j["value"] = node.has_value ? nlohmann::ordered_json(node.json_value) : nlohmann::ordered_json(nullptr);
      j["text"] = node.has_value ? nlohmann::ordered_json(node.text) : nlohmann::ordered_json(nullptr);
      j["read_only"] = node.read_only;
      j["writable"] = node.writable;
      j["unlock_level"] = node.unlock_level ? nlohmann::ordered_json(*node.unlock_level) : nullptr;
      j["error"] = node.error.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(node.error);
  }
  return j;
}

}  // namespace vlk::configurator
