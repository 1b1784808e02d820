// The device's conditional rules, evaluated against host states, and how they
// read values: afresh each time, every operand of AND and OR, only the chosen
// branch of a choice.
#include <cmath>

#include "component/registry.h"
#include "tests/variables/fixture.h"
#include "variables/catalogue.h"

namespace vlk::variables::testing {
namespace {

using State = std::vector<std::pair<std::string, std::int32_t>>;

class Conditions : public VariablesTest {
 protected:
  // Sets each pair in list order. Only the named variables change; all others keep whatever an
  // earlier call left them at.
  void Apply(const State& state) {
    for (const auto& [name, value] : state) Set(name, value);
  }
  // Builds the scoped-trace text as "name=value " pairs. An empty state gives an empty string.
  std::string Describe(const State& state) {
    std::string s;
    for (const auto& [name, value] : state) s += name + "=" + std::to_string(value) + " ";
    return s;
  }
  // Builds a fresh context for each call, so a rule sees the variable values set just before.
  // Clearing the host log first makes the read and call counts checked afterwards cover this one
  // evaluation alone.
  bool Evaluate(Condition rule) {
    const Context ctx = MakeContext();
    host_.log().clear();
    return rule(Reader(ctx));
  }
  // Same as the condition overload, for rules that yield a value. Overload resolution on the
  // rule's type picks which one runs.
  host::Variant Evaluate(ValueRule rule) {
    const Context ctx = MakeContext();
    host_.log().clear();
    return rule(Reader(ctx));
  }
  // Same as the other overloads, for rules that yield a display format. The result is turned into
  // a std::string so it compares directly with the expected format text.
  std::string Evaluate(FormatRule rule) {
    const Context ctx = MakeContext();
    host_.log().clear();
    return std::string(rule(Reader(ctx)));
  }

  // One row of a condition table: the rule's printable name and pointer, the variables to set, and
  // the expected truth value. RULE fills the first two fields at once.
  struct Case {
    const char* rule_name;
    Condition rule;
    State state;
    bool expected;
  };
  // Only OperationCode is reset before each case. Any other variable a case omits keeps the value
  // an earlier case set. A case whose outcome depends on such a variable must therefore name it,
  // or be placed where the carried-over value is the one intended.
  void Check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      // Names the rule and its state, so a failing expectation points at the exact row.
      SCOPED_TRACE(std::string(c.rule_name) + " with " + Describe(c.state));
      Set("OperationCode", 0);  // every case starts locked
      Apply(c.state);
      EXPECT_EQ(Evaluate(c.rule), c.expected);
    }
  }
};

// Expands to the rule's name as a string literal and its address, filling two aggregate fields in
// one go.
#define RULE(f) #f, &rules::f

TEST_F(Conditions, UnlockLevels) {
  Check({
      {RULE(UserLevel), {{"OperationCode", 347}}, true},
      {RULE(UserLevel), {{"OperationCode", 582}}, true},
      {RULE(UserLevel), {{"OperationCode", 736}}, true},
      {RULE(UserLevel), {{"OperationCode", 0}}, false},
      {RULE(UserLevel), {{"OperationCode", 57214}}, false},
      {RULE(ServiceLevel), {{"OperationCode", 347}}, false},
      {RULE(ServiceLevel), {{"OperationCode", 582}}, true},
      {RULE(ServiceLevel), {{"OperationCode", 736}}, true},
      {RULE(DebugLevel), {{"OperationCode", 582}}, false},
      {RULE(DebugLevel), {{"OperationCode", 736}}, true},
  });
}

// Every mention is a fresh read: the user level names OperationCode three
// times and reads it three times, whatever the first comparison gave.
TEST_F(Conditions, EveryMentionIsAFreshRead) {
  // With 347 the first comparison already matches, and with 0 none does. Both still read
  // OperationCode three times, so the count does not depend on the outcome.
  for (std::int32_t code : {347, 0}) {
    Set("OperationCode", code);
    Evaluate(&rules::UserLevel);
    EXPECT_EQ(Reads("OperationCode"), 3) << code;
    // Each read goes through one value query and one new item reference. A change that cached the
    // reference would lower these counts.
    EXPECT_EQ(CallsOf("IVariable.Value").size(), 3u);
    EXPECT_EQ(CallsOf("new ItemRef").size(), 3u);
  }
  // OperationCode is still 0 from the loop's last pass. The debug level names the variable once,
  // so it reads it once.
  Evaluate(&rules::DebugLevel);
  EXPECT_EQ(Reads("OperationCode"), 1);
}

