// Actions after the user edits a value in the host: the entered access code,
// unit copies between the device's unit variables and the table views,
// dependent settings of the level/ullage mode, and re-reads of display
// variables. None of them talks to the device.
#include "methods/routines.h"

namespace vlk::methods::detail {
namespace {

// CustomerUnit entry "%".
constexpr std::int16_t kPercent = 57;
// Linearisation entry "linear".
constexpr std::int16_t kLinear = 0;

// Offline editing only: while the host is connected the device keeps its own
// dependent settings.
bool Online(Body& b) { return b.IntValue("__VLK__DTM_is_online") != 0; }

// LevelUllageMode 0 and 2 give the level in the customer unit.
bool CustomerUnitMode(std::int16_t mode) { return mode == 0 || mode == 2; }

// Reads display variables for the host's sake; the values are not used.
void Touch(Body& b, std::initializer_list<std::string_view> variables) {
  for (std::string_view variable : variables) b.IntValue(variable);
}

// One copy and one save.
void CopyAndSave(const Run& run, std::string_view destination, std::string_view source) {
  Body b(run);
  b.Copy(destination, source);
  b.Save();
}

}  // namespace

// The entered code goes to OperationCode; the entry field returns to 0.
void PostEditOperationCode1(const Run& run) {
  Body b(run);
  b.Copy("OperationCode", "OperationCode_1");
  b.Long("OperationCode_1", 0);
  b.Save();
}

void UpdateDisplaysTankShape(const Run& run) {
  Body b(run);
  Touch(b, {"DVP_basic_setup2_1", "DVP_basic_setup2_2", "DVP_basic_setup2_3", "DVP_basic_setup2_4"});
}

void UpdateDisplaysDipTablePointsHandling(const Run& run) {
  Body b(run);
  Touch(b, {"DVP_dipTable1_1", "DVP_dipTable1_2"});
}

void UpdateDisplaysLinearisation(const Run& run) {
  Body b(run);
  Touch(b, {"DVP_linearisation1_1", "DVP_linearisation1_4", "DVP_linearisation1_2", "DVP_linearisation1_3"});
}

// Its help text is its whole effect.
void GiveUpdateNotice(const Run& run) { [[maybe_unused]] Body b(run); }

// Offline, in a distance-unit mode the customer unit follows the distance unit.
void PostEditDistanceUnit(const Run& run) {
  Body b(run);
  if (Online(b)) return;
  if (CustomerUnitMode(b.IntValue("LevelUllageMode"))) return;
  b.Copy("CustomerUnit", "DistanceUnit");
  b.Save();
}

// Offline, a new mode resets the customer unit (distance unit or %) and the
// linearisation.
void PostEditLevelUllageMode(const Run& run) {
  Body b(run);
  if (Online(b)) return;
  if (!CustomerUnitMode(b.IntValue("LevelUllageMode"))) {
    b.Copy("CustomerUnit", "DistanceUnit");
  } else {
    b.Int("CustomerUnit", kPercent);
  }
  b.Int("Linearisation", kLinear);
  b.Save();
}

void CopyLocalToDeviceCustomerUnit(const Run& run) { CopyAndSave(run, "CustomerUnit", "LocalCustomerUnit_StdLin"); }
void CustomerUnitCopyLocalToDevice(const Run& run) { CopyAndSave(run, "LocalCustomerUnit_StdLin", "CustomerUnit"); }

void CopyDeviceToLocalDistanceUnit(const Run& run) {
  Body b(run);
  b.Copy("LocalDistanceUnit_DipTbl", "DistanceUnit");
  b.Copy("LocalDistanceUnit_LinTbl", "DistanceUnit");
  b.Save();
}

void CopyLocalToDeviceDistanceUnit(const Run& run) { CopyAndSave(run, "DistanceUnit", "LocalDistanceUnit_DipTbl"); }
void CopyLocalToDeviceDistanceUnitLin(const Run& run) { CopyAndSave(run, "DistanceUnit", "LocalDistanceUnit_LinTbl"); }

}  // namespace vlk::methods::detail
