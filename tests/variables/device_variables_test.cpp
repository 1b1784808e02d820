// The device's own variables through the host: write permission, validity,
// ranges and formats that follow other variables, table by table over every
// variable that has such a rule; the status and error enumerations; the
// table-transfer working variables.
#include <map>
#include <regex>

#include "tests/variables/fixture.h"

namespace vlk::variables::testing {
namespace {

using V = host::Variant;
using State = std::vector<std::pair<std::string, std::int32_t>>;

// Apply zeroes every watched variable first, so an empty state means all of them are 0, and the
// trace says so.
std::string Describe(const State& state) {
  std::string s;
  for (const auto& [name, value] : state) s += name + "=" + std::to_string(value) + " ";
  return s.empty() ? "(all 0)" : s;
}

// Each case first returns every variable that any rule here reads to 0, then sets only its own
// values. Results therefore do not depend on case order, unlike the Conditions tables.
class DeviceVariables : public VariablesTest {
 protected:
  // Every variable a rule of these tests reads goes back to 0, then the
  // case's own values are set.
  void Apply(const State& state) {
    // The online flag is in this list, so every case runs offline unless it sets the flag itself.
    // AbsMaxMessDist and the other range sources are not reset and keep values set directly.
    for (const char* name : {"OperationCode", "OperationMode", "LevelUllageMode", "Linearisation",
                             "DipTablePointsHandling", "CurrentOutputMode", "polling_address", "FormatDisplayDec16inch",
                             "SimulationWithCurrent", "CurOutputOnAlarm", "CheckDistance", "TankShape",
                             "ReactionLostEcho", "__VLK__DTM_is_online", "DistanceUnit", "CustomerUnit",
                             "NoOfDecimalsUpTo4"})
      Set(name, 0);
    for (const auto& [name, value] : state) Set(name, value);
  }
  // Returns the record's type specification as the reference-host type. It is only meaningful
  // while the record that owns it is alive.
  const refhost::TypeSpecObject& Spec(const std::shared_ptr<refhost::VariableObject>& record) {
    return *dynamic_cast<const refhost::TypeSpecObject*>(record->type_spec().get());
  }
  // Returns each enumeration entry as (value, description) in the specification's own order. It
  // also checks that each key agrees with the value the entry reports.
  std::vector<std::pair<std::int32_t, std::string>> Entries(const std::string& name) {
    auto record = Compute(name);
    std::vector<std::pair<std::int32_t, std::string>> out;
    for (const auto& [key, e] : Spec(record).enums().entries()) {
      EXPECT_EQ(key, e->Value()) << name;
      out.emplace_back(e->Value(), e->Description());
    }
    return out;
  }
  // Turns an optional list of item references into method names in list order. A missing list or a
  // null pointer gives an empty vector, and every item must be of method kind.
  std::vector<std::string> Methods(const std::optional<host::ItemRefListPtr>& list) {
    std::vector<std::string> out;
    if (!list || !*list) return out;
    for (std::int32_t i = 0; i < (*list)->Count(); ++i) {
      EXPECT_EQ((*list)->Item(i)->Kind(), static_cast<std::int32_t>(host::ItemKind::Method));
      out.push_back((*list)->Item(i)->Name());
    }
    return out;
  }
};

// Read always; write per the variable's rule and the state.
TEST_F(DeviceVariables, WritePermission) {
  // A group of variables that share one write rule, the state to apply, and the expected write
  // permission for all of them.
  struct Case {
    std::vector<std::string> names;
    State state;
    bool writable;
  };
  // States list only non-zero values. For instance {} means OperationCode 0, OperationMode 0 and
  // offline, so only rules that pass when locked report writable.
  const std::vector<Case> cases = {
      // The unlock code itself: locked only by the overspill protection.
      {{"OperationCode", "OperationCode_DIAGNOSTIC"}, {}, true},
      {{"OperationCode", "OperationCode_DIAGNOSTIC"}, {{"OperationMode", 1}}, false},
      {{"OperationCode", "OperationCode_DIAGNOSTIC"}, {{"OperationMode", 1}, {"OperationCode", 736}}, false},
      // Everything but the special code 57214.
      {{"OperationMode", "AcknowledgeAlarm"}, {}, true},
      {{"OperationMode", "AcknowledgeAlarm"}, {{"OperationCode", 736}}, true},
      {{"OperationMode", "AcknowledgeAlarm"}, {{"OperationCode", 57213}}, true},
      {{"OperationMode", "AcknowledgeAlarm"}, {{"OperationCode", 57214}}, false},
      // Simulation: user level or the special code.
      {{"SimulationWithCurrent", "SimulationValueCurrent", "SimulationValueLevel", "SimulationValueVolume"}, {}, false},
      {{"SimulationWithCurrent", "SimulationValueCurrent", "SimulationValueLevel", "SimulationValueVolume"},
       {{"OperationCode", 347}}, true},
      {{"SimulationWithCurrent", "SimulationValueCurrent", "SimulationValueLevel", "SimulationValueVolume"},
       {{"OperationCode", 57214}}, true},
      {{"SimulationWithCurrent", "SimulationValueCurrent", "SimulationValueLevel", "SimulationValueVolume"},
       {{"OperationCode", 57213}}, false},
      // Customer unit and linearisation: user level, level or ullage in the
      // customer unit.
      {{"CustomerUnit", "Linearisation"}, {{"OperationCode", 347}}, true},
      {{"CustomerUnit", "Linearisation"}, {{"OperationCode", 582}, {"LevelUllageMode", 2}}, true},
      {{"CustomerUnit", "Linearisation"}, {{"OperationCode", 347}, {"LevelUllageMode", 1}}, false},
      {{"CustomerUnit", "Linearisation"}, {{"OperationCode", 347}, {"LevelUllageMode", 3}}, false},
      {{"CustomerUnit", "Linearisation"}, {{"LevelUllageMode", 0}}, false},
      // Linearisation parameters: in addition, the kind of linearisation.
      {{"MaxVolume"}, {{"OperationCode", 347}, {"Linearisation", 0}}, true},
      {{"MaxVolume"}, {{"OperationCode", 347}, {"Linearisation", 243}}, true},
      {{"MaxVolume", "CylinderVessel"}, {{"OperationCode", 347}, {"Linearisation", 245}}, true},
      {{"MaxVolume", "CylinderVessel", "InputVolume"}, {{"OperationCode", 347}, {"Linearisation", 4}}, false},
      {{"MaxVolume", "CylinderVessel"}, {{"OperationCode", 347}, {"LevelUllageMode", 1}, {"Linearisation", 245}},
       false},
      {{"MaxVolume", "CylinderVessel"}, {{"Linearisation", 245}}, false},
      {{"InputLevelManual", "InputVolume"}, {{"OperationCode", 347}, {"Linearisation", 241}}, true},
      {{"InputLevelManual"}, {{"OperationCode", 347}, {"Linearisation", 242}}, false},
      {{"InputVolume"}, {{"OperationCode", 736}, {"LevelUllageMode", 2}, {"Linearisation", 242}}, true},
      {{"InputLevelManual", "InputVolume"}, {{"OperationCode", 347}, {"LevelUllageMode", 3}, {"Linearisation", 241}},
       false},
      {{"InputLevelManual", "InputVolume"}, {{"Linearisation", 241}}, false},
      // Dip-table editing: user level and the points handling.
      {{"MeasuredDistanceKLV", "DipValue"}, {{"OperationCode", 347}, {"DipTablePointsHandling", 1}}, true},
      {{"MeasuredDistanceKLV"}, {{"OperationCode", 347}, {"DipTablePointsHandling", 2}}, false},
      {{"DipValue"}, {{"OperationCode", 347}, {"DipTablePointsHandling", 2}}, true},
      {{"DipValue", "DipTableDeletePoint"}, {{"OperationCode", 347}, {"DipTablePointsHandling", 0}}, false},
      {{"DipTableDeletePoint"}, {{"OperationCode", 347}, {"DipTablePointsHandling", 3}}, true},
      {{"DipTableDeleteAllPoints"}, {{"OperationCode", 347}, {"DipTablePointsHandling", 4}}, true},
      {{"DipTableDeleteAllPoints", "MeasuredDistanceKLV", "DipValue"},
       {{"OperationCode", 347}, {"DipTablePointsHandling", 3}}, false},
      {{"MeasuredDistanceKLV", "DipValue", "DipTableDeletePoint", "DipTableDeleteAllPoints"},
       {{"DipTablePointsHandling", 1}}, false},
      // Storing a point follows the user level alone.
      {{"DipTableStorePoint"}, {{"OperationCode", 347}}, true},
      {{"DipTableStorePoint"}, {{"DipTablePointsHandling", 1}}, false},
      // Current output: user level and the output mode; the mode itself only
      // at polling address 0.
      {{"Co4mAValue", "Co20mAValue"}, {{"OperationCode", 347}, {"CurrentOutputMode", 1}}, true},
      {{"Co4mAValue", "Co20mAValue"}, {{"OperationCode", 347}, {"CurrentOutputMode", 2}}, false},
      {{"FixedCurrentValue"}, {{"OperationCode", 347}, {"CurrentOutputMode", 2}}, true},
      {{"FixedCurrentValue"}, {{"OperationCode", 347}, {"CurrentOutputMode", 1}}, false},
      {{"Co4mAValue", "FixedCurrentValue"}, {{"CurrentOutputMode", 2}}, false},
      {{"CurrentOutputMode"}, {{"OperationCode", 347}}, true},
      {{"CurrentOutputMode"}, {{"OperationCode", 347}, {"polling_address", 3}}, false},
      {{"CurrentOutputMode"}, {}, false},
      // The three levels, one variable of each area.
      {{"DistanceUnit", "DistanceUnit_DIAGNOSTIC", "TableNumber", "LinTypeX_DipTbl", "CheckDistance"}, {}, false},
      {{"DistanceUnit", "DistanceUnit_DIAGNOSTIC", "TableNumber", "LinTypeX_DipTbl", "CheckDistance"},
       {{"OperationCode", 347}}, true},
      {{"MamFilterLength", "DAAdjust4mA", "SerialNumber", "HARTMessage"}, {{"OperationCode", 347}}, false},
      {{"MamFilterLength", "DAAdjust4mA", "SerialNumber", "HARTMessage"}, {{"OperationCode", 582}}, true},
      {{"DaaIndex1", "DaaIndex2", "DaaRdWrValue"}, {{"OperationCode", 582}}, false},
      {{"DaaIndex1", "DaaIndex2", "DaaRdWrValue"}, {{"OperationCode", 736}}, true},
      {{"DistanceUnit", "MamFilterLength", "DaaIndex1"}, {{"OperationCode", 57214}}, false},
  };
  // The state is applied once per case. The record of every variable in the group is then computed
  // under that same state.
  for (const auto& c : cases) {
    Apply(c.state);
    for (const auto& name : c.names) {
      SCOPED_TRACE(name + " with " + Describe(c.state));
      auto record = Compute(name);
      // Slot 1 must read true for every variable. Only slot 0, the write permission, varies with
      // the case.
      EXPECT_EQ(record->handling().at(1), std::optional<bool>(true));
      EXPECT_EQ(record->handling().at(0), std::optional<bool>(c.writable));
    }
  }
}

// Validity, from the attribute routine and from the validity operation alike.
TEST_F(DeviceVariables, Validity) {
  // One control variable and the values that should make the named variables valid or invalid.
  // Each value is tried with every other watched variable at 0.
  struct Case {
    std::vector<std::string> names;
    std::string control;
    std::vector<std::int32_t> valid, invalid;
  };
  const std::vector<Case> cases = {
      {{"SeparationCharacter", "NoOfDecimalsUpTo4"}, "FormatDisplayDec16inch", {0}, {1}},
      {{"SimulationValueLevel"}, "SimulationWithCurrent", {1}, {0, 2, 3}},
      {{"SimulationValueVolume"}, "SimulationWithCurrent", {2}, {0, 1, 3}},
      {{"SimulationValueCurrent"}, "SimulationWithCurrent", {3}, {0, 1, 2}},
      {{"OutputOnAlarmValue"}, "CurOutputOnAlarm", {253}, {0, 1, 239}},
      {{"MaxVolume"}, "Linearisation", {0, 245}, {241, 242, 4, 243}},
      {{"CylinderVessel"}, "Linearisation", {245}, {0, 241, 242, 4, 243}},
      {{"InputLevelHalfAutomatic"}, "Linearisation", {242}, {0, 245, 241, 4, 243}},
      {{"InputLevelManual"}, "Linearisation", {0, 245, 241, 4, 243}, {242}},
      {{"SuppressionDistance", "StartMappingRecord"}, "CheckDistance", {0, 1, 241}, {2, 3}},
      {{"TubeDiameter"}, "TankShape", {2, 3}, {0, 245, 4, 5}},
      {{"RampInPercentPerMin"}, "ReactionLostEcho", {2}, {0, 239}},
      {{"FixedCurrentValue"}, "CurrentOutputMode", {2}, {0, 1}},
      {{"Co4mAValue", "Co20mAValue"}, "CurrentOutputMode", {1}, {0, 2}},
      {{"DipTableStorePoint"}, "DipTablePointsHandling", {1, 2}, {0, 3, 4}},
      {{"DipTableDeletePoint"}, "DipTablePointsHandling", {3}, {0, 1, 2, 4}},
      {{"DipTableDeleteAllPoints"}, "DipTablePointsHandling", {4}, {0, 1, 2, 3}},
      {{"StatusCallback_StdLin"}, "LevelUllageMode", {0, 2}, {1, 3}},
      {{"StatusCallback_DipTbl"}, "LevelUllageMode", {0, 1, 2, 3}, {}},
  };
  // Valid values are tried first, then invalid ones. An empty invalid list, as for
  // StatusCallback_DipTbl, just skips that pass.
  for (const auto& c : cases) {
    for (bool expected : {true, false}) {
      for (std::int32_t value : expected ? c.valid : c.invalid) {
        Apply({{c.control, value}});
        for (const auto& name : c.names) {
          SCOPED_TRACE(name + " with " + c.control + "=" + std::to_string(value));
          // The attribute routine and the validity operation must agree for each value.
          EXPECT_EQ(Compute(name)->validity(), expected);
          EXPECT_EQ(Validity(name), expected);
        }
      }
    }
  }
  // Online, the linearisation table can be transferred in every mode.
  for (std::int32_t mode : {1, 3}) {
    Apply({{"__VLK__DTM_is_online", 1}, {"LevelUllageMode", mode}});
    EXPECT_TRUE(Validity("StatusCallback_StdLin")) << mode;
  }
}

// Ranges that follow the measuring range and the units.
TEST_F(DeviceVariables, RangesThatFollowOtherVariables) {
  // A group of variables sharing one range, the unit state to apply, and the expected minimum and
  // maximum with their exact kinds.
  struct Case {
    std::vector<std::string> names;
    State state;
    V min, max;
  };
  // The maximum of RangeTankBottomDetection scales the sample distance: 35.25 × 1000 = 35250 for
  // unit 45 and 35.25 × 12 = 423 for 44, unchanged for 49 and 47. Volume ranges are symmetric, so
  // each minimum is the negated maximum with the same kind.
  const std::vector<Case> cases = {
      {{"EmptyCalibration", "FullCalibration", "InputLevelManual", "MeasuredDistanceKLV", "DipValue",
        "LevelWithinSafetyDistance", "CylinderVessel", "SetValue"},
       {},
       V::Integer(0),
       V::Double(30.5)},
      {{"OffsetOfMeasuredLevel", "TankCompensation"}, {}, V::Double(-30.5), V::Double(30.5)},
      {{"FefDistanceNear", "FefDistanceFar", "MinLevelBottomDetection"}, {}, V::Integer(0), V::Double(1200.75)},
      {{"BlockingDistance", "SuppressionDistance"}, {}, V::Integer(0), V::Double(28)},
      // The largest sample distance in mm for metres, in inches for feet.
      {{"RangeTankBottomDetection"}, {{"DistanceUnit", 45}}, V::Integer(0), V::Double(35250)},
      {{"RangeTankBottomDetection"}, {{"DistanceUnit", 44}}, V::Integer(0), V::Double(423)},
      {{"RangeTankBottomDetection"}, {{"DistanceUnit", 49}}, V::Integer(0), V::Double(35.25)},
      {{"RangeTankBottomDetection"}, {{"DistanceUnit", 47}}, V::Integer(0), V::Double(35.25)},
      // Two metres below the reference point, in the length unit.
      {{"SimulationValueLevel"}, {{"DistanceUnit", 49}}, V::Integer(-2000), V::Double(35.25)},
      {{"SimulationValueLevel"}, {{"DistanceUnit", 47}}, V::Double(-2000 / 25.4), V::Double(35.25)},
      {{"SimulationValueLevel"}, {{"DistanceUnit", 44}}, V::Double(-2000 / 304.8), V::Double(35.25)},
      {{"SimulationValueLevel"}, {{"DistanceUnit", 45}}, V::Integer(-2), V::Double(35.25)},
      // 999.999 m in the customer unit, 999999 for every other unit.
      {{"MaxVolume", "SimulationValueVolume"}, {{"CustomerUnit", 45}}, V::Double(-999.999), V::Double(999.999)},
      {{"MaxVolume", "SimulationValueVolume"}, {{"CustomerUnit", 44}}, V::Double(-3280.84), V::Double(3280.84)},
      {{"MaxVolume", "SimulationValueVolume"}, {{"CustomerUnit", 47}}, V::Long(-39370), V::Long(39370)},
      {{"MaxVolume", "SimulationValueVolume"}, {{"CustomerUnit", 49}}, V::Long(-999999), V::Long(999999)},
      {{"MaxVolume", "SimulationValueVolume"}, {{"CustomerUnit", 41}}, V::Long(-999999), V::Long(999999)},
  };
  // These sources are not in Apply's reset list, so they hold for every case below. They make each
  // expected maximum traceable: 30.5, 1200.75, 28 and 35.25.
  Set("AbsMaxMessDist", V::Double(30.5));
  Set("AbsMaxMessDistMmInch", V::Double(1200.75));
  Set("EditRangeMaxSampleDist", V::Double(28));
  Set("PHYEditRngMaxSampleDist", V::Double(35.25));
  for (const auto& c : cases) {
    Apply(c.state);
    for (const auto& name : c.names) {
      SCOPED_TRACE(name + " with " + Describe(c.state));
      const auto& spec = Spec(Compute(name));
      ASSERT_EQ(spec.min_values().size(), 1u);
      ASSERT_EQ(spec.max_values().size(), 1u);
      // Each limit is a pair whose first member is 0, and both the number and the variant kind
      // must match.
      EXPECT_EQ(spec.min_values()[0], std::make_pair(0, c.min));
      EXPECT_EQ(spec.max_values()[0], std::make_pair(0, c.max));
    }
  }
}

// Dip-table points and axes show the resolution of the length unit and are
// edited with three decimals; the linearisation points keep three decimals.
TEST_F(DeviceVariables, TablePointFormatsFollowTheDistanceUnit) {
  // Names are built for points 00 to 31 on both axes. With the two axis variables per table that
  // gives 2 + 32 × 2 = 66.
  std::vector<std::string> dip = {"LinTypeX_DipTbl", "LinTypeY_DipTbl"}, lin = {"LinTypeX_StdLin", "LinTypeY_StdLin"};
  for (int k = 0; k < 32; ++k) {
    // Pads to two digits, so point 7 becomes "07" as in the registered names.
    const std::string nn = (k < 10 ? "0" : "") + std::to_string(k);
    for (const char* axis : {"X", "Y"}) {
      dip.push_back(std::string(axis) + "Value" + nn + "_DipTbl");
      lin.push_back(std::string(axis) + "Value" + nn + "_StdLin");
    }
  }
  ASSERT_EQ(dip.size(), 66u);
  // Unit 0, which none of the length-unit lists offer, falls to the same three-decimal format as
  // 45 and 44.
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {49, "5.1f"}, {47, "5.2f"}, {45, "5.3f"}, {44, "5.3f"}, {0, "5.3f"}};
  for (const auto& [unit, display] : cases) {
    Apply({{"DistanceUnit", unit}});
    for (const auto& name : dip) {
      SCOPED_TRACE(name + " with DistanceUnit=" + std::to_string(unit));
      const auto& spec = Spec(Compute(name));
      EXPECT_EQ(spec.display_format(), display);
      EXPECT_EQ(spec.edit_format(), "5.3f");
      // Dip-table values start at Integer 0, while linearisation values range symmetrically over
      // ±99999.9.
      EXPECT_EQ(spec.min_values()[0].second, V::Integer(0));
      EXPECT_EQ(spec.max_values()[0].second, V::Double(99999.9));
    }
    for (const auto& name : lin) {
      SCOPED_TRACE(name + " with DistanceUnit=" + std::to_string(unit));
      const auto& spec = Spec(Compute(name));
      EXPECT_EQ(spec.display_format(), "5.3f");
      EXPECT_EQ(spec.edit_format(), "5.3f");
      EXPECT_EQ(spec.min_values()[0].second, V::Double(-99999.9));
      EXPECT_EQ(spec.max_values()[0].second, V::Double(99999.9));
    }
  }
}

// Point labels carry the point's number; the dip-table pairs are registered
// side by side.
TEST_F(DeviceVariables, TablePointLabels) {
  // Samples the first, a middle and the last point. The label joins axis, table and two-digit
  // number with spaces, e.g. "X StdLin 07".
  for (int k : {0, 7, 31}) {
    const std::string nn = (k < 10 ? "0" : "") + std::to_string(k);
    for (const std::string table : {"StdLin", "DipTbl"})
      for (const std::string axis : {"X", "Y"}) {
        const std::string name = axis + "Value" + nn + "_" + table;
        auto record = Compute(name);
        EXPECT_EQ(record->label(), axis + " " + table + " " + nn) << name;
        // The only set class-flag index must be 12, and the point variables must not be marked as
        // written.
        EXPECT_EQ(record->class_flags().flags().true_indexes(), std::vector<std::int32_t>{12}) << name;
        EXPECT_FALSE(record->handling().written()) << name;
      }
  }
}

TEST_F(DeviceVariables, MeasuredValueShowsTheChosenDecimals) {
  // 255, far above the largest offered count, gets the same "%G" as 5.
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "8.0f"}, {1, "8.1f"}, {2, "8.2f"}, {3, "8.3f"}, {4, "8.4f"}, {5, "%G"}, {255, "%G"}};
  for (const auto& [decimals, display] : cases) {
    SCOPED_TRACE(decimals);
    Apply({{"NoOfDecimalsUpTo4", decimals}});
    const auto& spec = Spec(Compute("MeasuredValue"));
    EXPECT_EQ(spec.display_format(), display);
    EXPECT_EQ(spec.edit_format(), "%G");
  }
}

