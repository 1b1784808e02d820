// The device's 25 HART commands: 23 universal and common-practice commands and
// the two device-specific commands 172 and 173, which read and write device
// parameters and table points through a 16-bit parameter index (sent most
// significant byte first).
//
// Each command block lists its transactions with request and reply fields in
// frame order, then its response codes in ascending value. Resolved fields
// carry the source, line and column that their reference-resolution reports
// name. The table at the end gives the commands in registration order.
#include "commands/command_model.h"

namespace vlk::commands::detail {
namespace {

// clang-format off

// Sources of the references of resolved fields. Every separator of the first
// three is two backslash characters.
constexpr std::string_view kUniv5 = R"(00\\02\\0501\\UNIV5)";
constexpr std::string_view kCommon7 = R"(00\\03\\0701\\COMMON7)";
constexpr std::string_view kDtmMain = R"(11\\1F\\0101\\DTMMain)";
// Unlike the three raw literals above, kCommunication is an ordinary literal with single forward
// slashes; only the index-resolved Element fields of commands 172 and 173 use it.
constexpr std::string_view kCommunication = "11/1F/0101/Communication";

// ---- Response codes ----------------------------------------------------------
// Code 8 has four entries: the texts and classes differ between commands.

constexpr ResponseCode kNoError{0, CodeClass::Success,
    "No specific error|fr|Pas d'erreur spécifique|de|Kein spez.Fehler|kt|tokuteino era-ha arimasenn"};
// Each entry, kNoError included, pairs a code value and class with a text whose parts are
// separated by |; after the first part come tag and translation pairs. kSetToNearest and
// kInvalidValueSelection carry only the first part.
constexpr ResponseCode kInvalidSelection{2, CodeClass::DataEntryError,
    "Invalid selection|fr|Mauvaise sélection|de|Ungültige Wahl|kt|mukouna senntakudesu"};
constexpr ResponseCode kValueTooHigh{3, CodeClass::DataEntryError,
    "Value was too high|fr|Val trop haute|de|Wert war zu hoch|kt|suutiga takasugimasu"};
constexpr ResponseCode kValueTooLow{4, CodeClass::DataEntryError,
    "Value was too low|fr|Val trop basse|de|Wert w.z.niedrig|kt|suutiga hikusugimasu"};
constexpr ResponseCode kTooFewDataBytes{5, CodeClass::MiscError,
    "Too few data bytes received|fr|Trop peu d'octets reçus|de|Zu wenig Datenbytes empfang|kt|tadasiku tuusinnsaremasenndesita"};
constexpr ResponseCode kDeviceSpecificError{6, CodeClass::MiscError,
    "Field device specific error|fr|Erreur spécifique instrument|de|Feldgeräte-spez.Fehler|kt|fwi-rudodebaisu era-"};
constexpr ResponseCode kWriteProtected{7, CodeClass::ModeError,
    "In write protect mode|fr|En mode protection d'écriture|de|Schreibschutz aktiv|kt|kakikomikinnsi mo-do"};
// The trailing numbers name the commands whose code lists use each code-8 entry. Every list below
// holds at most one of the four, so within one command code 8 has a single text and class.
constexpr ResponseCode kSetToNearestWarning{8, CodeClass::MiscWarning,  // 34
    "Set to nearest possible value|fr|Prend la plus proche val possible|de|Auf nächstmögl.Wert gesetzt|kt|tikai ataini seltutosimasu"};
// Same value as kSetToNearestWarning, but with a data-entry class and an English-only text; only
// command 173 lists it.
constexpr ResponseCode kSetToNearest{8, CodeClass::DataEntryWarning,  // 173
    "Set to nearest possible value"};
constexpr ResponseCode kUpdateInProgress{8, CodeClass::DataEntryWarning,  // 48
    "Update In progress|fr|Mise à jour en cours|de|Aktualis.in Arbeit|kt|altupude-to ziltukoutyuudesu"};
// Reached through kCodesReadPv, the set shared by commands 1, 2 and 3.
constexpr ResponseCode kUpdateFail{8, CodeClass::DataEntryWarning,  // 1, 2, 3
    "Update fail|fr|La mise à jour a échoué|de|Fehlerbehebung|kt|altupude-toni siltupaisimasita"};
// Only command 173 lists code 9.
constexpr ResponseCode kInvalidValueSelection{9, CodeClass::DataEntryError,
    "Invalid value selection"};
// Only command 40 lists code 11.
constexpr ResponseCode kMultidrop{11, CodeClass::ModeError,
    "In multidrop mode|fr|En mode multipoint|de|Multikommunikat.|kt|marutidoroltupu mo-doni naltuteimasu"};
// Every code set below except command 172's ends with this code, keeping ascending order since 16
// is the highest value.
constexpr ResponseCode kAccessRestricted{16, CodeClass::ModeError,
    "Access restricted|fr|Accès limité|de|Zugriff eingeschr|kt|siyouseigennsareteimasu"};

// Sets shared by several commands.
constexpr ResponseCode kCodesRead[] = {kNoError, kDeviceSpecificError, kAccessRestricted};
// kCodesRead with kUpdateFail inserted at its value 8, between 6 and 16, so the order stays
// ascending.
constexpr ResponseCode kCodesReadPv[] = {kNoError, kDeviceSpecificError, kUpdateFail, kAccessRestricted};
// Shared by commands 17, 18 and 19; values 0, 5, 6, 7, 16.
constexpr ResponseCode kCodesWrite[] = {kNoError, kTooFewDataBytes, kDeviceSpecificError, kWriteProtected,
                                        kAccessRestricted};
// kCodesWrite with kInvalidSelection inserted at value 2; shared by commands 6, 44, 108 and 109.
constexpr ResponseCode kCodesWriteSelection[] = {kNoError, kInvalidSelection, kTooFewDataBytes, kDeviceSpecificError,
                                                 kWriteProtected, kAccessRestricted};

// A request without data.
constexpr std::span<const Field> kNoData;

// ---- 0 read_unique_identifier, 11 read_unique_identifier_with_tag -----------
// hardware_revision and physical_signaling_code share one byte.
constexpr Field kIdentityReply[] = {
    Var("response_code"),
    Var("device_status"),
    Const(254),
    Var("manufacturer_id"),
    Var("device_type"),
    Var("request_preambles"),
    Var("universal_revision"),
    Var("transmitter_revision"),
    Var("software_revision"),
    Var("hardware_revision", 0xF8),
    Var("physical_signaling_code", 0x07),
    Var("device_flags"),
    Var("device_id"),
};
// kNoData is a default-constructed span, so the request has size 0. In kIdentityReply, mask 0xF8
// selects bits 7..3 of the shared byte and 0x07 bits 2..0, so the two masks never overlap and
// together cover all eight bits.
constexpr Transaction kCmd0[] = {{0, kNoData, kIdentityReply}};

// ---- 1 read_pv ---------------------------------------------------------------
constexpr Field kCmd1Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Pv("DIGITAL_UNITS",          {kUniv5, 668,  94}),
    Pv("DIGITAL_VALUE",          {kUniv5, 668, 132}),
};
// The primary variable's units come before its value in frame order; both fields resolve through
// kUniv5 on the same line, told apart by column.
constexpr Transaction kCmd1[] = {{0, kNoData, kCmd1Reply}};

// ---- 2 read_pv_current_and_percent_range -----------------------------------
constexpr Field kCmd2Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Pv("ANALOG_VALUE",           {kUniv5, 694,  94}),
    Pv("PERCENT_RANGE",          {kUniv5, 694, 131}),
};
// Same shape as command 1: the two status fields, then two resolved primary-variable fields from
// one source line.
constexpr Transaction kCmd2[] = {{0, kNoData, kCmd2Reply}};

