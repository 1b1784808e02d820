// Data set files ("ddhost-dataset/1": upload writes them; download, diff and
// the offline menus read them), and what ddhost does with one before any
// device is involved.
//
// Input: the file's text, all of it (dataset_fuzz.dict holds the words such
// files are made of: keys, JSON pieces, the variables' names).
//   ParseDataSet gives a data set or says where and what is wrong. A set it
//   gives keeps the file's rules (identity numbers within their HART sizes,
//   every value named once, a finite number or a text); written back
//   (DataSetText) it reads as the same set, names in the same order and
//   values of the same JSON kind, and that text written back is the same
//   text.
//   Then, in an offline session of the linked component:
//   - ValidateDataSet (download, `menu --offline --dataset`) names each
//     value it refuses once, with a reason, and refuses every name that is
//     no variable; a value it takes is in the host (access codes excepted).
//   - A set it takes whole gives the offline menu tree with the set's
//     values, printed as text and as JSON.
//   - The set compared with its own copy read back (`diff`) differs in
//     nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "configurator/dataset.h"
#include "configurator/menu_view.h"
#include "configurator/session.h"
#include "configurator/text.h"
#include "configurator/transfer.h"
#include "fuzz/check.h"
#include "refhost/refhost.h"

namespace {

using vlk::configurator::DataSet;
using vlk::fuzz::Expect;

// The same set: each value a text, a whole number or a real alike, with the
// same digits (-0 is a whole number 0, and reads back as 0 without its sign).
bool Same(const DataSet& a, const DataSet& b) {
  if (!(a.device == b.device) || a.taken != b.taken || a.values.size() != b.values.size() || a.missing != b.missing)
    return false;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    const auto& [name_a, value_a] = a.values[i];
    const auto& [name_b, value_b] = b.values[i];
    if (name_a != name_b || value_a.is_string() != value_b.is_string() ||
        value_a.is_number_float() != value_b.is_number_float() || value_a.dump() != value_b.dump())
      return false;
  }
  return true;
}

void KeepsTheFileRules(const DataSet& ds) {
  const auto& dev = ds.device;
  Expect(dev.manufacturer_id >= 0 && dev.manufacturer_id <= 0xFF, "the manufacturer fits a byte");
  Expect(dev.device_type >= 0 && dev.device_type <= 0xFF, "the device type fits a byte");
  Expect(dev.device_id >= 0 && dev.device_id <= 0xFFFFFF, "the device id fits three bytes");
  Expect(dev.device_revision >= 0 && dev.device_revision <= 0xFF, "the revision fits a byte");
  std::set<std::string> names;
  for (const auto& [name, value] : ds.values) {
    Expect(!name.empty(), "every value has a name");
    Expect(names.insert(name).second, "no name twice");
    Expect(value.is_string() || (value.is_number() && std::isfinite(value.get<double>())),
           "every value is a text or a finite number");
    Expect(ds.Find(name) == &value, "Find gives the value of the name");
  }
}

void OfflineSession(const DataSet& ds, const DataSet& again) {
  vlk::configurator::Session session(vlk::refhost::LinkedComponent);
  const auto issues = vlk::configurator::ValidateDataSet(session, ds);
  std::set<std::string> refused;
  for (const auto& issue : issues) {
    Expect(ds.Find(issue.name) != nullptr, "an issue names a value of the set");
    Expect(!issue.what.empty(), "an issue says what is wrong");
    Expect(refused.insert(issue.name).second, "a value is refused once");
  }
  for (const auto& [name, value] : ds.values) {
    if (!session.IsVariable(name)) {
      Expect(refused.contains(name), "a name that is no variable is refused");
      continue;
    }
    if (refused.contains(name) || vlk::configurator::IsAccessCodeVariable(name)) continue;
    Expect(session.Known(name), "a value taken is in the host");
  }

  if (issues.empty()) {
    const auto tree = vlk::configurator::BuildMenuTree(session, std::string(vlk::configurator::kOfflineRootMenu), true);
    std::ostringstream text;
    vlk::configurator::PrintMenuTree(text, tree, vlk::configurator::Style{});
    Expect(!text.str().empty(), "the offline menu prints");
    // Strict: a text of the tree that is not UTF-8 throws here.
    Expect(!vlk::configurator::MenuTreeJson(tree).dump().empty(), "the offline menu has a JSON form");
  }

  const auto diff = vlk::configurator::DiffDataSets(session, ds, again);
  Expect(diff.differences.empty(), "a set differs in nothing from its copy read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = vlk::configurator::ParseDataSet(text);
  if (!parsed.data_set) {
    Expect(!parsed.problem.where.empty() && !parsed.problem.what.empty(), "a refused file says where and what");
    return 0;
  }
  const DataSet& ds = *parsed.data_set;
  KeepsTheFileRules(ds);

  const std::string written = vlk::configurator::DataSetText(ds);
  const auto again = vlk::configurator::ParseDataSet(written);
  Expect(again.data_set.has_value(), "a set written back reads");
  Expect(Same(*again.data_set, ds), "a set written back reads as the same set");
  Expect(vlk::configurator::DataSetText(*again.data_set) == written, "the text written back is the same text");

  OfflineSession(ds, *again.data_set);
  return 0;
}
