// The reference host: one in-memory implementation of every host interface,
// a kernel that resolves items through the component's own attributes, a
// method runtime, and a log of every host operation the component calls.
//
// Typical use:
//   refhost::Host host;                        // factory, model, kernel, log
//   host.Attach(refhost::LinkedComponent(host.factory()));   // or a loaded library
//   host.RegisterAll();                        // every Init operation, export order
//   host.SetValue("OperationCode", host::Variant::Long(347));
//   auto var = host.ComputeVariable("DistanceUnit");        // fresh object
//   for (auto& c : host.log().calls()) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/component.h"

namespace vlk::refhost {

// One host operation as the component called it: "IVariable.Label" and its
// arguments as a JSON array (strings, numbers, booleans, null; a host object
// as "<Interface>", an ItemRef as ["name", kind]).
struct Call {
  std::string op;
  nlohmann::json args = nlohmann::json::array();
  // "IVariable.Label [\"Tag\"]": the line format of `ddhost trace`.
  std::string Line() const;
};

// Sees the operations the log records as they are called: the receiving
// object and the arguments as passed, object arguments by identity (null for
// an empty pointer). For tools that replay what the component did.
using ObservedArg = std::variant<std::int64_t, double, bool, std::string, host::Variant, const host::IHostObject*>;
class CallObserver {
 public:
  virtual ~CallObserver() = default;
  // Called before the operation is carried out, while recording is on.
  virtual void OnCall(const host::IHostObject& receiver, std::string_view op, std::span<const ObservedArg> args) = 0;
};

class CallLog {
 public:
  void Record(std::string_view op, nlohmann::json args);
  bool enabled() const { return enabled_ && pause_depth_ == 0; }
  void set_enabled(bool on) { enabled_ = on; }
  const std::vector<Call>& calls() const { return calls_; }
  void clear() { calls_.clear(); }
  // False: the observer still sees every call, but the log keeps none (for a
  // host that lives long and only watches what the component does).
  void set_keep(bool keep) { keep_ = keep; }
  bool keep() const { return keep_; }
  // Null (the default): no observer. The observer must outlive its use.
  void set_observer(CallObserver* observer) { observer_ = observer; }
  CallObserver* observer() const { return observer_; }

  // Suspends recording while it lives: the host's own work (computing an
  // array to resolve an element, say) is not the component's call.
  class Pause {
   public:
    explicit Pause(CallLog& log) : log_(log) { ++log_.pause_depth_; }
    ~Pause() { --log_.pause_depth_; }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    CallLog& log_;
  };

 private:
  bool enabled_ = true;
  bool keep_ = true;
  int pause_depth_ = 0;
  std::vector<Call> calls_;
  CallObserver* observer_ = nullptr;
};

class Host;
class MethodRun;
struct Core;  // refhost/objects.h: what all objects of one host share

// Result of one transaction on the device link.
struct TransferResult {
  // False when no valid reply came back (lost, malformed): a comm error.
  bool transferred = true;
  std::uint8_t response_code = 0;
  std::uint8_t device_status = 0;
  // Communication error summary (bit 7 set in the reply's first byte).
  std::uint8_t comm_status = 0;
};

// How a method run's sends reach a device. The link may compute the command
// through the host, read request values from the run and store reply values
// into it.
class IDeviceLink {
 public:
  virtual ~IDeviceLink() = default;
  virtual TransferResult Transfer(Host& host, MethodRun& run, std::int32_t command, std::int32_t transaction) = 0;
};

// A device that answers from a script, for tests: each transfer takes the
// next step (or the default step when the script is used up) and records the
// send.
class ScriptedLink final : public IDeviceLink {
 public:
  struct Step {
    TransferResult result;
    // Values the reply stores into the run's variables. They land as pending
    // values of the run (MethodRun::Assign): readable at once, kept by a later
    // SaveValues, discarded with the run's other unsaved values.
    std::vector<std::pair<std::string, host::Variant>> values;
  };
  struct Sent {
    std::int32_t command;
    std::int32_t transaction;
  };
  void Push(Step step) { script_.push_back(std::move(step)); }
  void set_default(Step step) { default_ = std::move(step); }
  const std::vector<Sent>& sent() const { return sent_; }
  TransferResult Transfer(Host& host, MethodRun& run, std::int32_t command, std::int32_t transaction) override;