TEST_F(Conditions, WritePermissionRules) {
  // Cases are checked in order, and variables other than OperationCode carry over between them.
  // For example, the NotSpecialCode rows run with whatever LevelUllageMode or Linearisation
  // earlier rows left, which these rules do not consult.
  Check({
      {RULE(UserLevelOrSpecialCode), {{"OperationCode", 57214}}, true},
      {RULE(UserLevelOrSpecialCode), {{"OperationCode", 347}}, true},
      {RULE(UserLevelOrSpecialCode), {{"OperationCode", 57213}}, false},
      {RULE(NotSpecialCode), {{"OperationCode", 57214}}, false},
      {RULE(NotSpecialCode), {{"OperationCode", 0}}, true},
      {RULE(OverspillProtectionOff), {{"OperationMode", 1}}, false},
      {RULE(OverspillProtectionOff), {{"OperationMode", 0}}, true},
      {RULE(UserLevelUnlessOverspillProtected), {{"OperationMode", 1}, {"OperationCode", 736}}, false},
      {RULE(UserLevelUnlessOverspillProtected), {{"OperationMode", 0}, {"OperationCode", 347}}, true},
      {RULE(UserLevelInCustomerUnitMode), {{"OperationCode", 347}, {"LevelUllageMode", 0}}, true},
      {RULE(UserLevelInCustomerUnitMode), {{"OperationCode", 347}, {"LevelUllageMode", 2}}, true},
      {RULE(UserLevelInCustomerUnitMode), {{"OperationCode", 347}, {"LevelUllageMode", 1}}, false},
      {RULE(UserLevelInCustomerUnitMode), {{"OperationCode", 0}, {"LevelUllageMode", 0}}, false},
      {RULE(MaxVolumeWritable), {{"OperationCode", 347}, {"LevelUllageMode", 0}, {"Linearisation", 243}}, true},
      {RULE(MaxVolumeWritable), {{"OperationCode", 347}, {"LevelUllageMode", 2}, {"Linearisation", 245}}, true},
      {RULE(MaxVolumeWritable), {{"OperationCode", 347}, {"LevelUllageMode", 0}, {"Linearisation", 241}}, false},
      {RULE(MaxVolumeWritable), {{"OperationCode", 347}, {"LevelUllageMode", 3}, {"Linearisation", 0}}, false},
      {RULE(CylinderVesselWritable), {{"OperationCode", 582}, {"LevelUllageMode", 0}, {"Linearisation", 245}}, true},
      {RULE(CylinderVesselWritable), {{"OperationCode", 582}, {"LevelUllageMode", 0}, {"Linearisation", 0}}, false},
      {RULE(InputLevelManualWritable), {{"OperationCode", 347}, {"LevelUllageMode", 2}, {"Linearisation", 241}}, true},
      {RULE(InputLevelManualWritable), {{"OperationCode", 347}, {"LevelUllageMode", 2}, {"Linearisation", 242}}, false},
      {RULE(InputVolumeWritable), {{"OperationCode", 347}, {"LevelUllageMode", 0}, {"Linearisation", 242}}, true},
      {RULE(InputVolumeWritable), {{"OperationCode", 347}, {"LevelUllageMode", 0}, {"Linearisation", 4}}, false},
      {RULE(MeasuredDistanceKLVWritable), {{"OperationCode", 347}, {"DipTablePointsHandling", 1}}, true},
      {RULE(MeasuredDistanceKLVWritable), {{"OperationCode", 347}, {"DipTablePointsHandling", 2}}, false},
      {RULE(DipValueWritable), {{"OperationCode", 347}, {"DipTablePointsHandling", 2}}, true},
      {RULE(DipValueWritable), {{"OperationCode", 347}, {"DipTablePointsHandling", 3}}, false},
      {RULE(DipTableDeletePointWritable), {{"OperationCode", 347}, {"DipTablePointsHandling", 3}}, true},
      {RULE(DipTableDeletePointWritable), {{"OperationCode", 0}, {"DipTablePointsHandling", 3}}, false},
      {RULE(DipTableDeleteAllPointsWritable), {{"OperationCode", 347}, {"DipTablePointsHandling", 4}}, true},
      {RULE(DipTableDeleteAllPointsWritable), {{"OperationCode", 347}, {"DipTablePointsHandling", 3}}, false},
      {RULE(TurnDownValuesWritable), {{"OperationCode", 347}, {"CurrentOutputMode", 1}}, true},
      {RULE(TurnDownValuesWritable), {{"OperationCode", 347}, {"CurrentOutputMode", 2}}, false},
      {RULE(FixedCurrentValueWritable), {{"OperationCode", 347}, {"CurrentOutputMode", 2}}, true},
      {RULE(FixedCurrentValueWritable), {{"OperationCode", 0}, {"CurrentOutputMode", 2}}, false},
      {RULE(CurrentOutputModeWritable), {{"OperationCode", 347}, {"polling_address", 0}}, true},
      {RULE(CurrentOutputModeWritable), {{"OperationCode", 347}, {"polling_address", 3}}, false},
  });
}