// ---- 3 read_dynamic_variables_and_pv_current --------------------------------
// The reply ends after the primary variable.
constexpr Field kCmd3Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Pv("ANALOG_VALUE",           {kDtmMain, 396, 48}),
    Pv("DIGITAL_UNITS",          {kDtmMain, 397, 48}),
    Pv("DIGITAL_VALUE",          {kDtmMain, 398, 48}),
};
// Unlike commands 1 and 2, these fields resolve through kDtmMain, one per source line; the frame
// order is current, units, then value.
constexpr Transaction kCmd3[] = {{0, kNoData, kCmd3Reply}};

// ---- 6 write_polling_address -------------------------------------------------
constexpr Field kCmd6Request[] = {Var("polling_address")};
constexpr Field kCmd6Reply[] = {Var("response_code"), Var("device_status"), Var("polling_address")};
// The reply echoes the written value after the two status fields; commands 17, 18, 19, 59, 108 and
// 109 follow the same request-echo pattern.
constexpr Transaction kCmd6[] = {{0, kCmd6Request, kCmd6Reply}};

// ---- 11 read_unique_identifier_with_tag --------------------------------------
constexpr Field kCmd11Request[] = {Var("tag")};
// Reuses kIdentityReply, so any change to that reply changes commands 0 and 11 together; only the
// request differs, by carrying tag.
constexpr Transaction kCmd11[] = {{0, kCmd11Request, kIdentityReply}};
// kCodesRead with kTooFewDataBytes inserted at value 5, since this request has data.
constexpr ResponseCode kCmd11Codes[] = {kNoError, kTooFewDataBytes, kDeviceSpecificError, kAccessRestricted};

