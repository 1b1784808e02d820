/*
 * Wraps a reference host, running a device-description component, in a session that tracks each
 * variable's state across four sets: known_ (the host holds the device's value), host_set_ (the
 * value was set in the host), failed_ (a device read failed, with its text) and post_read_due_
 * (post-read actions are still owed). An Observer watches the component's calls through the host's
 * call log: it records which variables a computation resolves into a Trace, reads from the device
 * a value a method body is about to use, and turns table progress and status assignments into
 * progress callbacks. A Link sits between method runs and the HART link, recording what writes
 * replace and updating the same sets after each successful transfer. Connect must come before
 * device reads: it decodes command 0, checks that the description fits the device and, on a
 * mismatch, guards the link so that only command 0 goes out. Describe, Permission, Write and Run
 * build on these to view, judge, write variables and run methods.
 */
#include "configurator/session.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "configurator/methods.h"
#include "configurator/tables.h"
#include "configurator/text.h"
#include "refhost/objects.h"

namespace vlk::configurator {

using refhost::Concrete;

namespace {

// The codes the access variable can hold that mean something, and what.
struct AccessState {
  // Compared with the access variable's integer value.
  std::int32_t code;
  std::string_view text;
  // A lock of the device itself, which no access code opens.
  bool device_lock;
};
// AccessText uses every entry. Permission uses only the device locks, and any integer not listed
// reads as "locked".
constexpr AccessState kAccessStates[] = {
    {347, "user level", false},
    {582, "service level", false},
    {736, "debug level", false},
    {57214, "write protected", true},
    {57213, "overspill protection (WHG) mode", true},
};
// Permission tries these in this order and reports the first that makes a variable writable;
// LevelOf recognises only these three codes.
constexpr UnlockLevel kUnlockLevels[] = {{"user", 347}, {"service", 582}, {"debug", 736}};

// Variables holding an access code. Their values are shown as AccessText, and a method's write
// does not read them from the device first.
constexpr std::string_view kAccessCodeVariables[] = {"OperationCode", "OperationCode_1", "OperationCode_BACKUP",
                                                     "OperationCode_DIAGNOSTIC"};

// The tables whose transfers methods report: progress (0 to 32) and status.
struct ProgressTable {
  std::string_view table;
  std::string_view progress;
  std::string_view status;
};
// The Observer matches assignments to these names. RunMethod fills the status texts from each
// status variable's entries.
constexpr ProgressTable kProgressTables[] = {
    {"StdLin", "ProgressCallback_StdLin", "StatusCallback_StdLin"},
    {"DipTbl", "ProgressCallback_DipTbl", "StatusCallback_DipTbl"},
};

// The component's reports (IMessageSink) a session keeps: the last few.
constexpr std::size_t kReportsKept = 64;

// Class flag 12: a variable held only in the host.
constexpr std::int32_t kLocalClass = 12;

// A linear search, used on short lists of names.
bool Contains(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Appends only names not yet present, so the first occurrence's order is kept.
void AddOnce(std::vector<std::string>& v, std::string s) {
  if (!Contains(v, s)) v.push_back(std::move(s));
}

// The names a reference list of the reference host holds (an action list,
// a relation's members), in order.
template <class Object, class ListPtr>
std::vector<std::string> RefNames(const std::optional<ListPtr>& list) {
  std::vector<std::string> out;
  // An absent list, a null list or a list of another concrete type all give no names.
  if (!list || !*list) return out;
  if (const auto* own = Concrete<Object>(*list))
    for (const auto& ref : own->items()) out.push_back(refhost::RefName(ref));
  return out;
}

std::vector<std::string> ActionNames(const std::optional<host::ItemRefListPtr>& list) {
  return RefNames<refhost::ItemRefListObject>(list);
}

std::vector<std::string> MemberNames(const std::optional<host::RelationMemberListPtr>& list) {
  return RefNames<refhost::RelationMemberListObject>(list);
}

// The limit at index 0 as a number; nothing when there is no index 0 or its value is not numeric.
std::optional<double> Number(const std::vector<std::pair<std::int32_t, host::Variant>>& limits) {
  for (const auto& [index, v] : limits)
    if (index == 0) return v.as_double();
  return std::nullopt;
}

// The same index-0 limit as Number, but kept as the variant itself, whatever its kind.
std::optional<host::Variant> Limit(const std::vector<std::pair<std::int32_t, host::Variant>>& limits) {
  for (const auto& [index, v] : limits)
    if (index == 0) return v;
  return std::nullopt;
}

// Numbers compare by value whatever their kind; other values by kind and value.
bool SameValue(const host::Variant& a, const host::Variant& b) {
  // For example, the integer 3 and the double 3.0 are the same, but the string "3" and the integer
  // 3 are not.
  if (a.is_numeric() && b.is_numeric()) return *a.as_double() == *b.as_double();
  return a == b;
}

}  // namespace

// A view of the static table, valid for the life of the program.
std::span<const UnlockLevel> UnlockLevels() {
  return kUnlockLevels;
}

bool IsAccessCodeVariable(std::string_view name) {
  return std::find(std::begin(kAccessCodeVariables), std::end(kAccessCodeVariables), name) !=
         std::end(kAccessCodeVariables);
}

// A code that is not an integer, or is not one of the three levels, gives nothing.
std::optional<UnlockLevel> LevelOf(const host::Variant& code) {
  const auto v = code.as_int();
  for (const auto& l : kUnlockLevels)
    if (v && *v == l.code) return l;
  return std::nullopt;
}

// For example, a non-integer gives "unknown", 582 gives "service level", and any unlisted integer
// such as 0 gives "locked".
std::string AccessText(const host::Variant& code) {
  auto v = code.as_int();
  if (!v) return "unknown";
  for (const auto& s : kAccessStates)
    if (s.code == *v) return std::string(s.text);
  return "locked";
}

// ---------------------------------------------------------------------------
// What the session learns from the component's calls as they are made.

class Session::Observer final : public refhost::CallObserver {
 public:
  // Holds the session by reference and changes its sets directly; it lives as long as the
  // session's `observer_`.
  explicit Observer(Session& s) : s_(s) {}

  // Dispatches on the receiver's interface name; calls on any interface other than these three are
  // ignored.
  void OnCall(const host::IHostObject& receiver, std::string_view op,
              std::span<const refhost::ObservedArg> args) override {
    const auto iface = receiver.InterfaceName();
    if (iface == "IKernel") {
      // While a Trace is captured, each variable the kernel resolves is appended in call order,
      // repeats included; Trace::All removes the repeats later.
      if (op == "ResolveVariable" && capture && !args.empty()) {
        auto name = RefNameOf(args[0]);
        if (!name.empty()) capture->reads.push_back(std::move(name));
      }
      return;
    }
    if (iface == "IVariable") {
      // A handling flag written: the handling group's reads lie between the
      // first and the last of these.
      if (op == "Handling" && args.size() == 2 && capture) {
        // The first handling write sets `handling_first` once, and each later one moves
        // `handling_last`. Both are positions in `reads` at the time of the write.
        if (!capture->handling_first) capture->handling_first = capture->reads.size();
        capture->handling_last = capture->reads.size();
      }
      return;
    }
    if (iface != "IMethodRuntime") return;
    // The string argument at position i; empty when it is missing or not a string.
    auto text = [&](std::size_t i) -> std::string {
      if (i >= args.size()) return {};
      const auto* s = std::get_if<std::string>(&args[i]);
      return s ? *s : std::string();
    };
    // A body about to read an integer may first need the device's value.
    if (op == "IntValue" || op == "LongValue") {
      BeforeRead(text(0));
    } else if (op == "AssignVariable") {
      BeforeRead(text(1));
      s_.known_.insert(text(0));
      s_.host_set_.insert(text(0));
      s_.failed_.erase(text(0));
    } else if (op == "AssignInt" || op == "AssignLong") {
      const std::string name = text(0);
      s_.known_.insert(name);
      s_.host_set_.insert(name);
      s_.failed_.erase(name);
      if (args.size() > 1)
        if (const auto* v = std::get_if<std::int64_t>(&args[1])) Progress(name, *v);
    }
  }

