// Conditional attributes: reading other variables' current values and the
// device's rules for write permission, validity, ranges, display formats and
// conditional enumeration entries.
//
// Every mention of a variable reads it afresh through the kernel (a new
// ItemRef, IKernel.ResolveVariable, IVariable.Value); nothing is cached, not
// even within one expression. OR and AND evaluate every operand, left to
// right, before combining; a choice evaluates its condition and then only the
// chosen branch.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "component/context.h"
#include "host/variant.h"

namespace vlk::variables {

// Reads current values of variables for one computation.
class Reader {
 public:
  explicit Reader(const Context& ctx) : ctx_(ctx) {}

  // The current value of `name`. Throws when the kernel resolves nothing.
  host::Variant Value(std::string_view name) const;
  // One read, compared numerically with `constant`.
  bool Is(std::string_view name, std::int64_t constant) const;
  bool IsNot(std::string_view name, std::int64_t constant) const { return !Is(name, constant); }
  // `name` is c1 OR `name` is c2 OR ...: one read per constant, all of them.
  bool IsAnyOf(std::string_view name, std::initializer_list<std::int64_t> constants) const;
  // The value used directly as a condition: a nonzero number is true.
  bool IsTrue(std::string_view name) const;

  const Context& context() const { return ctx_; }

 private:
  const Context& ctx_;
};

// Rule shapes used by catalogue rows.
using Condition = bool (*)(const Reader&);
using ValueRule = host::Variant (*)(const Reader&);
using FormatRule = std::string_view (*)(const Reader&);

// AND / OR over operands already evaluated in order (a braced list is
// evaluated left to right).
bool AllOf(std::initializer_list<bool> operands);
bool AnyOf(std::initializer_list<bool> operands);

// A choice chain testing one variable value by value: the first case whose
// value equals a fresh read of `name` decides; `otherwise` when none does.
bool ChooseByValue(const Reader& r, std::string_view name,
                   std::initializer_list<std::pair<std::int64_t, bool>> cases, bool otherwise);

// Arithmetic on variants. A real operand gives a real result; integers stay
// integers while they fit a 4-byte integer; division always gives a real.
// A non-numeric operand is an error (std::invalid_argument naming it).
host::Variant Negate(const host::Variant& v);
host::Variant Multiply(const host::Variant& a, const host::Variant& b);
host::Variant Divide(const host::Variant& a, const host::Variant& b);

namespace rules {

// Unlock levels of OperationCode.
inline constexpr std::int64_t kUserCode = 347;
inline constexpr std::int64_t kServiceCode = 582;
inline constexpr std::int64_t kDebugCode = 736;
inline constexpr std::int64_t kSpecialCode = 57214;

bool UserLevel(const Reader& r);     // OperationCode is 347, 582 or 736
bool ServiceLevel(const Reader& r);  // OperationCode is 582 or 736
bool DebugLevel(const Reader& r);    // OperationCode is 736

// ---- Write permission (reading is always allowed) ----
bool UserLevelOrSpecialCode(const Reader& r);             // simulation settings
bool NotSpecialCode(const Reader& r);                     // OperationMode, AcknowledgeAlarm
bool OverspillProtectionOff(const Reader& r);             // OperationCode and its copies
bool UserLevelUnlessOverspillProtected(const Reader& r);  // tag, message, descriptor, date
bool UserLevelInCustomerUnitMode(const Reader& r);        // CustomerUnit, Linearisation
bool MaxVolumeWritable(const Reader& r);
bool CylinderVesselWritable(const Reader& r);
bool InputLevelManualWritable(const Reader& r);
bool InputVolumeWritable(const Reader& r);
bool MeasuredDistanceKLVWritable(const Reader& r);
bool DipValueWritable(const Reader& r);
bool DipTableDeletePointWritable(const Reader& r);
bool DipTableDeleteAllPointsWritable(const Reader& r);
bool TurnDownValuesWritable(const Reader& r);  // Co4mAValue, Co20mAValue
bool FixedCurrentValueWritable(const Reader& r);
bool CurrentOutputModeWritable(const Reader& r);

// ---- Validity ----
bool DecimalDisplayFormat(const Reader& r);      // SeparationCharacter, NoOfDecimalsUpTo4
bool SimulatingLevel(const Reader& r);           // SimulationValueLevel
bool SimulatingVolume(const Reader& r);          // SimulationValueVolume
bool SimulatingCurrent(const Reader& r);         // SimulationValueCurrent
bool UserSpecificAlarmOutput(const Reader& r);   // OutputOnAlarmValue
bool MaxVolumeApplies(const Reader& r);          // MaxVolume
bool HorizontalCylinder(const Reader& r);        // CylinderVessel
bool SemiAutomaticLinearisation(const Reader& r);  // InputLevelHalfAutomatic
bool InputLevelManualApplies(const Reader& r);   // InputLevelManual
bool MappingPossible(const Reader& r);           // SuppressionDistance, StartMappingRecord
bool PipeTankShape(const Reader& r);             // TubeDiameter
bool RampOnLostEcho(const Reader& r);            // RampInPercentPerMin
bool FixedCurrentMode(const Reader& r);          // FixedCurrentValue
bool CurrentTurnDownMode(const Reader& r);       // Co4mAValue, Co20mAValue
bool DipPointBeingAdded(const Reader& r);        // DipTableStorePoint
bool DipPointBeingDeleted(const Reader& r);      // DipTableDeletePoint
bool AllDipPointsBeingDeleted(const Reader& r);  // DipTableDeleteAllPoints
bool BasicSetup2Page1(const Reader& r);          // DVP_basic_setup2_1 .. _4
bool BasicSetup2Page2(const Reader& r);
bool BasicSetup2Page3(const Reader& r);
bool BasicSetup2Page4(const Reader& r);
bool DipTable1Page1(const Reader& r);            // DVP_dipTable1_1, _2
bool DipTable1Page2(const Reader& r);
bool Linearisation1Page1(const Reader& r);       // DVP_linearisation1_1 .. _4
bool Linearisation1Page2(const Reader& r);
bool Linearisation1Page3(const Reader& r);
bool Linearisation1Page4(const Reader& r);
bool TableTransferAvailable(const Reader& r);    // StatusCallback_StdLin

// ---- Conditional enumeration entries ----
bool Online(const Reader& r);  // __VLK__DTM_is_online

// ---- Ranges that follow other variables ----
host::Variant AbsMaxMessDist(const Reader& r);
host::Variant MinusAbsMaxMessDist(const Reader& r);
host::Variant AbsMaxMessDistMmInch(const Reader& r);
host::Variant EditRangeMaxSampleDist(const Reader& r);
host::Variant PHYEditRngMaxSampleDist(const Reader& r);
host::Variant TankBottomRangeMax(const Reader& r);   // RangeTankBottomDetection
host::Variant SimulationLevelMin(const Reader& r);   // SimulationValueLevel
host::Variant VolumeMax(const Reader& r);            // MaxVolume, SimulationValueVolume
host::Variant VolumeMin(const Reader& r);

// ---- Display formats that follow other variables ----
std::string_view DipTablePointFormat(const Reader& r);  // dip-table points and axes
std::string_view MeasuredValueFormat(const Reader& r);  // MeasuredValue

}  // namespace rules
}  // namespace vlk::variables
