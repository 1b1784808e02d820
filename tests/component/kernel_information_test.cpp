/*
 * Checks the fixed answers of the kernel information component: standard menu entry names by
 * number, identity texts, the size of the icon pictures it creates, and the folder that a
 * component loaded from a library file reports. The first three tests use a directly constructed
 * object. The last opens the library named by the VLK_COMPONENT environment variable and asks the
 * objects that library creates.
 */
#include "component/kernel_information.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "refhost/refhost.h"

namespace vlk {
namespace {

TEST(KernelInformationTest, StdMenuEntries) {
  component::KernelInformation info;
  // Numbers 1 to 12 map to entries, some of them empty, and 4 and 5 share one name. Numbers 0 and
  // 13, negative numbers and both int32 limits give empty text.
  const std::pair<std::int32_t, const char*> cases[] = {
      {1, "UploadMenuDTM"},       {2, "menu_Print_Offline"},    {3, "menu_Print_Online"},
      {4, "menu_ObserveTrend"},   {5, "menu_ObserveTrend"},     {6, "__VLK__status_display"},
      {7, ""},                    {8, ""},                      {9, ""},
      {10, ""},                   {11, "menu_Simulation"},      {12, "__VLK__connection_menu"},
      {0, ""},                    {13, ""},                     {-1, ""},
      {INT32_MIN, ""},            {INT32_MAX, ""},
  };
  for (auto [id, name] : cases) EXPECT_EQ(info.StdMenuEntry(id), name) << id;
}

TEST(KernelInformationTest, IdentityTexts) {
  component::KernelInformation info;
  EXPECT_EQ(info.ManufacturerName(), "Vorlant");
  EXPECT_EQ(info.DeviceName(), "Altiro S / KLV 320 / V01.01.xx");
  EXPECT_EQ(info.DeviceDescription(), "Level (Microwave)");
  EXPECT_EQ(info.ServerName(), "VLK11_1F_0101.dll");
  EXPECT_EQ(info.GetLocalVersion(), " 1.4.188.39");
  EXPECT_FALSE(info.ServerPath().empty());
  EXPECT_EQ(info.ExternalHelpFile(), "");
  EXPECT_EQ(info.ExtMenuEntry(0), "");
  EXPECT_EQ(info.ExtMenuEntry(5), "");

  std::int32_t app = 77;
  std::string name = "n", description = "d";
  // The three output parameters are preset to 77, "n" and "d" to show the call writes none of
  // them.
  info.GetExtMenuDescription(1, app, name, description);
  EXPECT_EQ(app, 77);
  EXPECT_EQ(name, "n");
  EXPECT_EQ(description, "d");
}

TEST(KernelInformationTest, IconsAreNewPicturesOfTheStatedSizes) {
  component::KernelInformation info;
  auto a = info.ManufacturerIcon();
  auto b = info.ManufacturerIcon();
  // Each call creates a new picture, so two calls give different pointers.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->width, 32);
  EXPECT_EQ(a->height, 32);
  EXPECT_EQ(a->bits_per_pixel, 24);
  // The buffer holds 3 bytes per pixel at 24 bits: 32*32*3 = 3072 bytes, and 6912 for the 48-pixel
  // device icon.
  EXPECT_EQ(a->pixels.size(), 32u * 32 * 3);
  auto d = info.DeviceIcon();
  EXPECT_EQ(d->width, 48);
  EXPECT_EQ(d->height, 48);
  EXPECT_EQ(d->pixels.size(), 48u * 48 * 3);
}

TEST(KernelInformationTest, LoadedLibraryReportsItsOwnFolder) {
  const char* path = std::getenv("VLK_COMPONENT");
  // The test needs VLK_COMPONENT to name the component library file.
  ASSERT_NE(path, nullptr);
  auto lib = refhost::ComponentLibrary::Open(path);
  refhost::Host host;
  auto classes = lib.Create(host.factory());
  ASSERT_NE(classes.kernel_information, nullptr);
  ASSERT_NE(classes.data_model, nullptr);
  std::string p = path;
  // The expected folder is the path up to its last '/': "/a/b/lib.so" gives "/a/b".
  EXPECT_EQ(classes.kernel_information->ServerPath(), p.substr(0, p.find_last_of('/')));
  EXPECT_EQ(classes.kernel_information->StdMenuEntry(1), "UploadMenuDTM");
}

}  // namespace
}  // namespace vlk
