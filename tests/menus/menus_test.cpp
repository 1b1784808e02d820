// Menus computed through the reference host: labels, entries, read-only flags,
// the conditions on OperationCode and PrintActivate with the reads they make,
// the connection menu's collection members, and the order of host calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "menus/catalogue.h"
#include "support/numeric.h"
#include "tests/menus/menu_reader.h"

namespace vlk::menus::testing {
namespace {

using Names = std::vector<std::string>;

// Kind codes compared against Item::kind, which EntriesOf fills from the reference's kind.
constexpr std::int32_t kVariable = 0;
constexpr std::int32_t kMenu = 2;
constexpr std::int32_t kMethod = 4;

// Each test gets its own MenuHost; calls() always shows the log of the most recent
// MenuHost::Compute, since Compute clears it first.
class MenuTest : public ::testing::Test {
 protected:
  MenuHost menus_;
  refhost::Host& host() { return menus_.host(); }
  const std::vector<refhost::Call>& calls() { return host().log().calls(); }
};

// These print menus must not write a label at all, which differs from writing an empty one.
TEST_F(MenuTest, PrintMenusSetNoLabelAndOpenTheTwoTopMenus) {
  struct Case {
    const char* menu;
    std::vector<Item> entries;
  };
  const Case cases[] = {
      {"menu_Print_Online", {{"matrix_parameters", kMenu}, {"device_data", kMenu}}},
      {"menu_Print_Offline", {{"matrix_parameters_OFFLINE", kMenu}, {"DeviceData_MENU_OFFLINE", kMenu}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    auto menu = menus_.Compute(c.menu);
    EXPECT_EQ(LabelOf(menu), std::nullopt);
    // FindCall returns calls().size() when no such call exists, so equality means IMenu.Label was
    // never called.
    EXPECT_EQ(FindCall(calls(), "IMenu.Label"), calls().size()) << "label written";
    EXPECT_EQ(EntriesOf(menu), c.entries);
    // Neither print menu depends on the device state.
    EXPECT_TRUE(ReadsIn(calls()).empty());
  }
  // root_menu opens the same two menus, under a label.
  auto root = menus_.Compute("root_menu");
  EXPECT_EQ(LabelOf(root), "|en|Online");
  EXPECT_EQ(EntriesOf(root), cases[0].entries);
}

// menu_Lock turns read-only exactly at 57214, menu_Simulation exactly at
// 57213; neither reacts to the other's code or to the unlock codes.
TEST_F(MenuTest, LockAndSimulationTurnReadOnlyEachAtItsOwnCode) {
  const Names lock = {"OperationCode", "OperationMode", "CustodyMode"};
  const Names simulation = {"SimulationWithCurrent", "SimulationValueLevel", "SimulationValueVolume",
                            "SimulationValueCurrent", "CurrentOutput"};
  // The neighbours 57212 and 57215 and the negative -57214 show that the test is exact equality
  // and not a range or magnitude check.
  for (std::int32_t code : {0, 347, 582, 736, 958, 57212, 57213, 57214, 57215, -57214}) {
    SCOPED_TRACE("OperationCode=" + std::to_string(code));
    // PrintActivate is set to 1 to show that it does not affect either menu.
    menus_.Set({code, 1});
    struct Case {
      const char* menu;
      const Names& names;
      bool read_only;
    };
    // The expected flag is worked out per code: true only when the code equals the menu's own
    // code.
    for (const Case& c : {Case{"menu_Lock", lock, code == 57214}, Case{"menu_Simulation", simulation, code == 57213}}) {
      SCOPED_TRACE(c.menu);
      auto entries = EntriesOf(menus_.Compute(c.menu));
      EXPECT_EQ(NamesOf(entries), c.names);
      // The flag is all or nothing: either every entry is read-only or none is.
      EXPECT_EQ(ReadOnlyCount(entries), c.read_only ? c.names.size() : 0u);
      EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](const Item& i) { return i.kind == kVariable; }));
      // Each computation reads OperationCode exactly once, whatever the result.
      EXPECT_EQ(ReadsIn(calls()), Names{"OperationCode"});
    }
  }
}

// The code test is numeric equality whatever numeric kind the host holds; a
// string never equals a code.
TEST_F(MenuTest, CodeTestComparesNumbersAcrossVariantKinds) {
  struct Case {
    const char* what;
    host::Variant value;
    bool read_only;
  };
  // A Double holding exactly 57214 matches, but 57214.5 must not; that rules out comparing through
  // as_int, which would truncate 57214.5 to 57214.
  const Case cases[] = {
      {"Long", host::Variant::Long(57214), true},
      {"Double", host::Variant::Double(57214.0), true},
      {"Double with fraction", host::Variant::Double(57214.5), false},
      {"String", host::Variant::String("57214"), false},
      {"Empty", host::Variant(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set on the host directly, because State can only carry Long values.
    host().SetValue("OperationCode", c.value);
    // menu_Lock has three entries, so a match gives three read-only flags.
    EXPECT_EQ(ReadOnlyCount(EntriesOf(menus_.Compute("menu_Lock"))), c.read_only ? 3u : 0u);
  }
}

TEST_F(MenuTest, ConnectionMenuResolvesMembersAtEveryComputation) {
  // Only polling_address carries the read-only flag.
  const std::vector<Item> expected = {{"tag", kVariable, false},
                                      {"polling_address", kVariable, true},
                                      {"__VLK__DynAvailTime", kVariable, false},
                                      {"__VLK__StaticAvailTime", kVariable, false},
                                      {"__VLK__RefreshOnConnect", kVariable, false}};
  // Per member entry: a new menu item, then the path through the kernel to
  // the member's reference, then the entry takes it.
  const Names member_path = {
      "new IMenuItem",          "new ItemRef",        "ItemRef.Init",          "IKernel.ResolveCollection",
      "ICollectionItem.AsItem", "IItem.AsCollection", "IKernel.ResolveMember", "IItem.Reference",
      "IMenuItem.Reference"};
  // Two computations on the same host show that member references are resolved again each time,
  // not kept from the first run.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("computation " + std::to_string(round + 1));
    auto menu = menus_.Compute("__VLK__connection_menu");
    EXPECT_EQ(LabelOf(menu), "Communication|de|Kommunikation");
    EXPECT_EQ(EntriesOf(menu), expected);

    std::size_t at = 0;
    // The two member entries are checked in order; each search starts where the previous path
    // ended.
    for (const char* member : {"TAG", "ADDRESSNr"}) {
      SCOPED_TRACE(member);
      at = FindCall(calls(), "new IMenuItem", at);
      // Checks that the whole path fits in the log before indexing into it.
      ASSERT_LE(at + member_path.size(), calls().size());
      Names ops;
      for (std::size_t i = 0; i < member_path.size(); ++i) ops.push_back(calls()[at + i].op);
      EXPECT_EQ(ops, member_path);
      // The third call of the path is ItemRef.Init, which must receive the collection's name and
      // its kind code.
      EXPECT_EQ(calls()[at + 2].args, (nlohmann::json{"DTMData", 9}));
      // The seventh call is IKernel.ResolveMember, whose second argument is the member's name.
      EXPECT_EQ(calls()[at + 6].args.at(1), member);
      at += member_path.size();
    }
  }
}

TEST_F(MenuTest, UploadMenuHoldsOnlyVariables) {
  auto menu = menus_.Compute("UploadMenuDTM");
  EXPECT_EQ(LabelOf(menu), "Upload");
  const auto entries = EntriesOf(menu);
  // 385 entries, of which 190 are read-only, and every one is a variable.
  ASSERT_EQ(entries.size(), 385u);
  EXPECT_EQ(ReadOnlyCount(entries), 190u);
  for (const auto& e : entries) EXPECT_EQ(e.kind, kVariable) << e.name;
  EXPECT_EQ(entries.front(), (Item{"ActualError", kVariable, false}));
  EXPECT_EQ(entries[4], (Item{"MappingSelectExtended", kVariable, true}));
  EXPECT_EQ(entries.back(), (Item{"YValue31_DipTbl", kVariable, false}));
  // A run of read-only logo parts keeps its flag and its order.
  auto first_logo = std::find(entries.begin(), entries.end(), Item{"VendorLogoPart01", kVariable, true});
  ASSERT_NE(first_logo, entries.end());
  // Checks VendorLogoPart01 through VendorLogoPart15 as one consecutive run; names are zero-padded
  // to two digits.
  for (int i = 1; i <= 15; ++i, ++first_logo) {
    EXPECT_EQ(*first_logo,
              (Item{"VendorLogoPart" + std::string(i < 10 ? "0" : "") + std::to_string(i), kVariable, true}));
  }
  // The upload menu has no conditions, so it reads no variables.
  EXPECT_TRUE(ReadsIn(calls()).empty());
}

TEST_F(MenuTest, LinearisationMenusOrderTheirPoints) {
  // Zero-pads to two digits: 5 becomes "05" and 12 stays "12".
  auto two = [](int i) { return std::string(i < 10 ? "0" : "") + std::to_string(i); };
  // Items given only a name and kind keep read_only false, so every entry here must be writable.
  std::vector<Item> std_lin = {{"LocalCustomerUnit_StdLin", kVariable},
                               {"ReadTableFromDevice_StdLin", kMethod},
                               {"WriteTableToDevice_StdLin", kMethod}};
  // StdLin lists all 32 X points and then all 32 Y points.
  for (int i = 0; i < 32; ++i) std_lin.push_back({"XValue" + two(i) + "_StdLin", kVariable});
  for (int i = 0; i < 32; ++i) std_lin.push_back({"YValue" + two(i) + "_StdLin", kVariable});
  std::vector<Item> dip_tbl = {{"LocalDistanceUnit_DipTbl", kVariable},
                               {"ReadTableFromDevice_DipTbl", kMethod},
                               {"WriteTableToDevice_DipTbl", kMethod}};
  // DipTbl instead interleaves each X with its Y.
  for (int i = 0; i < 32; ++i) {
    dip_tbl.push_back({"XValue" + two(i) + "_DipTbl", kVariable});
    dip_tbl.push_back({"YValue" + two(i) + "_DipTbl", kVariable});
  }
  auto std_menu = menus_.Compute("LinearisationMenu_StdLin");
  EXPECT_EQ(LabelOf(std_menu), "LinMenu_StdLin");
  EXPECT_EQ(EntriesOf(std_menu), std_lin);
  auto dip_menu = menus_.Compute("LinearisationMenu_DipTbl");
  EXPECT_EQ(LabelOf(dip_menu), "LinMenu_DipTbl");
  EXPECT_EQ(EntriesOf(dip_menu), dip_tbl);
}

// The service entry closes both matrix menus when OperationCode holds one of
// five codes or PrintActivate is not 0. All six terms are read, in order,
// after the nine group entries, whatever the first term gave.
TEST_F(MenuTest, MatrixServiceEntryReadsEveryTermInOrder) {
  struct Case {
    State state;
    bool service;
  };
  // 581 and 57215 sit just outside the service codes; any non-zero PrintActivate, including -1 and
  // 255, opens the service entry on its own.
  const Case cases[] = {
      {{0, 0}, false},  {{347, 0}, false},  {{581, 0}, false},  {{582, 0}, true},    {{736, 0}, true},
      {{958, 0}, true}, {{57213, 0}, true}, {{57214, 0}, true}, {{57215, 0}, false}, {{0, 1}, true},
      {{347, 1}, true}, {{0, -1}, true},    {{582, 1}, true},   {{0, 255}, true},
  };
  const Names reads = {"OperationCode", "OperationCode", "OperationCode",
                       "OperationCode", "OperationCode", "PrintActivate"};
  struct Matrix {
    const char* menu;
    const char* service;
  };
  for (const Matrix m :
       {Matrix{"matrix_parameters", "service_1_MENU"}, Matrix{"matrix_parameters_OFFLINE", "service_1_MENU_OFFLINE"}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(m.menu) + " " + Describe(c.state));
      menus_.Set(c.state);
      auto menu = menus_.Compute(m.menu);
      EXPECT_EQ(LabelOf(menu), "|en|MATRIX GROUP SEL.|de|MATRIXGRUPPENAUSWAHL");
      const auto entries = EntriesOf(menu);
      // Nine group entries always, plus the service entry when the condition holds.
      ASSERT_EQ(entries.size(), c.service ? 10u : 9u);
      EXPECT_EQ(ReadOnlyCount(entries), 0u);
      if (c.service) {
        EXPECT_EQ(entries.back(), (Item{m.service, kMenu, false}));
      }
      // The same six reads happen even when the first term already decides, for example at 582.
      EXPECT_EQ(ReadsIn(calls()), reads);

      // The reads come after the ninth entry was appended and before the
      // service entry is made.
      std::size_t ninth_add = 0;
      // Each search starts one past the previous Add, so ninth_add ends one past the ninth
      // MenuItemList.Add.
      for (int i = 0; i < 9; ++i) ninth_add = FindCall(calls(), "MenuItemList.Add", ninth_add) + 1;
      const std::size_t first_read = FindCall(calls(), "IKernel.ResolveVariable");
      // The first variable read must come after the ninth Add.
      EXPECT_GT(first_read, ninth_add - 1);
      // A new menu item after the ninth Add exists exactly when the service entry is shown.
      EXPECT_EQ(FindCall(calls(), "new IMenuItem", ninth_add) < calls().size(), c.service);
    }
  }
}

// OperationCode 57214 turns every entry read-only; PrintActivate adds
// ActualError in front. The code is tested first.
TEST_F(MenuTest, DiagnosticsMenuHasFourVersions) {
  const Names base = {"LastError",       "ClearLastError",       "Reset",
                      "OperationCode",   "MeasuredDistance",     "MeasuredLevel",
                      "DetectionWindow", "ApplicationParameter", "CustodyMode"};
  // The printing version is the nine base entries with ActualError in front, ten in all.
  Names printing = base;
  printing.insert(printing.begin(), "ActualError");
  struct Case {
    State state;
    const Names& names;
    bool read_only;
  };
  // 57213 does not lock this menu; with 582 and -1, the code does not lock either, while -1 is
  // non-zero and so adds ActualError.
  const Case cases[] = {
      {{0, 0}, base, false},        {{0, 1}, printing, false}, {{57214, 0}, base, true},
      {{57214, 1}, printing, true}, {{57213, 0}, base, false}, {{582, -1}, printing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.state));
    menus_.Set(c.state);
    auto menu = menus_.Compute("diagnostics_1_MENU");
    EXPECT_EQ(LabelOf(menu), "|de|Diagnose|en|diagnostics|fr|Diagnostic|it|Param. operativi");
    const auto entries = EntriesOf(menu);
    EXPECT_EQ(NamesOf(entries), c.names);
    EXPECT_EQ(ReadOnlyCount(entries), c.read_only ? c.names.size() : 0u);
    // OperationCode is read before PrintActivate in every state.
    EXPECT_EQ(ReadsIn(calls()), (Names{"OperationCode", "PrintActivate"}));
    // Both tests are settled before the first entry is made.
    EXPECT_LT(FindCall(calls(), "IVariable.Value", FindCall(calls(), "IVariable.Value") + 1),
              FindCall(calls(), "new IMenuItem"));
  }
}