// AND evaluates all its operands even when the first is already false; a
// choice reads only what its chosen branch needs.
TEST_F(Conditions, AndOrEvaluateEveryOperandChoiceOnlyItsBranch) {
  // State for the whole sequence: locked, and LevelUllageMode 1, which the customer-unit mode
  // rejects. MaxVolumeWritable is then false on two counts, yet still reads every operand.
  Set("OperationCode", 0);
  Set("LevelUllageMode", 1);
  EXPECT_FALSE(Evaluate(&rules::MaxVolumeWritable));
  // Three reads come from the user-level part alone, as in the fresh-read test. The two
  // LevelUllageMode reads and three Linearisation reads happen even though the result is already
  // false.
  EXPECT_EQ(Reads("OperationCode"), 3);
  EXPECT_EQ(Reads("LevelUllageMode"), 2);
  EXPECT_EQ(Reads("Linearisation"), 3);

  // With code 0, the user level reads OperationCode three times and the special-code test once
  // more, giving four.
  EXPECT_TRUE(Evaluate(&rules::UserLevelOrSpecialCode) == false);
  EXPECT_EQ(Reads("OperationCode"), 4);

  Set("OperationMode", 1);
  // With OperationMode 1 the chosen branch yields false without touching the code, so
  // OperationCode has zero reads.
  EXPECT_FALSE(Evaluate(&rules::UserLevelUnlessOverspillProtected));
  EXPECT_EQ(Reads("OperationMode"), 1);
  EXPECT_EQ(Reads("OperationCode"), 0);

  // Operands are read left to right.
  Set("OperationMode", 0);
  // OperationCode is still 0 and LevelUllageMode still 1 from above. The recorded resolve calls
  // list variables in the order the rule mentions them.
  Evaluate(&rules::CylinderVesselWritable);
  std::vector<std::string> order;
  // The first element of the first argument of each resolve call is the variable's name.
  for (const auto& c : CallsOf("IKernel.ResolveVariable")) order.push_back(c.args[0][0]);
  EXPECT_EQ(order, (std::vector<std::string>{"OperationCode", "OperationCode", "OperationCode", "LevelUllageMode",
                                             "LevelUllageMode", "Linearisation"}));
}

// Each row starts with OperationCode 0, which these validity rules do not read. Their outcome
// rests only on the variable each row sets.
TEST_F(Conditions, ValidityRules) {
  Check({
      {RULE(DecimalDisplayFormat), {{"FormatDisplayDec16inch", 0}}, true},
      {RULE(DecimalDisplayFormat), {{"FormatDisplayDec16inch", 1}}, false},
      {RULE(SimulatingLevel), {{"SimulationWithCurrent", 1}}, true},
      {RULE(SimulatingLevel), {{"SimulationWithCurrent", 2}}, false},
      {RULE(SimulatingVolume), {{"SimulationWithCurrent", 2}}, true},
      {RULE(SimulatingCurrent), {{"SimulationWithCurrent", 3}}, true},
      {RULE(SimulatingCurrent), {{"SimulationWithCurrent", 0}}, false},
      {RULE(UserSpecificAlarmOutput), {{"CurOutputOnAlarm", 253}}, true},
      {RULE(UserSpecificAlarmOutput), {{"CurOutputOnAlarm", 239}}, false},
      {RULE(MaxVolumeApplies), {{"Linearisation", 0}}, true},
      {RULE(MaxVolumeApplies), {{"Linearisation", 245}}, true},
      {RULE(MaxVolumeApplies), {{"Linearisation", 243}}, false},
      {RULE(HorizontalCylinder), {{"Linearisation", 245}}, true},
      {RULE(HorizontalCylinder), {{"Linearisation", 241}}, false},
      {RULE(SemiAutomaticLinearisation), {{"Linearisation", 242}}, true},
      {RULE(SemiAutomaticLinearisation), {{"Linearisation", 241}}, false},
      {RULE(InputLevelManualApplies), {{"Linearisation", 243}}, true},
      {RULE(InputLevelManualApplies), {{"Linearisation", 4}}, true},
      {RULE(InputLevelManualApplies), {{"Linearisation", 242}}, false},
      {RULE(MappingPossible), {{"CheckDistance", 241}}, true},
      {RULE(MappingPossible), {{"CheckDistance", 1}}, true},
      {RULE(MappingPossible), {{"CheckDistance", 2}}, false},
      {RULE(PipeTankShape), {{"TankShape", 2}}, true},
      {RULE(PipeTankShape), {{"TankShape", 3}}, true},
      {RULE(PipeTankShape), {{"TankShape", 245}}, false},
      {RULE(RampOnLostEcho), {{"ReactionLostEcho", 2}}, true},
      {RULE(RampOnLostEcho), {{"ReactionLostEcho", 239}}, false},
      {RULE(FixedCurrentMode), {{"CurrentOutputMode", 2}}, true},
      {RULE(CurrentTurnDownMode), {{"CurrentOutputMode", 1}}, true},
      {RULE(CurrentTurnDownMode), {{"CurrentOutputMode", 2}}, false},
      {RULE(DipPointBeingAdded), {{"DipTablePointsHandling", 2}}, true},
      {RULE(DipPointBeingAdded), {{"DipTablePointsHandling", 0}}, false},
      {RULE(DipPointBeingDeleted), {{"DipTablePointsHandling", 3}}, true},
      {RULE(AllDipPointsBeingDeleted), {{"DipTablePointsHandling", 4}}, true},
      {RULE(AllDipPointsBeingDeleted), {{"DipTablePointsHandling", 3}}, false},
  });
}

