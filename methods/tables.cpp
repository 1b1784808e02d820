// Reading and writing the linearisation table (StdLin) and the dip table
// (DipTbl), the abort methods that mark an interrupted transfer invalid, and
// the counters of table edits.
#include "methods/routines.h"

namespace vlk::methods::detail {
namespace {

constexpr std::int16_t kManualLinearisation = 241;
constexpr std::int16_t kTableOn = 4;

// A transfer aborts on communication problems and ignores device status;
// writes (response_codes 1) also abort on any non-zero response code.
void TransferHandling(Body& b, std::int32_t response_codes) {
  b.SetCommStatusAction(127, 1);
  b.SetCommStatusAction(255, 1);
  b.SetCommErrorAction(1);
  b.SetResponseCodesAction(response_codes);
  b.SetDeviceStatusAction(255, 0);
}

// Writing the linearisation table needs a user unlock code; OperationCode is
// read once per code.
bool UserUnlocked(Body& b) {
  const bool user = b.LongValue("OperationCode") == 347;
  const bool service = b.LongValue("OperationCode") == 582;
  const bool debug = b.LongValue("OperationCode") == 736;
  return user || service || debug;
}

// INVALID with progress 0, for a transfer that did not complete.
void MarkInvalid(const Run& run, const Table& table, Width width) {
  Body b(run);
  b.Assign(table.status, kInvalid, width);
  b.Assign(table.progress, 0, width);
  b.Save();
}

// Counts one more edit of the dip table when a point was stored or deleted.
void CountDipTableEdit(Body& b) {
  const bool stored = b.IntValue("DipTableStorePoint") > 0;
  const bool deleted = b.IntValue("DipTableDeletePoint") > 0;
  const bool cleared = b.IntValue("DipTableDeleteAllPoints") > 0;
  if (stored || deleted || cleared) {
    b.Int("LocalTableModified_DipTbl", CheckedInt(b.IntValue("LocalTableModified_DipTbl") + 1));
    b.Save();
  }
}

void RereadDipTableState(Body& b) {
  b.Index(param::kDipTableSetState);
  b.Send(cmd::kReadIndexParameter, 1);
}

}  // namespace

void ReadTableFromDeviceStdLin(const Run& run) {
  Body b(run);
  b.Int(kStdLin.index, kStdLin.first);
  TransferHandling(b, 0);
  b.Long(kStdLin.progress, 0);
  b.Report(kStdLin, kIdle);
  b.Report(kStdLin, kEntryReadTable);
  b.AddAbortMethod("abort_ReadTableFromDevice_StdLin");
  b.Index(param::kCustomerUnit);
  b.Send(cmd::kReadIndexParameter, 1);
  b.Save();
  b.Copy("LocalCustomerUnit_StdLin", "CustomerUnit");
  b.Save();
  b.TransferPoints(kStdLin, cmd::kReadIndexParameter, Width::Long, {kStdLin.progress});
  b.Long(kStdLin.status, kExitReadTable);
  b.Long(kStdLin.progress, 0);
  b.Save();
}

void ReadTableFromDeviceDipTbl(const Run& run) {
  Body b(run);
  b.Int(kDipTbl.index, kDipTbl.first);
  TransferHandling(b, 0);
  b.Int(kDipTbl.status, kIdle);
  b.Int(kDipTbl.progress, 0);
  b.Save();
  b.Int(kDipTbl.status, kEntryReadTable);
  b.Save();
  b.AddAbortMethod("abort_ReadTableFromDevice_DipTbl");
  b.Index(param::kEmptyCalibration);
  b.Send(cmd::kReadIndexParameter, 1);
  b.Save();
  b.Index(param::kDistanceUnit);
  b.Send(cmd::kReadIndexParameter, 1);
  b.Save();
  b.TransferPoints(kDipTbl, cmd::kReadIndexParameter, Width::Long, {kDipTbl.progress});
  b.Long(kDipTbl.status, kExitReadTable);
  b.Long(kDipTbl.progress, 0);
  b.Save();
}

// Writes the linearisation table through manual linearisation and activates
// it; the level is switched to its customer-unit mode first.
void WriteTableToDeviceStdLin(const Run& run) {
  Body b(run);
  b.Int(kStdLin.index, kStdLin.first);
  TransferHandling(b, 1);
  b.Copy("CustomerUnit_BUFFER", "CustomerUnit");
  // Refused before anything is reported, and before the abort method exists.
  if (!UserUnlocked(b)) b.Abort();
  b.Int(kStdLin.status, kIdle);
  b.Int(kStdLin.progress, 0);
  b.Save();
  b.Int(kStdLin.status, kEntryWriteTable);
  b.Save();
  b.AddAbortMethod("abort_WriteTableToDevice_StdLin");

  b.Index(param::kLevelUllageMode);
  b.Save();
  b.Send(cmd::kReadIndexParameter, 1);
  if (b.IntValue("LevelUllageMode") == 1) b.Int("LevelUllageMode", 0);  // level DU -> level CU
  if (b.IntValue("LevelUllageMode") == 3) b.Int("LevelUllageMode", 2);  // ullage DU -> ullage CU
  b.Index(param::kLevelUllageMode);
  b.Save();
  b.Send(cmd::kWriteIndexParameter, 1);

  b.WriteParam("Linearisation", kManualLinearisation, param::kLinearisation);
  b.Send(cmd::kReadIndexParameter);
  if (b.IntValue("Linearisation") != kManualLinearisation) {
    b.Report(kStdLin, kInvalid);
    return;
  }
  b.Copy("CustomerUnit", "CustomerUnit_BUFFER");
  b.Index(param::kCustomerUnit);
  b.Save();
  b.Send(cmd::kWriteIndexParameter);
  b.TransferPoints(kStdLin, cmd::kWriteIndexParameter, Width::Int, {kStdLin.progress});

  b.Report(kStdLin, kPreActivate);
  b.WriteParam("Linearisation", kTableOn, param::kLinearisation);
  b.Report(kStdLin, kPostActivate);
  b.Report(kStdLin, kExitWriteTable);
  b.Long(kStdLin.progress, 0);
  b.Save();
}

// Clears the dip table (the delete-all write goes out twice), writes its
// points and switches the table on.
void WriteTableToDeviceDipTbl(const Run& run) {
  Body b(run);
  b.Int(kDipTbl.index, kDipTbl.first);
  TransferHandling(b, 1);
  b.Int(kDipTbl.status, kIdle);
  b.Int(kDipTbl.progress, 0);
  b.Save();
  b.Int(kDipTbl.status, kEntryWriteTable);
  b.Save();
  b.AddAbortMethod("abort_WriteTableToDevice_DipTbl");

  b.WriteParam("DipTableSetState", 0, param::kDipTableSetState);                // table off
  b.WriteParam("DipTableDeleteAllPoints", 1, param::kDipTableDeleteAllPoints);  // yes
  b.WriteParam("DipTableDeleteAllPoints", 1, param::kDipTableDeleteAllPoints);
  b.WriteParam("DipTablePointsHandling", 1, param::kDipTablePointsHandling);    // add manually
  b.TransferPoints(kDipTbl, cmd::kWriteIndexParameter, Width::Int, {kDipTbl.progress});

  b.Report(kDipTbl, kPreActivate);
  b.WriteParam("DipTableSetState", 1, param::kDipTableSetState);              // table on
  b.WriteParam("DipTablePointsHandling", 0, param::kDipTablePointsHandling);  // view points
  b.Report(kDipTbl, kPostActivate);
  b.Report(kDipTbl, kExitWriteTable);
  b.Long(kDipTbl.progress, 0);
  b.Save();
}

void AbortReadTableFromDeviceStdLin(const Run& run) { MarkInvalid(run, kStdLin, Width::Long); }
void AbortWriteTableToDeviceStdLin(const Run& run) { MarkInvalid(run, kStdLin, Width::Int); }
void AbortReadTableFromDeviceDipTbl(const Run& run) { MarkInvalid(run, kDipTbl, Width::Long); }
void AbortWriteTableToDeviceDipTbl(const Run& run) { MarkInvalid(run, kDipTbl, Width::Int); }

// Counts edits of the linearisation table; after 255 the counter starts over
// at 0.
void TriggerTableModifiedStdLin(const Run& run) {
  Body b(run);
  const std::int16_t edits = b.IntValue("LocalTableModified_StdLin");
  b.Int("LocalTableModified_StdLin", edits == 255 ? std::int16_t{0} : CheckedInt(edits + 1));
  b.Save();
}

// After a point was deleted: the device goes back to viewing points and its
// table state is read again.
void PostWriteSetTableToViewpoints(const Run& run) {
  Body b(run);
  CountDipTableEdit(b);
  b.WriteParam("DipTablePointsHandling", 0, param::kDipTablePointsHandling);
  RereadDipTableState(b);
}

// After a point was stored: the point handling stays as it is.
void PostWriteNotSetTableToViewpoints(const Run& run) {
  Body b(run);
  CountDipTableEdit(b);
  RereadDipTableState(b);
}

}  // namespace vlk::methods::detail
