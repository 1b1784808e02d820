// Every method that talks to the device, run against the simulated
// transmitter with one fault at each of its sends in turn: the reply lost,
// the reply's checksum corrupted, or the request answered with an error
// response code instead of being carried out; and the first two once more
// with a master that tries again.
//
// For each run the outcome is checked against a fault-free reference run of
// the same method from the same start:
// - the run aborts exactly when the method's status handling makes that
//   outcome abort, and then runs the abort methods it registered;
// - an aborted run sends nothing after the failed send; its saved values
//   stay, nothing unsaved is kept, and only the abort methods change values
//   afterwards; a run that goes on ends as the reference run did;
// - the device got exactly the reference run's requests up to where the run
//   ended (a retried request twice), and its whole state is what those
//   requests make of the start state: nothing else was written to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hart/protocol.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"

namespace vlk::robustness {
namespace {

using host::Variant;
using Values = std::map<std::string, Variant>;
using Request = std::pair<std::uint8_t, std::vector<std::uint8_t>>;  // command, data

// The response code the device answers with instead of carrying a request
// out: an error (access restricted) for every command of the device.
constexpr std::uint8_t kErrorCode = hart::kResponseAccessRestricted;

// Reply values the link stores after every send; they echo the last reply
// and are not the method's.
const std::set<std::string>& StatusVariables() {
  static const std::set<std::string> names = {"response_code", "device_status", "comm_status"};
  return names;
}

// Same value; integers of different widths compare by value (a method's
// 16-bit assignment and a reply's 32-bit value of the same number are one
// value).
bool Same(const Variant& a, const Variant& b) {
  if (a.is_integer() && b.is_integer()) return a.as_int() == b.as_int();
  return a == b;
}

// One method and what its status handling makes of a failed send.
struct MethodCase {
  const char* method;
  // Sends of a fault-free run from the case's start.
  std::size_t sends;
  // A send without a valid reply aborts the run.
  bool comm_error_aborts;
  // A non-zero response code aborts the run.
  bool response_code_aborts;
  // The abort method registered before the first send, if any.
  const char* abort_method = nullptr;
  // Start values: in the host, and also in the device for its parameters.
  std::vector<std::pair<const char*, Variant>> start = {};
};

void PrintTo(const MethodCase& c, std::ostream* os) {
  *os << c.method;
}

// Every method that sends, with a start that makes it send all it can.
const MethodCase kMethods[] = {
    // Download and upload hooks.
    {"__VLK__init_download", 1, false, false},
    {"__VLK__pre_download", 2, true, false},
    {"__VLK__post_download", 1 + 2 + 1 + 32 + 2 + 2 + 4 + 32 + 3 + 1, true, true},
    {"__VLK__pre_upload", 1 + 32 + 2 + 32, true, false},
    // Table transfers.
    {"ReadTableFromDevice_StdLin", 1 + 32, true, false, "abort_ReadTableFromDevice_StdLin"},
    {"ReadTableFromDevice_DipTbl", 2 + 32, true, false, "abort_ReadTableFromDevice_DipTbl"},
    {"WriteTableToDevice_StdLin", 1 + 1 + 2 + 1 + 32 + 1, true, true, "abort_WriteTableToDevice_StdLin"},
    {"WriteTableToDevice_DipTbl", 1 + 2 + 1 + 32 + 2, true, true, "abort_WriteTableToDevice_DipTbl"},
    {"post_write_setTableToViewpoints", 2, false, false},
    {"post_write_NOTsetTableToViewpoints", 1, false, false},
    // Post-read and post-write actions.
    {"post_read_StartMappingRecord", 1, false, false, nullptr, {{"StartMappingRecord", Variant::Long(1)}}},
    {"post_read_device_type", 1, false, false},
    {"post_read_CheckDistance", 1, false, false, nullptr, {{"StartMappingRecord", Variant::Long(1)}}},
    {"post_read_FreeDipTablePoints", 1, false, false, nullptr, {{"DipTableStorePoint", Variant::Long(1)}}},
    {"post_read_PresMapRange", 1, false, false, nullptr, {{"CustTankMap", Variant::Long(2)}}},
    {"post_read_MeasuredLevel", 1, false, false, nullptr, {{"DetectionWindow", Variant::Long(2)}}},
    {"ActualizeAccessCode", 1, false, false},
    {"post_read_OperationCode_DIAGNOSTIC",
     1,
     false,
     false,
     nullptr,
     {{"OperationCode_DIAGNOSTIC", Variant::Long(347)}}},
    {"post_write_parLinearisation", 1, false, false},
    {"post_write_MamFilterBorder", 1, false, false},
    {"reread_parDipTableSetState", 1, false, false},
    // Reset, restart, configuration flag.
    {"__VLK__ResetCCFMethod", 1, false, false},
    {"Reset_Config_changed_Flag", 1, false, false},
    {"Restart_Device", 1, false, false},
    {"send_Reset", 1, false, false},
    {"GlobalBehavior_Reseting", 1, true, false, nullptr, {{"RESETING_LOCAL", Variant::Long(1)}}},
};

enum class Fault { LostReply, CorruptChecksum, ErrorCode, LostReplyRetried, CorruptChecksumRetried };

struct FaultCase {
  Fault fault;
  const char* name;
  // The master tries a transaction once (the fault ends the send) or up to
  // three times (the fault hits one attempt only).
  bool retried;
};

constexpr FaultCase kFaults[] = {
    {Fault::LostReply, "lost reply", false},
    {Fault::CorruptChecksum, "corrupted checksum", false},
    {Fault::ErrorCode, "error response code", false},
    {Fault::LostReplyRetried, "lost reply, tried again", true},
    {Fault::CorruptChecksumRetried, "corrupted checksum, tried again", true},
};

// A device link in front of the HART link that can record the host's values
// before each send and what each reply stored.
class RecordingLink final : public refhost::IDeviceLink {
 public:
  void Use(std::shared_ptr<refhost::HartLink> link) { link_ = std::move(link); }
  refhost::TransferResult Transfer(refhost::Host& host, refhost::MethodRun& run, std::int32_t command,
                                   std::int32_t transaction) override;

