#include "web/device.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <span>
#include <string_view>

#include <fmt/core.h>

#include "cli/dataset.h"
#include "refhost/export.h"

namespace vlk::web {
namespace {

constexpr int kMaxMenuDepth = 12;

// Variables that carry the access code: a data set never writes them.
bool IsAccessCode(const std::string& name) { return name == "OperationCode" || name == "OperationCode_1"; }

const char* LevelName(std::int64_t code) {
  switch (code) {
    case kUserCode: return "user";
    case kServiceCode: return "service";
    case kDebugCode: return "debug";
    default: return "locked";
  }
}

std::string TwoDigits(int k) { return fmt::format("{:02d}", k); }

std::string PointName(TableKind kind, char axis, int k) {
  return fmt::format("{}Value{}_{}", axis, TwoDigits(k), kind == TableKind::Linearisation ? "StdLin" : "DipTbl");
}

const char* Suffix(TableKind kind) { return kind == TableKind::Linearisation ? "StdLin" : "DipTbl"; }

bool Equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    double x = a.get<double>(), y = b.get<double>();
    return x == y || std::fabs(x - y) <= 1e-9 * std::max(std::fabs(x), std::fabs(y));
  }
  return a == b;
}

// "alarm", "error" or "warning" from the code that heads a status text
// ("A111", "E641", "W681"), else "".
std::string Severity(const std::string& text) {
  for (std::size_t i = 0; i + 3 < text.size(); ++i) {
    char c = text[i];
    if ((c == 'A' || c == 'E' || c == 'W') && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))) &&
        std::isdigit(static_cast<unsigned char>(text[i + 1])) && std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 3])))
      return c == 'A' ? "alarm" : c == 'E' ? "error" : "warning";
  }
  return "";
}

}  // namespace

std::optional<TableKind> ParseTableKind(const std::string& text) {
  if (text == "lin") return TableKind::Linearisation;
  if (text == "dip") return TableKind::Dip;
  return std::nullopt;
}

host::Variant CheckValue(const Json& var, const Json& value) {
  const std::string name = var.value("name", std::string("?"));
  if (!var.contains("type")) throw BadRequest(name + " has no type to check a value against");
  const Json& type = var["type"];
  const int code = type.value("code", -1);
  auto range = [&](double v) {
    if (type.contains("min") && type.contains("max") && type["min"].is_number() && type["max"].is_number()) {
      double lo = type["min"].get<double>(), hi = type["max"].get<double>();
      if (lo < hi && (v < lo || v > hi))
        throw BadRequest(fmt::format("{}: {} is outside the range {} to {}", name, v, lo, hi));
    }
  };
  auto integer = [&]() -> std::int64_t {
    if (!value.is_number()) throw BadRequest(name + ": the value must be a number");
    double d = value.get<double>();
    if (!std::isfinite(d) || d != std::floor(d)) throw BadRequest(name + ": the value must be a whole number");
    if (d < -2147483648.0 || d > 2147483647.0) throw BadRequest(name + ": the value is too large");
    return static_cast<std::int64_t>(d);
  };
  switch (code) {
    case 0: {
      if (!value.is_number()) throw BadRequest(name + ": the value must be a number");
      double d = value.get<double>();
      if (!std::isfinite(d)) throw BadRequest(name + ": the value must be finite");
      range(d);
      return host::Variant::Double(d);
    }
    case 2:
    case 3:
    case 6: {
      std::int64_t v = integer();
      int size = type.value("size", 4);
      if (size >= 1 && size <= 4) {
        int bits = 8 * size;
        std::int64_t lo = code == 2 ? -(std::int64_t{1} << (bits - 1)) : 0;
        std::int64_t hi = code == 2 ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
        if (v < lo || v > hi) throw BadRequest(fmt::format("{}: {} does not fit {} byte(s)", name, v, size));
      }
      range(static_cast<double>(v));
      return host::Variant::Long(static_cast<std::int32_t>(v));
    }
    case 4: {
      std::int64_t v = integer();
      for (const auto& e : type.value("enums", Json::array()))
        if (e.value("value", std::int64_t{-1}) == v) return host::Variant::Long(static_cast<std::int32_t>(v));
      throw BadRequest(fmt::format("{}: {} is none of the listed entries", name, v));
    }
    case 5: {
      std::int64_t v = integer();
      std::int64_t known = 0;
      for (const auto& b : type.value("bits", Json::array())) known |= b.value("value", std::int64_t{0});
      if (v < 0 || (v & ~known) != 0) throw BadRequest(fmt::format("{}: {} sets bits that are not listed", name, v));
      return host::Variant::Long(static_cast<std::int32_t>(v));
    }
    case 8: {
      if (!value.is_string()) throw BadRequest(name + ": the value must be text");
      auto text = value.get<std::string>();
      auto size = type.value("size", 0);
      if (size > 0 && text.size() > static_cast<std::size_t>(size))
        throw BadRequest(fmt::format("{}: the text is longer than {} characters", name, size));
      return host::Variant::String(text);
    }
    default:
      return host::Variant::Long(static_cast<std::int32_t>(integer()));
  }
}

