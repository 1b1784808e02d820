// Finding things in the description: every variable, method and menu with
// its labels and helps in every language and where the menus show it, to
// search by what a person remembers ("empty calibr", "Füllstand",
// "damping") and to suggest the nearest names when one was mistyped.
//
// The index is built once from the component (labels, helps, the menu
// trees under their roots); values are the caller's to read for the hits.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configurator/session.h"

namespace vlk::configurator {

struct IndexedItem {
  host::ItemKind kind = host::ItemKind::Variable;
  std::string name;
  // As the description gives them, every language in one text; empty where
  // the item has none.
  std::string label, help;
  // Where the menus show it, first found: the menus from the top down to
  // the one that holds it. The top is a menu of the online tree, else of the
  // offline tree (`offline`), else a menu no tree links (the diagnosis
  // menu, say); the trees' roots themselves are no step. `in_menu` false: no
  // menu shows it.
  std::vector<std::string> menus;
  bool in_menu = false;
  bool offline = false;
  // The menu that shows it (a root for its top entries), or empty.
  std::string menu;
  // Methods: the variables whose action lists run it.
  std::vector<std::string> action_of;
};

// Text folded for matching: lower case (ASCII and the Latin letters of
// UTF-8's first two-byte block), anything but letters and digits a single
// blank.
std::string FoldText(std::string_view text);

class ItemIndex {
 public:
  // Computes every variable, method and menu of the description once.
  explicit ItemIndex(Session& session);

  const std::vector<IndexedItem>& items() const { return items_; }
  const IndexedItem* Find(std::string_view name) const;

  // The items whose name, label or help (any language) or menu path holds
  // what was typed, best first: a name or label that is the text, that
  // starts with it, that holds it, then helps; then every word of the text
  // somewhere. At most `limit`.
  std::vector<const IndexedItem*> Search(std::string_view text, std::size_t limit = 20) const;

  // The nearest items of the kinds given to a name that names none: names
  // and labels (any language) that hold it or that it holds, then names a
  // few typing errors away. At most `limit`, nearest first.
  std::vector<const IndexedItem*> Nearest(std::string_view name, std::span<const host::ItemKind> kinds,
                                          std::size_t limit = 3) const;

  // The item's label in `lang` (its name where it has none), on one line.
  std::string Label(const IndexedItem& item, std::string_view lang) const;
  // "MATRIX GROUP SEL. › basic setup › empty calibr.": the labels of its
  // menus and its own, in `lang`; empty for an item in no menu.
  std::string PathText(const IndexedItem& item, std::string_view lang) const;

  // The labels of `names` in `lang`, each told apart from the others of the
  // list: where two share a label, it is followed by the menu that shows
  // each ("protocol+sw-no. (info)"), else by the name.
  std::vector<std::string> DistinctLabels(std::span<const std::string> names, std::string_view lang) const;

  // "; did you mean OutputDamping (output damping)?", or nothing when
  // nothing is near.
  std::string DidYouMean(std::string_view name, std::span<const host::ItemKind> kinds, std::string_view lang) const;

 private:
  std::vector<IndexedItem> items_;
};

}  // namespace vlk::configurator
