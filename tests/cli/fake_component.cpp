// A small component plug-in for the command-line tests: one variable
// ("Known"), one method ("ask") whose body prompts, and a variable routine
// that makes the host fail (it resolves a variable nobody registered).
#include <memory>

#include "host/component.h"
#include "tests/refhost/fake_model.h"

namespace {

using namespace vlk;

// Supplies a fixed identity: names and paths are constants, both icons are null, and menu entries
// are empty strings.
class Information final : public host::IKernelInformation {
 public:
  std::shared_ptr<host::Picture> ManufacturerIcon() const override { return nullptr; }
  std::string ManufacturerName() const override { return "Test maker"; }
  std::shared_ptr<host::Picture> DeviceIcon() const override { return nullptr; }
  std::string DeviceName() const override { return "Test device"; }
  std::string DeviceDescription() const override { return "For tests"; }
  std::string ExternalHelpFile() const override { return {}; }
  std::string StdMenuEntry(std::int32_t) const override { return {}; }
  std::string ExtMenuEntry(std::int32_t) const override { return {}; }
  // Leaves all three output parameters as the caller passed them.
  void GetExtMenuDescription(std::int32_t, std::int32_t&, std::string&, std::string&) const override {}
  std::string ServerPath() const override { return "/test"; }
  std::string ServerName() const override { return "test.so"; }
  std::string GetLocalVersion() const override { return " 0.0"; }
};

}  // namespace

// The C linkage and default visibility keep this entry point's name unmangled and exported from
// the shared library. It fills `out` with the data model and identity and always returns 0.
extern "C" __attribute__((visibility("default"))) int vlk_create_component(host::IHostFactory* factory,
                                                                           host::ComponentClasses* out) {
  auto model = std::make_shared<refhost::testing::FakeDataModel>();
  // Registers only "Known". The lambda holds the raw factory pointer, so the factory must outlive
  // the model.
  model->init_variables = [factory](const host::ComponentModelPtr& m, const host::ItemRefListPtr&,
                                    const host::ItemRefListPtr&) {
    refhost::testing::RegisterItem(*factory, m, "Known", host::ItemKind::Variable);
  };
  // The label is set for every name before the check, which is why a trace of "Broken" begins with
  // it. Only "Broken" goes on to resolve the never-registered "Unregistered".
  model->var_attrs = [factory](const host::KernelPtr& kernel, const host::ComponentModelPtr&, const std::string& name,
                               host::VariablePtr& obj) {
    obj->Label("before the failure");
    if (name != "Broken") return;
    auto ref = factory->NewItemRef();
    ref->Init("Unregistered", 0);
    kernel->ResolveVariable(ref);
  };
  // Acts only for "ask". Whether the prompt was aborted decides the value written to "Known": 1 if
  // aborted, otherwise 2.
  model->body = [](const host::KernelPtr&, const host::ComponentModelPtr& m, std::string& name, host::ItemPtr& obj,
                   host::VBool&) {
    if (name != "ask") return;
    auto rt = m->CreateMethodRuntime(obj, name);
    rt->Acknowledge("Go on?", 0);
    rt->AssignInt("Known", rt->Aborted() ? 1 : 2);
  };
  out->data_model = model;
  out->kernel_information = std::make_shared<Information>();
  return 0;
}
