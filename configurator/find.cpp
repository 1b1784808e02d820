/*
 * Builds a searchable index of the host's registered variables, methods and menus, and answers
 * name lookups over it. The ItemIndex constructor collects each item's label and help texts
 * through the Session. It then records which variables' action lists run each method, and walks
 * the menu trees from the online and offline roots and then any menus not yet reached, keeping the
 * first menu path found for each item. Search scores items by folded name, labels and help, while
 * Nearest ranks close names and labels for hints such as DidYouMean. FoldText is the shared
 * normalisation all of them compare through.
 */
#include "configurator/find.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "configurator/text.h"

namespace vlk::configurator {
namespace {

// Menus within menus, deeper than any tree of the device goes: a cycle.
constexpr std::size_t kMaxDepth = 16;

// Removes the single spaces FoldText leaves, so "WiFi SSID" and "wifissid" both compact to
// wifissid.
std::string Compact(std::string_view folded) {
  std::string out;
  for (char c : folded)
    if (c != ' ') out += c;
  return out;
}

// An empty needle matches nothing.
bool Contains(std::string_view hay, std::string_view needle) {
  return !needle.empty() && hay.find(needle) != std::string_view::npos;
}

// Edits (insert, delete, change, swap of neighbours) from a to b.
std::size_t Distance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  // Cell [i][j] is the cost from the first i characters of a to the first j of b.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Swapping two neighbours counts as one edit: "ab" to "ba" is 1, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

int KindRank(host::ItemKind k) {
  // Used only to break score ties: variables, then methods, then menus and anything else.
  return k == host::ItemKind::Variable ? 0 : k == host::ItemKind::Method ? 1 : 2;
}

// Every language part of a text, each folded.
std::vector<std::string> FoldedParts(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& part : AllParts(text)) {
    auto f = FoldText(part);
    // The same folded text from two parts is kept once.
    if (!f.empty() && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
  }
  return out;
}

// Walks the menus under `menu`, giving each item not placed yet the path
// there (`path`: the menus above `menu`, roots of the trees left out).
void Walk(Session& s, const std::string& menu, bool root, std::vector<std::string>& path, bool offline,
          std::vector<IndexedItem>& items, std::vector<std::string>& seen) {
  if (path.size() >= kMaxDepth) return;
  MenuView view;
  try {
    // A menu that cannot be described is skipped with everything under it, without an error.
    view = s.DescribeMenu(menu);
  } catch (const std::exception&) {
    return;
  }
  // Roots are left out of the path, so items shown directly in a root menu get an empty menus
  // list.
  if (!root) path.push_back(menu);
  for (const auto& e : view.entries) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const IndexedItem& i) { return i.name == e.name && i.kind == e.kind; });
    // Entries whose name and kind match no indexed item are ignored.
    if (it == items.end()) continue;
    // The first placement wins; the online tree is walked before the offline one, so an item in
    // both keeps its online path.
    if (!it->in_menu) {
      it->in_menu = true;
      it->menus = path;
      it->menu = menu;
      it->offline = offline;
    }
    // seen is shared across the whole build, so each menu is descended into at most once; path is
    // pushed and popped in pairs around the recursion.
    if (e.kind == host::ItemKind::Menu && std::find(seen.begin(), seen.end(), e.name) == seen.end()) {
      seen.push_back(e.name);
      Walk(s, e.name, false, path, offline, items, seen);
    }
  }
  if (!root) path.pop_back();
}

}  // namespace

std::string FoldText(std::string_view text) {
  std::string out;
  bool blank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::string piece;
    // ASCII punctuation and spaces give an empty piece, which acts as a separator.
    if (c < 0x80) {
      if (std::isalnum(c)) piece = static_cast<char>(std::tolower(c));
    } else if (c == 0xC3 && i + 1 < text.size()) {
      // À to Þ (but ×) fold to à to þ.
      auto next = static_cast<unsigned char>(text[++i]);
      // e.g. C3 89 (É) becomes C3 A9 (é); a C3 lead byte as the very last byte goes to the branch
      // below and is kept alone.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) next = static_cast<unsigned char>(next + 0x20);
      piece = {static_cast<char>(c), static_cast<char>(next)};
    } else {
      // Other UTF-8 sequences as they are.
      piece = static_cast<char>(c);
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) piece += text[++i];
    }
    if (piece.empty()) {
      // Leading separators vanish because out is still empty, and trailing ones add nothing: "
      // Wi-Fi  SSID!" gives "wi fi ssid".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += piece;
  }
  return out;
}