// Both status variables name the 22 states of a transfer; the progress
// variables count points.
TEST_F(DeviceVariables, StatusAndProgressVariables) {
  // States 0 to 21 in value order, which is also the entry order checked by Entries.
  const std::vector<std::pair<std::int32_t, std::string>> states = {
      {0, "IDLE"},
      {1, "UPLOAD_STARTED"},
      {2, "UPLOAD_ENDED"},
      {3, "UPLOAD_CANCELED"},
      {4, "DOWNLOAD_STARTED"},
      {5, "DOWNLOAD_ENDED"},
      {6, "DOWNLOAD_CANCELED"},
      {7, "ENTRY_READ_TABLE"},
      {8, "EXIT_READ_TABLE"},
      {9, "ENTRY_WRITE_TABLE"},
      {10, "EXIT_WRITE_TABLE"},
      {11, "ENTRY_PRE_UPLOAD"},
      {12, "EXIT_PRE_UPLOAD"},
      {13, "ENTRY_POST_UPLOAD"},
      {14, "EXIT_POST_UPLOAD"},
      {15, "ENTRY_PRE_DOWNLOAD"},
      {16, "EXIT_PRE_DOWNLOAD"},
      {17, "ENTRY_POST_DOWNLOAD"},
      {18, "EXIT_POST_DOWNLOAD"},
      {19, "PRE_ACTIVATE"},
      {20, "POST_ACTIVATE"},
      {21, "INVALID"},
  };
  // Both tables' status variables share the same label, the same entries, a size of 1 and empty
  // help texts.
  for (const std::string name : {"StatusCallback_StdLin", "StatusCallback_DipTbl"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Entries(name), states);
    auto record = Compute(name);
    EXPECT_EQ(record->label(), "Status Callback");
    EXPECT_EQ(Spec(record).max_enum_value(), 21);
    EXPECT_EQ(Spec(record).size(), 1);
    EXPECT_FALSE(record->handling().written());
    for (const auto& [key, e] : Spec(record).enums().entries()) EXPECT_EQ(e->Help(), "");
  }
  // Progress variables have no limit pairs at all, only type code 2 and size 1.
  for (const std::string name : {"ProgressCallback_StdLin", "ProgressCallback_DipTbl"}) {
    SCOPED_TRACE(name);
    auto record = Compute(name);
    EXPECT_EQ(record->label(), "Progress Callback");
    EXPECT_EQ(Spec(record).type_code(), 2);
    EXPECT_EQ(Spec(record).size(), 1);
    EXPECT_TRUE(Spec(record).min_values().empty());
    EXPECT_TRUE(Spec(record).max_values().empty());
  }
}