// ---- 12 read_message ---------------------------------------------------------
constexpr Field kCmd12Reply[] = {Var("response_code"), Var("device_status"), Var("message")};
constexpr Transaction kCmd12[] = {{0, kNoData, kCmd12Reply}};

// ---- 13 read_tag_descriptor_date ---------------------------------------------
constexpr Field kCmd13Reply[] = {Var("response_code"), Var("device_status"), Var("tag"), Var("descriptor"),
                                 Var("date")};
constexpr Transaction kCmd13[] = {{0, kNoData, kCmd13Reply}};

// ---- 14 read_pv_sensor_info --------------------------------------------------
constexpr Field kCmd14Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Pv("SENSOR_SERIAL_NUMBER",   {kUniv5, 928,  64}),
    Pv("SENSOR_UNITS",           {kUniv5, 928, 109}),
    Pv("UPPER_SENSOR_LIMIT",     {kUniv5, 929,  64}),
    Pv("LOWER_SENSOR_LIMIT",     {kUniv5, 929, 107}),
    Pv("MINIMUM_SPAN",           {kUniv5, 930,  64}),
};
constexpr Transaction kCmd14[] = {{0, kNoData, kCmd14Reply}};

// ---- 15 read_pv_output_info --------------------------------------------------
// Both range values resolve to dummy_float.
constexpr Field kCmd15Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Pv("ALARM_CODE",             {kUniv5, 997,  64}),
    Pv("TRANSFER_FUNCTION",      {kUniv5, 997,  99}),
    Pv("RANGE_UNITS",            {kUniv5, 998,  64}),
    Pv("UPPER_RANGE_VALUE",      {kUniv5, 998, 100}),
    Pv("LOWER_RANGE_VALUE",      {kUniv5, 998, 142}),
    Pv("DAMPING_VALUE",          {kUniv5, 999,  64}),
    Var("write_protect"),
    Var("private_label_distributor"),
};
// write_protect and private_label_distributor close the reply as plain variables without a
// resolved reference.
constexpr Transaction kCmd15[] = {{0, kNoData, kCmd15Reply}};

// ---- 16 read_final_assembly_number -------------------------------------------
constexpr Field kCmd16Reply[] = {Var("response_code"), Var("device_status"), Var("final_assembly_number")};
constexpr Transaction kCmd16[] = {{0, kNoData, kCmd16Reply}};

// ---- 17 write_message --------------------------------------------------------
constexpr Field kCmd17Request[] = {Var("message")};
constexpr Field kCmd17Reply[] = {Var("response_code"), Var("device_status"), Var("message")};
constexpr Transaction kCmd17[] = {{0, kCmd17Request, kCmd17Reply}};

