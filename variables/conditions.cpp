/*
 * Evaluates conditions over named device variables. Reader resolves each name through the host
 * kernel and compares or tests its value, and free helpers combine booleans or pick a result by a
 * variable's value. The arithmetic helpers negate, multiply and divide host variants, keeping an
 * integer kind where the result fits and falling back to Double. The rules namespace builds on
 * these: unlock levels from OperationCode, write permissions, validity and menu-page predicates,
 * unit-dependent range bounds and printf-style display formats. Rules read variables afresh on
 * every call, and a name that does not resolve makes Value throw HostError.
 */
#include "variables/conditions.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace vlk::variables {

// ---- Reading values ----

host::Variant Reader::Value(std::string_view name) const {
  // A fresh reference is built from the name on every call and no result is kept, so each check
  // sees the kernel's current value.
  auto ref = NewRef(ctx_.factory, name, host::ItemKind::Variable);
  auto var = ctx_.kernel->ResolveVariable(ref);
  // An unresolved name is an error rather than a false condition, so callers of any rule must be
  // ready for HostError.
  if (!var) throw host::HostError("variable " + std::string(name) + " did not resolve");
  return var->Value();
}

bool Reader::Is(std::string_view name, std::int64_t constant) const { return Value(name) == constant; }

bool Reader::IsAnyOf(std::string_view name, std::initializer_list<std::int64_t> constants) const {
  bool any = false;
  // Is comes before the || so short-circuiting never skips a read; with {0, 2} and a value of 0,
  // both comparisons still run.
  for (std::int64_t c : constants) any = Is(name, c) || any;  // every read happens
  return any;
}

bool Reader::IsTrue(std::string_view name) const {
  // A value that does not convert to a number counts as false, as does 0; 0.5 is true.
  auto v = Value(name).as_double();
  return v && *v != 0;
}

// The operands are evaluated before the call, so every variable named in the list has already been
// read; an empty list gives true.
bool AllOf(std::initializer_list<bool> operands) {
  for (bool b : operands)
    if (!b) return false;
  return true;
}

// An empty list gives false.
bool AnyOf(std::initializer_list<bool> operands) {
  for (bool b : operands)
    if (b) return true;
  return false;
}

bool ChooseByValue(const Reader& r, std::string_view name,
                   std::initializer_list<std::pair<std::int64_t, bool>> cases, bool otherwise) {
  // Cases are tested in list order and the first match wins, one read per case; TankShape 3 is
  // read four times before it matches in BasicSetup2Page1.
  for (const auto& [value, result] : cases)
    if (r.Is(name, value)) return result;
  return otherwise;
}

// ---- Arithmetic on variants ----

namespace {

// Rejects non-numeric variants with invalid_argument naming the operation, which also guards the
// as_int dereferences below.
double Number(const host::Variant& v, const char* operation) {
  auto d = v.as_double();
  if (!d) throw std::invalid_argument(std::string(operation) + ": operand is not a number");
  return *d;
}

// Only the Double kind counts as real; every other numeric kind takes the integer path.
bool IsReal(const host::Variant& v) { return v.kind() == host::Variant::Kind::Double; }

// An integer result in the narrowest of Integer and Long that holds it and is
// at least as wide as the operands; a real when no integer holds it.
host::Variant IntegerResult(std::int64_t value, const host::Variant& a, const host::Variant& b) {
  // A Long operand keeps the result at Long or wider. For example, Integer 300 times Integer 200
  // gives 60000, which is past 32767, so the result is Long 60000.
  const bool wide = a.kind() == host::Variant::Kind::Long || b.kind() == host::Variant::Kind::Long;
  if (!wide && value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max())
    return host::Variant::Integer(static_cast<std::int16_t>(value));
  if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
    return host::Variant::Long(static_cast<std::int32_t>(value));
  return host::Variant::Double(static_cast<double>(value));
}

}  // namespace

host::Variant Negate(const host::Variant& v) {
  const double d = Number(v, "negation");
  if (IsReal(v)) return host::Variant::Double(-d);
  // An Integer whose negation leaves the 16-bit range comes back as Long; a Double stays Double.
  return IntegerResult(-*v.as_int(), v, v);
}

host::Variant Multiply(const host::Variant& a, const host::Variant& b) {
  const double x = Number(a, "multiplication");
  const double y = Number(b, "multiplication");
  if (IsReal(a) || IsReal(b)) return host::Variant::Double(x * y);
  return IntegerResult(*a.as_int() * *b.as_int(), a, b);
}