  bool recording = false;
  std::vector<Values> before;                  // host values before each send
  std::vector<std::set<std::string>> changed;  // what each reply changed in the host
  Values stored;                               // values replies stored, last wins

 private:
  std::shared_ptr<refhost::HartLink> link_;
};

std::vector<std::string> VariableNames(refhost::Host& host) {
  std::vector<std::string> names;
  for (const auto& item : host.registered())
    if (item.kind == static_cast<std::int32_t>(host::ItemKind::Variable)) names.push_back(item.name);
  return names;
}

Values Snapshot(refhost::Host& host) {
  Values v;
  for (const auto& name : VariableNames(host)) v.emplace(name, host.Value(name));
  return v;
}

refhost::TransferResult RecordingLink::Transfer(refhost::Host& host, refhost::MethodRun& run, std::int32_t command,
                                                std::int32_t transaction) {
  if (!recording) return link_->Transfer(host, run, command, transaction);
  before.push_back(Snapshot(host));
  auto result = link_->Transfer(host, run, command, transaction);
  changed.emplace_back();
  for (const auto& [name, value] : Snapshot(host)) {
    if (Same(before.back().at(name), value)) continue;
    stored[name] = value;
    changed.back().insert(name);
  }
  return result;
}

// Names whose values differ, status variables left out.
std::vector<std::string> Differences(const Values& expected, const Values& actual) {
  std::vector<std::string> out;
  for (const auto& [name, value] : expected) {
    if (StatusVariables().count(name)) continue;
    auto it = actual.find(name);
    if (it == actual.end() || !Same(it->second, value)) out.push_back(name);
  }
  return out;
}

class FaultMatrix : public ::testing::TestWithParam<MethodCase> {
 protected:
  void SetUp() override {
    host_.Attach(refhost::LinkedComponent(host_.factory()));
    host_.RegisterAll();
    sim_ = std::make_shared<sim::Simulator>(sim::Description::Shared());
    sim_->set_log_capacity(sim::Simulator::kWholeLog);
    once_ = refhost::HartLink::InProcess(sim_, {}, {.polling_address = 0, .max_attempts = 1});
    retrying_ = refhost::HartLink::InProcess(sim_, {}, {.polling_address = 0, .max_attempts = hart::kMaxAttempts});
    link_ = std::make_shared<RecordingLink>();
    host_.set_link(link_);
  }

