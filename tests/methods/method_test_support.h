// Shared by the method tests: a reference host with every item registered, a
// transmitter double that answers the index-access and table commands from
// its own parameter store and records what each send carried, and readers
// of the call log.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "refhost/refhost.h"

namespace vlk::methods::testing {

using host::Variant;

// Two-digit point number: 7 -> "07".
inline std::string Point(int k) { return (k < 10 ? "0" : "") + std::to_string(k); }
inline std::string XStdLin(int k) { return "XValue" + Point(k) + "_StdLin"; }
inline std::string YStdLin(int k) { return "YValue" + Point(k) + "_StdLin"; }
inline std::string XDipTbl(int k) { return "XValue" + Point(k) + "_DipTbl"; }
inline std::string YDipTbl(int k) { return "YValue" + Point(k) + "_DipTbl"; }

inline std::int64_t Int(const Variant& v) { return v.as_int().value_or(INT64_MIN); }

// The device parameters the methods reach by index.
inline const std::map<std::int32_t, std::string>& ParameterNames() {
  static const std::map<std::int32_t, std::string> names = {
      {0, "OperationCode"},         {25, "DistanceUnit"},           {26, "CustomerUnit"},
      {35, "Reset"},                {45, "EmptyCalibration"},       {55, "Linearisation"},
      {92, "MamFilterBorder"},      {110, "StartMappingRecord"},    {126, "LevelUllageMode"},
      {246, "CustTankMap"},         {756, "DipTableSetState"},      {757, "DipTablePointsHandling"},
      {760, "DipTableStorePoint"},  {765, "DipTableDeleteAllPoints"}, {965, "DetectionWindow"},
  };
  return names;
}

// A transmitter double behind the run's sends. Command 172/173 transaction 1
// read or write the parameter selected by variable_array_index; transactions
// 10 and 11 one point of the linearisation or dip table, selected by
// Lin2index or Dip2index; 172 transactions 2 and 4 the diagnostic values.
// Sends are numbered from 0; `fail_at` loses one send's reply, `reject_at`
// answers it with a response code.
class FakeDevice final : public refhost::IDeviceLink {
 public:
  struct Sent {
    std::int32_t command;
    std::int32_t transaction;
    // Value of the selecting index variable when the request went out
    // (variable_array_index for transaction 1, Lin2index 10, Dip2index 11).
    std::int64_t index;
    // For 173: the value the request carried.
    std::optional<std::int64_t> written;
  };

  std::map<std::int32_t, Variant> parameters;  // by index
  std::set<std::int32_t> ignores_writes;       // parameters that keep their value when written
  std::map<std::string, Variant> diagnostics = {{"ActualError_DIAGNOSTIC", Variant::Long(0)},
                                                {"OperationCode_DIAGNOSTIC", Variant::Long(0)}};
  std::optional<std::size_t> fail_at;
  std::optional<std::size_t> reject_at;
  std::uint8_t reject_code = 5;

  const std::vector<Sent>& sent() const { return sent_; }
  std::vector<Sent> sent(std::int32_t command) const {
    std::vector<Sent> out;
    for (const auto& s : sent_)
      if (s.command == command) out.push_back(s);
    return out;
  }
  // Stored point values of the device.
  double x_lin[32] = {};
  double y_lin[32] = {};
  double x_dip[32] = {};
  double y_dip[32] = {};