// The menu-page visibilities, value by value; the controlling value 1 of the
// tank shape is tested although the tank shape offers no such entry.
TEST_F(Conditions, DisplayVisibilityRules) {
  // A variable and value, plus the expected visibility of each menu page it controls, indexed from
  // page 1. TankShape and Linearisation rows hold four flags, DipTablePointsHandling rows two.
  struct Row {
    std::string var;
    std::int32_t value;
    std::vector<bool> pages;
  };
  // TankShape 1 and 5 both show page 2, and 2 and 3 both show page 3. Linearisation 241 and 4
  // share page 2, and 0 and 243 share page 1.
  const std::vector<Row> rows = {
      {"TankShape", 0, {true, false, false, false}},   {"TankShape", 1, {false, true, false, false}},
      {"TankShape", 2, {false, false, true, false}},   {"TankShape", 3, {false, false, true, false}},
      {"TankShape", 4, {false, false, false, true}},   {"TankShape", 5, {false, true, false, false}},
      {"TankShape", 245, {true, false, false, false}}, {"DipTablePointsHandling", 0, {true, false}},
      {"DipTablePointsHandling", 1, {false, true}},    {"DipTablePointsHandling", 2, {false, true}},
      {"DipTablePointsHandling", 3, {true, false}},    {"DipTablePointsHandling", 4, {false, false}},
      {"Linearisation", 0, {true, false, false, false}},   {"Linearisation", 245, {false, false, false, true}},
      {"Linearisation", 241, {false, true, false, false}}, {"Linearisation", 242, {false, false, true, false}},
      {"Linearisation", 4, {false, true, false, false}},   {"Linearisation", 243, {true, false, false, false}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.var + "=" + std::to_string(r.value));
    // Earlier rows' variables stay set. That does no harm because each row only evaluates the
    // pages of its own variable.
    Set(r.var, r.value);
    std::vector<Condition> pages;
    if (r.var == "TankShape")
      pages = {&rules::BasicSetup2Page1, &rules::BasicSetup2Page2, &rules::BasicSetup2Page3, &rules::BasicSetup2Page4};
    else if (r.var == "DipTablePointsHandling")
      pages = {&rules::DipTable1Page1, &rules::DipTable1Page2};
    else
      pages = {&rules::Linearisation1Page1, &rules::Linearisation1Page2, &rules::Linearisation1Page3,
               &rules::Linearisation1Page4};
    // The flag vector and the page list must have the same length. A shorter vector would be
    // indexed past its end.
    for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(Evaluate(pages[i]), r.pages[i]) << "page " << i + 1;
  }
  // The chain stops at the first value that matches.
  Set("TankShape", 0);
  // Value 0 matches the first tested value, so the chain stops after one read.
  Evaluate(&rules::BasicSetup2Page1);
  EXPECT_EQ(Reads("TankShape"), 1);
  Set("TankShape", 245);
  // 245 matches only at the sixth comparison, so TankShape is read six times before page 1 comes
  // out true.
  EXPECT_TRUE(Evaluate(&rules::BasicSetup2Page1));
  EXPECT_EQ(Reads("TankShape"), 6);
}

TEST_F(Conditions, TableTransferAvailableOnlineOrInCustomerUnits) {
  // OperationCode is reset to 0 per case but ignored by this rule. Online alone is enough (mode
  // 1), and offline only mode 2 of those shown passes.
  Check({
      {RULE(TableTransferAvailable), {{"__VLK__DTM_is_online", 1}, {"LevelUllageMode", 1}}, true},
      {RULE(TableTransferAvailable), {{"__VLK__DTM_is_online", 0}, {"LevelUllageMode", 2}}, true},
      {RULE(TableTransferAvailable), {{"__VLK__DTM_is_online", 0}, {"LevelUllageMode", 3}}, false},
  });
  // LevelUllageMode is still 3 from the last case. With online true the result is already settled,
  // yet the mode is still read twice.
  Set("__VLK__DTM_is_online", 1);
  Evaluate(&rules::TableTransferAvailable);
  EXPECT_EQ(Reads("__VLK__DTM_is_online"), 1);
  EXPECT_EQ(Reads("LevelUllageMode"), 2) << "OR evaluates every operand";
}

// A value used as a condition: any nonzero number is true.
TEST_F(Conditions, TruthTest) {
  // Pairs of a stored value and the truth the rule should give. An empty variant and a real zero
  // both count as false, while a byte 2 and a boolean true count as true.
  const std::vector<std::pair<host::Variant, bool>> cases = {
      {host::Variant::Long(1), true},     {host::Variant::Long(0), false},     {host::Variant::Byte(2), true},
      {host::Variant::Boolean(true), true}, {host::Variant::Double(0.0), false}, {host::Variant(), false},
  };
  for (const auto& [value, expected] : cases) {
    Set("__VLK__DTM_is_online", value);
    // The kind is printed as a number, so a failure shows which variant kind misbehaved.
    EXPECT_EQ(Evaluate(&rules::Online), expected) << static_cast<int>(value.kind());
  }
}