  // Start: the device unlocked at the debug level with both tables filled,
  // the case's values, the host holding the device's parameters but other
  // table points, and both masters connected.
  void Start(const MethodCase& c) {
    std::vector<std::pair<const char*, Variant>> start = {{"OperationCode", Variant::Long(736)},
                                                          {"LevelUllageMode", Variant::Long(0)}};
    start.insert(start.end(), c.start.begin(), c.start.end());
    for (const auto& [name, value] : start)
      if (sim_->description().ParameterNamed(name)) sim_->SetParameter(name, value);
    // The host holds the device's parameters, as after an upload.
    for (const auto& p : sim_->description().parameters())
      if (host_.IsVariable(p.name)) host_.SetValue(p.name, sim_->Parameter(p.name));
    for (const auto& [name, value] : start) host_.SetValue(name, value);
    for (std::size_t k = 0; k < sim::kTablePoints; ++k) {
      sim_->state().lin[k] = {0.25 * static_cast<double>(k + 1), 100.0 + 3.0 * static_cast<double>(k)};
      sim_->state().dip[k] = {0.5 * static_cast<double>(k + 1), 40.0 + 2.0 * static_cast<double>(k)};
      for (const char* table : {"StdLin", "DipTbl"}) {
        host_.SetValue(fmt::format("XValue{:02}_{}", k, table), Variant::Double(1.0 + static_cast<double>(k)));
        host_.SetValue(fmt::format("YValue{:02}_{}", k, table), Variant::Double(500.0 - static_cast<double>(k)));
      }
    }
    ASSERT_TRUE(once_->master().Connect().ok());
    ASSERT_TRUE(retrying_->master().Connect().ok());
    device_start_ = sim_->ToJson();
    host_start_ = Snapshot(host_);
  }

  // Device and host back to the start, no fault set, the log cleared.
  void Reset() {
    sim_->FromJson(device_start_);
    sim_->faults() = {};
    sim_->ClearLog();
    for (const auto& [name, value] : host_start_) host_.SetValue(name, value);
    link_->recording = false;
    link_->before.clear();
    link_->changed.clear();
    link_->stored.clear();
  }

  // The requests the device did not carry out as asked, for messages.
  std::string Refused() const {
    std::string out;
    for (const auto& e : sim_->log())
      if (e.response_code.value_or(0) != 0)
        out += fmt::format("\n  request {}: command {} [{:02X}] answered {}", e.number, e.command,
                           fmt::join(e.request, " "), *e.response_code);
    return out;
  }

  std::vector<Request> Requests() const {
    std::vector<Request> out;
    for (const auto& e : sim_->log()) out.emplace_back(e.command, e.request);
    return out;
  }

  // The device state `requests` make of the start state; request `skipped`
  // (0-based; kNone for none) is answered without being carried out.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  nlohmann::json Replay(const std::vector<Request>& requests, std::size_t skipped) {
    sim::Simulator device(sim::Description::Shared());
    device.FromJson(device_start_);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (i == skipped) {
        device.state().cold_start = false;  // every reply reports a cold start once
        continue;
      }
      device.Execute(requests[i].first, requests[i].second);
    }
    return device.ToJson();
  }

  refhost::Host host_{{.record_calls = false}};
  std::shared_ptr<sim::Simulator> sim_;
  std::shared_ptr<refhost::HartLink> once_, retrying_;
  std::shared_ptr<RecordingLink> link_;
  nlohmann::json device_start_;
  Values host_start_;
};

