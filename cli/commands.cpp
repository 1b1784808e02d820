// The commands of ddhost: the list `ddhost --help` shows and the dispatch to
// each command's function (cli/commands/).
#include "cli/commands.h"

#include <unistd.h>

#include <cstdlib>

#include "cli/common.h"
#include "cli/interrupt.h"

namespace vlk::cli {
namespace {

// The file name ComponentPath looks for in the program's own directory when neither --component
// nor $VLK_COMPONENT names a library.
constexpr const char* kLibraryFile = "libVLK11_1F_0101.so";

}  // namespace

// Resolution order: a non-empty option wins, then $VLK_COMPONENT if set and non-empty (an empty
// variable counts as unset), then the directory of the running executable found through
// /proc/self/exe. For a program at /opt/x/bin/ddhost the result is /opt/x/bin/ followed by the
// library file name.
std::string ComponentPath(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("VLK_COMPONENT"); env != nullptr && *env != '\0') return env;
  std::vector<char> buf(4096);
  // readlink writes no terminating NUL, so the string below is built from the returned length n
  // rather than from the buffer as a C string.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string dir = ".";
  // When readlink fails (n is -1) dir stays ".", so the library is then looked for in the working
  // directory, not beside the program.
  if (n > 0) {
    std::string self(buf.data(), static_cast<std::size_t>(n));
    auto slash = self.find_last_of('/');
    // A program directly under the root has its slash at index 0; that case keeps "/" instead of
    // an empty directory.
    if (slash != std::string::npos) dir = slash == 0 ? "/" : self.substr(0, slash);
  }
  return dir + "/" + kLibraryFile;
}

// Built once on the first call and returned by reference. The string_views point at string
// literals, so they stay valid for the whole run.
const std::vector<CommandInfo>& Commands() {
  static const std::vector<CommandInfo> kCommands = {
      {"identify", "", "connect to the device and show who it is, and whether the description is for it"},
      {"universal", "[set NAME=VALUE...]",
       "what any HART device tells through the universal commands (primary variable, loop current, texts, "
       "status); set writes its tag, descriptor, date, message or long_tag"},
      {"scan", "", "list the devices on a multidrop line (polling addresses 0..63), or find one by its tag"},
      {"status", "", "the device's status: alarms, errors and warnings set now, or \"device OK\""},
      {"find", "TEXT...", "find variables, methods and menus by name, label or help, with value and menu path"},
      {"menu", "[MENU]", "the menu tree with labels, values and units (online, or --offline from a data set)"},
      {"show", "NAME", "one item's attributes in plain words, under the device's state"},
      {"get", "NAME...", "read variables from the device"},
      {"set", "NAME=VALUE...", "write variables the host's way (checked first; enumerations by their text)"},
      {"run", "METHOD", "run a method of the device, with its prompts and progress"},
      {"methods", "", "every method with its label, whether it can run now and, if not, why"},
      {"upload", "", "read the device's configuration into a data set"},
      {"download", "", "write a data set into the device: checked as a whole, its plan shown, then written"},
      {"diff", "FILE [FILE2]", "compare a data set with the device or with a second data set"},
      {"history", "", "the batches of writes ddhost made to the device (set, download): time, values, origin"},
      {"undo", "", "write the values the last batch replaced back into the device"},
      {"dataset", "ACTION [FILE] [NAME=VALUE...]",
       "work on a data set without a device: show FILE, set FILE NAME=VALUE..., new --out FILE"},
      {"report", "", "a printable record of the device (or --dataset FILE): HTML or PDF by --out's ending"},
      {"observe", "", "read the observed values periodically"},
      {"info", "", "show who the device description is, its version and standard menu entries"},
      {"export", "", "compute every item and write the whole description as JSON"},
      {"trace", "OPERATION [NAME]", "run one data-model operation and list the host calls it made"},
      {"simulate", "",
       "serve the simulated transmitter (or a generic HART 7 device) over HART-IP or on a serial line until "
       "interrupted, or reset its state, give it a scenario or let time pass"},
      {"audit", "", "read a HART-IP server's audit log: which clients had sessions, when, and what they did"},
      {"serve", "", "serve the web configurator (one page and a JSON API) until interrupted"},
  };
  return kCommands;
}