// Sees the progress and status assignments of method runs.
class Device::Observer final : public refhost::CallObserver {
 public:
  explicit Observer(Device& device) : device_(device) {}
  void OnCall(const host::IHostObject& receiver, std::string_view op,
              std::span<const refhost::ObservedArg> args) override {
    if (receiver.InterfaceName() != "IMethodRuntime") return;
    if ((op != "AssignInt" && op != "AssignLong") || args.size() < 2) return;
    const auto* name = std::get_if<std::string>(&args[0]);
    const auto* value = std::get_if<std::int64_t>(&args[1]);
    if (!name || !value) return;
    bool progress = name->starts_with("ProgressCallback_");
    bool status = name->starts_with("StatusCallback_");
    if (!progress && !status) return;
    Json j{{"variable", *name}, {"value", *value}};
    if (status) {
      auto it = device_.status_texts_.find(*value);
      if (it != device_.status_texts_.end()) j["text"] = it->second;
    }
    device_.Emit(progress ? "progress" : "status", j);
  }

 private:
  Device& device_;
};

Device::Device(refhost::Host& host, std::shared_ptr<refhost::HartLink> link)
    : host_(host), link_(link), session_(host, link), observer_(std::make_unique<Observer>(*this)) {
  host_.set_link(link_);
  host_.log().set_observer(observer_.get());
  for (const auto& item : host_.registered()) {
    if (item.kind != static_cast<std::int32_t>(host::ItemKind::UnitRelation)) continue;
    auto j = refhost::UnitRelationJson(item.name, *host_.ComputeUnitRelation(item.name));
    if (!j.contains("unit_variable")) continue;
    for (const auto& v : j.value("variables", Json::array())) unit_of_[v.get<std::string>()] = j["unit_variable"];
  }
  auto status = refhost::VariableJson("StatusCallback_StdLin", *host_.ComputeVariable("StatusCallback_StdLin"), true);
  if (status.contains("type"))
    for (const auto& e : status["type"].value("enums", Json::array()))
      status_texts_[e.value("value", std::int64_t{0})] = e.value("description", std::string());
  identity_ = refhost::IdentityJson(host_.kernel_information());
  host_.log().clear();
}

Device::~Device() { host_.log().set_observer(nullptr); }

void Device::Emit(const std::string& type, const Json& data) {
  if (events_) events_(type, data);
}

Json Device::Connect() {
  auto result = session_.Connect();
  if (!result.transferred) throw refhost::DeviceError("the device does not answer command 0", result);
  if (host_.IsVariable("__VLK__DTM_is_online")) host_.SetValue("__VLK__DTM_is_online", host::Variant::Long(1));
  for (const char* name : {"tag", "OperationCode"}) {
    try {
      ReadQuietly(name);
    } catch (const refhost::DeviceError&) {
    }
  }
  return Identity();
}