// ---- 18 write_tag_descriptor_date --------------------------------------------
constexpr Field kCmd18Request[] = {Var("tag"), Var("descriptor"), Var("date")};
constexpr Field kCmd18Reply[] = {Var("response_code"), Var("device_status"), Var("tag"), Var("descriptor"),
                                 Var("date")};
// The reply repeats the three request fields in the same order, after the two status fields.
constexpr Transaction kCmd18[] = {{0, kCmd18Request, kCmd18Reply}};

// ---- 19 write_final_assembly_number ------------------------------------------
constexpr Field kCmd19Request[] = {Var("final_assembly_number")};
constexpr Field kCmd19Reply[] = {Var("response_code"), Var("device_status"), Var("final_assembly_number")};
constexpr Transaction kCmd19[] = {{0, kCmd19Request, kCmd19Reply}};

// ---- 34 write_pv_damping_value -----------------------------------------------
constexpr Field kCmd34Request[] = {
    Pv("DAMPING_VALUE",          {kCommon7, 130, 48}),
};
// The reply field carries its own reference position, separate from the request's, so each
// occurrence is reported where it appears; commands 40 and 44 are built the same way.
constexpr Field kCmd34Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Pv("DAMPING_VALUE",          {kCommon7, 135, 78}),
};
constexpr Transaction kCmd34[] = {{0, kCmd34Request, kCmd34Reply}};
// Uses kSetToNearestWarning, the MiscWarning variant of code 8, between codes 7 and 16.
constexpr ResponseCode kCmd34Codes[] = {kNoError, kValueTooHigh, kValueTooLow, kTooFewDataBytes,
                                        kDeviceSpecificError, kWriteProtected, kSetToNearestWarning,
                                        kAccessRestricted};

// ---- 38 reset_configuration_change_flag --------------------------------------
constexpr Field kStatusOnlyReply[] = {Var("response_code"), Var("device_status")};
// Shared by commands 38 and 42: a reply made only of the two status fields, sent for a request
// without data.
constexpr Transaction kCmd38[] = {{0, kNoData, kStatusOnlyReply}};
constexpr ResponseCode kCmd38Codes[] = {kNoError, kDeviceSpecificError, kWriteProtected, kAccessRestricted};

// ---- 40 enter_exit_fixed_pv_current_mode -------------------------------------
constexpr Field kCmd40Request[] = {
    Pv("ANALOG_VALUE",           {kCommon7, 331, 48}),
};
constexpr Field kCmd40Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Pv("ANALOG_VALUE",           {kCommon7, 335, 78}),
};
constexpr Transaction kCmd40[] = {{0, kCmd40Request, kCmd40Reply}};
// Eight codes: the write codes plus 3 and 4 ahead of 5, and 11 between 7 and 16.
constexpr ResponseCode kCmd40Codes[] = {kNoError, kValueTooHigh, kValueTooLow, kTooFewDataBytes,
                                        kDeviceSpecificError, kWriteProtected, kMultidrop, kAccessRestricted};

// ---- 42 perform_master_reset -------------------------------------------------
constexpr Transaction kCmd42[] = {{0, kNoData, kStatusOnlyReply}};

// ---- 44 write_pv_units -------------------------------------------------------
constexpr Field kCmd44Request[] = {
    Pv("DIGITAL_UNITS",          {kCommon7, 440, 48}),
};
constexpr Field kCmd44Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Pv("DIGITAL_UNITS",          {kCommon7, 445, 78}),
};
// The table gives this command kCodesWriteSelection, so code 2 is in its set as well as the write
// codes.
constexpr Transaction kCmd44[] = {{0, kCmd44Request, kCmd44Reply}};

// ---- 48 read_additional_transmitter_status -----------------------------------
constexpr Field kCmd48Reply[] = {Var("response_code"), Var("device_status"), Var("xmtr_specific_status_0"),
                                 Var("xmtr_specific_status_1"), Var("xmtr_specific_status_2"),
                                 Var("xmtr_specific_status_3")};
