// ddhost: the command-line configurator over the reference host.
//
//   ddhost [--component PATH] info [--json]
//   ddhost [--component PATH] export [--set NAME=VALUE]... [--out FILE]
//   ddhost [--component PATH] trace OPERATION [NAME] [--set NAME=VALUE]... [--yes|--no] [--device DEVICE]
//   ddhost simulate [--listen HOST:PORT] [--state FILE] [--max-sessions N]
//
// DEVICE: sim (the built-in simulated transmitter, the default), sim:FILE (the
// same, starting from a saved state), or hart-ip://HOST:PORT (a HART-IP device
// or gateway, or `ddhost simulate` in another process).
//
// Results go to standard output, diagnostics to standard error as
// "error: <where>: <what is wrong>". Exit status: 0 done, 1 the host or the
// component failed (or a file could not be written), 2 the command line is
// wrong.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include "cli/value.h"
#include "hart/ip/device_spec.h"
#include "hart/ip/server.h"
#include "refhost/export.h"
#include "refhost/hart_link.h"
#include "refhost/operations.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"

namespace vlk::cli {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kLibraryFile = "libVLK11_1F_0101.so";

// A wrong command line: reported with exit status 2.
struct UsageError {
  std::string where;
  std::string what;
};

void PrintError(std::string_view where, std::string_view what) {
  std::cerr << "error: " << where << ": " << what << '\n';
}

// --component, else $VLK_COMPONENT, else the library beside this program.
std::string ComponentPath(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("VLK_COMPONENT"); env != nullptr && *env != '\0') return env;
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string dir = ".";
  if (n > 0) {
    std::string self(buf.data(), static_cast<std::size_t>(n));
    auto slash = self.find_last_of('/');
    if (slash != std::string::npos) dir = slash == 0 ? "/" : self.substr(0, slash);
  }
  return dir + "/" + kLibraryFile;
}

std::vector<Assignment> ParseSets(const std::vector<std::string>& sets) {
  std::vector<Assignment> out;
  for (const auto& text : sets) {
    auto parsed = ParseAssignment(text);
    if (!parsed.assignment) throw UsageError{"--set " + text, parsed.error};
    out.push_back(std::move(*parsed.assignment));
  }
  return out;
}

// The loaded component and a host attached to it. The library outlives the
// host and every object the component made.
struct Session {
  Session(const std::string& path, bool record) : library(refhost::ComponentLibrary::Open(path)), host({record}) {
    host.Attach(library.Create(host.factory()));
  }
  // Registers everything (nothing recorded) and sets the values.
  void Prepare(const std::vector<Assignment>& state, const std::vector<std::string>& texts) {
    bool recording = host.log().enabled();
    host.log().set_enabled(false);
    host.RegisterAll();
    for (std::size_t i = 0; i < state.size(); ++i) {
      if (!host.IsVariable(state[i].name))
        throw UsageError{"--set " + texts[i], "no variable named '" + state[i].name + "'"};
      host.SetValue(state[i].name, state[i].value);
    }
    host.log().set_enabled(recording);
  }

  refhost::ComponentLibrary library;
  refhost::Host host;
};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

int Info(const std::string& component, bool json) {
  Session session(component, false);
  auto& info = session.host.kernel_information();
  auto maker_icon = info.ManufacturerIcon();
  auto device_icon = info.DeviceIcon();
  auto icon_json = [](const std::shared_ptr<host::Picture>& p) {
    refhost::Json j = refhost::Json::object();
    if (!p) return refhost::Json(nullptr);
    j["width"] = p->width;
    j["height"] = p->height;
    j["bits_per_pixel"] = p->bits_per_pixel;
    return j;
  };
  if (json) {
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
  fmt::print("Version:       {}\n", Quoted(info.GetLocalVersion()));
  auto help = info.ExternalHelpFile();
  fmt::print("Help file:     {}\n", help.empty() ? "(none)" : help);
  fmt::print("Icons:         manufacturer {}; device {}\n", icon_text(maker_icon), icon_text(device_icon));
  fmt::print("Standard menu entries:\n");
  for (std::int32_t id = 1; id <= 12; ++id) {
    auto entry = info.StdMenuEntry(id);
    fmt::print("  {:>2}  {}\n", id, entry.empty() ? "(none)" : entry);
  }
  return kOk;
}

// Writes `text` to `path` through a temporary file in the same folder and a
// rename, so that the file is either the old one or the complete new one.
void WriteAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp.XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) throw std::runtime_error("cannot create a temporary file beside " + path + ": " + std::strerror(errno));
  auto fail = [&](const char* what) {
    int err = errno;
    close(fd);
    unlink(tmp.c_str());
    throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(err));
  };
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) fail("cannot write");
  // mkstemp makes the file private; give it the usual permissions.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  if (close(fd) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(err));
  }
}