Json Device::Identity() {
  Json j = identity_;
  Json dev = Json::object();
  for (const char* name : {"tag", "device_id", "software_revision", "hardware_revision"})
    if (host_.IsVariable(name)) dev[name] = refhost::ValueJson(host_.Value(name));
  j["connected"] = dev;
  j["access"] = LevelName(host_.Value("OperationCode").as_int().value_or(0));
  return j;
}

Json Device::VariableJson(const std::string& name) {
  if (!host_.IsVariable(name)) throw NotFound("no variable named '" + name + "'");
  auto var = host_.ComputeVariable(name);
  Json j = refhost::VariableJson(name, *var, var->Validity());
  j["value"] = refhost::ValueJson(host_.Value(name));
  bool writable = j.contains("handling") && j["handling"].value("write", false);
  j["writable"] = writable;
  // The unit: a constant one, else the text of the unit variable's value.
  std::string unit = j.value("constant_unit", std::string());
  if (unit.empty()) {
    auto it = unit_of_.find(name);
    if (it != unit_of_.end()) {
      auto uvar = host_.ComputeVariable(it->second);
      auto uj = refhost::VariableJson(it->second, *uvar, true);
      auto code = host_.Value(it->second).as_int();
      if (uj.contains("type") && code)
        for (const auto& e : uj["type"].value("enums", Json::array()))
          if (e.value("value", std::int64_t{-1}) == *code) unit = e.value("description", std::string());
    }
  }
  if (!unit.empty()) j["unit"] = unit;
  return j;
}

std::optional<std::string> Device::UnlockLevel(const std::string& name) {
  const auto saved = host_.Value("OperationCode");
  std::optional<std::string> level;
  for (std::int32_t code : {kUserCode, kServiceCode, kDebugCode}) {
    host_.SetValue("OperationCode", host::Variant::Long(code));
    auto var = host_.ComputeVariable(name);
    if (var->Validity() && var->Handling(0)) {
      level = LevelName(code);
      break;
    }
  }
  host_.SetValue("OperationCode", saved);
  return level;
}

Json Device::Variable(const std::string& name) {
  Json j = VariableJson(name);
  if (!j["writable"].get<bool>() && j.contains("handling"))
    if (auto level = UnlockLevel(name)) j["unlock_level"] = *level;
  return j;
}

void Device::ReadQuietly(const std::string& name) {
  try {
    session_.ReadRoute(name);
  } catch (const std::invalid_argument&) {
    return;  // the host's own variable: nothing to read
  }
  session_.Read(name);
}

Json Device::Read(const std::vector<std::string>& names) {
  Json out = Json::array();
  for (const auto& name : names) {
    if (!host_.IsVariable(name)) throw NotFound("no variable named '" + name + "'");
  }
  for (const auto& name : names) {
    Json error;
    try {
      ReadQuietly(name);
    } catch (const refhost::DeviceError& e) {
      error = e.what();
    }
    Json j = Variable(name);
    if (!error.is_null()) j["error"] = error;
    out.push_back(j);
  }
  return out;
}

Json Device::Menu(const std::string& name, bool read) {
  bool found = false;
  for (const auto& item : host_.registered())
    if (item.name == name && item.kind == static_cast<std::int32_t>(host::ItemKind::Menu)) found = true;
  if (!found) throw NotFound("no menu named '" + name + "'");
  auto menu = refhost::MenuJson(name, *host_.ComputeMenu(name));
  Json out{{"name", name}, {"label", menu.value("label", std::string())}, {"entries", Json::array()}};
  for (const auto& entry : menu.value("entries", Json::array())) {
    const std::string ref = entry.value("ref", std::string());
    const int kind = entry.value("kind", -1);
    const bool read_only = entry.value("read_only", false);
    Json e{{"ref", ref}, {"kind", kind}, {"read_only", read_only}};
    if (kind == static_cast<int>(host::ItemKind::Variable)) {
      if (!host_.IsVariable(ref)) continue;
      if (read) {
        try {
          ReadQuietly(ref);
        } catch (const refhost::DeviceError& err) {
          e["error"] = err.what();
        }
      }
      Json var = Variable(ref);
      if (!var.value("validity", true)) continue;  // invalid variables are hidden
      if (read_only) var["writable"] = false;
      e["variable"] = var;
      e["label"] = var.value("label", ref);
    } else if (kind == static_cast<int>(host::ItemKind::Menu)) {
      auto sub = host_.ComputeMenu(ref);
      e["label"] = sub->Label();
    } else if (kind == static_cast<int>(host::ItemKind::Method)) {
      auto m = host_.ComputeMethod(ref);
      if (!m->Validity()) continue;
      auto label = m->Label();
      e["label"] = label.empty() ? ref : label;
    } else {
      e["label"] = ref;
    }
    out["entries"].push_back(e);
  }
  return out;
}

