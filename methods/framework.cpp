// The method framework: the catalogue of the 50 methods, the attribute and
// validity routines that interpret it, and the runner of the bodies.
#include <array>
#include <stdexcept>
#include <string>

#include "methods/catalogue.h"
#include "methods/methods.h"
#include "methods/routines.h"

namespace vlk::methods {
namespace detail {
namespace {

// Label and help texts carry one segment per language, each opened by a |xx| tag; they are handed
// to the host exactly as written here.
constexpr std::string_view kResetCcfLabel = "|en|Clear Configuration Changed Flag|de|Löschen des Konfigurationsmerkers";
constexpr std::string_view kResetCcfHelp =
    "|en|Clear the Configuration Changed Flag of the device. It has to be cleared manually."
    "|de|Zurücksetzen des Konfigurationsmerkers (Configuration Changed Flag). "
    "Es muss vom Anwender manuell zurückgesetzt werden.";
// Help of give_update_notice, written before its label because that entry sets help_first; the
// body of that method does nothing else.
constexpr std::string_view kUpdateNoticeHelp =
    "Note to the operator that this information must be sent before further editing.";

// clang-format off
constexpr std::array<MethodEntry, 50> kCatalogue = {{
    {"post_read_StartMappingRecord", PostReadStartMappingRecord, {}},
    {"__VLK__ResetCCFMethod", ResetCcfMethod,
     {.locked_only = true, .label = kResetCcfLabel, .help = kResetCcfHelp, .flag = 9}},
    {"post_edit_parOperationCode_1", PostEditOperationCode1, {.label = "", .flag = 8}},
    {"__VLK__init_download", InitDownload, {.label = "", .flag = 8}},
    {"__VLK__pre_download", PreDownload, {}},
    {"__VLK__post_download", PostDownload, {}},
    {"__VLK__pre_upload", PreUpload, {}},
    {"__VLK__post_upload", PostUpload, {}},
    {"updateDisplays_parTankShape", UpdateDisplaysTankShape, {}},
    {"updateDisplays_parDipTablePointsHandling", UpdateDisplaysDipTablePointsHandling, {}},
    {"updateDisplays_parLinearisation", UpdateDisplaysLinearisation, {}},
    {"post_write_parLinearisation", PostWriteLinearisation, {}},
    {"post_read_device_type", PostReadDeviceType, {}},
    {"post_write_setTableToViewpoints", PostWriteSetTableToViewpoints, {}},
    {"post_write_NOTsetTableToViewpoints", PostWriteNotSetTableToViewpoints, {}},
    {"Reset_Config_changed_Flag", ResetConfigChangedFlag, {.label = "Reset Configuration Changed Flag"}},
    {"Restart_Device", RestartDevice, {.label = "Restart Device"}},
    {"send_Reset", SendReset, {.label = "SEND_TO_DEVICECReset", .flag = 1}},
    {"gotokeep", GoToKeep, {.label = "gotokeep"}},
    {"give_update_notice", GiveUpdateNotice, {.label = "Edit Notice", .help = kUpdateNoticeHelp, .help_first = true}},
    {"reread_parDipTableSetState", RereadDipTableSetState, {.label = ""}},
    {"post_read_CheckDistance", PostReadCheckDistance, {}},
    {"post_read_FreeDipTablePoints", PostReadFreeDipTablePoints, {}},
    {"post_read_PresMapRange", PostReadPresMapRange, {}},
    {"post_read_MeasuredLevel", PostReadMeasuredLevel, {}},
    {"post_write_MamFilterBorder", PostWriteMamFilterBorder, {}},
    {"ActualizeAccessCode", ActualizeAccessCode, {}},
    {"post_read_OperationCode_DIAGNOSTIC", PostReadOperationCodeDiagnostic, {}},
    {"post_write_CustTankMap", PostWriteCustTankMap, {}},
    {"post_edit_DistanceUnit", PostEditDistanceUnit, {.label = ""}},
    {"post_edit_LevelUllageMode", PostEditLevelUllageMode, {.label = ""}},
    {"m_CopyLocalToDevice_CustomerUnit", CopyLocalToDeviceCustomerUnit, {.label = "m_CopyLocalToDevice_CustomerUnit"}},
    {"m_CustomerUnit_CopyLocalToDevice", CustomerUnitCopyLocalToDevice, {.label = "m_CopyDeviceToLocal_CustomerUnit"}},
    {"abort_ReadTableFromDevice_StdLin", AbortReadTableFromDeviceStdLin, {.label = "abort_ReadTableFromDevice_StdLin"}},
    {"ReadTableFromDevice_StdLin", ReadTableFromDeviceStdLin, {.label = "ReadTableFromDevice_StdLin"}},
    {"abort_WriteTableToDevice_StdLin", AbortWriteTableToDeviceStdLin, {.label = "WriteTableToDevice_00"}},
    {"WriteTableToDevice_StdLin", WriteTableToDeviceStdLin, {.label = "WriteTableToDevice_StdLin"}},
    {"m_TriggerTableModified_StdLin", TriggerTableModifiedStdLin, {.label = "Trigger table modified"}},
    {"abort_ReadTableFromDevice_DipTbl", AbortReadTableFromDeviceDipTbl, {.label = "abort_ReadTableFromDevice_DipTbl"}},
    {"ReadTableFromDevice_DipTbl", ReadTableFromDeviceDipTbl, {.label = "ReadTableFromDevice_DipTbl"}},
    {"abort_WriteTableToDevice_DipTbl", AbortWriteTableToDeviceDipTbl, {.label = "WriteTableToDevice_00"}},
    {"WriteTableToDevice_DipTbl", WriteTableToDeviceDipTbl, {.label = "WriteTableToDevice_DipTbl"}},
    {"m_CopyDeviceToLocal_DistanceUnit", CopyDeviceToLocalDistanceUnit, {.label = "m_CopyDeviceToLocal_DistanceUnit"}},
    {"m_CopyLocalToDevice_DistanceUnit", CopyLocalToDeviceDistanceUnit, {.label = "m_CopyLocalToDevice_DistanceUnit"}},
    {"m_CopyLocalToDevice_DistanceUnitLin", CopyLocalToDeviceDistanceUnitLin, {.label = "m_CopyLocalToDevice_DistanceUnit"}},
    {"GlobalBehavior_InvokeRefreshAfterReset", InvokeRefreshAfterReset, {}},
    {"GlobalBehavior_Reseting", Reseting, {}},
    {"GlobalBehavior_Static_Refresh", StaticRefresh, {}},
    {"set__VLK__DTM_is_online", SetDtmIsOnline, {}},
    {"__VLK__init_unit_table", InitUnitTable, {.label = "not important", .flag = 2}},
}};
// clang-format on

const MethodEntry& Entry(std::size_t pos) {
  // Each public entry point looks its method up here first, so a bad position throws before the
  // host object is touched; for example pos 50 gives "position 50 is past the 50 methods".
  if (pos >= kCatalogue.size()) {
    throw std::out_of_range("methods: position " + std::to_string(pos) + " is past the " +
                            std::to_string(kCatalogue.size()) + " methods");
  }
  return kCatalogue[pos];
}

// The current value of a variable, read afresh through the kernel.
host::Variant ReadValue(const Context& ctx, std::string_view name) {
  // The variable is resolved by name on every call with nothing cached, so a value changed in the
  // host is seen at once; a null result becomes a HostError that names the variable.
  auto variable = ctx.kernel->ResolveVariable(NewRef(ctx.factory, name, host::ItemKind::Variable));
  if (!variable) throw host::HostError("IKernel.ResolveVariable returned nothing for '" + std::string(name) + "'");
  return variable->Value();
}

// Valid unless OperationCode holds a user unlock code (347, 582, 736); the
// code is read three times, once per comparison.
void ApplyLockedOnlyRule(const Context& ctx, host::IMethod& method) {
  // Validity is set to true first, so a method made invalid by an earlier unlock code becomes
  // valid again once OperationCode changes; for example 582 makes it invalid, while 0 leaves it
  // valid.
  method.Validity(true);
  const bool user = ReadValue(ctx, "OperationCode") == 347;
  const bool service = ReadValue(ctx, "OperationCode") == 582;
  const bool debug = ReadValue(ctx, "OperationCode") == 736;
  if (user || service || debug) method.Validity(false);
}

void SetClassFlag(host::IMethod& method, std::int32_t flag) {
  // A null flag set becomes a HostError before any flag is changed.
  auto flags = method.Classes();
  if (!flags) throw host::HostError("IMethod.Classes returned nothing");
  // All eleven flags are cleared before the one flag is set, so the method ends up in exactly the
  // class its entry names; for example flag 9 leaves only index 9 true.
  for (std::int32_t i = 0; i < kMethodClassFlags; ++i) flags->Flag(i, false);
  flags->Flag(flag, true);
}

}  // namespace

// The span views the static array, so it stays valid for the whole program and keeps registration
// order.
std::span<const MethodEntry> Catalogue() { return kCatalogue; }

}  // namespace detail

// Writes happen in a fixed order: validity, then label and help in the order the entry picks, then
// the class flag. An entry with nothing set writes nothing, while a label of "" still writes an
// empty label.
void ComputeAttrs(const Context& ctx, std::size_t pos, const host::MethodPtr& obj) {
  const detail::Attributes& a = detail::Entry(pos).attributes;
  // The help write is shared by both of its possible positions, so each call writes help at most
  // once.
  const auto help = [&] {
    if (a.help) obj->Help(std::string(*a.help));
  };
  // In the catalogue only __VLK__ResetCCFMethod sets locked_only; it gets validity, label, help
  // and flag 9, in that order.
  if (a.locked_only) detail::ApplyLockedOnlyRule(ctx, *obj);
  // For give_update_notice this yields Help and then Label "Edit Notice"; every other entry writes
  // its label first.
  if (a.help_first) help();
  if (a.label) obj->Label(std::string(*a.label));
  if (!a.help_first) help();
  if (a.flag) detail::SetClassFlag(*obj, *a.flag);
}

// Entries without locked_only leave the method's validity as the host holds it.
void ComputeValidity(const Context& ctx, std::size_t pos, const host::MethodPtr& obj) {
  if (detail::Entry(pos).attributes.locked_only) detail::ApplyLockedOnlyRule(ctx, *obj);
}

void ExecuteBody(const Context& ctx, std::size_t pos, std::string& name, host::ItemPtr& obj, host::VBool& in_abort) {
  // Run holds the caller's name, obj and in_abort by reference, so the body acts on the caller's
  // own objects.
  const detail::Run run{ctx, name, obj, in_abort};
  try {
    // Entry is called inside the try block, but only Ended is caught; out_of_range from a bad
    // position and HostError from the body reach the caller.
    detail::Entry(pos).body(run);
  } catch (const detail::Ended&) {
    // The abort sequence has run; the body ends here.
  }
}

}  // namespace vlk::methods