 private:
  std::vector<Step> script_;
  std::size_t next_ = 0;
  Step default_;
  std::vector<Sent> sent_;
};

// The status-handling settings of one run, as the body set them.
struct StatusHandling {
  std::int32_t comm_status_mask = 0, comm_status_action = 0;
  std::int32_t device_status_mask = 0, device_status_action = 0;
  std::int32_t response_codes_action = 0;
  std::int32_t comm_error_action = 0;
  std::int32_t secondary_device_status_mask = 0, secondary_device_status_action = 0;
  std::int32_t secondary_response_codes_action = 0;
};

// State of one method run (behind the IMethodRuntime the component gets):
// pending assignments readable at once, kept by SaveValues, discarded when
// the run ends unsaved.
//
// What this host's runtime answers where the contract leaves it open:
// - SendCommand, SendCommandTrans and Send return the reply's response code,
//   or -1 when no valid reply came back; Acknowledge returns 0 when the
//   prompt was acknowledged, 1 when it was cancelled; SaveValues returns how
//   many values it kept.
// - IntValue and LongValue truncate a Double toward zero and keep the low 16
//   or 32 bits of a wider integer (57213 reads back as -8323 through
//   IntValue); a string, an empty value or a number no integer can hold is a
//   HostError, and so is every operation naming no registered variable.
// - AddAbortMethod of a name that is no registered method is a HostError.
// - While a send is carried out, the live variables (IKernel.ResolveVariable,
//   then IVariable.Value) show the sending run's pending values, so that a
//   link computing the command through the host sees the index just assigned.
class MethodRun {
 public:
  virtual ~MethodRun() = default;
  virtual const std::string& method() const = 0;
  virtual host::Variant Value(const std::string& name) const = 0;
  // A pending assignment, as if the method had assigned it.
  virtual void Assign(const std::string& name, const host::Variant& value) = 0;
  virtual const StatusHandling& status_handling() const = 0;
  virtual bool aborted() const = 0;
};

// What one ExecuteMethodBody through RunMethod did.
struct RunResult {
  bool aborted = false;
  // Values made permanent by SaveValues during the run, by name, last wins.
  std::map<std::string, host::Variant> saved;
  // Prompts shown, in order.
  std::vector<std::string> prompts;
  // Abort methods that ran, in order.
  std::vector<std::string> abort_methods_run;
  // DisplayResponseStatus calls (command, response code), in order.
  std::vector<std::pair<std::int32_t, std::uint8_t>> response_statuses;
};

// One row of the host's unit conversion table (IMethodRuntimeExt.DefineUnit).
struct UnitRow {
  std::int32_t code = 0;
  double factor = 1;
  double offset = 0;
  std::string label;
  std::string text;
};

// One registered item: its name and kind code, in registration order.
struct RegisteredItem {
  std::string name;
  std::int32_t kind = 0;
};

struct HostOptions {
  bool record_calls = true;
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  host::IHostFactory& factory();
  CallLog& log();
  // The kernel resolves references to the live registered items. A variable,
  // array or collection never computed before is computed through the
  // component on its first resolution, so that it holds its attributes
  // (enumeration entries other variables borrow, elements, members); a
  // failing variable computation is ignored and the variable returned as it
  // is. ResolveElement and ResolveMember compute the array or collection anew
  // every time. None of this host work is recorded.
  host::KernelPtr kernel();
  host::ComponentModelPtr model();
  host::ItemRefListPtr command_list();
  host::ItemRefListPtr relation_list();

  // The component's classes, from a loaded library or linked in.
  void Attach(host::ComponentClasses classes);
  host::IDDDataModel& data_model();
  host::IKernelInformation& kernel_information();