constexpr Transaction kCmd48[] = {{0, kNoData, kCmd48Reply}};
// Uses kUpdateInProgress as its code 8; the request carries no data, so code 5 is absent.
constexpr ResponseCode kCmd48Codes[] = {kNoError, kDeviceSpecificError, kUpdateInProgress, kAccessRestricted};

// ---- 59 write_number_of_response_preambles -----------------------------------
constexpr Field kCmd59Request[] = {Var("response_preambles")};
constexpr Field kCmd59Reply[] = {Var("response_code"), Var("device_status"), Var("response_preambles")};
constexpr Transaction kCmd59[] = {{0, kCmd59Request, kCmd59Reply}};
// kCmd34Codes without code 8.
constexpr ResponseCode kCmd59Codes[] = {kNoError, kValueTooHigh, kValueTooLow, kTooFewDataBytes,
                                        kDeviceSpecificError, kWriteProtected, kAccessRestricted};

// ---- 108 write_burst_command_number ------------------------------------------
constexpr Field kCmd108Request[] = {Var("burst_command_number")};
constexpr Field kCmd108Reply[] = {Var("response_code"), Var("device_status"), Var("burst_command_number")};
constexpr Transaction kCmd108[] = {{0, kCmd108Request, kCmd108Reply}};

// ---- 109 burst_mode_control --------------------------------------------------
constexpr Field kCmd109Request[] = {Var("burst_mode_select")};
constexpr Field kCmd109Reply[] = {Var("response_code"), Var("device_status"), Var("burst_mode_select")};
constexpr Transaction kCmd109[] = {{0, kCmd109Request, kCmd109Reply}};

// ---- 172 read_index_parameter ------------------------------------------------
// 1: the device parameter at variable_array_index.
constexpr Field kCmd172Tx1Request[] = {Index("variable_array_index")};
// Transaction 1 sends the 16-bit index as Index; the reply echoes it and then variable_array_val
// at that index, with 0 as the third Element argument.
constexpr Field kCmd172Tx1Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Var("variable_array_index"),
    Element("variable_array_val", "variable_array_index", 0, {kCommunication,  23, 26}),
};
// 2: parameter 2 into ActualError_DIAGNOSTIC.
constexpr Field kCmd172Tx2Request[] = {Const(0), Const(2)};
// Fixed index 2 sent as two bytes, most significant first: Const(0), Const(2) gives 0 × 256 + 2 =
// 2. The reply still echoes variable_array_index before the value.
constexpr Field kCmd172Tx2Reply[] = {Var("response_code"), Var("device_status"), Var("variable_array_index"),
                                     Var("ActualError_DIAGNOSTIC")};
// 3: parameter 25 into DistanceUnit_DIAGNOSTIC.
constexpr Field kCmd172Tx3Request[] = {Const(0), Const(25)};
// Const(0), Const(25) gives index 0 × 256 + 25 = 25.
constexpr Field kCmd172Tx3Reply[] = {Var("response_code"), Var("device_status"), Var("variable_array_index"),
                                     Var("DistanceUnit_DIAGNOSTIC")};
