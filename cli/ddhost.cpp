// ddhost: the command-line configurator of the Altiro S over the reference
// host. This file reads the command line (one table of options) and hands
// over to the command (cli/commands.h); the work is in the vlk_cli library.
//
//   ddhost [OPTIONS] COMMAND [ARGS] [COMMAND OPTIONS]
//
// DEVICE: sim (the built-in simulated transmitter, its state kept in the
// user's state folder), sim:FILE (the same with its state in FILE),
// hart-ip://HOST:PORT (a HART-IP device or gateway, or `ddhost simulate`;
// hart-ip+udp:// over UDP, hart-ips:// and hart-ips+udp:// secured with the
// key --psk-file names), or serial:PATH (a HART modem at a serial port, or
// `ddhost simulate --serial`).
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
#include "cli/interrupt.h"

namespace vlk::cli {
namespace {

// The exit status for a bad command line, the same value as kUsage in cli/common.h.
constexpr int kUsage = 2;

// One option: its name, the value it takes (nullptr: a flag), its help, the
// commands that take it ("*": every command), and where it goes.
struct OptionRow {
  const char* name;
  // Used by CommandProblem to decide whether the next argument is this option's value. It must be
  // nullptr exactly for the rows that set `flag`, which is how AddOption chooses a flag.
  const char* value;
  const char* help;
  // Space-separated command names, or "*" for options of the main app. Only "*" rows have their
  // values skipped by CommandProblem.
  const char* commands;
  // AddOption checks `flag` first, then `list`, and otherwise uses `text`, so each row sets one of
  // the three.
  std::string Options::*text = nullptr;
  bool Options::*flag = nullptr;
  std::vector<std::string> Options::*list = nullptr;
};

// Each "*" row is added once to the main app. Every other row is added to each subcommand it
// names, all writing the same Options field.
const OptionRow kOptions[] = {
    {"--component", "PATH", "component library (default: $VLK_COMPONENT, else libVLK11_1F_0101.so beside ddhost)", "*",
     &Options::component},
    {"--device", "DEVICE",
     "the device: sim (the built-in simulated transmitter, default; its state in ~/.local/state/ddhost/sim.json or "
     "$XDG_STATE_HOME/ddhost/sim.json), sim:FILE (its state in FILE; a new FILE is a new transmitter), "
     "hart-ip://HOST:PORT (HART-IP over TCP), hart-ip+udp://HOST:PORT (over UDP), hart-ips://HOST:PORT (over TLS), "
     "hart-ips+udp://HOST:PORT (over DTLS; the secured ones with --psk-file), or "
     "serial:PATH[?rts=on|off|invert&preambles=5..20&address=N&timing=1200|fast&timeout=MS] (a HART modem at the "
     "serial port PATH, or a simulated line)",
     "*", &Options::device},
    {"--psk-file", "FILE",
     "pre-shared keys, one IDENTITY HEXKEY per line, readable by the owner only: a secured device's own key; "
     "simulate: the clients it lets in over TLS and DTLS",
     "*", &Options::psk_file},
    {"--address", "N", "the device's polling address on a multidrop line or behind a gateway (0..63; default 0)", "*",
     &Options::address},
    {"--lang", "LL", "language of labels and texts (two letters: en, de, fr, it, es, nl ...; default en)", "*",
     &Options::lang},
    {"--json", nullptr, "machine-readable output (JSON)", "*", nullptr, &Options::json},
    {"--details", nullptr, "the internals too: class flags, action lists, commands, relations, conditions", "show",
     nullptr, &Options::details},
    {"--offline", nullptr, "the offline tree (menu_Print_Offline), values from --dataset", "menu", nullptr,
     &Options::offline},
    {"--dataset", "FILE", "the data set whose values the offline tree (menu, report) shows", "menu report",
     &Options::dataset},
    {"--out", "FILE",
     "write to FILE (replaced as a whole) instead of standard output (report: FILE.html or FILE.pdf; dataset new: "
     "the new data set)",
     "upload export dataset report", &Options::out},
    {"--partial", nullptr,
     "write the data set even when the device would not give some values: they are listed under \"missing\" (the "
     "exit status is 1 all the same)",
     "upload", nullptr, &Options::partial},
    {"--in", "FILE", "the data set to write into the device", "download", &Options::in},
    {"--dry-run", nullptr, "show the plan (what would change, what not and why) and write nothing", "download", nullptr,
     &Options::dry_run},
    {"--interval", "S", "seconds between two readings (default 1; the simulated transmitter's clock moves as much)",
     "observe", &Options::interval},
    {"--count", "N", "stop after N readings (default: until interrupted)", "observe", &Options::count},
    {"--yes", nullptr, "acknowledge prompts without asking (download, undo: write without asking)",
     "run trace download undo", nullptr, &Options::yes},
    {"--no", nullptr, "cancel prompts without asking", "run trace", nullptr, &Options::no},
    {"--set", "NAME=VALUE",
     "set a variable first: NAME=VALUE, VALUE an integer (decimal or 0x hex), a real or \"text\"", "export trace",
     nullptr, nullptr, &Options::sets},
    {"--listen", "HOST:PORT",
     "address to listen on, HOST an IP address (simulate: default 127.0.0.1:5094; serve: 127.0.0.1:8080)",
     "simulate serve", &Options::listen},
    {"--allow-host", "NAME",
     "a name the browser may reach the page by besides the address and localhost (a reverse proxy's); repeatable",
     "serve", nullptr, nullptr, &Options::allow_hosts},
    {"--tls-cert", "FILE",
     "HTTPS with this certificate (PEM; with --tls-key); beyond loopback without it: a self-signed certificate kept "
     "in the state folder",
     "serve", &Options::tls_cert},
    {"--tls-key", "FILE", "the private key of --tls-cert (PEM)", "serve", &Options::tls_key},
    {"--insecure-http", nullptr, "plain HTTP on an address beyond loopback (everything crosses the network readable)",
     "serve", nullptr, &Options::insecure_http},
    {"--state", "FILE",
     "the simulated device's state: served from FILE, every change it accepts saved there before it replies (with "
     "--serial repeated: one transmitter each, at the polling address its state has)",
     "simulate", nullptr, nullptr, &Options::states},
    {"--serial", "PATH",
     "put the simulated transmitters on a serial line: a pseudo-terminal linked at PATH, reached with --device "
     "serial:PATH",
     "simulate", &Options::serial},
    {"--fast", nullptr,
     "with --serial: answer at once instead of with the timing of a 1200 bit/s loop (reached with --device "
     "serial:PATH?timing=fast)",
     "simulate", nullptr, &Options::fast},
    {"--tag", "TAG", "find the device with this tag (command 11) instead of polling every address", "scan",
     &Options::tag},
    {"--addresses", "FIRST..LAST", "the polling addresses to poll (default 0..63)", "scan", &Options::addresses},
    {"--max-sessions", "N", "sessions served at once (default 4)", "simulate", &Options::max_sessions},
    {"--profile", "NAME",
     "the simulated device --reset makes, or --listen serves without --state: transmitter (the Altiro S, default) or "
     "generic (a HART 7 flow meter of another manufacturer, for trying hosts on another device)",
     "simulate", &Options::profile},
    {"--allow-v1", nullptr,
     "serve unsecured (version 1) sessions on an address other than loopback too (refused there otherwise)", "simulate",
     nullptr, &Options::allow_v1},
    {"--reset", nullptr,
     "put the simulated transmitter's state file (--state FILE, else the one --device names) back to its factory "
     "state and end",
     "simulate", nullptr, &Options::reset},
    {"--scenario", "NAME|FILE",
     "what the product surface does from now on: steady, fill, drain, sine, lost-echo, or a CSV file of rows "
     "time,level (seconds, metres; no level: no echo); set in the state file (--state FILE, else the one --device "
     "names), or, with --listen, in the transmitter served",
     "simulate", &Options::scenario},
    {"--level", "M", "where the scenario starts or stays, in metres above the tank's zero point (default: by the span)",
     "simulate", &Options::level},
    {"--advance", "S", "let S seconds (up to 86400) pass on the clock of the state file's transmitter", "simulate",
     &Options::advance},
};

// Matches whole words only. For "menu report" and "report", the word "menu" fails, its prefix is
// removed, and "report" matches with no space left. "rep" never matches.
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
    // allow_extra_args(false) takes one value per occurrence, so "--state A B" leaves B
    // positional. take_all keeps the values of every repetition.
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
  // Any -h or --help anywhere skips the check, so CLI11 can print help even with no command word.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") return std::nullopt;
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Only global options that take a value skip their next argument. For "--device sim
    // universal", i jumps past "sim" and "universal" is found. "--device=sim" is a single argument
    // and matches no row name, so nothing is skipped.
    if (arg.starts_with("-")) {
      for (const auto& row : kOptions)
        if (row.value && arg == row.name && std::string_view(row.commands) == "*") ++i;
      continue;
    }
    // Only the first non-option word is judged; later words are left to CLI11.
    for (const auto& c : Commands())
      if (arg == c.name) return std::nullopt;
    return "unknown command '" + std::string(arg) + "' (" + list + ")";
  }
  return "no command given (" + list + ")";
}

