// Actions after the host has read a variable from the device or written one
// to it: fetching the value that the first one made stale (a parameter the
// device changes by itself after a write, or a diagnostic value belonging to
// the one just read), and two local flags. These use the status handling the
// host gives the run and register no abort methods.
#include "methods/routines.h"

namespace vlk::methods::detail {
namespace {

// Transactions of command 172 besides the index access.
constexpr std::int32_t kReadActualError = 2;     // ActualError_DIAGNOSTIC
constexpr std::int32_t kReadOperationCode = 4;   // OperationCode_DIAGNOSTIC

// variable_array_index := parameter (Int); SendCommandTrans(172, 1).
void ReadParam(Body& b, std::int16_t parameter) {
  b.Index(parameter);
  b.Send(cmd::kReadIndexParameter, 1);
}

// variable_array_index := parameter (Int); SendCommand(172): the value the
// host has just written, read back.
void ReadBack(const Run& run, std::int16_t parameter) {
  Body b(run);
  b.Index(parameter);
  b.Send(cmd::kReadIndexParameter);
}

}  // namespace

// A started mapping record reports its errors.
void PostReadStartMappingRecord(const Run& run) {
  Body b(run);
  if (b.IntValue("StartMappingRecord") == 0) return;
  b.Send(cmd::kReadIndexParameter, kReadActualError);
}

void PostReadDeviceType(const Run& run) {
  Body b(run);
  b.Send(cmd::kReadIndexParameter, kReadActualError);
}

// The device answered its identity: the host is connected.
void SetDtmIsOnline(const Run& run) {
  Body b(run);
  b.Int("__VLK__DTM_is_online", 1);
  b.Save();
}

// While a mapping record runs, its state is read again.
void PostReadCheckDistance(const Run& run) {
  Body b(run);
  if (!(b.IntValue("StartMappingRecord") > 0)) return;
  b.IndexLong(param::kStartMappingRecord);
  b.Send(cmd::kReadIndexParameter, 1);
}

// While a dip-table point is being stored, its state is read again.
void PostReadFreeDipTablePoints(const Run& run) {
  Body b(run);
  if (!(b.IntValue("DipTableStorePoint") > 0)) return;
  ReadParam(b, param::kDipTableStorePoint);
}

// A customer tank map being reset, or written and not yet read back, is read
// again.
void PostReadPresMapRange(const Run& run) {
  Body b(run);
  const bool settled = !(b.IntValue("CustTankMap") > 1);
  const bool written = b.IntValue("Activating_CustTankMap") != 0;
  if (settled && !written) return;
  b.Int("Activating_CustTankMap", 0);
  b.Save();
  ReadParam(b, param::kCustTankMap);
}

// A detection window being reset is read again.
void PostReadMeasuredLevel(const Run& run) {
  Body b(run);
  if (!(b.IntValue("DetectionWindow") > 1)) return;
  ReadParam(b, param::kDetectionWindow);
}

void ActualizeAccessCode(const Run& run) {
  Body b(run);
  b.Send(cmd::kReadIndexParameter, kReadOperationCode);
}

// When the diagnostic copy of the access code differs, the code is read again.
void PostReadOperationCodeDiagnostic(const Run& run) {
  Body b(run);
  const std::int32_t diagnostic = b.LongValue("OperationCode_DIAGNOSTIC");
  const std::int32_t current = b.LongValue("OperationCode");
  if (diagnostic == current) return;
  b.IndexLong(param::kOperationCode);
  b.Send(cmd::kReadIndexParameter, 1);
}

void PostWriteLinearisation(const Run& run) { ReadBack(run, param::kLinearisation); }
void PostWriteMamFilterBorder(const Run& run) { ReadBack(run, param::kMamFilterBorder); }

void RereadDipTableSetState(const Run& run) {
  Body b(run);
  ReadParam(b, param::kDipTableSetState);
}

// The map just written stays pending until PresMapRange is read.
void PostWriteCustTankMap(const Run& run) {
  Body b(run);
  b.Int("Activating_CustTankMap", 1);
  b.Save();
}

}  // namespace vlk::methods::detail
