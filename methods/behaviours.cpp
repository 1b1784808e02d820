// The device as a whole and the host's own cycles: clearing the
// configuration-changed flag, restarting the device, sending a reset code,
// returning command-like variables to rest, counting down the refresh after a
// reset, and the unit conversion table.
#include <array>

#include "methods/routines.h"

namespace vlk::methods::detail {
namespace {

// One row of the host's unit conversion table: value in the unit =
// (value in the base unit + offset) x factor; the base unit is degrees
// Celsius for temperatures and the metre for lengths.
struct UnitRow {
  std::int32_t code;
  double factor;
  double offset;
  std::string_view label;
};

// clang-format off
constexpr std::array<UnitRow, 11> kUnitTable = {{
    // Temperature
    {0,  1.0,     0.0,     "|en|°C"},
    {1,  1.8,     17.7778, "|en|°F"},
    {2,  1.0,     273.15,  "|en|K"},
    {3,  1.8,     273.15,  "|en|R"},
    // Length
    {93, 1000.0,  0.0,     "|en|mm"},
    {94, 100.0,   0.0,     "|en|cm"},
    {95, 10.0,    0.0,     "|en|dm"},
    {96, 1.0,     0.0,     "|en|m"},
    {97, 39.3701, 0.0,     "|en|inch"},
    {98, 39.3701, 0.0,     "|en|in"},
    {99, 3.28084, 0.0,     "|en|ft"},
}};
// clang-format on

constexpr std::string_view kResetCounter = "RESETING_LOCAL";
constexpr std::string_view kInvokeFunction = "__VLK__INVOKEFUNCTIONID";
// __VLK__INVOKEFUNCTIONID value that asks the host to refresh.
constexpr std::int16_t kInvokeRefresh = -2;
// Refresh cycles counted by GlobalBehavior_Static_Refresh.
constexpr std::int16_t kStaticRefreshCycles = 25;

constexpr std::int32_t kStatusBytes = 3;

// Response codes and device status are ignored.
void IgnoreResponses(Body& b) {
  b.SetResponseCodesAction(0);
  b.SetDeviceStatusAction(255, 0);
  b.SetSecondaryResponseCodesAction(0);
  b.SetSecondaryDeviceStatusAction(255, 0);
}

// Communication problems abort; response codes and device status do not.
void RefreshHandling(Body& b) {
  b.SetCommStatusAction(127, 1);
  b.SetCommErrorAction(1);
  b.SetResponseCodesAction(0);
  b.SetDeviceStatusAction(255, 0);
}

}  // namespace

// Clears the configuration-changed flag; a refusal is shown with the host's
// text for its response code.
void ResetCcfMethod(const Run& run) {
  auto status = run.ctx.factory.NewStatusBytes();
  if (!status) throw host::HostError("IHostFactory.NewStatusBytes returned nothing");
  status->Size(kStatusBytes);
  Body b(run);
  b.SetResponseCodesAction(0);
  b.SetSecondaryResponseCodesAction(0);
  b.SetDeviceStatusAction(255, 0);
  b.SetSecondaryDeviceStatusAction(255, 0);
  b.Send(cmd::kResetConfigurationChangeFlag, status);
  const std::uint8_t response_code = status->Byte(0);
  if (response_code != 0) b.DisplayResponseStatus(cmd::kResetConfigurationChangeFlag, response_code);
}

void ResetConfigChangedFlag(const Run& run) {
  Body b(run);
  b.Prompt("Do you want to reset the 'Config Changed Flag' ?");
  b.Send(cmd::kResetConfigurationChangeFlag);
}

void RestartDevice(const Run& run) {
  Body b(run);
  b.Prompt("Attention !   Device will be restarted !\r\n \r\n \r\n Loss of information possible !");
  b.Send(cmd::kPerformMasterReset);
}

// Writes the edited Reset code to the device at once.
void SendReset(const Run& run) {
  Body b(run);
  IgnoreResponses(b);
  b.Index(param::kReset);
  b.Send(cmd::kWriteIndexParameter);
  IgnoreResponses(b);
}

// The variable whose action list runs returns to its resting value 0.
void GoToKeep(const Run& run) {
  Body b(run);
  b.SetActionIntValue(0);
}

// Arms the refresh after a reset for one cycle.
void InvokeRefreshAfterReset(const Run& run) {
  Body b(run);
  b.Int(kResetCounter, 1);
  b.Save();
}

// While the refresh after a reset is armed: asks the device for its identity
// and counts down; at 0 the host is asked to refresh.
void Reseting(const Run& run) {
  Body b(run);
  RefreshHandling(b);
  if (!(b.IntValue(kResetCounter) > 0)) return;
  b.Send(cmd::kReadUniqueIdentifier);
  std::int16_t remaining = CheckedInt(b.IntValue(kResetCounter) - 1);
  if (!(remaining > 0)) {
    b.Int(kInvokeFunction, kInvokeRefresh);
    remaining = 0;
  }
  b.Int(kResetCounter, remaining);
  b.Save();
}

// Counts the host's static refresh cycles: restarts at 25, counts down, and
// at the last cycle asks the host to refresh, leaving the counter at 1.
void StaticRefresh(const Run& run) {
  Body b(run);
  RefreshHandling(b);
  const std::int16_t cycles = b.IntValue(kResetCounter);
  if (cycles > 0) {
    const std::int16_t remaining = CheckedInt(cycles - 1);
    if (remaining > 0) {
      b.Int(kResetCounter, remaining);
    } else {
      b.Int(kInvokeFunction, kInvokeRefresh);
    }
  }
  if (!(cycles > 0)) b.Int(kResetCounter, kStaticRefreshCycles);
  b.Save();
}

void InitUnitTable(const Run& run) {
  Body b(run);
  for (const UnitRow& row : kUnitTable) b.ext().DefineUnit(row.code, row.factor, row.offset, std::string(row.label), "");
}

}  // namespace vlk::methods::detail