int Export(const std::string& component, const std::vector<std::string>& sets, const std::string& out) {
  auto state = ParseSets(sets);
  Session session(component, false);
  session.Prepare(state, sets);
  refhost::State given;
  for (auto& a : state) given.emplace_back(a.name, a.value);
  auto doc = refhost::ExportDocument(session.host, given);
  auto text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (out.empty()) {
    std::cout << text << std::flush;
  } else {
    try {
      WriteAtomically(out, text);
    } catch (const std::exception& e) {
      PrintError("export --out " + out, e.what());
      return kFailed;
    }
  }
  return kOk;
}

// The simulated transmitter, in its factory state or in the state saved in
// `state_path`.
std::shared_ptr<sim::Simulator> MakeSimulator(const std::string& state_path) {
  auto sim = std::make_shared<sim::Simulator>();
  if (state_path.empty()) return sim;
  std::ifstream in(state_path);
  if (!in) throw std::runtime_error("cannot read " + state_path + ": " + std::strerror(errno));
  auto j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded()) throw std::runtime_error(state_path + " is no JSON");
  try {
    sim->FromJson(j);
  } catch (const std::exception& e) {
    throw std::runtime_error(state_path + ": " + e.what());
  }
  return sim;
}

// --device as given: a usage error when it names no device.
hart::ip::DeviceSpec DeviceOption(const std::string& where, const std::string& text) {
  auto spec = hart::ip::ParseDeviceSpec(text);
  if (!spec) throw UsageError{where + " --device", spec.error()};
  return *spec;
}

// The HART link to the device; std::runtime_error when it cannot be reached.
std::shared_ptr<refhost::HartLink> OpenDevice(const hart::ip::DeviceSpec& spec) {
  auto transport = hart::ip::OpenTransport(
      spec, [](const hart::ip::SimSpec& s) -> std::shared_ptr<hart::IFrameResponder> { return MakeSimulator(s.state_path); });
  if (!transport) throw std::runtime_error(transport.error());
  return std::make_shared<refhost::HartLink>(std::make_shared<hart::Master>(*transport));
}

// Serves the simulated transmitter over HART-IP until SIGINT or SIGTERM.
int Simulate(const std::string& listen, const std::string& state_path, std::size_t max_sessions) {
  auto where = hart::ip::ParseHostPort(listen);
  if (!where) throw UsageError{"simulate --listen", where.error()};
  if (max_sessions == 0) throw UsageError{"simulate --max-sessions", "must be at least 1"};
  auto sim = MakeSimulator(state_path);
  hart::ip::ServerOptions options;
  options.address = where->host;
  options.port = where->port;
  options.max_sessions = max_sessions;
  options.stop_on_signals = true;
  options.log = [](std::string_view line) { std::cerr << "simulate: " << line << std::endl; };
  std::unique_ptr<hart::ip::Server> server;
  try {
    server = std::make_unique<hart::ip::Server>(sim, options);
  } catch (const std::invalid_argument& e) {
    throw UsageError{"simulate --listen " + listen, e.what()};
  }
  try {
    server->Start();
  } catch (const std::system_error& e) {
    PrintError("simulate --listen " + listen, e.what());
    return kFailed;
  }
  // Where clients find it (with the port the system chose for port 0).
  std::cout << hart::ip::ToString(hart::ip::HartIpSpec{where->host, server->port()}) << std::endl;
  server->Wait();
  return kOk;
}

int Trace(const std::string& component, const std::string& operation, const std::string& name,
          bool name_given, const std::vector<std::string>& sets, bool answer, const std::string& device) {
  auto op = refhost::FindOperation(operation);
  if (!op) throw UsageError{"trace", "unknown operation '" + operation + "' (see ddhost trace --help)"};
  if (op->takes_name && !name_given) throw UsageError{"trace " + operation, "the item NAME is missing"};
  const auto device_spec = DeviceOption("trace", device);
  auto state = ParseSets(sets);
  Session session(component, true);
  session.Prepare(state, sets);
  session.host.set_prompt_handler([answer](const std::string&) { return answer; });
  // Method bodies talk HART to the device (the built-in simulated
  // transmitter by default).
  if (operation == "ExecuteMethodBody") session.host.set_link(OpenDevice(device_spec));
  auto& log = session.host.log();
  log.clear();
  int status = kOk;
  std::string failure;
  try {
    refhost::RunOperation(session.host, op->op, name);
  } catch (const std::exception& e) {
    status = kFailed;
    failure = e.what();
  }
  for (const auto& call : log.calls()) std::cout << call.Line() << '\n';
  std::cout << std::flush;
  if (status != kOk) PrintError("trace " + operation + (name_given ? " " + name : std::string()), failure);
  return status;
}

