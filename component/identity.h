// Who the device is, and the identifiers and version facts of the component.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vlk::component::identity {

// ManufacturerName returns this text, and the CompanyName entry of kVersionStrings repeats it, so
// change both together.
inline constexpr std::string_view kManufacturer = "Vorlant";
// DeviceName returns this text, and the ProductName entry of kVersionStrings repeats it.
inline constexpr std::string_view kDevice = "Altiro S / KLV 320 / V01.01.xx";
// DeviceDescription returns this text.
inline constexpr std::string_view kDeviceDescription = "Level (Microwave)";
// The platform's name of the component file; the library built here is
// libVLK11_1F_0101.so.
inline constexpr std::string_view kServerName = "VLK11_1F_0101.dll";
// ServerName reports kServerName, not this name. ServerPath asks the dynamic loader for the loaded
// file's directory, so renaming the library file changes neither result.
inline constexpr std::string_view kLibraryFileName = "libVLK11_1F_0101.so";
// GetLocalVersion returns this exactly, leading space included. The ProductVersion entry of
// kVersionStrings holds the same four numbers without the space, and kFileVersion holds them as
// integers.
inline constexpr std::string_view kLocalVersion = " 1.4.188.39";
// While this is empty, ExternalHelpFile returns an empty string. Otherwise it returns ServerPath,
// a backslash and this name.
inline constexpr std::string_view kHelpFileName = "";
inline constexpr std::string_view kResourceString1000 = "VORLANT";

// Each of these ids is a single byte, so any value must lie in 0 to 255.
inline constexpr std::uint8_t kManufacturerId = 0x11;
inline constexpr std::uint8_t kDeviceType = 0x1F;
inline constexpr std::uint8_t kDeviceRevision = 1;
inline constexpr std::uint8_t kDescriptionRevision = 1;

// Version block.
inline constexpr std::array<std::uint16_t, 4> kFileVersion = {1, 4, 188, 39};
// Four 16-bit fields, each at most 65535.
inline constexpr std::array<std::uint16_t, 4> kProductVersion = {1, 4, 0, 188};
// Pairs a version-resource key with its text. Both views point at string literals, so they stay
// valid for the whole program.
struct VersionString {
  std::string_view key;
  std::string_view value;
};
// The 7 in the type must match the entries. An extra entry fails to compile, and a missing one
// leaves a trailing pair of empty views.
inline constexpr std::array<VersionString, 7> kVersionStrings = {{
    {"CompanyName", "Vorlant"},
    {"ProductName", "Altiro S / KLV 320 / V01.01.xx"},
    {"FileVersion", "1.04.0188"},
    {"ProductVersion", "1.4.188.39"},
    {"InternalName", "VLK11_1F_0101"},
    {"OriginalFilename", "VLK11_1F_0101.dll"},
    {"OLESelfRegister", ""},
}};

// Class, interface and library identifiers.
inline constexpr std::string_view kTypeLibraryId = "{56D9E27E-8A7C-4271-8667-89D9DE414179}";
inline constexpr std::string_view kClsidKernelInformation = "{97B59EDF-6FBD-44E1-8A04-78AB55546E2E}";
inline constexpr std::string_view kIidKernelInformationDefault = "{B908F7B3-84AD-4376-ABF2-63616C3257A0}";
inline constexpr std::string_view kClsidDDDataModel = "{5F3049E4-B7EF-4B14-AD4C-995483E3DFF8}";
inline constexpr std::string_view kIidDDDataModelDefault = "{38113696-E0D9-4269-8DFC-0A3A6491CD9B}";
inline constexpr std::string_view kIidIKernelInformation = "{4D50156D-83C6-443F-9E64-EA9E2CF0CB36}";
inline constexpr std::string_view kIidIDDDataModel = "{A2BFC9E3-753C-4753-9783-141CAB744611}";
inline constexpr std::string_view kHostComponentsLibrary = "{5E86A626-92F9-11D4-80F3-00E0291221F9}";
inline constexpr std::string_view kHostTypesLibrary = "{016E9347-5C94-11D4-80BA-00E0291221F9}";

struct InterfaceId {
  std::string_view name;
  std::string_view iid;
};
// Maps each host interface name to its identifier text. The 14 follows the same counting rule as
// kVersionStrings.
inline constexpr std::array<InterfaceId, 14> kHostInterfaces = {{
    {"IKernel", "{81E3260C-81E3-42E8-BDDA-2DF28035E89A}"},
    {"IComponentModel", "{06F7F2DA-823A-488E-BEE9-1B0CEA3A8AB8}"},
    {"ItemRefList", "{AD40BF40-83D5-4628-9DCA-40D6D81A7B55}"},
    {"IItem", "{C18E4D99-DC67-4A6D-95D3-93CC1E524FC0}"},
    {"IVariable", "{53E47713-8A46-4618-8BA4-F6BF4F85791C}"},
    {"ICommand", "{29D1D983-F0C9-427E-9A68-DB10BEBA5591}"},
    {"IMenu", "{71A9BCB3-6585-4712-9427-628AFB756EAE}"},
    {"IEditDisplay", "{21A67C18-87D8-4B3A-845B-C9CF43A9370C}"},
    {"IMethod", "{1298B72F-778F-4C42-A474-5E869F3D1ACD}"},
    {"IRefreshRelation", "{27B73E28-B221-481B-8D13-99DA6223CFC3}"},
    {"IUnitRelation", "{31036A71-7A8C-4461-8781-5820FEE01AC9}"},
    {"IWriteAsOneRelation", "{9C460D32-7875-4A39-8503-3463865B3090}"},
    {"IItemArray", "{2ED13D44-6B37-4FF8-B343-691472BFBD79}"},
    {"ICollectionItem", "{E149AA3C-CAC2-41F6-9422-A95A28C23D57}"},
}};
inline constexpr std::string_view kIidAutomationCollection = "{A4C46780-499F-101B-BB78-00AA00383CBB}";

// Host standard menu entries 1..12; other ids give the empty string.
inline constexpr std::array<std::string_view, 12> kStdMenuEntries = {
    "UploadMenuDTM",     "menu_Print_Offline", "menu_Print_Online", "menu_ObserveTrend",
    "menu_ObserveTrend", "__VLK__status_display", "", "", "", "", "menu_Simulation", "__VLK__connection_menu",
};

}  // namespace vlk::component::identity
