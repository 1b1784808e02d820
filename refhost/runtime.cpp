// Method runs: the runtime a body works through, sends through the device
// link, status handling, prompts and the scripted link.
#include <cmath>
#include <stdexcept>

#include "refhost/host_impl.h"

namespace vlk::refhost {

TransferResult ScriptedLink::Transfer(Host&, MethodRun& run, std::int32_t command, std::int32_t transaction) {
  const Step& step = next_ < script_.size() ? script_[next_++] : default_;
  sent_.push_back(Sent{command, transaction});
  for (const auto& [name, value] : step.values) run.Assign(name, value);
  return step.result;
}

namespace detail {

RuntimeObject::RuntimeObject(CorePtr core, Host::Impl& impl, std::string method, host::ItemPtr context, RunState* run)
    : Recorded(core),
      impl_(impl),
      method_(std::move(method)),
      context_(std::move(context)),
      run_(run),
      abort_methods_(std::make_shared<CollectionObject>(core)),
      ext_(core, impl) {}

void RuntimeObject::SetCommStatusAction(std::int32_t mask, std::int32_t action) {
  Rec("SetCommStatusAction", mask, action);
  handling_.comm_status_mask = mask;
  handling_.comm_status_action = action;
}
void RuntimeObject::SetDeviceStatusAction(std::int32_t mask, std::int32_t action) {
  Rec("SetDeviceStatusAction", mask, action);
  handling_.device_status_mask = mask;
  handling_.device_status_action = action;
}
void RuntimeObject::SetResponseCodesAction(std::int32_t action) {
  Rec("SetResponseCodesAction", action);
  handling_.response_codes_action = action;
}
void RuntimeObject::SetCommErrorAction(std::int32_t action) {
  Rec("SetCommErrorAction", action);
  handling_.comm_error_action = action;
}
void RuntimeObject::SetSecondaryDeviceStatusAction(std::int32_t mask, std::int32_t action) {
  Rec("SetSecondaryDeviceStatusAction", mask, action);
  handling_.secondary_device_status_mask = mask;
  handling_.secondary_device_status_action = action;
}
void RuntimeObject::SetSecondaryResponseCodesAction(std::int32_t action) {
  Rec("SetSecondaryResponseCodesAction", action);
  handling_.secondary_response_codes_action = action;
}

// Carries out one send and judges its outcome by the status handling.
// Returns the response code, or -1 when no valid reply came back.
std::int32_t RuntimeObject::Transfer(std::int32_t command, std::int32_t transaction, StatusBytesObject* status) {
  // Stopped from outside: not sent, and the run aborts. Abort methods (the
  // run's method stands aborted) still send.
  const bool in_abort_path = run_ && run_->main && run_->main->aborted();
  if (!aborted_ && !in_abort_path && impl_.stop_check && impl_.stop_check()) {
    aborted_ = true;
    return -1;
  }
  TransferResult r = impl_.self.Transfer(*this, command, transaction);
  if (status) {
    auto& bytes = status->bytes();
    bytes[0] = r.response_code;
    bytes[1] = r.device_status;
    bytes[2] = r.comm_status;
  }
  if (!r.transferred) {
    if (handling_.comm_error_action == 1) aborted_ = true;
    return -1;
  }
  // Response codes are judged alike for now, warnings (8) included.
  if ((r.comm_status & handling_.comm_status_mask) != 0 && handling_.comm_status_action == 1) aborted_ = true;
  if ((r.device_status & handling_.device_status_mask) != 0 && handling_.device_status_action == 1) aborted_ = true;
  if (r.response_code != 0 && handling_.response_codes_action == 1) aborted_ = true;
  return r.response_code;
}

std::int32_t RuntimeObject::SendCommand(std::int32_t command) {
  Rec("SendCommand", command);
  // Commands with several transactions (172, 173) use transaction 1; a
  // command with one transaction has number 0.
  return Transfer(command, command == 172 || command == 173 ? 1 : 0, nullptr);
}

std::int32_t RuntimeObject::SendCommandTrans(std::int32_t command, std::int32_t transaction) {
  Rec("SendCommandTrans", command, transaction);
  return Transfer(command, transaction, nullptr);
}

std::int32_t RuntimeObject::Send(std::int32_t command, const host::StatusBytesPtr& status) {
  Rec("Send", command, status);
  auto* own = dynamic_cast<StatusBytesObject*>(status.get());
  if (!own) Fail("Send", status ? "status buffer of another host" : "null status buffer");
  if (own->bytes().size() < 3)
    Fail("Send", "status buffer holds " + std::to_string(own->bytes().size()) + " bytes, 3 are needed");
  return Transfer(command, command == 172 || command == 173 ? 1 : 0, own);
}

bool RuntimeObject::Aborted() const {
  Rec("Aborted");
  return aborted_;
}

bool RuntimeObject::AddAbortMethod(const std::string& method) {
  Rec("AddAbortMethod", method);
  if (!impl_.table->find(method, static_cast<std::int32_t>(host::ItemKind::Method)))
    Fail("AddAbortMethod", "no method named '" + method + "' is registered");
  abort_methods_->push_back(
      host::Variant::Object(MakeRef(core_, method, static_cast<std::int32_t>(host::ItemKind::Method))));
  return true;
}

host::CollectionPtr RuntimeObject::AbortMethods() {
  Rec("AbortMethods");
  return abort_methods_;
}

void RuntimeObject::Abort() {
  Rec("Abort");
  aborted_ = true;
}

void RuntimeObject::PreparePrompt(const host::CollectionPtr& variables) {
  Rec("PreparePrompt", variables);
}

std::int32_t RuntimeObject::Acknowledge(const std::string& text, std::int32_t variables) {
  Rec("Acknowledge", text, variables);
  if (run_) run_->result.prompts.push_back(text);
  bool acknowledged = impl_.prompt_handler ? impl_.prompt_handler(text) : true;
  if (!acknowledged) aborted_ = true;
  return acknowledged ? 0 : 1;
}

void RuntimeObject::DisplayResponseStatus(std::int32_t command, std::uint8_t code) {
  Rec("DisplayResponseStatus", command, code);
  if (run_) run_->result.response_statuses.emplace_back(command, code);
}

host::Variant RuntimeObject::Value(const std::string& name) const {
  auto it = pending_.find(name);
  if (it != pending_.end()) return it->second;
  return impl_.self.Value(name);
}

void RuntimeObject::Assign(const std::string& name, const host::Variant& value) {
  if (!impl_.self.IsVariable(name))
    throw host::HostError("method run " + method_ + ": no variable named '" + name + "' is registered");
  pending_[name] = value;
}

bool RuntimeObject::AssignInt(const std::string& name, std::int16_t value) {
  Rec("AssignInt", name, value);
  Assign(name, host::Variant::Integer(value));
  return true;
}

bool RuntimeObject::AssignLong(const std::string& name, std::int32_t value) {
  Rec("AssignLong", name, value);
  Assign(name, host::Variant::Long(value));
  return true;
}

bool RuntimeObject::AssignVariable(const std::string& destination, const std::string& source) {
  Rec("AssignVariable", destination, source);
  Assign(destination, Value(source));
  return true;
}

std::int64_t RuntimeObject::Integer(const std::string& name, std::string_view op) const {
  host::Variant v = Value(name);
  if (auto d = v.as_double(); d && v.kind() == host::Variant::Kind::Double) {
    // Truncated toward zero; a value no integer can hold is an error.
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18)
      Fail(op, "the value of '" + name + "' is no finite number in integer range");
  }
  auto i = v.as_int();
  if (!i) Fail(op, "'" + name + "' holds no number");
  return *i;
}

// Integers wider than the result keep their low bits (two's complement), as a
// 16- or 32-bit register would: 57213 reads back as -8323 through IntValue.
std::int16_t RuntimeObject::IntValue(const std::string& name) {
  Rec("IntValue", name);
  return static_cast<std::int16_t>(Integer(name, "IntValue"));
}

std::int32_t RuntimeObject::LongValue(const std::string& name) {
  Rec("LongValue", name);
  return static_cast<std::int32_t>(Integer(name, "LongValue"));
}

// The host acting on its own edit, not a method's assignment: the value goes
// into the host at once and stays, saved or not; a value the run had
// assigned to the variable and not saved gives way to it.
std::int16_t RuntimeObject::SetActionIntValue(std::int16_t value) {
  Rec("SetActionIntValue", value);
  if (!action_variable_.empty()) {
    impl_.self.SetValue(action_variable_, host::Variant::Integer(value));
    pending_.erase(action_variable_);
  }
  return value;
}

std::int32_t RuntimeObject::SaveValues() {
  Rec("SaveValues");
  auto count = static_cast<std::int32_t>(pending_.size());
  for (auto& [name, value] : pending_) {
    impl_.self.SetValue(name, value);
    if (run_) run_->result.saved[name] = value;
  }
  pending_.clear();
  return count;
}

host::MethodRuntimeExtPtr RuntimeObject::AsExt() {
  Rec("AsExt");
  return host::MethodRuntimeExtPtr(shared_from_this(), &ext_);
}

void RuntimeObject::Ext::DefineUnit(std::int32_t code, double factor, double offset, const std::string& label,
                                    const std::string& text) {
  Rec("DefineUnit", code, factor, offset, label, text);
  impl_.DefineUnit(UnitRow{code, factor, offset, label, text});
}

}  // namespace detail

