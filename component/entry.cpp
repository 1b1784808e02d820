// The plug-in entry point: the one symbol the component library exports.
#include <exception>

#include "component/data_model.h"
#include "component/kernel_information.h"

// Returns 0 on success and 1 when either pointer is null, leaving out untouched. It returns 2 when
// construction throws a std::exception; in that case out->kernel_information may already be set
// while out->data_model is not.
extern "C" __attribute__((visibility("default"))) int vlk_create_component(vlk::host::IHostFactory* factory,
                                                                             vlk::host::ComponentClasses* out) {
  if (factory == nullptr || out == nullptr) return 1;
  try {
    out->kernel_information = std::make_shared<vlk::component::KernelInformation>();
    out->data_model = std::make_shared<vlk::component::DDDataModel>(*factory);
  } catch (const std::exception&) {
    return 2;
  }
  return 0;
}