// Returns an empty string for any command without extra help. The trace text is rebuilt on each
// call from OperationList(), so it always matches the operations that exist.
std::string ArgumentsHelp(std::string_view command) {
  if (command == "trace") return "OPERATION one of " + OperationList() + "; NAME the item, passed as it is";
  if (command == "menu")
    return "the menu to start from (default root_menu, offline menu_Print_Offline; __VLK__status_display: the "
           "device's status)";
  if (command == "find") return "words of a name, label or help, in any language the description has";
  if (command == "diff") return "a data set, compared with the device or with the data set FILE2";
  if (command == "dataset")
    return "show FILE (the offline menu tree with the set's values), set FILE NAME=VALUE... (checked against the "
           "description under the set's values; the file changes only when every value passes), new (a data set "
           "of the description's defaults, --out FILE)";
  if (command == "universal") return "nothing to show the device; set NAME=VALUE... to write its texts";
  return {};
}

namespace {

// Command names are matched by plain string comparison in turn. Each command function either
// returns its exit status or throws, and the catch clauses below turn each kind of exception into
// a printed error and a status. std::exception is caught last so that the more specific handlers
// get their exceptions first.
int RunCommand(std::string_view command, const Options& o) {
  try {
    if (command == "identify") return IdentifyCommand(o);
    if (command == "universal") return UniversalCommand(o);
    if (command == "scan") return ScanCommand(o);
    if (command == "status") return StatusCommand(o);
    if (command == "find") return FindCommand(o);
    if (command == "methods") return MethodsCommand(o);
    if (command == "menu") return MenuCommand(o);
    if (command == "show") return ShowCommand(o);
    if (command == "get") return GetCommand(o);
    if (command == "set") return SetCommand(o);
    // This one-argument RunCommand is the function of the run command, an overload separate from
    // this two-argument dispatcher.
    if (command == "run") return RunCommand(o);
    if (command == "upload") return UploadCommand(o);
    if (command == "download") return DownloadCommand(o);
    if (command == "diff") return DiffCommand(o);
    if (command == "history") return HistoryCommand(o);
    if (command == "undo") return UndoCommand(o);
    if (command == "dataset") return DatasetCommand(o);
    if (command == "report") return ReportCommand(o);
    if (command == "observe") return ObserveCommand(o);
    if (command == "info") return InfoCommand(o);
    if (command == "export") return ExportCommand(o);
    if (command == "trace") return TraceCommand(o);
    if (command == "simulate") return SimulateCommand(o);
    if (command == "audit") return AuditCommand(o);
    if (command == "serve") return ServeCommand(o);
    // An unknown name is a command-line error: status 2, nothing thrown.
    PrintError("ddhost", "unknown command '" + std::string(command) + "'");
    return kUsage;
  } catch (const Failure& f) {
    // A Failure carries its own place, message and status, so a command chooses its exit status
    // itself, for example kFailed when a file cannot be written.
    PrintError(f.where, f.what);
    return f.status;
  } catch (const InputError& e) {
    PrintError(command, e.what());
    return command == "diff" ? kUsage : kUsage;
  } catch (const DeviceSpecError& e) {
    // The --device text could not be used, so the error is reported against that option with
    // status 2.
    PrintError(std::string(command) + " --device", e.what());
    return kUsage;
  } catch (const refhost::ComponentLoadError& e) {
    // --component (or $VLK_COMPONENT) names no component library.
    PrintError(command, e.what());
    return kUsage;
  } catch (const std::exception& e) {
    // The device could not be reached, or the host or the component failed.
    PrintError(command, e.what());
    // diff uses status 1 to mean "something differs", so any other failure of diff is reported as
    // 2 to keep the two apart.
    return command == "diff" ? kUsage : kFailed;
  }
}

}  // namespace

// A command a signal stopped, restoring first, ends with 128 + the signal.
int Run(std::string_view command, const Options& o) {
  return StatusAfterInterrupt(RunCommand(command, o));
}

}  // namespace vlk::cli
