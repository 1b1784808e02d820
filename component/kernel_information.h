// KernelInformation: who the device is, where the component's file lies, and
// which menus stand behind the host's standard menu entries. No state; no
// host operation is called.
#pragma once

#include "host/component.h"

namespace vlk::component {

class KernelInformation final : public host::IKernelInformation {
 public:
  std::shared_ptr<host::Picture> ManufacturerIcon() const override;
  std::string ManufacturerName() const override;
  std::shared_ptr<host::Picture> DeviceIcon() const override;
  std::string DeviceName() const override;
  std::string DeviceDescription() const override;
  std::string ExternalHelpFile() const override;
  std::string StdMenuEntry(std::int32_t menu_id) const override;
  std::string ExtMenuEntry(std::int32_t index) const override;
  void GetExtMenuDescription(std::int32_t index, std::int32_t& application_id, std::string& name,
                             std::string& description) const override;
  std::string ServerPath() const override;
  std::string ServerName() const override;
  std::string GetLocalVersion() const override;
};

// The icon resources: group 100 (32 x 32, the maker's emblem) and group 101
// (48 x 48, the device picture), 24 bits per pixel, drawn anew on every call.
host::Picture LoadIcon(int group);

}  // namespace vlk::component