// An enumeration value held in one byte equals the constant of the same
// number.
TEST_F(Conditions, EqualityIsNumericAcrossKinds) {
  // Integer 347 matches the constant 347 just as the plain int set elsewhere does.
  Set("OperationCode", host::Variant::Integer(347));
  EXPECT_TRUE(Evaluate(&rules::UserLevel));
  Set("TankShape", host::Variant::Byte(2));
  EXPECT_TRUE(Evaluate(&rules::PipeTankShape));
  // A real 3.0 compares equal to the constant 3 in the pipe test.
  Set("TankShape", host::Variant::Double(3.0));
  EXPECT_TRUE(Evaluate(&rules::PipeTankShape));
  // A string holding the digit is not numeric, so it matches no constant and the rule is false.
  Set("TankShape", host::Variant::String("2"));
  EXPECT_FALSE(Evaluate(&rules::PipeTankShape));
}

// Ranges that follow other variables, with the kind of every result.
TEST_F(Conditions, Ranges) {
  // One range rule: its name and pointer, the variables with their exact variant kinds, and the
  // expected result, including its kind.
  struct Case {
    const char* rule_name;
    ValueRule rule;
    std::vector<std::pair<std::string, host::Variant>> state;
    host::Variant expected;
  };
  using V = host::Variant;
  // Negating Integer -32768 gives Long 32768, because the magnitude no longer fits the Integer
  // kind, as with 300 times 200 giving Long 60000 below. TankBottomRangeMax scales 2.5 by 1000 for
  // unit 45 (2500), by 12 for 44 (30), and leaves it for 49. SimulationLevelMin gives Integer
  // -2000 for 49, -2000/25.4 for 47, -2000/304.8 for 44 and Integer -2 for 45.
  const std::vector<Case> cases = {
      {RULE(AbsMaxMessDist), {{"AbsMaxMessDist", V::Double(40.5)}}, V::Double(40.5)},
      {RULE(MinusAbsMaxMessDist), {{"AbsMaxMessDist", V::Double(40.5)}}, V::Double(-40.5)},
      {RULE(MinusAbsMaxMessDist), {{"AbsMaxMessDist", V::Long(70000)}}, V::Long(-70000)},
      {RULE(MinusAbsMaxMessDist), {{"AbsMaxMessDist", V::Integer(-32768)}}, V::Long(32768)},
      {RULE(AbsMaxMessDistMmInch), {{"AbsMaxMessDistMmInch", V::Double(1000)}}, V::Double(1000)},
      {RULE(EditRangeMaxSampleDist), {{"EditRangeMaxSampleDist", V::Double(20)}}, V::Double(20)},
      {RULE(PHYEditRngMaxSampleDist), {{"PHYEditRngMaxSampleDist", V::Double(20)}}, V::Double(20)},
      {RULE(TankBottomRangeMax), {{"DistanceUnit", V::Byte(45)}, {"PHYEditRngMaxSampleDist", V::Double(2.5)}},
       V::Double(2500)},
      {RULE(TankBottomRangeMax), {{"DistanceUnit", V::Byte(44)}, {"PHYEditRngMaxSampleDist", V::Double(2.5)}},
       V::Double(30)},
      {RULE(TankBottomRangeMax), {{"DistanceUnit", V::Byte(49)}, {"PHYEditRngMaxSampleDist", V::Double(2.5)}},
       V::Double(2.5)},
      {RULE(SimulationLevelMin), {{"DistanceUnit", V::Byte(49)}}, V::Integer(-2000)},
      {RULE(SimulationLevelMin), {{"DistanceUnit", V::Byte(47)}}, V::Double(-78.74015748031496)},
      {RULE(SimulationLevelMin), {{"DistanceUnit", V::Byte(44)}}, V::Double(-2000 / 304.8)},
      {RULE(SimulationLevelMin), {{"DistanceUnit", V::Byte(45)}}, V::Integer(-2)},
      {RULE(VolumeMax), {{"CustomerUnit", V::Byte(45)}}, V::Double(999.999)},
      {RULE(VolumeMax), {{"CustomerUnit", V::Byte(44)}}, V::Double(3280.84)},
      {RULE(VolumeMax), {{"CustomerUnit", V::Byte(47)}}, V::Long(39370)},
      {RULE(VolumeMax), {{"CustomerUnit", V::Byte(49)}}, V::Long(999999)},
      {RULE(VolumeMin), {{"CustomerUnit", V::Byte(44)}}, V::Double(-3280.84)},
      {RULE(VolumeMin), {{"CustomerUnit", V::Byte(251)}}, V::Long(-999999)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule_name);
    // Variables stay set from earlier cases. Each case sets all the variables its own rule reads.
    for (const auto& [name, value] : c.state) Set(name, value);
    const host::Variant got = Evaluate(c.rule);
    // On a mismatch the kind and numeric value are printed. A non-numeric result prints 0 through
    // value_or.
    EXPECT_EQ(got, c.expected) << "kind " << static_cast<int>(got.kind()) << " value " << got.as_double().value_or(0);
  }
}

