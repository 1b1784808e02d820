// The device's collections, in registration order. `var_collection_level_1`
// (element 1 of `dynamic_variables`) carries the primary variable's data for
// the HART commands; `DTMData` gives the connection menu its tag and address;
// the Linearisation* collections tell the framework where the linearisation
// and dip tables, their menus, methods and variables are.
#include <string_view>

#include "relations/catalogue.h"

namespace vlk::relations {
namespace {

using enum host::ItemKind;

// clang-format off

constexpr MemberDef kDTMData[] = {
    {"TAG",       "tag"},
    {"ADDRESSNr", "polling_address"},
};

// Pairs the measured value with its unit. `Units` points at CustomerUnit, which
// CustomerUnit_relation in unit_relations.cpp names as the unit variable of MeasuredValue, so this
// pair matches that relation.
constexpr MemberDef kMeasValUnit[] = {
    {"Units", "CustomerUnit", Variable, "Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni"},
    {"VALUE", "MeasuredValue"},
};

// Member names are the fixed keys the host reads, but items may repeat: DIGITAL_UNITS and
// RANGE_UNITS both point at CustomerUnit, and both range values point at dummy_float. A row
// without a description gets the empty default, which ComputeCollectionAttrs still sends to the
// host as an empty string.
constexpr MemberDef kVarCollectionLevel1[] = {
    {"DIGITAL_UNITS",        "CustomerUnit", Variable, "Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni"},
    {"DIGITAL_VALUE",        "MeasuredValue"},
    {"ANALOG_VALUE",         "CurrentOutput", Variable, "AO|fr|AO|de|Analogausgang|kt|.b.AO.e."},
    {"PERCENT_RANGE",        "percent_range", Variable, "%-RANGE"},
    {"SENSOR_UNITS",         "DistanceUnit", Variable, "Snsr unit|fr|Unité capt|de|Sensoreinheit|kt|sennsa-rimiltuto"},
    {"UPPER_SENSOR_LIMIT",   "sensor_upper_limit", Variable, "USL|fr|MaxG|de|Ob.Meßb.grenze|kt|.b.USL.e."},
    {"LOWER_SENSOR_LIMIT",   "sensor_lower_limit", Variable, "LSL|fr|MinG|de|Unt.Meßb.grenze|kt|.b.LSL.e."},
    {"MINIMUM_SPAN",         "sensor_minimum_span", Variable, "Min span|fr|EMR mini|de|Min.Meßspanne|kt|saisyou supann"},
    {"SENSOR_SERIAL_NUMBER", "sensor_serial_number", Variable, "Snsr s/n|fr|N° série capt|de|Sensor Seriennr.|kt|sennsa- .b.S/N.e."},
    {"ALARM_CODE",           "CurOutputOnAlarm", Variable, "AO Alrm typ|fr|Type al SA|de|An.ausg.Alarmtyp|kt|.b.AO .e.ara-mutaipu"},
    {"TRANSFER_FUNCTION",    "output_transfer_function", Variable, "Xfer fnctn|fr|Fonct tr|de|Uebertr.funkt.|kt|dennsou taipu"},
    {"RANGE_UNITS",          "CustomerUnit", Variable, "Rnge unit|fr|Unité échelle|de|Einheit|kt|rennzi tanni"},
    {"UPPER_RANGE_VALUE",    "dummy_float", Variable, "URV|fr|VHE|de|Meßende|kt|.b.URV.e."},
    {"LOWER_RANGE_VALUE",    "dummy_float", Variable, "LRV|fr|VBE|de|Meßanfang|kt|.b.LRV.e."},
    {"DAMPING_VALUE",        "OutputDamping", Variable, "Damp|fr|Amort|de|Dämpfung|kt|dannpinngu"},
};

// This is the first link of each linearisation chain. Each of these one-member collections names,
// under DDLin_00, a row of kCollections by its exact, case-sensitive name, for example
// LinearisationMenus → LinearisationMenus_00 → the StdLin and DipTbl menus. A renamed row has to
// be renamed here too, or the reference finds nothing.
constexpr MemberDef kLinearisationMenus[] = {
    {"DDLin_00", "LinearisationMenus_00", Collection},
};

constexpr MemberDef kLinearisationMethods[] = {
    {"DDLin_00", "LinearisationMethods_00", Collection},
};

// LinearisationTables leads to LinearisationArrays_00, whose members are item arrays rather than
// collections.
constexpr MemberDef kLinearisationTables[] = {
    {"DDLin_00", "LinearisationArrays_00", Collection},
};

constexpr MemberDef kLinearisationVariables[] = {
    {"DDLin_00", "LinearisationVariables_00", Collection},
};

// The _00 members hold the standard linearisation's X and Y arrays and the _01 members hold the
// dip table's. This matches DDLin_00 and DDLin_01 in the other _00 collections. Every reference
// here is made with kind ItemArray.
constexpr MemberDef kLinearisationArrays00[] = {
    {"DDLin_XValArr_00", "XValue_StdLin", ItemArray},
    {"DDLin_YValArr_00", "YValue_StdLin", ItemArray},
    {"DDLin_XValArr_01", "XValue_DipTbl", ItemArray},
    {"DDLin_YValArr_01", "YValue_DipTbl", ItemArray},
};

// DDLin_00 leads to the standard linearisation and DDLin_01 to the dip table. The same key names
// the same table in the menus, variables and arrays collections.
constexpr MemberDef kLinearisationMethods00[] = {
    {"DDLin_00", "LinearisationMethods_StdLin", Collection},
    {"DDLin_01", "LinearisationMethods_DipTbl", Collection},
};

constexpr MemberDef kLinearisationVariables00[] = {
    {"DDLin_00", "StdLinVariables", Collection},
    {"DDLin_01", "DipTblVariables", Collection},
};

// Only this level points at Menu items; the levels above it hold collections.
constexpr MemberDef kLinearisationMenus00[] = {
    {"DDLin_00", "LinearisationMenu_StdLin", Menu},
    {"DDLin_01", "LinearisationMenu_DipTbl", Menu},
};

// These are the standard table's write and read methods, referenced as Method. The dip table uses
// the same two member names below.
constexpr MemberDef kLinearisationMethodsStdLin[] = {
    {"DDLin_WriteTable", "WriteTableToDevice_StdLin", Method},
    {"DDLin_ReadTable",  "ReadTableFromDevice_StdLin", Method},
};

// All rows default to kind Variable. DDLin_StatusCB and DDLin_Availability share
// StatusCallback_StdLin. The DD_* rows point at device-wide variables that DipTblVariables names
// as well, while items ending in _StdLin belong to this table alone. DDLin_InputUnit is
// DistanceUnit, the unit variable of DistanceUnit_relation.
constexpr MemberDef kStdLinVariables[] = {
    {"DDLin_StatusCB",         "StatusCallback_StdLin"},
    {"DDLin_Availability",     "StatusCallback_StdLin"},
    {"DDLin_ProgressCB",       "ProgressCallback_StdLin"},
    {"DDLin_TypeX",            "LinTypeX_StdLin"},
    {"DDLin_TypeY",            "LinTypeY_StdLin"},
    {"DDLin_TankList",         "LinTankList_StdLin"},
    {"DDLin_OutputUnit",       "LocalCustomerUnit_StdLin"},
    {"DDLin_TableDisplayType", "TableDisplayType_StdLin"},
    {"DD_ZulDeviceType",       "ZulDeviceType"},
    {"DD_ZulDeviceVersion",    "ZulDeviceVersion"},
    {"DD_ZulDeviceNameShort",  "ZulDeviceNameShort"},
    {"DD_ZulDeviceNameLong",   "ZulDeviceNameLong"},
    {"DD_ZulDeviceTableID",    "LinTable"},
    {"DD_ZulDeviceChannelID",  "ZulChannelID_StdLin"},
    {"DDLin_TriggerModified",  "LocalTableModified_StdLin"},
    {"DDLin_InputUnit",        "DistanceUnit"},
    {"DD_DeviceState",         "ActualError_DIAGNOSTIC"},
    {"DD_Tag",                 "tag"},
    {"DD_OrderCode",           "OrderCode"},
    {"DD_DeviceAddress",       "CommAddress"},
    {"DD_DeviceSerialNumber",  "SerialNumber"},
};

constexpr MemberDef kLinearisationMethodsDipTbl[] = {
    {"DDLin_WriteTable", "WriteTableToDevice_DipTbl", Method},
    {"DDLin_ReadTable",  "ReadTableFromDevice_DipTbl", Method},
};

// This is the dip table's counterpart. It shares the DD_* rows, in a different member order, and
// the host receives members in this order. Three member names lead to two unit items.
// DDLin_EmptyValue is EmptyCalibration, one of DistanceUnit_relation's variables.
constexpr MemberDef kDipTblVariables[] = {
    {"DDLin_StatusCB",             "StatusCallback_DipTbl"},
    {"DDLin_Availability",         "StatusCallback_DipTbl"},
    {"DDLin_ProgressCB",           "ProgressCallback_DipTbl"},
    {"DDLin_TypeX",                "LinTypeX_DipTbl"},
    {"DDLin_TypeY",                "LinTypeY_DipTbl"},
    {"DDLin_TableDisplayType",     "TableDisplayType_DipTbl"},
    {"DDLin_DipDistanceUnit",      "LocalDistanceUnit_DipTbl"},
    {"DDLin_DipDistanceUnit_En01", "LocalDistanceUnit_DipTbl"},
    {"DDLin_DipDistanceUnit_En00", "LocalIpcDistanceUnit_DipTbl"},
    {"DDLin_EmptyValue",           "EmptyCalibration"},
    {"DDLin_DifferentialUnitMap",  "DifferentialUnitMap_DipTbl"},
    {"DDLin_DipExtrapolation",     "DipExtrapolation"},
    {"DD_ZulDeviceType",           "ZulDeviceType"},
    {"DD_ZulDeviceVersion",        "ZulDeviceVersion"},
    {"DD_ZulDeviceNameShort",      "ZulDeviceNameShort"},
    {"DD_ZulDeviceNameLong",       "ZulDeviceNameLong"},
    {"DD_ZulDeviceTableID",        "DipTable"},
    {"DD_ZulDeviceChannelID",      "ZulChannelID_DipTbl"},
    {"DDLin_TriggerModified",      "LocalTableModified_DipTbl"},
    {"DDLin_LevelUllageMode",      "LevelUllageMode"},
    {"DDLin_StdLevelUllageMode",   "LocalStdLevelUllageMode"},
    {"DD_Tag",                     "tag"},
    {"DD_DeviceState",             "ActualError_DIAGNOSTIC"},
    {"DD_OrderCode",               "OrderCode"},
    {"DD_DeviceAddress",           "CommAddress"},
    {"DD_DeviceSerialNumber",      "SerialNumber"},
};

// Row order is registration order. ComputeCollectionAttrs takes a row by its position, so moving,
// inserting or removing a row changes which collection every later position describes, and a
// position past the end throws std::out_of_range. A std::nullopt label sets no label on the host
// object at all.
constexpr CollectionDef kCollections[] = {
    {"DTMData",                     std::nullopt, kDTMData},
    {"meas_val_unit",               "MEAS_VAL_UNIT", kMeasValUnit},
    {"var_collection_level_1",      "Lvl|fr|Niveau|de|Füllstand|kt|reberu", kVarCollectionLevel1},
    {"LinearisationMenus",          std::nullopt, kLinearisationMenus},
    {"LinearisationMethods",        std::nullopt, kLinearisationMethods},
    {"LinearisationTables",         std::nullopt, kLinearisationTables},
    {"LinearisationVariables",      std::nullopt, kLinearisationVariables},
    {"LinearisationArrays_00",      std::nullopt, kLinearisationArrays00},
    {"LinearisationMethods_00",     std::nullopt, kLinearisationMethods00},
    {"LinearisationVariables_00",   std::nullopt, kLinearisationVariables00},
    {"LinearisationMenus_00",       std::nullopt, kLinearisationMenus00},
    {"LinearisationMethods_StdLin", std::nullopt, kLinearisationMethodsStdLin},
    {"StdLinVariables",             "Standard Lin Table", kStdLinVariables},
    {"LinearisationMethods_DipTbl", std::nullopt, kLinearisationMethodsDipTbl},
    {"DipTblVariables",             "DipTable", kDipTblVariables},
};

// clang-format on

}  // namespace

// The span views the static array, so it stays valid for the program's life.
std::span<const CollectionDef> Collections() { return kCollections; }

}  // namespace vlk::relations