TEST_F(MenuTest, BasicSetupShowsMeasuredValueOnlyWhilePrinting) {
  // Any non-zero PrintActivate counts, including -1 and 2; OperationCode 57214 is set to show that
  // it never locks this menu.
  for (std::int32_t print : {0, 1, -1, 2}) {
    SCOPED_TRACE("PrintActivate=" + std::to_string(print));
    menus_.Set({57214, print});
    const auto entries = EntriesOf(menus_.Compute("basic_setup_1_MENU"));
    ASSERT_EQ(entries.size(), print != 0 ? 15u : 14u);
    // When printing, MeasuredValue is the first entry; otherwise the list starts at tag.
    EXPECT_EQ(entries.front().name, print != 0 ? "MeasuredValue" : "tag");
    EXPECT_EQ(ReadOnlyCount(entries), 0u);
    // Only PrintActivate is read; the code is never consulted here.
    EXPECT_EQ(ReadsIn(calls()), Names{"PrintActivate"});
  }
}

// Offline twins read nothing (but the matrix twin's service entry): entries
// that depend on PrintActivate online are always there, and the read-only
// flags are fixed. The state below would change the online menus.
TEST_F(MenuTest, OfflineTwinsAreFixed) {
  struct Case {
    const char* menu;
    std::size_t count;
    Names read_only;  // {"*"}: every entry
  };
  // Expected entry counts and read-only names for each offline menu, with {"*"} meaning every
  // entry.
  const Case cases[] = {
      {"DeviceData_MENU_OFFLINE", 10, {}},
      {"basic_setup_1_MENU_OFFLINE",
       15,
       {"DeviceName", "OrderCode", "CheckDistance", "SuppressionDistance", "StartMappingRecord", "SetValue"}},
      {"safety_settings_1_MENU_OFFLINE", 9, {"AcknowledgeAlarm", "OperationMode"}},
      {"dip_table_1_MENU_OFFLINE", 9, {"*"}},
      {"linearisation_1_MENU_OFFLINE",
       9,
       {"TableNumber", "InputLevelManual", "InputVolume", "InputLevelHalfAutomatic"}},
      {"extended_calibration_1_MENU_OFFLINE", 10, {"CheckDistance", "StartMappingRecord", "CustTankMap"}},
      {"output_1_MENU_OFFLINE",
       12,
       {"CommAddress", "Preambles", "SimulationWithCurrent", "SimulationValueLevel", "SimulationValueVolume",
        "SimulationValueCurrent"}},
      {"display_1_MENU_OFFLINE", 5, {}},
      {"diagnostics_1_MENU_OFFLINE", 9, {"ClearLastError", "DetectionWindow"}},
      {"system_parameter_1_MENU_OFFLINE", 5, {}},
      {"service_1_MENU_OFFLINE", 14, {}},
      {"info_1_MENU_OFFLINE", 8, {"*"}},
      {"distance_1_MENU_OFFLINE", 9, {"*"}},
      {"envelope_1_MENU_OFFLINE", 9, {"*"}},
      {"mapping_1_MENU_OFFLINE", 9, {"*"}},
      {"edge_1_MENU_OFFLINE", 3, {"*"}},
      {"FirstEcho_1_MENU_OFFLINE", 8, {"*"}},
      {"TankBottom_1_MENU_OFFLINE", 6, {"*"}},
      {"module_1_MENU_OFFLINE", 6, {"*"}},
      {"antenna_1_MENU_OFFLINE", 5, {"*"}},
      {"algorithm_1_1_MENU_OFFLINE", 7, {"*"}},
      {"algorithm_2_1_MENU_OFFLINE", 1, {"*"}},
      {"system1_1_MENU_OFFLINE", 5, {"*"}},
      {"system2_1_MENU_OFFLINE", 3, {"*"}},
      {"debug_1_MENU_OFFLINE", 5, {"*"}},
  };
  // This state would lock the online lock-dependent menus and drop their printing entries; the
  // offline twins must ignore it.
  menus_.Set({57214, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    const auto entries = EntriesOf(menus_.Compute(c.menu));
    EXPECT_EQ(entries.size(), c.count);
    Names read_only;
    for (const auto& e : entries) {
      if (e.read_only) read_only.push_back(e.name);
    }
    // For "*" only the counts are compared, since every entry must carry the flag.
    if (c.read_only == Names{"*"}) {
      EXPECT_EQ(read_only.size(), entries.size());
    } else {
      // Otherwise the read-only entries must match by name and in order.
      EXPECT_EQ(read_only, c.read_only);
    }
    EXPECT_TRUE(ReadsIn(calls()).empty());
  }
}

// Compared with the online base, Reset and OperationCode are replaced by OperationCode_1, and
// ActualError is present although PrintActivate is 0.
TEST_F(MenuTest, OfflineDiagnosticsShowsOperationCode1InPlaceOfTwoEntries) {
  menus_.Set({57214, 0});
  const std::vector<Item> expected = {
      {"ActualError", kVariable, false},      {"LastError", kVariable, false},
      {"ClearLastError", kVariable, true},    {"OperationCode_1", kVariable, false},
      {"MeasuredDistance", kVariable, false}, {"MeasuredLevel", kVariable, false},
      {"DetectionWindow", kVariable, true},   {"ApplicationParameter", kVariable, false},
      {"CustodyMode", kVariable, false}};
  EXPECT_EQ(EntriesOf(menus_.Compute("diagnostics_1_MENU_OFFLINE")), expected);
}

// SuppressionDistance appears in all four menus, but it is read-only only in the offline basic
// setup.
TEST_F(MenuTest, SuppressionDistanceIsReadOnlyOnlyInOfflineBasicSetup) {
  struct Case {
    const char* menu;
    bool read_only;
  };
  for (const Case c : {Case{"basic_setup_1_MENU_OFFLINE", true}, Case{"extended_calibration_1_MENU_OFFLINE", false},
                       Case{"basic_setup_1_MENU", false}, Case{"extended_calibration_1_MENU", false}}) {
    SCOPED_TRACE(c.menu);
    const auto entries = EntriesOf(menus_.Compute(c.menu));
    auto it =
        std::find_if(entries.begin(), entries.end(), [](const Item& i) { return i.name == "SuppressionDistance"; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->read_only, c.read_only);
  }
}

// One computation, call by call: label, new list, the code test, then per
// entry a new item, its reference, the read-only flag, append.
TEST_F(MenuTest, ComputationCallsTheHostInFixedOrder) {
  // 57214 makes every menu_Lock entry read-only, so each entry writes a qualifier.
  menus_.Set({57214, 0});
  menus_.Compute("menu_Lock");
  // The prefix is label, new list, list set on the menu, then the four calls of the single
  // OperationCode read.
  Names expected = {"IMenu.Label",  "new MenuItemList",        "IMenu.Items",    "new ItemRef",
                    "ItemRef.Init", "IKernel.ResolveVariable", "IVariable.Value"};
  // Three entries with six calls each, so the log should hold 7 + 18 = 25 calls.
  for (int i = 0; i < 3; ++i) {
    expected.insert(expected.end(), {"new IMenuItem", "new ItemRef", "ItemRef.Init", "IMenuItem.Reference",
                                     "IMenuItem.Qualifier", "MenuItemList.Add"});
  }
  Names ops;
  for (const auto& c : calls()) ops.push_back(c.op);
  EXPECT_EQ(ops, expected);
  EXPECT_EQ(calls()[0].args,
            nlohmann::json::array({"|de|Ent-/Verriegelung|en|un-/locking|es|des-/bloqueo|fr|Ver/Deverouil.|it|blocco/"
                                   "sblocco|nl|un-/locking"}));
  // Qualifier index 1 set to true is the read-only flag that EntriesOf reads back.
  const std::size_t qualifier = FindCall(calls(), "IMenuItem.Qualifier");
  ASSERT_LT(qualifier, calls().size());
  EXPECT_EQ(calls()[qualifier].args, (nlohmann::json{1, true}));
  const std::size_t add = FindCall(calls(), "MenuItemList.Add");
  // The second and third Add arguments are both expected to be 0.
  EXPECT_EQ(calls()[add].args.at(1), 0);
  EXPECT_EQ(calls()[add].args.at(2), 0);

  // Without the flag, no qualifier is written at all.
  menus_.Set({0, 0});
  menus_.Compute("menu_Lock");
  // A false flag writes no qualifier at all instead of writing false.
  EXPECT_EQ(FindCall(calls(), "IMenuItem.Qualifier"), calls().size());
}

// The host may pass the same object again: every computation sets a new list
// that follows the state of that moment.
TEST_F(MenuTest, RecomputingTheSameObjectSetsANewList) {
  // The menu object is made and computed directly, bypassing MenuHost::Compute, so the same object
  // can be passed twice.
  auto menu = host().factory().NewMenu();
  auto compute = [&] {
    return host().data_model().ComputeMenuAttrs(host().kernel(), host().model(), "basic_setup_1_MENU", menu);
  };
  menus_.Set({0, 0});
  // ComputeMenuAttrs returns the object it was given.
  EXPECT_EQ(compute(), menu);
  // Holds the first list so it can be checked after recomputation.
  const auto first = menu->Items();
  EXPECT_EQ(EntriesOf(menu).size(), 14u);
  menus_.Set({0, 1});
  compute();
  // Recomputing sets a different list object rather than refilling the old one.
  EXPECT_NE(menu->Items(), first);
  // The earlier list keeps its 14 entries; the new computation leaves it alone.
  EXPECT_EQ(first->Count(), 14);
  EXPECT_EQ(EntriesOf(menu).size(), 15u);
}

// A value that cannot be tested against 0 stops the computation with a clear
// error; what was written before stays.
TEST_F(MenuTest, PrintActivateThatHoldsNoNumberIsAnError) {
  // A string cannot be tested against 0, so the Printing condition throws.
  host().SetValue("PrintActivate", host::Variant::String("on"));
  auto menu = host().factory().NewMenu();
  try {
    host().data_model().ComputeMenuAttrs(host().kernel(), host().model(), "basic_setup_1_MENU", menu);
    ADD_FAILURE() << "no error";
  } catch (const support::AutomationError& e) {
    // The error message must name the variable that failed.
    EXPECT_NE(std::string(e.what()).find("PrintActivate"), std::string::npos) << e.what();
  }
  // The label and the empty list were set before the failing read, and they stay set after the
  // throw.
  EXPECT_EQ(LabelOf(menu), "|de|Grundabgleich|en|basic setup|fr|Etalonnage base|it|Calibrazione base");
  ASSERT_TRUE(menu->Items());
  EXPECT_EQ(menu->Items()->Count(), 0);

  // Equality tests stay defined: a string equals no code.
  host().SetValue("PrintActivate", host::Variant::Long(0));
  // 582 is a service code as a number, but as a string it equals no code, so only the nine group
  // entries appear and no error is raised.
  host().SetValue("OperationCode", host::Variant::String("582"));
  EXPECT_EQ(EntriesOf(menus_.Compute("matrix_parameters")).size(), 9u);
}

// A kernel that finds no member ADDRESSNr in any collection.
class MemberlessKernel final : public host::IKernel {
 public:
  // Forwards every resolution to the host's kernel except one member lookup.
  explicit MemberlessKernel(host::KernelPtr inner) : inner_(std::move(inner)) {}
  std::shared_ptr<host::IVariable> ResolveVariable(const host::ItemRefPtr& r) override {
    return inner_->ResolveVariable(r);
  }
  std::shared_ptr<host::IItemArray> ResolveArray(const host::ItemRefPtr& r) override { return inner_->ResolveArray(r); }
  std::shared_ptr<host::ICollectionItem> ResolveCollection(const host::ItemRefPtr& r) override {
    return inner_->ResolveCollection(r);
  }
  std::shared_ptr<host::IMethod> ResolveMethod(const host::ItemRefPtr& r) override { return inner_->ResolveMethod(r); }
  host::ItemPtr ResolveElement(const std::shared_ptr<host::IItemArray>& a, const host::Variant& i) override {
    return inner_->ResolveElement(a, i);
  }
  host::ItemPtr ResolveMember(const std::shared_ptr<host::ICollectionItem>& c, const host::Variant& name) override {
    // Only a string name equal to ADDRESSNr gets nullptr; every other name goes to the inner
    // kernel.
    if (name.as_string() && *name.as_string() == "ADDRESSNr") return nullptr;
    return inner_->ResolveMember(c, name);
  }

 private:
  host::KernelPtr inner_;
};

TEST_F(MenuTest, MissingCollectionMemberIsAnErrorNotACrash) {
  // Wraps the host's own kernel, so everything except ADDRESSNr resolves as usual.
  auto kernel = std::make_shared<MemberlessKernel>(host().kernel());
  auto menu = host().factory().NewMenu();
  host::KernelPtr k = kernel;
  try {
    host().data_model().ComputeMenuAttrs(k, host().model(), "__VLK__connection_menu", menu);
    ADD_FAILURE() << "no error";
  } catch (const support::AutomationError& e) {
    const std::string what = e.what();
    // The error must name both the missing member and its collection.
    EXPECT_NE(what.find("ADDRESSNr"), std::string::npos) << what;
    EXPECT_NE(what.find("DTMData"), std::string::npos) << what;
  }
  // The tag entry made before the failure stays.
  EXPECT_EQ(EntriesOf(menu), (std::vector<Item>{{"tag", kVariable, false}}));
}

}  // namespace
}  // namespace vlk::menus::testing