void Device::RunActions(const Json& names) {
  if (!names.is_array()) return;
  for (const auto& n : names) {
    auto name = n.get<std::string>();
    host_.set_prompt_handler([this](const std::string& text) { return prompt_ ? prompt_(text) : true; });
    auto result = host_.RunMethod(name);
    Emit("method", Json{{"method", name}, {"aborted", result.aborted}});
  }
}

Json Device::Write(const std::string& name, const Json& value, bool offline) {
  Json var = Variable(name);
  if (!var.value("validity", true)) throw BadRequest(name + " is not valid in the device's present state");
  if (!var.value("writable", false)) {
    if (var.contains("unlock_level"))
      throw BadRequest(name + " is locked: unlock the " + var["unlock_level"].get<std::string>() + " level first");
    throw BadRequest(name + " is read-only");
  }
  auto v = CheckValue(var, value);
  host_.SetValue(name, v);
  RunActions(var.value("post_edit", Json::array()));
  Json refreshed = Json::array();
  if (!offline) {
    bool on_device = true;
    try {
      session_.WriteRoute(name);
    } catch (const std::invalid_argument&) {
      on_device = false;  // the host's own variable
    }
    if (on_device) {
      try {
        session_.Write(name, v);
      } catch (const refhost::DeviceError&) {
        // The host shows what the device holds.
        try {
          ReadQuietly(name);
        } catch (const refhost::DeviceError&) {
        }
        throw;
      }
      RunActions(var.value("post_write", Json::array()));
    }
    // The refresh relations this variable triggers: read their variables again.
    std::set<std::string> again;
    for (const auto& item : host_.registered()) {
      if (item.kind != static_cast<std::int32_t>(host::ItemKind::RefreshRelation)) continue;
      auto rel = refhost::RefreshRelationJson(item.name, *host_.ComputeRefreshRelation(item.name));
      auto triggers = rel.value("triggers", Json::array());
      if (std::find(triggers.begin(), triggers.end(), Json(name)) == triggers.end()) continue;
      for (const auto& r : rel.value("refreshed", Json::array())) again.insert(r.get<std::string>());
    }
    for (const auto& r : again) {
      if (!host_.IsVariable(r)) continue;
      try {
        ReadQuietly(r);
      } catch (const refhost::DeviceError&) {
      }
      refreshed.push_back(VariableJson(r));
    }
  }
  return Json{{"variable", Variable(name)}, {"refreshed", refreshed}};
}

Json Device::Unlock(const Json& code) {
  if (!code.is_number_integer() || code.get<std::int64_t>() < 0 || code.get<std::int64_t>() > 65535)
    throw BadRequest("the access code must be a whole number from 0 to 65535");
  session_.Write("OperationCode", host::Variant::Long(static_cast<std::int32_t>(code.get<std::int64_t>())));
  ReadQuietly("OperationCode");
  return Json{{"access", LevelName(host_.Value("OperationCode").as_int().value_or(0))}};
}

Json Device::Lock() {
  session_.Write("OperationCode", host::Variant::Long(0));
  ReadQuietly("OperationCode");
  return Json{{"access", LevelName(host_.Value("OperationCode").as_int().value_or(0))}};
}

Json Device::Method(const std::string& name) {
  bool found = false;
  for (const auto& item : host_.registered())
    if (item.name == name && item.kind == static_cast<std::int32_t>(host::ItemKind::Method)) found = true;
  if (!found) throw NotFound("no method named '" + name + "'");
  auto m = host_.ComputeMethod(name);
  return refhost::MethodJson(name, *m, m->Validity());
}