  refhost::TransferResult Transfer(refhost::Host&, refhost::MethodRun& run, std::int32_t command,
                                   std::int32_t transaction) override {
    const std::size_t number = sent_.size();
    Sent s{command, transaction, 0, std::nullopt};
    const bool table = transaction == 10 || transaction == 11;
    if (command == 172 || command == 173) {
      s.index = Int(run.Value(transaction == 10   ? "Lin2index"
                              : transaction == 11 ? "Dip2index"
                                                  : "variable_array_index"));
    }
    if (command == 173 && transaction == 1) {
      auto it = ParameterNames().find(static_cast<std::int32_t>(s.index));
      if (it != ParameterNames().end()) s.written = Int(run.Value(it->second));
    }
    sent_.push_back(s);
    if (fail_at && *fail_at == number) return {false, 0, 0, 0};
    if (reject_at && *reject_at == number) return {true, reject_code, 0, 0};

    if (command == 172 && transaction == 1) {
      auto it = ParameterNames().find(static_cast<std::int32_t>(s.index));
      if (it != ParameterNames().end()) run.Assign(it->second, Parameter(s.index));
    } else if (command == 173 && transaction == 1) {
      if (s.written && !ignores_writes.count(static_cast<std::int32_t>(s.index)))
        parameters[static_cast<std::int32_t>(s.index)] = Variant::Long(static_cast<std::int32_t>(*s.written));
    } else if (command == 172 && transaction == 2) {
      run.Assign("ActualError_DIAGNOSTIC", diagnostics["ActualError_DIAGNOSTIC"]);
    } else if (command == 172 && transaction == 4) {
      run.Assign("OperationCode_DIAGNOSTIC", diagnostics["OperationCode_DIAGNOSTIC"]);
    } else if (table) {
      const bool lin = transaction == 10;
      const std::int64_t k = s.index - (lin ? 212 : 468);
      if (k >= 0 && k < 32) {
        double* x = lin ? x_lin : x_dip;
        double* y = lin ? y_lin : y_dip;
        const std::string xn = lin ? XStdLin(static_cast<int>(k)) : XDipTbl(static_cast<int>(k));
        const std::string yn = lin ? YStdLin(static_cast<int>(k)) : YDipTbl(static_cast<int>(k));
        if (command == 172) {
          run.Assign(xn, Variant::Double(x[k]));
          run.Assign(yn, Variant::Double(y[k]));
        } else {
          x[k] = run.Value(xn).as_double().value_or(-1);
          y[k] = run.Value(yn).as_double().value_or(-1);
        }
      }
    }
    return {};
  }

  Variant Parameter(std::int64_t index) const {
    auto it = parameters.find(static_cast<std::int32_t>(index));
    return it == parameters.end() ? Variant::Long(0) : it->second;
  }

 private:
  std::vector<Sent> sent_;
};

// A reference host with the component linked in and all items registered.
class MethodTest : public ::testing::Test {
 protected:
  MethodTest() {
    host_.Attach(refhost::LinkedComponent(host_.factory()));
    host_.RegisterAll();
    device_ = std::make_shared<FakeDevice>();
    host_.set_link(device_);
  }

  refhost::RunResult Run(const std::string& method, bool in_abort = false) {
    host_.log().clear();
    return host_.RunMethod(method, in_abort);
  }

  void Set(const std::string& name, std::int32_t value) { host_.SetValue(name, Variant::Long(value)); }
  std::int64_t Get(const std::string& name) const { return Int(host_.Value(name)); }

  // Every logged call, as `ddhost trace` lines.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& c : host_.log().calls()) out.push_back(c.Line());
    return out;
  }

  // Only the calls on the method runtime and its second view, without the
  // interface prefix: "AssignInt [\"Lin2index\",212]".
  std::vector<std::string> RuntimeCalls() {
    std::vector<std::string> out;
    for (const auto& c : host_.log().calls()) {
      for (std::string_view prefix : {"IMethodRuntime.", "IMethodRuntimeExt."}) {
        if (c.op.rfind(prefix, 0) == 0) out.push_back(c.Line().substr(prefix.size()));
      }
    }
    return out;
  }

  // Runtime calls with the abort checks left out.
  std::vector<std::string> Statements() {
    std::vector<std::string> out;
    for (auto& line : RuntimeCalls())
      if (line != "Aborted []") out.push_back(line);
    return out;
  }

  // Number of logged calls of `op` ("IMethodRuntime.SendCommandTrans").
  std::size_t Count(std::string_view op) {
    std::size_t n = 0;
    for (const auto& c : host_.log().calls()) n += c.op == op;
    return n;
  }

  refhost::Host host_;
  std::shared_ptr<FakeDevice> device_;
};

}  // namespace vlk::methods::testing