ItemIndex::ItemIndex(Session& s) {
  const host::ItemKind kinds[] = {host::ItemKind::Variable, host::ItemKind::Method, host::ItemKind::Menu};
  for (const auto& r : s.host().registered())
    for (auto kind : kinds)
      if (r.kind == static_cast<std::int32_t>(kind)) {
        IndexedItem item;
        item.kind = kind;
        item.name = r.name;
        auto texts = s.TextsOf(r.name, kind);
        item.label = std::move(texts.label);
        item.help = std::move(texts.help);
        items_.push_back(std::move(item));
      }
  // The methods the variables' action lists run.
  for (const auto& item : std::vector<IndexedItem>(items_)) {
    if (item.kind != host::ItemKind::Variable) continue;
    std::vector<std::string> actions;
    try {
      // A variable that cannot be described contributes no actions.
      const auto v = s.Describe(item.name, false);
      for (const auto* list : {&v.post_edit, &v.post_read, &v.post_write})
        actions.insert(actions.end(), list->begin(), list->end());
    } catch (const std::exception&) {
    }
    for (const auto& m : actions)
      for (auto& i : items_)
        if (i.kind == host::ItemKind::Method && i.name == m &&
            std::find(i.action_of.begin(), i.action_of.end(), item.name) == i.action_of.end())
          i.action_of.push_back(item.name);
  }
  // The two trees, then the menus neither links (the upload menu aside: it
  // lists every value, for the host's upload rather than for people).
  std::vector<std::string> path, seen;
  // A root whose KindOf is not Menu is skipped; its name is then not in seen.
  for (auto [root, offline] : {std::pair{kOnlineRootMenu, false}, {kOfflineRootMenu, true}}) {
    const std::string name(root);
    if (s.KindOf(name) != host::ItemKind::Menu) continue;
    seen.push_back(name);
    Walk(s, name, true, path, offline, items_, seen);
  }
  // Menus no tree reached are walked as non-roots, so each becomes the whole path of the items it
  // places, with offline false.
  for (const auto& item : std::vector<IndexedItem>(items_)) {
    if (item.kind != host::ItemKind::Menu || item.name == kUploadMenu ||
        std::find(seen.begin(), seen.end(), item.name) != seen.end())
      continue;
    seen.push_back(item.name);
    Walk(s, item.name, false, path, false, items_, seen);
  }
}

const IndexedItem* ItemIndex::Find(std::string_view name) const {
  // Linear scan; the first item with that name, whatever its kind.
  for (const auto& i : items_)
    if (i.name == name) return &i;
  return nullptr;
}

std::vector<const IndexedItem*> ItemIndex::Search(std::string_view text, std::size_t limit) const {
  const std::string q = FoldText(text);
  const std::string qc = Compact(q);
  // A query with no letters or digits finds nothing.
  if (qc.empty()) return {};
  std::vector<std::string> words;
  // Splits the folded query at its single spaces: "Wi-Fi ssid" gives wi, fi and ssid.
  for (std::size_t at = 0; at < q.size();) {
    auto end = q.find(' ', at);
    if (end == std::string::npos) end = q.size();
    words.push_back(q.substr(at, end - at));
    at = end + 1;
  }
  struct Scored {
    const IndexedItem* item;
    int score;
    std::string label;
  };
  std::vector<Scored> hits;
  for (const auto& item : items_) {
    int score = 0;
    const std::string nc = Compact(FoldText(item.name));
    // Names compare compacted, so spacing and punctuation do not matter: exact 100, prefix 80,
    // substring 60.
    if (nc == qc)
      score = 100;
    else if (nc.starts_with(qc))
      score = 80;
    else if (Contains(nc, qc))
      score = 60;
    const auto labels = FoldedParts(item.label);
    const auto helps = FoldedParts(item.help);
    // Label parts compare with the spaced query and can raise a name score, e.g. a name prefix
    // (80) with an exact label becomes 95.
    for (const auto& l : labels) {
      if (l == q)
        score = std::max(score, 95);
      else if (l.starts_with(q))
        score = std::max(score, 85);
      else if (Contains(l, q))
        score = std::max(score, 70);
    }
    // Help text counts only when neither name nor labels matched, and scores 30.
    if (score == 0)
      for (const auto& h : helps)
        if (Contains(h, q)) score = 30;
    // For several words, 20 when each word appears in the name, a label or a help part, possibly
    // each in a different one.
    if (score == 0 && words.size() > 1) {
      const bool all = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
        if (Contains(nc, w)) return true;
        for (const auto* list : {&labels, &helps})
          for (const auto& t : *list)
            if (Contains(t, w)) return true;
        return false;
      });
      if (all) score = 20;
    }
    if (score > 0) hits.push_back({&item, score, Label(item, "en")});
  }
  // Ties go to variables, then methods, then menus; then to items placed in a menu; then to the
  // shorter English label; stable_sort keeps index order for the rest.
  std::stable_sort(hits.begin(), hits.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (KindRank(a.item->kind) != KindRank(b.item->kind)) return KindRank(a.item->kind) < KindRank(b.item->kind);
    // Items a menu shows before those it does not.
    if (a.item->in_menu != b.item->in_menu) return a.item->in_menu;
    return a.label.size() < b.label.size();
  });
  std::vector<const IndexedItem*> out;
  for (const auto& h : hits) {
    if (out.size() >= limit) break;
    out.push_back(h.item);
  }
  return out;
}