Json Device::RunMethod(const std::string& name) {
  bool found = false;
  for (const auto& item : host_.registered())
    if (item.name == name && item.kind == static_cast<std::int32_t>(host::ItemKind::Method)) found = true;
  if (!found) throw NotFound("no method named '" + name + "'");
  host_.set_prompt_handler([this](const std::string& text) { return prompt_ ? prompt_(text) : true; });
  Emit("method", Json{{"method", name}, {"state", "started"}});
  auto result = host_.RunMethod(name);
  Json saved = Json::object();
  for (const auto& [n, v] : result.saved) saved[n] = refhost::ValueJson(v);
  Json statuses = Json::array();
  for (const auto& [cmd, rc] : result.response_statuses) statuses.push_back(Json{{"command", cmd}, {"response_code", rc}});
  Json j{{"method", name},
         {"aborted", result.aborted},
         {"prompts", result.prompts},
         {"abort_methods_run", result.abort_methods_run},
         {"response_statuses", statuses},
         {"saved", saved}};
  Emit("method", Json{{"method", name}, {"state", "ended"}, {"aborted", result.aborted}});
  return j;
}

Json Device::Table(TableKind kind) {
  Json points = Json::array();
  for (int k = 0; k < 32; ++k)
    points.push_back(Json::array({refhost::ValueJson(host_.Value(PointName(kind, 'X', k))),
                                  refhost::ValueJson(host_.Value(PointName(kind, 'Y', k)))}));
  std::string status = std::string("StatusCallback_") + Suffix(kind);
  auto code = host_.Value(status).as_int().value_or(0);
  Json j{{"table", kind == TableKind::Linearisation ? "lin" : "dip"}, {"points", points}, {"status", code}};
  auto it = status_texts_.find(code);
  if (it != status_texts_.end()) j["status_text"] = it->second;
  return j;
}

Json Device::RunTransfer(const std::string& method) {
  Json run = RunMethod(method);
  return run;
}

Json Device::ReadTable(TableKind kind) {
  Json run = RunTransfer(std::string("ReadTableFromDevice_") + Suffix(kind));
  Json j = Table(kind);
  j["run"] = run;
  return j;
}

Json Device::WriteTable(TableKind kind, const Json& points) {
  if (!points.is_array() || points.size() != 32) throw BadRequest("a table has exactly 32 points, each [x, y]");
  std::vector<std::pair<std::string, host::Variant>> values;
  for (int k = 0; k < 32; ++k) {
    const Json& p = points[static_cast<std::size_t>(k)];
    if (!p.is_array() || p.size() != 2) throw BadRequest(fmt::format("point {} is not [x, y]", k + 1));
    for (int axis = 0; axis < 2; ++axis) {
      auto name = PointName(kind, axis == 0 ? 'X' : 'Y', k);
      values.emplace_back(name, CheckValue(VariableJson(name), p[static_cast<std::size_t>(axis)]));
    }
  }
  for (const auto& [n, v] : values) host_.SetValue(n, v);
  // The linearisation write sends the customer unit back as the host holds it.
  if (kind == TableKind::Linearisation) session_.Read("CustomerUnit");
  Json run = RunTransfer(std::string("WriteTableToDevice_") + Suffix(kind));
  Json j = Table(kind);
  j["run"] = run;
  return j;
}

void Device::CollectVariables(const std::string& menu, std::vector<std::string>& out, int depth) {
  if (depth > kMaxMenuDepth) return;
  auto j = refhost::MenuJson(menu, *host_.ComputeMenu(menu));
  for (const auto& e : j.value("entries", Json::array())) {
    auto ref = e.value("ref", std::string());
    int kind = e.value("kind", -1);
    if (kind == static_cast<int>(host::ItemKind::Menu)) {
      CollectVariables(ref, out, depth + 1);
    } else if (kind == static_cast<int>(host::ItemKind::Variable) && host_.IsVariable(ref)) {
      if (std::find(out.begin(), out.end(), ref) == out.end()) out.push_back(ref);
    }
  }
}

