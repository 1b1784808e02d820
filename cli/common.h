// What the commands of ddhost share: exit statuses, errors with their place,
// output, and opening the session and the device the options name.
//
// The front end only reads options, calls the configurator library and
// prints; every command is a function over Options in a file of its own
// under cli/commands/, listed in cli/commands.cpp.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "configurator/dataset.h"
#include "configurator/device.h"
#include "configurator/history.h"
#include "configurator/session.h"
#include "configurator/text.h"

namespace vlk::cli {

// The front end speaks the configurator's vocabulary.
using namespace vlk::configurator;

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

using Json = nlohmann::ordered_json;

// An error with the place it belongs to; `status` 1 or 2.
struct Failure {
  std::string where;
  std::string what;
  int status = kFailed;
};

// The loaded description is not for the device (exit status 1 for every
// command, diff included).
struct DeviceMismatch : Failure {};

// A bad command line: Failure with status 2.
[[noreturn]] void Usage(std::string where, std::string what);

// A file the command is to write: Usage when `path` is a folder or its
// folder does not exist.
void CheckOutFile(const std::string& where, const std::string& path);

// A change as the commands print it: "FROM -> TO", "(none)" for no former
// value.
std::string Change(const std::string& from, const std::string& to);
// A name that names no item of the kinds given: Usage, saying `what` and the
// nearest names and labels of those kinds.
[[noreturn]] void UnknownName(Session& s, std::string where, const std::string& name,
                              std::initializer_list<host::ItemKind> kinds, std::string_view what);

void PrintError(std::string_view where, std::string_view what);
void PrintJson(const Json& j);
// What standard output and standard error can show (colour on a terminal).
Style Out();
Style Err();

// The session over the component: a language that is none is the command
// line's fault.
std::unique_ptr<Session> OpenSession(const Options& o, std::string_view command);
// The device --device (and --address) name, with the key --psk-file names
// for a secured one; a problem with any is the command line's.
DeviceTarget DeviceTargetOf(const Options& o, std::string_view command);
// The same, opened; its state is saved by DeviceScope.
std::unique_ptr<Device> OpenDevice(const Options& o, std::string_view command);
// What --device and --address name; a bad value is the command line's fault.
DeviceTarget Target(const Options& o, std::string_view command);
// The polling address --address gives, if any.
std::optional<std::uint8_t> AddressOption(const Options& o, std::string_view command);

// Saves a simulated transmitter's state when the command is over, whether it
// ended well or not: the device keeps what was done to it.
class DeviceScope {
 public:
  explicit DeviceScope(std::unique_ptr<Device> device) : device_(std::move(device)) {}
  ~DeviceScope();
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;
  Device& operator*() { return *device_; }
  Device* operator->() { return device_.get(); }
  // Saves now; a failure is the command's.
  void Save();

 private:
  std::unique_ptr<Device> device_;
  bool saved_ = false;
};

// What a command needs of the device it goes online with.
enum class Needs : std::uint8_t {
  // The description is for the device: any other device ends the command
  // (Failure, exit status 1) with the line that says why, before anything
  // but command 0 was sent.
  Description,
  // Any HART device will do (identify, universal).
  AnyDevice,
};

// Online: the session attached to the device and connected (command 0, its
// identity checked against the description's).
void GoOnline(Session& s, Device& d, std::string_view command, Needs needs = Needs::Description);

std::string Hex(std::int64_t v, int digits);
std::string Join(const std::vector<std::string>& v, std::string_view sep = ", ");
// A value as JSON, null for an access code or an empty value.
Json ValueJson(const VariableView& v, const host::Variant& value);

// The number of positional arguments, checked against min and max.
std::size_t CountArgs(const Options& o, std::string_view command, std::size_t min, std::size_t max,
                      std::string_view what);
double SecondsOption(const std::string& text, std::string_view where);
// Nothing for an empty text; else a whole number of 1 or more.
std::optional<std::uint64_t> CountOption(const std::string& text, std::string_view where);

// A data set file, read and parsed; a problem is the command line's.
std::optional<DataSet> ReadDataSetFile(const std::string& path, std::string_view where);
// Every problem of a data set against the device's variables, each on a line
// of its own; then Failure.
void CheckDataSet(Session& s, const DataSet& ds, const std::string& where);

// Whether to go on with writes to the device: --yes goes on; on a terminal
// the user is asked `question` (y or yes goes on); standard input that is
// no terminal, without --yes, is the command line's fault (a script is to
// say --yes: nothing is written on a guess).
bool Confirm(const Options& o, const std::string& where, const std::string& question);

// Keeps a batch of writes (values replaced) in the device's history for
// `ddhost undo`; a history that cannot be kept is said, the writes stand.
void RecordBatch(Session& s, const std::string& where, const std::string& origin,
                 const std::vector<HistoryValue>& values, const std::string& method = {});

// The data-model operations `trace` knows, for help texts.
std::string OperationList();

// The device's status as `ddhost status` prints it; the exit status.
int PrintStatus(Session& s, const Options& o);

// The commands.
int IdentifyCommand(const Options& o);
int UniversalCommand(const Options& o);
int ScanCommand(const Options& o);
int StatusCommand(const Options& o);
int FindCommand(const Options& o);
int MethodsCommand(const Options& o);
int MenuCommand(const Options& o);
int ShowCommand(const Options& o);
int GetCommand(const Options& o);
int SetCommand(const Options& o);
int RunCommand(const Options& o);
int UploadCommand(const Options& o);
int DownloadCommand(const Options& o);
int DiffCommand(const Options& o);
int UndoCommand(const Options& o);
int HistoryCommand(const Options& o);
int DatasetCommand(const Options& o);
int ReportCommand(const Options& o);
int ObserveCommand(const Options& o);
int InfoCommand(const Options& o);
int ExportCommand(const Options& o);
int TraceCommand(const Options& o);
int SimulateCommand(const Options& o);
int AuditCommand(const Options& o);
int ServeCommand(const Options& o);

}  // namespace vlk::cli