// Builds one CLI11 app whose subcommands all write into the same Options. It checks the command
// word before parsing, then runs the single subcommand that was parsed.
int Main(int argc, char** argv) {
  CLI::App app{"ddhost: the configurator of the Altiro S radar level transmitter"};
  app.require_subcommand(1);
  // fallthrough lets main-app options come after the command word, as in "ddhost universal
  // --json".
  app.fallthrough();
  Options o;
  for (const auto& row : kOptions)
    if (std::string_view(row.commands) == "*") AddOption(app, row, o);

  std::vector<std::pair<std::string, CLI::App*>> commands;
  // The positional name comes from the first word of `args`. "NAME=VALUE..." loses its dots and is
  // cut at '=' to give "NAME", and "[set" gives "set". Every command's positionals collect into
  // o.args.
  auto add_command = [&](std::string_view name, std::string_view args, std::string_view help) {
    auto* sub = app.add_subcommand(std::string(name), std::string(help));
    if (!args.empty()) {
      // Named after the first argument ("NAME...": NAME).
      std::string first(args.substr(0, args.find(' ')));
      std::erase_if(first, [](char c) { return c == '[' || c == ']' || c == '.'; });
      if (auto eq = first.find('='); eq != std::string::npos) first.resize(eq);
      std::string help(args);
      if (auto more = ArgumentsHelp(name); !more.empty()) help += ": " + more;
      // An empty type name keeps CLI11 from printing a type after the argument in help.
      sub->add_option(first, o.args, help)->type_name("");
    }
    for (const auto& row : kOptions)
      if (std::string_view(row.commands) != "*" && Takes(row, name)) AddOption(*sub, row, o);
    commands.emplace_back(std::string(name), sub);
  };
  for (const auto& c : Commands()) add_command(c.name, c.args, c.help);

  // Runs before parse so that a missing or unknown command gets the list of commands instead of
  // CLI11's message.
  if (auto problem = CommandProblem(argc, argv)) {
    std::cerr << "error: ddhost: " << *problem << '\n';
    return kUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // app.exit prints the help and returns its exit code.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "error: ddhost: " << e.what() << '\n';
    return kUsage;
  }
  // Checked after parsing because both are plain flags that CLI11 accepts together.
  if (o.yes && o.no) {
    std::cerr << "error: ddhost: --yes and --no exclude each other\n";
    return kUsage;
  }
  // Installed only once the command line is known to be good, just before the command runs.
  InstallInterruptHandler();
  for (const auto& [name, sub] : commands) {
    // A subcommand tests true when it was used. require_subcommand(1) makes exactly one of them
    // true after a successful parse.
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