  // Set by Capture only for the span of one computation and null otherwise, so resolves outside a
  // computation are not recorded.
  Trace* capture = nullptr;
  // Status texts of the status variables, by variable and code.
  std::map<std::string, std::map<std::int64_t, std::string>, std::less<>> status_texts;
  // One entry per table, cleared by Run before each run, so points and status accumulate across a
  // run's steps.
  std::map<std::string, MethodProgress, std::less<>> progress;

 private:
  // Only a host object that is an item reference has a name here; anything else gives an empty
  // name, which OnCall ignores.
  static std::string RefNameOf(const refhost::ObservedArg& arg) {
    const auto* obj = std::get_if<const host::IHostObject*>(&arg);
    if (!obj || !*obj) return {};
    const auto* ref = dynamic_cast<const refhost::ItemRefObject*>(*obj);
    return ref ? ref->name() : std::string();
  }

  // A value a body is about to read: online, one the host does not know yet
  // comes from the device first. A read that fails leaves the host's value.
  // A read that fails is on record (and not tried again); the body then
  // works with the host's value, which does not become the device's.
  void BeforeRead(const std::string& name) {
    // Reads only while a run asked for missing values, only online, and only a name that is
    // neither known nor failed before. The read runs no post-read actions; ReadFromDevice marks
    // them due instead.
    if (!s_.read_missing_ || !s_.online() || name.empty() || s_.Known(name) || s_.failed_.contains(name)) return;
    try {
      if (s_.IsVariable(name) && s_.OnDevice(name)) s_.ReadFromDevice(name, false);
    } catch (const std::exception& e) {
      // emplace keeps the first failure's text if the name is already on record.
      s_.failed_.emplace(name, e.what());
    }
  }

  // Without a progress callback, nothing is kept.
  void Progress(const std::string& name, std::int64_t value) {
    if (!s_.progress_) return;
    for (const auto& t : kProgressTables) {
      if (name != t.progress && name != t.status) continue;
      auto& p = progress[std::string(t.table)];
      p.table = std::string(t.table);
      p.variable = name;
      p.value = value;
      if (name == t.progress) {
        // The raw progress value, for example 12 while the twelfth point of 32 goes across.
        p.points = value;
      } else {
        auto texts = status_texts.find(t.status);
        // The code's text from the status variable's entries. With no texts or an unknown code,
        // the decimal code is used, for example "3".
        std::string status = std::to_string(value);
        if (texts != status_texts.end())
          if (auto it = texts->second.find(value); it != texts->second.end()) status = it->second;
        p.status = status;
        p.status_code = value;
      }
      // After every assignment, the callback gets the table's whole accumulated state, the latest
      // points together with the latest status.
      s_.progress_(p);
    }
  }

  Session& s_;
};

// Method runs' sends: through the HART link, noting what came back and what
// the device took.
class Session::Link final : public refhost::IDeviceLink {
 public:
  // Holds the session by reference; Attach installs it as the host's link, so every transfer of a
  // method run passes through here.
  explicit Link(Session& s) : s_(s) {}

  // Records what a write replaces before it goes out, sends through the real link, updates the
  // sets and the record only if the device took it, and always reports the transfer.
  refhost::TransferResult Transfer(refhost::Host& host, refhost::MethodRun& run, std::int32_t command,
                                   std::int32_t transaction) override {
    // What a write replaces on the device, as known before it goes out.
    std::vector<MethodWrite> replacing;
    // This happens only while a method record is open (BeginMethodRecord) and the command's
    // operation is a write.
    if (s_.record_ && Operation(host, command) == kWriteOperation)
      for (auto& v : s_.RequestVariables(command, transaction)) {
        // A variable already noted keeps the device value recorded before its first write.
        if (s_.record_->noted.contains(v)) continue;
        auto it = s_.record_->device.find(v);
        // A value the host never had from the device is read first (the
        // host keeping its own); not a table's point, whose reads would
        // come between the steps of the table's transfer.
        if (it == s_.record_->device.end() && !TableOfPoint(v) && !s_.IsBookkeeping(v) && !IsAccessCodeVariable(v) &&
            s_.PeekDevice(v))
          it = s_.record_->device.find(v);
        // Each entry is the name, the device's value before the write (an empty variant when
        // unknown) and the value the run sends.
        replacing.push_back({v, it != s_.record_->device.end() ? it->second : host::Variant(), run.Value(v)});
      }
    auto r = s_.link_->Transfer(host, run, command, transaction);
    // Success needs the frame transferred, a zero communication status and a zero response code;
    // anything else leaves the sets and the record as they were.
    const bool ok = r.transferred && r.comm_status == 0 && r.response_code == 0;
    if (ok && s_.record_) {
      // Writes enter the record only once the device has accepted them.
      for (auto& w : replacing) {
        s_.record_->noted.insert(w.name);
        s_.record_->writes.push_back(std::move(w));
      }
      // A read's reply values are seen as device values in the record.
      if (Operation(host, command) == kReadOperation)
        for (const auto& v : s_.ReplyVariables(command, transaction)) s_.record_->Saw(v, run.Value(v));
    }
    if (ok) {
      // What the reply brought is the device's value, read without the
      // host's post-read actions: they are due when the host next takes it.
      auto brought = s_.ReplyVariables(command, transaction);
      // A read also brings the variables that other transactions of the same command would fill
      // from this very reply (SameReplyElsewhere).
      if (Operation(host, command) == kReadOperation)
        for (auto& v : SameReplyElsewhere(host, run, command, transaction)) AddOnce(brought, std::move(v));
      // Each brought variable now holds the device's value: known, not host-set, not failed, and
      // owing its post-read actions.
      for (const auto& v : brought) {
        s_.known_.insert(v);
        s_.host_set_.erase(v);
        s_.failed_.erase(v);
        s_.post_read_due_.insert(v);
      }
      if (Operation(host, command) == kWriteOperation) {
        for (auto& v : s_.RequestVariables(command, transaction)) {
          // Keeps the value a method sent to the access variable.
          if (v == kAccessVariable) s_.last_access_code_write_ = run.Value(v);
          // Collected until TakeWrittenByMethods; Write uses it to tell whether its post-edit
          // actions wrote anything.
          s_.written_by_methods_.insert(std::move(v));
        }
      }
    }
    // Called for every transfer, whether it succeeded or not.
    if (s_.on_transfer_) s_.on_transfer_(command, ok);
    return r;
  }

 private:
  static constexpr std::int32_t kReadOperation = 0;
  static constexpr std::int32_t kWriteOperation = 1;

  // Cached per command. When the command cannot be computed the operation is -1, which is neither
  // read nor write, and that too is cached, so the command is not computed again.
  std::int32_t Operation(refhost::Host& host, std::int32_t command) {
    auto it = operations_.find(command);
    if (it != operations_.end()) return it->second;
    std::int32_t operation = -1;
    try {
      operation = s_.link_->ComputeCommand(host, command)->Operation();
    } catch (const std::exception&) {
    }
    operations_.emplace(command, operation);
    return operation;
  }

