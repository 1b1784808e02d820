// Catalogue: what the device measures and reports, its diagnostics, the
// echo-processing and current-adjustment parameters of the service level,
// the debug access variables, and identification data.
#include <array>

#include "variables/catalogue.h"
#include "variables/enumerations.h"

namespace vlk::variables {
namespace {

// clang-format off

// ---- Present and previous error ----

// No error, then every alarm (A), error (E) and warning (W) code of the
// status bytes. Each description holds, per language, the code, a space, a
// line break and the text lines of that code, each followed by a line break.
constexpr std::array<Enum, 27> kErrors = {{
    {0, "|en|\r\n \r\n \r\n|de|\r\n \r\n \r\n |fr|\r\n \r\n \r\n |it|\r\n \r\n \r\n "},
    {111,  // A111
     "|en|A111 \r\nelectronics defect\r\n\r\n\r\n"
     "|de|A111 \r\nElektronik defekt\r\n\r\n\r\n"
     "|fr|A111 \r\ndéfaut électronique\r\n\r\n\r\n"
     "|it|A111 \r\nGuasto elettron.\r\n\r\n\r\n"},
    {113,  // A113
     "|en|A113 \r\nelectronics defect\r\n\r\n\r\n"
     "|de|A113 \r\nElektronik defekt\r\n\r\n\r\n"
     "|fr|A113 \r\ndéfaut électronique\r\n\r\n\r\n"
     "|it|A113 \r\nGuasto elettron.\r\n\r\n\r\n"},
    {114,  // A114
     "|en|A114 \r\nelectronics defect\r\n\r\n\r\n"
     "|de|A114 \r\nElektronik defekt\r\n\r\n\r\n"
     "|fr|A114 \r\ndéfaut électronique\r\n\r\n\r\n"
     "|it|A114 \r\nGuasto elettron.\r\n\r\n\r\n"},
    {164,  // A164
     "|en|A164 \r\nelectronics defect\r\n\r\n\r\n"
     "|de|A164 \r\nElektronik defekt\r\n\r\n\r\n"
     "|fr|A164 \r\ndéfaut électronique\r\n\r\n\r\n"
     "|it|A164 \r\nGuasto elettron.\r\n\r\n\r\n"},
    {102,  // A102
     "|en|A102 \r\nchecksum error\r\ngeneral reset & new\r\ncalibr.required\r\n"
     "|de|A102 \r\nPrüfsummenfehler\r\nTotalreset & Neu-\r\nabgl. erfordert\r\n"
     "|fr|A102 \r\nerreur somme test\r\nreset général\r\nnouvel étalonn.\r\n"
     "|it|A102 \r\nerrore check sum\r\nripristino totale\r\nnuova calibraz.\r\n"},
    {121,  // A121
     "|en|A121 \r\nelectronics defect\r\n\r\n\r\n"
     "|de|A121 \r\nElektronik defekt\r\n\r\n\r\n"
     "|fr|A121 \r\ndéfaut électronique\r\n\r\n\r\n"
     "|it|A121 \r\nGuasto elettron.\r\n\r\n\r\n"},
    {171,  // A171
     "|en|A171 \r\nelectronics defect\r\n\r\n\r\n"
     "|de|A171 \r\nElektronik defekt\r\n\r\n\r\n"
     "|fr|A171 \r\ndéfaut électronique\r\n\r\n\r\n"
     "|it|A171 \r\nGuasto elettron.\r\n\r\n\r\n"},
    {110,  // A110
     "|en|A110 \r\nchecksum error\r\ngeneral reset & new\r\ncalibr.required\r\n"
     "|de|A110 \r\nPrüfsummenfehler\r\nTotalreset & Neu-\r\nabgl. nötig\r\n"
     "|fr|A110 \r\nerreur somme test\r\nreset général\r\nnouvel étalonn.\r\n"
     "|it|A110 \r\nerrore di check sum\r\nriprist. totale\r\nnuova calibr.\r\n"},
    {160,  // A160
     "|en|A160 \r\nchecksum error\r\ngeneral reset & new\r\ncalibr.required\r\n"
     "|de|A160 \r\nPrüfsummenfehler\r\nTotalreset & Neu-\r\nabgl. erfordert\r\n"
     "|fr|A160 \r\nerreur somme test\r\nreset général\r\nnouvel étalonn.\r\n"
     "|it|A160 \r\nerrore check sum\r\nripristino totale\r\nnuova calibraz.\r\n"},
    {155,  // A155
     "|en|A155 \r\nelectronics defect\r\n\r\n\r\n"
     "|de|A155 \r\nElektronik defekt\r\n\r\n\r\n"
     "|fr|A155 \r\ndéfaut électronique\r\n\r\n\r\n"
     "|it|A155 \r\nGuasto elettron.\r\n\r\n\r\n"},
    {231,  // A231
     "|en|A231 \r\nsensor 1 defect\r\ncheck connection\r\n\r\n"
     "|de|A231 \r\nSensor 1 defekt\r\nPrüfe Verbindung\r\n\r\n"
     "|fr|A231 \r\ndéfaut sonde 1\r\nvérifier connexion\r\n\r\n"
     "|it|A231 \r\nSens.1 guasto\r\ncontroll. conness.\r\n\r\n"},
    {115,  // A115
     "|en|A115 \r\nfault power supply\r\n\r\n\r\n"
     "|de|A115 \r\nFehler Energievers.\r\n\r\n\r\n"
     "|fr|A115 \r\ndéfaut alimentation\r\n\r\n\r\n"
     "|it|A115 \r\nerrore alimentazione\r\n\r\n\r\n"},
    {106,  // A106
     "|en|A106 \r\ndownloading\r\nplease wait\r\n\r\n"
     "|de|A106 \r\nDownload läuft -\r\nbitte warten\r\n\r\n"
     "|fr|A106 \r\ndownload\r\nen cours-attendre\r\n\r\n"
     "|it|A106 \r\ndownload\r\nin corso-attendere\r\n\r\n"},
    {116,  // A116
     "|en|A116 \r\ndownload error\r\nrepeat download\r\n\r\n"
     "|de|A116 \r\nDownloadfehler\r\nDownload wiederholen\r\n\r\n"
     "|fr|A116 \r\nerreur download\r\nrépéter download\r\n\r\n"
     "|it|A116 \r\nErrore download\r\nripetere download\r\n\r\n"},
    {641,  // E641
     "|en|E641 \r\nno usable echo\r\nchannel 1\r\ncheck calibr.\r\n"
     "|de|E641 \r\nkein auswertbares\r\nEcho K1\r\nAbgleich prüfen\r\n"
     "|fr|E641 \r\npas d'écho évaluable\r\nen voie 1\r\nvérifier calib.\r\n"
     "|it|E641 \r\nmancanza eco per\r\nelabor. C1\r\ncontroll. cali.\r\n"},
    {671,  // A671
     "|en|A671 \r\nlinearisation ch1\r\nnot complete,\r\nnot usable\r\n"
     "|de|A671 \r\nLinearisation Ch1\r\nnicht vollständig,\r\nunbrauchbar\r\n"
     "|fr|A671 \r\nlinéaristion voie\r\nincomplète,\r\ninutilisable\r\n"
     "|it|A671 \r\nlinearizzaz. C1\r\nnon completa,\r\nnon utilizzabile\r\n"},
    {651,  // E651
     "|en|E651 \r\nlevel in safety\r\ndistance - risk\r\nof overspill\r\n"
     "|de|E651 \r\nSicherheitsabst.\r\nerreicht\r\nÜberfüllgefahr\r\n"
     "|fr|E651 \r\ndistance de sécurité\r\natteinte\r\ndanger débord.\r\n"
     "|it|E651 \r\nRaggiunta distanza\r\ndi sicurezza\r\nPericolo tracim\r\n"},
    {270,  // A270
     "|en|A270 \r\ncustody switch undef\r\ncheck position\r\n\r\n"
     "|de|A270 \r\nSchalter undefiniert\r\nüberprüfe Position\r\n\r\n"
     "|fr|A270 \r\ncommutateur indéfini\r\nvérifier position\r\n\r\n"
     "|it|A270 \r\nInterr. non def.\r\ncontr. posizione\r\n\r\n"},
    {681,  // W681
     "|en|W681 \r\ncurrent ch1 out\r\nof range\r\n\r\n"
     "|de|W681 \r\nStrom Ch1 ausserhalb\r\ndes Messbereichs\r\n\r\n"
     "|fr|W681 \r\ncourant voie\r\nhors gamme\r\n\r\n"
     "|it|W681 \r\nusc. corr. C1\r\nfuori range\r\n\r\n"},
    {512,  // W512
     "|en|W512 \r\nrecording of mapping\r\nplease wait\r\n\r\n"
     "|de|W512 \r\nAufnahme\r\nAusblendung - warten\r\n\r\n"
     "|fr|W512 \r\nsuppressionen cours\r\nattendre\r\n\r\n"
     "|it|W512 \r\nregistr. mappatura\r\nin corso-attendere\r\n\r\n"},
    {511,  // W511
     "|en|W511 \r\nno factory calibration ch1\r\n\r\n"
     "|de|W511 \r\nkein Werksabgl.\r\nvorhanden K1\r\n\r\n"
     "|fr|W511 \r\npas de réglage usine\r\ndisponible voie 1\r\n\r\n"
     "|it|W511 \r\nassenza calibr. di\r\nfabbrica C1\r\n\r\n"},
    {611,  // W611
     "|en|W611 \r\nless than 2 linearisation points\r\nfor channel 1\r\n"
     "|de|W611 \r\nLinearisierungspkt.\r\nAnzahl <2 (K1)\r\n\r\n"
     "|fr|W611 \r\nlinéarisation voie 1\r\nmoins de 2 points\r\n\r\n"
     "|it|W611 \r\nN° punti linearizz.\r\nminori di 2 (C1)\r\n\r\n"},
    {601,  // W601
     "|en|W601 \r\nlinearisation ch1\r\ncurve not monotone\r\n\r\n"
     "|de|W601 \r\nLinearisierung K1\r\nKurve nicht monoton\r\n\r\n"
     "|fr|W601 \r\nlinéarisation voie 1\r\ncourbe non monotone\r\n\r\n"
     "|it|W601 \r\nLinearizzazione C1\r\ncurva non monotona\r\n\r\n"},
    {621,  // W621
     "|en|W621 \r\nsimulation ch. 1\r\non\r\n\r\n"
     "|de|W621 \r\nSimulation K1\r\neingeschaltet\r\n\r\n"
     "|fr|W621 \r\nsimulation voie 1\r\nactive\r\n\r\n"
     "|it|W621 \r\nSimulazione C1\r\nattiva\r\n\r\n"},
    {103,  // W103
     "|en|W103 \r\ninitialising -\r\nplease wait\r\n\r\n"
     "|de|W103 \r\nInitialisierung -\r\nbitte warten\r\n\r\n"
     "|fr|W103 \r\ninitialisation\r\nen cours-attendre\r\n\r\n"
     "|it|W103 \r\ninizializzazione\r\nin corso-attendere\r\n\r\n"},
    {153,  // W153
     "|en|W153 \r\ninitialising -\r\nplease wait\r\n\r\n"
     "|de|W153 \r\nInitialisierung -\r\nbitte warten\r\n\r\n"
     "|fr|W153 \r\ninitialisation\r\nen cours-attendre\r\n\r\n"
     "|it|W153 \r\ninizializzazione\r\nin corso-attendere\r\n\r\n"},
}};

// The diagnostic copy names the error-free state.
constexpr std::array<Enum, 27> kErrorsDiagnostic = [] {
  // The lambda runs at compile time because kErrorsDiagnostic is constexpr. Copying kErrors by
  // value gives a second array of 27 Enum entries, so the change below touches only this copy.
  // ActualError and LastError keep the blank text for code 0, and ActualError_DIAGNOSTIC gets the
  // replaced one. Codes and order stay the same as in kErrors, so a raw value such as 641 finds
  // the same entry and text in both tables. An edit to any entry of kErrors therefore reaches this
  // copy as well, except for entry 0.
  auto errors = kErrors;
  // Index 0 is used because kErrors lists code 0 first. If a row were inserted ahead of it, this
  // line would overwrite a real error's text instead. The new text has no code prefix and no
  // line-break padding, unlike every other description in the table. For value 0,
  // ActualError_DIAGNOSTIC therefore carries "SYSTEM OK" (or "SISTEMA OK" under the it tag), while
  // ActualError and LastError carry only spaces and line breaks. Only the description field is
  // replaced; the code stays 0.
  errors[0].description = "|en|SYSTEM OK|de|SYSTEM OK|fr|SYSTEM OK|it|SISTEMA OK";
  return errors;
}();

// ---- Enumerations of one variable each ----

constexpr Enum kHfModules[] = {
    {0, "|en|µP III.4"},
};

// Texts for the read-only CustodyMode row, whose device value is 1 byte. Its codes 0 to 2 follow
// one another, so each code also equals its index here. The element count comes from the
// initializer list, so adding a row needs no size change anywhere. Unlike the tables that follow,
// each entry carries all four language tags. Reading CustodyMode also names the post-read hook
// ActualizeAccessCode, so a change of this value is followed by that hook.
constexpr Enum kCustodyModes[] = {
    {0, "|en|inactive|de|inaktiv|fr|Inactif|it|inattivato"},
    {1, "|en|active pos.|de|aktiv positiv|fr|actif positif|it|attivato pos."},
    {2, "|en|active neg.|de|aktiv negativ|fr|actif négatif|it|attivato neg."},
};

// Choices for the AntennaType row, which can be written at service level and is stored in 1 byte.
// Only English texts are given, so the same words appear for every language. The numbers are the
// values held in the device, not positions to be renumbered. Inserting a type between existing
// lines changes nothing for codes 0 to 3, but altering a number changes which device value a text
// is shown for.
constexpr Enum kAntennaTypes[] = {
    {0, "|en|rod aerial"},
    {1, "|en|horn aerial"},
    {2, "|en|dish antenna"},
    {3, "|en|planar antenna"},
};

// Choices for EdgeDetectionMode, a 1-byte value writable at service level. The three codes 0, 1
// and 2 are the values exchanged with the device, and the texts are English only. A device value
// outside 0 to 2 has no entry in this table. The row sits among the other echo-processing
// settings, such as EdgeParameter and the FEF values, that can be edited at the same level.
constexpr Enum kEdgeDetectionModes[] = {
    {0, "|en|front of echo"},
    {1, "|en|behind echo"},
    {2, "|en|middle of echo"},
};

// Texts for CheckDistance, a 1-byte value writable at user level that also names a post-read hook.
// The codes are not contiguous: after 0 to 3 comes 241, which sits at index 4. A value must
// therefore be found by matching its code, not by using it as an index; index 241 would be far
// outside these five entries. The value 241 still fits the 1-byte size, whose range is 0 to 255.
// Each entry carries all four language tags.
constexpr Enum kDistanceChecks[] = {
    {0, "|en|distance = ok|de|Distanz = ok|fr|Distance = ok|it|distanza = ok"},
    {1, "|en|dist.too small|de|Dist. zu klein|fr|Dis.trop petit|it|dist.trop.picc"},
    {2, "|en|dist. too big|de|Dist. zu gross|fr|Dis.trop grand|it|dist.trop.gran"},
    {3, "|en|dist. unknown|de|Dist.unbekannt|fr|Dist. inconnue|it|dist. sconosc."},
    {241, "|en|manual|de|manuell|fr|Manuelle|it|manuale"},
};

// The two states shown by the read-only ApplicationParameter row, stored in 1 byte. Code 0 stands
// for not modified and 1 for modified, in all four languages. Because the row is read-only, these
// texts only describe a value reported by the device; nothing in this catalogue lets a user pick
// one of them.
constexpr Enum kApplicationParameterStates[] = {
    {0, "|en|not modified|de|nicht geändert|fr|Non modifiée|it|non modificato"},
    {1, "|en|modified|de|geändert|fr|Modifiée|it|modificato"},
};

// Choices for WeightMode, whose label reads "FAC Mode", stored in 1 byte and writable at service
// level. The four codes run 0 to 3, and the rising variants take the odd codes 1 and 3. The texts
// are English only and keep the names as given. FacAdder and the FAC-related read-only amplitudes
// appear elsewhere in kMeasured and are separate rows with their own types.
constexpr Enum kWeightModes[] = {
    {0, "|en|FMC"},
    {1, "|en|FMC rising"},
    {2, "|en|FAC"},
    {3, "|en|FAC rising"},
};

// Choices for MergingEchoes, a 1-byte value writable at service level with codes 0 to 3. The rows
// MergingWindow, MergingEchoDist and MergingRatio follow it in kMeasured at positions 289 to 291.
// MergingRatio is limited to 0 to 100 and carries a percent unit. This table holds only the names;
// which of those settings each choice uses is not decided here.
constexpr Enum kEchoMergings[] = {
    {0, "|en|parablefit"},
    {1, "|en|merg. gravity"},
    {2, "|en|merging ratio"},
    {3, "|en|gravity center"},
};

// A 32-character text part of a logo; fifteen parts make one logo.
constexpr Entry LogoPart(std::string_view name, std::uint16_t position) {
  // Builds each logo row with designated initializers. Only name, position, classes, handling and
  // type are set; label, unit and the hook lists keep the defaults from Entry's declaration. As
  // required for designated initializers, the fields appear in the same order as in the literal
  // rows of kMeasured. Because the function is constexpr, its calls can sit inside the constexpr
  // kMeasured initializer. It is called 30 times with the consecutive positions 240 to 269: parts
  // 01 to 15 of each logo take 15 slots, so one logo holds 15 × 32 = 480 characters. Changing the
  // size or handling here changes all 30 rows at once.
  return {.name = name, .position = position,
          .classes = {8},
          .handling = kReadOnly,
          .type = {.code = Code::String, .size = 32}};
}

// ---- Rows, in registration order ----

constexpr Entry kMeasured[] = {
    {.name = "ActualError", .position = 58,
     .label = "|en|present error|de|aktueller Fehler|fr|Défaut actuel|it|errore attuale",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 2, .enums = kErrors}},
    {.name = "ActualError_DIAGNOSTIC", .position = 59,
     .label = "Device State|de|Gerätezustand|fr|Etat de l'appareil|it|Stato del dispositivo|sp|Estado del dispositivo",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 2, .enums = kErrorsDiagnostic}},
    {.name = "LastError", .position = 60,
     .label = "|en|previous error|de|letzter Fehler|fr|Dernier défaut|it|ultimo errore",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 2, .enums = kErrors}},
    {.name = "ProtSoftVersionString", .position = 61,
     .label = "|en|protocol+sw-no.|de|Protokoll+SW-Nr.|fr|Protoc. +n°sw|it|protocol.+sw ver",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::String, .size = 16}},
    {.name = "OperationCode_DIAGNOSTIC", .position = 70,
     .label = "|en|unlock parameter|de|Freigabecode|fr|Code opération|it|Modo operativo",
     .classes = {8},
     .handling = &rules::OverspillProtectionOff,
     .type = {.code = Code::Unsigned, .size = 2},
     .post_read = {"post_read_OperationCode_DIAGNOSTIC"}},
    {.name = "ProtSoftVersionNumber", .position = 73,
     .label = "|en|protocol+sw-no.|de|Protokoll+SW-Nr.|fr|Protoc. +n°sw|it|protocol.+sw ver",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Signed, .size = 2, .display = "4i", .edit = "4i"}},
    {.name = "DeviceNameNotEditable8", .position = 74,
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::String, .size = 8}},
    {.name = "DistanceUnit_DIAGNOSTIC", .position = 78,
     .label = "|en|distance unit|de|Längeneinheit|fr|Unité longueur|it|Unità distanza",
     .classes = {8},
     .handling = kWriteAtUser,
     .type = {.code = Code::Enum, .size = 1, .enums = kLengthUnits},
     .post_edit = {"m_CopyDeviceToLocal_DistanceUnit", "give_update_notice"},
     .post_read = {"m_CopyDeviceToLocal_DistanceUnit"}},
    {.name = "EchoQualitydB", .position = 85,
     .label = "|en|echo quality|de|Echoqualität|fr|Amplitude écho|it|Qualità eco",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|dB|de|dB|fr|dB|it|dB",
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u"}},
    {.name = "HFModulMM", .position = 86,
     .label = "|en|HF module",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kHfModules}},
    {.name = "CustodyMode", .position = 87,
     .label = "|en|custody mode|de|Zust. eichfähig|fr|Mode jaugeage|it|Modo fiscale",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kCustodyModes},
     .post_read = {"ActualizeAccessCode"}},
    {.name = "MeasuredDistance", .position = 89,
     .label = "|en|measured dist.|de|gemessene Dist.|fr|Distance mesurée|it|Distanza mis.",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f"}},
    {.name = "MeasuredLevel", .position = 93,
     .label = "|en|measured level|de|gemess. Füllst.|fr|Niveau mesuré|it|Livello mis.",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f"},
     .post_read = {"post_read_MeasuredLevel"}},
    {.name = "CurrentOutput", .position = 97,
     .label = "|en|output current|de|Ausgangsstrom|fr|Sortie courant|it|uscita corrente",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|mA|de|mA|fr|mA|it|mA",
     .type = {.code = Code::Float, .display = "4.2f", .edit = "4.2f"}},
    {.name = "MeasuredValue", .position = 103,
     .label = "|en|measured value|de|Messwert|fr|Valeur de mesure|it|Valore di misura",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = &rules::MeasuredValueFormat}},
    {.name = "DAAdjust4mA", .position = 107,
     .label = "|en|D/A adjust 4mA",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Unsigned, .size = 2, .display = "5u", .edit = "5u", .min = 0, .max = 65535}},
    {.name = "DaaIndex1", .position = 108,
     .label = "|en|debug index 1",
     .classes = {8, 9},
     .handling = kWriteAtDebug,
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "DaaIndex2", .position = 109,
     .label = "|en|debug index 2",
     .classes = {8, 9},
     .handling = kWriteAtDebug,
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "DisplayVersion", .position = 113,
     .label = "|en|display version",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::String, .size = 32}},
    {.name = "DaaRdWrValue", .position = 114,
     .label = "|en|debug value",
     .classes = {8, 9},
     .handling = kWriteAtDebug,
     .type = {.code = Code::Float, .display = "10.3f", .edit = "10.3f", .min = -10000000, .max = 10000000}},
    {.name = "AbsMaxMessDist", .position = 117,
     .label = "|en|max meas dist",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "EnvelopeEnergy", .position = 119,
     .label = "|en|envel. energy",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "6.1f", .edit = "6.1f"}},
    {.name = "CalcEdgeParameter", .position = 122,
     .label = "|en|pres. edge am",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|dB",
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u"}},
    {.name = "MamFilterLength", .position = 123,
     .label = "|en|MAM filt. length",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 1, .max = 32}},
    {.name = "MamFilterBorder", .position = 124,
     .label = "|en|MAM filt. border",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 15},
     .post_write = {"post_write_MamFilterBorder"}},
    {.name = "HystereseWidth", .position = 125,
     .label = "|en|hysterese width",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f", .min = 0, .max = 1000}},
    {.name = "FactoryTdt", .position = 128,
     .label = "|en|fact. map. valid",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Enum, .size = 1, .enums = kOffOnReset}},
    {.name = "SoftCustodyVersion", .position = 135,
     .label = "|en|software no.|de|Software Nr.|fr|N° software|it|Vers. Software",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 1, .display = "2u", .edit = "2u"}},
    {.name = "DAAdjust20mA", .position = 139,
     .label = "|en|D/A adjust 20mA",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Unsigned, .size = 2, .display = "5u", .edit = "5u", .min = 0, .max = 65535}},
    {.name = "ActualAmplitude", .position = 145,
     .label = "|en|pres. amplitude",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|dB",
     .type = {.code = Code::Signed, .size = 1, .display = "3i", .edit = "3i"}},
    {.name = "ErrorStateOfAlgorithm", .position = 147,
     .label = "|en|err. state alg.",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 4, .display = "9u", .edit = "9u"}},
    {.name = "StateOfAlgorithm", .position = 148,
     .label = "|en|state algorithm",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 4, .display = "9u", .edit = "9u"}},
    {.name = "UnfilteredDistance", .position = 149,
     .label = "|en|unfilt. distance",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.2f", .edit = "8.2f"}},
    {.name = "ActFirstEchoFactor", .position = 150,
     .label = "|en|present FEF",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|dB",
     .type = {.code = Code::Float, .display = "4.1f", .edit = "4.1f"}},
    {.name = "MappingAdder", .position = 151,
     .label = "|en|mapping adder",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|dB",
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "FacAdder", .position = 152,
     .label = "|en|FAC adder",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|dB",
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "FactoryMappingValid", .position = 153,
     .label = "|en|fact. map. valid",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kNotActiveActive}},
    {.name = "CustomerMappingValid", .position = 154,
     .label = "|en|cust. map. valid",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kNotActiveActive}},
    {.name = "EdgeParameter", .position = 155,
     .label = "|en|edge parameter",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|dB",
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "FirstEchoFactor", .position = 156,
     .label = "|en|first echo fact.",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|dB",
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "DishBottomDetection", .position = 157,
     .label = "|en|Tank Bottom Det.",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Enum, .size = 1, .enums = kOffOn}},
    {.name = "AmplLevelBottomDetection", .position = 158,
     .label = "|en|min. ampl. TBD",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|dB",
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "EchoLostRampUp", .position = 159,
     .label = "|en|max. fill. speed",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = 0, .max = 40000}},
    {.name = "EchoLostRampDown", .position = 160,
     .label = "|en|max. drain speed",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = 0, .max = 40000}},
    {.name = "UnfilteredDistanceRaw", .position = 161,
     .label = "|en|unfilt. dist.raw",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "PositionOfReferencePulse", .position = 162,
     .label = "|en|pos. ref. pulse",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "AmplOfReferencePulsedB", .position = 163,
     .label = "|en|ampl. ref. pulse",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|dB",
     .type = {.code = Code::Signed, .size = 1, .display = "3i", .edit = "3i"}},
    {.name = "ZeroDistance", .position = 164,
     .label = "|en|zero distance",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = 0, .max = 10000}},
    {.name = "MappingAverage", .position = 165,
     .label = "|en|mapping average",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "TriggerFailCounter", .position = 166,
     .label = "|en|trig. fail count",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 4, .display = "5u", .edit = "5u"}},
    {.name = "AntennaType", .position = 167,
     .label = "|en|antenna type",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Enum, .size = 1, .enums = kAntennaTypes}},
    {.name = "InactiveLength", .position = 168,
     .label = "|en|inactive length",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = -5000, .max = 5000}},
    {.name = "TotalLength", .position = 169,
     .label = "|en|total length",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = -5000, .max = 5000}},
    {.name = "FefThreshold", .position = 170,
     .label = "|en|FEF threshold",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|dB",
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "FefNearFactor", .position = 171,
     .label = "|en|FEF at near dist",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|dB",
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "FefDistanceNear", .position = 172,
     .label = "|en|FEF dist. near",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = 0, .max = &rules::AbsMaxMessDistMmInch}},
    {.name = "FefDistanceFar", .position = 173,
     .label = "|en|FEF dist. far",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = 0, .max = &rules::AbsMaxMessDistMmInch}},
    {.name = "FefEdge", .position = 174,
     .label = "|en|FEF edge",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|dB",
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "MinLevelBottomDetection", .position = 175,
     .label = "|en|max. level TBD",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = 0, .max = &rules::AbsMaxMessDistMmInch}},
    {.name = "LevelSpeed", .position = 176,
     .label = "|en|fill/drain speed",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "ActualMicroFactorHidden", .position = 177,
     .label = "|en|pres. micro fact",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "7.3f", .edit = "7.3f"}},
    {.name = "BuildNumber", .position = 178,
     .label = "|en|sw. vers. appl.",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 2, .display = "5u", .edit = "5u"}},
    {.name = "CalculatedCycleTime", .position = 179,
     .label = "|en|calc. cycle time",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|ms",
     .type = {.code = Code::Unsigned, .size = 2, .display = "5u", .edit = "5u"}},
    {.name = "EdgeDetectionMode", .position = 180,
     .label = "|en|edge detec. mode",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Enum, .size = 1, .enums = kEdgeDetectionModes}},
    {.name = "ElectronicTemperature", .position = 181,
     .label = "|en|temp. of electr.",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|°C",
     .type = {.code = Code::Float, .display = "3.1f", .edit = "3.1f"}},
    {.name = "EnvelopeVariance", .position = 182,
     .label = "|en|env. variance",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "SerialNumber", .position = 183,
     .label = "|en|serial no.|de|Seriennummer|fr|Numéro de série|it|Num. di serie",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::String, .size = 16}},
    {.name = "OrderCode", .position = 184,
     .label = "|en|order code",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::String, .size = 16}},
    {.name = "PlausibilityFunction", .position = 185,
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Enum, .size = 1, .enums = kOffOn}},
    {.name = "MaxDeltaPlausibilityFunc", .position = 186,
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f", .min = 0, .max = 5000}},
    {.name = "UpperAreaPlausibilityFunc", .position = 187,
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f", .min = 0, .max = 5000}},
    {.name = "ParamVersion", .position = 190,
     .label = "|en|para. vers. appl",
     .classes = {8},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 2, .display = "5u", .edit = "5u"}},
    {.name = "AmplitudeOverFAC", .position = 191,
     .label = "|en|ampl. over FAC",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|dB",
     .type = {.code = Code::Signed, .size = 1, .display = "3i", .edit = "3i"}},
    {.name = "AmplitudeOverSuppression", .position = 193,
     .label = "|en|ampl. over map.",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|dB",
     .type = {.code = Code::Signed, .size = 1, .display = "3i", .edit = "3i"}},
    {.name = "CheckDistance", .position = 194,
     .label = "|en|check distance|de|Distanz prüfen|fr|Vérifier dist.|it|Controll. dist.",
     .classes = {8, 9},
     .handling = kWriteAtUser,
     .type = {.code = Code::Enum, .size = 1, .enums = kDistanceChecks},
     .post_read = {"post_read_CheckDistance"}},
    {.name = "PresMapRange", .position = 195,
     .label = "|en|pres. map dist.|de|akt. Ausbl.dist.|fr|Dist.suppr. act.|it|dist. mappa att.",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"},
     .post_read = {"post_read_PresMapRange"}},
    {.name = "DeviceName", .position = 198,
     .label = "|en|device name",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::String, .size = 16}},
    {.name = "ApplicationParameter", .position = 199,
     .label = "|en|application par.|de|Anwendungsparam.|fr|Para. applicat.|it|par. applicaz.",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Enum, .size = 1, .enums = kApplicationParameterStates}},
    {.name = "RangeFactoryMap", .position = 200,
     .label = "|en|range fact. map",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "MaxEchoSN", .position = 202,
     .label = "|en|max.ampl.o.FAC",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|dB",
     .type = {.code = Code::Float, .display = "3.1f", .edit = "3.1f"}},
    {.name = "HkIndexPerMeter", .position = 206,
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "DigitsToDecibel", .position = 207,
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "ReferenceAmplitude", .position = 208,
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 2, .display = "4u", .edit = "4u"}},
    {.name = "UncompMeasuredDistance", .position = 209,
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "EditRangeMaxSampleDist", .position = 210,
     .label = "|en|max sample dist.",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "DeviceIDNumber", .position = 212,
     .label = "|en|device ID number",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Unsigned, .size = 4, .display = "9u", .edit = "9u", .min = 0, .max = 16777215}},
    {.name = "RefPulseFlankPosDiff", .position = 213,
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Signed, .size = 2, .display = "4i", .edit = "4i"}},
    {.name = "NormedOutputCurrent", .position = 215,
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|mA",
     .type = {.code = Code::Float, .display = "3.2f", .edit = "3.2f"}},
    {.name = "SawitzkiGolay", .position = 217,
     .label = "|en|Savitzky Golay",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f", .min = 0, .max = 5000}},
    {.name = "HkStatCountPos", .position = 218,
     .label = "|en|env. stat. up",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "HkStatCountNeg", .position = 219,
     .label = "|en|env. stat. down",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 255}},
    {.name = "FilterConstMin", .position = 236,
     .label = "|en|min. low pass",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|s",
     .type = {.code = Code::Float, .display = "7.1f", .edit = "7.1f", .min = 0, .max = 10000}},
    {.name = "FilterConstMax", .position = 237,
     .label = "|en|max. low pass",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|s",
     .type = {.code = Code::Float, .display = "7.1f", .edit = "7.1f", .min = 0, .max = 10000}},
    {.name = "InnovationFiltConstMax", .position = 238,
     .label = "|en|delta at min.",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = 0, .max = 10000}},
    {.name = "RefFailCounter", .position = 239,
     .label = "|en|ref. fail count",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Unsigned, .size = 4, .display = "5u", .edit = "5u"}},

    // Text parts of the two logos shown on the device display
    LogoPart("VendorLogoPart01", 240),
    LogoPart("VendorLogoPart02", 241),
    LogoPart("VendorLogoPart03", 242),
    LogoPart("VendorLogoPart04", 243),
    LogoPart("VendorLogoPart05", 244),
    LogoPart("VendorLogoPart06", 245),
    LogoPart("VendorLogoPart07", 246),
    LogoPart("VendorLogoPart08", 247),
    LogoPart("VendorLogoPart09", 248),
    LogoPart("VendorLogoPart10", 249),
    LogoPart("VendorLogoPart11", 250),
    LogoPart("VendorLogoPart12", 251),
    LogoPart("VendorLogoPart13", 252),
    LogoPart("VendorLogoPart14", 253),
    LogoPart("VendorLogoPart15", 254),
    LogoPart("CommunicationLogoPart01", 255),
    LogoPart("CommunicationLogoPart02", 256),
    LogoPart("CommunicationLogoPart03", 257),
    LogoPart("CommunicationLogoPart04", 258),
    LogoPart("CommunicationLogoPart05", 259),
    LogoPart("CommunicationLogoPart06", 260),
    LogoPart("CommunicationLogoPart07", 261),
    LogoPart("CommunicationLogoPart08", 262),
    LogoPart("CommunicationLogoPart09", 263),
    LogoPart("CommunicationLogoPart10", 264),
    LogoPart("CommunicationLogoPart11", 265),
    LogoPart("CommunicationLogoPart12", 266),
    LogoPart("CommunicationLogoPart13", 267),
    LogoPart("CommunicationLogoPart14", 268),
    LogoPart("CommunicationLogoPart15", 269),

    // The device's own copies of HART identification and burst values
    {.name = "HARTPrivateLabel", .position = 270,
     .classes = {8},
     .handling = kWriteAtUser,
     .type = {.code = Code::String, .size = 1}},
    {.name = "DeviceSerialNumber3", .position = 271,
     .classes = {8},
     .handling = kWriteAtUser,
     .type = {.code = Code::String, .size = 3}},
    {.name = "HARTDeviceTypeCode", .position = 272,
     .classes = {8},
     .handling = kWriteAtUser,
     .type = {.code = Code::String, .size = 3}},
    {.name = "HARTMessage", .position = 273,
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::String, .size = 32}},
    {.name = "HARTDescriptor", .position = 274,
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::String, .size = 16}},
    {.name = "HARTDate", .position = 275,
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::String, .size = 3}},
    {.name = "FinAssemblyNr", .position = 276,
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::String, .size = 3}},
    {.name = "HARTBurstCmd", .position = 277,
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Signed, .size = 1, .display = "1i", .edit = "1i", .min = 1, .max = 3}},
    {.name = "HARTBurstMode", .position = 278,
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Signed, .size = 1, .display = "1i", .edit = "1i", .min = 1, .max = 1}},
    {.name = "EchoFoundDelay", .position = 279,
     .label = "|en|echo found delay",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|s",
     .type = {.code = Code::Unsigned, .size = 2, .display = "5u", .edit = "5u", .min = 0, .max = 65535}},
    {.name = "EchoLostDelay", .position = 280,
     .label = "|en|echo lost delay",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|s",
     .type = {.code = Code::Unsigned, .size = 2, .display = "5u", .edit = "5u", .min = 0, .max = 65535}},
    {.name = "JumpDelayBase", .position = 281,
     .label = "|en|min. jump delay",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|s",
     .type = {.code = Code::Unsigned, .size = 2, .display = "5u", .edit = "5u", .min = 0, .max = 65535}},
    {.name = "JumpDelaySlope", .position = 282,
     .label = "|en|jump delay",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "6.3f", .edit = "6.3f", .min = 0, .max = 65.535}},
    {.name = "NoJumpWindowWith", .position = 283,
     .label = "|en|echo window",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = 0, .max = 10000}},
    {.name = "ClipDistanceToEmpty", .position = 284,
     .label = "|en|empty limiter",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Enum, .size = 1, .enums = kOffOn}},
    {.name = "WeightMode", .position = 285,
     .label = "|en|FAC Mode",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Enum, .size = 1, .enums = kWeightModes}},
    {.name = "PHYEditRngMaxSampleDist", .position = 286,
     .label = "|en|max sample dist.",
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f"}},
    {.name = "MergingEchoes", .position = 288,
     .label = "|en|merging echoes",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Enum, .size = 1, .enums = kEchoMergings}},
    {.name = "MergingWindow", .position = 289,
     .label = "|en|merging window",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = 0, .max = 20000}},
    {.name = "MergingEchoDist", .position = 290,
     .label = "|en|merg. echo dist",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = 0, .max = 10000}},
    {.name = "MergingRatio", .position = 291,
     .label = "|en|merging ratio",
     .classes = {8},
     .handling = kWriteAtService,
     .unit = "|en|%",
     .type = {.code = Code::Unsigned, .size = 1, .display = "3u", .edit = "3u", .min = 0, .max = 100}},
    {.name = "RangeTankBottomDetection", .position = 292,
     .label = "|en|range TBD",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "9.3f", .edit = "9.3f", .min = 0, .max = &rules::TankBottomRangeMax}},
    {.name = "DelayTimer", .position = 293,
     .label = "|en|delay timer",
     .classes = {1, 9},
     .handling = kReadOnly,
     .unit = "|en|s",
     .type = {.code = Code::Unsigned, .size = 2, .display = "5u", .edit = "5u"}},
    {.name = "ActEchoDistance", .position = 294,
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.2f", .edit = "8.2f"}},
    {.name = "ActWindowPos", .position = 297,
     .classes = {1, 9},
     .handling = kReadOnly,
     .type = {.code = Code::Float, .display = "8.2f", .edit = "8.2f"}},
    {.name = "EnvSmoothingDistance", .position = 298,
     .label = "|en|env. smoothing",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f", .min = 0, .max = 5000}},
    {.name = "MappingWidthDistance", .position = 299,
     .label = "|en|mapping scanrate",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f", .min = 0, .max = 9999}},
    {.name = "FACWidthDistance", .position = 300,
     .label = "|en|FAC scan rate",
     .classes = {8},
     .handling = kWriteAtService,
     .type = {.code = Code::Float, .display = "8.3f", .edit = "8.3f", .min = 0, .max = 9999}},
};

// clang-format on

}  // namespace

// Exposes kMeasured as a span without copying it. kMeasured has static storage, so the span stays
// valid for the whole run of the program. Entries come in the order written, with positions rising
// through the list but leaving gaps, for example 61 then 70, and 286 then 288. The index of an
// entry is therefore not its position: index 0 holds ActualError at position 58. The span is
// const, so callers can read rows but not change them.
std::span<const Entry> MeasuredEntries() { return kMeasured; }

}  // namespace vlk::variables