std::vector<const IndexedItem*> ItemIndex::Nearest(std::string_view name, std::span<const host::ItemKind> kinds,
                                                   std::size_t limit) const {
  const std::string qc = Compact(FoldText(name));
  if (qc.empty()) return {};
  struct Scored {
    const IndexedItem* item;
    std::size_t rank;  // lower is nearer
  };
  std::vector<Scored> near;
  // One typo per four characters, at least one: "timezone" (8) allows 2.
  const std::size_t typos = std::max<std::size_t>(1, qc.size() / 4);
  for (const auto& item : items_) {
    if (std::find(kinds.begin(), kinds.end(), item.kind) == kinds.end()) continue;
    const std::string nc = Compact(FoldText(item.name));
    std::size_t rank = SIZE_MAX;
    auto diff = [&](const std::string& s) { return s.size() > qc.size() ? s.size() - qc.size() : qc.size() - s.size(); };
    // Lower is nearer: 0 exact name, 50 exact label part, 100 plus the length difference when
    // names contain each other, e.g. "ssid" in "wifissid" is 104.
    if (nc == qc)
      rank = 0;
    else if (qc.size() >= 3 && (Contains(nc, qc) || (nc.size() >= 3 && Contains(qc, nc))))
      rank = 100 + diff(nc);
    for (const auto& part : FoldedParts(item.label)) {
      const std::string lc = Compact(part);
      if (lc == qc)
        rank = std::min<std::size_t>(rank, 50);
      else if (qc.size() >= 3 && (Contains(lc, qc) || (lc.size() >= 3 && Contains(qc, lc))))
        rank = std::min(rank, 150 + diff(lc));
    }
    // Edit distance is tried only when nothing above matched: "tmezone" to "timezone" is 1, within
    // the limit of 1 (7/4), rank 301.
    if (rank == SIZE_MAX) {
      const auto d = Distance(qc, nc);
      if (d <= typos) rank = 300 + d;
    }
    if (rank != SIZE_MAX) near.push_back({&item, rank});
  }
  std::stable_sort(near.begin(), near.end(), [](const Scored& a, const Scored& b) { return a.rank < b.rank; });
  std::vector<const IndexedItem*> out;
  for (const auto& n : near) {
    if (out.size() >= limit) break;
    out.push_back(n.item);
  }
  return out;
}

std::string ItemIndex::Label(const IndexedItem& item, std::string_view lang) const {
  const std::string label = OneLine(PickLanguage(item.label, lang));
  // Falls back to the item's name when the picked label is empty.
  return label.empty() ? item.name : label;
}

std::string ItemIndex::PathText(const IndexedItem& item, std::string_view lang) const {
  if (!item.in_menu) return {};
  std::string out;
  for (const auto& menu : item.menus) {
    const auto* m = Find(menu);
    // A menu Find does not know shows as its name; e.g. Network › Wi-Fi › SSID.
    out += (m ? Label(*m, lang) : menu) + " › ";
  }
  return out + Label(item, lang);
}

std::vector<std::string> ItemIndex::DistinctLabels(std::span<const std::string> names, std::string_view lang) const {
  std::vector<std::string> labels;
  for (const auto& n : names) {
    const auto* item = Find(n);
    labels.push_back(item ? Label(*item, lang) : n);
  }
  std::vector<std::string> out = labels;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Only labels shared by two or more names get a suffix: the label of the menu the item was
    // placed in, or its name when it has none.
    if (std::count(labels.begin(), labels.end(), labels[i]) < 2) continue;
    const auto* item = Find(names[i]);
    const auto* menu = item && item->in_menu ? Find(item->menu) : nullptr;
    out[i] = labels[i] + " (" + (menu ? Label(*menu, lang) : names[i]) + ")";
  }
  // Menus that do not tell them apart either: the names do.
  std::vector<std::size_t> same;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (std::count(out.begin(), out.end(), out[i]) > 1) same.push_back(i);
  // e.g. two Port items in Server and Client become Port (Server) and Port (Client); if both sit
  // in Server, each becomes Port with its own name.
  for (auto i : same) out[i] = labels[i] + " (" + names[i] + ")";
  return out;
}

std::string ItemIndex::DidYouMean(std::string_view name, std::span<const host::ItemKind> kinds,
                                  std::string_view lang) const {
  const auto near = Nearest(name, kinds);
  if (near.empty()) return {};
  std::string out = "; did you mean ";
  for (std::size_t i = 0; i < near.size(); ++i) {
    // A comma before each later name except the last, which takes " or ": "a, b or c".
    if (i > 0) out += i + 1 == near.size() ? " or " : ", ";
    out += near[i]->name;
    const std::string label = Label(*near[i], lang);
    if (label != near[i]->name) out += " (" + label + ")";
  }
  return out + "?";
}

}  // namespace vlk::configurator
