// Catalogue: the HART universal and common-practice variables of the device,
// the HART code tables, and the device's four specific status bytes.
#include "variables/catalogue.h"

namespace vlk::variables {
namespace {

// clang-format off

// ---- Code tables ----

constexpr Enum kUniqueDeviceTypeCode[] = {
    {0, "ASCII Term|fr|Term ASCII|kt|.b.ASCII Term.e."},
    {253, "Spcl|fr|Spécial|de|Sonder|kt|supesyaru"},
    {254, "Expansion|fr|Expansion|de|Expansion|kt|kakutyou"},
};

// Model codes of one manufacturer, registered as the code table at position 6. Values run from 1
// to 39 with 7 to 10 absent. Texts hold an untagged default section followed by fr, de and kt
// sections; from code 27 on most entries have only the default text, so every language shows the
// same words there.
constexpr Enum kRosemountModelCode[] = {
    {1, "3051|fr|3051 Pression|de|3051 Druck|kt|3051"},
    {2, "3044 Temp|fr|3044 Température|de|3044 Temperatur|kt|3044 .b.Temp.e."},
    {3, "1151|fr|1151 Pression|de|1151 Druck|kt|1151"},
    {4, "Magmeter|fr|Débitmètre électrom|de|Magmeter|kt|magume-ta-"},
    {5, "2001|kt|2001"},
    {6, "3051C|fr|3051C Pression|de|3051C Druck|kt|3051.b.C.e."},
    {11, "3001L HTG|fr|3001L Transm HTG|de|3001L HTG MU|kt|3001.b.L HTG.e."},
    {12, "Mag HS|fr|Déb mag ht signal|de|Ho Signal Mag|kt|magu .b.HS.e."},
    {13, "3044C Temp|fr|3044C Température|de|3044C Temperatur|kt|3044.b.C Temp.e."},
    {14, "3001C HTG|fr|3001C Transm HTG|de|3001C HTG MU|kt|3001.b.C HTG.e."},
    {15, "3051C LP|fr|3051C Faible consom|de|3051C Low Power|kt|3051.b.C .e.ro-pawa-"},
    {16, "Vortex|fr|Débitmètre à vortex|de|Vortex Durchfluß|kt|boruteltukusu"},
    {17, "3201 SAM|fr|3201 SAM|de|3201 SAM|kt|3201 .b.SAM.e."},
    {18, "1152|fr|1152 Pression|de|1152 Druck|kt|1152"},
    {19, "3202 SAM|fr|3202 SAM|de|3202 SAM|kt|3202 .b.SAM.e."},
    {20, "3001S HTG|fr|3001S Transm HTG|de|3001S HTG MU|kt|3001.b.S HTG.e."},
    {21, "3095FT|kt|3095.b.FT.e."},
    {22, "3095MV|kt|3095.b.MV.e."},
    {23, "544 Temp|kt|544 .b.Temp.e."},
    {24, "644 Temp|kt|644 .b.Temp.e."},
    {25, "3144 Temp|kt|3144 .b.Temp.e."},
    {26, "3244 Temp|kt|3244 .b.Temp.e."},
    {27, "3700"},
    {28, "3750"},
    {29, "Tri-Loop"},
    {30, "3095C"},
    {31, "3095MM"},
    {32, "3701"},
    {33, "3300"},
    {34, "3702ASU"},
    {35, "2088 Smart"},
    {36, "ProBar"},
    {37, "Mass ProBar"},
    {38, "ProV"},
    {39, "2090 Smart"},
};

// Analytical model codes at position 7. The values are sparse (6, 7, 10, 11, 20, 21, 80, 81), and
// each entry pairs its value with its text, so the array order need not follow the numbers. Value
// 7 also appears in the model table at position 9, which does no harm since each table is its own
// variable.
constexpr Enum kRosemountAnalyticalModelCode[] = {
    {6, "2081 pH|fr|2081 pH|de|2081 pH|kt|2081 .b.pH.e."},
    {7, "2081 Cond|fr|2081 Conductivité|de|2081 Leitfähigk.|kt|2081 doudennritu"},
    {10, "2054 pH|fr|2054 pH|de|2054 pH|kt|2054 .b.pH.e."},
    {11, "2054 Cond|fr|2054 Conductivité|de|2054 Leitfähigk.|kt|2054 doudennritu"},
    {20, "3081pH|kt|3081.b.pH.e."},
    {21, "3081C|kt|3081.b.C.e."},
    {80, "54pH/ORP|kt|54.b.pH/ORP.e."},
    {81, "54eC"},
};

// Three model codes (8, 9, 15) registered as the code table at position 8; 15 is also used by the
// first model table, and each table stands alone.
constexpr Enum kKayrayModelCode[] = {
    {8, "4050|kt|4050"},
    {9, "3680 Dens|fr|3680 Masse vol|de|3680 Dichte|kt|3680 .b.Dens.e."},
    {15, "3280 Steam qual|fr|3280 Qualité vapeur|de|3280 Dampfqual.|kt|3280 .b.Steam qual.e."},
};

// Mass-flow model codes at position 9; only 7 and 21 carry translated sections, while 20 and 30
// have one text for all languages.
constexpr Enum kMicroMotionModelCode[] = {
    {7, "9712 Mass flo|fr|9712 Débit massique|de|9712 Massefluß|kt|9712 masu huro-"},
    {20, "9720"},
    {21, "9739 Mass flo|fr|9739 Débit massique|de|9739 Massefluß|kt|9739 masu huro-"},
    {30, "9701"},
};

// HART unit codes, grouped by quantity (temperature, pressure, flow, velocity, volume, length and
// so on) rather than by number, so a code is found by its value, not its place. A few entries,
// such as 32 and 45, carry a second, longer text besides the short one. The tail 250 to 253 (Not
// used, None, Unknown, Spcl) recurs in most code tables. Local units reuse these numbers: 49 mm
// and 47 in for DistanceUnitMmInch, 114 in/s for DistUnitMmInchPerSec, and 251 None for nul_unit.
constexpr Enum kUnitsCode[] = {
    {32, "degC|fr|°C|de|°C|kt|.b.degC.e.",
     "Degrees Celsius|fr|Degrés Celsius|de|Grad Celsius|kt|.b.Deg .e.serusiusu"},
    {33, "degF"},
    {34, "degR"},
    {35, "Kelvin"},
    {1, "inH2O"},
    {2, "inHg"},
    {3, "ftH2O"},
    {4, "mmH2O"},
    {5, "mmHg"},
    {6, "psi"},
    {7, "bar"},
    {8, "mbar"},
    {9, "g/Sqcm"},
    {10, "kg/Sqcm"},
    {11, "Pa"},
    {12, "kPa"},
    {13, "torr"},
    {14, "atm"},
    {237, "MPa"},
    {238, "inH2O @4DegC"},
    {239, "mmH2O @4DegC"},
    {15, "Cuft/min"},
    {16, "gal/min"},
    {17, "L/min"},
    {18, "Impgal/min"},
    {19, "Cum/h"},
    {22, "gal/s"},
    {23, "MMgal/d"},
    {24, "L/s"},
    {25, "ML/d"},
    {26, "Cuft/s"},
    {27, "Cuft/d"},
    {28, "Cum/s"},
    {29, "Cum/d"},
    {30, "Impgal/h"},
    {31, "Impgal/d"},
    {121, "NmlCum/h"},
    {122, "NmlL/h"},
    {123, "StdCuft/min"},
    {130, "Cuft/h"},
    {131, "Cum/min"},
    {132, "bbl/s"},
    {133, "bbl/min"},
    {134, "bbl/h"},
    {135, "bbl/d"},
    {136, "gal/h"},
    {137, "Impgal/s"},
    {138, "L/h"},
    {235, "gal/d"},
    {20, "ft/s"},
    {21, "m/s"},
    {114, "in/s"},
    {115, "in/min"},
    {116, "ft/min"},
    {120, "m/h"},
    {40, "gal"},
    {41, "L"},
    {42, "Impgal"},
    {43, "Cum"},
    {46, "bbl"},
    {110, "bush"},
    {111, "Cuyd"},
    {112, "Cuft"},
    {113, "Cuin"},
    {124, "bbl(liq)"},
    {166, "NmlCum"},
    {167, "NmlL"},
    {168, "StdCuft"},
    {236, "hL"},
    {44, "ft"},
    {45, "m",
     "Meters|fr|Mètres|de|Meter|kt|me-ta-"},
    {47, "in|fr|p|de|Zoll|kt|.b.in.e."},
    {48, "cm"},
    {49, "mm|kt|.b.mm.e."},
    {50, "min"},
    {51, "s"},
    {52, "h"},
    {53, "d"},
    {60, "g"},
    {61, "kg"},
    {62, "MetTon"},
    {63, "lb"},
    {64, "STon"},
    {65, "LTon"},
    {125, "ounce"},
    {70, "g/s"},
    {71, "g/min"},
    {72, "g/h"},
    {73, "kg/s"},
    {74, "kg/min"},
    {75, "kg/h"},
    {76, "kg/d"},
    {77, "MetTon/min"},
    {78, "MetTon/h"},
    {79, "MetTon/d"},
    {80, "lb/s"},
    {81, "lb/min"},
    {82, "lb/h"},
    {83, "lb/d"},
    {84, "STon/min"},
    {85, "STon/h"},
    {86, "STon/d"},
    {87, "LTon/h"},
    {88, "LTon/d"},
    {90, "SGU"},
    {91, "g/Cucm"},
    {92, "kg/Cum"},
    {93, "lb/gal"},
    {94, "lb/Cuft"},
    {95, "g/mL"},
    {96, "kg/L"},
    {97, "g/L"},
    {98, "lb/Cuin"},
    {99, "STon/Cuyd"},
    {100, "degTwad"},
    {102, "degBaum hv"},
    {103, "degBaum lt"},
    {104, "degAPI"},
    {54, "cSt"},
    {55, "cP"},
    {36, "mV"},
    {58, "V"},
    {39, "mA"},
    {37, "ohm"},
    {163, "kO"},
    {69, "Nm"},
    {89, "datherm"},
    {126, "ft lbf"},
    {128, "kWh"},
    {164, "MJ"},
    {165, "Btu"},
    {162, "Mcal"},
    {127, "kW"},
    {129, "hp"},
    {140, "Mcal/h"},
    {141, "MJ/h"},
    {142, "Btu/h"},
    {117, "deg/s"},
    {118, "rev/s"},
    {119, "rpm"},
    {38, "Hz"},
    {56, "uMho"},
    {57, "%"},
    {59, "pH"},
    {66, "mS/cm"},
    {67, "uS/cm"},
    {68, "N"},
    {101, "degBrix"},
    {105, "% sol-wt"},
    {106, "% sol-vol"},
    {107, "degBall"},
    {108, "proof/vol"},
    {109, "proof/mass"},
    {139, "ppm"},
    {143, "deg"},
    {144, "rad"},
    {150, "% Stm Qual"},
    {151, "ft.in16"},
    {152, "Cuft/lb"},
    {153, "pF"},
    {160, "% plato"},
    {250, "Not used"},
    {251, "None"},
    {252, "Unknown"},
    {253, "Spcl"},
};

// Transfer function codes at position 11, each with a short text and a longer second text. Codes
// 231 to 233 pair the square-root forms 1 to 3 with the special curve of code 4. The row's name
// transfer_function_code is what kOutputTransferFunction names as its lender for value 0, so
// renaming the row breaks that link.
constexpr Enum kTransferFunctionCode[] = {
    {0, "Linear|fr|Linéaire|de|Linear|kt|rinia",
     "Linear|fr|Linéaire|kt|rinia"},
    {1, "Sq root|fr|Racine carrée|de|Radiziert|kt|sukuwhea ru-to",
     "Square root|fr|Racine carrée|de|Radiziert|kt|sukuwhea ru-to"},
    {2, "Sq root to 3rd powr|de|Rad:3. Potenz|kt|sukuwhearu-to 3zi kinnzi",
     "Square Root to the Third Power|fr|Racine carrée à la puissance 3|de|Radiziert zur dritten Potenz|kt|sukuwhea ru-to 3zi kinnzi"},
    {3, "Sq root to 5th powr|de|Rad:5. Potenz|kt|sukuwhearu-to 5zi kinnzi",
     "Square Root to the Fifth Power|fr|Racine carrée à la puissance 5|de|Radiziert zur fünften Potenz|kt|sukuwhea ru-to 5zi kinnzi"},
    {4, "Spcl curve|fr|Courbe spéc|de|Sonderkurve|kt|supesyaru ka-bu",
     "Special curve|fr|Courbe spéciale|de|Sonderkurve|kt|supesyaru ka-bu"},
    {5, "Square|fr|Carré|de|Quadrat",
     "Square"},
    {231, "Sq root+ spcl curve|fr|Rac carrée + cs|de|Radiz.+ Sonderkurve|kt|sukuwhea ru-to + supesyaru ka-bu",
     "Square Root Plus Special Curve|fr|Racine carrée plus courbe spéciale|de|Radiziert plus Sonderkurve|kt|sukuwhea ru-to purasu supesyaru ka-bu"},
    {232, "Sq R to 3rd P+SCurv|fr|R carrée p 3 + cs|de|Rad:3.Pot.+Sonderk.|kt|3zi kinnzi + supesyaru ka-bu",
     "Square Root to the Third Power Plus Special Curve|fr|Racine carrée à la puissance 3 plus courbe spéciale|de|Radiziert zur dritten Potenz plus Sonderkurve|kt|sukuwhea ru-to 3zi kinnzi purasu supesyaru ka-bu"},
    {233, "Sq R to 5th P+SC|fr|R carrée p 5 + cs|de|Rad:5.Pot.+Sondk|kt|5zi kinnzi + supesyaru ka-bu",
     "Square Root to the Fifth Power Plus Special Curve|fr|Racine carrée à la puissance 5 plus courbe spéciale|de|Radiziert zur fünften Potenz plus Sonderkurve|kt|sukuwhea ru-to 5zi kinnzi purasu supesyaru ka-bu"},
    {250, "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai"},
    {251, "None|fr|Néant|de|Kein|kt|nasi"},
    {252, "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn"},
    {253, "Spcl|fr|Spécial|de|Sonder|kt|supesyaru"},
};

// Material codes at position 12; the values have gaps (29, and 38 to 233, 238), and only code 3
// carries a second, longer text.
constexpr Enum kMaterialCode[] = {
    {0, "Carbon Steel"},
    {1, "304 SST"},
    {2, "316 SST"},
    {3, "Hast-C",
     "Hastelloy C|kt|hasuteroi .b.C.e."},
    {4, "Monel"},
    {5, "Tantalum"},
    {6, "Titanium"},
    {7, "Pt-Ir"},
    {8, "Alloy 20"},
    {9, "Co-Cr-Ni"},
    {10, "PTFE"},
    {11, "Viton"},
    {12, "Buna-N"},
    {13, "Ethyl-Prop"},
    {14, "Urethane"},
    {15, "Gold monel"},
    {16, "Tefzel"},
    {17, "Ryton"},
    {18, "Ceramic"},
    {19, "316L SST"},
    {20, "PVC"},
    {21, "Nitrile Rubber"},
    {22, "Kalrez"},
    {23, "Inconel"},
    {24, "Kynar"},
    {25, "Al"},
    {26, "Nickel"},
    {27, "FEP"},
    {28, "316 SST Ti"},
    {30, "Hast-C276"},
    {31, "4401"},
    {32, "Thermotork"},
    {33, "Grafoil"},
    {34, "PTFE coated 316L SST"},
    {35, "Gold plated Hast C276"},
    {36, "PTFE Glass"},
    {37, "PTFE Graphite"},
    {234, "PTFE/Hastelloy"},
    {235, "SST CF-8M"},
    {236, "Hastelloy C/SST"},
    {237, "gold plated SST"},
    {239, "Monel-400"},
    {250, "Not used"},
    {251, "None"},
    {252, "Unknown"},
    {253, "Spcl"},
};

// Alarm selection codes at position 13: 0 high, 1 low, 239 holding the last output value, then the
// common tail 250 to 253. Codes 0, 1 and 239 give a short and a long text.
constexpr Enum kAlarmSelectionCode[] = {
    {0, "Hi|fr|Haut|de|Hoch",
     "High|fr|Haut|de|Hoch|kt|hai"},
    {1, "Lo|fr|Bas|de|Tief",
     "Low|fr|Bas|de|Tief|kt|ro-"},
    {239, "Hold last out valu|fr|Figer der val sortie|de|L.Wert Ausg.geh.|kt|saisinn ho-rudoti",
     "Hold Last Output Value|fr|Conserver la dernière valeur de sortie|de|Letzt.Wert Ausg.gehalt|kt|saigono syuturyokutiwo ho-rudo"},
    {250, "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai"},
    {251, "None|fr|Néant|de|Kein|kt|nasi"},
    {252, "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn"},
    {253, "Spcl|fr|Spécial|de|Sonder|kt|supesyaru"},
};

// Write protect codes at position 14. The row's name write_protect_code is the lender of all six
// entries of kWriteProtect, which list the same values 0, 1, 250 to 253; a value added here
// without a matching lender entry there does not reach write_protect.
constexpr Enum kWriteProtectCode[] = {
    {0, "No|fr|Non|de|Nein|kt|.b.No.e.",
     "Not Write Protected|fr|Non protégé en écriture|de|Nicht schreibgesch.|kt|kakikomikinnsini naltuteimasenn"},
    {1, "Yes|fr|Oui|de|Ja|kt|.b.Yes.e.",
     "Write Protected|fr|Protégé en écriture|de|Schreibgeschützt|kt|kakikomikinnsi desu"},
    {250, "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai"},
    {251, "None|fr|Néant|de|Kein|kt|nasi"},
    {252, "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn"},
    {253, "Spcl|fr|Spécial|de|Sonder|kt|supesyaru"},
};

// A single company code, 17. kManufacturerId and kPrivateLabelDistributor hold the same value with
// the same text but repeat it instead of naming this table as lender, so a change here does not
// carry over to them.
constexpr Enum kCompanyIdentificationCode[] = {
    {17, "Vorlant|kt|.b.Vorlant.e."},
};

// Burst mode control codes at position 16: 0 off, 1 on, plus the common tail. kBurstModeSelect,
// used by the writable burst_mode_select row, keeps its own two entries with 1 first and no tail.
constexpr Enum kBurstModeControlCode[] = {
    {0, "Off|fr|Arrêt|de|Aus|kt|.b.Off.e."},
    {1, "On|fr|Marche|de|Ein|kt|.b.On.e."},
    {250, "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai"},
    {251, "None|fr|Néant|de|Kein|kt|nasi"},
    {252, "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn"},
    {253, "Spcl|fr|Spécial|de|Sonder|kt|supesyaru"},
};

// Physical signaling codes at position 17, with values 0, 1, 2, 3 and 6. The
// physical_signaling_code variable lends only 0, 1 and 2 from this row, so 3 and 6 are not among
// its values.
constexpr Enum kPhysicalSignalingCodes[] = {
    {0, "Bell 202 current|fr|Courant Bell 202|de|Bell 202 Strom|kt|.b.Bell 202 .e.dennryuu"},
    {1, "Bell 202 voltage|fr|Tension Bell 202|de|Bell 202 Spannung|kt|.b.Bell 202 .e.dennatu"},
    {2, "RS-485|fr|RS 485|kt|.b.RS-485.e."},
    {3, "RS-232|fr|RS 232|de|RS-232|kt|.b.RS-232.e.",
     "Standards designation.|fr|Désignation standard.|de|Standard Schnittstelle.|kt|hyouzyunn meisyou"},
    {6, "Spcl|fr|Spécial|de|Sonder|kt|supesyaru"},
};

// Values 1, 2 and 4 are single bits. kDeviceFlags has bits with masks 0x01, 0x02 and 0x04 that
// name flag_assignment as lender, so each flag bit draws its meaning from the entry with the same
// number here.
constexpr Enum kFlagAssignment[] = {
    {1, "Multisnsr dev|fr|App multicapteur|de|Mehrsensorengerät|kt|marutisennsa- debaisu",
     "Multi Sensor Field Device|fr|Instrument multicapteur|de|Mehrfachsensor Feldgerät|kt|marutisennsa- fwi-rudodebaisu"},
    {2, "Command #39, EEPROM cntrl, required|fr|Cde 39, EEPROM req|de|Befehl #39, EEPROM Steuerung benöt.|kt|komanndo #39, .b.EEPROM .e.konntoro-ru, rikuesuto"},
    {4, "Protocol bridge dev|fr|Conv protocole|de|Ger.z.Protokollums.|kt|purotokoru buriltuzi debaisu"},
};

// Operating mode codes at position 19: only 0 normal besides the common tail 250 to 253.
constexpr Enum kOperatingModeCode[] = {
    {0, "Normal|fr|Normal|kt|no-maru"},
    {250, "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai"},
    {251, "None|fr|Néant|de|Kein|kt|nasi"},
    {252, "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn"},
    {253, "Spcl|fr|Spécial|de|Sonder|kt|supesyaru"},
};

// Analog output numbers 1 to 4 at position 20, each with a short text and a long second text;
// there is no value 0 and no common tail.
constexpr Enum kAnalogOutputNumbersCode[] = {
    {1, "AO1|fr|Sortie ana 1|de|Analogausgang 1|kt|.b.AO1.e.",
     "Analog Output 1|fr|Sortie analogique 1|de|Analogausgang 1|kt|anarogusyuturyoku 1"},
    {2, "AO2|fr|Sortie ana 2|de|Analogausgang 2|kt|.b.AO2.e.",
     "Analog Output 2|fr|Sortie analogique 2|de|Analogausgang 2|kt|anarogusyuturyoku 2"},
    {3, "AO3|fr|Sortie ana 3|de|Analogausgang 3|kt|.b.AO3.e.",
     "Analog Output 3|fr|Sortie analogique 3|de|Analogausgang 3|kt|anarogusyuturyoku 3"},
    {4, "AO4|fr|Sortie ana 4|de|Analogausgang 4|kt|.b.AO4.e.",
     "Analog Output 4|fr|Sortie analogique 4|de|Analogausgang 4|kt|anarogusyuturyoku 4"},
};

// ---- Enumerations of the universal variables ----

constexpr Enum kResponseCode[] = {
    {0, "Success|fr|Succès|de|Erfolg|kt|seikou"},
};

// The only value manufacturer_id can show with a text is 17; the row is read-only.
constexpr Enum kManufacturerId[] = {
    {17, "Vorlant|kt|.b.Vorlant.e."},
};

// One value, 31, for the read-only device_type row, whose post-read list runs two actions after
// each read.
constexpr Enum kDeviceType[] = {
    {31, "KLV32x"},
};

// Same value and text as kManufacturerId, kept as a separate array for private_label_distributor.
constexpr Enum kPrivateLabelDistributor[] = {
    {17, "Vorlant|kt|.b.Vorlant.e."},
};

// Entries carry no text of their own; each names physical_signaling_codes, the code-table row at
// position 17, as its lender. The lender must match that row's .name exactly. Only 0, 1 and 2 are
// lent.
constexpr Enum kPhysicalSignalingCode[] = {
    {.value = 0, .lender = "physical_signaling_codes"},
    {.value = 1, .lender = "physical_signaling_codes"},
    {.value = 2, .lender = "physical_signaling_codes"},
};

// All six values of write_protect_code are lent by name, so write_protect shows the code table's
// texts rather than copies of them.
constexpr Enum kWriteProtect[] = {
    {.value = 0, .lender = "write_protect_code"},
    {.value = 1, .lender = "write_protect_code"},
    {.value = 250, .lender = "write_protect_code"},
    {.value = 251, .lender = "write_protect_code"},
    {.value = 252, .lender = "write_protect_code"},
    {.value = 253, .lender = "write_protect_code"},
};

// Values are the command numbers whose responses the device repeats in burst mode, as the help of
// burst_command_number states; 1, 2 and 3 are offered.
constexpr Enum kBurstCommandNumber[] = {
    {1, "PV|fr|Variable principale|de|Hauptvariable|kt|.b.PV.e."},
    {2, "% range/current|fr|% échelle & courant|de|% Meßspanne/Strom|kt|% rennzi/dennryuu"},
    {3, "Process vars/crnt|fr|Var proc/courant|de|Proz.variab/Strom|kt|purosesu bariaburu/dennryuu"},
};

// Values of burst_mode_select, listed with 1 before 0; they match the values of
// burst_mode_control_code but carry their own texts.
constexpr Enum kBurstModeSelect[] = {
    {1, "On|fr|Marche|de|Ein|kt|.b.On.e."},
    {0, "Off|fr|Arrêt|de|Aus|kt|.b.Off.e."},
};

// Mixes one lent entry with entries of its own: value 0 takes its text from
// transfer_function_code, while 245, 241, 242, 4 and 243 carry texts here. Value 4 therefore shows
// this table's text, not the special curve text of code 4 in the lender. The texts are padded with
// spaces.
constexpr Enum kOutputTransferFunction[] = {
    {.value = 0, .lender = "transfer_function_code"},
    {245, "|en|horizontal zyl.    |de|zylindrisch liegend "},
    {241, "|en|manual             |de|manuell "},
    {242, "|en|semi automatic     |de|halbautomatisch  "},
    {4, "|en|activate table     |de|Tabelle aktivieren  "},
    {243, "|en|clear table        |de|Tabelle loeschen "},
};

// One value, 251, the same number the units table uses for None; the nul_unit row is read-only.
constexpr Enum kNulUnit[] = {
    {251, "none"},
};

// ---- Status bytes ----

constexpr Bit kCommStatus[] = {
    {.mask = 0x02, .description = "Buffer overflow|fr|Débordement tampon|de|Pufferüberlauf|kt|baltufwa- o-ba-huro-",
     .status = {0, 9}},
    {.mask = 0x08, .description = "Longitudinal parity error|fr|Erreur parité longitudinale|de|Längsparitätsfehler",
     .status = {0, 9}},
    {.mask = 0x10, .description = "Framing error|fr|Erreur trame|de|Formfehler|kt|hure-mu era-",
     .status = {0, 9}},
    {.mask = 0x20, .description = "Overrun error|fr|Erreur cadence|de|Ueberlauffehler|kt|o-ba-rann era-",
     .status = {0, 9}},
    {.mask = 0x40, .description = "Vertical parity error|fr|Erreur parité verticale|de|Vertikalparitätsfehl",
     .status = {0, 9}},
};

// Bits about process variables carry output class kind 0, bits about analog
// output 1 kind 2.
constexpr Bit kDeviceStatus[] = {
    {.mask = 0x01,
     .description = "Process applied to the primary variable is outside the operating limits of the field device"
                    "|fr|Variable primaire hors limites"
                    "|de|Prozeß der Hauptvariablen ist außerhalb des Arbeitsbereiches des Feldgeräts"
                    "|kt|purosesuno itizinyuuryokuga fwi-rudodebaisuno opere-thinngurimiltutowo koeteimasu",
     .output = OutputClass{.kind = 0, .flag0 = false, .flag1 = true}},
    {.mask = 0x02,
     .description = "Process applied to the non-primary variable is outside the operating limits of the field device"
                    "|fr|Variable non primaire hors lim."
                    "|de|Prozeß der Nebenvariablen ist außerhalb des Arbeitsbereiches des Feldgeräts"
                    "|kt|purosesuno itiziigainonyuuryokuga fwi-rudodebaisuno opere-thinngurimiltutowo koeteimasu",
     .output = OutputClass{.kind = 0, .flag0 = false, .flag1 = true}},
    {.mask = 0x04,
     .description = "Analog output 1 and its digital representation are outside the operating range limits, and not "
                    "responding to input"
                    "|fr|Var prim & sortie analog 1 sat"
                    "|de|Analogausgang 1 und der digitale Wert sind außerhalb Meßbereich, keine Reaktion auf "
                    "Eingangswert"
                    "|kt|anarogusyuturyoku1to dezitaruhyouziga opere-thinngurennzirimiltutowo koeteimasu, "
                    "nyuuryokuni outousimasenn",
     .output = OutputClass{.kind = 2, .flag0 = false, .flag1 = true}},
    {.mask = 0x08,
     .description = "Analog output 1 and its digital representation are in fixed mode, and not responsive to input "
                    "changes"
                    "|fr|Var prim & sortie analog 1 const"
                    "|de|Analogausgang 1 und der digitale Wert sind auf Festwert, keine Uebereinstimmung mit "
                    "Eingangswert"
                    "|kt|anarogusyuturyoku1to dezitaruhyouziga koteimo-doni naltuteimasu, nyuuryokuga hennkasitemo "
                    "outousimasenn",
     .output = OutputClass{.kind = 2, .flag0 = true, .flag1 = false}},
    {.mask = 0x10,
     .description = "Field device has more status available"
                    "|fr|Il y a d'autres infos d'état"
                    "|de|Feldgerät hat mehr Statusinformationen"
                    "|kt|fwi-rudodebaisuniha madasute-tasuga nokoltuteimasu",
     .status = {13}},
    {.mask = 0x20,
     .description = "A reset or self test of the field device has occurred, or power has been removed and reapplied"
                    "|fr|Démarrage initial"
                    "|de|Feldgerät Kaltstart oder Selbsttest erfolgt, bzw.Energiezufuhr war unterbrochen"
                    "|kt|fwi-rudodebaisuwo riseltutomataha seruhutesutosuruka, denngennwo irenaositekudasai",
     .status = {5}},
    {.mask = 0x40,
     .description = "A modification has been made to the configuration of the field device"
                    "|fr|La configuration a changé"
                    "|de|Feldgerät Konfiguration wurde verändert",
     .status = {5, 15}},
    {.mask = 0x80,
     .description = "Field device has malfunctioned due to a hardware error or failure"
                    "|fr|Mauvais fonctionnement instr."
                    "|de|Fehlfunktion Feldgerät: Gerätefehler oder Ausfall"
                    "|kt|fwi-rudodebaisuha ha-dowheaera- mataha kosyounotame seizyounidousasimasenn",
     .status = {13}},
};

// The flag meanings come from the flag_assignment table; the bits carry no
// status class.
constexpr Bit kDeviceFlags[] = {
    {.mask = 0x01, .lender = "flag_assignment", .status_class = false},
    {.mask = 0x02, .lender = "flag_assignment", .status_class = false},
    {.mask = 0x04, .lender = "flag_assignment", .status_class = false},
};

// Alarms (A), errors (E) and warnings (W) of the four device-specific status
// bytes. Each description holds en, de, fr and it sections: tag, code, and
// the text lines of the device display.

constexpr Bit kXmtrSpecificStatus0[] = {
    {.mask = 0x01, .description = "", .status = {15}},
    {.mask = 0x02,  // A111
     .description = "|en|\r\nA111\r\nelectronics defect\r\n\r\n\r\n"
                     "|de|\r\nA111\r\nElektronik defekt\r\n\r\n\r\n"
                     "|fr|\r\nA111\r\ndéfaut électronique\r\n\r\n\r\n"
                     "|it|\r\nA111\r\nGuasto elettron.\r\n\r\n\r\n",
     .status = {0, 10}},
    {.mask = 0x04,  // A113
     .description = "|en|\r\nA113\r\nelectronics defect\r\n\r\n\r\n"
                     "|de|\r\nA113\r\nElektronik defekt\r\n\r\n\r\n"
                     "|fr|\r\nA113\r\ndéfaut électronique\r\n\r\n\r\n"
                     "|it|\r\nA113\r\nGuasto elettron.\r\n\r\n\r\n",
     .status = {0, 10}},
    {.mask = 0x08,  // A114
     .description = "|en|\r\nA114\r\nelectronics defect\r\n\r\n\r\n"
                     "|de|\r\nA114\r\nElektronik defekt\r\n\r\n\r\n"
                     "|fr|\r\nA114\r\ndéfaut électronique\r\n\r\n\r\n"
                     "|it|\r\nA114\r\nGuasto elettron.\r\n\r\n\r\n",
     .status = {0, 10}},
    {.mask = 0x10,  // A164
     .description = "|en|\r\nA164\r\nelectronics defect\r\n\r\n\r\n"
                     "|de|\r\nA164\r\nElektronik defekt\r\n\r\n\r\n"
                     "|fr|\r\nA164\r\ndéfaut électronique\r\n\r\n\r\n"
                     "|it|\r\nA164\r\nGuasto elettron.\r\n\r\n\r\n",
     .status = {0, 10}},
    {.mask = 0x20,  // A102
     .description = "|en|\r\nA102\r\nchecksum error\r\ngeneral reset & new\r\ncalibr.required\r\n"
                     "|de|\r\nA102\r\nPrüfsummenfehler\r\nTotalreset & Neu-\r\nabgl. erfordert\r\n"
                     "|fr|\r\nA102\r\nerreur somme test\r\nreset général\r\nnouvel étalonn.\r\n"
                     "|it|\r\nA102\r\nerrore check sum\r\nripristino totale\r\nnuova calibraz.\r\n",
     .status = {0, 10}},
    {.mask = 0x40,  // A121
     .description = "|en|\r\nA121\r\nelectronics defect\r\n\r\n\r\n"
                     "|de|\r\nA121\r\nElektronik defekt\r\n\r\n\r\n"
                     "|fr|\r\nA121\r\ndéfaut électronique\r\n\r\n\r\n"
                     "|it|\r\nA121\r\nGuasto elettron.\r\n\r\n\r\n",
     .status = {0, 10}},
    {.mask = 0x80,  // A171
     .description = "|en|\r\nA171\r\nelectronics defect\r\n\r\n\r\n"
                     "|de|\r\nA171\r\nElektronik defekt\r\n\r\n\r\n"
                     "|fr|\r\nA171\r\ndéfaut électronique\r\n\r\n\r\n"
                     "|it|\r\nA171\r\nGuasto elettron.\r\n\r\n\r\n",
     .status = {0, 10}},
};

// Second device-specific status byte, eight bits all with status {0, 10}. Each description holds
// en, de, fr and it sections with an empty first line, the code and up to three display lines.
// E641 appears here at 0x80 and again in the third byte at 0x08, where it carries status {7, 8}.
constexpr Bit kXmtrSpecificStatus1[] = {
    {.mask = 0x01,  // A110
     .description = "|en|\r\nA110\r\nchecksum error\r\ngeneral reset & new\r\ncalibr.required\r\n"
                     "|de|\r\nA110\r\nPrüfsummenfehler\r\nTotalreset & Neu-\r\nabgl. nötig\r\n"
                     "|fr|\r\nA110\r\nerreur somme test\r\nreset général\r\nnouvel étalonn.\r\n"
                     "|it|\r\nA110\r\nerrore di check sum\r\nriprist. totale\r\nnuova calibr.\r\n",
     .status = {0, 10}},
    {.mask = 0x02,  // A160
     .description = "|en|\r\nA160\r\nchecksum error\r\ngeneral reset & new\r\ncalibr.required\r\n"
                     "|de|\r\nA160\r\nPrüfsummenfehler\r\nTotalreset & Neu-\r\nabgl. erfordert\r\n"
                     "|fr|\r\nA160\r\nerreur somme test\r\nreset général\r\nnouvel étalonn.\r\n"
                     "|it|\r\nA160\r\nerrore check sum\r\nripristino totale\r\nnuova calibraz.\r\n",
     .status = {0, 10}},
    {.mask = 0x04,  // A155
     .description = "|en|\r\nA155\r\nelectronics defect\r\n\r\n\r\n"
                     "|de|\r\nA155\r\nElektronik defekt\r\n\r\n\r\n"
                     "|fr|\r\nA155\r\ndéfaut électronique\r\n\r\n\r\n"
                     "|it|\r\nA155\r\nGuasto elettron.\r\n\r\n\r\n",
     .status = {0, 10}},
    {.mask = 0x08,  // A231
     .description = "|en|\r\nA231\r\nsensor 1 defect\r\ncheck connection\r\n\r\n"
                     "|de|\r\nA231\r\nSensor 1 defekt\r\nPrüfe Verbindung\r\n\r\n"
                     "|fr|\r\nA231\r\ndéfaut sonde 1\r\nvérifier connexion\r\n\r\n"
                     "|it|\r\nA231\r\nSens.1 guasto\r\ncontroll. conness.\r\n\r\n",
     .status = {0, 10}},
    {.mask = 0x10,  // A115
     .description = "|en|\r\nA115\r\nfault power supply\r\n\r\n\r\n"
                     "|de|\r\nA115\r\nFehler Energievers.\r\n\r\n\r\n"
                     "|fr|\r\nA115\r\ndéfaut alimentation\r\n\r\n\r\n"
                     "|it|\r\nA115\r\nerrore alimentazione\r\n\r\n\r\n",
     .status = {0, 10}},
    {.mask = 0x20,  // A106
     .description = "|en|\r\nA106\r\ndownloading\r\nplease wait\r\n\r\n"
                     "|de|\r\nA106\r\nDownload läuft -\r\nbitte warten\r\n\r\n"
                     "|fr|\r\nA106\r\ndownload\r\nen cours-attendre\r\n\r\n"
                     "|it|\r\nA106\r\ndownload\r\nin corso-attendere\r\n\r\n",
     .status = {0, 10}},
    {.mask = 0x40,  // A116
     .description = "|en|\r\nA116\r\ndownload error\r\nrepeat download\r\n\r\n"
                     "|de|\r\nA116\r\nDownloadfehler\r\nDownload wiederholen\r\n\r\n"
                     "|fr|\r\nA116\r\nerreur download\r\nrépéter download\r\n\r\n"
                     "|it|\r\nA116\r\nErrore download\r\nripetere download\r\n\r\n",
     .status = {0, 10}},
    {.mask = 0x80,  // E641
     .description = "|en|\r\nE641\r\nno usable echo\r\nchannel 1\r\ncheck calibr.\r\n"
                     "|de|\r\nE641\r\nkein auswertbares\r\nEcho K1\r\nAbgleich prüfen\r\n"
                     "|fr|\r\nE641\r\npas d'écho évaluable\r\nen voie 1\r\nvérifier calib.\r\n"
                     "|it|\r\nE641\r\nmancanza eco per\r\nelabor. C1\r\ncontroll. cali.\r\n",
     .status = {0, 10}},
};

// Third status byte. A671, A270, W511 and the E651 at 0x02 carry status {0, 10}; the bits 0x08 to
// 0x40 carry {7, 8}. E651 thus appears twice in this byte, at 0x02 and 0x10, with different status
// pairs, and E641 at 0x08 repeats the text of the second byte's top bit.
constexpr Bit kXmtrSpecificStatus2[] = {
    {.mask = 0x01,  // A671
     .description = "|en|\r\nA671\r\nlinearisation ch1\r\nnot complete,\r\nnot usable\r\n"
                     "|de|\r\nA671\r\nLinearisation Ch1\r\nnicht vollständig,\r\nunbrauchbar\r\n"
                     "|fr|\r\nA671\r\nlinéaristion voie\r\nincomplète,\r\ninutilisable\r\n"
                     "|it|\r\nA671\r\nlinearizzaz. C1\r\nnon completa,\r\nnon utilizzabile\r\n",
     .status = {0, 10}},
    {.mask = 0x02,  // E651
     .description = "|en|\r\nE651\r\nlevel in safety\r\ndistance - risk\r\nof overspill\r\n"
                     "|de|\r\nE651\r\nSicherheitsabst.\r\nerreicht\r\nÜberfüllgefahr\r\n"
                     "|fr|\r\nE651\r\ndistance de sécurité\r\natteinte\r\ndanger débord.\r\n"
                     "|it|\r\nE651\r\nRaggiunta distanza\r\ndi sicurezza\r\nPericolo tracim\r\n",
     .status = {0, 10}},
    {.mask = 0x04,  // A270
     .description = "|en|\r\nA270\r\ncustody switch undef\r\ncheck position\r\n\r\n"
                     "|de|\r\nA270\r\nSchalter undefiniert\r\nüberprüfe Position\r\n\r\n"
                     "|fr|\r\nA270\r\ncommutateur indéfini\r\nvérifier position\r\n\r\n"
                     "|it|\r\nA270\r\nInterr. non def.\r\ncontr. posizione\r\n\r\n",
     .status = {0, 10}},
    {.mask = 0x08,  // E641
     .description = "|en|\r\nE641\r\nno usable echo\r\nchannel 1\r\ncheck calibr.\r\n"
                     "|de|\r\nE641\r\nkein auswertbares\r\nEcho K1\r\nAbgleich prüfen\r\n"
                     "|fr|\r\nE641\r\npas d'écho évaluable\r\nen voie 1\r\nvérifier calib.\r\n"
                     "|it|\r\nE641\r\nmancanza eco per\r\nelabor. C1\r\ncontroll. cali.\r\n",
     .status = {7, 8}},
    {.mask = 0x10,  // E651
     .description = "|en|\r\nE651\r\nlevel in safety\r\ndistance - risk\r\nof overspill\r\n"
                     "|de|\r\nE651\r\nSicherheitsabst.\r\nerreicht\r\nÜberfüllgefahr\r\n"
                     "|fr|\r\nE651\r\ndistance de sécurité\r\natteinte\r\ndanger débord.\r\n"
                     "|it|\r\nE651\r\nRaggiunta distanza\r\ndi sicurezza\r\nPericolo tracim\r\n",
     .status = {7, 8}},
    {.mask = 0x20,  // W681
     .description = "|en|\r\nW681\r\ncurrent ch1 out\r\nof range\r\n\r\n"
                     "|de|\r\nW681\r\nStrom Ch1 ausserhalb\r\ndes Messbereichs\r\n\r\n"
                     "|fr|\r\nW681\r\ncourant voie\r\nhors gamme\r\n\r\n"
                     "|it|\r\nW681\r\nusc. corr. C1\r\nfuori range\r\n\r\n",
     .status = {7, 8}},
    {.mask = 0x40,  // W512
     .description = "|en|\r\nW512\r\nrecording of mapping\r\nplease wait\r\n\r\n"
                     "|de|\r\nW512\r\nAufnahme\r\nAusblendung - warten\r\n\r\n"
                     "|fr|\r\nW512\r\nsuppressionen cours\r\nattendre\r\n\r\n"
                     "|it|\r\nW512\r\nregistr. mappatura\r\nin corso-attendere\r\n\r\n",
     .status = {7, 8}},
    {.mask = 0x80,  // W511
     .description = "|en|\r\nW511\r\nno factory calibration ch1\r\n\r\n"
                     "|de|\r\nW511\r\nkein Werksabgl.\r\nvorhanden K1\r\n\r\n"
                     "|fr|\r\nW511\r\npas de réglage usine\r\ndisponible voie 1\r\n\r\n"
                     "|it|\r\nW511\r\nassenza calibr. di\r\nfabbrica C1\r\n\r\n",
     .status = {0, 10}},
};

// Fourth status byte. The five low bits hold warnings with status {7, 8}; the three high bits have
// an empty description and status {15}, like bit 0x01 of the first specific byte.
constexpr Bit kXmtrSpecificStatus3[] = {
    {.mask = 0x01,  // W611
     .description = "|en|\r\nW611\r\nless than 2 linearisation points\r\nfor channel 1\r\n"
                     "|de|\r\nW611\r\nLinearisierungspkt.\r\nAnzahl <2 (K1)\r\n\r\n"
                     "|fr|\r\nW611\r\nlinéarisation voie 1\r\nmoins de 2 points\r\n\r\n"
                     "|it|\r\nW611\r\nN° punti linearizz.\r\nminori di 2 (C1)\r\n\r\n",
     .status = {7, 8}},
    {.mask = 0x02,  // W601
     .description = "|en|\r\nW601\r\nlinearisation ch1\r\ncurve not monotone\r\n\r\n"
                     "|de|\r\nW601\r\nLinearisierung K1\r\nKurve nicht monoton\r\n\r\n"
                     "|fr|\r\nW601\r\nlinéarisation voie 1\r\ncourbe non monotone\r\n\r\n"
                     "|it|\r\nW601\r\nLinearizzazione C1\r\ncurva non monotona\r\n\r\n",
     .status = {7, 8}},
    {.mask = 0x04,  // W621
     .description = "|en|\r\nW621\r\nsimulation ch. 1\r\non\r\n\r\n"
                     "|de|\r\nW621\r\nSimulation K1\r\neingeschaltet\r\n\r\n"
                     "|fr|\r\nW621\r\nsimulation voie 1\r\nactive\r\n\r\n"
                     "|it|\r\nW621\r\nSimulazione C1\r\nattiva\r\n\r\n",
     .status = {7, 8}},
    {.mask = 0x08,  // W103
     .description = "|en|\r\nW103\r\ninitialising -\r\nplease wait\r\n\r\n"
                     "|de|\r\nW103\r\nInitialisierung -\r\nbitte warten\r\n\r\n"
                     "|fr|\r\nW103\r\ninitialisation\r\nen cours-attendre\r\n\r\n"
                     "|it|\r\nW103\r\ninizializzazione\r\nin corso-attendere\r\n\r\n",
     .status = {7, 8}},
    {.mask = 0x10,  // W153
     .description = "|en|\r\nW153\r\ninitialising -\r\nplease wait\r\n\r\n"
                     "|de|\r\nW153\r\nInitialisierung -\r\nbitte warten\r\n\r\n"
                     "|fr|\r\nW153\r\ninitialisation\r\nen cours-attendre\r\n\r\n"
                     "|it|\r\nW153\r\ninizializzazione\r\nin corso-attendere\r\n\r\n",
     .status = {7, 8}},
    {.mask = 0x20, .description = "", .status = {15}},
    {.mask = 0x40, .description = "", .status = {15}},
    {.mask = 0x80, .description = "", .status = {15}},
};

// ---- Variables, in registration order ----

// A code table: no label, no handling, local, an enumeration of one byte.
constexpr Type CodeTable(std::span<const Enum> entries) {
  // The span refers to an array at namespace scope, so the code tables stay valid for as long as
  // the catalogue is used. With size 1 a code must fit in one byte; the largest value in these
  // tables is 254.
  return {.code = Code::Enum, .size = 1, .enums = entries};
}

// Positions 5 to 57 are contiguous: code tables at 5 to 20, status and identity at 21 to 48, range
// and sensor values at 49 to 57. Rows without .handling, such as response_code, comm_status and
// the code tables, keep the host's read/write state. tag, message, descriptor and date take their
// handling from a rule; polling_address and the burst rows are write-only. String sizes are 8, 32
// and 16 characters, and date and device_id use three bytes.
constexpr Entry kHart[] = {
    // Code tables
    {.name = "unique_device_type_code", .position = 5, .classes = {12}, .type = CodeTable(kUniqueDeviceTypeCode)},
    {.name = "rosemount_model_code", .position = 6, .classes = {12}, .type = CodeTable(kRosemountModelCode)},
    {.name = "rosemount_analytical_model_code", .position = 7, .classes = {12},
     .type = CodeTable(kRosemountAnalyticalModelCode)},
    {.name = "kayray_model_code", .position = 8, .classes = {12}, .type = CodeTable(kKayrayModelCode)},
    {.name = "micro_motion_model_code", .position = 9, .classes = {12}, .type = CodeTable(kMicroMotionModelCode)},
    {.name = "units_code", .position = 10, .classes = {12}, .type = CodeTable(kUnitsCode)},
    {.name = "transfer_function_code", .position = 11, .classes = {12}, .type = CodeTable(kTransferFunctionCode)},
    {.name = "material_code", .position = 12, .classes = {12}, .type = CodeTable(kMaterialCode)},
    {.name = "alarm_selection_code", .position = 13, .classes = {12}, .type = CodeTable(kAlarmSelectionCode)},
    {.name = "write_protect_code", .position = 14, .classes = {12}, .type = CodeTable(kWriteProtectCode)},
    {.name = "company_identification_code", .position = 15, .classes = {12},
     .type = CodeTable(kCompanyIdentificationCode)},
    {.name = "burst_mode_control_code", .position = 16, .classes = {12}, .type = CodeTable(kBurstModeControlCode)},
    {.name = "physical_signaling_codes", .position = 17, .classes = {12}, .type = CodeTable(kPhysicalSignalingCodes)},
    {.name = "flag_assignment", .position = 18, .classes = {12}, .type = CodeTable(kFlagAssignment)},
    {.name = "operating_mode_code", .position = 19, .classes = {12}, .type = CodeTable(kOperatingModeCode)},
    {.name = "analog_output_numbers_code", .position = 20, .classes = {12},
     .type = CodeTable(kAnalogOutputNumbersCode)},

    // Status and identity
    {.name = "response_code", .position = 21,
     .help = "Command Specific Response Code- Indicates the result of the last command the Field Device executed. "
             "The meaning of each code depends on the command.",
     .classes = {7, 10},
     .type = {.code = Code::Enum, .size = 1, .enums = kResponseCode}},
    {.name = "comm_status", .position = 22,
     .help = "Communications Error Summary- Summarizes the communication errors the Field Device detected in the "
             "last message it received.",
     .classes = {7, 9, 10},
     .type = {.code = Code::BitEnum, .size = 1, .bits = kCommStatus}},
    {.name = "device_status", .position = 23,
     .label = "Device status|de|Gerätestatus",
     .help = "Field Device Status- Summarizes the state of the Field Device: variables out of limits, saturated or "
             "fixed analog output, further status available, resets, configuration changes and malfunctions.",
     .classes = {7, 9, 10},
     .handling = kReadOnly,
     .type = {.code = Code::BitEnum, .size = 1, .bits = kDeviceStatus}},
    {.name = "manufacturer_id", .position = 24,
     .label = "Manufacturer|fr|Fabricant|de|Hersteller|kt|me-ka-",
     .help = "Manufacturer Identification Code- Identifies the manufacturer of the Field Device.",
     .classes = {7},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kManufacturerId}},
    {.name = "device_type", .position = 25,
     .label = "Model|fr|Type d'instrument|de|Gerätetyp|kt|moderu",
     .help = "Model- Identifies the type of the Field Device. Together with the Manufacturer Identification it "
             "selects the description of the Field Device.",
     .classes = {7},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kDeviceType},
     .post_read = {"set__VLK__DTM_is_online", "post_read_device_type"}},
    {.name = "request_preambles", .position = 26,
     .label = "Num req preams|fr|Nbr préamb requis|de|Anz.ben.Einleit.|kt|puriannburusuu",
     .help = "Number of Request Preambles- The number of preamble characters the Field Device requires at the start "
             "of every request.",
     .classes = {7},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 1, .min = 2, .max = 20}},
    {.name = "universal_revision", .position = 27,
     .label = "Universal rev|fr|Indice universel|de|Universal Rev.|kt|yuniba-saru rebizyonn",
     .help = "Universal Revision- Revision of the universal command set the Field Device implements.",
     .classes = {7},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 1, .max = 253}},
    {.name = "transmitter_revision", .position = 28,
     .label = "Fld dev rev|fr|Indice instrument|de|Feldgeräte Rev.|kt|fwi-rudodebaisu rebizyonn",
     .help = "Field Device Revision- Revision of the device-specific command set the Field Device implements.",
     .classes = {7},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 1, .min = 1, .max = 1}},
    {.name = "software_revision", .position = 29,
     .label = "Software rev|fr|Indice logiciel|de|Software Rev.|kt|sohutowhea rebizyonn",
     .help = "Field Device Software Revision- Revision of the software of the Field Device.",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 1, .max = 253}},
    {.name = "hardware_revision", .position = 30,
     .label = "Hardware rev|fr|Indice matériel|de|Hardware Rev.|kt|ha-dowhea rebizyonn",
     .help = "Hardware Revision- Revision of the electronics hardware of the Field Device.",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 1}},
    {.name = "physical_signaling_code", .position = 31,
     .label = "Physicl signl code|fr|Code signal phys|de|Code phys.Sign.|kt|fwizikaru sigunaru ko-do",
     .help = "Physical Signaling Code- Identifies the physical layer over which the Field Device communicates.",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kPhysicalSignalingCode}},
    {.name = "device_flags", .position = 32,
     .label = "Dev flags|fr|Fanions instrument|de|Gerätekennzeichen|kt|debaisu sirusi",
     .help = "Field Device Flags- Indicate special capabilities and requirements of the Field Device.",
     .classes = {7},
     .handling = kReadOnly,
     .type = {.code = Code::BitEnum, .size = 1, .bits = kDeviceFlags}},
    {.name = "device_id", .position = 33,
     .label = "Dev id|fr|Id instrument|de|Gerätebezeichnung|kt|debaisu .b.ID.e.",
     .help = "Field Device Identification- Uniquely identifies the Field Device when combined with the Manufacturer "
             "Identification and Device Type. Therefore, this variable cannot be modified by the Host user.",
     .classes = {7},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 3}},
    {.name = "polling_address", .position = 34,
     .label = "Poll addr|fr|Adresse|de|Aufrufadresse|kt|po-ru adoresu",
     .help = "Polling Address- Address by which the Host addresses the Field Device on a multidrop network. "
             "Address 0 is used by a single Field Device whose analog output carries the Primary Variable.",
     .classes = {7},
     .handling = kWriteOnly,
     .type = {.code = Code::Unsigned, .size = 1, .max = 15}},
    {.name = "tag", .position = 35,
     .label = "|en|tag no.|de|Messstelle|fr|N° Repère|it|Tag n°",
     .help = "Tag- Text that is associated with the Field Device installation. This text can be used by the user "
             "in any way.",
     .classes = {8},
     .handling = &rules::UserLevelUnlessOverspillProtected,
     .type = {.code = Code::String, .size = 8}},
    {.name = "message", .position = 36,
     .label = "Message|fr|Message|de|Nachricht|kt|meltuse-zi",
     .help = "Message- Text that is associated with the Field Device. This text can be used by the user in any "
             "way.",
     .classes = {8},
     .handling = &rules::UserLevelUnlessOverspillProtected,
     .type = {.code = Code::String, .size = 32}},
    {.name = "descriptor", .position = 37,
     .label = "Descriptor|fr|Descripteur|de|Beschreibung|kt|kizyutu",
     .help = "Descriptor- Text that is associated with the Field Device. This text can be used by the user in any "
             "way.",
     .classes = {8},
     .handling = &rules::UserLevelUnlessOverspillProtected,
     .type = {.code = Code::String, .size = 16}},
    {.name = "date", .position = 38,
     .label = "Date|fr|Date|de|Datum|kt|hiduke",
     .help = "Date- Gregorian calendar date that is stored in the Field Device. This date can be used by the user "
             "in any way.",
     .classes = {8},
     .handling = &rules::UserLevelUnlessOverspillProtected,
     .type = {.code = Code::Date, .size = 3}},
    {.name = "write_protect", .position = 39,
     .label = "Write protect|fr|Protect en écrit|de|Schreibgeschützt|kt|kakikomikinnsi",
     .help = "Write Protect Mode- Indicates whether the variables of the Field Device can be written by the Host.",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kWriteProtect}},
    {.name = "private_label_distributor", .position = 40,
     .label = "Distributor|fr|Distributeur|de|Vertreiber|kt|dhisutoribyu-ta-",
     .help = "Private Label Distributor- Identifies the company that distributes the Field Device.",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kPrivateLabelDistributor}},
    {.name = "final_assembly_number", .position = 41,
     .label = "Final asmbly num|fr|Numéro ens final|de|Werknummer|kt|seizoubanngou",
     .help = "Final Assembly Number- Number that identifies the final assembly of the Field Device.",
     .classes = {8},
     .type = {.code = Code::Unsigned, .size = 3, .display = "6u", .edit = "6u"}},
    {.name = "xmtr_specific_status_0", .position = 42,
     .label = "Status group 1|fr|Groupe états 1|de|Zustandsgruppe 1|kt|sute-tasu guru-pu1",
     .help = "Field Device Specific Status Byte 1- Alarms of the electronics that the Field Device reports.",
     .classes = {8, 9, 10},
     .handling = kReadOnly,
     .type = {.code = Code::BitEnum, .size = 1, .bits = kXmtrSpecificStatus0}},
    {.name = "xmtr_specific_status_1", .position = 43,
     .label = "Status group 2|fr|Groupe états 2|de|Zustandsgruppe 2|kt|sute-tasu guru-pu2",
     .help = "Field Device Specific Status Byte 2- Alarms of the electronics, the sensor, the power supply and the "
             "download, and the loss of the echo.",
     .classes = {8, 9, 10},
     .handling = kReadOnly,
     .type = {.code = Code::BitEnum, .size = 1, .bits = kXmtrSpecificStatus1}},
    {.name = "xmtr_specific_status_2", .position = 44,
     .label = "Status group 3|fr|Groupe états 3|de|Zustandsgruppe 3|kt|sute-tasu guru-pu3",
     .help = "Field Device Specific Status Byte 3- Alarms and warnings of the linearisation, the safety distance, "
             "the custody switch, the current output, the mapping and the factory calibration.",
     .classes = {8, 9, 10},
     .handling = kReadOnly,
     .type = {.code = Code::BitEnum, .size = 1, .bits = kXmtrSpecificStatus2}},
    {.name = "xmtr_specific_status_3", .position = 45,
     .label = "Status group 4|fr|Groupe états 4|de|Zustandsgruppe 4|kt|sute-tasu guru-pu4",
     .help = "Field Device Specific Status Byte 4- Warnings of the linearisation, the simulation and the "
             "initialisation.",
     .classes = {8, 9, 10},
     .handling = kReadOnly,
     .type = {.code = Code::BitEnum, .size = 1, .bits = kXmtrSpecificStatus3}},
    {.name = "response_preambles", .position = 46,
     .label = "Num resp preams|fr|Nbre préamb req|de|Anz.Antw.Einl.|kt|puriannburusuu",
     .help = "Number of Response Preambles- The number of preamble characters the Field Device sends at the start "
             "of every response.",
     .classes = {7},
     .handling = kWriteOnly,
     .type = {.code = Code::Unsigned, .size = 1}},
    {.name = "burst_command_number", .position = 47,
     .label = "Burst option|fr|Option rafale|de|Burst-Option|kt|ba-suto opusyonn",
     .help = "Burst Option- The command whose response the Field Device sends repeatedly while it is in burst mode.",
     .classes = {7},
     .handling = kWriteOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kBurstCommandNumber}},
    {.name = "burst_mode_select", .position = 48,
     .label = "Burst mode|fr|Mode rafale|de|Burst-Betriebsart|kt|ba-sutomo-do",
     .help = "Burst Mode Select- Switches the burst mode of the Field Device on or off.",
     .classes = {7},
     .handling = kWriteOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kBurstModeSelect}},

    // Values of the primary variable's range and sensor
    {.name = "percent_range", .position = 49,
     .label = "PERCENT RANGE",
     .classes = {8},
     .handling = kReadOnly,
     .unit = "%",
     .type = {.code = Code::Float, .display = "6.1f"}},
    {.name = "output_transfer_function", .position = 50,
     .label = "Xfer fnctn|fr|Fonct tr|de|Uebertr.funkt.|kt|dennsou taipu",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kOutputTransferFunction}},
    {.name = "sensor_minimum_span", .position = 51,
     .label = "MIN. SPAN",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "6.1f"}},
    {.name = "sensor_lower_limit", .position = 52,
     .label = "LOW SENSOR LIMIT",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = ".4f"}},
    {.name = "sensor_upper_limit", .position = 53,
     .label = "HIGH SENSOR LIMIT",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = ".4f"}},
    {.name = "sensor_serial_number", .position = 54,
     .label = "SERIAL-NO. SENS.",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 3, .display = "7u"}},
    {.name = "format", .position = 55,
     .label = "FORMAT",
     .classes = {0},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 1, .display = "01u", .min = 0, .max = 4}},
    {.name = "nul_unit", .position = 56,
     .label = "NUL_UNIT",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kNulUnit}},
    {.name = "dummy_float", .position = 57,
     .label = "DUMMY_FLOAT",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Float}},
};

// clang-format on

}  // namespace

// Returns a span over the constant array; its rows live for the whole program, so the pointers
// kept by EntryAt's table stay valid.
std::span<const Entry> HartEntries() { return kHart; }

}  // namespace vlk::variables
