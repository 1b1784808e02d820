// The commands of ddhost, each a function over the options the command line
// gave: what they print, and their exit status. ddhost.cpp only reads the
// command line into Options (its option table) and calls Run.
//
// Results go to standard output, diagnostics to standard error as
// "error: <where>: <what is wrong>". Exit status: 0 done, 1 the device, the
// host or the component refused or failed (and diff: something differs), 2
// the command line or an input file is wrong (and diff: an error).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vlk::cli {

struct Options {
  // Every command.
  std::string component;  // empty: $VLK_COMPONENT, else beside the program
  std::string device = "sim";
  bool device_given = false;
  std::string address;  // the device's polling address; empty: the device's own default
  std::string lang = "en";
  bool json = false;
  // The command's positional arguments, as given.
  std::vector<std::string> args;
  // Options of some commands, as given (numbers are checked by the command).
  std::vector<std::string> sets;
  std::string out, in, dataset;
  std::vector<std::string> states;
  std::string profile;  // simulate: empty for the transmitter
  std::string listen;   // empty: the command's own default
  std::string serial;   // simulate on a serial line linked here
  std::string tag, addresses;
  std::vector<std::string> allow_hosts;
  std::string tls_cert, tls_key;
  bool insecure_http = false;
  std::string max_sessions = "4";
  std::string psk_file;  // pre-shared keys (a secured device's, or simulate's clients')
  bool allow_v1 = false;
  std::string interval = "1", count;
  std::string scenario, level, advance;
  bool offline = false, yes = false, no = false, reset = false, partial = false, fast = false, details = false,
       dry_run = false;
};

// The commands in the order `ddhost --help` lists them, with what each does.
struct CommandInfo {
  std::string_view name;
  std::string_view args;  // positional arguments as help shows them
  std::string_view help;
};
const std::vector<CommandInfo>& Commands();
// More on a command's positional arguments for its help (trace: the
// operations there are), or nothing.
std::string ArgumentsHelp(std::string_view command);

// Runs `command` (one of Commands()) and returns the exit status. Errors are
// printed; nothing is thrown.
int Run(std::string_view command, const Options& options);

// The component library: --component, else $VLK_COMPONENT, else
// libVLK11_1F_0101.so beside this program.
std::string ComponentPath(const std::string& option);

}  // namespace vlk::cli
