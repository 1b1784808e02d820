// Catalogue: the framework's own variables, local working copies, identity
// texts, display settings of the echo-curve views, and the display-visibility
// variables that exist only for their validity.
#include "variables/catalogue.h"
#include "variables/enumerations.h"

namespace vlk::variables {
namespace {

// clang-format off

// ---- Framework settings ----

// Refresh intervals in seconds.
constexpr Enum kDynAvailTime[] = {
    {0, "No Refresh|de|keine Aktualisierung"},
    {5, "after 5 sec|de|nach 5 Sek."},
    {10, "after 10 sec|de|nach 10 Sek."},
    {20, "after 20 sec|de|nach 20 Sek."},
    {30, "after 30 sec|de|nach 30 Sek."},
    {60, "after 60 sec|de|nach 60 Sek."},
};

// Static refresh intervals in seconds, from 120 (2 min) to 3600 (60 min). Values above 255 need
// two bytes, which is why __VLK__StaticAvailTime is declared with size 2 while
// __VLK__DynAvailTime, whose largest value is 60, uses size 1.
constexpr Enum kStaticAvailTime[] = {
    {0, "No Refresh|de|keine Aktualisierung"},
    {120, "after 2 min|de|nach 2 Min."},
    {300, "after 5 min|de|nach 5 Min."},
    {600, "after 10 min|de|nach 10 Min."},
    {1200, "after 20 min|de|nach 20 Min."},
    {1800, "after 30 min|de|nach 30 Min."},
    {3600, "after 60 min|de|nach 60 Min."},
};

// Value 1 reloads the whole data set on connect, 0 keeps the data of the earlier connection; these
// are the two cases the help text of __VLK__RefreshOnConnect explains.
constexpr Enum kRefreshOnConnect[] = {
    {1, "Refresh Data Set|de|Datensatz Aktualisieren"},
    {0, "No Refresh|de|keine Aktualisierung "},
};

// Uses 252 for unknown, the same number that means Unknown in the HART code tables of the
// catalogue.
constexpr Enum kInterfaceVersion[] = {
    {252, "unknown"},
    {0, "PACTware IDL"},
    {1, "FDT 1.2"},
};

// Why a download was abandoned; the texts are shown to the user.
constexpr Enum kAbortProcess[] = {
    {0, "Continue"},
    {1, "Download aborted, device is in write protect mode.|de|Download abgebrochen: Schreibschutz aktiv"},
    {2, "Download aborted, device is in WHG Mode.|de|Download abgebrochen: das Gerät ist in WHG Mode"},
};

// Values of __VLK__DTM_is_online, the last row at position 483; device_type's post-read list holds
// an action named set__VLK__DTM_is_online.
constexpr Enum kDtmIsOnline[] = {
    {0, "Offline"},
    {1, "Online"},
};

// ---- Echo-curve views ----

constexpr Enum kMappingSelectExtended[] = {
    {0, "|en|common|de|Allgemein|fr|Général|it|general"},
    {1, "|en|mapping|de|Ausblendung|fr|Suppression|it|mappatura"},
    {2, "|en|extended map.|de|erweit. Ausbl.|fr|suppr. étendu|it|altre mappa."},
};

// Choices of RecordingCurve at position 65, registered read-only with kReadOnly.
constexpr Enum kRecordingCurve[] = {
    {0, "|en|single curve|de|einzelne Kurve|fr|Courbe unique|it|unica curva"},
    {1, "|en|cyclic|de|Zyklisch|fr|cyclique|it|ciclicamente"},
};

// Choices of PlotSettings at position 67, also read-only; the texts carry en, de, fr and it
// sections.
constexpr Enum kPlotSettings[] = {
    {0, "|en|envelope curve|de|Hüllkurve|fr|courbe envel.|it|curva invilup."},
    {1, "|en|env.curve+FAC|de|Hüllkurve+FAC|fr|Courbe env+FAC|it|curva inv.+FAC"},
    {2, "|en|env.curve+MAP|de|Hüllkurve+MAP|fr|Courbe env+MAP|it|curva inv.+MAP"},
};

// ---- Local settings ----

constexpr Enum kDistanceUnitMmInch[] = {
    {49, "|en|mm"},
    {47, "|en|inch"},
};

// 114 is also in/s in units_code, and kDistanceUnitMmInch uses 49 and 47, the mm and in codes of
// that table, so these local units share numbers with the HART unit codes.
constexpr Enum kDistUnitMmInchPerSec[] = {
    {247, "|en|mm/s"},
    {114, "|en|in/s"},
};

// Values of DownloadActive at position 304, which has no handling and so keeps the host's default
// read/write state.
constexpr Enum kDownloadActive[] = {
    {0, "No"},
    {1, "Yes"},
};

// Only value 0 has a text, so any other value of metaDeviceType_local has no enumeration entry.
constexpr Enum kMetaDeviceType[] = {
    {0, "Altiro S"},
};

// Shared label of OperationCode_BACKUP and OperationCode_1, kept once so both rows show the same
// caption.
constexpr std::string_view kUnlockParameter = "|en|unlock parameter|de|Freigabecode|fr|Code opération|it|Modo operativo";
// Shared label of ZulChannelID_StdLin and ZulChannelID_DipTbl; unlike most texts here it also
// carries an es section.
constexpr std::string_view kTables = "Tables|de|Tabellen|it|Tabelle|fr|Tables|es|Tablas";

// A flag of one byte that only carries a validity for the menus.
constexpr Type kVisibilityFlag = {.code = Code::Signed, .size = 1};

// Each row states its own position, and Assemble places rows by that number alone, so the array
// order is only for reading; the gaps between positions are filled by the other areas. Rows
// without .handling get NotSet and keep the host's read/write state, while OperationCode_BACKUP
// takes its handling from a rule. The DVP rows exist for their validity rule, so positions 311 to
// 314 hold pages 1, 4, 2, 3 in that order. The Zul rows carry their text in the label over a
// one-byte unsigned value.
constexpr Entry kFramework[] = {
    {.name = "__VLK__DynAvailTime", .position = 1,
     .label = "Dynamic Parameter Refresh|de|Aktualisierung dynamischer Parameter",
     .help = "timer interval for refresh of dynamic parameters"
             "|de|Zeitintervall für die Aktualisierung dynamischer Parameter",
     .classes = {12},
     .type = {.code = Code::Enum, .size = 1, .enums = kDynAvailTime}},
    {.name = "__VLK__StaticAvailTime", .position = 2,
     .label = "Static Parameter Refresh|de|Aktualisierung statischer Parameter",
     .help = "timer interval for refresh of static parameters"
             "|de|Zeitintervall für die Aktualisierung statischer Parameter",
     .classes = {12},
     .type = {.code = Code::Enum, .size = 2, .enums = kStaticAvailTime}},
    {.name = "__VLK__RefreshOnConnect", .position = 3,
     .label = "Refresh on Connect|de|Aktualisierung beim Verbindungsaufbau",
     .help = "Sets the behavior for the connect.\r\n"
             "No Refresh: the data loaded in an earlier connection is kept and is updated only by the refresh "
             "intervals.\r\n"
             "Refresh Data Set: all data is loaded from the device again."
             "|de|Legt das Verhalten beim Verbindungsaufbau fest.\r\n"
             "keine Aktualisierung: die bei einer früheren Verbindung geladenen Daten bleiben erhalten und werden "
             "nur durch die Aktualisierungsintervalle aktualisiert.\r\n"
             "Datensatz Aktualisieren: alle Daten werden erneut aus dem Gerät geladen.",
     .classes = {12},
     .type = {.code = Code::Enum, .size = 1, .enums = kRefreshOnConnect}},
    {.name = "__VLK__InterfaceVersion", .position = 4,
     .label = "Interface Version",
     .classes = {12},
     .type = {.code = Code::Enum, .size = 1, .enums = kInterfaceVersion}},

    {.name = "MappingSelectExtended", .position = 64,
     .label = "|en|selection|de|Auswahl|fr|Choix|it|Selezione",
     .classes = {12},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kMappingSelectExtended}},
    {.name = "RecordingCurve", .position = 65,
     .label = "|en|Recording curve|de|Kurve lesen|fr|Lecture courbe|it|leggi curva",
     .classes = {12},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kRecordingCurve}},
    {.name = "AbsMaxMessDistNeg", .position = 66,
     .classes = {12},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "PlotSettings", .position = 67,
     .label = "|en|Plot settings|de|Darstellungsart|fr|Config courbe|it|Paramet. visuale",
     .classes = {12},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kPlotSettings}},
    {.name = "CurrentInput", .position = 68,
     .classes = {12},
     .handling = kReadOnly,
     .unit = "|en|mA",
     .type = {.code = Code::Float, .display = "4.2f", .edit = "4.2f"}},

    {.name = "OperationCode_BACKUP", .position = 71,
     .label = kUnlockParameter,
     .classes = {12},
     .handling = &rules::OverspillProtectionOff,
     .type = {.code = Code::Unsigned, .size = 2, .display = "5u", .edit = "5u", .min = 0, .max = 57212}},
    {.name = "OperationCode_1", .position = 72,
     .label = kUnlockParameter,
     .classes = {12},
     .handling = kReadWrite,
     .type = {.code = Code::Unsigned, .size = 2, .display = "5u", .edit = "5u", .min = 0, .max = 57212},
     .post_edit = {"post_edit_parOperationCode_1"}},

    {.name = "Activating_CustTankMap", .position = 197,
     .classes = {12},
     .type = {.code = Code::Signed, .size = 1}},

    {.name = "ApplParamChangedInternal", .position = 232,
     .classes = {8},
     .handling = kWriteAtUser,
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "OverfillSelfHoldOn", .position = 233,
     .classes = {8},
     .handling = kWriteAtUser,
     .type = {.code = Code::Enum, .size = 1, .enums = kOffOn}},
    {.name = "FilterFlags", .position = 234,
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u"}},

    {.name = "DistanceUnitMmInch", .position = 295,
     .classes = {8},
     .handling = kWriteAtUser,
     .type = {.code = Code::Enum, .size = 1, .enums = kDistanceUnitMmInch},
     .post_edit = {"give_update_notice"}},
    {.name = "DistUnitMmInchPerSec", .position = 296,
     .classes = {8},
     .handling = kWriteAtUser,
     .type = {.code = Code::Enum, .size = 1, .enums = kDistUnitMmInchPerSec},
     .post_edit = {"give_update_notice"}},

    {.name = "AbsMaxMessDistMmInch", .position = 302,
     .label = "|en|max meas dist",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "__VLK__abort_process", .position = 303,
     .label = "abort",
     .classes = {12},
     .type = {.code = Code::Enum, .size = 1, .enums = kAbortProcess}},
    {.name = "DownloadActive", .position = 304,
     .classes = {12},
     .type = {.code = Code::Enum, .size = 1, .enums = kDownloadActive}},

    // Display visibility of menu pages
    {.name = "DVP_basic_setup2_1", .position = 305, .validity = &rules::BasicSetup2Page1, .classes = {12},
     .type = kVisibilityFlag},
    {.name = "DVP_basic_setup2_2", .position = 306, .validity = &rules::BasicSetup2Page2, .classes = {12},
     .type = kVisibilityFlag},
    {.name = "DVP_basic_setup2_3", .position = 307, .validity = &rules::BasicSetup2Page3, .classes = {12},
     .type = kVisibilityFlag},
    {.name = "DVP_basic_setup2_4", .position = 308, .validity = &rules::BasicSetup2Page4, .classes = {12},
     .type = kVisibilityFlag},
    {.name = "DVP_dipTable1_1", .position = 309, .validity = &rules::DipTable1Page1, .classes = {12},
     .type = kVisibilityFlag},
    {.name = "DVP_dipTable1_2", .position = 310, .validity = &rules::DipTable1Page2, .classes = {12},
     .type = kVisibilityFlag},
    {.name = "DVP_linearisation1_1", .position = 311, .validity = &rules::Linearisation1Page1, .classes = {12},
     .type = kVisibilityFlag},
    {.name = "DVP_linearisation1_4", .position = 312, .validity = &rules::Linearisation1Page4, .classes = {12},
     .type = kVisibilityFlag},
    {.name = "DVP_linearisation1_2", .position = 313, .validity = &rules::Linearisation1Page2, .classes = {12},
     .type = kVisibilityFlag},
    {.name = "DVP_linearisation1_3", .position = 314, .validity = &rules::Linearisation1Page3, .classes = {12},
     .type = kVisibilityFlag},

    {.name = "metaDeviceType_local", .position = 317,
     .label = "Device type",
     .classes = {12},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kMetaDeviceType}},
    // Exists so that its label carries the languages ja and zh.
    {.name = "INSERT_LANGUAGES", .position = 318,
     .validity = kNeverValid,
     .label = "|ja|Dummy|zh|dummy",
     .classes = {8},
     .type = {.code = Code::Signed, .size = 1}},
    {.name = "dummy_menu", .position = 319,
     .label = "",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Signed, .size = 1}},
    {.name = "PrintActivate", .position = 320,
     .label = "PrintActivate",
     .classes = {12},
     .handling = kReadWrite,
     .type = {.code = Code::Signed, .size = 1}},

    // Identity texts shown by the framework
    {.name = "ZulDeviceType", .position = 321, .label = "M17D31", .classes = {12},
     .type = {.code = Code::Unsigned, .size = 1}},
    {.name = "ZulDeviceVersion", .position = 322, .label = "8.1", .classes = {12},
     .type = {.code = Code::Unsigned, .size = 1}},
    {.name = "ZulDeviceNameShort", .position = 323, .label = "KLV32x HART", .classes = {12},
     .type = {.code = Code::Unsigned, .size = 1}},
    {.name = "ZulDeviceNameLong", .position = 324, .label = "Altiro S HART", .classes = {12},
     .type = {.code = Code::Unsigned, .size = 1}},
    {.name = "ZulChannelID_StdLin", .position = 327, .label = kTables, .classes = {12},
     .type = {.code = Code::Unsigned, .size = 1}},
    {.name = "ZulChannelID_DipTbl", .position = 401, .label = kTables, .classes = {12},
     .type = {.code = Code::Unsigned, .size = 1}},

    {.name = "__VLK__INVOKEFUNCTIONID", .position = 480,
     .validity = kAlwaysValid,
     .label = "__VLK__INVOKEFUNCTIONID",
     .classes = {12},
     .handling = kReadWrite,
     .type = {.code = Code::Signed, .size = 1}},
    {.name = "RESETING_LOCAL", .position = 481,
     .validity = kAlwaysValid,
     .label = "RESETING_LOCAL",
     .classes = {12},
     .handling = kReadWrite,
     .type = {.code = Code::Signed, .size = 1}},
    {.name = "parDisplayHidden", .position = 482,
     .validity = kNeverValid,
     .label = "LOCAL",
     .classes = {12},
     .handling = kReadWrite,
     .type = {.code = Code::Signed, .size = 1}},
    {.name = "__VLK__DTM_is_online", .position = 483,
     .classes = {12},
     .type = {.code = Code::Enum, .size = 1, .enums = kDtmIsOnline}},
};

// clang-format on

}  // namespace

// Returns a span over a namespace-scope constant array, so the Entry pointers that Assemble keeps
// in its static table stay valid for the whole program.
std::span<const Entry> FrameworkEntries() { return kFramework; }

}  // namespace vlk::variables