// The index variables of the two tables and of the parameter access.
TEST_F(DeviceVariables, IndexVariables) {
  // The linearisation index is limited to 212 through 243 by single limit pairs.
  auto lin = Compute("Lin2index");
  EXPECT_EQ(lin->label(), "VARIABLE_ARRAY_INDEX_STDLIN");
  EXPECT_EQ(Spec(lin).type_code(), 2);
  EXPECT_EQ(Spec(lin).size(), 2);
  EXPECT_EQ(Spec(lin).min_values(), (std::vector<std::pair<std::int32_t, V>>{{0, V::Integer(212)}}));
  EXPECT_EQ(Spec(lin).max_values(), (std::vector<std::pair<std::int32_t, V>>{{0, V::Integer(243)}}));

  // The dip-table index is an indexed array over XValue_DipTbl with 32 index values, rather than a
  // ranged number.
  auto dip = Compute("Dip2index");
  EXPECT_EQ(dip->label(), "VARIABLE_ARRAY_INDEX_DIPTBL");
  EXPECT_EQ(Spec(dip).type_code(), 6);
  EXPECT_EQ(Spec(dip).size(), 2);
  ASSERT_TRUE(Spec(dip).indexed_array() && *Spec(dip).indexed_array());
  EXPECT_EQ((*Spec(dip).indexed_array())->Reference()->Name(), "XValue_DipTbl");
  ASSERT_TRUE(Spec(dip).index_values() && *Spec(dip).index_values());
  EXPECT_EQ((*Spec(dip).index_values())->Count(), 32);

  // The parameter-access index has a lower limit of 0 and no upper limit.
  auto parameter = Compute("variable_array_index");
  EXPECT_EQ(Spec(parameter).type_code(), 3);
  EXPECT_EQ(Spec(parameter).size(), 2);
  EXPECT_EQ(Spec(parameter).min_values(), (std::vector<std::pair<std::int32_t, V>>{{0, V::Integer(0)}}));
  EXPECT_TRUE(Spec(parameter).max_values().empty());
}

