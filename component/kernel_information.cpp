/*
 * Answers the host's identity queries from the constants in identity.h. It draws the two icons
 * pixel by pixel into new white 24-bit pictures, and finds the component's directory by asking the
 * dynamic loader which file holds LoadIcon. Nothing is cached: each icon call redraws its picture,
 * and LoadIcon throws std::runtime_error for any group other than 100 and 101.
 */
#include "component/kernel_information.h"

#include <dlfcn.h>

#include <cmath>
#include <stdexcept>

#include "component/identity.h"

namespace vlk::component {
namespace {

// Points outside the picture are dropped, so shapes may run past the edges. Each pixel takes three
// bytes in blue, green, red order, with rows one after another, so pixel (2,1) in a 32-wide
// picture starts at (1*32+2)*3 = 102.
void Put(host::Picture& p, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  auto i = static_cast<std::size_t>((y * p.width + x) * 3);
  p.pixels[i] = b;
  p.pixels[i + 1] = g;
  p.pixels[i + 2] = r;
}

host::Picture Blank(int size) {
  host::Picture p;
  p.width = p.height = size;
  p.bits_per_pixel = 24;
  p.pixels.assign(static_cast<std::size_t>(size * size * 3), 0xFF);
  return p;
}

// The maker's emblem: a blue disc with a white V.
host::Picture Emblem() {
  host::Picture p = Blank(32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (std::hypot(x - 15.5, y - 15.5) <= 15.0) Put(p, x, y, 0x1F, 0x4E, 0x9A);
  for (int y = 8; y < 24; ++y) {
    // Each stroke steps one pixel inward every two rows. At y=8 the strokes cover x 8–10 and
    // 21–23; at y=23 (dx 7) they cover 15–17 and 14–16, so they meet at the bottom.
    int dx = (y - 8) / 2;
    for (int w = 0; w < 3; ++w) {
      Put(p, 8 + dx + w, y, 0xFF, 0xFF, 0xFF);
      Put(p, 23 - dx - w, y, 0xFF, 0xFF, 0xFF);
    }
  }
  return p;
}

// The device picture: a grey housing over a horn antenna.
host::Picture Device() {
  host::Picture p = Blank(48);
  for (int y = 4; y < 22; ++y)
    for (int x = 12; x < 36; ++x) Put(p, x, y, 0x70, 0x78, 0x80);
  for (int y = 22; y < 28; ++y)
    for (int x = 20; x < 28; ++x) Put(p, x, y, 0x40, 0x40, 0x40);
  for (int y = 28; y < 44; ++y) {
    // The horn widens by one pixel on each side every two rows, from x 20–27 at y=28 to x 13–34 at
    // y=43.
    int half = 4 + (y - 28) / 2;
    for (int x = 24 - half; x < 24 + half; ++x) Put(p, x, y, 0xB0, 0xB0, 0xB8);
  }
  return p;
}

}  // namespace

host::Picture LoadIcon(int group) {
  switch (group) {
    case 100: return Emblem();
    case 101: return Device();
    default: throw std::runtime_error("no icon resource " + std::to_string(group));
  }
}

std::shared_ptr<host::Picture> KernelInformation::ManufacturerIcon() const {
  return std::make_shared<host::Picture>(LoadIcon(100));
}
std::string KernelInformation::ManufacturerName() const { return std::string(identity::kManufacturer); }
std::shared_ptr<host::Picture> KernelInformation::DeviceIcon() const {
  return std::make_shared<host::Picture>(LoadIcon(101));
}
std::string KernelInformation::DeviceName() const { return std::string(identity::kDevice); }
std::string KernelInformation::DeviceDescription() const { return std::string(identity::kDeviceDescription); }

std::string KernelInformation::ExternalHelpFile() const {
  if (identity::kHelpFileName.empty()) return {};
  return ServerPath() + "\\" + std::string(identity::kHelpFileName);
}

std::string KernelInformation::StdMenuEntry(std::int32_t menu_id) const {
  for (std::int32_t id = 1; id <= 12; ++id)
    if (menu_id == id) return std::string(identity::kStdMenuEntries[static_cast<std::size_t>(id - 1)]);
  return {};
}

std::string KernelInformation::ExtMenuEntry(std::int32_t) const { return {}; }

void KernelInformation::GetExtMenuDescription(std::int32_t, std::int32_t&, std::string&, std::string&) const {}

std::string KernelInformation::ServerPath() const {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LoadIcon), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  auto slash = path.find_last_of('/');
  // A bare file name with no slash yields the current directory, and a file directly under the
  // root yields the root itself.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string KernelInformation::ServerName() const { return std::string(identity::kServerName); }
std::string KernelInformation::GetLocalVersion() const { return std::string(identity::kLocalVersion); }

}  // namespace vlk::component