// The parameters of a data set: the variables of the offline tree that the
// device can read, in tree order.
std::vector<std::string> Device::DatasetVariables() {
  std::vector<std::string> all, out;
  // Every entry shows, whatever the unlock state (the service group too).
  const auto saved = host_.Value("OperationCode");
  host_.SetValue("OperationCode", host::Variant::Long(kDebugCode));
  CollectVariables("menu_Print_Offline", all, 0);
  host_.SetValue("OperationCode", saved);
  for (const auto& name : all) {
    try {
      session_.ReadRoute(name);
      out.push_back(name);
    } catch (const std::invalid_argument&) {
    }
  }
  return out;
}

// The data set file of `ddhost upload` (cli/dataset.h), so that the page and
// the command line read each other's files.
Json Device::Upload() {
  auto names = DatasetVariables();
  cli::DataSet ds;
  auto number = [&](const char* name) { return host_.Value(name).as_int().value_or(0); };
  ds.device.manufacturer_id = number("manufacturer_id");
  ds.device.device_type = number("device_type");
  ds.device.device_id = number("device_id");
  ds.device.device_revision = number("transmitter_revision");
  std::size_t done = 0;
  for (const auto& name : names) {
    session_.Read(name);
    ds.values.emplace_back(name, nlohmann::json::parse(refhost::ValueJson(host_.Value(name)).dump()));
    Emit("transfer", Json{{"what", "upload"}, {"done", ++done}, {"total", names.size()}});
  }
  const host::Variant tag_value = host_.Value("tag");
  if (const auto* tag = tag_value.as_string()) {
    ds.device.tag = *tag;
    while (!ds.device.tag.empty() && ds.device.tag.back() == ' ') ds.device.tag.pop_back();
  }
  ds.taken = cli::UtcNow();
  return Json::parse(cli::DataSetText(ds));
}