  // Every Init operation, in the order InitVariables, InitCommands,
  // InitCollections, InitMenus, InitEditDisplays, InitMethods, InitRelations,
  // InitArrays.
  void RegisterAll();

  // Current values of registered variables (0 as a Long until set). Throws
  // HostError for a name that is no registered variable.
  void SetValue(const std::string& name, const host::Variant& value);
  host::Variant Value(const std::string& name) const;

  // Each computes the named item into a fresh host object of its kind through
  // the component and returns it (the variable and method forms also run the
  // validity operation on the same object).
  host::VariablePtr ComputeVariable(const std::string& name);
  host::CommandPtr ComputeCommand(const std::string& name);
  host::MenuPtr ComputeMenu(const std::string& name);
  host::MethodPtr ComputeMethod(const std::string& name);
  host::RefreshRelationPtr ComputeRefreshRelation(const std::string& name);
  host::UnitRelationPtr ComputeUnitRelation(const std::string& name);
  host::ItemArrayPtr ComputeArray(const std::string& name);
  host::CollectionItemPtr ComputeCollection(const std::string& name);

  // Texts given to IMessageSink.Report, in call order: all of them, or the
  // last `kept` once set_reports_kept was called (for a host that lives long).
  const std::vector<std::string>& reports() const;
  void set_reports_kept(std::size_t kept);

  // Method runs: sends go to the link (a ScriptedLink that answers success
  // until one is set); prompts go to the handler (true = acknowledged; the
  // default acknowledges).
  void set_link(std::shared_ptr<IDeviceLink> link);
  void set_prompt_handler(std::function<bool(const std::string& text)> handler);
  // Asked before each send of a method run; true stops the run there: the
  // send does not go out, the run stands aborted and takes its abort path
  // (the abort methods it registered, whose sends still go out).
  void set_stop_check(std::function<bool()> check);
  // Runs ExecuteMethodBody for `name` with a fresh context object.
  RunResult RunMethod(const std::string& name, bool in_abort = false);
  // The same for a method started by the action list of `action_variable`:
  // IMethodRuntime.SetActionIntValue sets that variable's value in the host
  // at once (the host acting on its own edit: no SaveValues needed, nothing
  // dropped at the end of the run, not among RunResult::saved). Without one,
  // SetActionIntValue changes nothing.
  RunResult RunMethod(const std::string& name, bool in_abort, const std::string& action_variable);
  // Called by the runtime to carry out one send (through the link).
  TransferResult Transfer(MethodRun& run, std::int32_t command, std::int32_t transaction);

  // Whether `name` is a registered variable.
  bool IsVariable(const std::string& name) const;
  // Every registered item, in registration order.
  std::vector<RegisteredItem> registered() const;
  // The unit conversion table as DefineUnit left it: one row per unit code,
  // in the order first defined; defining a code again replaces its row.
  const std::vector<UnitRow>& unit_table() const;
  // What this host's objects share (for making host objects of its own).
  const std::shared_ptr<Core>& core() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The component linked into this program (tests), created with `factory`.
host::ComponentClasses LinkedComponent(host::IHostFactory& factory);

// A file that is no component library: it cannot be loaded, or it has no
// entry point.
class ComponentLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A component library loaded at run time (dlopen). Open() throws
// ComponentLoadError naming the path and what is wrong when the file cannot
// be loaded or has no entry point.
class ComponentLibrary {
 public:
  static ComponentLibrary Open(const std::string& path);
  ComponentLibrary(ComponentLibrary&&) noexcept;
  ComponentLibrary& operator=(ComponentLibrary&&) noexcept;
  ~ComponentLibrary();
  host::ComponentClasses Create(host::IHostFactory& factory) const;
  const std::string& path() const { return path_; }

 private:
  ComponentLibrary(void* handle, host::EntryPointFn entry, std::string path)
      : handle_(handle), entry_(entry), path_(std::move(path)) {}
  void* handle_ = nullptr;
  host::EntryPointFn entry_ = nullptr;
  std::string path_;
};

}  // namespace vlk::refhost