std::shared_ptr<detail::RuntimeObject> Host::Impl::NewRuntime(const host::ItemPtr& obj, const std::string& name) {
  auto rt = std::make_shared<detail::RuntimeObject>(core, *this, name, obj, run);
  if (run) {
    if (!run->main) {
      run->main = rt;
      rt->set_action_variable(run->action_variable);
    } else if (run->main->aborted()) {
      // A runtime made while the run's method stands aborted serves one of
      // its abort methods.
      run->result.abort_methods_run.push_back(name);
    }
    run->runtimes.push_back(rt);
  }
  return rt;
}

TransferResult Host::Transfer(MethodRun& run, std::int32_t command, std::int32_t transaction) {
  // While the link works, the live variables show the run's pending values.
  auto& core = *impl_->core;
  auto* previous = core.transfer_values;
  if (auto* own = dynamic_cast<detail::RuntimeObject*>(&run)) core.transfer_values = &own->pending();
  struct Restore {
    Core& core;
    const std::unordered_map<std::string, host::Variant>* previous;
    ~Restore() { core.transfer_values = previous; }
  } restore{core, previous};
  return impl_->link->Transfer(*this, run, command, transaction);
}

RunResult Host::RunMethod(const std::string& name, bool in_abort) {
  return RunMethod(name, in_abort, std::string());
}

RunResult Host::RunMethod(const std::string& name, bool in_abort, const std::string& action_variable) {
  auto& dm = data_model();
  if (!action_variable.empty() && !IsVariable(action_variable))
    throw host::HostError("RunMethod: no variable named '" + action_variable + "' is registered");
  detail::RunState state;
  state.action_variable = action_variable;
  struct Scope {
    Impl& impl;
    detail::RunState& state;
    detail::RunState* previous;
    ~Scope() {
      // The run is over: whatever was assigned and not saved is dropped.
      for (auto& rt : state.runtimes) rt->End();
      impl.run = previous;
    }
  } scope{*impl_, state, impl_->run};
  impl_->run = &state;

  // The run's context: a fresh method object carrying the method's reference.
  auto context = std::make_shared<MethodObject>(impl_->core);
  context->set_reference(MakeRef(impl_->core, name, static_cast<std::int32_t>(host::ItemKind::Method)));
  host::ItemPtr obj = context->item();
  std::string method = name;
  host::VBool flag = in_abort ? host::kVTrue : host::kVFalse;
  dm.ExecuteMethodBody(impl_->kernel, impl_->model, method, obj, flag);
  state.result.aborted = state.main && state.main->aborted();
  return state.result;
}

}  // namespace vlk::refhost