Json Device::CheckedDataset(const Json& dataset) {
  if (!dataset.is_object()) throw BadRequest("a data set is a JSON object");
  auto parsed = cli::ParseDataSet(dataset.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (!parsed.data_set) {
    const auto& p = parsed.problem;
    throw BadRequest("not a data set (" + std::string(cli::kDataSetFormat) + "): " +
                     (p.where.empty() ? p.what : p.where + ": " + p.what));
  }
  const auto& dev = parsed.data_set->device;
  if (dev.manufacturer_id != host_.Value("manufacturer_id").as_int().value_or(-1) ||
      dev.device_type != host_.Value("device_type").as_int().value_or(-1))
    throw BadRequest("the data set belongs to another kind of device");
  Json values = Json::object();
  for (const auto& [name, value] : parsed.data_set->values) values[name] = Json::parse(value.dump());
  return values;
}

Json Device::Compare(const Json& dataset) {
  Json values = CheckedDataset(dataset);
  auto names = DatasetVariables();
  std::set<std::string> known(names.begin(), names.end());
  Json rows = Json::array();
  std::size_t differ = 0;
  for (const auto& [name, file] : values.items()) {
    Json row{{"name", name}, {"file", file}};
    if (!known.count(name)) {
      row["label"] = name;
      row["device"] = nullptr;
      row["equal"] = false;
      row["problem"] = "not a parameter of this device";
      ++differ;
      rows.push_back(row);
      continue;
    }
    try {
      session_.Read(name);
    } catch (const refhost::DeviceError& e) {
      row["problem"] = e.what();
    }
    auto var = VariableJson(name);
    row["label"] = var.value("label", name);
    row["device"] = var["value"];
    if (var.contains("unit")) row["unit"] = var["unit"];
    if (var.contains("type")) row["type"] = var["type"];
    bool eq = Equal(file, var["value"]);
    row["equal"] = eq;
    if (!eq) ++differ;
    rows.push_back(row);
  }
  return Json{{"rows", rows}, {"differ", differ}};
}

Json Device::Download(const Json& dataset) {
  Json values = CheckedDataset(dataset);
  auto names = DatasetVariables();
  std::set<std::string> known(names.begin(), names.end());
  // Everything is checked before anything is written.
  Json problems = Json::array(), skipped = Json::array();
  std::size_t unchanged = 0;
  std::vector<std::pair<std::string, host::Variant>> plan;
  for (const auto& [name, value] : values.items()) {
    if (IsAccessCode(name)) {
      skipped.push_back(Json{{"name", name}, {"why", "the access code is never written from a file"}});
      continue;
    }
    if (!known.count(name)) {
      problems.push_back(Json{{"name", name}, {"problem", "not a parameter of this device"}});
      continue;
    }
    // Values the device already holds need no write (and no check).
    session_.Read(name);
    if (Equal(refhost::ValueJson(host_.Value(name)), value)) {
      ++unchanged;
      continue;
    }
    auto var = Variable(name);
    if (!var.value("writable", false)) {
      if (var.contains("unlock_level")) {
        problems.push_back(Json{{"name", name},
                                {"problem", "locked: unlock the " + var["unlock_level"].get<std::string>() +
                                                " level before the download"}});
      } else {
        skipped.push_back(Json{{"name", name}, {"why", "read-only"}});
      }
      continue;
    }
    try {
      plan.emplace_back(name, CheckValue(var, value));
    } catch (const BadRequest& e) {
      problems.push_back(Json{{"name", name}, {"problem", e.what()}});
    }
  }
  if (!problems.empty()) {
    Json j{{"error", fmt::format("the data set was not downloaded: {} value(s) cannot be written", problems.size())},
           {"problems", problems}};
    throw BadRequest(j.dump());
  }
  Json written = Json::array();
  std::size_t done = 0;
  for (const auto& [name, v] : plan) {
    session_.Write(name, v);
    written.push_back(name);
    Emit("transfer", Json{{"what", "download"}, {"done", ++done}, {"total", plan.size()}});
  }
  return Json{{"written", written}, {"unchanged", unchanged}, {"skipped", skipped}};
}

Json Device::Observe() {
  auto menu = refhost::MenuJson("menu_ObserveTrend", *host_.ComputeMenu("menu_ObserveTrend"));
  Json values = Json::array();
  for (const auto& e : menu.value("entries", Json::array())) {
    auto ref = e.value("ref", std::string());
    if (!host_.IsVariable(ref)) continue;
    Json error;
    try {
      ReadQuietly(ref);
    } catch (const refhost::DeviceError& err) {
      error = err.what();
    }
    auto var = VariableJson(ref);
    Json v{{"name", ref}, {"label", var.value("label", ref)}, {"value", var["value"]}};
    if (var.contains("unit")) v["unit"] = var["unit"];
    if (!error.is_null()) v["error"] = error;
    values.push_back(v);
  }
  return Json{{"label", menu.value("label", std::string())}, {"values", values}};
}

Json Device::Status() {
  Json bytes = Json::array();
  Json error;
  for (const char* name : {"xmtr_specific_status_0", "xmtr_specific_status_1", "xmtr_specific_status_2",
                           "xmtr_specific_status_3"}) {
    try {
      ReadQuietly(name);
    } catch (const refhost::DeviceError& e) {
      error = e.what();
    }
  }
  auto describe = [&](const std::string& name) {
    auto var = VariableJson(name);
    auto value = host_.Value(name).as_int().value_or(0);
    Json bits = Json::array();
    if (var.contains("type"))
      for (const auto& b : var["type"].value("bits", Json::array())) {
        auto bit = b.value("value", std::int64_t{0});
        auto text = b.value("description", std::string());
        bits.push_back(Json{{"bit", bit}, {"set", (value & bit) != 0}, {"text", text}, {"severity", Severity(text)}});
      }
    return Json{{"name", name}, {"label", var.value("label", name)}, {"value", value}, {"bits", bits}};
  };
  Json j{{"device_status", describe("device_status")}};
  for (int i = 0; i < 4; ++i) bytes.push_back(describe("xmtr_specific_status_" + std::to_string(i)));
  j["status_bytes"] = bytes;
  if (!error.is_null()) j["error"] = error;
  return j;
}

}  // namespace vlk::web