  // One field of a frame as the command describes it now.
  struct Field {
    // Set for a constant byte; empty for a field that carries a variable.
    std::optional<std::uint8_t> constant;
    std::string variable;
    hart::WireType wire;
    // The field's mask, which must fit in a byte to be written.
    std::int32_t mask = 0;
  };
  // The same bytes on the wire, whatever variable each names.
  static bool SameForm(const std::vector<Field>& a, const std::vector<Field>& b) {
    // Both lists must have the same length. Constants must match, and variable fields need the
    // same wire type and mask, whatever their names.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Field& x, const Field& y) {
      return x.constant == y.constant && (x.constant || (x.wire == y.wire && x.mask == y.mask));
    });
  }
  // The fields of a request or reply; nothing when one of them cannot be
  // told (a reference that selects no element, a type with no wire form).
  std::optional<std::vector<Field>> Fields(refhost::Host& host, const host::DataItemListPtr& list) {
    std::vector<Field> out;
    // Item type 0 is a constant byte; any other type is taken as a variable reference.
    for (std::int32_t i = 0; list && i < list->Count(); ++i) {
      auto item = list->Item(i);
      Field f;
      if (item->Type() == 0) {
        auto byte = item->Value().as_int();
        // A constant outside 0..255 makes the whole field list unknown.
        if (!byte || *byte < 0 || *byte > 0xFF) return std::nullopt;
        f.constant = static_cast<std::uint8_t>(*byte);
      } else {
        auto ref = item->Reference();
        if (!ref) return std::nullopt;
        f.variable = ref->Name();
        try {
          f.wire = s_.link_->WireTypeOf(host, f.variable);
        } catch (const std::exception&) {
          return std::nullopt;
        }
        f.mask = item->Mask();
        // A mask that does not fit in a byte also makes the list unknown, since the writer takes
        // one byte.
        if (f.mask < 0 || f.mask > 0xFF) return std::nullopt;
      }
      out.push_back(std::move(f));
    }
    return out;
  }

  // A read that sends the very request bytes of the transfer just made gets
  // the same reply from the device, whichever transaction of the command
  // describes it: 172 transaction 2 (parameter 2 by constants, into
  // ActualError_DIAGNOSTIC) and transaction 1 with variable_array_index 2
  // (into ActualError) are one request on the wire. Where another
  // transaction's request, built from the run's values now, is that request
  // and its reply fields have the same form place by place, the variables it
  // names take the values of the fields at the same places. Returns them.
  std::vector<std::string> SameReplyElsewhere(refhost::Host& host, refhost::MethodRun& run, std::int32_t command,
                                              std::int32_t transaction) {
    std::vector<std::string> out;
    const auto& last = s_.link_->last();
    // Works only when the link's last exchange is this very transfer, since its request bytes are
    // the reference.
    if (!last || last->command != command || last->transaction != transaction) return out;
    // Pausing the log keeps the observer from seeing the computations made here, so they enter no
    // trace and cause no reads.
    refhost::CallLog::Pause pause(host.log());
    host::CommandPtr cmd;
    try {
      cmd = s_.link_->ComputeCommand(host, command);
    } catch (const std::exception&) {
      return out;
    }
    auto list = cmd ? cmd->Transactions() : nullptr;
    std::optional<std::vector<Field>> sent;
    // `sent` holds the reply fields of the transaction that was made.
    for (std::int32_t i = 0; list && i < list->Count(); ++i)
      if (auto t = list->Item(i); t && t->Number() == transaction) sent = Fields(host, t->Reply());
    if (!sent) return out;
    for (std::int32_t i = 0; list && i < list->Count(); ++i) {
      auto t = list->Item(i);
      if (!t || t->Number() == transaction) continue;
      auto request = Fields(host, t->Request());
      if (!request) continue;
      hart::FieldWriter writer;
      bool built = true;
      // The other transaction's request is rebuilt from the run's current values; a field that
      // fails to encode drops that transaction.
      for (const auto& f : *request) {
        if (f.constant)
          writer.Constant(*f.constant);
        else
          built = built && writer.Value(f.wire, static_cast<std::uint8_t>(f.mask), run.Value(f.variable)).ok();
      }
      // Only byte-for-byte the same request counts as the same question to the device.
      if (!built || writer.bytes() != last->request) continue;
      auto reply = Fields(host, t->Reply());
      if (!reply || !SameForm(*reply, *sent)) continue;
      // Place by place, the value the transfer put into the field's variable is copied to the
      // other transaction's variable, in both the host and the run.
      for (std::size_t k = 0; k < reply->size(); ++k) {
        const auto& from = (*sent)[k].variable;
        const auto& to = (*reply)[k].variable;
        // Constant fields have no name, and a field naming the same variable needs no copy.
        if (from.empty() || to == from) continue;
        const host::Variant value = host.Value(from);
        host.SetValue(to, value);
        run.Assign(to, value);
        AddOnce(out, to);
      }
    }
    return out;
  }

  Session& s_;
  std::map<std::int32_t, std::int32_t> operations_;
};

// Per-variable facts that do not change within a session, computed once by StaticOf. `on_device`
// is cached only while a device is attached and is reset by Attach.
struct Session::Static {
  std::vector<std::int32_t> class_flags;
  std::vector<std::string> post_edit, post_read, post_write;
  bool handling_written = false;
  std::optional<bool> on_device;
};

// ---------------------------------------------------------------------------

Session::Session(const std::string& component_path, SessionOptions options) : options_(std::move(options)) {
  // The library stays open as a member for as long as the session holds its component.
  library_.emplace(refhost::ComponentLibrary::Open(component_path));
  host_ = std::make_unique<refhost::Host>(refhost::HostOptions{false});
  host_->Attach(library_->Create(host_->factory()));
  Init();
}

// The component comes from the caller's factory function instead of a library.
Session::Session(const std::function<host::ComponentClasses(host::IHostFactory&)>& make, SessionOptions options)
    : options_(std::move(options)) {
  host_ = std::make_unique<refhost::Host>(refhost::HostOptions{false});
  host_->Attach(make(host_->factory()));
  Init();
}

Session::~Session() {
  // Detaches the observer from the log once the session goes.
  if (host_) host_->log().set_observer(nullptr);
}

// The language is checked before anything else is set up.
void Session::Init() {
  if (!IsLanguageCode(options_.lang))
    throw InputError("'" + options_.lang + "' is no language code (two lower-case letters, such as en or de)");
  host_->RegisterAll();
  observer_ = std::make_unique<Observer>(*this);
  // The observer sees the component's calls only while the log records; the
  // log keeps none of them, and the host only the last few reports, so that
  // a long session does not grow.
  host_->log().set_observer(observer_.get());
  host_->log().set_enabled(true);
  host_->log().set_keep(false);
  host_->set_reports_kept(kReportsKept);
  // Every prompt is answered with false until set_prompt_handler installs another handler.
  host_->set_prompt_handler([](const std::string&) { return false; });
  // What the description says of its device, while nothing can be read.
  described_ = std::make_unique<DescribedDevice>(DescribedDeviceOf(*this));
  code_tables_ = std::make_unique<CodeTables>(*this);
}

// The part of a multilingual text for the session's language.
std::string Session::Text(std::string_view multilingual) const {
  return PickLanguage(multilingual, options_.lang);
}

// The host's link becomes a Link wrapping this session, so method transfers pass through it.
// Cached `on_device` answers are reset, because they depend on the device's read routes.
void Session::Attach(std::shared_ptr<refhost::HartLink> link) {
  if (!link) throw std::invalid_argument("session: no link");
  link_ = std::move(link);
  device_ = std::make_unique<refhost::DeviceSession>(*host_, link_);
  host_->set_link(std::make_shared<Link>(*this));
  for (auto& [name, s] : static_) s->on_device.reset();
}

void Session::set_prompt_handler(std::function<bool(const std::string& text)> handler) {
  // An empty handler restores the default that answers every prompt with false.
  host_->set_prompt_handler(handler ? std::move(handler) : [](const std::string&) { return false; });
}

void Session::set_stop_check(std::function<bool()> check) {
  stop_check_ = std::move(check);
  // The same check is given to the host so a method run can be stopped.
  host_->set_stop_check(stop_check_);
}

// Returns the names collected since the last call and starts a new, empty set.
std::set<std::string> Session::TakeWrittenByMethods() {
  return std::exchange(written_by_methods_, {});
}

// The record starts with every known value that came from the device, leaving out values the host
// set, so a write can state what it replaces.
void Session::BeginMethodRecord() {
  record_.emplace();
  for (const auto& name : known_)
    if (!host_set_.contains(name)) record_->device.emplace(name, host_->Value(name));
}

