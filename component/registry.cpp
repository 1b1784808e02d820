// Names of every item, per kind, in registration order. This order is the
// order of registration, of CommandList and RelationList, and of every
// dispatch table of the kind.
#include "component/registry.h"

#include <array>

namespace vlk::component {
namespace {

// clang-format off
constexpr std::array<std::string_view, 483> kVariables = {
    "__VLK__DynAvailTime", "__VLK__StaticAvailTime", "__VLK__RefreshOnConnect", "__VLK__InterfaceVersion",
    "unique_device_type_code", "rosemount_model_code", "rosemount_analytical_model_code", "kayray_model_code",
    "micro_motion_model_code", "units_code", "transfer_function_code", "material_code",
    "alarm_selection_code", "write_protect_code", "company_identification_code", "burst_mode_control_code",
    "physical_signaling_codes", "flag_assignment", "operating_mode_code", "analog_output_numbers_code",
    "response_code", "comm_status", "device_status", "manufacturer_id",
    "device_type", "request_preambles", "universal_revision", "transmitter_revision",
    "software_revision", "hardware_revision", "physical_signaling_code", "device_flags",
    "device_id", "polling_address", "tag", "message",
    "descriptor", "date", "write_protect", "private_label_distributor",
    "final_assembly_number", "xmtr_specific_status_0", "xmtr_specific_status_1", "xmtr_specific_status_2",
    "xmtr_specific_status_3", "response_preambles", "burst_command_number", "burst_mode_select",
    "percent_range", "output_transfer_function", "sensor_minimum_span", "sensor_lower_limit",
    "sensor_upper_limit", "sensor_serial_number", "format", "nul_unit",
    "dummy_float", "ActualError", "ActualError_DIAGNOSTIC", "LastError",
    "ProtSoftVersionString", "SeparationCharacter", "LanguageSet7", "MappingSelectExtended",
    "RecordingCurve", "AbsMaxMessDistNeg", "PlotSettings", "CurrentInput",
    "OperationCode", "OperationCode_DIAGNOSTIC", "OperationCode_BACKUP", "OperationCode_1",
    "ProtSoftVersionNumber", "DeviceNameNotEditable8", "CommAddress", "Preambles",
    "DistanceUnit", "DistanceUnit_DIAGNOSTIC", "CustomerUnit", "SimulationWithCurrent",
    "CurOutputOnAlarm", "Reset", "TankShape", "SimulationValueCurrent",
    "EchoQualitydB", "HFModulMM", "CustodyMode", "OutputDamping",
    "MeasuredDistance", "EmptyCalibration", "OperationMode", "BlockingDistance",
    "MeasuredLevel", "LowOutputLimit", "OutputOnAlarmValue", "DelayTimeOnLostEcho",
    "CurrentOutput", "Linearisation", "Linearisation_LOCAL", "MaxVolume",
    "InputLevelHalfAutomatic", "InputLevelManual", "MeasuredValue", "InputVolume",
    "TableNumber", "FullCalibration", "DAAdjust4mA", "DaaIndex1",
    "DaaIndex2", "SimulationValueLevel", "SimulationValueVolume", "AcknowledgeAlarm",
    "DisplayVersion", "DaaRdWrValue", "SuppressionDistance", "TubeDiameter",
    "AbsMaxMessDist", "MeasuredDistanceKLV", "EnvelopeEnergy", "InSafetyDistance",
    "ServiceLevelKLV32X", "CalcEdgeParameter", "MamFilterLength", "MamFilterBorder",
    "HystereseWidth", "DipValue", "OffsetOfMeasuredLevel", "FactoryTdt",
    "ContrastDisplay", "ReactionLostEcho", "FormatDisplayDec16inch", "LevelWithinSafetyDistance",
    "StartMappingRecord", "ClearLastError", "SoftCustodyVersion", "TankCompensation",
    "NoOfDecimalsUpTo4", "BackToHome", "DAAdjust20mA", "CylinderVessel",
    "RampInPercentPerMin", "ThresholdMainValue", "RampState", "LevelUllageMode",
    "ActualAmplitude", "DownloadMode", "ErrorStateOfAlgorithm", "StateOfAlgorithm",
    "UnfilteredDistance", "ActFirstEchoFactor", "MappingAdder", "FacAdder",
    "FactoryMappingValid", "CustomerMappingValid", "EdgeParameter", "FirstEchoFactor",
    "DishBottomDetection", "AmplLevelBottomDetection", "EchoLostRampUp", "EchoLostRampDown",
    "UnfilteredDistanceRaw", "PositionOfReferencePulse", "AmplOfReferencePulsedB", "ZeroDistance",
    "MappingAverage", "TriggerFailCounter", "AntennaType", "InactiveLength",
    "TotalLength", "FefThreshold", "FefNearFactor", "FefDistanceNear",
    "FefDistanceFar", "FefEdge", "MinLevelBottomDetection", "LevelSpeed",
    "ActualMicroFactorHidden", "BuildNumber", "CalculatedCycleTime", "EdgeDetectionMode",
    "ElectronicTemperature", "EnvelopeVariance", "SerialNumber", "OrderCode",
    "PlausibilityFunction", "MaxDeltaPlausibilityFunc", "UpperAreaPlausibilityFunc", "DielectricConstant",
    "ProcessCondition", "ParamVersion", "AmplitudeOverFAC", "FixedCurrentValue",
    "AmplitudeOverSuppression", "CheckDistance", "PresMapRange", "CustTankMap",
    "Activating_CustTankMap", "DeviceName", "ApplicationParameter", "RangeFactoryMap",
    "TagNumber16", "MaxEchoSN", "CurrentOutputMode", "Co4mAValue",
    "Co20mAValue", "HkIndexPerMeter", "DigitsToDecibel", "ReferenceAmplitude",
    "UncompMeasuredDistance", "EditRangeMaxSampleDist", "AntennaExtensionLength", "DeviceIDNumber",
    "RefPulseFlankPosDiff", "DisplayAtDeviceStartup", "NormedOutputCurrent", "TagNumber8",
    "SawitzkiGolay", "HkStatCountPos", "HkStatCountNeg", "SetValue",
    "FreeDipTablePoints", "DipTableNumber", "DipTableSetState", "DipTablePointsHandling",
    "DipTableViewHandling", "DipTableStorePoint", "DipTableAddNextPoint", "DipTableDeleteHandling",
    "DipTableDeletePoint", "DipTableDeleteAllPoints", "LinNextPoint", "ApplParamChangedInternal",
    "OverfillSelfHoldOn", "FilterFlags", "DipTableLen", "FilterConstMin",
    "FilterConstMax", "InnovationFiltConstMax", "RefFailCounter", "VendorLogoPart01",
    "VendorLogoPart02", "VendorLogoPart03", "VendorLogoPart04", "VendorLogoPart05",
    "VendorLogoPart06", "VendorLogoPart07", "VendorLogoPart08", "VendorLogoPart09",
    "VendorLogoPart10", "VendorLogoPart11", "VendorLogoPart12", "VendorLogoPart13",
    "VendorLogoPart14", "VendorLogoPart15", "CommunicationLogoPart01", "CommunicationLogoPart02",
    "CommunicationLogoPart03", "CommunicationLogoPart04", "CommunicationLogoPart05", "CommunicationLogoPart06",
    "CommunicationLogoPart07", "CommunicationLogoPart08", "CommunicationLogoPart09", "CommunicationLogoPart10",
    "CommunicationLogoPart11", "CommunicationLogoPart12", "CommunicationLogoPart13", "CommunicationLogoPart14",
    "CommunicationLogoPart15", "HARTPrivateLabel", "DeviceSerialNumber3", "HARTDeviceTypeCode",
    "HARTMessage", "HARTDescriptor", "HARTDate", "FinAssemblyNr",
    "HARTBurstCmd", "HARTBurstMode", "EchoFoundDelay", "EchoLostDelay",
    "JumpDelayBase", "JumpDelaySlope", "NoJumpWindowWith", "ClipDistanceToEmpty",
    "WeightMode", "PHYEditRngMaxSampleDist", "DetectionWindow", "MergingEchoes",
    "MergingWindow", "MergingEchoDist", "MergingRatio", "RangeTankBottomDetection",
    "DelayTimer", "ActEchoDistance", "DistanceUnitMmInch", "DistUnitMmInchPerSec",
    "ActWindowPos", "EnvSmoothingDistance", "MappingWidthDistance", "FACWidthDistance",
    "DipTableValid", "AbsMaxMessDistMmInch", "__VLK__abort_process", "DownloadActive",
    "DVP_basic_setup2_1", "DVP_basic_setup2_2", "DVP_basic_setup2_3", "DVP_basic_setup2_4",
    "DVP_dipTable1_1", "DVP_dipTable1_2", "DVP_linearisation1_1", "DVP_linearisation1_4",
    "DVP_linearisation1_2", "DVP_linearisation1_3", "variable_array_index", "format_table_index",
    "metaDeviceType_local", "INSERT_LANGUAGES", "dummy_menu", "PrintActivate",
    "ZulDeviceType", "ZulDeviceVersion", "ZulDeviceNameShort", "ZulDeviceNameLong",
    "LocalTableModified_StdLin", "LinTable", "ZulChannelID_StdLin", "LocalCustomerUnit_StdLin",
    "StatusCallback_StdLin", "ProgressCallback_StdLin", "XValue00_StdLin", "XValue01_StdLin",
    "XValue02_StdLin", "XValue03_StdLin", "XValue04_StdLin", "XValue05_StdLin",
    "XValue06_StdLin", "XValue07_StdLin", "XValue08_StdLin", "XValue09_StdLin",
    "XValue10_StdLin", "XValue11_StdLin", "XValue12_StdLin", "XValue13_StdLin",
    "XValue14_StdLin", "XValue15_StdLin", "XValue16_StdLin", "XValue17_StdLin",
    "XValue18_StdLin", "XValue19_StdLin", "XValue20_StdLin", "XValue21_StdLin",
    "XValue22_StdLin", "XValue23_StdLin", "XValue24_StdLin", "XValue25_StdLin",
    "XValue26_StdLin", "XValue27_StdLin", "XValue28_StdLin", "XValue29_StdLin",
    "XValue30_StdLin", "XValue31_StdLin", "YValue00_StdLin", "YValue01_StdLin",
    "YValue02_StdLin", "YValue03_StdLin", "YValue04_StdLin", "YValue05_StdLin",
    "YValue06_StdLin", "YValue07_StdLin", "YValue08_StdLin", "YValue09_StdLin",
    "YValue10_StdLin", "YValue11_StdLin", "YValue12_StdLin", "YValue13_StdLin",
    "YValue14_StdLin", "YValue15_StdLin", "YValue16_StdLin", "YValue17_StdLin",
    "YValue18_StdLin", "YValue19_StdLin", "YValue20_StdLin", "YValue21_StdLin",
    "YValue22_StdLin", "YValue23_StdLin", "YValue24_StdLin", "YValue25_StdLin",
    "YValue26_StdLin", "YValue27_StdLin", "YValue28_StdLin", "YValue29_StdLin",
    "YValue30_StdLin", "YValue31_StdLin", "LinTypeX_StdLin", "LinTypeY_StdLin",
    "LinTankList_StdLin", "TableDisplayType_StdLin", "Lin2index", "CustomerUnit_BUFFER",
    "ZulChannelID_DipTbl", "LocalStdLevelUllageMode", "LocalTableModified_DipTbl", "DipExtrapolation",
    "DipTable", "StatusCallback_DipTbl", "ProgressCallback_DipTbl", "TableDisplayType_DipTbl",
    "DifferentialUnitMap_DipTbl", "LocalDistanceUnit_DipTbl", "LocalDistanceUnit_LinTbl", "LocalIpcDistanceUnit_DipTbl",
    "LinTypeX_DipTbl", "LinTypeY_DipTbl", "Dip2index", "XValue00_DipTbl",
    "YValue00_DipTbl", "XValue01_DipTbl", "YValue01_DipTbl", "XValue02_DipTbl",
    "YValue02_DipTbl", "XValue03_DipTbl", "YValue03_DipTbl", "XValue04_DipTbl",
    "YValue04_DipTbl", "XValue05_DipTbl", "YValue05_DipTbl", "XValue06_DipTbl",
    "YValue06_DipTbl", "XValue07_DipTbl", "YValue07_DipTbl", "XValue08_DipTbl",
    "YValue08_DipTbl", "XValue09_DipTbl", "YValue09_DipTbl", "XValue10_DipTbl",
    "YValue10_DipTbl", "XValue11_DipTbl", "YValue11_DipTbl", "XValue12_DipTbl",
    "YValue12_DipTbl", "XValue13_DipTbl", "YValue13_DipTbl", "XValue14_DipTbl",
    "YValue14_DipTbl", "XValue15_DipTbl", "YValue15_DipTbl", "XValue16_DipTbl",
    "YValue16_DipTbl", "XValue17_DipTbl", "YValue17_DipTbl", "XValue18_DipTbl",
    "YValue18_DipTbl", "XValue19_DipTbl", "YValue19_DipTbl", "XValue20_DipTbl",
    "YValue20_DipTbl", "XValue21_DipTbl", "YValue21_DipTbl", "XValue22_DipTbl",
    "YValue22_DipTbl", "XValue23_DipTbl", "YValue23_DipTbl", "XValue24_DipTbl",
    "YValue24_DipTbl", "XValue25_DipTbl", "YValue25_DipTbl", "XValue26_DipTbl",
    "YValue26_DipTbl", "XValue27_DipTbl", "YValue27_DipTbl", "XValue28_DipTbl",
    "YValue28_DipTbl", "XValue29_DipTbl", "YValue29_DipTbl", "XValue30_DipTbl",
    "YValue30_DipTbl", "XValue31_DipTbl", "YValue31_DipTbl", "__VLK__INVOKEFUNCTIONID",
    "RESETING_LOCAL", "parDisplayHidden", "__VLK__DTM_is_online",
};

// The 25 in the type must equal the count of names. One name too many fails to compile; one too
// few leaves an empty view at the end, which Build enters as a key of its own. A name's position
// here is the index Find returns for ItemKind::Command, so inserting or removing a name shifts
// every later index. The same holds for each array in this file.
constexpr std::array<std::string_view, 25> kCommands = {
    "read_unique_identifier", "read_pv", "read_pv_current_and_percent_range", "read_dynamic_variables_and_pv_current",
    "write_polling_address", "read_unique_identifier_with_tag", "read_message", "read_tag_descriptor_date",
    "read_pv_sensor_info", "read_pv_output_info", "read_final_assembly_number", "write_message",
    "write_tag_descriptor_date", "write_final_assembly_number", "write_pv_damping_value", "reset_configuration_change_flag",
    "enter_exit_fixed_pv_current_mode", "perform_master_reset", "write_pv_units", "read_additional_transmitter_status",
    "write_number_of_response_preambles", "write_burst_command_number", "burst_mode_control", "read_index_parameter",
    "write_index_parameter",
};

// Find compares exactly and case-sensitively, so the names StdMenuEntry gives for ids 1 to 5, 11
// and 12 match entries here only while both spellings agree character for character. The 26 menus
// from matrix_parameters (4) to debug_1_MENU (29) reappear as _OFFLINE menus 27 places later, from
// 31 to 56. For example, output_1_MENU sits at 11 and output_1_MENU_OFFLINE at 38.
constexpr std::array<std::string_view, 67> kMenus = {
    "__VLK__connection_menu", "INSERT_LANGUAGES_MENU", "root_menu", "menu_Print_Online",
    "matrix_parameters", "device_data", "basic_setup_1_MENU", "safety_settings_1_MENU",
    "dip_table_1_MENU", "linearisation_1_MENU", "extended_calibration_1_MENU", "output_1_MENU",
    "display_1_MENU", "diagnostics_1_MENU", "system_parameter_1_MENU", "service_1_MENU",
    "info_1_MENU", "distance_1_MENU", "envelope_1_MENU", "mapping_1_MENU",
    "edge_1_MENU", "FirstEcho_1_MENU", "TankBottom_1_MENU", "module_1_MENU",
    "antenna_1_MENU", "algorithm_1_1_MENU", "algorithm_2_1_MENU", "system1_1_MENU",
    "system2_1_MENU", "debug_1_MENU", "menu_Print_Offline", "matrix_parameters_OFFLINE",
    "DeviceData_MENU_OFFLINE", "basic_setup_1_MENU_OFFLINE", "safety_settings_1_MENU_OFFLINE", "dip_table_1_MENU_OFFLINE",
    "linearisation_1_MENU_OFFLINE", "extended_calibration_1_MENU_OFFLINE", "output_1_MENU_OFFLINE", "display_1_MENU_OFFLINE",
    "diagnostics_1_MENU_OFFLINE", "system_parameter_1_MENU_OFFLINE", "service_1_MENU_OFFLINE", "info_1_MENU_OFFLINE",
    "distance_1_MENU_OFFLINE", "envelope_1_MENU_OFFLINE", "mapping_1_MENU_OFFLINE", "edge_1_MENU_OFFLINE",
    "FirstEcho_1_MENU_OFFLINE", "TankBottom_1_MENU_OFFLINE", "module_1_MENU_OFFLINE", "antenna_1_MENU_OFFLINE",
    "algorithm_1_1_MENU_OFFLINE", "algorithm_2_1_MENU_OFFLINE", "system1_1_MENU_OFFLINE", "system2_1_MENU_OFFLINE",
    "debug_1_MENU_OFFLINE", "UploadMenuDTM", "menu_Header", "menu_ObserveTrend",
    "menu_Diagnosis", "menu_Reset", "menu_Lock", "menu_Simulation",
    "DTM_DIAGNOSIS_MENU", "LinearisationMenu_StdLin", "LinearisationMenu_DipTbl",
};

// The table methods come as parallel sets for _StdLin and _DipTbl: abort_ReadTableFromDevice,
// ReadTableFromDevice, abort_WriteTableToDevice and WriteTableToDevice. Only the StdLin set also
// has m_TriggerTableModified. Each abort_ name directly precedes the name it extends; for reading
// the StdLin table these sit at indexes 33 and 34, and for the DipTbl table at 38 and 39.
constexpr std::array<std::string_view, 50> kMethods = {
    "post_read_StartMappingRecord", "__VLK__ResetCCFMethod", "post_edit_parOperationCode_1", "__VLK__init_download",
    "__VLK__pre_download", "__VLK__post_download", "__VLK__pre_upload", "__VLK__post_upload",
    "updateDisplays_parTankShape", "updateDisplays_parDipTablePointsHandling", "updateDisplays_parLinearisation", "post_write_parLinearisation",
    "post_read_device_type", "post_write_setTableToViewpoints", "post_write_NOTsetTableToViewpoints", "Reset_Config_changed_Flag",
    "Restart_Device", "send_Reset", "gotokeep", "give_update_notice",
    "reread_parDipTableSetState", "post_read_CheckDistance", "post_read_FreeDipTablePoints", "post_read_PresMapRange",
    "post_read_MeasuredLevel", "post_write_MamFilterBorder", "ActualizeAccessCode", "post_read_OperationCode_DIAGNOSTIC",
    "post_write_CustTankMap", "post_edit_DistanceUnit", "post_edit_LevelUllageMode", "m_CopyLocalToDevice_CustomerUnit",
    "m_CustomerUnit_CopyLocalToDevice", "abort_ReadTableFromDevice_StdLin", "ReadTableFromDevice_StdLin", "abort_WriteTableToDevice_StdLin",
    "WriteTableToDevice_StdLin", "m_TriggerTableModified_StdLin", "abort_ReadTableFromDevice_DipTbl", "ReadTableFromDevice_DipTbl",
    "abort_WriteTableToDevice_DipTbl", "WriteTableToDevice_DipTbl", "m_CopyDeviceToLocal_DistanceUnit", "m_CopyLocalToDevice_DistanceUnit",
    "m_CopyLocalToDevice_DistanceUnitLin", "GlobalBehavior_InvokeRefreshAfterReset", "GlobalBehavior_Reseting", "GlobalBehavior_Static_Refresh",
    "set__VLK__DTM_is_online", "__VLK__init_unit_table",
};

// InitRelations registers the unit relations first, then the refresh relations.
constexpr std::array<std::string_view, 4> kUnitRelations = {
    "DistanceUnit_relation", "CustomerUnit_relation", "DistanceUnitMmInch_relation", "DistUnitMmInchPerSec_relation",
};

// Most names end in _refresh. Two pairs name the same two variables in both orders:
// OutputDamping_FilterConstMin (46) with FilterConstMin_OutputDamping (47), and
// EchoLostDelay_ReactionLostEcho (48) with ReactionLostEcho_EchoLostDelay (49). Each of these is a
// separate entry with its own index. The last entry, debug_parameter_refresh, sits at 52.
constexpr std::array<std::string_view, 53> kRefreshRelations = {
    "AbsMaxMessDistNeg_refresh", "CommAddress_refresh", "DistanceUnit_refresh", "CustomerUnit_refresh",
    "SimulationWithCurrent_refresh", "CurOutputOnAlarm_refresh", "TankShape_refresh", "EmptyCalibration_refresh",
    "Linearisation_refresh", "MaxVolume_refresh", "TableNumber_refresh", "FullCalibration_refresh",
    "AbsMaxMessDist_refresh", "FactoryTdt_refresh", "ReactionLostEcho_refresh", "FormatDisplayDec16inch_refresh",
    "StartMappingRecord_refresh", "ClearLastError_refresh", "NoOfDecimalsUpTo4_refresh", "LevelUllageMode_refresh",
    "DielectricConstant_refresh", "ProcessCondition_refresh", "CheckDistance_refresh", "CustTankMap_refresh",
    "CurrentOutputMode_refresh", "EditRangeMaxSampleDist_refresh", "SetValue_refresh", "DipTableNumber_refresh",
    "DipTablePointsHandling_refresh", "DipTableViewHandling_refresh", "DipTableStorePoint_refresh", "DipTableAddNextPoint_refresh",
    "DipTableDeleteHandling_refresh", "DipTableDeletePoint_refresh", "DipTableDeleteAllPoints_refresh", "WeightMode_refresh",
    "PHYEditRngMaxSampleDist_refresh", "MergingEchoes_refresh", "DistanceUnitMmInch_refresh", "DistUnitMmInchPerSec_refresh",
    "AbsMaxMessDistMmInch_refresh", "MamFilterLength_refresh", "Reset_refresh", "OperationCode_refresh",
    "OperationMode_refresh", "DetectionWindow_refresh", "OutputDamping_FilterConstMin", "FilterConstMin_OutputDamping",
    "EchoLostDelay_ReactionLostEcho", "ReactionLostEcho_EchoLostDelay", "DelayTimeOnLostEcho_refresh", "EchoLostDelay_refresh",
    "debug_parameter_refresh",
};

// After the first four names, the eight table arrays come as X then Y for _StdLin and then for
// _DipTbl. Each is followed at the next index by its _com twin: XValue_StdLin at 4 and
// XValue_StdLin_com at 5, through YValue_DipTbl_com at 11. kVariables separately registers 32
// names per axis and table, XValue00 to XValue31 and YValue00 to YValue31.
constexpr std::array<std::string_view, 12> kArrays = {
    "hart_var", "variable_array_val", "format_table", "dynamic_variables",
    "XValue_StdLin", "XValue_StdLin_com", "YValue_StdLin", "YValue_StdLin_com",
    "XValue_DipTbl", "XValue_DipTbl_com", "YValue_DipTbl", "YValue_DipTbl_com",
};

// The table-specific collections spell the table both as a suffix (LinearisationMethods_StdLin,
// LinearisationMethods_DipTbl) and as a prefix (StdLinVariables, DipTblVariables). A lookup
// therefore needs the whole name exactly as written here; a pattern on either end would miss half
// of them.
constexpr std::array<std::string_view, 15> kCollections = {
    "DTMData", "meas_val_unit", "var_collection_level_1", "LinearisationMenus",
    "LinearisationMethods", "LinearisationTables", "LinearisationVariables", "LinearisationArrays_00",
    "LinearisationMethods_00", "LinearisationVariables_00", "LinearisationMenus_00", "LinearisationMethods_StdLin",
    "StdLinVariables", "LinearisationMethods_DipTbl", "DipTblVariables",
};
// clang-format on

}  // namespace

// Each span views a namespace-scope constexpr array, so its views stay valid for the whole
// program. Build relies on this, because its table keys are string_views into these arrays and no
// text is copied. Each kind gets its own table, so the same text registered under two kinds would
// not collide.
std::span<const std::string_view> Names(host::ItemKind kind) {
  switch (kind) {
    // The point variables of the two tables are laid out differently, so compute their indexes per
    // table. XValue<k>_StdLin sits at 330+k and YValue<k>_StdLin at 362+k, while the _DipTbl
    // points alternate, with X at 415+2k and Y at 416+2k. For k=5 that gives 335, 367, 425 and
    // 426. Any variable inserted before them moves all four.
    case host::ItemKind::Variable: return kVariables;
    case host::ItemKind::Command: return kCommands;
    case host::ItemKind::Menu: return kMenus;
    case host::ItemKind::Method: return kMethods;
    case host::ItemKind::RefreshRelation: return kRefreshRelations;
    // Unit relations have their own span, so their indexes 0 to 3 sit apart from the refresh
    // relations' numbering, even though InitRelations registers both.
    case host::ItemKind::UnitRelation: return kUnitRelations;
    case host::ItemKind::ItemArray: return kArrays;
    case host::ItemKind::Collection: return kCollections;
    // No names are registered for these two kinds, so their dispatch tables are empty and Find
    // returns nothing for any name of them.
    case host::ItemKind::EditDisplay:
    case host::ItemKind::WriteAsOneRelation: return {};
  }
  // Reached only for a kind that matches none of the listed enumerators, such as an integer cast
  // to ItemKind. It also yields an empty span.
  return {};
}

}  // namespace vlk::component