host::Variant Divide(const host::Variant& a, const host::Variant& b) {
  const double x = Number(a, "division");
  const double y = Number(b, "division");
  // A zero divisor throws domain_error instead of yielding infinity. The quotient is always
  // Double, even for two integers: Integer -2000 divided by 25.4 gives about -78.74.
  if (y == 0) throw std::domain_error("division: divisor is zero");
  return host::Variant::Double(x / y);
}

namespace rules {
namespace {

// Literal variants of each kind. The kind chosen decides whether Multiply keeps an integer result.
host::Variant I2(std::int16_t v) { return host::Variant::Integer(v); }
host::Variant I4(std::int32_t v) { return host::Variant::Long(v); }
host::Variant R8(double v) { return host::Variant::Double(v); }

// LevelUllageMode shows level or ullage in the customer unit (0 or 2).
bool CustomerUnitMode(const Reader& r) { return r.IsAnyOf("LevelUllageMode", {0, 2}); }

}  // namespace

// ---- Unlock levels ----

bool UserLevel(const Reader& r) { return r.IsAnyOf("OperationCode", {kUserCode, kServiceCode, kDebugCode}); }
// The higher codes are included in each lower level, so the debug code unlocks everything the
// service and user codes do.
bool ServiceLevel(const Reader& r) { return r.IsAnyOf("OperationCode", {kServiceCode, kDebugCode}); }
bool DebugLevel(const Reader& r) { return r.Is("OperationCode", kDebugCode); }

// ---- Write permission ----

bool UserLevelOrSpecialCode(const Reader& r) { return AnyOf({UserLevel(r), r.Is("OperationCode", kSpecialCode)}); }

bool NotSpecialCode(const Reader& r) { return r.IsNot("OperationCode", kSpecialCode); }

// True for any OperationMode other than 1, the value UserLevelUnlessOverspillProtected treats as
// overspill protection.
bool OverspillProtectionOff(const Reader& r) { return r.IsNot("OperationMode", 1); }

// A choice: under overspill protection (german WHG) the unlock code is not
// even consulted.
bool UserLevelUnlessOverspillProtected(const Reader& r) {
  if (r.Is("OperationMode", 1)) return false;
  return UserLevel(r);
}

// Both operands are read even when the first is false.
bool UserLevelInCustomerUnitMode(const Reader& r) { return AllOf({UserLevel(r), CustomerUnitMode(r)}); }

bool MaxVolumeWritable(const Reader& r) {
  // Also writable at Linearisation 243, although MaxVolumeApplies only accepts 0 and 245.
  return AllOf({UserLevel(r), CustomerUnitMode(r), r.IsAnyOf("Linearisation", {0, 243, 245})});
}

bool CylinderVesselWritable(const Reader& r) {
  return AllOf({UserLevel(r), CustomerUnitMode(r), r.Is("Linearisation", 245)});
}

bool InputLevelManualWritable(const Reader& r) {
  return AllOf({UserLevel(r), CustomerUnitMode(r), r.Is("Linearisation", 241)});
}

bool InputVolumeWritable(const Reader& r) {
  return AllOf({UserLevel(r), CustomerUnitMode(r), r.IsAnyOf("Linearisation", {241, 242})});
}

// DipTablePointsHandling gates the dip-table writes: 1 allows the measured distance, 1 or 2 the
// dip value, 3 deleting one point and 4 deleting all points.
bool MeasuredDistanceKLVWritable(const Reader& r) {
  return AllOf({UserLevel(r), r.Is("DipTablePointsHandling", 1)});
}

bool DipValueWritable(const Reader& r) { return AllOf({UserLevel(r), r.IsAnyOf("DipTablePointsHandling", {1, 2})}); }

bool DipTableDeletePointWritable(const Reader& r) {
  return AllOf({UserLevel(r), r.Is("DipTablePointsHandling", 3)});
}

bool DipTableDeleteAllPointsWritable(const Reader& r) {
  return AllOf({UserLevel(r), r.Is("DipTablePointsHandling", 4)});
}

// CurrentOutputMode 1 is the turn-down mode and 2 the fixed-current mode, matching
// CurrentTurnDownMode and FixedCurrentMode below.
bool TurnDownValuesWritable(const Reader& r) { return AllOf({UserLevel(r), r.Is("CurrentOutputMode", 1)}); }

bool FixedCurrentValueWritable(const Reader& r) { return AllOf({UserLevel(r), r.Is("CurrentOutputMode", 2)}); }

// The output mode can be written only while polling_address is 0.
bool CurrentOutputModeWritable(const Reader& r) { return AllOf({UserLevel(r), r.Is("polling_address", 0)}); }

// ---- Validity ----

bool DecimalDisplayFormat(const Reader& r) { return r.Is("FormatDisplayDec16inch", 0); }
// SimulationWithCurrent 1, 2 and 3 select level, volume and current simulation, so at most one of
// these three holds.
bool SimulatingLevel(const Reader& r) { return r.Is("SimulationWithCurrent", 1); }
bool SimulatingVolume(const Reader& r) { return r.Is("SimulationWithCurrent", 2); }
bool SimulatingCurrent(const Reader& r) { return r.Is("SimulationWithCurrent", 3); }
bool UserSpecificAlarmOutput(const Reader& r) { return r.Is("CurOutputOnAlarm", 253); }
bool MaxVolumeApplies(const Reader& r) { return r.IsAnyOf("Linearisation", {0, 245}); }
bool HorizontalCylinder(const Reader& r) { return r.Is("Linearisation", 245); }
bool SemiAutomaticLinearisation(const Reader& r) { return r.Is("Linearisation", 242); }
// Linearisation values 0, 245, 241, 4 and 243 qualify; 242 (semi-automatic) does not.
bool InputLevelManualApplies(const Reader& r) { return r.IsAnyOf("Linearisation", {0, 245, 241, 4, 243}); }
bool MappingPossible(const Reader& r) { return r.IsAnyOf("CheckDistance", {0, 1, 241}); }
bool PipeTankShape(const Reader& r) { return r.IsAnyOf("TankShape", {2, 3}); }
bool RampOnLostEcho(const Reader& r) { return r.Is("ReactionLostEcho", 2); }
bool FixedCurrentMode(const Reader& r) { return r.Is("CurrentOutputMode", 2); }
bool CurrentTurnDownMode(const Reader& r) { return r.Is("CurrentOutputMode", 1); }
bool DipPointBeingAdded(const Reader& r) { return r.IsAnyOf("DipTablePointsHandling", {1, 2}); }
bool DipPointBeingDeleted(const Reader& r) { return r.Is("DipTablePointsHandling", 3); }
bool AllDipPointsBeingDeleted(const Reader& r) { return r.Is("DipTablePointsHandling", 4); }

// The pages of the basic-setup menu follow the tank shape, tested value by
// value: page 1 for a dome ceiling and any unlisted shape, page 2 for 1 and
// the sphere, page 3 for bypass and stilling well, page 4 for a flat ceiling.
bool BasicSetup2Page1(const Reader& r) {
  // TankShape 3 makes only Page3 true; an unlisted value such as 7 makes only Page1 true through
  // the otherwise result.
  return ChooseByValue(r, "TankShape", {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false}}, true);
}
bool BasicSetup2Page2(const Reader& r) {
  return ChooseByValue(r, "TankShape", {{0, false}, {1, true}, {2, false}, {3, false}, {4, false}, {5, true}}, false);
}
bool BasicSetup2Page3(const Reader& r) {
  return ChooseByValue(r, "TankShape", {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {5, false}}, false);
}
bool BasicSetup2Page4(const Reader& r) {
  return ChooseByValue(r, "TankShape", {{0, false}, {1, false}, {2, false}, {3, false}, {4, true}, {5, false}}, false);
}