// Reads from the device, records the device values, then puts back the host's values of every
// variable the reply carries, even if the read throws.
host::Variant Session::ReadKeepingHost(const std::string& name) {
  if (!IsVariable(name)) throw InputError("no variable named '" + name + "'");
  if (!device_) throw std::logic_error("session: no device attached");
  RequireDescriptionFits();
  // ReadRoute throws std::invalid_argument for a variable that no command reads; OnDevice relies
  // on that.
  const auto route = device_->ReadRoute(name);
  auto replies = ReplyVariables(route.command, route.transaction);
  AddOnce(replies, name);
  std::vector<std::pair<std::string, host::Variant>> kept;
  for (const auto& v : replies) kept.emplace_back(v, host_->Value(v));
  struct Restore {
    Session& s;
    const std::vector<std::pair<std::string, host::Variant>>& kept;
    ~Restore() {
      for (const auto& [v, value] : kept) s.host_->SetValue(v, value);
    }
  } restore{*this, kept};
  device_->Read(name);
  if (record_)
    for (const auto& v : replies) record_->Saw(v, host_->Value(v));
  // The return value is taken before Restore runs, so the caller gets the device's value while the
  // host keeps its own.
  return host_->Value(name);
}

// Gives false for a variable with no read route or for any failed read, and never throws.
bool Session::PeekDevice(const std::string& name) {
  if (!IsVariable(name) || !OnDevice(name)) return false;
  try {
    ReadKeepingHost(name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Reads only names the record holds neither as a device value nor as already noted.
void Session::RecordDeviceValues(const std::vector<std::string>& names) {
  if (!record_ || !online()) return;
  for (const auto& name : names)
    if (!record_->device.contains(name) && !record_->noted.contains(name)) PeekDevice(name);
}

// The writes come back in the order the device accepted them, and the record is closed.
std::vector<Session::MethodWrite> Session::EndMethodRecord() {
  if (!record_) return {};
  auto writes = std::move(record_->writes);
  record_.reset();
  return writes;
}

// ---- Recording what computations read ----

std::vector<std::string> Session::Trace::All() const {
  // Each name once, in the order first read.
  std::vector<std::string> out;
  for (const auto& r : reads) AddOnce(out, r);
  return out;
}

// The positions from `handling_first` up to, not including, `handling_last`. For example, reads
// [A, B, C, D] with first = 1 and last = 3 give B and C.
std::vector<std::string> Session::Trace::Handling() const {
  std::vector<std::string> out;
  if (!handling_first) return out;
  for (std::size_t i = *handling_first; i < *handling_last && i < reads.size(); ++i) AddOnce(out, reads[i]);
  return out;
}

// Puts `trace` in the observer for one computation and restores the previous capture afterwards,
// even if the computation throws, so captures can nest.
template <class F>
auto Session::Capture(Trace& trace, F&& compute) {
  auto* previous = observer_->capture;
  observer_->capture = &trace;
  struct Restore {
    Session& s;
    Trace* previous;
    ~Restore() { s.observer_->capture = previous; }
  } restore{*this, previous};
  return compute();
}

// A value read from the device can change which variables the next computation consults, so the
// computation is repeated with the new values. Each round reads every traced variable that is not
// yet known; it stops when a round reads nothing, when offline or mismatched, or after round 8 (at
// most nine computations).
template <class F>
auto Session::ComputeWithValues(Trace& trace, F&& compute) {
  for (int round = 0;; ++round) {
    trace = Trace{};
    auto result = Capture(trace, compute);
    if (!online() || mismatch_ || round >= 8) return result;
    bool read_any = false;
    for (const auto& name : trace.All()) {
      if (Known(name) || failed_.contains(name) || !IsVariable(name) || !OnDevice(name)) continue;
      try {
        ReadFromDevice(name, true);
      } catch (const std::exception& e) {
        // The device does not give it: the rule works with the host's value,
        // which stays unknown (the failure is on record).
        failed_.emplace(name, e.what());
      }
      // A failed read also counts. The next round skips the failed name, so the loop still ends.
      read_any = true;
    }
    if (!read_any) return result;
  }
}

// ---- Device ----

Identity Session::Connect() {
  if (!device_) throw std::logic_error("session: no device attached");
  // Command 0 is every device's: the one command sent before the check.
  link_->set_guard({});
  mismatch_.reset();
  device_->Connect();
  const auto& last = link_->last();
  // The identity is decoded from the raw bytes of command 0's reply, not from host variables.
  if (!last || last->command != 0) throw std::logic_error("session: command 0 left no transfer");
  auto decoded = hart::DecodeIdentity(last->exchange.reply.data);
  if (!decoded) throw std::runtime_error("connect: " + decoded.error());
  device_identity_ = *decoded;
  Identity id;
  id.manufacturer_id = decoded->manufacturer_id;
  id.device_type = decoded->device_type;
  id.device_id = decoded->device_id;
  id.universal_revision = decoded->universal_revision;
  id.device_revision = decoded->device_revision;
  id.software_revision = decoded->software_revision;
  id.hardware_revision = decoded->hardware_revision;
  identity_ = id;
  // Reads that failed on an earlier connection are tried again; values the
  // host set (a data set before a download) stay.
  failed_.clear();
  // The described device is compared with what command 0 returned; the callback turns a
  // manufacturer code into its text.
  mismatch_ =
      DescriptionMismatch(*described_, *decoded, [this](std::int64_t m) { return code_tables_->ManufacturerText(m); });
  if (mismatch_) {
    // What the description's layout made of the reply is no value of this
    // device; and nothing of the description goes out to it.
    link_->set_guard([line = *mismatch_](std::int32_t command) -> std::optional<std::string> {
      if (command == 0) return std::nullopt;
      return line;
    });
    return id;
  }
  // Command 0's reply variables now hold the device's values, and their post-read actions run.
  auto replies = ReplyVariables(0, 0);
  for (const auto& v : replies) {
    known_.insert(v);
    host_set_.erase(v);
  }
  RunPostRead(replies);
  return id;
}

// Every device read and write checks this first, so nothing goes out to a device the description
// does not fit.
void Session::RequireDescriptionFits() const {
  if (mismatch_) throw Refused(*mismatch_);
}

// The text of the last failed read of this name, if it is on record.
std::optional<std::string> Session::ReadFailure(const std::string& name) const {
  auto it = failed_.find(name);
  if (it == failed_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Session::ReplyVariables(std::int32_t command, std::int32_t transaction) {
  return FieldVariables(command, transaction, /*request=*/false);
}

std::vector<std::string> Session::RequestVariables(std::int32_t command, std::int32_t transaction) {
  return FieldVariables(command, transaction, /*request=*/true);
}

// The variables one transaction carries, in frame order, each once: the
// request's (without the index field that selects the element) or the reply's.
std::vector<std::string> Session::FieldVariables(std::int32_t command, std::int32_t transaction, bool request) {
  std::vector<std::string> out;
  if (!link_) return out;
  // The command is computed with the log paused, so no trace or device read is triggered.
  refhost::CallLog::Pause pause(host_->log());
  auto cmd = link_->ComputeCommand(*host_, command);
  auto list = cmd ? cmd->Transactions() : nullptr;
  for (std::int32_t i = 0; list && i < list->Count(); ++i) {
    auto t = list->Item(i);
    if (!t || t->Number() != transaction) continue;
    auto fields = request ? t->Request() : t->Reply();
    for (std::int32_t k = 0; fields && k < fields->Count(); ++k) {
      auto item = fields->Item(k);
      if (item->Type() != 1 || (request && item->IndexFlag())) continue;
      if (auto ref = item->Reference()) AddOnce(out, ref->Name());
    }
  }
  return out;
}

// Each variable's post-read actions run once here, when its value came in.
void Session::RunPostRead(const std::vector<std::string>& variables) {
  for (const auto& v : variables) {
    // Once per value that came in (an action that reads it again makes it
    // due again).
    post_read_due_.erase(v);
    if (!IsVariable(v)) continue;
    for (const auto& method : StaticOf(v).post_read) RunMethod(method, v, true);
  }
}

// On a DeviceError, the name is no longer known and the new failure text replaces any earlier one
// before the error is rethrown. An invalid_argument from ReadRoute passes through without changing
// the sets.
host::Variant Session::ReadFromDevice(const std::string& name, bool actions) {
  if (!device_) throw std::logic_error("session: no device attached");
  RequireDescriptionFits();
  const auto route = device_->ReadRoute(name);
  try {
    device_->Read(name);
  } catch (const refhost::DeviceError& e) {
    // Whatever the host held, it is not what the device holds.
    known_.erase(name);
    failed_.insert_or_assign(name, e.what());
    throw;
  }
  // Everything the route's reply carries, plus the name itself, now holds the device's value.
  auto replies = ReplyVariables(route.command, route.transaction);
  AddOnce(replies, name);
  for (const auto& v : replies) {
    known_.insert(v);
    host_set_.erase(v);
    failed_.erase(v);
    if (record_) record_->Saw(v, host_->Value(v));
  }
  // With actions, post-read actions run now; without them, they are marked due for later.
  if (actions)
    RunPostRead(replies);
  else
    post_read_due_.insert(replies.begin(), replies.end());
  return host_->Value(name);
}

// ---- Values ----

bool Session::IsVariable(const std::string& name) const {
  return host_->IsVariable(name);
}

// Computed once per name with the log paused. A name that is no concrete variable object gets
// empty facts, which are cached too.
const Session::Static& Session::StaticOf(const std::string& name) {
  auto it = static_.find(name);
  if (it != static_.end()) return *it->second;
  auto s = std::make_unique<Static>();
  {
    refhost::CallLog::Pause pause(host_->log());
    auto var = host_->ComputeVariable(name);
    if (const auto* obj = Concrete<refhost::VariableObject>(var)) {
      s->class_flags = obj->class_flags().flags().true_indexes();
      s->post_edit = ActionNames(obj->post_edit_actions());
      s->post_read = ActionNames(obj->post_read_actions());
      s->post_write = ActionNames(obj->post_write_actions());
      s->handling_written = obj->handling().written();
    }
  }
  return *static_.emplace(name, std::move(s)).first->second;
}

// With a device, a variable is on it if some command reads it, and the answer is cached. Without a
// device, it is on it if it lacks the local class flag and has a wire form; that answer is not
// cached, since a later Attach can change it.
bool Session::OnDevice(const std::string& name) {
  if (!IsVariable(name)) return false;
  // The cast lets the cached entry take the answer.
  auto& s = const_cast<Static&>(StaticOf(name));
  if (s.on_device) return *s.on_device;
  bool on = true;
  if (device_) {
    // Some command reads it (local variables too: the table points).
    try {
      device_->ReadRoute(name);
    } catch (const std::invalid_argument&) {
      on = false;
    }
    s.on_device = on;
    return on;
  }
  // Without a device: whatever has a wire form, local variables aside.
  on = std::find(s.class_flags.begin(), s.class_flags.end(), kLocalClass) == s.class_flags.end();
  if (!on) return false;
  try {
    WireType(name);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Online, a value the host does not know yet is read with its actions. An empty variant comes back
// without trying when the description is mismatched or the read failed before, and also when the
// read fails now (the failure is recorded either way). Offline, or once known, the host's value.
host::Variant Session::Value(const std::string& name) {
  if (online() && !Known(name) && OnDevice(name)) {
    if (mismatch_ || failed_.contains(name)) return host::Variant();
    try {
      return ReadFromDevice(name, true);
    } catch (const refhost::DeviceError&) {
      return host::Variant();
    } catch (const std::invalid_argument& e) {
      failed_.emplace(name, e.what());
      return host::Variant();
    }
  }
  return host_->Value(name);
}

host::Variant Session::Read(const std::string& name) {
  if (!IsVariable(name)) throw InputError("no variable named '" + name + "'");
  return ReadFromDevice(name, true);
}

// Like Read, but the post-read actions are left due.
host::Variant Session::ReadOnly(const std::string& name) {
  if (!IsVariable(name)) throw InputError("no variable named '" + name + "'");
  return ReadFromDevice(name, false);
}

void Session::RunPostReadActions(const std::string& variable) {
  RunPostRead({variable});
}

const std::vector<std::int32_t>& Session::ClassFlags(const std::string& name) {
  // Non-variables share this empty list, so the returned reference stays valid.
  static const std::vector<std::int32_t> kNone;
  return IsVariable(name) ? StaticOf(name).class_flags : kNone;
}

// Checks for class flag 9.
bool Session::IsDynamic(const std::string& name) {
  const auto& flags = ClassFlags(name);
  return std::find(flags.begin(), flags.end(), 9) != flags.end();
}

// The index variables of every command's requests are collected once, on the first call. A name is
// bookkeeping if it is one of them or has class flag 10.
bool Session::IsBookkeeping(const std::string& name) {
  if (!index_variables_) {
    index_variables_.emplace();
    refhost::CallLog::Pause pause(host_->log());
    auto list = host_->command_list();
    for (std::int32_t i = 0; list && i < list->Count(); ++i) {
      auto cmd = host_->ComputeCommand(list->Item(i)->Name());
      auto transactions = cmd->Transactions();
      for (std::int32_t t = 0; transactions && t < transactions->Count(); ++t) {
        auto request = transactions->Item(t)->Request();
        for (std::int32_t k = 0; request && k < request->Count(); ++k) {
          auto item = request->Item(k);
          if (item->Type() == 1 && item->IndexFlag())
            if (auto ref = item->Reference()) index_variables_->insert(ref->Name());
        }
      }
    }
  }
  if (index_variables_->contains(name)) return true;
  const auto& flags = ClassFlags(name);
  return std::find(flags.begin(), flags.end(), 10) != flags.end();
}

// The value counts as known but host-set. BeginMethodRecord therefore does not take it as the
// device's value, and BeforeRead does not read over it.
void Session::SetHostValue(const std::string& name, const host::Variant& value) {
  host_->SetValue(name, value);
  known_.insert(name);
  host_set_.insert(name);
  failed_.erase(name);
  post_read_due_.erase(name);
}

// Online, the next Value reads it from the device again.
void Session::Forget(const std::string& name) {
  known_.erase(name);
  host_set_.erase(name);
  failed_.erase(name);
  post_read_due_.erase(name);
}

void Session::ForgetAll() {
  known_.clear();
  host_set_.clear();
  failed_.clear();
  post_read_due_.clear();
}

// ---- Items ----

VariableView Session::View(const std::string& name, const host::VariablePtr& var, const Trace& trace) {
  // The label falls back to the name. For an object that is no concrete variable, only the name
  // and label are filled.
  VariableView v;
  v.name = name;
  v.label = name;
  const auto* obj = Concrete<refhost::VariableObject>(var);
  if (!obj) return v;
  if (obj->label() && !Text(*obj->label()).empty()) v.label = OneLine(Text(*obj->label()));
  if (obj->help()) v.help = Text(*obj->help());
  v.valid = obj->validity();
  v.handling_written = obj->handling().written();
  // Handling bit 1 is taken as readable and bit 0 as writable.
  v.readable = obj->handling().get(1);
  v.writable = obj->handling().get(0);
  v.class_flags = obj->class_flags().flags().true_indexes();
  v.post_edit = ActionNames(obj->post_edit_actions());
  v.post_read = ActionNames(obj->post_read_actions());
  v.post_write = ActionNames(obj->post_write_actions());
  // `depends_on` holds every traced read; `write_depends_on` holds only those between the handling
  // writes.
  v.depends_on = trace.All();
  v.write_depends_on = trace.Handling();
  v.access_code = IsAccessCodeVariable(name);
  if (const auto* ts = Concrete<refhost::TypeSpecObject>(obj->type_spec())) {
    // -1 when the type gives no code.
    v.type_code = ts->type_code().value_or(-1);
    if (ts->size()) v.size = *ts->size();
    v.display_format = ts->display_format().value_or("");
    v.edit_format = ts->edit_format().value_or("");
    v.min = Limit(ts->min_values());
    v.max = Limit(ts->max_values());
    v.type.code = v.type_code;
    v.type.size = v.size.value_or(0);
    v.type.min = Number(ts->min_values());
    v.type.max = Number(ts->max_values());
    for (const auto& [key, entry] : ts->enums().entries()) {
      const auto* e = Concrete<refhost::EnumValueObject>(entry);
      if (!e || !e->value()) continue;
      v.entries.push_back({*e->value(), OneLine(Text(e->description().value_or(""))), Text(e->help().value_or(""))});
      // `entries` hold texts in the session's language, while `type.entries` keep the raw
      // multilingual description for parsing and checking.
      v.type.entries.push_back({*e->value(), e->description().value_or("")});
    }
    for (const auto& [key, entry] : ts->bits().entries()) {
      const auto* b = Concrete<refhost::BitEnumValueObject>(entry);
      if (!b || !b->value()) continue;
      v.bits.push_back({*b->value(), OneLine(Text(b->description().value_or(""))), Text(b->help().value_or(""))});
      // Type code 5 also takes its bits as type entries.
      if (v.type_code == 5) v.type.entries.push_back({*b->value(), b->description().value_or("")});
    }
    if (ts->index_values() && *ts->index_values())
      if (const auto* list = Concrete<refhost::IndexListObject>(*ts->index_values()))
        for (const auto& i : list->items())
          if (auto n = i.as_int()) {
            v.index_values.push_back(*n);
            v.type.index_values.push_back(*n);
          }
  }
  // A constant unit wins. Otherwise the unit relation names a unit variable, whose current value
  // (read if needed) selects an entry's text.
  if (obj->constant_unit()) {
    v.unit = Text(*obj->constant_unit());
  } else if (auto rel = UnitRelationOf(name)) {
    v.unit_variable = rel->second;
    if (IsVariable(v.unit_variable)) {
      // The text of the unit variable's entry; a value that is no entry
      // names no unit.
      auto unit = Describe(v.unit_variable, true);
      const auto code = unit.value.as_int();
      for (const auto& e : unit.entries)
        if (code && e.value == *code) v.unit = e.text;
    }
  }
  v.on_device = OnDevice(name);
  return v;
}

VariableView Session::Describe(const std::string& name, bool with_value) {
  if (!IsVariable(name)) throw InputError("no variable named '" + name + "'");
  Trace trace;
  // The variable is computed with device values, so that its attributes depend on what the device
  // holds.
  auto var = ComputeWithValues(trace, [&] { return host_->ComputeVariable(name); });
  auto v = View(name, var, trace);
  if (with_value) {
    v.value = Value(name);
    if (auto failure = ReadFailure(name)) v.read_failure = *failure;
  }
  return v;
}

// Empty values show nothing, and access codes show their state text. Strings lose trailing spaces.
// Type 4 shows an entry's text or else the number, type 5 lists its bits, and anything else uses
// the display format (or %G when none).
std::string Session::ValueText(const VariableView& v, const host::Variant& value) const {
  if (value.empty()) return {};
  if (v.access_code) return AccessText(value);
  if (const auto* s = value.as_string()) {
    std::string out = *s;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  auto n = value.as_int();
  switch (v.type_code) {
    case 4:
      for (const auto& e : v.entries)
        if (n && e.value == *n) return e.text.empty() ? std::to_string(e.value) : e.text;
      return n ? std::to_string(*n) : FormatNumber(value, "%G");
    case 5: {
      if (!n) return FormatNumber(value, "%G");
      if (*n == 0) return "none";
      std::string out;
      std::int64_t rest = *n;
      for (const auto& b : v.bits) {
        // Bits are named in the order of `v.bits`. For example, value 0x0D with bits 0x01 "A" and
        // 0x04 "B" gives "A, B, 0x08", the unnamed remainder in hex.
        if ((rest & b.value) == 0 || b.value == 0) continue;
        if (!out.empty()) out += ", ";
        out += b.text.empty() ? fmt::format("{:#04x}", b.value) : b.text;
        rest &= ~b.value;
      }
      if (rest != 0) out += (out.empty() ? "" : ", ") + fmt::format("{:#04x}", rest);
      return out;
    }
    default: return FormatNumber(value, v.display_format.empty() ? "%G" : v.display_format);
  }
}

std::string Session::ValueWithUnit(const VariableView& v, const host::Variant& value) const {
  std::string text = ValueText(v, value);
  // The unit is added only to a non-empty text.
  if (!text.empty() && !v.unit.empty()) text += " " + v.unit;
  return text;
}

// Recomputes the variable with the host's current values, with the log paused so nothing is traced
// or read.
bool Session::WritableNow(const std::string& name) {
  refhost::CallLog::Pause pause(host_->log());
  auto var = host_->ComputeVariable(name);
  const auto* obj = Concrete<refhost::VariableObject>(var);
  return obj && obj->handling().get(0);
}

// The decisions come in order: a host-only variable, then writable now, then a device lock, then
// an unlock level that would help, and last the other values the handling group reads.
WritePermission Session::Permission(const VariableView& v) {
  if (!v.handling_written) return {false, "held in the host only: the description gives no permission to write it", {}};
  if (v.writable) return {true, "writable", {}};
  // The access code matters only if the handling group reads the access variable.
  const bool reads_code = Contains(v.write_depends_on, kAccessVariable);
  std::string device_lock;
  bool locked = false;
  std::optional<std::string> level;
  if (reads_code) {
    const host::Variant code = host_->Value(std::string(kAccessVariable));
    for (const auto& s : kAccessStates)
      if (s.device_lock && code == s.code) device_lock = std::string(s.text);
    if (device_lock.empty()) {
      // Which unlock level would let it be written, under the same values
      // otherwise: asked of the component itself.
      struct Restore {
        refhost::Host& host;
        host::Variant code;
        ~Restore() { host.SetValue(std::string(kAccessVariable), code); }
      } restore{*host_, code};
      for (const auto& l : kUnlockLevels) {
        // Each level is tried in turn against the component itself; the first that makes the
        // variable writable is reported.
        host_->SetValue(std::string(kAccessVariable), host::Variant::Long(l.code));
        if (WritableNow(v.name)) {
          level = std::string(l.name);
          break;
        }
      }
      // Locked whether or not a level helped.
      locked = true;
    }
  }
  if (!device_lock.empty()) return {false, "the device is " + device_lock, {}};
  if (level) return {false, "locked: the " + *level + " level is needed", level};
  // Other values decide.
  std::vector<std::string> others;
  for (const auto& d : v.write_depends_on) {
    if (d == kAccessVariable || !IsVariable(d)) continue;
    auto dv = Describe(d, false);
    others.push_back(dv.label + " (" + d + ") is " + ValueText(dv, host_->Value(d)));
  }
  if (others.empty()) return {false, locked ? "locked" : "read-only", {}, !locked};
  std::string reason = "not writable while ";
  // For example, "not writable while Mode (mode_var) is Fixed, Loop (loop_var) is On".
  for (std::size_t i = 0; i < others.size(); ++i) reason += (i ? ", " : "") + others[i];
  return {false, reason, {}};
}

host::Variant Session::Parse(const VariableView& v, std::string_view text, std::string* note) {
  // The text is parsed by the variable's type in the session's language; a failure throws
  // InputError with the parser's text.
  auto parsed = ParseValueOf(v.type, text, options_.lang);
  if (!parsed.value) throw InputError(parsed.error);
  // Packed ASCII holds no lower case: letters are taken as upper case, as
  // handheld configurators do, and said so.
  if (const auto* str = parsed.value->as_string(); str && v.on_device) {
    bool packed = false;
    try {
      // If no wire type can be found, the string is kept as it was parsed.
      packed = WireType(v.name).kind == hart::WireKind::PackedAscii;
    } catch (const std::exception&) {
    }
    if (packed) {
      auto upper = AsPackedAscii(v.label, *str, v.size);
      if (note) *note = upper.note;
      return host::Variant::String(upper.text);
    }
  }
  return *parsed.value;
}

// With a link, the link's answer; without one, derived from the type code and size, throwing
// std::invalid_argument when there is none.
hart::WireType Session::WireType(const std::string& name) {
  if (link_) return link_->WireTypeOf(*host_, name);
  refhost::CallLog::Pause pause(host_->log());
  auto var = host_->ComputeVariable(name);
  auto spec = var->TypeSpec();
  auto wire = hart::WireTypeFor(name, spec ? spec->TypeCode() : -1, spec ? spec->Size() : 0);
  if (!wire) throw std::invalid_argument(wire.error());
  return *wire;
}

// The type check comes first. For a variable on the device, the value must also encode to its wire
// form, so a value the frame cannot carry is refused before sending.
std::optional<std::string> Session::Check(const VariableView& v, const host::Variant& value, Limits limits) {
  if (auto problem = CheckValue(v.type, value, options_.lang, limits)) return problem;
  if (v.on_device) {
    try {
      auto bytes = hart::EncodeValue(WireType(v.name), value);
      if (!bytes) return bytes.error();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }
  return std::nullopt;
}

MethodView Session::DescribeMethod(const std::string& name) {
  // Throws InputError for any name that KindOf does not resolve to a method.
  if (KindOf(name) != host::ItemKind::Method) throw InputError("no method named '" + name + "'");
  MethodView m;
  m.name = name;
  m.label = name;
  Trace trace;
  // The method is computed with device values read as needed, like a variable in Describe.
  auto method = ComputeWithValues(trace, [&] { return host_->ComputeMethod(name); });
  m.depends_on = trace.All();
  if (const auto* obj = Concrete<refhost::MethodObject>(method)) {
    if (obj->label() && !Text(*obj->label()).empty()) m.label = OneLine(Text(*obj->label()));
    if (obj->help()) m.help = Text(*obj->help());
    m.valid = obj->validity();
    m.class_flags = obj->classes().flags().true_indexes();
  }
  return m;
}

// The value is set only for one computation of the method; Restore puts the old value back even if
// computing throws.
bool Session::MethodValidWith(const std::string& method, const std::string& name, const host::Variant& value) {
  refhost::CallLog::Pause pause(host_->log());
  struct Restore {
    refhost::Host& host;
    std::string name;
    host::Variant value;
    ~Restore() { host.SetValue(name, value); }
  } restore{*host_, name, host_->Value(name)};
  host_->SetValue(name, value);
  const auto computed = host_->ComputeMethod(method);
  const auto* obj = Concrete<refhost::MethodObject>(computed);
  return obj && obj->validity();
}

// The raw multilingual texts, not picked for a language, with the log paused.
Session::ItemTexts Session::TextsOf(const std::string& name, host::ItemKind kind) {
  ItemTexts t;
  refhost::CallLog::Pause pause(host_->log());
  // The computed objects are held while their texts are taken.
  switch (kind) {
    case host::ItemKind::Variable: {
      const auto var = host_->ComputeVariable(name);
      if (const auto* v = Concrete<refhost::VariableObject>(var)) {
        t.label = v->label().value_or("");
        t.help = v->help().value_or("");
      }
      break;
    }
    case host::ItemKind::Method: {
      const auto method = host_->ComputeMethod(name);
      if (const auto* m = Concrete<refhost::MethodObject>(method)) {
        t.label = m->label().value_or("");
        t.help = m->help().value_or("");
      }
      break;
    }
    case host::ItemKind::Menu: {
      const auto menu = host_->ComputeMenu(name);
      if (const auto* m = Concrete<refhost::MenuObject>(menu)) t.label = m->label().value_or("");
      break;
    }
    default: break;
  }
  return t;
}

MenuView Session::DescribeMenu(const std::string& name) {
  if (KindOf(name) != host::ItemKind::Menu) throw InputError("no menu named '" + name + "'");
  MenuView m;
  m.name = name;
  Trace trace;
  // The menu is computed with device values read as needed, and every variable it consulted is
  // listed.
  auto menu = ComputeWithValues(trace, [&] { return host_->ComputeMenu(name); });
  m.depends_on = trace.All();
  const auto* obj = Concrete<refhost::MenuObject>(menu);
  if (!obj) return m;
  if (obj->label()) m.label = OneLine(Text(*obj->label()));
  if (!obj->items() || !*obj->items()) return m;
  if (const auto* list = Concrete<refhost::MenuItemListObject>(*obj->items()))
    for (const auto& item : list->items()) {
      const auto* e = Concrete<refhost::MenuItemObject>(item);
      // Items without a reference are skipped.
      if (!e || !e->reference() || !*e->reference()) continue;
      m.entries.push_back({static_cast<host::ItemKind>(refhost::RefKind(*e->reference())),
                           refhost::RefName(*e->reference()), e->qualifiers().get(1)});
    }
  return m;
}

// A name registered under several kinds resolves to the earliest in kOrder; for example, a name
// that is both a menu and a variable is a variable.
std::optional<host::ItemKind> Session::KindOf(const std::string& name) const {
  std::optional<host::ItemKind> found;
  constexpr host::ItemKind kOrder[] = {
      host::ItemKind::Variable,  host::ItemKind::Method,          host::ItemKind::Menu,
      host::ItemKind::Command,   host::ItemKind::RefreshRelation, host::ItemKind::UnitRelation,
      host::ItemKind::ItemArray, host::ItemKind::Collection};
  std::size_t best = std::size(kOrder);
  for (const auto& item : host_->registered()) {
    if (item.name != name) continue;
    for (std::size_t i = 0; i < std::size(kOrder); ++i)
      if (static_cast<std::int32_t>(kOrder[i]) == item.kind && i < best) {
        best = i;
        found = kOrder[i];
      }
  }
  return found;
}

std::vector<std::string> Session::Variables() const {
  std::vector<std::string> out;
  for (const auto& item : host_->registered())
    if (item.kind == static_cast<std::int32_t>(host::ItemKind::Variable)) out.push_back(item.name);
  return out;
}

// Scans every transaction of every command for the variable outside index fields. With a device,
// it then adds or amends the read and write routes that select the variable through an index
// variable.
std::vector<CommandUse> Session::CommandsCarrying(const std::string& variable) {
  std::vector<CommandUse> out;
  refhost::CallLog::Pause pause(host_->log());
  auto list = host_->command_list();
  for (std::int32_t i = 0; list && i < list->Count(); ++i) {
    const std::string cname = list->Item(i)->Name();
    auto cmd = host_->ComputeCommand(cname);
    auto transactions = cmd->Transactions();
    for (std::int32_t t = 0; transactions && t < transactions->Count(); ++t) {
      auto tr = transactions->Item(t);
      CommandUse use;
      use.command = cmd->Number();
      use.command_name = cname;
      use.transaction = tr->Number();
      auto scan = [&](const host::DataItemListPtr& fields, bool& flag) {
        for (std::int32_t k = 0; fields && k < fields->Count(); ++k) {
          auto item = fields->Item(k);
          if (item->Type() != 1 || item->IndexFlag()) continue;
          if (auto ref = item->Reference(); ref && ref->Name() == variable) flag = true;
        }
      };
      scan(tr->Request(), use.request);
      scan(tr->Reply(), use.reply);
      if (use.request || use.reply) out.push_back(use);
    }
  }
  if (device_) {
    for (bool write : {false, true}) {
      try {
        auto route = write ? device_->WriteRoute(variable) : device_->ReadRoute(variable);
        // Only routes with an index variable are added or amended here.
        if (!route.index_variable) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const CommandUse& u) {
          return u.command == route.command && u.transaction == route.transaction;
        });
        if (it == out.end()) {
          CommandUse use;
          use.command = route.command;
          use.transaction = route.transaction;
          if (link_)
            for (const auto& [number, cname] : link_->CommandNames(*host_))
              if (number == route.command) use.command_name = cname;
          out.push_back(use);
          it = out.end() - 1;
        }
        it->index_variable = *route.index_variable;
        it->index = route.index;
        // A write route marks the request; either route marks the reply.
        it->request = it->request || write;
        it->reply = true;
      } catch (const std::invalid_argument&) {
      }
    }
  }
  return out;
}

// Loaded once per session, with the log paused. Refresh relations are kept as trigger and
// refreshed lists, and each unit relation maps its members to the relation's name and unit
// variable; emplace keeps a variable's first unit relation.
void Session::LoadRelations() {
  if (relations_loaded_) return;
  relations_loaded_ = true;
  refhost::CallLog::Pause pause(host_->log());
  auto list = host_->relation_list();
  for (std::int32_t i = 0; list && i < list->Count(); ++i) {
    auto ref = list->Item(i);
    const std::string name = ref->Name();
    if (ref->Kind() == static_cast<std::int32_t>(host::ItemKind::RefreshRelation)) {
      auto r = host_->ComputeRefreshRelation(name);
      if (const auto* obj = Concrete<refhost::RefreshRelationObject>(r))
        refresh_.push_back({name, MemberNames(obj->triggers()), MemberNames(obj->refreshed())});
    } else if (ref->Kind() == static_cast<std::int32_t>(host::ItemKind::UnitRelation)) {
      auto r = host_->ComputeUnitRelation(name);
      const auto* obj = Concrete<refhost::UnitRelationObject>(r);
      if (!obj || !obj->unit_variable() || !*obj->unit_variable()) continue;
      const std::string unit = refhost::RefName(*obj->unit_variable());
      for (const auto& v : MemberNames(obj->variables())) unit_of_.emplace(v, std::pair{name, unit});
    }
  }
}

// Every refresh relation that lists the variable among its triggers.
std::vector<RefreshView> Session::RefreshesTriggeredBy(const std::string& variable) {
  LoadRelations();
  std::vector<RefreshView> out;
  for (const auto& r : refresh_)
    if (Contains(r.triggers, variable)) out.push_back(r);
  return out;
}

// Every refresh relation that lists the variable among those it refreshes.
std::vector<RefreshView> Session::RefreshesOf(const std::string& variable) {
  LoadRelations();
  std::vector<RefreshView> out;
  for (const auto& r : refresh_)
    if (Contains(r.refreshed, variable)) out.push_back(r);
  return out;
}

std::optional<std::pair<std::string, std::string>> Session::UnitRelationOf(const std::string& variable) {
  LoadRelations();
  auto it = unit_of_.find(variable);
  if (it == unit_of_.end()) return std::nullopt;
  return it->second;
}

// Every variable whose unit relation names this unit variable.
std::vector<std::string> Session::VariablesWithUnit(const std::string& unit_variable) {
  LoadRelations();
  std::vector<std::string> out;
  for (const auto& [v, rel] : unit_of_)
    if (rel.second == unit_variable) out.push_back(v);
  return out;
}

// ---- Edits ----

WriteResult Session::Write(const std::string& name, const host::Variant& value) {
  // The sequence is: describe and judge, set the host value, run post-edit actions, send if
  // needed, run post-write actions, re-read refreshed variables, then report what changed.
  if (!device_) throw std::logic_error("session: writes need a device");
  RequireDescriptionFits();
  if (!IsVariable(name)) throw InputError("no variable named '" + name + "'");
  auto v = Describe(name);
  WriteResult r;
  r.name = name;
  r.before = v.value;
  auto permission = Permission(v);
  if (!permission.allowed) throw Refused(v.label + " (" + name + "): " + permission.reason);
  if (auto problem = Check(v, value)) throw InputError(*problem);
  if (!v.on_device)
    throw Refused(v.label + " (" + name + "): held in the host only: no command of the device writes it");

  // What the host knew before, to tell what the write changed.
  std::map<std::string, host::Variant> before;
  for (const auto& k : known_) before.emplace(k, host_->Value(k));
  // Clears the set so that only this write's own actions count below.
  TakeWrittenByMethods();

  host_->SetValue(name, value);
  for (const auto& m : v.post_edit) {
    RunMethod(m, name, true);
    r.actions.push_back(m);
  }
  const host::Variant edited = host_->Value(name);
  const bool actions_wrote = !TakeWrittenByMethods().empty();
  // The value is sent when the edited value differs from the one before, or when no action wrote
  // and the value equals the one before. For example, writing the current value again is still
  // sent, but not when a post-edit action wrote and brought the value back to where it was.
  if (!SameValue(edited, r.before) || (!actions_wrote && SameValue(value, r.before))) {
    try {
      device_->Write(name, edited);
    } catch (...) {
      // A failed send puts the host's old value back before rethrowing.
      host_->SetValue(name, r.before);
      throw;
    }
    r.sent = true;
    known_.insert(name);
    host_set_.erase(name);
    for (const auto& m : v.post_write) {
      RunMethod(m, name, true);
      r.actions.push_back(m);
    }
  }
  if (r.sent || actions_wrote) {
    // Each refreshed variable on the device is read again once. Failures are collected in the
    // result instead of thrown.
    for (const auto& rel : RefreshesTriggeredBy(name))
      for (const auto& x : rel.refreshed) {
        if (Contains(r.reread, x) || !OnDevice(x)) continue;
        r.reread.push_back(x);
        try {
          ReadFromDevice(x, true);
        } catch (const std::exception& e) {
          r.reread_failures.emplace_back(x, e.what());
        }
      }
  }
  r.after = host_->Value(name);
  // An access-code write with a non-zero value whose read-back is no unlock level.
  r.not_unlocked = v.access_code && !(value == 0) && !LevelOf(r.after);
  // Every other previously known variable that is not bookkeeping and whose value differs
  // afterwards.
  for (const auto& [k, old] : before)
    if (k != name && !IsBookkeeping(k) && !SameValue(old, host_->Value(k))) r.changed.emplace_back(k, host_->Value(k));
  // A new unit: the device gives its values in it from now on; what the
  // host holds in the former one (ranges' limits among them) is read anew
  // when next needed.
  if (r.sent && !SameValue(r.before, r.after))
    for (const auto& x : VariablesWithUnit(name))
      if (!Contains(r.reread, x)) Forget(x);
  return r;
}

// ---- Methods ----

refhost::RunResult Session::RunMethod(const std::string& method, const std::string& action_variable,
                                      bool read_missing) {
  // Offline, methods run without the fit check.
  if (online()) RequireDescriptionFits();
  // The status texts are loaded once, on the first run that has a progress callback.
  if (progress_ && observer_->status_texts.empty()) {
    for (const auto& t : kProgressTables) {
      if (!IsVariable(std::string(t.status))) continue;
      auto view = Describe(std::string(t.status), false);
      auto& texts = observer_->status_texts[std::string(t.status)];
      for (const auto& e : view.entries) texts[e.value] = e.text;
    }
  }
  const bool previous = read_missing_;
  // Reading missing values is on only online. Restore puts the previous setting back, so nested
  // runs such as actions inside actions do not change it.
  read_missing_ = read_missing && online();
  struct Restore {
    Session& s;
    bool previous;
    ~Restore() { s.read_missing_ = previous; }
  } restore{*this, previous};
  return action_variable.empty() ? host_->RunMethod(method) : host_->RunMethod(method, false, action_variable);
}

refhost::RunResult Session::Run(const std::string& method, bool read_missing) {
  // The method must be valid now; otherwise the refusal names the condition that would make it
  // available.
  auto view = DescribeMethod(method);
  if (!view.valid)
    throw Refused(view.label + " (" + method +
                  ") is not available now: " + Availability(*this, method, lang()).condition);
  // Progress starts empty for each run.
  observer_->progress.clear();
  return RunMethod(method, std::string(), read_missing);
}

refhost::RunResult Session::RunAction(const std::string& method, const std::string& variable) {
  // An action always reads the values it is missing.
  if (KindOf(method) != host::ItemKind::Method) throw InputError("no method named '" + method + "'");
  return RunMethod(method, variable, true);
}

}  // namespace vlk::configurator
