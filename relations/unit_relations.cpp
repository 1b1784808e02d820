// The device's unit relations, in registration order: the unit variable
// gives the engineering unit in which each listed variable is shown. No
// variable is in two of them.
#include "relations/catalogue.h"
#include "relations/name_list.h"

namespace vlk::relations {
namespace {

using detail::Names;

// clang-format off
constexpr UnitDef kUnitRelations[] = {
    // 26 variables
    {"DistanceUnit_relation", "DistanceUnit", Names<
        "AbsMaxMessDistNeg", "MeasuredDistance", "EmptyCalibration", "BlockingDistance", "MeasuredLevel",
        "InputLevelHalfAutomatic", "InputLevelManual", "FullCalibration", "SimulationValueLevel",
        "SuppressionDistance", "AbsMaxMessDist", "MeasuredDistanceKLV", "DipValue", "OffsetOfMeasuredLevel",
        "LevelWithinSafetyDistance", "TankCompensation", "CylinderVessel", "PresMapRange", "RangeFactoryMap",
        "UncompMeasuredDistance", "EditRangeMaxSampleDist", "AntennaExtensionLength", "SetValue",
        "PHYEditRngMaxSampleDist", "ActEchoDistance", "ActWindowPos">},
    // 6 variables
    {"CustomerUnit_relation", "CustomerUnit",
     Names<"MaxVolume", "MeasuredValue", "InputVolume", "SimulationValueVolume", "Co4mAValue", "Co20mAValue">},
    // 24 variables
    {"DistanceUnitMmInch_relation", "DistanceUnitMmInch", Names<
        "TubeDiameter", "HystereseWidth", "UnfilteredDistance", "UnfilteredDistanceRaw", "PositionOfReferencePulse",
        "ZeroDistance", "InactiveLength", "TotalLength", "FefDistanceNear", "FefDistanceFar",
        "MinLevelBottomDetection", "EnvelopeVariance", "MaxDeltaPlausibilityFunc", "UpperAreaPlausibilityFunc",
        "SawitzkiGolay", "InnovationFiltConstMax", "NoJumpWindowWith", "MergingWindow", "MergingEchoDist",
        "RangeTankBottomDetection", "EnvSmoothingDistance", "MappingWidthDistance", "FACWidthDistance",
        "AbsMaxMessDistMmInch">},
    // 4 variables
    {"DistUnitMmInchPerSec_relation", "DistUnitMmInchPerSec",
     Names<"EchoLostRampUp", "EchoLostRampDown", "LevelSpeed", "JumpDelaySlope">},
};
// clang-format on

}  // namespace

std::span<const UnitDef> UnitRelations() { return kUnitRelations; }

}  // namespace vlk::relations