// Dip-table page 1 unless points are being added (page 2) or all are being
// deleted (neither page).
bool DipTable1Page1(const Reader& r) {
  // Handling 3 (delete one point) and any unlisted value show page 1 through the otherwise result;
  // 4 shows neither page.
  return ChooseByValue(r, "DipTablePointsHandling", {{1, false}, {2, false}, {4, false}}, true);
}
bool DipTable1Page2(const Reader& r) {
  return ChooseByValue(r, "DipTablePointsHandling", {{1, true}, {2, true}, {4, false}}, false);
}

// Linearisation pages: 4 horizontal cylinder, 2 manual or table, 3
// semi-automatic, 1 otherwise.
bool Linearisation1Page1(const Reader& r) {
  // Linearisation 4 selects page 2 like 241, while 243 or 0 falls through to page 1.
  return ChooseByValue(r, "Linearisation", {{245, false}, {241, false}, {242, false}, {4, false}}, true);
}
bool Linearisation1Page2(const Reader& r) {
  return ChooseByValue(r, "Linearisation", {{245, false}, {241, true}, {242, false}, {4, true}}, false);
}
bool Linearisation1Page3(const Reader& r) {
  return ChooseByValue(r, "Linearisation", {{245, false}, {241, false}, {242, true}, {4, false}}, false);
}
bool Linearisation1Page4(const Reader& r) {
  return ChooseByValue(r, "Linearisation", {{245, true}, {241, false}, {242, false}, {4, false}}, false);
}

