// Hooks the host runs by name around a download (data set into the device)
// and an upload (device into the data set): lock detection, unlocking for
// the download and restoring the former access code, and moving the
// linearisation and dip tables with status and progress reports.
#include "methods/routines.h"

namespace vlk::methods::detail {
namespace {

// Access code with which the device is unlocked for a download.
constexpr std::int32_t kDownloadAccessCode = 582;
// OperationCode values a locked device reports.
constexpr std::int32_t kWriteProtected = 57214;
constexpr std::int32_t kWhgMode = 57213;

constexpr std::int16_t kManualLinearisation = 241;
constexpr std::int16_t kTableOn = 4;

// LevelUllageMode 1 and 3 give the level in the distance unit: no
// linearisation table is in use.
bool DistanceUnitMode(std::int16_t mode) { return mode == 1 || mode == 3; }

// Aborts on communication problems, ignores device status; response codes
// abort only where `response_codes` is 1.
void AbortOnCommProblems(Body& b, std::int32_t response_codes) {
  b.SetCommStatusAction(127, 1);
  b.SetCommErrorAction(1);
  b.SetResponseCodesAction(response_codes);
  b.SetDeviceStatusAction(255, 0);
}

// Writes the linearisation table through manual linearisation; a device that
// refuses manual linearisation gets no points and the status INVALID.
void DownloadLinearisationTable(Body& b) {
  b.Report(kStdLin, kEntryPostDownload);
  const std::int16_t restore = b.IntValue("Linearisation_LOCAL") == kTableOn ? b.IntValue("Linearisation_LOCAL")
                                                                             : b.IntValue("Linearisation");
  b.WriteParam("Linearisation", kManualLinearisation, param::kLinearisation);
  b.Send(cmd::kReadIndexParameter);
  if (b.IntValue("Linearisation") != kManualLinearisation) {
    b.Report(kStdLin, kInvalid);
    return;
  }
  b.Index(param::kCustomerUnit);
  b.Save();
  b.Send(cmd::kWriteIndexParameter);
  b.TransferPoints(kStdLin, cmd::kWriteIndexParameter, Width::Int, {kStdLin.progress, kDipTbl.progress});
  b.Report(kStdLin, kPreActivate);
  b.WriteParam("Linearisation", kTableOn, param::kLinearisation);
  b.Report(kStdLin, kPostActivate);
  b.WriteParam("Linearisation", restore, param::kLinearisation);
  b.Report(kStdLin, kExitPostDownload);
  b.Long(kStdLin.progress, 0);
  b.Long(kDipTbl.progress, 0);
  b.Save();
}

// Clears the dip table, writes its points and restores the table's state and
// point handling.
void DownloadDipTable(Body& b) {
  b.Report(kDipTbl, kEntryPostDownload);
  b.Index(param::kDipTableSetState);
  b.Send(cmd::kReadIndexParameter);
  b.Index(param::kDipTablePointsHandling);
  b.Send(cmd::kReadIndexParameter);
  const std::int16_t set_state = b.IntValue("DipTableSetState");
  const std::int16_t points_handling = b.IntValue("DipTablePointsHandling");
  b.WriteParam("DipTableSetState", 0, param::kDipTableSetState);
  b.WriteParam("DipTablePointsHandling", 4, param::kDipTablePointsHandling);  // delete all points
  b.WriteParam("DipTableDeleteAllPoints", 1, param::kDipTableDeleteAllPoints);
  b.WriteParam("DipTablePointsHandling", 1, param::kDipTablePointsHandling);  // add manually
  b.TransferPoints(kDipTbl, cmd::kWriteIndexParameter, Width::Int, {kDipTbl.progress, kStdLin.progress});
  b.Report(kDipTbl, kPreActivate);
  b.WriteParam("DipTableSetState", 1, param::kDipTableSetState);
  b.Report(kDipTbl, kPostActivate);
  b.WriteParam("DipTablePointsHandling", points_handling, param::kDipTablePointsHandling);
  b.WriteParam("DipTableSetState", set_state, param::kDipTableSetState);
  b.Report(kDipTbl, kExitPostDownload);
  b.Long(kDipTbl.progress, 0);
  b.Long(kStdLin.progress, 0);
  b.Save();
}

// Status 0 and progress 0, then ENTRY_PRE_DOWNLOAD and EXIT_PRE_DOWNLOAD, each saved.
void ReportPreDownload(Body& b, const Table& table) {
  b.Long(table.status, kIdle);
  b.Long(table.progress, 0);
  b.Save();
  b.Long(table.status, kEntryPreDownload);
  b.Save();
  b.Long(table.status, kExitPreDownload);
  b.Save();
}

// Status ENTRY_POST_UPLOAD with progress 0, then EXIT_POST_UPLOAD, each saved.
void ReportPostUpload(Body& b, const Table& table) {
  b.Long(table.status, kEntryPostUpload);
  b.Long(table.progress, 0);
  b.Save();
  b.Long(table.status, kExitPostUpload);
  b.Save();
}

}  // namespace

// Tells the host whether the device is locked against a download.
void InitDownload(const Run& run) {
  Body b(run);
  b.SetDeviceStatusAction(255, 0);
  b.SetSecondaryResponseCodesAction(0);
  b.Index(param::kOperationCode);
  b.Send(cmd::kReadIndexParameter);
  if (b.LongValue("OperationCode") == kWriteProtected) {
    b.Int("__VLK__abort_process", 1);
    b.Save();
  } else if (b.LongValue("OperationCode") == kWhgMode) {
    b.Int("__VLK__abort_process", 2);
    b.Save();
  }
}

// Keeps the device's access code and linearisation, then unlocks the device.
void PreDownload(const Run& run) {
  Body b(run);
  b.Int(kStdLin.index, kStdLin.first);
  b.Int(kDipTbl.index, kDipTbl.first);
  b.Int("DownloadActive", 1);
  b.Save();
  b.SetSecondaryResponseCodesAction(0);
  b.SetCommStatusAction(127, 1);
  b.SetCommErrorAction(1);
  b.SetDeviceStatusAction(255, 0);
  b.SetResponseCodesAction(0);
  b.Copy("Linearisation_LOCAL", "Linearisation");
  b.Index(param::kOperationCode);
  b.Save();
  b.Send(cmd::kReadIndexParameter, 1);
  b.Copy("OperationCode_BACKUP", "OperationCode");
  b.Long("OperationCode", kDownloadAccessCode);
  b.Index(param::kOperationCode);
  b.Save();
  b.Send(cmd::kWriteIndexParameter, 1);
  if (DistanceUnitMode(b.IntValue("LevelUllageMode"))) return;
  ReportPreDownload(b, kStdLin);
  ReportPreDownload(b, kDipTbl);
}

// Writes both tables into the unlocked device, then gives it its former
// access code back.
void PostDownload(const Run& run) {
  Body b(run);
  AbortOnCommProblems(b, 1);
  b.Int(kStdLin.index, kStdLin.first);
  b.Int(kDipTbl.index, kDipTbl.first);
  b.Save();
  b.Index(param::kLevelUllageMode);
  b.Save();
  b.Send(cmd::kReadIndexParameter, 1);
  if (!DistanceUnitMode(b.IntValue("LevelUllageMode"))) DownloadLinearisationTable(b);
  DownloadDipTable(b);
  b.Copy("OperationCode", "OperationCode_BACKUP");
  b.Index(param::kOperationCode);
  b.Send(cmd::kWriteIndexParameter, 1);
  b.Int("DownloadActive", 0);
  b.Save();
}

// Reads both tables and the units and calibration they depend on.
void PreUpload(const Run& run) {
  Body b(run);
  b.Int(kStdLin.index, kStdLin.first);
  b.Int(kDipTbl.index, kDipTbl.first);
  AbortOnCommProblems(b, 0);
  b.Long(kStdLin.status, kIdle);
  b.Long(kStdLin.progress, 0);
  b.Long(kDipTbl.progress, 0);
  b.Save();
  b.Report(kStdLin, kEntryPreUpload);
  b.Index(param::kCustomerUnit);
  b.Send(cmd::kReadIndexParameter, 1);
  b.Save();
  b.TransferPoints(kStdLin, cmd::kReadIndexParameter, Width::Long, {kStdLin.progress, kDipTbl.progress});
  b.Report(kStdLin, kExitPreUpload);

  b.Long(kDipTbl.status, kIdle);
  b.Long(kDipTbl.progress, 0);
  b.Long(kStdLin.progress, 0);
  b.Save();
  b.Report(kDipTbl, kEntryPreUpload);
  b.Index(param::kEmptyCalibration);
  b.Send(cmd::kReadIndexParameter, 1);
  b.Save();
  b.Index(param::kDistanceUnit);
  b.Send(cmd::kReadIndexParameter, 1);
  b.Save();
  b.TransferPoints(kDipTbl, cmd::kReadIndexParameter, Width::Long, {kDipTbl.progress, kStdLin.progress});
  b.Report(kDipTbl, kExitPreUpload);
}

void PostUpload(const Run& run) {
  Body b(run);
  AbortOnCommProblems(b, 0);
  ReportPostUpload(b, kStdLin);
  ReportPostUpload(b, kDipTbl);
}

}  // namespace vlk::methods::detail