// 4: parameter 0 into OperationCode_DIAGNOSTIC; the reply echoes no index.
constexpr Field kCmd172Tx4Request[] = {Const(0), Const(0)};
// Index 0 is sent as bytes 0, 0; with no echo, OperationCode_DIAGNOSTIC follows device_status
// directly.
constexpr Field kCmd172Tx4Reply[] = {Var("response_code"), Var("device_status"), Var("OperationCode_DIAGNOSTIC")};
// 10: a point of the linearisation table (index 212..243).
constexpr Field kCmd172Tx10Request[] = {Index("Lin2index")};
// Reads the _com variables with 0 as the third Element argument, while command 173 writes
// XValue_StdLin and YValue_StdLin with 212; the reply echoes Lin2index before both coordinates.
constexpr Field kCmd172Tx10Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Var("Lin2index"),
    Element("XValue_StdLin_com", "Lin2index", 0, {kCommunication,  85, 35}),
    Element("YValue_StdLin_com", "Lin2index", 0, {kCommunication,  85, 65}),
};
// 11: a point of the dip table (index 468..499).
constexpr Field kCmd172Tx11Request[] = {Index("Dip2index")};
// Index 468 travels as bytes 1 and 212 (1 × 256 + 212 = 468); 499 as 1 and 243.
constexpr Field kCmd172Tx11Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Var("Dip2index"),
    Element("XValue_DipTbl_com", "Dip2index", 0, {kCommunication, 101, 35}),
    Element("YValue_DipTbl_com", "Dip2index", 0, {kCommunication, 101, 65}),
};
// Transaction numbers are given explicitly and are not contiguous: from the fifth entry on, the
// number (10, 11) differs from the array position (4, 5).
constexpr Transaction kCmd172[] = {
    {1, kCmd172Tx1Request, kCmd172Tx1Reply},
    {2, kCmd172Tx2Request, kCmd172Tx2Reply},
    {3, kCmd172Tx3Request, kCmd172Tx3Reply},
    {4, kCmd172Tx4Request, kCmd172Tx4Reply},
    {10, kCmd172Tx10Request, kCmd172Tx10Reply},
    {11, kCmd172Tx11Request, kCmd172Tx11Reply},
};
// Three codes only, ascending 0, 2, 5; this set has neither code 6 nor code 16.
constexpr ResponseCode kCmd172Codes[] = {kNoError, kInvalidSelection, kTooFewDataBytes};

// ---- 173 write_index_parameter -----------------------------------------------
// 1: the device parameter at variable_array_index.
constexpr Field kCmd173Tx1Request[] = {
    Index("variable_array_index"),
    Element("variable_array_val", "variable_array_index", 0, {kCommunication, 125, 27}),
};
// The reply echoes the index and the written value, each resolved at its own reference position.
constexpr Field kCmd173Tx1Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Var("variable_array_index"),
    Element("variable_array_val", "variable_array_index", 0, {kCommunication, 132, 27}),
};
// 3: parameter 25 from DistanceUnit_DIAGNOSTIC.
constexpr Field kCmd173Tx3Request[] = {Const(0), Const(25), Var("DistanceUnit_DIAGNOSTIC")};
// Transaction 3 sends index 25 as bytes 0, 25, then the value of DistanceUnit_DIAGNOSTIC; the
// reply echoes the index and that variable.
constexpr Field kCmd173Tx3Reply[] = {Var("response_code"), Var("device_status"), Var("variable_array_index"),
                                     Var("DistanceUnit_DIAGNOSTIC")};
// 10: a point of the linearisation table; index 212..243 is point 0..31.
constexpr Field kCmd173Tx10Request[] = {
    Index("Lin2index"),
    Element("XValue_StdLin", "Lin2index", 212, {kCommunication, 161, 39}),
    Element("YValue_StdLin", "Lin2index", 212, {kCommunication, 161, 69}),
};
// With base 212, Lin2index 215 addresses point 215 − 212 = 3 in both XValue_StdLin and
// YValue_StdLin; request and reply use the same base.
constexpr Field kCmd173Tx10Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Var("Lin2index"),
    Element("XValue_StdLin", "Lin2index", 212, {kCommunication, 168, 39}),
    Element("YValue_StdLin", "Lin2index", 212, {kCommunication, 168, 69}),
};
// 11: a point of the dip table; index 468..499 is point 0..31.
constexpr Field kCmd173Tx11Request[] = {
    Index("Dip2index"),
    Element("XValue_DipTbl", "Dip2index", 468, {kCommunication, 178, 39}),
    Element("YValue_DipTbl", "Dip2index", 468, {kCommunication, 178, 69}),
};
// With base 468, Dip2index 499 addresses point 499 − 468 = 31, the last of the 32 points.
constexpr Field kCmd173Tx11Reply[] = {
    Var("response_code"),
    Var("device_status"),
    Var("Dip2index"),
    Element("XValue_DipTbl", "Dip2index", 468, {kCommunication, 185, 39}),
    Element("YValue_DipTbl", "Dip2index", 468, {kCommunication, 185, 69}),
};
// Transactions 2 and 4 have no counterpart here; for parameters 2 and 0, command 172 has fixed
// read transactions only.
constexpr Transaction kCmd173[] = {
    {1, kCmd173Tx1Request, kCmd173Tx1Reply},
    {3, kCmd173Tx3Request, kCmd173Tx3Reply},
    {10, kCmd173Tx10Request, kCmd173Tx10Reply},
    {11, kCmd173Tx11Request, kCmd173Tx11Reply},
};
// The only set with kSetToNearest and kInvalidValueSelection, still ascending: 0, 2, 3, 4, 5, 7,
// 8, 9, 16; code 6 is not included.
constexpr ResponseCode kCmd173Codes[] = {kNoError, kInvalidSelection, kValueTooHigh, kValueTooLow,
                                         kTooFewDataBytes, kWriteProtected, kSetToNearest,
                                         kInvalidValueSelection, kAccessRestricted};

