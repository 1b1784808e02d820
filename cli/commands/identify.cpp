// ddhost identify: who the device is (command 0 in the layout of its
// universal revision, and its texts), and whether the loaded description is
// for it. Any HART device can be identified: for one the description is not
// for, the texts come from the universal commands and a last line says which
// description is loaded and that it is for another device.
#include "cli/common.h"

#include <iostream>

#include "configurator/device.h"
#include "configurator/session.h"
#include "configurator/text.h"
#include "configurator/universal.h"

namespace vlk::cli {

namespace {

struct Row {
  std::string key;
  std::string label;
  std::string text;
  Json value;
};

}  // namespace

int IdentifyCommand(const Options& o) {
  CountArgs(o, "identify", 0, 0, "");
  auto s = OpenSession(o, "identify");
  DeviceScope d(OpenDevice(o, "identify"));
  GoOnline(*s, *d, "identify", Needs::AnyDevice);
  const auto& id = *s->device_identity();
  const auto& names = s->code_tables();
  const bool fits = !s->Mismatch();
  // The description's label of a universal variable where it has one.
  auto label = [&](const char* variable, const char* fallback) {
    return s->IsVariable(variable) ? s->Describe(variable, false).label : std::string(fallback);
  };
  std::vector<Row> rows;
  const auto identity = IdentityJson(id, names);
  rows.push_back({"manufacturer", label("manufacturer_id", "manufacturer"), names.ManufacturerText(id.manufacturer_id),
                  identity["manufacturer"]});
  {
    // The model by the description's name of it, for its own device only.
    std::string model = Hex(id.device_type, id.device_type > 0xFF ? 4 : 2) + (id.expanded() ? " (expanded)" : "");
    Json model_json = nullptr;
    if (fits && s->IsVariable("device_type")) {
      auto v = s->Describe("device_type", false);
      for (const auto& e : v.entries)
        if (e.value == id.device_type) {
          model = e.text + " (" + model + ")";
          model_json = e.text;
        }
    }
    rows.push_back({"model", label("device_type", "device type"), model, model_json});
  }
  auto number = [&](const char* key, const char* variable, const char* fallback, const std::string& text) {
    rows.push_back({key, label(variable, fallback), text, identity[key]});
  };
  number("device_id", "device_id", "device id", std::to_string(id.device_id) + " (" + Hex(id.device_id, 6) + ")");
  number("universal_revision", "universal_revision", "universal revision", std::to_string(id.universal_revision));
  number("device_revision", "transmitter_revision", "device revision", std::to_string(id.device_revision));
  number("software_revision", "software_revision", "software revision", std::to_string(id.software_revision));
  number("hardware_revision", "hardware_revision", "hardware revision", std::to_string(id.hardware_revision));
  // The rest of command 0, by its own words.
  for (const auto& [what, text] : IdentityRows(id, names)) {
    static const std::vector<std::string> kShown = {"manufacturer",       "device type",     "device id",
                                                    "universal revision", "device revision", "software revision",
                                                    "hardware revision"};
    if (std::find(kShown.begin(), kShown.end(), what) != kShown.end()) continue;
    rows.push_back({"", what, text, nullptr});
  }
  // The texts: through the description for its own device, else by the
  // universal commands.
  if (fits) {
    for (const char* v : {"tag", "descriptor", "message", "date"}) {
      if (!s->IsVariable(v)) continue;
      auto view = s->Describe(v);
      const std::string text = view.read_failure.empty() ? s->ValueText(view) : "not read: " + view.read_failure;
      rows.push_back({v, view.label, text, ValueJson(view, view.value)});
    }
  } else {
    static constexpr std::uint8_t kTexts[] = {12, 13, 20};
    const auto view = ReadUniversal(d->link()->master(), names, kTexts);
    for (const auto& part : view.parts) {
      if (part.error) {
        rows.push_back({"", part.title, "not read: " + *part.error, nullptr});
        continue;
      }
      for (const auto& [what, text] : part.rows) {
        std::string key = what == "long tag" ? "long_tag" : what;
        rows.push_back({key, what, text, part.json.contains(key) ? part.json[key] : Json(nullptr)});
      }
    }
  }
  if (o.json) {
    Json j = identity;
    for (const auto& r : rows)
      if (!r.key.empty()) j[r.key] = r.value;
    const auto& described = s->described();
    auto opt = [](const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); };
    j["description"] = Json{{"name", described.name},
                            {"manufacturer_id", opt(described.manufacturer_id)},
                            {"device_type", opt(described.device_type)},
                            {"device_revision", opt(described.device_revision)},
                            {"fits", fits},
                            {"mismatch", fits ? Json(nullptr) : Json(*s->Mismatch())}};
    PrintJson(j);
    return kOk;
  }
  TextTable table;
  for (const auto& r : rows) table.Add({r.label, r.text});
  table.Print(std::cout);
  if (!fits) std::cout << *s->Mismatch() << '\n';
  return kOk;
}

}  // namespace vlk::cli