// The length-unit variables: the HART unit codes, except the table view's
// own numbering and the map to the finer unit.
TEST_F(DeviceVariables, LengthUnitEnumerations) {
  // Entries appear as 45, 44, 49, 47, not sorted by value, so the largest value 49 is checked
  // separately.
  const std::vector<std::pair<std::int32_t, std::string>> hart = {
      {45, "|en|m"}, {44, "|en|ft"}, {49, "|en|mm"}, {47, "|en|inch"}};
  for (const std::string name : {"DistanceUnit", "DistanceUnit_DIAGNOSTIC", "LocalDistanceUnit_DipTbl",
                                 "LocalDistanceUnit_LinTbl"})
    EXPECT_EQ(Entries(name), hart) << name;
  EXPECT_EQ(Spec(Compute("DistanceUnit")).max_enum_value(), 49);
  // The table view numbers the same four units 0 to 3 in the same order.
  EXPECT_EQ(Entries("LocalIpcDistanceUnit_DipTbl"),
            (std::vector<std::pair<std::int32_t, std::string>>{
                {0, "|en|m"}, {1, "|en|ft"}, {2, "|en|mm"}, {3, "|en|inch"}}));
  // Maps each length unit to its finer unit. The descriptions here carry no language tag.
  EXPECT_EQ(Entries("DifferentialUnitMap_DipTbl"),
            (std::vector<std::pair<std::int32_t, std::string>>{{45, "mm"}, {44, "inch"}, {49, "mm"}, {47, "inch"}}));
  // The customer unit and its local copy offer the same 18 units, 251 with an
  // empty English text.
  const auto customer = Entries("CustomerUnit");
  EXPECT_EQ(customer.size(), 18u);
  EXPECT_EQ(Entries("LocalCustomerUnit_StdLin"), customer);
  EXPECT_EQ(customer.back(), std::make_pair(251, std::string("|en|")));
}