TEST_P(FaultMatrix, EveryFaultAtEverySend) {
  const MethodCase& c = GetParam();
  Start(c);
  ASSERT_FALSE(HasFatalFailure());

  // The host first learns what the device holds (a read that fails then
  // leaves the value a successful one would bring), then the reference run.
  Reset();
  link_->Use(once_);
  link_->recording = true;
  ASSERT_FALSE(host_.RunMethod(c.method).aborted) << "the fault-free run aborts:" << Refused();
  for (const auto& [name, value] : link_->stored) host_start_[name] = value;

  Reset();
  link_->recording = true;
  const refhost::RunResult reference = host_.RunMethod(c.method);
  ASSERT_FALSE(reference.aborted) << "the fault-free run aborts:" << Refused();
  const std::vector<Values> before = link_->before;
  const std::vector<std::set<std::string>> changed = link_->changed;
  const std::vector<Request> requests = Requests();
  const Values host_after = Snapshot(host_);
  ASSERT_EQ(requests.size(), c.sends);
  ASSERT_EQ(before.size(), c.sends);
  ASSERT_TRUE(Refused().empty()) << "the fault-free run gets refusals:" << Refused();

  const std::vector<std::string> abort_methods =
      c.abort_method ? std::vector<std::string>{c.abort_method} : std::vector<std::string>{};

  for (std::size_t p = 0; p < c.sends; ++p) {
    for (const auto& f : kFaults) {
      SCOPED_TRACE(fmt::format("{} at send {} of {} (command {})", f.name, p + 1, c.sends, requests[p].first));
      Reset();
      link_->Use(f.retried ? retrying_ : once_);
      const std::uint64_t at = sim_->requests_received() + p + 1;
      switch (f.fault) {
        case Fault::LostReply:
        case Fault::LostReplyRetried: sim_->faults().lose_reply_at = at; break;
        case Fault::CorruptChecksum:
        case Fault::CorruptChecksumRetried: sim_->faults().corrupt_checksum_at = at; break;
        case Fault::ErrorCode:
          sim_->faults().force_response_at = at;
          sim_->faults().forced_response_code = kErrorCode;
          break;
      }
      const refhost::RunResult result = host_.RunMethod(c.method);

      const bool aborts = f.fault == Fault::ErrorCode                                        ? c.response_code_aborts
                          : f.fault == Fault::LostReply || f.fault == Fault::CorruptChecksum ? c.comm_error_aborts
                                                                                             : false;
      EXPECT_EQ(result.aborted, aborts);
      EXPECT_EQ(result.abort_methods_run, aborts ? abort_methods : std::vector<std::string>{});

      // The device: the reference's requests up to where the run ended.
      std::vector<Request> expected(requests.begin(),
                                    requests.begin() + static_cast<std::ptrdiff_t>(aborts ? p + 1 : c.sends));
      if (f.retried) expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(p + 1), requests[p]);
      EXPECT_EQ(Requests(), expected);
      const std::size_t skipped = f.fault == Fault::ErrorCode ? p : kNone;
      const auto written = nlohmann::json::diff(Replay(expected, skipped), sim_->ToJson());
      EXPECT_TRUE(written.empty()) << "the device state is not what the requests make of it: " << written.dump();

      // The host: as before the failed send plus what the abort method does
      // (status 21 "INVALID", progress 0), or as after the reference run
      // without what the failed reply would have brought.
      Values expected_host = aborts ? before[p] : host_after;
      if (!aborts && !f.retried)
        for (const auto& name : changed[p]) expected_host.erase(name);
      if (aborts && c.abort_method) {
        const std::string table = std::string(c.abort_method).ends_with("StdLin") ? "StdLin" : "DipTbl";
        for (const auto& [name, code] : {std::pair{"StatusCallback_" + table, 21}, {"ProgressCallback_" + table, 0}}) {
          EXPECT_TRUE(host_.Value(name) == code) << name;
          expected_host.erase(name);
        }
      }
      const auto differ = Differences(expected_host, Snapshot(host_));
      EXPECT_TRUE(differ.empty()) << "host values differ: " << fmt::format("{}", fmt::join(differ, ", "));
      if (HasFailure()) return;  // one broken case tells enough
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, FaultMatrix, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<MethodCase>& info) {
                           return std::string(info.param.method);
                         });

// Methods not in the matrix send nothing (from a fresh host), so a method
// that starts to send cannot stay out of it unnoticed.
TEST(FaultMatrixCoverage, NoOtherMethodSends) {
  refhost::Host host({.record_calls = false});
  host.Attach(refhost::LinkedComponent(host.factory()));
  host.RegisterAll();
  auto link = std::make_shared<refhost::ScriptedLink>();
  host.set_link(link);
  std::set<std::string> covered;
  for (const auto& c : kMethods) covered.insert(c.method);
  for (const auto& item : host.registered()) {
    if (item.kind != static_cast<std::int32_t>(host::ItemKind::Method) || covered.count(item.name)) continue;
    SCOPED_TRACE(item.name);
    const auto before = link->sent().size();
    host.RunMethod(item.name);
    EXPECT_EQ(link->sent().size(), before);
  }
}

}  // namespace
}  // namespace vlk::robustness