// The customer unit is read once per limit; the choices that follow the
// distance unit read it once and the sample distance once.
TEST_F(Conditions, RangeReads) {
  // The unit 251 falls outside the units listed in Ranges, and VolumeMin maps it to Long -999999.
  Set("CustomerUnit", 251);
  Evaluate(&rules::VolumeMin);
  EXPECT_EQ(Reads("CustomerUnit"), 1);
  Evaluate(&rules::VolumeMax);
  EXPECT_EQ(Reads("CustomerUnit"), 1);
  // Unit 49 reaches the sample-distance branch after one unit read. That branch reads the sample
  // distance once, with no scaling.
  Set("DistanceUnit", 49);
  Evaluate(&rules::TankBottomRangeMax);
  EXPECT_EQ(Reads("DistanceUnit"), 1);
  EXPECT_EQ(Reads("PHYEditRngMaxSampleDist"), 1);
}

TEST_F(Conditions, DisplayFormats) {
  // Units 45 and 44 share the three-decimal point format, while 49 and 47 get one and two
  // decimals.
  const std::vector<std::pair<std::int32_t, std::string>> points = {{49, "5.1f"}, {47, "5.2f"}, {45, "5.3f"}, {44, "5.3f"}};
  for (const auto& [unit, format] : points) {
    Set("DistanceUnit", unit);
    EXPECT_EQ(Evaluate(&rules::DipTablePointFormat), format) << unit;
  }
  const std::vector<std::pair<std::int32_t, std::string>> decimals = {
      {0, "8.0f"}, {1, "8.1f"}, {2, "8.2f"}, {3, "8.3f"}, {4, "8.4f"}, {5, "%G"}};
  for (const auto& [n, format] : decimals) {
    Set("NoOfDecimalsUpTo4", n);
    EXPECT_EQ(Evaluate(&rules::MeasuredValueFormat), format) << n;
    // The count is the comparisons made up to the match. For n = 2 the values 0, 1 and 2 are
    // tested, giving 3 reads. For n = 5 all of 0 to 4 fail before "%G" is used, giving 5.
    EXPECT_EQ(Reads("NoOfDecimalsUpTo4"), std::min(n, 4) + 1) << "tested in order, up to the match";
  }
}

TEST(VariantArithmetic, KeepsRealsRealAndRejectsNonNumbers) {
  using V = host::Variant;
  // 300 × 200 = 60000 does not fit an Integer, so the product becomes Long. 3 × 4 = 12 fits and
  // stays Integer.
  EXPECT_EQ(Multiply(V::Integer(300), V::Integer(200)), V::Long(60000));
  EXPECT_EQ(Multiply(V::Integer(3), V::Integer(4)), V::Integer(12));
  // A Long operand keeps the product Long even though 12 would fit an Integer.
  EXPECT_EQ(Multiply(V::Long(3), V::Integer(4)), V::Long(12));
  EXPECT_EQ(Multiply(V::Double(1.5), V::Integer(2)), V::Double(3.0));
  // Division always gives a real here, even for two Integers (3 / 2 = 1.5). This is where the
  // -78.74… simulation minimum for unit 47 comes from.
  EXPECT_EQ(Divide(V::Integer(-2000), V::Double(25.4)), V::Double(-78.74015748031496));
  EXPECT_EQ(Divide(V::Integer(3), V::Integer(2)), V::Double(1.5));
  // Negating a Byte widens it to Integer, so the kind can hold the sign.
  EXPECT_EQ(Negate(V::Byte(5)), V::Integer(-5));
  // An empty variant and a numeric-looking string both throw invalid_argument, not 0 or a parse.
  EXPECT_THROW(Negate(V()), std::invalid_argument);
  EXPECT_THROW(Negate(V::String("7")), std::invalid_argument);
  EXPECT_THROW(Multiply(V::Integer(1), V()), std::invalid_argument);
  // Division by zero raises domain_error, distinct from the invalid_argument used for non-numbers.
  EXPECT_THROW(Divide(V::Integer(1), V::Integer(0)), std::domain_error);
}

// A missing value turns a range that needs arithmetic into a clear failure
// of the computation, not a guess.
TEST_F(Conditions, NonNumericValueInArithmeticFailsClearly) {
  // An empty variant as the distance makes the negation inside the range rule throw.
  Set("AbsMaxMessDist", host::Variant());
  try {
    Evaluate(&rules::MinusAbsMaxMessDist);
    // Reached only if the evaluation returned normally. An exception of another type escapes the
    // catch and also fails the test.
    FAIL() << "no failure";
  } catch (const std::invalid_argument& e) {
    // The message must contain "not a number", so the failure names its cause.
    EXPECT_NE(std::string(e.what()).find("not a number"), std::string::npos);
  }
}

}  // namespace
}  // namespace vlk::variables::testing

