// The whole menu catalogue: every menu in registration order, every entry a
// registered item of its kind, and every menu computed through the host in a
// range of device states exactly as the read-only lookup shows it.
#include "menus/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "component/registry.h"
#include "support/numeric.h"
#include "tests/menus/menu_reader.h"

namespace vlk::menus::testing {
namespace {

using host::ItemKind;

// Linear search of the kind's registered names; true only for an exact, case-sensitive match.
bool Registered(ItemKind kind, std::string_view name) {
  auto names = component::Names(kind);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The catalogue must list menus in the same order and number as the component registry.
TEST(MenuCatalogue, FollowsRegistrationOrder) {
  const auto registered = component::Names(ItemKind::Menu);
  const auto menus = Menus();
  ASSERT_EQ(menus.size(), registered.size());
  for (std::size_t i = 0; i < menus.size(); ++i) {
    EXPECT_EQ(menus[i].name, registered[i]) << "position " << i;
    // Comparing addresses requires FindMenu to return the very element that Menus() exposes at
    // that position.
    EXPECT_EQ(FindMenu(menus[i].name), &menus[i]);
  }
  // Near misses for the exact lookup: empty, wrong case, a trailing space, a registered menu's
  // name in other capitals, and a variable's name.
  for (const char* unknown : {"", "ROOT_MENU", "root_menu ", "menu_print_online", "tag"}) {
    EXPECT_EQ(FindMenu(unknown), nullptr) << '"' << unknown << '"';
  }
}

TEST(MenuCatalogue, EveryEntryNamesARegisteredItemOfItsKind) {
  for (const Menu& menu : Menus()) {
    SCOPED_TRACE(std::string(menu.name));
    EXPECT_FALSE(menu.entries.empty());
    for (const Entry& e : menu.entries) {
      SCOPED_TRACE(std::string(e.name));
      // Menus may only hold variables, submenus and methods.
      EXPECT_TRUE(e.kind == ItemKind::Variable || e.kind == ItemKind::Menu || e.kind == ItemKind::Method);
      EXPECT_TRUE(Registered(e.kind, e.name));
      // An entry either names both a collection and a member or neither.
      EXPECT_EQ(e.collection.empty(), e.member.empty());
      if (!e.collection.empty()) {
        EXPECT_TRUE(Registered(ItemKind::Collection, e.collection));
      }
      if (e.kind == ItemKind::Menu) {
        EXPECT_NE(e.name, menu.name) << "a menu that opens itself";
      }
    }
  }
}

// The six menus that read variables, and what they read.
TEST(MenuCatalogue, OnlySixMenusDependOnTheState) {
  // Exactly these menus may read a variable while being shown; every other menu must read none.
  const std::set<std::string_view> conditional = {"matrix_parameters",  "matrix_parameters_OFFLINE",
                                                  "basic_setup_1_MENU", "diagnostics_1_MENU",
                                                  "menu_Lock",          "menu_Simulation"};
  for (const Menu& menu : Menus()) {
    SCOPED_TRACE(std::string(menu.name));
    std::set<std::string> read;
    // The reader records each variable asked for and answers 0 for all of them, so read holds what
    // the lookup touches in the all-zero state.
    Show(menu, [&](std::string_view v) {
      read.insert(std::string(v));
      return host::Variant::Long(0);
    });
    // A menu reads something if and only if it is one of the six.
    EXPECT_EQ(!read.empty(), conditional.count(menu.name) == 1);
    // OperationCode and PrintActivate are the only state any menu may read.
    for (const auto& v : read) EXPECT_TRUE(v == "OperationCode" || v == "PrintActivate") << v;
  }
}

TEST(MenuCatalogue, ConditionsReadEveryTermWithoutShortCut) {
  struct Case {
    Condition condition;
    std::int32_t operation_code;
    std::int32_t print_activate;
    bool holds;
    std::vector<std::string> reads;
  };
  // ServiceOrPrinting tests OperationCode once for each of its five codes, then PrintActivate, six
  // reads in all.
  const std::vector<std::string> service = {"OperationCode", "OperationCode", "OperationCode",
                                            "OperationCode", "OperationCode", "PrintActivate"};
  // Never reads nothing even with values that would match; Printing holds for any non-zero value
  // such as 7; 582 satisfies the service test through its code, while 347 is not one of the five
  // codes.
  const Case cases[] = {
      {Condition::Always, 0, 0, true, {}},
      {Condition::Never, 57214, 1, false, {}},
      {Condition::Printing, 0, 0, false, {"PrintActivate"}},
      {Condition::Printing, 0, 7, true, {"PrintActivate"}},
      {Condition::ServiceOrPrinting, 582, 0, true, service},
      {Condition::ServiceOrPrinting, 57214, 1, true, service},
      {Condition::ServiceOrPrinting, 347, 0, false, service},
      {Condition::OperationCode57214, 57214, 0, true, {"OperationCode"}},
      {Condition::OperationCode57213, 57214, 0, false, {"OperationCode"}},
  };
  for (const auto& c : cases) {
    // Condition is an enum, so it is cast to give the trace a printable value.
    SCOPED_TRACE(static_cast<int>(c.condition));
    std::vector<std::string> reads;
    // The reader answers by name from the case, so the order and repetition of reads is recorded
    // exactly as Holds makes them.
    const bool holds = Holds(c.condition, [&](std::string_view v) {
      reads.emplace_back(v);
      return host::Variant::Long(v == "OperationCode" ? c.operation_code : c.print_activate);
    });
    EXPECT_EQ(holds, c.holds);
    EXPECT_EQ(reads, c.reads);
  }
  // "Not 0" has no answer for a string.
  EXPECT_THROW(Holds(Condition::Printing, [](std::string_view) { return host::Variant::String("1"); }),
               support::AutomationError);
}

// Every menu computes under every state, and the host sees what the lookup
// shows: the same label (or none), the same entries and flags, and the same
// variables read in the same order.
TEST(MenuCatalogue, EveryMenuComputesAsTheLookupShowsIt) {
  // A single host is reused; Set is called before each state so every computation sees the values
  // of the current loop.
  MenuHost menus;
  // The codes cover 0, a non-matching code, the five service codes and both lock codes, each with
  // PrintActivate off and on.
  for (std::int32_t code : {0, 347, 582, 736, 958, 57213, 57214}) {
    for (std::int32_t print : {0, 1}) {
      const State state{code, print};
      menus.Set(state);
      for (const Menu& menu : Menus()) {
        SCOPED_TRACE(std::string(menu.name) + " " + Describe(state));
        std::vector<std::string> lookup_reads;
        const auto shown = Show(menu, [&](std::string_view v) {
          lookup_reads.emplace_back(v);
          // The lookup reader answers with the same values Set gave the host, so both paths see
          // one state.
          return host::Variant::Long(v == "OperationCode" ? code : print);
        });
        std::vector<Item> expected;
        for (const auto& s : shown) {
          // The kind is cast to int so it compares with the integer that EntriesOf reads back from
          // the reference.
          expected.push_back({std::string(s.name), static_cast<std::int32_t>(s.kind), s.read_only});
        }

        // Compute clears the call log first, so the reads below belong to this computation only.
        auto computed = menus.Compute(std::string(menu.name));
        const auto label = LabelOf(computed);
        EXPECT_EQ(label.has_value(), menu.label.has_value());
        if (label && menu.label) {
          EXPECT_EQ(*label, *menu.label);
        }
        EXPECT_EQ(EntriesOf(computed), expected);
        // Compared as sequences: the host must read the same variables, in the same order and the
        // same number of times, as the lookup did.
        EXPECT_EQ(ReadsIn(menus.host().log().calls()), lookup_reads);
        EXPECT_TRUE(menus.host().reports().empty());
      }
    }
  }
}

}  // namespace
}  // namespace vlk::menus::testing
