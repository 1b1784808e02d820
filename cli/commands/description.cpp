// ddhost info, export and trace: the description itself.
#include "cli/common.h"

#include <iostream>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "configurator/device.h"
#include "configurator/files.h"
#include "configurator/menu_view.h"
#include "configurator/value.h"
#include "refhost/export.h"
#include "refhost/operations.h"

namespace vlk::cli {

namespace {

// The loaded component and a host attached to it, registered.
struct Described {
  // library is declared before host, so it is opened first and destroyed last, and the component
  // it created outlives nothing it depends on. Recording is switched off during RegisterAll, so
  // the registration calls never reach the log, and it is then restored to the state that
  // HostOptions{record} gave.
  Described(const std::string& path, bool record)
      : library(refhost::ComponentLibrary::Open(path)), host(refhost::HostOptions{record}) {
    host.Attach(library.Create(host.factory()));
    bool recording = host.log().enabled();
    host.log().set_enabled(false);
    host.RegisterAll();
    host.log().set_enabled(recording);
  }
  refhost::ComponentLibrary library;
  refhost::Host host;
};

// Keeps the order of --set, so index i of the result matches texts[i] in SetAll. The first
// malformed text stops the command with a usage error.
std::vector<Assignment> ParseSets(const std::vector<std::string>& sets, std::string_view command) {
  std::vector<Assignment> out;
  for (const auto& text : sets) {
    auto parsed = ParseAssignment(text);
    if (!parsed.assignment) Usage("--set " + text, parsed.error);
    out.push_back(std::move(*parsed.assignment));
  }
  (void)command;
  return out;
}

// Relies on state and texts having the same order, so an unknown name is reported with the --set
// text exactly as typed. Logging is suspended so that these setup writes do not show in a trace.
void SetAll(refhost::Host& host, const std::vector<Assignment>& state, const std::vector<std::string>& texts) {
  bool recording = host.log().enabled();
  host.log().set_enabled(false);
  for (std::size_t i = 0; i < state.size(); ++i) {
    if (!host.IsVariable(state[i].name)) Usage("--set " + texts[i], "no variable named '" + state[i].name + "'");
    host.SetValue(state[i].name, state[i].value);
  }
  host.log().set_enabled(recording);
}

}  // namespace

// Icons are described only by their size and depth. With error_handler_t::replace, invalid UTF-8
// in the description's texts becomes U+FFFD instead of making dump throw.
int InfoCommand(const Options& o) {
  CountArgs(o, "info", 0, 0, "");
  Described d(ComponentPath(o.component), false);
  auto& info = d.host.kernel_information();
  auto maker_icon = info.ManufacturerIcon();
  auto device_icon = info.DeviceIcon();
  if (o.json) {
    auto icon_json = [](const std::shared_ptr<host::Picture>& p) {
      if (!p) return refhost::Json(nullptr);
      refhost::Json j = refhost::Json::object();
      j["width"] = p->width;
      j["height"] = p->height;
      j["bits_per_pixel"] = p->bits_per_pixel;
      return j;
    };
    refhost::Json j = refhost::IdentityJson(info);
    j["server_path"] = info.ServerPath();
    j["help_file"] = info.ExternalHelpFile();
    j["icons"] = {{"manufacturer", icon_json(maker_icon)}, {"device", icon_json(device_icon)}};
    std::cout << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return kOk;
  }
  auto icon_text = [](const std::shared_ptr<host::Picture>& p) {
    return p ? fmt::format("{}x{}, {} bits per pixel", p->width, p->height, p->bits_per_pixel) : std::string("none");
  };
  fmt::print("Manufacturer:  {}\n", info.ManufacturerName());
  fmt::print("Device:        {}\n", info.DeviceName());
  fmt::print("Description:   {}\n", info.DeviceDescription());
  fmt::print("Server name:   {}\n", info.ServerName());
  fmt::print("Server path:   {}\n", info.ServerPath());
  fmt::print("Version:       \"{}\"\n", info.GetLocalVersion());
  auto help = info.ExternalHelpFile();
  fmt::print("Help file:     {}\n", help.empty() ? "(none)" : help);
  fmt::print("Icons:         manufacturer {}; device {}\n", icon_text(maker_icon), icon_text(device_icon));
  fmt::print("Standard menu entries:\n");
  // Standard menu entries are asked for by ids 1 through 12; an empty entry prints "(none)".
  for (std::int32_t id = 1; id <= 12; ++id) {
    auto entry = info.StdMenuEntry(id);
    fmt::print("  {:>2}  {}\n", id, entry.empty() ? "(none)" : entry);
  }
  std::fflush(stdout);
  return kOk;
}

// The --set values are applied to the host and also passed to ExportDocument as the given state.
// The JSON goes to standard output, or atomically to --out, where a write error gives status 1.
int ExportCommand(const Options& o) {
  CountArgs(o, "export", 0, 0, "");
  auto state = ParseSets(o.sets, "export");
  Described d(ComponentPath(o.component), false);
  SetAll(d.host, state, o.sets);
  refhost::State given;
  for (auto& a : state) given.emplace_back(a.name, a.value);
  auto doc = refhost::ExportDocument(d.host, given);
  auto text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (o.out.empty()) {
    std::cout << text << std::flush;
    return kOk;
  }
  try {
    WriteFileAtomically(o.out, text);
  } catch (const std::exception& e) {
    throw Failure{"export --out " + o.out, e.what(), kFailed};
  }
  return kOk;
}

namespace {

// trace runs one operation as it stands: against the factory state (sim) or
// a saved one (sim:FILE, which must exist), and saves nothing back.
std::shared_ptr<hart::IFrameResponder> TraceSimulator(const hart::ip::SimSpec& spec) {
  // An empty state path gives a fresh simulator in its factory state. A missing file raises
  // runtime_error. A DeviceSpecError is rethrown as runtime_error so that RunCommand reports it as
  // a failure (status 1) rather than a --device usage error.
  auto sim = std::make_shared<sim::Simulator>();
  if (spec.state_path.empty()) return sim;
  if (!FileExists(spec.state_path)) throw std::runtime_error("cannot read " + spec.state_path + ": no such file");
  try {
    return LoadSimulator(spec.state_path);
  } catch (const DeviceSpecError& e) {
    throw std::runtime_error(e.what());
  }
}

}  // namespace

// Arguments, the device spec and the --set texts are all checked before the component is loaded.
// Only ExecuteMethodBody gets a link to a device; every other operation runs against the
// description alone.
int TraceCommand(const Options& o) {
  CountArgs(o, "trace", 1, 2, "the OPERATION (" + OperationList() + ")");
  const std::string& operation = o.args[0];
  auto op = refhost::FindOperation(operation);
  if (!op) Usage("trace", "unknown operation '" + operation + "' (see ddhost trace --help)");
  if (op->takes_name && o.args.size() < 2) Usage("trace " + operation, "the item NAME is missing");
  const std::string name = o.args.size() > 1 ? o.args[1] : std::string();
  auto spec = hart::ip::ParseDeviceSpec(o.device);
  if (!spec) Usage("trace --device", spec.error());
  auto state = ParseSets(o.sets, "trace");
  Described d(ComponentPath(o.component), true);
  SetAll(d.host, state, o.sets);
  // Every prompt is answered yes, or no when --no was given.
  d.host.set_prompt_handler([answer = !o.no](const std::string&) { return answer; });
  if (operation == "ExecuteMethodBody") {
    hart::MasterOptions master;
    const auto* line = std::get_if<hart::serial::SerialSpec>(&*spec);
    if (line) master.preambles = line->preambles;
    // The polling address comes from --address first, then from the serial spec's own address,
    // else the master's default.
    if (auto address = AddressOption(o, "trace"))
      master.polling_address = *address;
    else if (line && line->address)
      master.polling_address = *line->address;
    auto transport = hart::ip::OpenTransport(*spec, TraceSimulator);
    if (!transport) throw Failure{"trace", transport.error(), kFailed};
    d.host.set_link(std::make_shared<refhost::HartLink>(std::make_shared<hart::Master>(*transport, master)));
  }
  auto& log = d.host.log();
  // Cleared after setup so that only the operation's own host calls are listed.
  log.clear();
  int status = kOk;
  std::string failure;
  try {
    refhost::RunOperation(d.host, op->op, name);
  } catch (const std::exception& e) {
    status = kFailed;
    failure = e.what();
  }
  // The recorded calls are printed even when the operation threw, followed by the error and status
  // 1.
  for (const auto& call : log.calls()) std::cout << call.Line() << '\n';
  std::cout << std::flush;
  if (status != kOk) PrintError("trace " + operation + (o.args.size() > 1 ? " " + name : std::string()), failure);
  return status;
}

}  // namespace vlk::cli