namespace vlk::variables::testing {
namespace {

// Records of variables whose rows live in other catalogue areas; skipped
// while such a row is not there.
class ConditionalRecords : public VariablesTest {
 protected:
  // Looks the name up among all registered variable names. It answers with whether the catalogue
  // has an entry at that same index, and false if the name is not registered.
  bool HasRow(const std::string& name) {
    const auto names = component::Names(host::ItemKind::Variable);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return EntryAt(i) != nullptr;
    return false;
  }
  // Computes the variable's record. Handling slot 1 is expected true for every variable these
  // tests touch. Slot 0, the write permission, is what is returned.
  std::optional<bool> Writable(const std::string& name) {
    auto record = Compute(name);
    EXPECT_EQ(record->handling().at(1), std::optional<bool>(true)) << name << " is always readable";
    return record->handling().at(0);
  }
  // Computes the record and returns its type specification as the reference-host type, for range,
  // format and enumeration checks.
  const refhost::TypeSpecObject& Spec(const std::string& name) {
    auto record = Compute(name);
    return *dynamic_cast<const refhost::TypeSpecObject*>(record->type_spec().get());
  }
};

// Checks each named row in turn. GTEST_SKIP returns from the test body, so the first missing row
// ends the whole test as skipped.
#define REQUIRE_ROWS(...)                                         \
  for (std::string row : {__VA_ARGS__})                           \
    if (!HasRow(row)) GTEST_SKIP() << row << " has no row yet";

// The rows listed cover one variable of each unlock level plus the special-code cases. The test
// skips unless all of them are present.
TEST_F(ConditionalRecords, WritePermissionByUnlockState) {
  REQUIRE_ROWS("SimulationValueLevel", "OperationMode", "AcknowledgeAlarm", "MamFilterLength", "DaaIndex1",
               "DistanceUnit", "OperationCode");
  struct Case {
    std::int32_t code;
    std::string name;
    bool writable;
  };
  const std::vector<Case> cases = {
      {57214, "SimulationValueLevel", true}, {57214, "OperationMode", false}, {57214, "AcknowledgeAlarm", false},
      {0, "OperationMode", true},            {0, "SimulationValueLevel", false}, {582, "MamFilterLength", true},
      {582, "DaaIndex1", false},             {736, "DaaIndex1", true},          {347, "MamFilterLength", false},
      {347, "DistanceUnit", true},           {0, "DistanceUnit", false},
  };
  // OperationCode is the only variable each case changes. The records' rules read the code afresh
  // on each Compute.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " with OperationCode " + std::to_string(c.code));
    Set("OperationCode", c.code);
    EXPECT_EQ(Writable(c.name), std::optional<bool>(c.writable));
  }
  // OperationCode is 0 from the last case. Its own write permission depends only on OperationMode:
  // 1 locks it and 0 unlocks it.
  Set("OperationMode", 1);
  EXPECT_EQ(Writable("OperationCode"), std::optional<bool>(false));
  Set("OperationMode", 0);
  EXPECT_EQ(Writable("OperationCode"), std::optional<bool>(true));
}

// Both records' min and max are computed from the unit variables, so one setting per case changes
// both limits.
TEST_F(ConditionalRecords, RangesFollowTheUnits) {
  REQUIRE_ROWS("MaxVolume", "SimulationValueLevel");
  using V = host::Variant;
  struct Case {
    std::string name, unit_var;
    std::int32_t unit;
    V min, max;
  };
  // The sample distance becomes the maximum of SimulationValueLevel, which is why both of its
  // cases expect Double 20.
  Set("PHYEditRngMaxSampleDist", V::Double(20));
  const std::vector<Case> cases = {
      {"MaxVolume", "CustomerUnit", 44, V::Double(-3280.84), V::Double(3280.84)},
      {"MaxVolume", "CustomerUnit", 251, V::Long(-999999), V::Long(999999)},
      {"SimulationValueLevel", "DistanceUnit", 47, V::Double(-78.74015748031496), V::Double(20)},
      {"SimulationValueLevel", "DistanceUnit", 45, V::Integer(-2), V::Double(20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " with " + c.unit_var + " " + std::to_string(c.unit));
    // Integer unit codes set here are compared as numbers by the rules, as
    // EqualityIsNumericAcrossKinds shows.
    Set(c.unit_var, c.unit);
    const auto& spec = Spec(c.name);
    // Exactly one limit pair each, so index 0 is the whole range.
    ASSERT_EQ(spec.min_values().size(), 1u);
    ASSERT_EQ(spec.max_values().size(), 1u);
    EXPECT_EQ(spec.min_values()[0].second, c.min);
    EXPECT_EQ(spec.max_values()[0].second, c.max);
  }
}

// Entry 243 (clear table) is offered only while the host is online; the
// largest value stays 245.
TEST_F(ConditionalRecords, LinearisationEntriesFollowTheConnection) {
  REQUIRE_ROWS("Linearisation", "Linearisation_LOCAL");
  for (std::string name : {"Linearisation", "Linearisation_LOCAL"}) {
    SCOPED_TRACE(name);
    // Offline the list has five entries in the description's order, not sorted. Building the
    // specification reads the online flag exactly once.
    Set("__VLK__DTM_is_online", 0);
    const auto& offline = Spec(name);
    EXPECT_EQ(offline.max_enum_value(), 245);
    std::vector<std::int32_t> values;
    for (const auto& [key, e] : offline.enums().entries()) values.push_back(key);
    EXPECT_EQ(values, (std::vector<std::int32_t>{0, 245, 241, 242, 4}));
    EXPECT_EQ(Reads("__VLK__DTM_is_online"), 1);

    // Online, 243 is added at the end, after 4. Because the largest value stays 245, the maximum
    // is not simply the last entry.
    Set("__VLK__DTM_is_online", 1);
    const auto& online = Spec(name);
    EXPECT_EQ(online.max_enum_value(), 245);
    ASSERT_EQ(online.enums().entries().size(), 6u);
    EXPECT_EQ(online.enums().entries()[5].first, 243);
    // The description keeps its language sections in one string, tagged by language code.
    EXPECT_EQ(online.enums().get(243)->Description(), "|en|clear table|de|Lösche Tabelle|fr|Effac. tableau|it|cancella tab.");
  }
}

TEST_F(ConditionalRecords, ValidityThroughTheValidityOperation) {
  REQUIRE_ROWS("StatusCallback_StdLin", "OutputOnAlarmValue", "TubeDiameter");
  // These mirror the display rows: TankShape 245 shows page 1, while 5 hides it and shows page 2.
  Set("TankShape", 245);
  EXPECT_TRUE(Validity("DVP_basic_setup2_1"));
  Set("TankShape", 5);
  EXPECT_FALSE(Validity("DVP_basic_setup2_1"));
  EXPECT_TRUE(Validity("DVP_basic_setup2_2"));

  // Online, every one of the four modes is valid. Offline, mode 1 fails, as the table-transfer
  // rule requires.
  Set("__VLK__DTM_is_online", 1);
  for (std::int32_t mode : {0, 1, 2, 3}) {
    Set("LevelUllageMode", mode);
    EXPECT_TRUE(Validity("StatusCallback_StdLin")) << mode;
  }
  Set("__VLK__DTM_is_online", 0);
  Set("LevelUllageMode", 1);
  EXPECT_FALSE(Validity("StatusCallback_StdLin"));

  // Only the value 253 makes the alarm output value valid. The attribute routine is checked
  // separately to agree.
  Set("CurOutputOnAlarm", 253);
  EXPECT_TRUE(Validity("OutputOnAlarmValue"));
  Set("CurOutputOnAlarm", 239);
  EXPECT_FALSE(Validity("OutputOnAlarmValue"));
  // The attribute routine holds the same rule.
  EXPECT_FALSE(Compute("OutputOnAlarmValue")->validity());
}

TEST_F(ConditionalRecords, DisplayFormatsFollowOtherVariables) {
  REQUIRE_ROWS("MeasuredValue", "XValue00_DipTbl", "LinTypeY_DipTbl");
  // The display format follows NoOfDecimalsUpTo4, while the edit format stays "%G".
  Set("NoOfDecimalsUpTo4", 2);
  const auto& measured = Spec("MeasuredValue");
  EXPECT_EQ(measured.display_format(), "8.2f");
  EXPECT_EQ(measured.edit_format(), "%G");
  // Unit 47 gives two display decimals. Editing uses three decimals whatever the unit.
  Set("DistanceUnit", 47);
  for (std::string name : {"XValue00_DipTbl", "YValue31_DipTbl", "LinTypeY_DipTbl"}) {
    const auto& spec = Spec(name);
    EXPECT_EQ(spec.display_format(), "5.2f") << name;
    EXPECT_EQ(spec.edit_format(), "5.3f") << name;
  }
}

// The post-edit list holds three methods, checked by name in run order.
TEST_F(ConditionalRecords, DistanceUnitPostEditList) {
  REQUIRE_ROWS("DistanceUnit");
  auto record = Compute("DistanceUnit");
  // An absent optional would mean no list at all. It must be present before it is dereferenced.
  ASSERT_TRUE(record->post_edit_actions());
  auto list = *record->post_edit_actions();
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < list->Count(); ++i) names.push_back(list->Item(i)->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"post_edit_DistanceUnit", "m_CopyDeviceToLocal_DistanceUnit",
                                             "give_update_notice"}));
}

}  // namespace
}  // namespace vlk::variables::testing
