// A configurator session: the component loaded into the reference host, and,
// online, the device behind a HART link. Everything a person sees comes from
// what the component computes at that moment: labels, types, formats,
// ranges, enumerations, units, write permission, validity, action lists,
// menus and relations. The session adds the host's side of the work:
//
// - The device. Connect (command 0) compares the device's identity with the
//   description's (configurator/universal.h). A device the description is
//   not for gets nothing from the description, not even a read: every
//   reading, writing or method run online is Refused with the one line that
//   says why (Mismatch), and the link itself lets nothing but command 0 out.
// - Values. Online, a value comes from the device: the first time it is
//   needed in a session it is read (the command that carries it, then its
//   post-read actions), and it counts as known until a write makes it stale.
//   A value counts as known only when a reply carried it in this connection,
//   the host set it (a data set, an edit) or a method body assigned it; a
//   read that fails leaves the value unknown and its failure on record
//   (ReadFailure: the command, transaction and response code), and is not
//   tried again until the value is forgotten. Rules that need an unknown
//   value compute with the host's, but nothing shows that value as the
//   device's. Offline, the host's values are what the caller put there.
// - Conditional attributes. A variable, menu or method is computed once to
//   learn which values its rules read; online, those not yet known are read
//   from the device and the item is computed again, until nothing new is
//   read. What a computation read is kept as its "depends on" list.
// - Method runs. Online, a value a method body reads that the host does not
//   know yet is read from the device first (a body tests the device's access
//   code before it writes a table, say); a value a body assigns is the host's
//   from then on. What a body's send brings is known like a value read
//   (also under another transaction of the command that sends the same
//   request), its post-read actions due until they run once. Prompts and
//   the progress and status variables go to the handlers the caller sets.
// - Edits (Write): the host's way, see there.
//
// Access codes. `OperationCode` and its copies are shown by the access they
// give ("user level", "locked"), never as the code itself.
//
// One thread at a time; nothing is shared between sessions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "configurator/universal.h"
#include "configurator/value.h"
#include "hart/encoding.h"
#include "hart/universal.h"
#include "host/component.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"