// Action lists with more than one method, and those the host must find in a
// particular list, in run order.
TEST_F(DeviceVariables, ActionLists) {
  // A variable's post-edit, post-read and post-write method names, each in run order. An empty
  // vector means that list must be absent.
  struct Case {
    std::string name;
    std::vector<std::string> edit, read, write;
  };
  const std::vector<Case> cases = {
      {"DistanceUnit_DIAGNOSTIC",
       {"m_CopyDeviceToLocal_DistanceUnit", "give_update_notice"},
       {"m_CopyDeviceToLocal_DistanceUnit"},
       {}},
      {"Reset", {"send_Reset", "gotokeep"}, {}, {}},
      {"Linearisation",
       {"updateDisplays_parLinearisation", "m_TriggerTableModified_StdLin"},
       {"updateDisplays_parLinearisation"},
       {"post_write_parLinearisation"}},
      {"CustomerUnit", {"m_CustomerUnit_CopyLocalToDevice"}, {"m_CustomerUnit_CopyLocalToDevice"}, {}},
      {"LocalCustomerUnit_StdLin", {"m_CopyLocalToDevice_CustomerUnit"}, {}, {}},
      {"LocalDistanceUnit_LinTbl", {"m_CopyLocalToDevice_DistanceUnitLin"}, {}, {}},
      {"AcknowledgeAlarm", {}, {}, {"gotokeep"}},
      {"CheckDistance", {}, {"post_read_CheckDistance"}, {}},
      {"DipTableStorePoint", {}, {}, {"post_write_NOTsetTableToViewpoints"}},
      {"DipTableDeleteAllPoints", {}, {}, {"post_write_setTableToViewpoints"}},
      {"OperationCode_DIAGNOSTIC", {}, {"post_read_OperationCode_DIAGNOSTIC"}, {}},
      {"CustodyMode", {}, {"ActualizeAccessCode"}, {}},
      {"Linearisation_LOCAL", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = Compute(c.name);
    EXPECT_EQ(Methods(record->post_edit_actions()), c.edit);
    EXPECT_EQ(Methods(record->post_read_actions()), c.read);
    EXPECT_EQ(Methods(record->post_write_actions()), c.write);
    // An expected empty list must be absent, not an empty list. Every list that is present holds
    // at least one method.
    EXPECT_EQ(record->post_edit_actions().has_value(), !c.edit.empty());
    EXPECT_EQ(record->post_read_actions().has_value(), !c.read.empty());
    EXPECT_EQ(record->post_write_actions().has_value(), !c.write.empty());
  }
}

// Present and previous error name every code of the status bytes: each
// language section of an entry is the section of the status bit with the
// same code, the code moved in front of the first line break and followed by
// a space.
TEST_F(DeviceVariables, ErrorCodesMatchTheStatusBytes) {
  // Maps each error code found in a status bit's text to that text with its code moved in front.
  std::map<std::int32_t, std::string> from_bits;
  // Matches a language tag, a line break, A, E or W with three digits, and another line break.
  // Group 3 is the digits.
  const std::regex section(R"(\|(en|de|fr|it)\|\r\n([AEW])(\d{3})\r\n)");
  for (const std::string name :
       {"xmtr_specific_status_0", "xmtr_specific_status_1", "xmtr_specific_status_2", "xmtr_specific_status_3"}) {
    for (const auto& [mask, bit] : Spec(Compute(name)).bits().entries()) {
      const std::string text = bit->Description();
      std::smatch m;
      // regex_search finds the first section, so the code is taken from the first language. A text
      // with no such section is skipped.
      if (!std::regex_search(text, m, section)) continue;  // a bit without a code
      const std::int32_t code = std::stoi(m[3]);
      // Rewrites every matching section. For example "|en|\r\nA111\r\n…" becomes "|en|A111 \r\n…".
      const std::string entry = std::regex_replace(text, section, "|$1|$2$3 \r\n");
      // Several bits may carry one code. They must describe it identically, or the later text
      // would silently replace the earlier.
      if (from_bits.count(code)) {
        EXPECT_EQ(from_bits[code], entry) << "code " << code << " is described twice, differently";
      }
      from_bits[code] = entry;
    }
  }
  // 26 distinct codes across the four status bytes.
  ASSERT_EQ(from_bits.size(), 26u);

  // 27 values: 0 first, then the 26 codes in the entries' own order, not sorted.
  const std::vector<std::int32_t> order = {0,   111, 113, 114, 164, 102, 121, 171, 110, 160, 155, 231, 115, 106,
                                           116, 641, 671, 651, 270, 681, 512, 511, 611, 601, 621, 103, 153};
  // Entry 0 has no status bit behind it. The present and previous errors use blank sections, while
  // the diagnostic copy uses the system-OK text.
  const std::string none = "|en|\r\n \r\n \r\n|de|\r\n \r\n \r\n |fr|\r\n \r\n \r\n |it|\r\n \r\n \r\n ";
  const std::string system_ok = "|en|SYSTEM OK|de|SYSTEM OK|fr|SYSTEM OK|it|SISTEMA OK";
  for (const auto& [name, first] : std::vector<std::pair<std::string, std::string>>{
           {"ActualError", none}, {"LastError", none}, {"ActualError_DIAGNOSTIC", system_ok}}) {
    SCOPED_TRACE(name);
    auto record = Compute(name);
    EXPECT_EQ(Spec(record).size(), 2);
    // The largest value 681 sits in the middle of the list, so it cannot be read off the last
    // entry.
    EXPECT_EQ(Spec(record).max_enum_value(), 681);
    const auto entries = Entries(name);
    ASSERT_EQ(entries.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      SCOPED_TRACE(order[i]);
      EXPECT_EQ(entries[i].first, order[i]);
      // Every entry after the first must equal the rewritten bit text for its code, in all four
      // languages.
      EXPECT_EQ(entries[i].second, i == 0 ? first : from_bits[order[i]]);
    }
  }
  // One example in full.
  EXPECT_EQ(from_bits[111],
            "|en|A111 \r\nelectronics defect\r\n\r\n\r\n|de|A111 \r\nElektronik defekt\r\n\r\n\r\n"
            "|fr|A111 \r\ndéfaut électronique\r\n\r\n\r\n|it|A111 \r\nGuasto elettron.\r\n\r\n\r\n");
}

// Enumerations whose order is not the order of their values.
TEST_F(DeviceVariables, EntriesInTheDescriptionsOrder) {
  // A variable, its values in the description's order, and the largest value, which need not be
  // the last one.
  struct Case {
    std::string name;
    std::vector<std::int32_t> values;
    std::int32_t largest;
  };
  // ServiceLevelKLV32X skips 11 and 14. HFModulMM has a single entry 0, making 0 its largest value
  // too.
  const std::vector<Case> cases = {
      {"CurOutputOnAlarm", {1, 0, 239, 253}, 253},
      {"TankShape", {0, 245, 2, 3, 4, 5}, 245},
      {"ReactionLostEcho", {0, 239, 2}, 239},
      {"CheckDistance", {0, 1, 2, 3, 241}, 241},
      {"ServiceLevelKLV32X", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15}, 15},
      {"LanguageSet7", {0, 1, 2, 3, 4, 5, 6}, 6},
      {"HFModulMM", {0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = Compute(c.name);
    std::vector<std::int32_t> values;
    // Keys are collected in the specification's order, so a sorted list would fail for the
    // out-of-order variables.
    for (const auto& [key, e] : Spec(record).enums().entries()) values.push_back(key);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(Spec(record).max_enum_value(), c.largest);
  }
}

}  // namespace
}  // namespace vlk::variables::testing
