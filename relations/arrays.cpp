// The device's item arrays, in registration order. Commands 172 and 173
// reach device parameters and table points through them by index; the
// HART commands that carry the primary variable go through element 1 of
// `dynamic_variables`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relations/catalogue.h"
#include "relations/name_list.h"

namespace vlk::relations {
namespace {

using enum host::ItemKind;
using detail::Names;

// Elements `first_index`, `first_index` + 1, ... referring to `variables` in
// order.
template <std::size_t N>
constexpr std::array<ElementDef, N> Run(const std::array<std::string_view, N>& variables, std::int32_t first_index) {
  // Element n gets index first_index + n and the n-th name. Indexes therefore rise by one with no
  // gap, which is already the ascending order FindElement needs. For example, Run(kXStdLin, 212)
  // yields {212, "XValue00_StdLin"} through {243, "XValue31_StdLin"}.
  std::array<ElementDef, N> elements{};
  for (std::size_t n = 0; n < N; ++n) elements[n] = {first_index + static_cast<std::int32_t>(n), variables[n]};
  return elements;
}

// clang-format off

constexpr ElementDef kHartVar[] = {
    {1, "device_id", Variable, "Dev id|fr|Id instrument|de|Gerätebezeichnung|kt|debaisu .b.ID.e."},
};

// Device parameters by parameter index. The gaps are indexes the device
// does not offer through this description.
constexpr ElementDef kVariableArrayVal[] = {
    {0, "OperationCode"}, {2, "ActualError"}, {3, "LastError"}, {7, "ProtSoftVersionNumber"},
    {8, "DeviceNameNotEditable8"}, {13, "CommAddress"}, {14, "Preambles"}, {25, "DistanceUnit"},
    {26, "CustomerUnit"}, {33, "SimulationWithCurrent"}, {34, "CurOutputOnAlarm"}, {35, "Reset"},
    {36, "TankShape"}, {37, "SimulationValueCurrent"}, {38, "EchoQualitydB"}, {40, "HFModulMM"},
    {41, "CustodyMode"}, {42, "OutputDamping"}, {43, "SeparationCharacter"}, {44, "MeasuredDistance"},
    {45, "EmptyCalibration"}, {46, "OperationMode"}, {47, "BlockingDistance"}, {48, "MeasuredLevel"},
    {51, "LowOutputLimit"}, {52, "OutputOnAlarmValue"}, {53, "DelayTimeOnLostEcho"}, {54, "CurrentOutput"},
    {55, "Linearisation"}, {56, "MaxVolume"}, {57, "InputLevelHalfAutomatic"}, {58, "InputLevelManual"},
    {59, "MeasuredValue"}, {60, "InputVolume"}, {61, "TableNumber"}, {62, "FullCalibration"},
    {63, "DAAdjust4mA"}, {64, "DaaIndex1"}, {65, "DaaIndex2"}, {66, "SimulationValueLevel"},
    {67, "SimulationValueVolume"}, {68, "AcknowledgeAlarm"}, {78, "DisplayVersion"}, {80, "DaaRdWrValue"},
    {81, "ProtSoftVersionString"}, {82, "SuppressionDistance"}, {83, "TubeDiameter"}, {85, "AbsMaxMessDist"},
    {86, "MeasuredDistanceKLV"}, {87, "EnvelopeEnergy"}, {88, "InSafetyDistance"}, {89, "ServiceLevelKLV32X"},
    {90, "CalcEdgeParameter"}, {91, "MamFilterLength"}, {92, "MamFilterBorder"}, {95, "HystereseWidth"},
    {97, "DipValue"}, {98, "OffsetOfMeasuredLevel"}, {102, "FactoryTdt"}, {104, "ContrastDisplay"},
    {107, "ReactionLostEcho"}, {108, "FormatDisplayDec16inch"}, {109, "LevelWithinSafetyDistance"}, {110, "StartMappingRecord"},
    {111, "ClearLastError"}, {112, "SoftCustodyVersion"}, {113, "TankCompensation"}, {114, "NoOfDecimalsUpTo4"},
    {117, "BackToHome"}, {118, "LanguageSet7"}, {120, "DAAdjust20mA"}, {121, "CylinderVessel"},
    {122, "RampInPercentPerMin"}, {123, "ThresholdMainValue"}, {124, "RampState"}, {126, "LevelUllageMode"},
    {127, "ActualAmplitude"}, {130, "DownloadMode"}, {132, "ErrorStateOfAlgorithm"}, {133, "StateOfAlgorithm"},
    {134, "UnfilteredDistance"}, {135, "ActFirstEchoFactor"}, {136, "MappingAdder"}, {140, "FacAdder"},
    {142, "FactoryMappingValid"}, {143, "CustomerMappingValid"}, {145, "EdgeParameter"}, {148, "FirstEchoFactor"},
    {150, "DishBottomDetection"}, {152, "AmplLevelBottomDetection"}, {153, "EchoLostRampUp"}, {154, "EchoLostRampDown"},
    {155, "UnfilteredDistanceRaw"}, {158, "PositionOfReferencePulse"}, {159, "AmplOfReferencePulsedB"}, {160, "ZeroDistance"},
    {162, "MappingAverage"}, {163, "TriggerFailCounter"}, {165, "AntennaType"}, {166, "InactiveLength"},
    {167, "TotalLength"}, {171, "FefThreshold"}, {172, "FefNearFactor"}, {173, "FefDistanceNear"},
    {174, "FefDistanceFar"}, {175, "FefEdge"}, {176, "MinLevelBottomDetection"}, {177, "LevelSpeed"},
    {179, "ActualMicroFactorHidden"}, {181, "BuildNumber"}, {186, "CalculatedCycleTime"}, {187, "EdgeDetectionMode"},
    {188, "ElectronicTemperature"}, {191, "EnvelopeVariance"}, {192, "SerialNumber"}, {193, "OrderCode"},
    {197, "PlausibilityFunction"}, {199, "MaxDeltaPlausibilityFunc"}, {200, "UpperAreaPlausibilityFunc"}, {202, "DielectricConstant"},
    {203, "ProcessCondition"}, {204, "ParamVersion"}, {205, "AmplitudeOverFAC"}, {207, "FixedCurrentValue"},
    {211, "AmplitudeOverSuppression"}, {244, "CheckDistance"}, {245, "PresMapRange"}, {246, "CustTankMap"},
    {247, "DeviceName"}, {250, "ApplicationParameter"}, {366, "RangeFactoryMap"}, {371, "TagNumber16"},
    {448, "MaxEchoSN"}, {450, "CurrentOutputMode"}, {451, "Co4mAValue"}, {452, "Co20mAValue"},
    {455, "HkIndexPerMeter"}, {456, "DigitsToDecibel"}, {457, "ReferenceAmplitude"}, {458, "UncompMeasuredDistance"},
    {459, "EditRangeMaxSampleDist"}, {460, "AntennaExtensionLength"}, {461, "DeviceIDNumber"}, {462, "RefPulseFlankPosDiff"},
    {730, "DisplayAtDeviceStartup"}, {731, "NormedOutputCurrent"}, {734, "TagNumber8"}, {740, "SawitzkiGolay"},
    {741, "HkStatCountPos"}, {742, "HkStatCountNeg"}, {752, "SetValue"}, {754, "FreeDipTablePoints"},
    {755, "DipTableNumber"}, {756, "DipTableSetState"}, {757, "DipTablePointsHandling"}, {758, "DipTableViewHandling"},
    {760, "DipTableStorePoint"}, {761, "DipTableAddNextPoint"}, {762, "DipTableDeleteHandling"}, {764, "DipTableDeletePoint"},
    {765, "DipTableDeleteAllPoints"}, {766, "LinNextPoint"}, {767, "ApplParamChangedInternal"}, {768, "OverfillSelfHoldOn"},
    {769, "FilterFlags"}, {770, "DipTableLen"}, {771, "FilterConstMin"}, {772, "FilterConstMax"},
    {773, "InnovationFiltConstMax"}, {776, "RefFailCounter"}, {777, "VendorLogoPart01"}, {778, "VendorLogoPart02"},
    {779, "VendorLogoPart03"}, {780, "VendorLogoPart04"}, {781, "VendorLogoPart05"}, {782, "VendorLogoPart06"},
    {783, "VendorLogoPart07"}, {784, "VendorLogoPart08"}, {785, "VendorLogoPart09"}, {786, "VendorLogoPart10"},
    {787, "VendorLogoPart11"}, {788, "VendorLogoPart12"}, {789, "VendorLogoPart13"}, {790, "VendorLogoPart14"},
    {791, "VendorLogoPart15"}, {797, "CommunicationLogoPart01"}, {798, "CommunicationLogoPart02"}, {799, "CommunicationLogoPart03"},
    {800, "CommunicationLogoPart04"}, {801, "CommunicationLogoPart05"}, {802, "CommunicationLogoPart06"}, {803, "CommunicationLogoPart07"},
    {804, "CommunicationLogoPart08"}, {805, "CommunicationLogoPart09"}, {806, "CommunicationLogoPart10"}, {807, "CommunicationLogoPart11"},
    {808, "CommunicationLogoPart12"}, {809, "CommunicationLogoPart13"}, {810, "CommunicationLogoPart14"}, {811, "CommunicationLogoPart15"},
    {817, "HARTPrivateLabel"}, {818, "DeviceSerialNumber3"}, {819, "HARTDeviceTypeCode"}, {820, "HARTMessage"},
    {822, "HARTDescriptor"}, {823, "HARTDate"}, {824, "FinAssemblyNr"}, {825, "HARTBurstCmd"},
    {826, "HARTBurstMode"}, {915, "EchoFoundDelay"}, {916, "EchoLostDelay"}, {917, "JumpDelayBase"},
    {918, "JumpDelaySlope"}, {919, "NoJumpWindowWith"}, {920, "ClipDistanceToEmpty"}, {921, "WeightMode"},
    {964, "PHYEditRngMaxSampleDist"}, {965, "DetectionWindow"}, {966, "MergingEchoes"}, {967, "MergingWindow"},
    {968, "MergingEchoDist"}, {969, "MergingRatio"}, {970, "RangeTankBottomDetection"}, {972, "DelayTimer"},
    {984, "ActEchoDistance"}, {990, "DistanceUnitMmInch"}, {991, "DistUnitMmInchPerSec"}, {996, "ActWindowPos"},
    {997, "EnvSmoothingDistance"}, {998, "MappingWidthDistance"}, {999, "FACWidthDistance"}, {1001, "DipTableValid"},
    {1002, "AbsMaxMessDistMmInch"},
};

// Three indexes, 0, 88 and 89, all refer to the one item "format". They are listed in ascending
// order because lookups by index binary-search each array. A search by item name in array order
// meets index 0 first and never reaches 88 or 89.
constexpr ElementDef kFormatTable[] = {
    {0, "format"}, {88, "format"}, {89, "format"},
};

// Only the default text of this help is at hand; the French, German and kt
// parts are still to be added.
constexpr std::string_view kPrimaryVariableHelp =
    "Primary Variable- Digital representation that tracks the Analog Output(if it exists) Number 1, under normal "
    "operating modes.";

// This one-element array sits at index 1. Its item is declared a Collection rather than a
// variable. It is the only element in these tables that carries both a label and a help text, here
// the kPrimaryVariableHelp string above.
constexpr ElementDef kDynamicVariables[] = {
    {1, "var_collection_level_1", Collection, "PV|fr|VP|de|PV|kt|.b.PV.e.", kPrimaryVariableHelp},
};

// There are 32 names, 00 to 31. Names yields a std::array of string_views, which Run needs so that
// it can deduce its size N from the argument.
constexpr const auto& kXStdLin = Names<
    "XValue00_StdLin", "XValue01_StdLin", "XValue02_StdLin", "XValue03_StdLin",
    "XValue04_StdLin", "XValue05_StdLin", "XValue06_StdLin", "XValue07_StdLin",
    "XValue08_StdLin", "XValue09_StdLin", "XValue10_StdLin", "XValue11_StdLin",
    "XValue12_StdLin", "XValue13_StdLin", "XValue14_StdLin", "XValue15_StdLin",
    "XValue16_StdLin", "XValue17_StdLin", "XValue18_StdLin", "XValue19_StdLin",
    "XValue20_StdLin", "XValue21_StdLin", "XValue22_StdLin", "XValue23_StdLin",
    "XValue24_StdLin", "XValue25_StdLin", "XValue26_StdLin", "XValue27_StdLin",
    "XValue28_StdLin", "XValue29_StdLin", "XValue30_StdLin", "XValue31_StdLin">;

// These are the same 32 positions as kXStdLin. The X and Y runs below are built with the same
// first index, so the X and Y names at one position always share an element index.
constexpr const auto& kYStdLin = Names<
    "YValue00_StdLin", "YValue01_StdLin", "YValue02_StdLin", "YValue03_StdLin",
    "YValue04_StdLin", "YValue05_StdLin", "YValue06_StdLin", "YValue07_StdLin",
    "YValue08_StdLin", "YValue09_StdLin", "YValue10_StdLin", "YValue11_StdLin",
    "YValue12_StdLin", "YValue13_StdLin", "YValue14_StdLin", "YValue15_StdLin",
    "YValue16_StdLin", "YValue17_StdLin", "YValue18_StdLin", "YValue19_StdLin",
    "YValue20_StdLin", "YValue21_StdLin", "YValue22_StdLin", "YValue23_StdLin",
    "YValue24_StdLin", "YValue25_StdLin", "YValue26_StdLin", "YValue27_StdLin",
    "YValue28_StdLin", "YValue29_StdLin", "YValue30_StdLin", "YValue31_StdLin">;

// These are the dip table's X names, built and numbered exactly like kXStdLin, 32 of them.
constexpr const auto& kXDipTbl = Names<
    "XValue00_DipTbl", "XValue01_DipTbl", "XValue02_DipTbl", "XValue03_DipTbl",
    "XValue04_DipTbl", "XValue05_DipTbl", "XValue06_DipTbl", "XValue07_DipTbl",
    "XValue08_DipTbl", "XValue09_DipTbl", "XValue10_DipTbl", "XValue11_DipTbl",
    "XValue12_DipTbl", "XValue13_DipTbl", "XValue14_DipTbl", "XValue15_DipTbl",
    "XValue16_DipTbl", "XValue17_DipTbl", "XValue18_DipTbl", "XValue19_DipTbl",
    "XValue20_DipTbl", "XValue21_DipTbl", "XValue22_DipTbl", "XValue23_DipTbl",
    "XValue24_DipTbl", "XValue25_DipTbl", "XValue26_DipTbl", "XValue27_DipTbl",
    "XValue28_DipTbl", "XValue29_DipTbl", "XValue30_DipTbl", "XValue31_DipTbl">;

// This is the Y counterpart of kXDipTbl; position n here pairs with position n there.
constexpr const auto& kYDipTbl = Names<
    "YValue00_DipTbl", "YValue01_DipTbl", "YValue02_DipTbl", "YValue03_DipTbl",
    "YValue04_DipTbl", "YValue05_DipTbl", "YValue06_DipTbl", "YValue07_DipTbl",
    "YValue08_DipTbl", "YValue09_DipTbl", "YValue10_DipTbl", "YValue11_DipTbl",
    "YValue12_DipTbl", "YValue13_DipTbl", "YValue14_DipTbl", "YValue15_DipTbl",
    "YValue16_DipTbl", "YValue17_DipTbl", "YValue18_DipTbl", "YValue19_DipTbl",
    "YValue20_DipTbl", "YValue21_DipTbl", "YValue22_DipTbl", "YValue23_DipTbl",
    "YValue24_DipTbl", "YValue25_DipTbl", "YValue26_DipTbl", "YValue27_DipTbl",
    "YValue28_DipTbl", "YValue29_DipTbl", "YValue30_DipTbl", "YValue31_DipTbl">;

// The table points: by point number (0 to 31) in the plain arrays, by
// parameter index in the "_com" arrays (212 to 243 for the linearisation
// table, 468 to 499 for the dip table).
constexpr auto kXValueStdLin = Run(kXStdLin, 0);
// 212 + 31 = 243, so these indexes fill exactly the gap that kVariableArrayVal leaves between 211
// and 244. No index then names both a device parameter and a linearisation point.
constexpr auto kXValueStdLinCom = Run(kXStdLin, 212);
// This run uses the same start, 0, as kXValueStdLin. YValue05_StdLin and XValue05_StdLin therefore
// both sit at index 5, and at 217 in the _com arrays.
constexpr auto kYValueStdLin = Run(kYStdLin, 0);
constexpr auto kYValueStdLinCom = Run(kYStdLin, 212);
// The plain arrays start at 0, so an element's index equals the point number in its name; for
// example, index 7 is XValue07_DipTbl.
constexpr auto kXValueDipTbl = Run(kXDipTbl, 0);
// 468 + 31 = 499. This range lies inside the gap between parameter indexes 462 and 730, so
// dip-table points do not collide with device parameters either.
constexpr auto kXValueDipTblCom = Run(kXDipTbl, 468);
constexpr auto kYValueDipTbl = Run(kYDipTbl, 0);
// With first index 468, YValue31_DipTbl gets 499, the same index XValue31_DipTbl has in
// kXValueDipTblCom.
constexpr auto kYValueDipTblCom = Run(kYDipTbl, 468);

// FindArray scans this table in order and returns the first array whose name matches, so a
// repeated name would hide the later entry. The second column is filled only for
// variable_array_val and format_table. Every element list must stay in ascending index order,
// because FindElement binary-searches it. Run's lists are ascending by construction, and the
// hand-written lists are written in that order.
constexpr ArrayDef kArrays[] = {
    {"hart_var",           std::nullopt,           kHartVar},
    {"variable_array_val", "VARIABLE_ARRAY_VALUE", kVariableArrayVal},
    {"format_table",       "FORMAT_TABLE",         kFormatTable},
    {"dynamic_variables",  std::nullopt,           kDynamicVariables},
    {"XValue_StdLin",      std::nullopt,           kXValueStdLin},
    {"XValue_StdLin_com",  std::nullopt,           kXValueStdLinCom},
    {"YValue_StdLin",      std::nullopt,           kYValueStdLin},
    {"YValue_StdLin_com",  std::nullopt,           kYValueStdLinCom},
    {"XValue_DipTbl",      std::nullopt,           kXValueDipTbl},
    {"XValue_DipTbl_com",  std::nullopt,           kXValueDipTblCom},
    {"YValue_DipTbl",      std::nullopt,           kYValueDipTbl},
    {"YValue_DipTbl_com",  std::nullopt,           kYValueDipTblCom},
};

// clang-format on

}  // namespace

// The span views a constexpr array with static storage. ArrayDef and ElementDef pointers handed
// out by the lookups therefore stay valid for the whole program.
std::span<const ArrayDef> Arrays() { return kArrays; }

}  // namespace vlk::relations