std::string OperationList() {
  std::string list;
  for (const auto& info : refhost::Operations()) {
    if (!list.empty()) list += ", ";
    list += info.name;
  }
  return list;
}

// What is wrong with the command word (the first argument that is no option
// nor the value of --component), if anything. Help requests pass.
std::optional<std::string> CommandProblem(int argc, char** argv) {
  constexpr std::string_view kCommands = "commands: info, export, trace, simulate; see ddhost --help";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") return std::nullopt;
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--component") {
      ++i;
      continue;
    }
    if (arg.starts_with("-")) continue;
    if (arg == "info" || arg == "export" || arg == "trace" || arg == "simulate") return std::nullopt;
    return "unknown command '" + std::string(arg) + "' (" + std::string(kCommands) + ")";
  }
  return "no command given (" + std::string(kCommands) + ")";
}

int Main(int argc, char** argv) {
  CLI::App app{"ddhost: the configurator of the Altiro S radar level transmitter's device description"};
  app.require_subcommand(1);
  app.fallthrough();
  std::string component;
  app.add_option("--component", component,
                 "component library (default: $VLK_COMPONENT, else libVLK11_1F_0101.so beside ddhost)");

  auto* info = app.add_subcommand("info", "show who the device is, the version and the standard menu entries");
  bool json = false;
  info->add_flag("--json", json, "as JSON");

  auto* exp = app.add_subcommand("export", "compute every item and write the whole description as JSON");
  std::vector<std::string> export_sets;
  std::string out;
  exp->add_option("--set", export_sets,
                  "set a variable first: NAME=VALUE, VALUE an integer (decimal or 0x hex), a real or \"text\"")
      ->allow_extra_args(false)
      ->take_all();
  exp->add_option("--out", out, "write to FILE (replaced as a whole) instead of standard output");

  auto* trace = app.add_subcommand("trace", "run one data-model operation and list the host calls it made");
  std::string operation, name;
  std::vector<std::string> trace_sets;
  trace->add_option("OPERATION", operation, "the operation: " + OperationList())->required();
  auto* name_opt = trace->add_option("NAME", name, "the item's name, passed as it is");
  trace->add_option("--set", trace_sets, "set a variable first: NAME=VALUE")->allow_extra_args(false)->take_all();
  bool answer_yes = false, answer_no = false;
  auto* yes = trace->add_flag("--yes", answer_yes, "acknowledge prompts (default)");
  auto* no = trace->add_flag("--no", answer_no, "cancel prompts");
  yes->excludes(no);
  std::string device = "sim";
  trace->add_option("--device", device,
                    "the device method bodies talk to: sim (the built-in simulated transmitter, default), "
                    "sim:FILE (the same from a saved state) or hart-ip://HOST:PORT");

  auto* simulate = app.add_subcommand("simulate", "serve the simulated transmitter over HART-IP until interrupted");
  std::string listen = "127.0.0.1:5094", sim_state;
  std::size_t max_sessions = 4;
  simulate->add_option("--listen", listen, "HOST:PORT to listen on, HOST an IP address (default 127.0.0.1:5094)");
  simulate->add_option("--state", sim_state, "start from the device state saved in FILE");
  simulate->add_option("--max-sessions", max_sessions, "sessions served at once (default 4)");

  if (auto problem = CommandProblem(argc, argv)) {
    PrintError("ddhost", *problem);
    return kUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    PrintError("ddhost", e.what());
    return kUsage;
  }

  const char* where = *info ? "info" : *exp ? "export" : *simulate ? "simulate" : "trace";
  try {
    std::string path = ComponentPath(component);
    if (*info) return Info(path, json);
    if (*exp) return Export(path, export_sets, out);
    if (*simulate) return Simulate(listen, sim_state, max_sessions);
    return Trace(path, operation, name, name_opt->count() > 0, trace_sets, !answer_no, device);
  } catch (const UsageError& e) {
    PrintError(e.where, e.what);
    return kUsage;
  } catch (const std::exception& e) {
    // The component could not be loaded, or the host or component failed.
    PrintError(where, e.what());
    return kFailed;
  }
}

}  // namespace
}  // namespace vlk::cli

int main(int argc, char** argv) { return vlk::cli::Main(argc, argv); }
