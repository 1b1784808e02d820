// Shared test fixture: a reference host with the linked component registered,
// and helpers that compute a variable into a fresh record, read the record
// back and count host calls.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "component/context.h"
#include "refhost/objects.h"
#include "refhost/refhost.h"
#include "variables/conditions.h"

namespace vlk::variables::testing {

class VariablesTest : public ::testing::Test {
 protected:
  VariablesTest() {
    host_.Attach(refhost::LinkedComponent(host_.factory()));
    host_.RegisterAll();
    host_.log().clear();
  }

  // A fresh record, as the host makes it.
  std::shared_ptr<refhost::VariableObject> NewRecord() {
    return std::dynamic_pointer_cast<refhost::VariableObject>(host_.factory().NewVariable());
  }

  // ComputeVarAttrs of `name` into `record` (a fresh one when null); the log
  // holds only this call's host operations.
  std::shared_ptr<refhost::VariableObject> Compute(const std::string& name,
                                                   std::shared_ptr<refhost::VariableObject> record = nullptr) {
    if (!record) record = NewRecord();
    host::VariablePtr obj = record;
    host_.log().clear();
    host_.data_model().ComputeVarAttrs(host_.kernel(), host_.model(), name, obj);
    EXPECT_EQ(obj, record) << name << ": the record handed back is not the one given";
    computed_.push_back(record);
    return record;
  }

  bool Validity(const std::string& name, std::shared_ptr<refhost::VariableObject> record = nullptr) {
    if (!record) record = NewRecord();
    host::VariablePtr obj = record;
    host_.log().clear();
    return host_.data_model().ComputeVarValidity(host_.kernel(), host_.model(), name, obj) != host::kVFalse;
  }

  void Set(const std::string& name, host::Variant value) { host_.SetValue(name, std::move(value)); }
  void Set(const std::string& name, std::int32_t value) { host_.SetValue(name, host::Variant::Long(value)); }

  // Lines of the calls made since the last clear, e.g. "IVariable.Label [\"x\"]".
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& c : host_.log().calls()) out.push_back(c.Line());
    return out;
  }
  // Calls of operation `op` ("IVariable.Handling").
  std::vector<refhost::Call> CallsOf(std::string_view op) {
    std::vector<refhost::Call> out;
    for (const auto& c : host_.log().calls())
      if (c.op == op) out.push_back(c);
    return out;
  }
  // How often the variable `name` was resolved through the kernel.
  int Reads(const std::string& name) {
    int n = 0;
    for (const auto& c : CallsOf("IKernel.ResolveVariable"))
      if (c.args.size() == 1 && c.args[0].is_array() && c.args[0][0] == name) ++n;
    return n;
  }

  // A context for calling rules directly, as the component's routines do.
  Context MakeContext() { return Context{kernel_, model_, host_.factory(), host_.data_model()}; }

  refhost::Host host_;
  // Records computed by this test, kept alive for references into them.
  std::vector<std::shared_ptr<refhost::VariableObject>> computed_;
  host::KernelPtr kernel_ = host_.kernel();
  host::ComponentModelPtr model_ = host_.model();
};

// The whole record as data, for comparing two computations.
nlohmann::json Snapshot(const refhost::VariableObject& v);

}  // namespace vlk::variables::testing