// Online tests the __VLK__DTM_is_online flag with IsTrue, so a non-numeric flag counts as offline;
// both operands are always read.
bool TableTransferAvailable(const Reader& r) { return AnyOf({Online(r), CustomerUnitMode(r)}); }

// ---- Conditional enumeration entries ----

bool Online(const Reader& r) { return r.IsTrue("__VLK__DTM_is_online"); }

// ---- Ranges ----

host::Variant AbsMaxMessDist(const Reader& r) { return r.Value("AbsMaxMessDist"); }
// Negate keeps the kind where it can, so an Integer bound stays Integer and a Double stays Double.
host::Variant MinusAbsMaxMessDist(const Reader& r) { return Negate(r.Value("AbsMaxMessDist")); }
host::Variant AbsMaxMessDistMmInch(const Reader& r) { return r.Value("AbsMaxMessDistMmInch"); }
host::Variant EditRangeMaxSampleDist(const Reader& r) { return r.Value("EditRangeMaxSampleDist"); }
host::Variant PHYEditRngMaxSampleDist(const Reader& r) { return r.Value("PHYEditRngMaxSampleDist"); }

// The largest sample distance is held in metres; the tank-bottom range is
// entered in mm for metres and in inches for feet.
host::Variant TankBottomRangeMax(const Reader& r) {
  const host::Variant unit = r.Value("DistanceUnit");
  // A Double of 20.0 with unit 45 gives 20000.0; an Integer 20 with unit 44 gives Integer 240. Any
  // other unit returns the value unscaled.
  if (unit == 45) return Multiply(r.Value("PHYEditRngMaxSampleDist"), I2(1000));
  if (unit == 44) return Multiply(r.Value("PHYEditRngMaxSampleDist"), I2(12));
  return r.Value("PHYEditRngMaxSampleDist");
}

// Two metres below the reference point, in the current length unit.
host::Variant SimulationLevelMin(const Reader& r) {
  const host::Variant unit = r.Value("DistanceUnit");
  // Unit 49 gives Integer -2000, unit 47 about -78.74, unit 44 about -6.56, and any other unit
  // Integer -2.
  if (unit == 49) return I2(-2000);
  if (unit == 47) return Divide(I2(-2000), R8(25.4));
  if (unit == 44) return Divide(I2(-2000), R8(304.8));
  return I2(-2);
}

// 999.999 m in the customer unit; 999999 for every other unit.
host::Variant VolumeMax(const Reader& r) {
  const host::Variant unit = r.Value("CustomerUnit");
  // The test is on CustomerUnit, not DistanceUnit. Units 45 and 44 give Double bounds, while 47
  // and the default give Long bounds.
  if (unit == 45) return R8(999.999);
  if (unit == 44) return R8(3280.84);
  if (unit == 47) return I4(39370);
  return I4(999999);
}

// Long 999999 negates to Long -999999, and 999.999 becomes -999.999 as a Double.
host::Variant VolumeMin(const Reader& r) { return Negate(VolumeMax(r)); }

// ---- Display formats ----

std::string_view DipTablePointFormat(const Reader& r) {
  // DistanceUnit 49 gives one decimal, 47 gives two, and every other unit gives three.
  if (r.Is("DistanceUnit", 49)) return "5.1f";
  if (r.Is("DistanceUnit", 47)) return "5.2f";
  return "5.3f";
}

std::string_view MeasuredValueFormat(const Reader& r) {
  // The variable is read once per test until a match. Any value outside 0 to 4 returns "%G".
  if (r.Is("NoOfDecimalsUpTo4", 0)) return "8.0f";
  if (r.Is("NoOfDecimalsUpTo4", 1)) return "8.1f";
  if (r.Is("NoOfDecimalsUpTo4", 2)) return "8.2f";
  if (r.Is("NoOfDecimalsUpTo4", 3)) return "8.3f";
  if (r.Is("NoOfDecimalsUpTo4", 4)) return "8.4f";
  return "%G";
}

}  // namespace rules
}  // namespace vlk::variables
