// The 50 method bodies, one routine each, by family. Each begins by taking
// its runtime (constructing a Body) and then reads like its method.
#pragma once

#include "methods/body.h"

namespace vlk::methods::detail {

// Download and upload hooks (transfer_hooks.cpp).
void InitDownload(const Run& run);   // __VLK__init_download
void PreDownload(const Run& run);    // __VLK__pre_download
void PostDownload(const Run& run);   // __VLK__post_download
void PreUpload(const Run& run);      // __VLK__pre_upload
void PostUpload(const Run& run);     // __VLK__post_upload

// Linearisation and dip-table transfer, their abort methods and the edit
// counters (tables.cpp).
void ReadTableFromDeviceStdLin(const Run& run);
void AbortReadTableFromDeviceStdLin(const Run& run);
void WriteTableToDeviceStdLin(const Run& run);
void AbortWriteTableToDeviceStdLin(const Run& run);
void ReadTableFromDeviceDipTbl(const Run& run);
void AbortReadTableFromDeviceDipTbl(const Run& run);
void WriteTableToDeviceDipTbl(const Run& run);
void AbortWriteTableToDeviceDipTbl(const Run& run);
void TriggerTableModifiedStdLin(const Run& run);         // m_TriggerTableModified_StdLin
void PostWriteSetTableToViewpoints(const Run& run);      // post_write_setTableToViewpoints
void PostWriteNotSetTableToViewpoints(const Run& run);   // post_write_NOTsetTableToViewpoints

// Edit actions, unit copies and display updates (edit_actions.cpp).
void PostEditOperationCode1(const Run& run);                 // post_edit_parOperationCode_1
void UpdateDisplaysTankShape(const Run& run);                // updateDisplays_parTankShape
void UpdateDisplaysDipTablePointsHandling(const Run& run);   // updateDisplays_parDipTablePointsHandling
void UpdateDisplaysLinearisation(const Run& run);            // updateDisplays_parLinearisation
void GiveUpdateNotice(const Run& run);
void PostEditDistanceUnit(const Run& run);
void PostEditLevelUllageMode(const Run& run);
void CopyLocalToDeviceCustomerUnit(const Run& run);          // m_CopyLocalToDevice_CustomerUnit
void CustomerUnitCopyLocalToDevice(const Run& run);          // m_CustomerUnit_CopyLocalToDevice
void CopyDeviceToLocalDistanceUnit(const Run& run);          // m_CopyDeviceToLocal_DistanceUnit
void CopyLocalToDeviceDistanceUnit(const Run& run);          // m_CopyLocalToDevice_DistanceUnit
void CopyLocalToDeviceDistanceUnitLin(const Run& run);       // m_CopyLocalToDevice_DistanceUnitLin

// Post-read and post-write actions (read_write_actions.cpp).
void PostReadStartMappingRecord(const Run& run);
void PostReadDeviceType(const Run& run);
void SetDtmIsOnline(const Run& run);                         // set__VLK__DTM_is_online
void PostReadCheckDistance(const Run& run);
void PostReadFreeDipTablePoints(const Run& run);
void PostReadPresMapRange(const Run& run);
void PostReadMeasuredLevel(const Run& run);
void ActualizeAccessCode(const Run& run);
void PostReadOperationCodeDiagnostic(const Run& run);        // post_read_OperationCode_DIAGNOSTIC
void PostWriteLinearisation(const Run& run);                 // post_write_parLinearisation
void PostWriteMamFilterBorder(const Run& run);
void RereadDipTableSetState(const Run& run);                 // reread_parDipTableSetState
void PostWriteCustTankMap(const Run& run);

// Reset, restart, configuration flag and framework behaviours (behaviours.cpp).
void ResetCcfMethod(const Run& run);                         // __VLK__ResetCCFMethod
void ResetConfigChangedFlag(const Run& run);                 // Reset_Config_changed_Flag
void RestartDevice(const Run& run);                          // Restart_Device
void SendReset(const Run& run);                              // send_Reset
void GoToKeep(const Run& run);                               // gotokeep
void InvokeRefreshAfterReset(const Run& run);                // GlobalBehavior_InvokeRefreshAfterReset
void Reseting(const Run& run);                               // GlobalBehavior_Reseting
void StaticRefresh(const Run& run);                          // GlobalBehavior_Static_Refresh
void InitUnitTable(const Run& run);                          // __VLK__init_unit_table

}  // namespace vlk::methods::detail
