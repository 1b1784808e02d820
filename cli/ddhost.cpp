// ddhost: the command-line configurator of the Altiro S over the reference
// host. This file reads the command line (one table of options) and hands
// over to the command (cli/commands.h); the work is in the vlk_cli library.
//
//   ddhost [OPTIONS] COMMAND [ARGS] [COMMAND OPTIONS]
//
// DEVICE: sim (the built-in simulated transmitter, its state kept in the
// user's state folder), sim:FILE (the same with its state in FILE), or
// hart-ip://HOST:PORT (a HART-IP device or gateway, or `ddhost simulate`).
//
// Exit status: 0 done, 1 the device, host or component refused or failed
// (diff: something differs; status: an alarm or error is set; find: nothing
// found), 2 the command line or an input file is wrong (diff: an error).
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace vlk::cli {
namespace {

constexpr int kUsage = 2;

// One option: its name, the value it takes (nullptr: a flag), its help, the
// commands that take it ("*": every command), and where it goes.
struct OptionRow {
  const char* name;
  const char* value;
  const char* help;
  const char* commands;
  std::string Options::*text = nullptr;
  bool Options::*flag = nullptr;
  std::vector<std::string> Options::*list = nullptr;
};

const OptionRow kOptions[] = {
    {"--component", "PATH", "component library (default: $VLK_COMPONENT, else libVLK11_1F_0101.so beside ddhost)", "*",
     &Options::component},
    {"--device", "DEVICE",
     "the device: sim (the built-in simulated transmitter, default; its state in ~/.local/state/ddhost/sim.json or "
     "$XDG_STATE_HOME/ddhost/sim.json), sim:FILE (its state in FILE; a new FILE is a new transmitter) or "
     "hart-ip://HOST:PORT",
     "*", &Options::device},
    {"--lang", "LL", "language of labels and texts (two letters: en, de, fr, it, es, nl ...; default en)", "*",
     &Options::lang},
    {"--json", nullptr, "machine-readable output (JSON)", "*", nullptr, &Options::json},
    {"--details", nullptr, "the internals too: class flags, action lists, commands, relations, conditions", "show",
     nullptr, &Options::details},
    {"--offline", nullptr, "the offline tree (menu_Print_Offline), values from --dataset", "menu", nullptr,
     &Options::offline},
    {"--dataset", "FILE", "the data set whose values the offline tree shows", "menu", &Options::dataset},
    {"--out", "FILE", "write to FILE (replaced as a whole) instead of standard output", "upload export", &Options::out},
    {"--in", "FILE", "the data set to write into the device", "download", &Options::in},
    {"--interval", "S", "seconds between two readings (default 1; the simulated transmitter's clock moves as much)",
     "observe", &Options::interval},
    {"--count", "N", "stop after N readings (default: until interrupted)", "observe", &Options::count},
    {"--yes", nullptr, "acknowledge prompts without asking", "run trace", nullptr, &Options::yes},
    {"--no", nullptr, "cancel prompts without asking", "run trace", nullptr, &Options::no},
    {"--set", "NAME=VALUE",
     "set a variable first: NAME=VALUE, VALUE an integer (decimal or 0x hex), a real or \"text\"", "export trace",
     nullptr, nullptr, &Options::sets},
    {"--listen", "HOST:PORT",
     "address to listen on, HOST an IP address (simulate: default 127.0.0.1:5094; serve: 127.0.0.1:8080)",
     "simulate serve", &Options::listen},
    {"--state", "FILE", "the simulated transmitter's state: served from FILE and saved back there when stopped",
     "simulate", &Options::state},
    {"--max-sessions", "N", "sessions served at once (default 4)", "simulate", &Options::max_sessions},
    {"--reset", nullptr,
     "put the simulated transmitter's state file (--state FILE, else the one --device names) back to its factory "
     "state and end",
     "simulate", nullptr, &Options::reset},
};

bool Takes(const OptionRow& row, std::string_view command) {
  std::string_view list = row.commands;
  if (list == "*") return true;
  while (!list.empty()) {
    auto space = list.find(' ');
    if (list.substr(0, space) == command) return true;
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return false;
}

void AddOption(CLI::App& app, const OptionRow& row, Options& o) {
  if (row.flag) {
    app.add_flag(row.name, o.*row.flag, row.help);
  } else if (row.list) {
    app.add_option(row.name, o.*row.list, row.help)->type_name(row.value)->allow_extra_args(false)->take_all();
  } else {
    app.add_option(row.name, o.*row.text, row.help)->type_name(row.value);
  }
}

// What is wrong with the command word (the first argument that is neither an
// option nor the value of one), if anything. Help requests pass.
std::optional<std::string> CommandProblem(int argc, char** argv) {
  std::string names;
  for (const auto& c : Commands()) names += std::string(names.empty() ? "" : ", ") + std::string(c.name);
  const std::string list = "commands: " + names + "; see ddhost --help";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") return std::nullopt;
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("-")) {
      for (const auto& row : kOptions)
        if (row.value && arg == row.name && std::string_view(row.commands) == "*") ++i;
      continue;
    }
    for (const auto& c : Commands())
      if (arg == c.name) return std::nullopt;
    return "unknown command '" + std::string(arg) + "' (" + list + ")";
  }
  return "no command given (" + list + ")";
}

int Main(int argc, char** argv) {
  CLI::App app{"ddhost: the configurator of the Altiro S radar level transmitter"};
  app.require_subcommand(1);
  app.fallthrough();
  Options o;
  for (const auto& row : kOptions)
    if (std::string_view(row.commands) == "*") AddOption(app, row, o);

  std::vector<std::pair<std::string, CLI::App*>> commands;
  auto add_command = [&](std::string_view name, std::string_view args, std::string_view help) {
    auto* sub = app.add_subcommand(std::string(name), std::string(help));
    if (!args.empty()) {
      // Named after the first argument ("NAME...": NAME).
      std::string first(args.substr(0, args.find(' ')));
      std::erase_if(first, [](char c) { return c == '[' || c == ']' || c == '.'; });
      if (auto eq = first.find('='); eq != std::string::npos) first.resize(eq);
      std::string help(args);
      if (auto more = ArgumentsHelp(name); !more.empty()) help += ": " + more;
      sub->add_option(first, o.args, help)->type_name("");
    }
    for (const auto& row : kOptions)
      if (std::string_view(row.commands) != "*" && Takes(row, name)) AddOption(*sub, row, o);
    commands.emplace_back(std::string(name), sub);
  };
  for (const auto& c : Commands()) add_command(c.name, c.args, c.help);

  if (auto problem = CommandProblem(argc, argv)) {
    std::cerr << "error: ddhost: " << *problem << '\n';
    return kUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "error: ddhost: " << e.what() << '\n';
    return kUsage;
  }
  if (o.yes && o.no) {
    std::cerr << "error: ddhost: --yes and --no exclude each other\n";
    return kUsage;
  }
  for (const auto& [name, sub] : commands) {
    if (!*sub) continue;
    return Run(name, o);
  }
  return kUsage;
}

}  // namespace
}  // namespace vlk::cli

int main(int argc, char** argv) {
  return vlk::cli::Main(argc, argv);
}
