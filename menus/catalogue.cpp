// The device's menus as data. Framework menus first (the ones the host's own
// functions open: connection, upload, print, observe, simulation, ...), then
// the operating tree, whose online menus and offline twins are written as one
// table each with a column per side.
#include "menus/catalogue.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "support/numeric.h"

namespace vlk::menus {
namespace {

using host::ItemKind;

// Describes, as constant data, every menu the host can open, and works out at run time which
// entries of a menu are shown and whether each one is read-only. Each operating menu and its
// offline twin are written once as a table of TwinRow. Pick turns one row into an Entry for one
// side, and EntriesOf gathers one side's entries into a fixed-size array at compile time. kOnline
// and kOffline feed those arrays into kMenus, next to the framework menus built from Rw, Ro, Run
// and Member. Menus and FindMenu hand out that table. Show then asks Holds once for the menu's
// read_only_if and once for each entry's present_if, reading OperationCode and PrintActivate
// through the caller's ValueReader.
constexpr Entry Rw(std::string_view variable) { return {ItemKind::Variable, variable}; }
// Same as Rw, except that the third Entry field is set to true. Show keeps such an entry read-only
// whatever the menu's own read_only_if condition says.
constexpr Entry Ro(std::string_view variable) { return {ItemKind::Variable, variable, true}; }
// Makes an entry of kind Method rather than Variable. kDiagnosis and the two table menus use it
// for their actions. Show passes it through like any other entry, so it is marked read-only only
// when its menu is locked.
constexpr Entry Run(std::string_view method) { return {ItemKind::Method, method}; }
// Member `member` of `collection`, standing for the variable `variable`.
constexpr Entry Member(std::string_view collection, std::string_view member, std::string_view variable,
                       bool read_only = false) {
  // The fields are filled in declaration order: kind, variable name, read-only flag, presence
  // condition, collection, member. The presence condition is fixed to Condition::Always. For
  // example, kConnection's first entry carries collection DTMData, member TAG and variable tag,
  // and it stays writable because read_only defaults to false.
  return {ItemKind::Variable, variable, read_only, Condition::Always, collection, member};
}

// ---------------------------------------------------------------------------
// Online menus and their offline twins
//
// One row per entry of an online menu and of its offline twin. The twin shows
// the same entries in the same order; a row says how the entry appears on each
// side. A submenu row names the online submenu and its offline twin.

enum class Appears : std::uint8_t {
  No,          // not on this side
  Yes,         // shown
  ReadOnly,    // shown read-only
  // Pick turns this into Condition::Printing, so Holds reads PrintActivate each time the entry is
  // shown. A PrintActivate holding no number throws instead of hiding the entry.
  IfPrinting,  // shown while PrintActivate is not 0
  // Pick turns this into Condition::ServiceOrPrinting, which reads OperationCode five times and
  // PrintActivate once for every check.
  IfService,   // shown while Condition::ServiceOrPrinting holds
};
using enum Appears;

// One row of a twin table. It states an item once and gives one Appears column per side. Pick is
// the only reader, and it picks the column by Side.
struct TwinRow {
  // For a Submenu row this is the online submenu's name. That name must match a name in kMenus for
  // the host to reach the submenu.
  std::string_view name;  // the item shown online (and offline unless `offline_name` is given)
  // Used only when Pick is called with Side::Online.
  Appears online;
  // Used only when Pick is called with Side::Offline.
  Appears offline;
  // Plain table rows give only three values, so they stay Variable. Only Submenu sets Menu here.
  ItemKind kind = ItemKind::Variable;
  // Empty means the offline side shows the same name as online. Pick tests for emptiness, so any
  // non-empty value replaces row.name on the offline side only.
  std::string_view offline_name = {};
};

// Both sides get the same Appears value, so a conditional submenu is conditional online and
// offline alike. For example, service_1_MENU with IfService gets present_if ServiceOrPrinting in
// both trees.
constexpr TwinRow Submenu(std::string_view online, std::string_view offline, Appears appears = Yes) {
  return {online, appears, appears, ItemKind::Menu, offline};
}

// Chooses the column of a TwinRow. It is also a template argument of EntriesOf, so each table is
// expanded once per side.
enum class Side : std::uint8_t { Online, Offline };

// Returns nullopt when the row is absent on that side. Otherwise it returns an Entry with only
// kind and name set, then adjusted by the Appears value. Fields not set here keep whatever default
// Entry gives them.
constexpr std::optional<Entry> Pick(const TwinRow& row, Side side) {
  // This is the only place where the side matters for visibility. The name swap below is the only
  // other place where the side matters at all.
  const Appears appears = side == Side::Online ? row.online : row.offline;
  std::string_view name = row.name;
  // Online always uses row.name. Offline uses offline_name when one is given. For example,
  // Submenu("device_data", "DeviceData_MENU_OFFLINE") yields device_data online and
  // DeviceData_MENU_OFFLINE offline.
  if (side == Side::Offline && !row.offline_name.empty()) name = row.offline_name;
  // Built before the switch, so the read_only and present_if changes below apply to this copy. The
  // read-only flag is left as it comes from Entry for Yes.
  Entry entry{row.kind, name};
  // The switch covers every Appears value. A value outside the enum leaves the entry as built and
  // returns it.
  switch (appears) {
    case No:
      // An absent row produces no entry at all, not a hidden one. This is why EntriesOf can size
      // its array by counting.
      return std::nullopt;
    case Yes:
      break;
    case ReadOnly:
      // This only sets the entry's own read-only flag. Show still adds the menu's lock on top of
      // it.
      entry.read_only = true;
      break;
    case IfPrinting:
      entry.present_if = Condition::Printing;
      break;
    case IfService:
      entry.present_if = Condition::ServiceOrPrinting;
      break;
  }
  // With Yes the entry goes out unchanged: writable, with whatever presence condition Entry starts
  // with.
  return entry;
}

// The entries of one side of a twin table.
template <const auto& kRows, Side kSide>
constexpr auto EntriesOf() {
  // Counted in a constexpr lambda so that the size is known at compile time and can size the
  // std::array. This needs Pick to be constexpr and kRows to be a constant reference. For
  // kDiagnostics, 11 rows give 10 online entries, because OperationCode_1 is No there. They give 9
  // offline entries, because Reset and OperationCode are No there.
  constexpr std::size_t kCount = [] {
    std::size_t n = 0;
    for (const TwinRow& row : kRows) n += Pick(row, kSide).has_value() ? 1 : 0;
    return n;
  }();
  // Entry must be default-constructible for this value-initialised array. Every slot is
  // overwritten below, because the count used the same Pick test.
  std::array<Entry, kCount> out{};
  std::size_t i = 0;
  for (const TwinRow& row : kRows) {
    // i stays below kCount because both loops apply the same Pick to the same rows in the same
    // order. Table order is therefore kept on each side.
    if (auto entry = Pick(row, kSide)) out[i++] = *entry;
  }
  return out;
}

// clang-format off

// Top of both trees: root_menu and menu_Print_Online online, menu_Print_Offline offline.
constexpr TwinRow kTop[] = {
    Submenu("matrix_parameters", "matrix_parameters_OFFLINE"),
    Submenu("device_data",       "DeviceData_MENU_OFFLINE"),
};

// Shared by matrix_parameters and matrix_parameters_OFFLINE in kMenus, so both trees show the same
// title.
constexpr std::string_view kMatrixLabel = "|en|MATRIX GROUP SEL.|de|MATRIXGRUPPENAUSWAHL";
// Ten submenus. Nine appear whenever the matrix menu does, and the service submenu appears only
// while ServiceOrPrinting holds. This is checked on both sides, because Submenu copies IfService
// into both columns.
constexpr TwinRow kMatrix[] = {
    Submenu("basic_setup_1_MENU",          "basic_setup_1_MENU_OFFLINE"),
    Submenu("safety_settings_1_MENU",      "safety_settings_1_MENU_OFFLINE"),
    Submenu("dip_table_1_MENU",            "dip_table_1_MENU_OFFLINE"),
    Submenu("linearisation_1_MENU",        "linearisation_1_MENU_OFFLINE"),
    Submenu("extended_calibration_1_MENU", "extended_calibration_1_MENU_OFFLINE"),
    Submenu("output_1_MENU",               "output_1_MENU_OFFLINE"),
    Submenu("display_1_MENU",              "display_1_MENU_OFFLINE"),
    Submenu("diagnostics_1_MENU",          "diagnostics_1_MENU_OFFLINE"),
    Submenu("system_parameter_1_MENU",     "system_parameter_1_MENU_OFFLINE"),
    Submenu("service_1_MENU",              "service_1_MENU_OFFLINE", IfService),
};

// Shared by device_data and DeviceData_MENU_OFFLINE in kMenus. The offline name comes from the
// kTop row, not from a naming pattern.
constexpr std::string_view kDeviceDataLabel = "|en|DEVICE DATA|de|GERAETE DATEN";
// Every row is Yes on both sides, so both sides get all 10 entries, writable unless their menu is
// locked.
constexpr TwinRow kDeviceData[] = {
    // entry                  online  offline
    {"tag",                   Yes,    Yes},
    {"descriptor",            Yes,    Yes},
    {"message",               Yes,    Yes},
    {"date",                  Yes,    Yes},
    {"device_id",             Yes,    Yes},
    {"write_protect",         Yes,    Yes},
    {"universal_revision",    Yes,    Yes},
    {"transmitter_revision",  Yes,    Yes},
    {"software_revision",     Yes,    Yes},
    {"hardware_revision",     Yes,    Yes},
};

// Group menus.

constexpr std::string_view kBasicSetupLabel = "|de|Grundabgleich|en|basic setup|fr|Etalonnage base|it|Calibrazione base";
// No row is No, so both sides hold all 15 entries in this order. MeasuredValue appears online only
// while PrintActivate is not 0, but is always shown offline. Six entries become read-only offline.
constexpr TwinRow kBasicSetup[] = {
    // entry                  online      offline
    {"MeasuredValue",         IfPrinting, Yes},
    {"tag",                   Yes,        Yes},
    {"ProtSoftVersionString", Yes,        Yes},
    {"DeviceName",            Yes,        ReadOnly},
    {"OrderCode",             Yes,        ReadOnly},
    {"TankShape",             Yes,        Yes},
    {"DielectricConstant",    Yes,        Yes},
    {"ProcessCondition",      Yes,        Yes},
    {"EmptyCalibration",      Yes,        Yes},
    {"FullCalibration",       Yes,        Yes},
    {"TubeDiameter",          Yes,        Yes},
    {"CheckDistance",         Yes,        ReadOnly},
    {"SuppressionDistance",   Yes,        ReadOnly},
    {"StartMappingRecord",    Yes,        ReadOnly},
    {"SetValue",              Yes,        ReadOnly},
};

// Shared by safety_settings_1_MENU and its offline twin.
constexpr std::string_view kSafetySettingsLabel = "|de|Sicherheitseinst.|en|safety settings|fr|Réglages sécurité|it|imp. sicurezza";
// Nine entries on each side. Only AcknowledgeAlarm and OperationMode turn read-only offline.
constexpr TwinRow kSafetySettings[] = {
    // entry                      online  offline
    {"CurOutputOnAlarm",          Yes,    Yes},
    {"OutputOnAlarmValue",        Yes,    Yes},
    {"ReactionLostEcho",          Yes,    Yes},
    {"RampInPercentPerMin",       Yes,    Yes},
    {"DelayTimeOnLostEcho",       Yes,    Yes},
    {"InSafetyDistance",          Yes,    Yes},
    {"LevelWithinSafetyDistance", Yes,    Yes},
    {"AcknowledgeAlarm",          Yes,    ReadOnly},
    {"OperationMode",             Yes,    ReadOnly},
};

// Shared by dip_table_1_MENU and its offline twin.
constexpr std::string_view kDipTableLabel = "|de|Peil Tabelle|en|dip table";
// All nine entries are writable online and read-only offline.
constexpr TwinRow kDipTable[] = {
    // entry                    online  offline
    {"DipTableSetState",        Yes,    ReadOnly},
    {"DipTablePointsHandling",  Yes,    ReadOnly},
    {"DipTableNumber",          Yes,    ReadOnly},
    {"FreeDipTablePoints",      Yes,    ReadOnly},
    {"MeasuredDistanceKLV",     Yes,    ReadOnly},
    {"DipValue",                Yes,    ReadOnly},
    {"DipTableStorePoint",      Yes,    ReadOnly},
    {"DipTableDeletePoint",     Yes,    ReadOnly},
    {"DipTableDeleteAllPoints", Yes,    ReadOnly},
};

// Shared by linearisation_1_MENU and its offline twin.
constexpr std::string_view kLinearisationLabel = "|de|Linearisierung|en|linearisation|fr|Linéarisation|it|Linearizzazione";
// Nine entries on each side. The four table-entry items, from TableNumber to
// InputLevelHalfAutomatic, are read-only offline.
constexpr TwinRow kLinearisation[] = {
    // entry                    online  offline
    {"LevelUllageMode",         Yes,    Yes},
    {"Linearisation",           Yes,    Yes},
    {"CustomerUnit",            Yes,    Yes},
    {"MaxVolume",               Yes,    Yes},
    {"TableNumber",             Yes,    ReadOnly},
    {"InputLevelManual",        Yes,    ReadOnly},
    {"InputVolume",             Yes,    ReadOnly},
    {"InputLevelHalfAutomatic", Yes,    ReadOnly},
    {"CylinderVessel",          Yes,    Yes},
};

// Shared by extended_calibration_1_MENU and its offline twin.
constexpr std::string_view kExtendedCalibrationLabel = "|de|erweit. Abgleich|en|extended calibr.|fr|Etalonnage étendu|it|Altre calibr.";
// CheckDistance, SuppressionDistance and StartMappingRecord also appear in kBasicSetup. Rows are
// per table, so the same variable can differ between menus. SuppressionDistance is writable
// offline here but read-only offline in basic setup.
constexpr TwinRow kExtendedCalibration[] = {
    // entry                   online  offline
    {"CheckDistance",          Yes,    ReadOnly},
    {"SuppressionDistance",    Yes,    Yes},
    {"StartMappingRecord",     Yes,    ReadOnly},
    {"PresMapRange",           Yes,    Yes},
    {"CustTankMap",            Yes,    ReadOnly},
    {"EchoQualitydB",          Yes,    Yes},
    {"OffsetOfMeasuredLevel",  Yes,    Yes},
    {"AntennaExtensionLength", Yes,    Yes},
    {"OutputDamping",          Yes,    Yes},
    {"BlockingDistance",       Yes,    Yes},
};

// Shared by output_1_MENU and its offline twin.
constexpr std::string_view kOutputLabel = "|de|Ausgang|en|output|fr|Sortie|it|Uscita";
// Twelve entries on each side. The four Simulation entries here are writable online.
// menu_Simulation lists the same variables under a lock of its own.
constexpr TwinRow kOutput[] = {
    // entry                   online  offline
    {"CommAddress",            Yes,    ReadOnly},
    {"Preambles",              Yes,    ReadOnly},
    {"CurrentOutput",          Yes,    Yes},
    {"ThresholdMainValue",     Yes,    Yes},
    {"CurrentOutputMode",      Yes,    Yes},
    {"FixedCurrentValue",      Yes,    Yes},
    {"Co4mAValue",             Yes,    Yes},
    {"Co20mAValue",            Yes,    Yes},
    {"SimulationWithCurrent",  Yes,    ReadOnly},
    {"SimulationValueLevel",   Yes,    ReadOnly},
    {"SimulationValueVolume",  Yes,    ReadOnly},
    {"SimulationValueCurrent", Yes,    ReadOnly},
};

// Shared by display_1_MENU and its offline twin.
constexpr std::string_view kDisplayLabel = "|de|Anzeige|en|display|fr|Affichage|it|Indicatore";
// Five entries, all Yes on both sides.
constexpr TwinRow kDisplay[] = {
    // entry                   online  offline
    {"LanguageSet7",           Yes,    Yes},
    {"BackToHome",             Yes,    Yes},
    {"FormatDisplayDec16inch", Yes,    Yes},
    {"NoOfDecimalsUpTo4",      Yes,    Yes},
    {"SeparationCharacter",    Yes,    Yes},
};

// Online, every entry turns read-only at OperationCode 57214 (see kMenus);
// offline, OperationCode_1 stands in place of Reset and OperationCode.
constexpr std::string_view kDiagnosticsLabel = "|de|Diagnose|en|diagnostics|fr|Diagnostic|it|Param. operativi";
// Online yields 10 entries: ActualError only while PrintActivate is not 0, and OperationCode_1
// left out. Offline yields 9 entries, with Reset and OperationCode left out and ActualError always
// shown. Only the online menu in kMenus has a lock condition.
constexpr TwinRow kDiagnostics[] = {
    // entry                 online      offline
    {"ActualError",          IfPrinting, Yes},
    {"LastError",            Yes,        Yes},
    {"ClearLastError",       Yes,        ReadOnly},
    {"Reset",                Yes,        No},
    {"OperationCode",        Yes,        No},
    {"OperationCode_1",      No,         Yes},
    {"MeasuredDistance",     Yes,        Yes},
    {"MeasuredLevel",        Yes,        Yes},
    {"DetectionWindow",      Yes,        ReadOnly},
    {"ApplicationParameter", Yes,        Yes},
    {"CustodyMode",          Yes,        Yes},
};

// Shared by system_parameter_1_MENU and its offline twin.
constexpr std::string_view kSystemParameterLabel = "|de|System Parameter|en|system parameters|fr|Paramètre système|it|Param. di sistema";
// tag and ProtSoftVersionString also appear in kBasicSetup. Five entries, all Yes on both sides.
constexpr TwinRow kSystemParameter[] = {
    // entry                  online  offline
    {"SoftCustodyVersion",    Yes,    Yes},
    {"tag",                   Yes,    Yes},
    {"ProtSoftVersionString", Yes,    Yes},
    {"SerialNumber",          Yes,    Yes},
    {"DistanceUnit",          Yes,    Yes},
};

// Service menus. Offline, every entry of every service menu is read-only.

constexpr std::string_view kServiceLabel = "|de|Service|en|service|fr|Service|it|Service";
// Fourteen submenus, each Yes on both sides. They are gated only through service_1_MENU itself,
// which kMatrix shows while ServiceOrPrinting holds.
constexpr TwinRow kService[] = {
    Submenu("info_1_MENU",        "info_1_MENU_OFFLINE"),
    Submenu("distance_1_MENU",    "distance_1_MENU_OFFLINE"),
    Submenu("envelope_1_MENU",    "envelope_1_MENU_OFFLINE"),
    Submenu("mapping_1_MENU",     "mapping_1_MENU_OFFLINE"),
    Submenu("edge_1_MENU",        "edge_1_MENU_OFFLINE"),
    Submenu("FirstEcho_1_MENU",   "FirstEcho_1_MENU_OFFLINE"),
    Submenu("TankBottom_1_MENU",  "TankBottom_1_MENU_OFFLINE"),
    Submenu("module_1_MENU",      "module_1_MENU_OFFLINE"),
    Submenu("antenna_1_MENU",     "antenna_1_MENU_OFFLINE"),
    Submenu("algorithm_1_1_MENU", "algorithm_1_1_MENU_OFFLINE"),
    Submenu("algorithm_2_1_MENU", "algorithm_2_1_MENU_OFFLINE"),
    Submenu("system1_1_MENU",     "system1_1_MENU_OFFLINE"),
    Submenu("system2_1_MENU",     "system2_1_MENU_OFFLINE"),
    Submenu("debug_1_MENU",       "debug_1_MENU_OFFLINE"),
};

// Shared by info_1_MENU and its offline twin. From here to kDebug, every label carries only the en
// segment.
constexpr std::string_view kInfoLabel = "|en|info";
// Eight entries, writable online and read-only offline. DeviceName and OrderCode also appear in
// kBasicSetup. CalcEdgeParameter appears in kEdge and ActFirstEchoFactor in kFirstEcho.
constexpr TwinRow kInfo[] = {
    // entry                      online  offline
    {"ActualAmplitude",           Yes,    ReadOnly},
    {"AmplitudeOverSuppression",  Yes,    ReadOnly},
    {"AmplitudeOverFAC",          Yes,    ReadOnly},
    {"UnfilteredDistance",        Yes,    ReadOnly},
    {"CalcEdgeParameter",         Yes,    ReadOnly},
    {"ActFirstEchoFactor",        Yes,    ReadOnly},
    {"DeviceName",                Yes,    ReadOnly},
    {"OrderCode",                 Yes,    ReadOnly},
};

// Shared by distance_1_MENU and its offline twin.
constexpr std::string_view kDistanceLabel = "|en|distance";
// Nine entries, writable online and read-only offline.
constexpr TwinRow kDistance[] = {
    // entry                    online  offline
    {"MamFilterLength",         Yes,    ReadOnly},
    {"MamFilterBorder",         Yes,    ReadOnly},
    {"FilterConstMin",          Yes,    ReadOnly},
    {"FilterConstMax",          Yes,    ReadOnly},
    {"InnovationFiltConstMax",  Yes,    ReadOnly},
    {"HystereseWidth",          Yes,    ReadOnly},
    {"EchoLostRampUp",          Yes,    ReadOnly},
    {"EchoLostRampDown",        Yes,    ReadOnly},
    {"UnfilteredDistanceRaw",   Yes,    ReadOnly},
};

// Shared by envelope_1_MENU and its offline twin.
constexpr std::string_view kEnvelopeLabel = "|en|envelope";
// Nine entries, writable online and read-only offline.
constexpr TwinRow kEnvelope[] = {
    // entry                    online  offline
    {"EnvSmoothingDistance",    Yes,    ReadOnly},
    {"SawitzkiGolay",           Yes,    ReadOnly},
    {"HkStatCountPos",          Yes,    ReadOnly},
    {"HkStatCountNeg",          Yes,    ReadOnly},
    {"MergingEchoes",           Yes,    ReadOnly},
    {"MergingWindow",           Yes,    ReadOnly},
    {"MergingEchoDist",         Yes,    ReadOnly},
    {"MergingRatio",            Yes,    ReadOnly},
    {"EnvelopeEnergy",          Yes,    ReadOnly},
};

// Shared by mapping_1_MENU and its offline twin.
constexpr std::string_view kMappingLabel = "|en|mapping";
// Nine entries, writable online and read-only offline.
constexpr TwinRow kMapping[] = {
    // entry                    online  offline
    {"MappingAdder",            Yes,    ReadOnly},
    {"MappingWidthDistance",    Yes,    ReadOnly},
    {"MappingAverage",          Yes,    ReadOnly},
    {"FactoryTdt",              Yes,    ReadOnly},
    {"FacAdder",                Yes,    ReadOnly},
    {"FACWidthDistance",        Yes,    ReadOnly},
    {"RangeFactoryMap",         Yes,    ReadOnly},
    {"FactoryMappingValid",     Yes,    ReadOnly},
    {"CustomerMappingValid",    Yes,    ReadOnly},
};

// Shared by edge_1_MENU and its offline twin.
constexpr std::string_view kEdgeLabel = "|en|edge";
// Three entries, writable online and read-only offline.
constexpr TwinRow kEdge[] = {
    // entry                    online  offline
    {"EdgeDetectionMode",       Yes,    ReadOnly},
    {"EdgeParameter",           Yes,    ReadOnly},
    {"CalcEdgeParameter",       Yes,    ReadOnly},
};

// Shared by FirstEcho_1_MENU and its offline twin.
constexpr std::string_view kFirstEchoLabel = "|en|first echo";
// Eight entries, writable online and read-only offline.
constexpr TwinRow kFirstEcho[] = {
    // entry                    online  offline
    {"FirstEchoFactor",         Yes,    ReadOnly},
    {"FefThreshold",            Yes,    ReadOnly},
    {"FefNearFactor",           Yes,    ReadOnly},
    {"FefDistanceNear",         Yes,    ReadOnly},
    {"FefDistanceFar",          Yes,    ReadOnly},
    {"FefEdge",                 Yes,    ReadOnly},
    {"MaxEchoSN",               Yes,    ReadOnly},
    {"ActFirstEchoFactor",      Yes,    ReadOnly},
};

// Shared by TankBottom_1_MENU and its offline twin.
constexpr std::string_view kTankBottomLabel = "|en|tank bottom";
// Six entries, writable online and read-only offline.
constexpr TwinRow kTankBottom[] = {
    // entry                     online  offline
    {"DishBottomDetection",      Yes,    ReadOnly},
    {"AmplLevelBottomDetection", Yes,    ReadOnly},
    {"MinLevelBottomDetection",  Yes,    ReadOnly},
    {"RangeTankBottomDetection", Yes,    ReadOnly},
    {"ClipDistanceToEmpty",      Yes,    ReadOnly},
    {"LevelSpeed",               Yes,    ReadOnly},
};

// Shared by module_1_MENU and its offline twin.
constexpr std::string_view kModuleLabel = "|en|module";
// Six entries, writable online and read-only offline.
constexpr TwinRow kModule[] = {
    // entry                     online  offline
    {"HFModulMM",                Yes,    ReadOnly},
    {"ZeroDistance",             Yes,    ReadOnly},
    {"RefFailCounter",           Yes,    ReadOnly},
    {"TriggerFailCounter",       Yes,    ReadOnly},
    {"PositionOfReferencePulse", Yes,    ReadOnly},
    {"AmplOfReferencePulsedB",   Yes,    ReadOnly},
};

// Shared by antenna_1_MENU and its offline twin.
constexpr std::string_view kAntennaLabel = "|en|antenna";
// Five entries, writable online and read-only offline.
constexpr TwinRow kAntenna[] = {
    // entry                     online  offline
    {"AntennaType",              Yes,    ReadOnly},
    {"InactiveLength",           Yes,    ReadOnly},
    {"TotalLength",              Yes,    ReadOnly},
    {"AbsMaxMessDist",           Yes,    ReadOnly},
    {"EditRangeMaxSampleDist",   Yes,    ReadOnly},
};

// Shared by algorithm_1_1_MENU and its offline twin.
constexpr std::string_view kAlgorithm1Label = "|en|algorithm 1";
// Seven entries, writable online and read-only offline.
constexpr TwinRow kAlgorithm1[] = {
    // entry                     online  offline
    {"DelayTimer",               Yes,    ReadOnly},
    {"EchoFoundDelay",           Yes,    ReadOnly},
    {"EchoLostDelay",            Yes,    ReadOnly},
    {"JumpDelayBase",            Yes,    ReadOnly},
    {"JumpDelaySlope",           Yes,    ReadOnly},
    {"NoJumpWindowWith",         Yes,    ReadOnly},
    {"WeightMode",               Yes,    ReadOnly},
};

// Shared by algorithm_2_1_MENU and its offline twin.
constexpr std::string_view kAlgorithm2Label = "|en|algorithm 2";
// A single row, so each side's array from EntriesOf has exactly one element.
constexpr TwinRow kAlgorithm2[] = {
    // entry                     online  offline
    {"EnvelopeVariance",         Yes,    ReadOnly},
};

// Shared by system1_1_MENU and its offline twin.
constexpr std::string_view kSystem1Label = "|en|system1";
// Five entries, writable online and read-only offline.
constexpr TwinRow kSystem1[] = {
    // entry                     online  offline
    {"DisplayVersion",           Yes,    ReadOnly},
    {"CalculatedCycleTime",      Yes,    ReadOnly},
    {"ElectronicTemperature",    Yes,    ReadOnly},
    {"BuildNumber",              Yes,    ReadOnly},
    {"ParamVersion",             Yes,    ReadOnly},
};

// Shared by system2_1_MENU and its offline twin.
constexpr std::string_view kSystem2Label = "|en|system2";
// Three entries, writable online and read-only offline.
constexpr TwinRow kSystem2[] = {
    // entry                     online  offline
    {"DAAdjust4mA",              Yes,    ReadOnly},
    {"DAAdjust20mA",             Yes,    ReadOnly},
    {"DeviceIDNumber",           Yes,    ReadOnly},
};

// Shared by debug_1_MENU and its offline twin.
constexpr std::string_view kDebugLabel = "|en|debug";
// Five entries, writable online and read-only offline. This is the last row of kService, so
// debug_1_MENU closes both service trees in kMenus.
constexpr TwinRow kDebug[] = {
    // entry                     online  offline
    {"DaaIndex1",                Yes,    ReadOnly},
    {"DaaIndex2",                Yes,    ReadOnly},
    {"DaaRdWrValue",             Yes,    ReadOnly},
    {"ErrorStateOfAlgorithm",    Yes,    ReadOnly},
    {"StateOfAlgorithm",         Yes,    ReadOnly},
};

// ---------------------------------------------------------------------------
// Framework menus

constexpr Entry kConnection[] = {
    Member("DTMData", "TAG", "tag"),
    Member("DTMData", "ADDRESSNr", "polling_address", /*read_only=*/true),
    Rw("__VLK__DynAvailTime"),
    Rw("__VLK__StaticAvailTime"),
    Rw("__VLK__RefreshOnConnect"),
};

// A single writable entry for INSERT_LANGUAGES_MENU. It has no presence condition or lock beyond
// kNever.
constexpr Entry kInsertLanguages[] = {
    Rw("INSERT_LANGUAGES"),
};

// Everything the host reads back from the device in one upload.
constexpr Entry kUpload[] = {
    Rw("ActualError"),
    Rw("LastError"),
    Rw("ProtSoftVersionString"),
    Rw("LanguageSet7"),
    Ro("MappingSelectExtended"),
    Ro("RecordingCurve"),
    Ro("PlotSettings"),
    Ro("CurrentInput"),
    Ro("ProtSoftVersionNumber"),
    Ro("DeviceNameNotEditable8"),
    Ro("SimulationWithCurrent"),
    Rw("EchoQualitydB"),
    Ro("HFModulMM"),
    Rw("CustodyMode"),
    Ro("OperationMode"),
    Rw("CurrentOutput"),
    Ro("TableNumber"),
    Ro("AcknowledgeAlarm"),
    Ro("DisplayVersion"),
    Ro("EnvelopeEnergy"),
    Ro("ServiceLevelKLV32X"),
    Ro("CalcEdgeParameter"),
    Ro("ContrastDisplay"),
    Rw("SoftCustodyVersion"),
    Ro("RampState"),
    Ro("ActualAmplitude"),
    Ro("ErrorStateOfAlgorithm"),
    Ro("StateOfAlgorithm"),
    Ro("ActFirstEchoFactor"),
    Ro("FactoryMappingValid"),
    Ro("CustomerMappingValid"),
    Ro("AmplOfReferencePulsedB"),
    Ro("TriggerFailCounter"),
    Ro("ActualMicroFactorHidden"),
    Ro("BuildNumber"),
    Ro("CalculatedCycleTime"),
    Ro("ElectronicTemperature"),
    Ro("ParamVersion"),
    Ro("AmplitudeOverFAC"),
    Ro("AmplitudeOverSuppression"),
    Ro("ApplicationParameter"),
    Ro("MaxEchoSN"),
    Ro("HkIndexPerMeter"),
    Ro("DigitsToDecibel"),
    Ro("ReferenceAmplitude"),
    Ro("RefPulseFlankPosDiff"),
    Ro("DisplayAtDeviceStartup"),
    Ro("NormedOutputCurrent"),
    Ro("FreeDipTablePoints"),
    Ro("DipTableNumber"),
    Ro("DipTableViewHandling"),
    Ro("DipTableDeleteHandling"),
    Ro("LinNextPoint"),
    Ro("ApplParamChangedInternal"),
    Ro("OverfillSelfHoldOn"),
    Ro("FilterFlags"),
    Ro("RefFailCounter"),
    Ro("VendorLogoPart01"), Ro("VendorLogoPart02"), Ro("VendorLogoPart03"), Ro("VendorLogoPart04"), Ro("VendorLogoPart05"),
    Ro("VendorLogoPart06"), Ro("VendorLogoPart07"), Ro("VendorLogoPart08"), Ro("VendorLogoPart09"), Ro("VendorLogoPart10"),
    Ro("VendorLogoPart11"), Ro("VendorLogoPart12"), Ro("VendorLogoPart13"), Ro("VendorLogoPart14"), Ro("VendorLogoPart15"),
    Ro("CommunicationLogoPart01"), Ro("CommunicationLogoPart02"), Ro("CommunicationLogoPart03"), Ro("CommunicationLogoPart04"), Ro("CommunicationLogoPart05"),
    Ro("CommunicationLogoPart06"), Ro("CommunicationLogoPart07"), Ro("CommunicationLogoPart08"), Ro("CommunicationLogoPart09"), Ro("CommunicationLogoPart10"),
    Ro("CommunicationLogoPart11"), Ro("CommunicationLogoPart12"), Ro("CommunicationLogoPart13"), Ro("CommunicationLogoPart14"), Ro("CommunicationLogoPart15"),
    Ro("DelayTimer"),
    Ro("DipTableValid"),
    Rw("DVP_basic_setup2_1"),
    Rw("DVP_basic_setup2_2"),
    Rw("DVP_basic_setup2_3"),
    Rw("DVP_basic_setup2_4"),
    Rw("DVP_dipTable1_1"),
    Rw("DVP_dipTable1_2"),
    Rw("DVP_linearisation1_1"),
    Rw("DVP_linearisation1_4"),
    Rw("DVP_linearisation1_2"),
    Rw("DVP_linearisation1_3"),
    Ro("SimulationValueCurrent"),
    Ro("OperationCode"),
    Ro("HARTMessage"),
    Ro("DipTableSetState"),
    Rw("CurOutputOnAlarm"),
    Ro("DeviceName"),
    Ro("CustTankMap"),
    Ro("FilterConstMin"),
    Ro("DishBottomDetection"),
    Ro("MergingEchoes"),
    Ro("DistUnitMmInchPerSec"),
    Ro("MappingAverage"),
    Rw("DownloadMode"),
    Ro("ClearLastError"),
    Ro("FirstEchoFactor"),
    Ro("FefNearFactor"),
    Ro("DaaRdWrValue"),
    Ro("FacAdder"),
    Ro("LevelSpeed"),
    Rw("InSafetyDistance"),
    Ro("AmplLevelBottomDetection"),
    Ro("AntennaType"),
    Rw("TankShape"),
    Rw("DelayTimeOnLostEcho"),
    Ro("DaaIndex2"),
    Ro("Preambles"),
    Ro("MappingAdder"),
    Ro("MamFilterBorder"),
    Ro("DipTableAddNextPoint"),
    Ro("EdgeDetectionMode"),
    Rw("ProcessCondition"),
    Ro("HARTDescriptor"),
    Ro("device_type"),
    Ro("FilterConstMax"),
    Ro("JumpDelaySlope"),
    Ro("EchoLostDelay"),
    Ro("MamFilterLength"),
    Rw("LevelUllageMode"),
    Ro("HARTBurstMode"),
    Rw("DistanceUnit"),
    Ro("EchoLostRampDown"),
    Ro("FinAssemblyNr"),
    Ro("EdgeParameter"),
    Ro("DaaIndex1"),
    Ro("CommAddress"),
    Ro("FefThreshold"),
    Rw("PresMapRange"),
    Ro("HARTPrivateLabel"),
    Ro("WeightMode"),
    Rw("ThresholdMainValue"),
    Ro("ActEchoDistance"),
    Rw("OutputOnAlarmValue"),
    Ro("PlausibilityFunction"),
    Rw("MeasuredLevel"),
    Rw("DielectricConstant"),
    Ro("ClipDistanceToEmpty"),
    Rw("ReactionLostEcho"),
    Ro("JumpDelayBase"),
    Ro("DetectionWindow"),
    Ro("HARTDeviceTypeCode"),
    Rw("SerialNumber"),
    Rw("RampInPercentPerMin"),
    Ro("DipTablePointsHandling"),
    Ro("FactoryTdt"),
    Ro("HARTBurstCmd"),
    Ro("FefEdge"),
    Ro("DipTableLen"),
    Ro("DAAdjust20mA"),
    Ro("LowOutputLimit"),
    Ro("HkStatCountPos"),
    Ro("EchoLostRampUp"),
    Ro("RangeFactoryMap"),
    Ro("DAAdjust4mA"),
    Rw("OutputDamping"),
    Ro("AbsMaxMessDist"),
    Ro("AbsMaxMessDistNeg"),
    Rw("MeasuredDistance"),
    Ro("DeviceIDNumber"),
    Ro("SetValue"),
    Ro("EchoFoundDelay"),
    Ro("MeasuredDistanceKLV"),
    Rw("FormatDisplayDec16inch"),
    Ro("DeviceSerialNumber3"),
    Ro("MergingRatio"),
    Ro("DipTableStorePoint"),
    Rw("BackToHome"),
    Ro("OrderCode"),
    Ro("DistanceUnitMmInch"),
    Ro("HARTDate"),
    Ro("CheckDistance"),
    Ro("PHYEditRngMaxSampleDist"),
    Ro("HkStatCountNeg"),
    Rw("FullCalibration"),
    Ro("FACWidthDistance"),
    Ro("MaxDeltaPlausibilityFunc"),
    Ro("TankCompensation"),
    Rw("EmptyCalibration"),
    Ro("ActWindowPos"),
    Ro("MergingEchoDist"),
    Rw("AntennaExtensionLength"),
    Rw("Linearisation"),
    Ro("EditRangeMaxSampleDist"),
    Ro("UncompMeasuredDistance"),
    Rw("CurrentOutputMode"),
    Ro("DipTableDeleteAllPoints"),
    Ro("UpperAreaPlausibilityFunc"),
    Ro("RangeTankBottomDetection"),
    Ro("AbsMaxMessDistMmInch"),
    Ro("SuppressionDistance"),
    Rw("BlockingDistance"),
    Ro("PositionOfReferencePulse"),
    Ro("MappingWidthDistance"),
    Ro("SawitzkiGolay"),
    Rw("CustomerUnit"),
    Ro("MergingWindow"),
    Ro("MinLevelBottomDetection"),
    Rw("LevelWithinSafetyDistance"),
    Ro("InnovationFiltConstMax"),
    Ro("UnfilteredDistanceRaw"),
    Rw("NoOfDecimalsUpTo4"),
    Rw("CylinderVessel"),
    Ro("SimulationValueLevel"),
    Rw("TubeDiameter"),
    Ro("UnfilteredDistance"),
    Ro("EnvSmoothingDistance"),
    Ro("DipTableDeletePoint"),
    Ro("EnvelopeVariance"),
    Ro("DipValue"),
    Ro("HystereseWidth"),
    Ro("InputLevelHalfAutomatic"),
    Rw("SeparationCharacter"),
    Rw("OffsetOfMeasuredLevel"),
    Rw("MeasuredValue"),
    Ro("TotalLength"),
    Rw("MaxVolume"),
    Ro("ZeroDistance"),
    Ro("StartMappingRecord"),
    Ro("FefDistanceFar"),
    Ro("NoJumpWindowWith"),
    Ro("InactiveLength"),
    Ro("SimulationValueVolume"),
    Ro("FefDistanceNear"),
    Ro("InputLevelManual"),
    Rw("Co4mAValue"),
    Rw("FixedCurrentValue"),
    Ro("InputVolume"),
    Rw("Co20mAValue"),
    Rw("tag"),
    Rw("descriptor"),
    Rw("message"),
    Rw("date"),
    Rw("device_id"),
    Rw("write_protect"),
    Rw("universal_revision"),
    Rw("transmitter_revision"),
    Rw("software_revision"),
    Rw("hardware_revision"),
    Rw("LocalCustomerUnit_StdLin"),
    Rw("XValue00_StdLin"), Rw("XValue01_StdLin"), Rw("XValue02_StdLin"), Rw("XValue03_StdLin"),
    Rw("XValue04_StdLin"), Rw("XValue05_StdLin"), Rw("XValue06_StdLin"), Rw("XValue07_StdLin"),
    Rw("XValue08_StdLin"), Rw("XValue09_StdLin"), Rw("XValue10_StdLin"), Rw("XValue11_StdLin"),
    Rw("XValue12_StdLin"), Rw("XValue13_StdLin"), Rw("XValue14_StdLin"), Rw("XValue15_StdLin"),
    Rw("XValue16_StdLin"), Rw("XValue17_StdLin"), Rw("XValue18_StdLin"), Rw("XValue19_StdLin"),
    Rw("XValue20_StdLin"), Rw("XValue21_StdLin"), Rw("XValue22_StdLin"), Rw("XValue23_StdLin"),
    Rw("XValue24_StdLin"), Rw("XValue25_StdLin"), Rw("XValue26_StdLin"), Rw("XValue27_StdLin"),
    Rw("XValue28_StdLin"), Rw("XValue29_StdLin"), Rw("XValue30_StdLin"), Rw("XValue31_StdLin"),
    Rw("YValue00_StdLin"), Rw("YValue01_StdLin"), Rw("YValue02_StdLin"), Rw("YValue03_StdLin"),
    Rw("YValue04_StdLin"), Rw("YValue05_StdLin"), Rw("YValue06_StdLin"), Rw("YValue07_StdLin"),
    Rw("YValue08_StdLin"), Rw("YValue09_StdLin"), Rw("YValue10_StdLin"), Rw("YValue11_StdLin"),
    Rw("YValue12_StdLin"), Rw("YValue13_StdLin"), Rw("YValue14_StdLin"), Rw("YValue15_StdLin"),
    Rw("YValue16_StdLin"), Rw("YValue17_StdLin"), Rw("YValue18_StdLin"), Rw("YValue19_StdLin"),
    Rw("YValue20_StdLin"), Rw("YValue21_StdLin"), Rw("YValue22_StdLin"), Rw("YValue23_StdLin"),
    Rw("YValue24_StdLin"), Rw("YValue25_StdLin"), Rw("YValue26_StdLin"), Rw("YValue27_StdLin"),
    Rw("YValue28_StdLin"), Rw("YValue29_StdLin"), Rw("YValue30_StdLin"), Rw("YValue31_StdLin"),
    Rw("XValue00_DipTbl"), Rw("XValue01_DipTbl"), Rw("XValue02_DipTbl"), Rw("XValue03_DipTbl"),
    Rw("XValue04_DipTbl"), Rw("XValue05_DipTbl"), Rw("XValue06_DipTbl"), Rw("XValue07_DipTbl"),
    Rw("XValue08_DipTbl"), Rw("XValue09_DipTbl"), Rw("XValue10_DipTbl"), Rw("XValue11_DipTbl"),
    Rw("XValue12_DipTbl"), Rw("XValue13_DipTbl"), Rw("XValue14_DipTbl"), Rw("XValue15_DipTbl"),
    Rw("XValue16_DipTbl"), Rw("XValue17_DipTbl"), Rw("XValue18_DipTbl"), Rw("XValue19_DipTbl"),
    Rw("XValue20_DipTbl"), Rw("XValue21_DipTbl"), Rw("XValue22_DipTbl"), Rw("XValue23_DipTbl"),
    Rw("XValue24_DipTbl"), Rw("XValue25_DipTbl"), Rw("XValue26_DipTbl"), Rw("XValue27_DipTbl"),
    Rw("XValue28_DipTbl"), Rw("XValue29_DipTbl"), Rw("XValue30_DipTbl"), Rw("XValue31_DipTbl"),
    Rw("YValue00_DipTbl"), Rw("YValue01_DipTbl"), Rw("YValue02_DipTbl"), Rw("YValue03_DipTbl"),
    Rw("YValue04_DipTbl"), Rw("YValue05_DipTbl"), Rw("YValue06_DipTbl"), Rw("YValue07_DipTbl"),
    Rw("YValue08_DipTbl"), Rw("YValue09_DipTbl"), Rw("YValue10_DipTbl"), Rw("YValue11_DipTbl"),
    Rw("YValue12_DipTbl"), Rw("YValue13_DipTbl"), Rw("YValue14_DipTbl"), Rw("YValue15_DipTbl"),
    Rw("YValue16_DipTbl"), Rw("YValue17_DipTbl"), Rw("YValue18_DipTbl"), Rw("YValue19_DipTbl"),
    Rw("YValue20_DipTbl"), Rw("YValue21_DipTbl"), Rw("YValue22_DipTbl"), Rw("YValue23_DipTbl"),
    Rw("YValue24_DipTbl"), Rw("YValue25_DipTbl"), Rw("YValue26_DipTbl"), Rw("YValue27_DipTbl"),
    Rw("YValue28_DipTbl"), Rw("YValue29_DipTbl"), Rw("YValue30_DipTbl"), Rw("YValue31_DipTbl"),
};

// Ten entries for menu_Header. None is flagged read-only, and the menu is never locked, so Show
// marks every entry writable.
constexpr Entry kHeader[] = {
    Rw("metaDeviceType_local"), Rw("device_type"), Rw("MeasuredDistance"), Rw("tag"),
    Rw("MeasuredValue"), Rw("CurrentOutput"), Rw("ActualError"), Rw("ActualError_DIAGNOSTIC"),
    Rw("software_revision"), Rw("OperationCode"),
};

// Seven entries for menu_ObserveTrend. All of them also appear in kUpload.
constexpr Entry kObserveTrend[] = {
    Rw("MeasuredValue"), Rw("MeasuredDistance"), Rw("MeasuredLevel"), Rw("EchoQualitydB"),
    Rw("UnfilteredDistance"), Rw("EnvelopeEnergy"), Rw("CurrentOutput"),
};

// The method entry comes first, so Show lists it before the status variables. The menu has no
// lock, so all six entries come out writable.
constexpr Entry kDiagnosis[] = {
    Run("__VLK__ResetCCFMethod"),
    Rw("device_status"), Rw("xmtr_specific_status_0"), Rw("xmtr_specific_status_1"),
    Rw("xmtr_specific_status_2"), Rw("xmtr_specific_status_3"),
};

// One entry for menu_Reset. The same variable is left out of the offline diagnostics twin.
constexpr Entry kReset[] = {
    Rw("Reset"),
};

// Read-only as a whole at OperationCode 57214 (see kMenus).
constexpr Entry kLock[] = {
    Rw("OperationCode"), Rw("OperationMode"), Rw("CustodyMode"),
};

// Read-only as a whole at OperationCode 57213 (see kMenus).
constexpr Entry kSimulation[] = {
    Rw("SimulationWithCurrent"), Rw("SimulationValueLevel"), Rw("SimulationValueVolume"),
    Rw("SimulationValueCurrent"), Rw("CurrentOutput"),
};

// One entry for DTM_DIAGNOSIS_MENU. kHeader lists the same variable.
constexpr Entry kDtmDiagnosis[] = {
    Rw("ActualError_DIAGNOSTIC"),
};

// The linearisation table: all X values, then all Y values.
constexpr Entry kLinearisationStdLin[] = {
    Rw("LocalCustomerUnit_StdLin"),
    Run("ReadTableFromDevice_StdLin"),
    Run("WriteTableToDevice_StdLin"),
    Rw("XValue00_StdLin"), Rw("XValue01_StdLin"), Rw("XValue02_StdLin"), Rw("XValue03_StdLin"),
    Rw("XValue04_StdLin"), Rw("XValue05_StdLin"), Rw("XValue06_StdLin"), Rw("XValue07_StdLin"),
    Rw("XValue08_StdLin"), Rw("XValue09_StdLin"), Rw("XValue10_StdLin"), Rw("XValue11_StdLin"),
    Rw("XValue12_StdLin"), Rw("XValue13_StdLin"), Rw("XValue14_StdLin"), Rw("XValue15_StdLin"),
    Rw("XValue16_StdLin"), Rw("XValue17_StdLin"), Rw("XValue18_StdLin"), Rw("XValue19_StdLin"),
    Rw("XValue20_StdLin"), Rw("XValue21_StdLin"), Rw("XValue22_StdLin"), Rw("XValue23_StdLin"),
    Rw("XValue24_StdLin"), Rw("XValue25_StdLin"), Rw("XValue26_StdLin"), Rw("XValue27_StdLin"),
    Rw("XValue28_StdLin"), Rw("XValue29_StdLin"), Rw("XValue30_StdLin"), Rw("XValue31_StdLin"),
    Rw("YValue00_StdLin"), Rw("YValue01_StdLin"), Rw("YValue02_StdLin"), Rw("YValue03_StdLin"),
    Rw("YValue04_StdLin"), Rw("YValue05_StdLin"), Rw("YValue06_StdLin"), Rw("YValue07_StdLin"),
    Rw("YValue08_StdLin"), Rw("YValue09_StdLin"), Rw("YValue10_StdLin"), Rw("YValue11_StdLin"),
    Rw("YValue12_StdLin"), Rw("YValue13_StdLin"), Rw("YValue14_StdLin"), Rw("YValue15_StdLin"),
    Rw("YValue16_StdLin"), Rw("YValue17_StdLin"), Rw("YValue18_StdLin"), Rw("YValue19_StdLin"),
    Rw("YValue20_StdLin"), Rw("YValue21_StdLin"), Rw("YValue22_StdLin"), Rw("YValue23_StdLin"),
    Rw("YValue24_StdLin"), Rw("YValue25_StdLin"), Rw("YValue26_StdLin"), Rw("YValue27_StdLin"),
    Rw("YValue28_StdLin"), Rw("YValue29_StdLin"), Rw("YValue30_StdLin"), Rw("YValue31_StdLin"),
};

// The dip table: X and Y point by point.
constexpr Entry kLinearisationDipTbl[] = {
    Rw("LocalDistanceUnit_DipTbl"),
    Run("ReadTableFromDevice_DipTbl"),
    Run("WriteTableToDevice_DipTbl"),
    Rw("XValue00_DipTbl"), Rw("YValue00_DipTbl"),
    Rw("XValue01_DipTbl"), Rw("YValue01_DipTbl"),
    Rw("XValue02_DipTbl"), Rw("YValue02_DipTbl"),
    Rw("XValue03_DipTbl"), Rw("YValue03_DipTbl"),
    Rw("XValue04_DipTbl"), Rw("YValue04_DipTbl"),
    Rw("XValue05_DipTbl"), Rw("YValue05_DipTbl"),
    Rw("XValue06_DipTbl"), Rw("YValue06_DipTbl"),
    Rw("XValue07_DipTbl"), Rw("YValue07_DipTbl"),
    Rw("XValue08_DipTbl"), Rw("YValue08_DipTbl"),
    Rw("XValue09_DipTbl"), Rw("YValue09_DipTbl"),
    Rw("XValue10_DipTbl"), Rw("YValue10_DipTbl"),
    Rw("XValue11_DipTbl"), Rw("YValue11_DipTbl"),
    Rw("XValue12_DipTbl"), Rw("YValue12_DipTbl"),
    Rw("XValue13_DipTbl"), Rw("YValue13_DipTbl"),
    Rw("XValue14_DipTbl"), Rw("YValue14_DipTbl"),
    Rw("XValue15_DipTbl"), Rw("YValue15_DipTbl"),
    Rw("XValue16_DipTbl"), Rw("YValue16_DipTbl"),
    Rw("XValue17_DipTbl"), Rw("YValue17_DipTbl"),
    Rw("XValue18_DipTbl"), Rw("YValue18_DipTbl"),
    Rw("XValue19_DipTbl"), Rw("YValue19_DipTbl"),
    Rw("XValue20_DipTbl"), Rw("YValue20_DipTbl"),
    Rw("XValue21_DipTbl"), Rw("YValue21_DipTbl"),
    Rw("XValue22_DipTbl"), Rw("YValue22_DipTbl"),
    Rw("XValue23_DipTbl"), Rw("YValue23_DipTbl"),
    Rw("XValue24_DipTbl"), Rw("YValue24_DipTbl"),
    Rw("XValue25_DipTbl"), Rw("YValue25_DipTbl"),
    Rw("XValue26_DipTbl"), Rw("YValue26_DipTbl"),
    Rw("XValue27_DipTbl"), Rw("YValue27_DipTbl"),
    Rw("XValue28_DipTbl"), Rw("YValue28_DipTbl"),
    Rw("XValue29_DipTbl"), Rw("YValue29_DipTbl"),
    Rw("XValue30_DipTbl"), Rw("YValue30_DipTbl"),
    Rw("XValue31_DipTbl"), Rw("YValue31_DipTbl"),
};

// ---------------------------------------------------------------------------
// All menus, in registration order

template <const auto& kRows>
constexpr auto kOnline = EntriesOf<kRows, Side::Online>();
// One array per table and side, built at compile time by EntriesOf. A table used twice, such as
// kTop for root_menu and menu_Print_Online, shares one instantiation.
template <const auto& kRows>
constexpr auto kOffline = EntriesOf<kRows, Side::Offline>();

// Marks menus without a label. Only menu_Print_Online and menu_Print_Offline use it.
constexpr auto kNoLabel = std::nullopt;
// As read_only_if, Never means Show never locks the whole menu, so only each entry's own flag
// decides read-only.
constexpr auto kNever = Condition::Never;

// FindMenu searches this array from the front and returns the first exact name match. Names must
// therefore stay unique, or a later menu can never be found. Three menus have a lock condition:
// diagnostics_1_MENU and menu_Lock lock at OperationCode 57214, and menu_Simulation at 57213. Show
// marks every entry of a locked menu read-only.
constexpr Menu kMenus[] = {
    // name                                   label                       read-only while          entries
    {"__VLK__connection_menu",                "Communication|de|Kommunikation", kNever,          kConnection},
    {"INSERT_LANGUAGES_MENU",                 "INSERT LANGUAGES",         kNever,                  kInsertLanguages},
    {"root_menu",                             "|en|Online",               kNever,                  kOnline<kTop>},
    {"menu_Print_Online",                     kNoLabel,                   kNever,                  kOnline<kTop>},
    {"matrix_parameters",                     kMatrixLabel,               kNever,                  kOnline<kMatrix>},
    {"device_data",                           kDeviceDataLabel,           kNever,                  kOnline<kDeviceData>},
    {"basic_setup_1_MENU",                    kBasicSetupLabel,           kNever,                  kOnline<kBasicSetup>},
    {"safety_settings_1_MENU",                kSafetySettingsLabel,       kNever,                  kOnline<kSafetySettings>},
    {"dip_table_1_MENU",                      kDipTableLabel,             kNever,                  kOnline<kDipTable>},
    {"linearisation_1_MENU",                  kLinearisationLabel,        kNever,                  kOnline<kLinearisation>},
    {"extended_calibration_1_MENU",           kExtendedCalibrationLabel,  kNever,                  kOnline<kExtendedCalibration>},
    {"output_1_MENU",                         kOutputLabel,               kNever,                  kOnline<kOutput>},
    {"display_1_MENU",                        kDisplayLabel,              kNever,                  kOnline<kDisplay>},
    {"diagnostics_1_MENU",                    kDiagnosticsLabel,          Condition::OperationCode57214, kOnline<kDiagnostics>},
    {"system_parameter_1_MENU",               kSystemParameterLabel,      kNever,                  kOnline<kSystemParameter>},
    {"service_1_MENU",                        kServiceLabel,              kNever,                  kOnline<kService>},
    {"info_1_MENU",                           kInfoLabel,                 kNever,                  kOnline<kInfo>},
    {"distance_1_MENU",                       kDistanceLabel,             kNever,                  kOnline<kDistance>},
    {"envelope_1_MENU",                       kEnvelopeLabel,             kNever,                  kOnline<kEnvelope>},
    {"mapping_1_MENU",                        kMappingLabel,              kNever,                  kOnline<kMapping>},
    {"edge_1_MENU",                           kEdgeLabel,                 kNever,                  kOnline<kEdge>},
    {"FirstEcho_1_MENU",                      kFirstEchoLabel,            kNever,                  kOnline<kFirstEcho>},
    {"TankBottom_1_MENU",                     kTankBottomLabel,           kNever,                  kOnline<kTankBottom>},
    {"module_1_MENU",                         kModuleLabel,               kNever,                  kOnline<kModule>},
    {"antenna_1_MENU",                        kAntennaLabel,              kNever,                  kOnline<kAntenna>},
    {"algorithm_1_1_MENU",                    kAlgorithm1Label,           kNever,                  kOnline<kAlgorithm1>},
    {"algorithm_2_1_MENU",                    kAlgorithm2Label,           kNever,                  kOnline<kAlgorithm2>},
    {"system1_1_MENU",                        kSystem1Label,              kNever,                  kOnline<kSystem1>},
    {"system2_1_MENU",                        kSystem2Label,              kNever,                  kOnline<kSystem2>},
    {"debug_1_MENU",                          kDebugLabel,                kNever,                  kOnline<kDebug>},
    {"menu_Print_Offline",                    kNoLabel,                   kNever,                  kOffline<kTop>},
    {"matrix_parameters_OFFLINE",             kMatrixLabel,               kNever,                  kOffline<kMatrix>},
    {"DeviceData_MENU_OFFLINE",               kDeviceDataLabel,           kNever,                  kOffline<kDeviceData>},
    {"basic_setup_1_MENU_OFFLINE",            kBasicSetupLabel,           kNever,                  kOffline<kBasicSetup>},
    {"safety_settings_1_MENU_OFFLINE",        kSafetySettingsLabel,       kNever,                  kOffline<kSafetySettings>},
    {"dip_table_1_MENU_OFFLINE",              kDipTableLabel,             kNever,                  kOffline<kDipTable>},
    {"linearisation_1_MENU_OFFLINE",          kLinearisationLabel,        kNever,                  kOffline<kLinearisation>},
    {"extended_calibration_1_MENU_OFFLINE",   kExtendedCalibrationLabel,  kNever,                  kOffline<kExtendedCalibration>},
    {"output_1_MENU_OFFLINE",                 kOutputLabel,               kNever,                  kOffline<kOutput>},
    {"display_1_MENU_OFFLINE",                kDisplayLabel,              kNever,                  kOffline<kDisplay>},
    {"diagnostics_1_MENU_OFFLINE",            kDiagnosticsLabel,          kNever,                  kOffline<kDiagnostics>},
    {"system_parameter_1_MENU_OFFLINE",       kSystemParameterLabel,      kNever,                  kOffline<kSystemParameter>},
    {"service_1_MENU_OFFLINE",                kServiceLabel,              kNever,                  kOffline<kService>},
    {"info_1_MENU_OFFLINE",                   kInfoLabel,                 kNever,                  kOffline<kInfo>},
    {"distance_1_MENU_OFFLINE",               kDistanceLabel,             kNever,                  kOffline<kDistance>},
    {"envelope_1_MENU_OFFLINE",               kEnvelopeLabel,             kNever,                  kOffline<kEnvelope>},
    {"mapping_1_MENU_OFFLINE",                kMappingLabel,              kNever,                  kOffline<kMapping>},
    {"edge_1_MENU_OFFLINE",                   kEdgeLabel,                 kNever,                  kOffline<kEdge>},
    {"FirstEcho_1_MENU_OFFLINE",              kFirstEchoLabel,            kNever,                  kOffline<kFirstEcho>},
    {"TankBottom_1_MENU_OFFLINE",             kTankBottomLabel,           kNever,                  kOffline<kTankBottom>},
    {"module_1_MENU_OFFLINE",                 kModuleLabel,               kNever,                  kOffline<kModule>},
    {"antenna_1_MENU_OFFLINE",                kAntennaLabel,              kNever,                  kOffline<kAntenna>},
    {"algorithm_1_1_MENU_OFFLINE",            kAlgorithm1Label,           kNever,                  kOffline<kAlgorithm1>},
    {"algorithm_2_1_MENU_OFFLINE",            kAlgorithm2Label,           kNever,                  kOffline<kAlgorithm2>},
    {"system1_1_MENU_OFFLINE",                kSystem1Label,              kNever,                  kOffline<kSystem1>},
    {"system2_1_MENU_OFFLINE",                kSystem2Label,              kNever,                  kOffline<kSystem2>},
    {"debug_1_MENU_OFFLINE",                  kDebugLabel,                kNever,                  kOffline<kDebug>},
    {"UploadMenuDTM",                         "Upload",                   kNever,                  kUpload},
    {"menu_Header",                           "Header",                   kNever,                  kHeader},
    {"menu_ObserveTrend",                     "|de|Beobachten|en|observe|es|observar|fr|Observez|it|osservi|nl|observeren", kNever,  kObserveTrend},
    {"menu_Diagnosis",                        "|de|Diagnose|en|diagnostics|es|diagnósticos|fr|Diagnostic|it|Param. operativi|nl|diagnose", kNever,  kDiagnosis},
    {"menu_Reset",                            "|de|Rücksetzen|en|reset|es|borrar|fr|Remise à zéro|it|reset|nl|reset", kNever,  kReset},
    {"menu_Lock",                             "|de|Ent-/Verriegelung|en|un-/locking|es|des-/bloqueo|fr|Ver/Deverouil.|it|blocco/sblocco|nl|un-/locking", Condition::OperationCode57214, kLock},
    {"menu_Simulation",                       "Simulation",               Condition::OperationCode57213, kSimulation},
    {"DTM_DIAGNOSIS_MENU",                    "|en|Instrument health status|de|Gerätestatus", kNever,  kDtmDiagnosis},
    {"LinearisationMenu_StdLin",              "LinMenu_StdLin",           kNever,                  kLinearisationStdLin},
    {"LinearisationMenu_DipTbl",              "LinMenu_DipTbl",           kNever,                  kLinearisationDipTbl},
};

// clang-format on

// A value that a condition tests for "not 0". Empty counts as 0; a string or
// an object is no number and cannot be tested.
constexpr std::int32_t kTypeMismatch = static_cast<std::int32_t>(0x800A000Du);

// Decides whether PrintActivate counts as set. An empty value gives false. A value as_double turns
// into a number gives true unless that number is exactly 0, so 0.0 gives false and 2.5 gives true.
// Any other value throws.
bool NotZero(const host::Variant& value, std::string_view variable) {
  // Checked first, so an unset PrintActivate simply hides IfPrinting entries instead of raising an
  // error.
  if (value.empty()) return false;
  // The result is tested for presence, not only read for its number. A value with no numeric form,
  // such as a string, leaves it empty.
  const auto number = value.as_double();
  if (!number) {
    // Thrown with kTypeMismatch and the variable's name. It leaves Holds, and through it Show,
    // without a result.
    throw support::AutomationError(kTypeMismatch, "menus",
                                   std::string(variable) + " holds no number to test against 0");
  }
  // Exact comparison. Any non-zero double, negative or fractional, counts as set.
  return *number != 0;
}

// Reads OperationCode afresh on every call and compares it with code. ServiceOrPrinting therefore
// calls the reader five times for this one variable.
bool OperationCodeIs(const ValueReader& read, std::int64_t code) { return read("OperationCode") == code; }

}  // namespace

// Hands out a view of the whole table in kMenus order. The array has static storage, so the view
// stays valid for the life of the program.
std::span<const Menu> Menus() { return kMenus; }

// Linear search over kMenus by exact, case-sensitive name. It returns a pointer into the static
// table, which stays valid for the life of the program.
const Menu* FindMenu(std::string_view name) {
  for (const Menu& menu : kMenus) {
    // The first match wins, so a duplicate name later in kMenus would never be returned.
    if (menu.name == name) return &menu;
  }
  // An unknown name, including an empty one, gives nullptr. Callers must check before passing the
  // result to Show.
  return nullptr;
}

// Evaluates one Condition through the caller's reader. Show uses it both for a menu's lock and for
// each entry's presence. The only values read are PrintActivate and OperationCode.
bool Holds(Condition condition, const ValueReader& read) {
  switch (condition) {
    case Condition::Always:
      // The value Member gives its entries, so such entries are always shown without reading
      // anything.
      return true;
    case Condition::Never:
      // Used as read_only_if for all but three menus. No value is read.
      return false;
    case Condition::Printing:
      // Can throw through NotZero when PrintActivate holds no number.
      return NotZero(read("PrintActivate"), "PrintActivate");
    case Condition::ServiceOrPrinting: {
      // Every term is read before the result is used: no short cut.
      bool holds = false;
      // Five codes are tested, and the loop does not stop at a match. For example, OperationCode
      // 736 sets holds to true on the second pass, yet the reader is still called for the
      // remaining three codes.
      for (std::int64_t code : {582, 736, 958, 57213, 57214}) holds |= OperationCodeIs(read, code);
      // Read even when a code already matched. A PrintActivate holding no number therefore throws
      // here whatever OperationCode holds. With OperationCode 736 and PrintActivate empty, the
      // result is true.
      holds |= NotZero(read("PrintActivate"), "PrintActivate");
      return holds;
    }
    case Condition::OperationCode57214:
      // The lock for diagnostics_1_MENU and menu_Lock.
      return OperationCodeIs(read, 57214);
    case Condition::OperationCode57213:
      // The lock for menu_Simulation.
      return OperationCodeIs(read, 57213);
  }
  // Reached only for a value outside the listed conditions. Such a condition never holds.
  return false;
}

// Builds the visible list for one menu in table order. Entries whose condition fails are dropped,
// and each kept entry gets its final read-only flag. The reader is called again on every call, so
// the result follows the device's current values.
std::vector<Shown> Show(const Menu& menu, const ValueReader& read) {
  // Evaluated once, before any entry, so a lock condition that throws stops the whole menu. For
  // diagnostics_1_MENU with OperationCode 57214, locked is true and every shown entry comes out
  // read-only.
  const bool locked = Holds(menu.read_only_if, read);
  std::vector<Shown> shown;
  for (const Entry& entry : menu.entries) {
    // Each entry's condition is evaluated separately, so PrintActivate is read once per IfPrinting
    // or IfService entry. A hidden entry leaves no gap in the result.
    if (!Holds(entry.present_if, read)) continue;
    // Read-only if either the entry says so or the menu is locked. A lock can only add read-only
    // status, never make a read-only entry writable.
    shown.push_back({entry.kind, entry.name, entry.read_only || locked});
  }
  return shown;
}

}  // namespace vlk::menus
