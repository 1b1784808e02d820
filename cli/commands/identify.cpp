// ddhost identify: who the device is (command 0 and the identity variables).
#include "cli/common.h"

#include <iostream>

#include "configurator/device.h"
#include "configurator/session.h"
#include "configurator/text.h"

namespace vlk::cli {

int IdentifyCommand(const Options& o) {
  auto s = OpenSession(o, "identify");
  DeviceScope d(OpenDevice(o, "identify"));
  GoOnline(*s, *d);
  const auto& id = *s->identity();
  struct Row {
    const char* key;
    const char* variable;
    std::string text;
    Json value;
  };
  std::vector<Row> rows;
  auto add = [&](const char* key, const char* variable, const std::string& extra = {}) {
    auto v = s->Describe(variable);
    auto text = s->ValueText(v);
    if (!extra.empty()) text += " (" + extra + ")";
    rows.push_back({key, variable, text, ValueJson(v, v.value)});
    return v;
  };
  add("manufacturer", "manufacturer_id", Hex(id.manufacturer_id, 2));
  add("model", "device_type", Hex(id.device_type, 2));
  add("device_id", "device_id", Hex(id.device_id, 6));
  add("universal_revision", "universal_revision");
  add("device_revision", "transmitter_revision");
  add("software_revision", "software_revision");
  add("hardware_revision", "hardware_revision");
  for (const char* v : {"tag", "descriptor", "message", "date"}) add(v, v);
  if (o.json) {
    Json j;
    j["manufacturer_id"] = id.manufacturer_id;
    j["device_type"] = id.device_type;
    for (const auto& r : rows) {
      j[r.key] = r.value;
      if (std::string_view(r.key) == "manufacturer" || std::string_view(r.key) == "model")
        j[std::string(r.key)] = s->ValueText(s->Describe(r.variable, false), s->host().Value(r.variable));
    }
    PrintJson(j);
    return kOk;
  }
  TextTable table;
  for (const auto& r : rows) table.Add({s->Describe(r.variable, false).label, r.text});
  table.Print(std::cout);
  return kOk;
}

}  // namespace vlk::cli