namespace vlk::configurator {

// Names of the description that the host looks for.
inline constexpr std::string_view kOnlineRootMenu = "root_menu";
inline constexpr std::string_view kOfflineRootMenu = "menu_Print_Offline";
inline constexpr std::string_view kUploadMenu = "UploadMenuDTM";
inline constexpr std::string_view kObserveMenu = "menu_ObserveTrend";
inline constexpr std::string_view kAccessVariable = "OperationCode";

// A command line or a file asked for something wrong: no such item, a value
// its variable does not take (exit status 2).
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The device or the host would not do it or could not: a locked variable, a
// method that is not available now, an aborted run (exit status 1).
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The unlock levels by the access code that opens each (the lowest code of
// the level), lowest level first.
struct UnlockLevel {
  std::string_view name;  // "user", "service", "debug"
  std::int32_t code;
};
std::span<const UnlockLevel> UnlockLevels();

// Variables that hold an access code: shown by the access it gives, kept out
// of data sets.
bool IsAccessCodeVariable(std::string_view name);
// What an access code value gives: "user level", "service level", "debug
// level", "write protected", "overspill protection (WHG) mode", "locked".
std::string AccessText(const host::Variant& code);

struct SessionOptions {
  // Language of every text shown (two letters); English, then the default
  // text, where a text has no part in it.
  std::string lang = "en";
};

struct EnumEntry {
  std::int64_t value = 0;
  std::string text;  // in the session's language
  std::string help;
};

// A variable as the component computes it now, texts in the session's
// language.
struct VariableView {
  std::string name;
  std::string label;  // the name where the variable has no label
  std::string help;
  std::int32_t type_code = -1;
  std::optional<std::int32_t> size;
  std::string display_format, edit_format;
  std::optional<host::Variant> min, max;
  std::vector<EnumEntry> entries;  // enumerated: in the description's order
  std::vector<EnumEntry> bits;     // bit-enumerated
  std::vector<std::int64_t> index_values;
  ValueType type;  // what values it takes (multilingual entry texts)
  // The unit shown beside the value: the constant unit, or the text of the
  // unit variable's value (`unit_variable`, from a unit relation).
  std::string unit;
  std::string unit_variable;
  bool valid = true;
  bool handling_written = false;  // no handling written: held in the host only
  bool readable = false;
  bool writable = false;  // now
  std::vector<std::int32_t> class_flags;
  std::vector<std::string> post_edit, post_read, post_write;
  // Variables the computation read (its conditions), in first-read order,
  // and those of them the write permission's rule read.
  std::vector<std::string> depends_on;
  std::vector<std::string> write_depends_on;
  // The value the host holds (online: read from the device first).
  host::Variant value;
  // The device reports it: some command reads it.
  bool on_device = false;
  // Why the device gave no value (with_value, online): the failed read's
  // command, transaction and response code. `value` is empty then.
  std::string read_failure;
  // An access code: shown by the access it gives only.
  bool access_code = false;
};

// Whether a variable may be written now, and why in plain words.
struct WritePermission {
  bool allowed = false;
  // "writable", "locked: the user level is needed", "read-only", ...
  std::string reason;
  // The unlock level that would allow the write, when one would.
  std::optional<std::string> level;
  // No value of anything makes it writable: the device only reports it.
  bool read_only = false;
};

struct MethodView {
  std::string name;
  std::string label;  // the name where the method has no label
  std::string help;
  bool valid = true;
  std::vector<std::int32_t> class_flags;
  std::vector<std::string> depends_on;
};

struct MenuEntryView {
  host::ItemKind kind = host::ItemKind::Variable;
  std::string name;
  bool read_only = false;
};

struct MenuView {
  std::string name;
  std::string label;  // empty where the menu has none
  std::vector<MenuEntryView> entries;
  std::vector<std::string> depends_on;
};

// Where a variable travels: a field of a command's request or reply.
struct CommandUse {
  std::int32_t command = 0;
  std::string command_name;
  std::int32_t transaction = 0;
  bool request = false, reply = false;
  // Reached as an element of an indexed array: the index variable and value.
  std::string index_variable;
  std::int32_t index = 0;
};

// Progress of a method run as the component reports it through the status
// and progress variables of its tables.
struct MethodProgress {
  std::string table;              // "StdLin", "DipTbl"
  std::int64_t points = 0;        // 0 to 32
  std::string status;             // the status code's text
  std::int64_t status_code = -1;  // the last status code the body set (-1: none yet)
  // What the body has just set: the progress or the status variable, and
  // its value (a point count, or the status code).
  std::string variable;
  std::int64_t value = 0;
};

// Device identity after Connect.
struct Identity {
  std::int64_t manufacturer_id = 0, device_type = 0, device_id = 0;
  std::int64_t universal_revision = 0, device_revision = 0, software_revision = 0, hardware_revision = 0;
};

// One refresh relation a variable triggers.
struct RefreshView {
  std::string name;
  std::vector<std::string> triggers;
  std::vector<std::string> refreshed;
};

// What a write did.
struct WriteResult {
  std::string name;
  host::Variant before;              // the device's value before the edit (online)
  host::Variant after;               // the device's value after the write
  bool sent = false;                 // the write command went out
  std::vector<std::string> actions;  // methods run, in order
  std::vector<std::string> reread;   // variables read again (refresh relations)
  // Variables whose value changed by the write's actions and re-reads.
  std::vector<std::pair<std::string, host::Variant>> changed;
  // Re-reads that failed: variable and why.
  std::vector<std::pair<std::string, std::string>> reread_failures;
  // An access code other than 0 (which locks) was written and the device
  // gives no unlock level after it: it did not unlock.
  bool not_unlocked = false;
};

// The unlock level an access code value gives, if any.
std::optional<UnlockLevel> LevelOf(const host::Variant& code);

class Session {
 public:
  // The component from a library file (as ddhost loads it).
  explicit Session(const std::string& component_path, SessionOptions options = {});
  // A component made by `make` (linked in: tests and tools).
  Session(const std::function<host::ComponentClasses(host::IHostFactory&)>& make, SessionOptions options = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  refhost::Host& host() { return *host_; }
  const std::string& lang() const { return options_.lang; }
  // The language of the texts from here on (a code IsLanguageCode accepts).
  void set_lang(std::string lang) { options_.lang = std::move(lang); }
  // A text of the description in the session's language.
  std::string Text(std::string_view multilingual) const;

  // ---- The device ----

  // Online from now on: values come from the device behind `link`.
  void Attach(std::shared_ptr<refhost::HartLink> link);
  bool online() const { return link_ != nullptr; }
  refhost::HartLink* link() { return link_.get(); }
  refhost::DeviceSession* device() { return device_.get(); }
  // Command 0: the device's identity, checked against the description's
  // (see Mismatch); for a device the description is for, the post-read
  // actions of what the reply brought (reading `device_type` marks the host
  // online).
  Identity Connect();
  const std::optional<Identity>& identity() const { return identity_; }
  // The device's command 0 as it answered, in the layout of its universal
  // revision.
  const std::optional<hart::DeviceIdentity>& device_identity() const { return device_identity_; }
  // After Connect: why the loaded description is not for this device, in
  // one line, or nothing when it is.
  const std::optional<std::string>& Mismatch() const { return mismatch_; }
  // Refused with the Mismatch line when there is one.
  void RequireDescriptionFits() const;
  // Who the description says its device is, and the HART code tables it
  // carries (computed once, offline).
  const DescribedDevice& described() const { return *described_; }
  const CodeTables& code_tables() const { return *code_tables_; }

  // ---- Values ----

  bool IsVariable(const std::string& name) const;
  // Some command of the device reads the variable.
  bool OnDevice(const std::string& name);
  // The host's value; online, read from the device first unless known. A
  // value the device did not give (see ReadFailure) is empty.
  host::Variant Value(const std::string& name);
  // Reads from the device now and runs the post-read actions of what the
  // reply brought. refhost::DeviceError when the device does not answer as
  // asked, std::invalid_argument for a variable no command reads.
  host::Variant Read(const std::string& name);
  // The same without the post-read actions.
  host::Variant ReadOnly(const std::string& name);
  // The device's value now, read without touching what the host holds (its
  // values, what it knows as the device's); throws as Read does.
  host::Variant ReadKeepingHost(const std::string& name);
  // Whether the host holds the device's value of `name` in this session.
  bool Known(const std::string& name) const { return known_.contains(name); }
  // Why the last read of `name` failed in this connection, or nothing.
  std::optional<std::string> ReadFailure(const std::string& name) const;
  // The value came from the device without its post-read actions (a method
  // run's send, ReadOnly) and they have not run since. Read, Connect and
  // RunPostReadActions run them once per value that came in.
  bool PostReadDue(const std::string& name) const { return post_read_due_.contains(name); }
  // Values become unknown again: read anew when next needed.
  void Forget(const std::string& name);
  void ForgetAll();
  // Sets a value in the host (offline work, a data set): known from now on.
  void SetHostValue(const std::string& name, const host::Variant& value);
  // Runs the post-read actions of `variable` (after a value came in some
  // other way than Read, such as a method's send).
  void RunPostReadActions(const std::string& variable);
  // The variable's class flags (they never change).
  const std::vector<std::int32_t>& ClassFlags(const std::string& name);
  // Class flag 9: a value the device measures or reports, changing by itself.
  bool IsDynamic(const std::string& name);
  // The link's bookkeeping rather than anything a person set: the index
  // variables commands select elements by, and the status of the last
  // transfer (class flag 10).
  bool IsBookkeeping(const std::string& name);

  // ---- Items ----

  // The variable computed now (with its value unless `with_value` is false).
  // InputError for a name that is no variable.
  VariableView Describe(const std::string& name, bool with_value = true);
  // The value as a person reads it: an entry's text, a number in the display
  // format, set bits, a string without its padding; an access code by its
  // access. Without the unit.
  std::string ValueText(const VariableView& v, const host::Variant& value) const;
  std::string ValueText(const VariableView& v) const { return ValueText(v, v.value); }
  // With the unit, where there is one.
  std::string ValueWithUnit(const VariableView& v, const host::Variant& value) const;
  WritePermission Permission(const VariableView& v);
  // What the user typed, read by the variable's type; InputError saying
  // what is wrong. Lower-case letters for a packed-ASCII string (the tag)
  // are taken as upper case; `note` then says so.
  host::Variant Parse(const VariableView& v, std::string_view text, std::string* note = nullptr);
  // Why the value cannot be written (type, size, what the device's wire
  // form holds; with `limits`, range and entries too), or nothing.
  std::optional<std::string> Check(const VariableView& v, const host::Variant& value, Limits limits = Limits::Check);
  hart::WireType WireType(const std::string& name);

  MethodView DescribeMethod(const std::string& name);
  // Whether the method would be valid with the host's values, but `name`
  // set to `value` (the host's value is put back); reads nothing.
  bool MethodValidWith(const std::string& method, const std::string& name, const host::Variant& value);
  MenuView DescribeMenu(const std::string& name);
  // The label and help of a variable, method or menu as the description
  // gives them, every language in one text, computed under the host's values
  // without reading anything (a menu has no help).
  struct ItemTexts {
    std::string label, help;
  };
  ItemTexts TextsOf(const std::string& name, host::ItemKind kind);
  // The kind of item `name` is, looking at variables, methods, menus,
  // commands, relations, arrays and collections in that order.
  std::optional<host::ItemKind> KindOf(const std::string& name) const;
  std::vector<CommandUse> CommandsCarrying(const std::string& variable);
  // The refresh relations `variable` triggers, and those that refresh it.
  std::vector<RefreshView> RefreshesTriggeredBy(const std::string& variable);
  std::vector<RefreshView> RefreshesOf(const std::string& variable);
  // The unit relation giving the unit of `variable`: (relation, unit variable).
  std::optional<std::pair<std::string, std::string>> UnitRelationOf(const std::string& variable);
  // The variables whose unit `unit_variable` holds.
  std::vector<std::string> VariablesWithUnit(const std::string& unit_variable);
  // Every variable, in registration order.
  std::vector<std::string> Variables() const;

  // ---- Edits ----

  // Writes one value the host's way: the variable is computed under the
  // state of this moment (its conditions' values read first); a write it
  // does not permit is refused (Refused, naming the unlock level when one
  // would do); the value is checked against the type, size, range and
  // entries (InputError; nothing is sent); the value goes into the host and
  // the post-edit actions run; the write command goes out unless the
  // actions took the value back to the device's (or sent it themselves);
  // the post-write actions run; the variables the refresh relations name
  // are read again. A device that refuses throws refhost::DeviceError; the
  // host's value is then the device's again.
  WriteResult Write(const std::string& name, const host::Variant& value);

  // ---- Methods ----

  // Runs a method: InputError for a name that is no method, Refused when it
  // is not valid now. `read_missing`: values the body reads that the host
  // does not know are read from the device first (online).
  refhost::RunResult Run(const std::string& method, bool read_missing = true);
  // The same for a method from the action list of `variable`.
  refhost::RunResult RunAction(const std::string& method, const std::string& variable);
  // Prompts of method runs: true acknowledges. The default cancels.
  void set_prompt_handler(std::function<bool(const std::string& text)> handler);
  // Called whenever a body sets a progress or status variable.
  void set_progress_handler(std::function<void(const MethodProgress&)> handler) { progress_ = std::move(handler); }
  // Asked between two steps of a job on the device (before each send of a
  // method run, between the writes of a download): true stops the job there,
  // and it restores what it changed for the time being (a method takes its
  // abort path). Nothing set: never stopped.
  void set_stop_check(std::function<bool()> check);
  bool StopRequested() const { return stop_check_ && stop_check_(); }
  // Called after every transfer a method run makes (for counting).
  void set_transfer_handler(std::function<void(std::int32_t command, bool ok)> handler) {
    on_transfer_ = std::move(handler);
  }
  // Variables the device took in write commands of method runs since the
  // last call (request fields of commands that write), and clears the list.
  std::set<std::string> TakeWrittenByMethods();
  // Whether a write command of a method run since Attach (or since the last
  // ClearAccessCodeWrites) carried the access code, and the last value
  // written (for the download's lock check).
  std::optional<host::Variant> last_access_code_write() const { return last_access_code_write_; }
  void ClearAccessCodeWrites() { last_access_code_write_.reset(); }

  // ---- What method runs replace ----

  // A variable a method run's write command gave the device: the value it
  // held before (empty where the host did not have it from the device) and
  // the value written.
  struct MethodWrite {
    std::string name;
    host::Variant before, after;
  };
  // From here on, the first write of each variable by the write commands of
  // method runs is noted with the device's value before it: as the host
  // held it from the device now, or as a read brought it before the write
  // (the run's own reads, the values it asked for first, Read).
  void BeginMethodRecord();
  // Reads from the device those of `names` whose value the record does not
  // have yet (each command once; the host keeps its values), so that a
  // write of them is noted with its former value. A read that fails leaves
  // the name unknown.
  void RecordDeviceValues(const std::vector<std::string>& names);
  // What was noted since BeginMethodRecord, in the order of the writes; the
  // record ends.
  std::vector<MethodWrite> EndMethodRecord();

 private:
  class Observer;
  class Link;
  friend class Observer;
  friend class Link;

  void Init();
  // What one computation read: every variable its rules resolved, in order,
  // and where among them the handling group (write and read permission)
  // began and ended.
  struct Trace {
    std::vector<std::string> reads;
    std::optional<std::size_t> handling_first, handling_last;
    std::vector<std::string> All() const;
    std::vector<std::string> Handling() const;
  };
  struct Static;
  // What does not change with values: class flags, action lists, handling
  // written, the read route's existence. Computed once per name.
  const Static& StaticOf(const std::string& name);
  // Computes `compute` with what it reads recorded in `trace`.
  template <class F>
  auto Capture(Trace& trace, F&& compute);
  // Computes until the values its rules read are all known (online).
  template <class F>
  auto ComputeWithValues(Trace& trace, F&& compute);
  host::Variant ReadFromDevice(const std::string& name, bool actions);
  std::vector<std::string> ReplyVariables(std::int32_t command, std::int32_t transaction);
  std::vector<std::string> RequestVariables(std::int32_t command, std::int32_t transaction);
  std::vector<std::string> FieldVariables(std::int32_t command, std::int32_t transaction, bool request);
  void RunPostRead(const std::vector<std::string>& variables);
  refhost::RunResult RunMethod(const std::string& method, const std::string& action_variable, bool read_missing);
  void LoadRelations();
  VariableView View(const std::string& name, const host::VariablePtr& var, const Trace& trace);
  // Computes the variable's write flag now, without reading anything.
  bool WritableNow(const std::string& name);

  SessionOptions options_;
  std::optional<refhost::ComponentLibrary> library_;  // outlives the host
  std::unique_ptr<refhost::Host> host_;
  std::unique_ptr<Observer> observer_;
  std::shared_ptr<refhost::HartLink> link_;
  std::unique_ptr<refhost::DeviceSession> device_;
  std::optional<Identity> identity_;
  std::optional<hart::DeviceIdentity> device_identity_;
  std::optional<std::string> mismatch_;
  std::unique_ptr<DescribedDevice> described_;
  std::unique_ptr<CodeTables> code_tables_;
  std::set<std::string> known_;
  // Known values the host set itself (offline work, a data set, a method's
  // assignment) rather than took from the device.
  std::set<std::string, std::less<>> host_set_;
  // Reads that failed in this connection: name and why.
  std::map<std::string, std::string, std::less<>> failed_;
  // Known values whose post-read actions have not run since they came in.
  std::set<std::string> post_read_due_;
  std::map<std::string, std::unique_ptr<Static>, std::less<>> static_;
  std::optional<std::set<std::string, std::less<>>> index_variables_;
  bool relations_loaded_ = false;
  std::vector<RefreshView> refresh_;
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> unit_of_;
  std::function<void(const MethodProgress&)> progress_;
  std::function<void(std::int32_t, bool)> on_transfer_;
  std::function<bool()> stop_check_;
  std::set<std::string> written_by_methods_;
  std::optional<host::Variant> last_access_code_write_;
  // While a method runs with read_missing.
  bool read_missing_ = false;
  struct MethodRecord {
    // The device's values as the host had them, before any write noted.
    std::map<std::string, host::Variant, std::less<>> device;
    std::vector<MethodWrite> writes;
    std::set<std::string, std::less<>> noted;
    // A value that came from the device, unless a write of it was noted.
    void Saw(const std::string& name, const host::Variant& value) {
      if (!noted.contains(name)) device.try_emplace(name, value);
    }
  };
  std::optional<MethodRecord> record_;
  // ReadKeepingHost into the record; false when the device would not give
  // the value.
  bool PeekDevice(const std::string& name);
};

}  // namespace vlk::configurator
