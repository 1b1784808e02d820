/*
 * Holds the helpers every ddhost command uses to turn options into a session, a device and checked
 * values. Any problem with the command line is raised through Usage as a thrown Failure with
 * status kUsage (2). Problems of the device or host are raised as Failure with kFailed (1), and
 * each failure carries the place it belongs to. A command typically calls OpenSession, then
 * OpenDevice held in a DeviceScope, then GoOnline before it talks to the device.
 */
#include "cli/common.h"

#include <unistd.h>

#include <cctype>
#include <iostream>

#include <fmt/format.h>

#include "configurator/files.h"
#include "configurator/find.h"
#include "configurator/transfer.h"
#include "configurator/value.h"
#include "hart/protocol.h"
#include "refhost/operations.h"

namespace vlk::cli {

// Always throws and never returns, so callers may treat the code after it as unreachable.
void Usage(std::string where, std::string what) {
  throw Failure{std::move(where), std::move(what), kUsage};
}

// The message is `what` followed by whatever suggestions ItemIndex::DidYouMean finds among the
// given kinds, in the session's language.
void UnknownName(Session& s, std::string where, const std::string& name, std::initializer_list<host::ItemKind> kinds,
                 std::string_view what) {
  const ItemIndex index(s);
  Usage(std::move(where), std::string(what) + index.DidYouMean(name, std::span(kinds.begin(), kinds.size()), s.lang()));
}

void PrintError(std::string_view where, std::string_view what) {
  std::cerr << "error: " << where << ": " << what << '\n';
}

void PrintJson(const Json& j) {
  // ensure_ascii is off, so non-ASCII text stays readable. The replace handler substitutes invalid
  // UTF-8 instead of letting dump throw.
  std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

Style Out() {
  return Style::For(stdout);
}
Style Err() {
  return Style::For(stderr);
}

SessionOptions SessionOpts(const Options& o) {
  return SessionOptions{o.lang};
}

// An InputError from constructing the session is blamed on --lang. Because Usage is [[noreturn]],
// the function does not fall off its end.
std::unique_ptr<Session> OpenSession(const Options& o, std::string_view command) {
  try {
    return std::make_unique<Session>(ComponentPath(o.component), SessionOpts(o));
  } catch (const InputError& e) {
    Usage(std::string(command) + " --lang", e.what());
  }
}

// An empty --address gives nullopt, meaning the default. Otherwise the value must parse as an
// integer from 0 to hart::kMaxPollingAddress: "7" gives 7, while "64", "-1" or "1.5" are usage
// errors.
std::optional<std::uint8_t> AddressOption(const Options& o, std::string_view command) {
  if (o.address.empty()) return std::nullopt;
  auto parsed = ParseValue(o.address);
  auto n = parsed.value && parsed.value->is_integer() ? parsed.value->as_int() : std::nullopt;
  if (!n || *n < 0 || *n > hart::kMaxPollingAddress)
    Usage(std::string(command) + " --address", "'" + o.address + "' is no polling address (0..63)");
  return static_cast<std::uint8_t>(*n);
}

DeviceTarget DeviceTargetOf(const Options& o, std::string_view command) {
  // The address is checked first, so a bad --address is reported before a bad --device. The key
  // file is applied only to a target that parsed.
  const auto address = AddressOption(o, command);
  DeviceTarget target;
  try {
    target = ParseDeviceTarget(o.device, address);
  } catch (const DeviceSpecError& e) {
    Usage(std::string(command) + " --device", e.what());
  }
  try {
    UseKeyFile(target, o.psk_file);
  } catch (const DeviceSpecError& e) {
    Usage(std::string(command) + " --psk-file", e.what());
  }
  return target;
}

std::unique_ptr<Device> OpenDevice(const Options& o, std::string_view command) {
  DeviceTarget target = DeviceTargetOf(o, command);
  // Another ddhost on the same simulated transmitter: said once, then waited for.
  auto waiting = [&] {
    std::cerr << "ddhost: another ddhost is using the simulated transmitter in " << target.state_path.value_or("")
              << "; waiting for it\n";
  };
  try {
    auto device = Device::Open(target, waiting);
    // A change the simulated transmitter could not save is not acknowledged:
    // the command fails for want of a reply, and this says why.
    if (auto* persistent = device->persistent())
      persistent->set_on_error([where = std::string(command) + " --device " + o.device](const std::string& what) {
        PrintError(where, what);
      });
    return device;
  } catch (const DeviceSpecError& e) {
    // A bad device spec is a usage error (status 2). A busy device is a failure (status 1).
    Usage(std::string(command) + " --device " + o.device, e.what());
  } catch (const DeviceBusy& e) {
    throw Failure{std::string(command) + " --device " + o.device, e.what(), kFailed};
  }
}

// Skipped when Save() already ran. Errors are printed instead of thrown, because a throw from a
// destructor that runs during unwinding would terminate the program.
DeviceScope::~DeviceScope() {
  if (saved_) return;
  try {
    device_->Save();
  } catch (const std::exception& e) {
    PrintError("--device " + device_->target().text, e.what());
  }
}

void DeviceScope::Save() {
  // Set before saving, so a Save that throws is not tried again by the destructor; its exception
  // goes to the command.
  saved_ = true;
  device_->Save();
}

void GoOnline(Session& s, Device& d, std::string_view command, Needs needs) {
  // Attach must come before Connect. The mismatch is checked only after Connect has read the
  // identity.
  s.Attach(d.link());
  s.Connect();
  if (needs == Needs::Description && s.Mismatch()) throw DeviceMismatch{{std::string(command), *s.Mismatch(), kFailed}};
}

std::string Hex(std::int64_t v, int digits) {
  // Uppercase and zero-padded: Hex(255, 4) gives "0x00FF".
  return fmt::format("0x{:0{}X}", v, digits);
}

std::string Join(const std::vector<std::string>& v, std::string_view sep) {
  std::string out;
  // Join({"a", "b"}) gives "a, b"; an empty vector gives "".
  for (const auto& s : v) out += (out.empty() ? "" : std::string(sep)) + s;
  return out;
}

Json ValueJson(const VariableView& v, const host::Variant& value) {
  if (v.access_code || value.empty()) return nullptr;
  return Json(ValueToJson(v.type, value));
}

std::size_t CountArgs(const Options& o, std::string_view command, std::size_t min, std::size_t max,
                      std::string_view what) {
  if (o.args.size() < min) Usage(std::string(command), "missing " + std::string(what));
  // Reports the first argument beyond max. With max 2 and three arguments, the third is named.
  if (o.args.size() > max) Usage(std::string(command), "unexpected argument '" + o.args[max] + "'");
  return o.args.size();
}

double SecondsOption(const std::string& text, std::string_view where) {
  auto parsed = ParseValue(text);
  auto d = parsed.value ? parsed.value->as_double() : std::nullopt;
  // Reals are accepted, and both ends of 0..86400 are inclusive.
  if (!d || *d < 0 || *d > 86400) Usage(std::string(where), "'" + text + "' is no number of seconds from 0 to 86400");
  return *d;
}

std::optional<std::uint64_t> CountOption(const std::string& text, std::string_view where) {
  if (text.empty()) return std::nullopt;
  auto parsed = ParseValue(text);
  auto n = parsed.value && parsed.value->is_integer() ? parsed.value->as_int() : std::nullopt;
  // "0" and negatives are usage errors, as is any non-integer.
  if (!n || *n < 1) Usage(std::string(where), "'" + text + "' is no whole number of 1 or more");
  return static_cast<std::uint64_t>(*n);
}

std::optional<DataSet> ReadDataSetFile(const std::string& path, std::string_view where) {
  std::string text;
  try {
    text = ReadTextFile(path);
  } catch (const std::exception& e) {
    Usage(std::string(where), e.what());
  }
  auto parsed = ParseDataSet(text);
  // The parser's own place is appended to `where`, so the message points into the file.
  if (!parsed.data_set) Usage(std::string(where) + ": " + parsed.problem.where, parsed.problem.what);
  return parsed.data_set;
}

void CheckDataSet(Session& s, const DataSet& ds, const std::string& where) {
  auto issues = ValidateDataSet(s, ds);
  if (issues.empty()) return;
  // Every issue but the last is printed. The last becomes the Usage failure, so each is shown once
  // and the exit status is 2.
  for (std::size_t i = 0; i + 1 < issues.size(); ++i) PrintError(where + ": values." + issues[i].name, issues[i].what);
  Usage(where + ": values." + issues.back().name, issues.back().what);
}

void CheckOutFile(const std::string& where, const std::string& path) {
  if (FolderExists(path)) Usage(where, "is a folder");
  if (!FolderExists(FolderOf(path))) Usage(where, "the folder " + FolderOf(path) + " does not exist");
}

std::string Change(const std::string& from, const std::string& to) {
  return (from.empty() ? "(none)" : from) + " -> " + to;
}

bool Confirm(const Options& o, const std::string& where, const std::string& question) {
  if (o.yes) return true;
  // Without --yes, a non-terminal stdin fails instead of blocking on input no one will type.
  if (::isatty(STDIN_FILENO) == 0)
    Usage(where,
          "standard input is no terminal: give --yes to write without being asked (--dry-run shows the plan "
          "and writes nothing)");
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  // End of input counts as no. The answer is lowercased, so "Y" and "YES" go on, while anything
  // else, including an empty line, does not.
  if (!std::getline(std::cin, answer)) return false;
  for (auto& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "y" || answer == "yes";
}

void RecordBatch(Session& s, const std::string& where, const std::string& origin,
                 const std::vector<HistoryValue>& values, const std::string& method) {
  // A history that could not be recorded is only printed; the batch of writes stands.
  if (auto problem = configurator::RecordBatch(s, origin, values, method)) PrintError(where, *problem);
}

std::string OperationList() {
  std::string list;
  for (const auto& info : refhost::Operations()) list += (list.empty() ? "" : ", ") + std::string(info.name);
  return list;
}

}  // namespace vlk::cli
