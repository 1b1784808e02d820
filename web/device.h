// The web configurator's view of the device: menus, variables, edits, methods,
// tables, data sets, live values and status, as JSON documents for the page.
//
// It works on a reference host whose component is attached and registered and
// on a HART link to the device (DeviceSession reads and writes single
// variables; method runs go through the same link). Nothing here is
// thread-safe: the server calls one operation at a time (see server.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "refhost/hart_link.h"
#include "refhost/refhost.h"

namespace vlk::web {

using Json = nlohmann::ordered_json;

// What the client asked for is wrong (HTTP 400) or names nothing (404).
class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class NotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Progress and status as methods assign them, and other news for the page.
using EventSink = std::function<void(const std::string& type, const Json& data)>;
// Shows a prompt of a method run and waits for the user: true acknowledged.
using PromptHandler = std::function<bool(const std::string& text)>;

// Unlock levels: the access codes of the user, service and debug levels.
inline constexpr std::int32_t kUserCode = 347;
inline constexpr std::int32_t kServiceCode = 582;
inline constexpr std::int32_t kDebugCode = 736;

// Table kinds of the two 32-point tables.
enum class TableKind { Linearisation, Dip };
std::optional<TableKind> ParseTableKind(const std::string& text);

// Checks `value` (as the page sent it) against the variable description
// `var` (refhost::VariableJson form) and turns it into the host value. Throws
// BadRequest saying what is wrong.
host::Variant CheckValue(const Json& var, const Json& value);

class Device {
 public:
  Device(refhost::Host& host, std::shared_ptr<refhost::HartLink> link);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Where news go (progress of runs, transfers, values that changed).
  void set_events(EventSink sink) { events_ = std::move(sink); }
  void set_prompt(PromptHandler handler) { prompt_ = std::move(handler); }

  // Connects (command 0) and marks the host online; the identity.
  Json Connect();
  Json Identity();

  // A menu with its entries. `read`: variables are read from the device
  // first (the online tree); otherwise the host's values are shown.
  Json Menu(const std::string& name, bool read);
  // One variable as the page shows it (description, value, unit, lock).
  Json Variable(const std::string& name);
  // Reads the variables from the device; returns them as Variable does.
  Json Read(const std::vector<std::string>& names);
  // Checks and writes one value. `offline`: into the host only. Runs the
  // post-edit and post-write actions and re-reads the refresh relations'
  // variables; returns {"variable": ..., "refreshed": [...]}.
  Json Write(const std::string& name, const Json& value, bool offline);
  Json Unlock(const Json& code);
  Json Lock();

  // A method's label, help and validity.
  Json Method(const std::string& name);
  // Runs a method; progress goes to the events as it is assigned.
  Json RunMethod(const std::string& name);

  // The table as the host holds it, and read from / written to the device.
  Json Table(TableKind kind);
  Json ReadTable(TableKind kind);
  Json WriteTable(TableKind kind, const Json& points);

  // Data sets: every parameter of the offline tree the device can read.
  Json Upload();
  Json Download(const Json& dataset);
  Json Compare(const Json& dataset);

  // Live values of the observe menu, read from the device.
  Json Observe();
  // Device status and the four status bytes with their named bits.
  Json Status();

  refhost::Host& host() { return host_; }

 private:
  class Observer;
  Json VariableJson(const std::string& name);
  std::optional<std::string> UnlockLevel(const std::string& name);
  void ReadQuietly(const std::string& name);
  void RunActions(const Json& names);
  std::vector<std::string> DatasetVariables();
  void CollectVariables(const std::string& menu, std::vector<std::string>& out, int depth);
  Json CheckedDataset(const Json& dataset);
  Json RunTransfer(const std::string& method);
  void Emit(const std::string& type, const Json& data);

  refhost::Host& host_;
  std::shared_ptr<refhost::HartLink> link_;
  refhost::DeviceSession session_;
  std::unique_ptr<Observer> observer_;
  EventSink events_;
  PromptHandler prompt_;
  // variable -> the variable giving its unit
  std::map<std::string, std::string> unit_of_;
  // status code -> text of the status variables' enumeration
  std::map<std::int64_t, std::string> status_texts_;
  Json identity_;
};

}  // namespace vlk::web
