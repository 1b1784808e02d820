/*
 * Implements Body, the wrapper each method body uses over the host's method runtime for one run.
 * The constructor takes the runtime from the component model. Every send, response display, prompt
 * and abort request then calls Check. When the runtime reports an abort outside an abort run,
 * Check runs the registered abort methods through the component's ExecuteMethodBody and throws
 * Ended. Variable assignments, reads and status-action setters go straight to the runtime without
 * a check.
 */
#include "methods/body.h"

#include <memory>

#include "support/numeric.h"

namespace vlk::methods::detail {
namespace {

// Index and IndexLong both write this host variable, and WriteParam saves it together with the
// value before sending command 173.
constexpr std::string_view kIndexVariable = "variable_array_index";

// The host hands back an object where the contract promises one; a null
// would otherwise end the call as a crash.
template <class T>
std::shared_ptr<T> Required(std::shared_ptr<T> p, std::string_view what) {
  if (!p) throw host::HostError(std::string(what) + " returned nothing");
  return p;
}

// An entry of the runtime's abort-method list: an ItemRef.
host::ItemRefPtr AbortMethodRef(const host::CollectionPtr& list, std::int32_t index) {
  // An entry that holds no object, or an object of another type, gives null from the cast and is
  // reported with its index instead of being dereferenced.
  auto ref = std::dynamic_pointer_cast<host::ItemRef>(list->Item(index).as_object());
  if (!ref) {
    throw host::HostError("IMethodRuntime.AbortMethods: entry " + std::to_string(index) + " is not an ItemRef");
  }
  return ref;
}

}  // namespace

std::int16_t CheckedInt(std::int32_t value) {
  // Only values inside the 16-bit range are narrowed. For example, 32767 passes unchanged, while
  // 32768 or -32769 throws the overflow error.
  if (value < INT16_MIN || value > INT16_MAX) {
    // Run-time error 6 of the automation runtime.
    throw support::AutomationError(static_cast<std::int32_t>(0x800A0006u), "methods",
                                   "Overflow: " + std::to_string(value) + " is no 16-bit integer");
  }
  return static_cast<std::int16_t>(value);
}

Body::Body(const Run& run) : run_(run) {
  // Every other member goes through rt_, so a missing runtime fails here. ext_ may stay null and
  // is checked only when ext() is called.
  rt_ = Required(run.ctx.model->CreateMethodRuntime(run.obj, run.name), "IComponentModel.CreateMethodRuntime");
  ext_ = rt_->AsExt();
}

void Body::SetCommStatusAction(std::int32_t mask, std::int32_t action) { rt_->SetCommStatusAction(mask, action); }
void Body::SetDeviceStatusAction(std::int32_t mask, std::int32_t action) { rt_->SetDeviceStatusAction(mask, action); }
void Body::SetResponseCodesAction(std::int32_t action) { rt_->SetResponseCodesAction(action); }
void Body::SetCommErrorAction(std::int32_t action) { rt_->SetCommErrorAction(action); }
void Body::SetSecondaryDeviceStatusAction(std::int32_t mask, std::int32_t action) {
  rt_->SetSecondaryDeviceStatusAction(mask, action);
}
void Body::SetSecondaryResponseCodesAction(std::int32_t action) { rt_->SetSecondaryResponseCodesAction(action); }

void Body::Send(std::int32_t command) {
  rt_->SendCommand(command);
  Check();
}

void Body::Send(std::int32_t command, std::int32_t transaction) {
  rt_->SendCommandTrans(command, transaction);
  Check();
}

void Body::Send(std::int32_t command, const host::StatusBytesPtr& status) {
  rt_->Send(command, status);
  Check();
}

void Body::DisplayResponseStatus(std::int32_t command, std::uint8_t code) {
  rt_->DisplayResponseStatus(command, code);
  Check();
}

void Body::Prompt(const std::string& text) {
  // Each prompt gets a fresh, empty collection from the factory.
  rt_->PreparePrompt(Required(factory().NewCollection(), "IHostFactory.NewCollection"));
  rt_->Acknowledge(text, 0);
  Check();
}

void Body::Abort() {
  rt_->Abort();
  Check();
}

void Body::Int(std::string_view name, std::int16_t value) { rt_->AssignInt(std::string(name), value); }
void Body::Long(std::string_view name, std::int32_t value) { rt_->AssignLong(std::string(name), value); }

void Body::Assign(std::string_view name, std::int32_t value, Width width) {
  switch (width) {
    // The Int width narrows through CheckedInt, so a value past 32767 throws instead of being
    // assigned. The Long width passes the 32-bit value through.
    case Width::Int: Int(name, CheckedInt(value)); return;
    case Width::Long: Long(name, value); return;
  }
}

void Body::Copy(std::string_view destination, std::string_view source) {
  rt_->AssignVariable(std::string(destination), std::string(source));
}

std::int16_t Body::IntValue(std::string_view name) { return rt_->IntValue(std::string(name)); }
std::int32_t Body::LongValue(std::string_view name) { return rt_->LongValue(std::string(name)); }
void Body::SetActionIntValue(std::int16_t value) { rt_->SetActionIntValue(value); }
void Body::Save() { rt_->SaveValues(); }
void Body::AddAbortMethod(std::string_view method) { rt_->AddAbortMethod(std::string(method)); }

void Body::Index(std::int16_t parameter) { Int(kIndexVariable, parameter); }
void Body::IndexLong(std::int32_t parameter) { Long(kIndexVariable, parameter); }

void Body::WriteParam(std::string_view variable, std::int16_t value, std::int16_t parameter) {
  Int(variable, value);
  Index(parameter);
  Save();
  Send(cmd::kWriteIndexParameter);
}

void Body::Report(const Table& table, Status code) {
  Long(table.status, code);
  Save();
}

void Body::TransferPoints(const Table& table, std::int32_t command, Width width,
                          std::initializer_list<std::string_view> progress) {
  // For kStdLin, first is 212, so i runs 212..243. For kDipTbl, i runs 468..499. An aborted Send
  // throws Ended and leaves the remaining points unsent.
  for (std::int32_t i = table.first; i < table.first + kTablePoints; ++i) {
    Int(table.index, CheckedInt(i));
    Send(command, table.transaction);
    // This gives point numbers 1..32. For example, with first 212 and i 212, the value is 212 -
    // 211 = 1.
    for (std::string_view variable : progress) Assign(variable, i - (table.first - 1), width);
    Save();
  }
}

host::IMethodRuntimeExt& Body::ext() { return *Required(ext_, "IMethodRuntime.AsExt"); }

// After each send, prompt and abort request: an aborted run ends here unless
// it is itself an abort run, which always carries on.
void Body::Check() {
  // Abort runs are exempt, so an abort method that sends commands runs to its end and never starts
  // a nested abort sequence.
  if (rt_->Aborted() && run_.in_abort == host::kVFalse) {
    RunAbortSequence();
    throw Ended{};
  }
}

// Runs the registered abort methods in registration order, each through the
// component's own ExecuteMethodBody with the same kernel, model and Obj and
// InAbort true, then resolves each registered method once more.
void Body::RunAbortSequence() {
  const Context& ctx = run_.ctx;
  const auto methods = Required(rt_->AbortMethods(), "IMethodRuntime.AbortMethods");
  const std::int32_t count = methods->Count();
  for (std::int32_t i = 0; i < count; ++i) {
    const auto ref = AbortMethodRef(methods, i);
    // Each entry must be found in the model's item table before it runs. A missing entry throws
    // HostError and stops the remaining abort methods.
    Required(Required(ctx.model->Items(), "IComponentModel.Items")->Find(ref), "IItemTable.Find")->AsMethod();
    std::string name = ref->Name();
    host::VBool in_abort = host::kVTrue;
    // InAbort is true here, so the Checks inside the abort method never start another sequence.
    ctx.self.ExecuteMethodBody(ctx.kernel, ctx.model, name, run_.obj, in_abort);
  }
  // The list is fetched again after every abort method has run, so the resolution pass covers the
  // list as it stands at that point.
  const auto again = Required(rt_->AbortMethods(), "IMethodRuntime.AbortMethods");
  const std::int32_t resolved = again->Count();
  for (std::int32_t i = 0; i < resolved; ++i) ctx.kernel->ResolveMethod(AbortMethodRef(again, i));
}

}  // namespace vlk::methods::detail