// ---- The command set, in registration order ----------------------------------
constexpr Operation R = Operation::Read;
// Together with R, these alias the three Operation values so that the table rows stay short.
constexpr Operation W = Operation::Write;
constexpr Operation C = Operation::Command;

// Row order is the registration order. A row's position (0..24) is the pos that
// commands::ComputeAttrs receives, so inserting or moving a row shifts every later position. Each
// row gives number, name, operation, transactions and codes.
constexpr Command kCommandSet[] = {
    {  0, "read_unique_identifier",                R, kCmd0,   kCodesRead},
    {  1, "read_pv",                               R, kCmd1,   kCodesReadPv},
    {  2, "read_pv_current_and_percent_range",     R, kCmd2,   kCodesReadPv},
    {  3, "read_dynamic_variables_and_pv_current", R, kCmd3,   kCodesReadPv},
    {  6, "write_polling_address",                 W, kCmd6,   kCodesWriteSelection},
    { 11, "read_unique_identifier_with_tag",       C, kCmd11,  kCmd11Codes},
    { 12, "read_message",                          R, kCmd12,  kCodesRead},
    { 13, "read_tag_descriptor_date",              R, kCmd13,  kCodesRead},
    { 14, "read_pv_sensor_info",                   R, kCmd14,  kCodesRead},
    { 15, "read_pv_output_info",                   R, kCmd15,  kCodesRead},
    { 16, "read_final_assembly_number",            R, kCmd16,  kCodesRead},
    { 17, "write_message",                         W, kCmd17,  kCodesWrite},
    { 18, "write_tag_descriptor_date",             W, kCmd18,  kCodesWrite},
    { 19, "write_final_assembly_number",           W, kCmd19,  kCodesWrite},
    { 34, "write_pv_damping_value",                W, kCmd34,  kCmd34Codes},
    { 38, "reset_configuration_change_flag",       C, kCmd38,  kCmd38Codes},
    { 40, "enter_exit_fixed_pv_current_mode",      C, kCmd40,  kCmd40Codes},
    { 42, "perform_master_reset",                  C, kCmd42,  kCodesRead},
    { 44, "write_pv_units",                        W, kCmd44,  kCodesWriteSelection},
    { 48, "read_additional_transmitter_status",    R, kCmd48,  kCmd48Codes},
    { 59, "write_number_of_response_preambles",    W, kCmd59,  kCmd59Codes},
    {108, "write_burst_command_number",            W, kCmd108, kCodesWriteSelection},
    {109, "burst_mode_control",                    W, kCmd109, kCodesWriteSelection},
    {172, "read_index_parameter",                  R, kCmd172, kCmd172Codes},
    {173, "write_index_parameter",                 W, kCmd173, kCmd173Codes},
};

// clang-format on

}  // namespace

// Returns a view over the namespace-scope constexpr array without copying it; the view stays valid
// for the whole program run.
std::span<const Command> CommandSet() { return kCommandSet; }

}  // namespace vlk::commands::detail
