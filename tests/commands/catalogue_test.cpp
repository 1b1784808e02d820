// The command lookup, and properties of the whole command set checked over
// every command as the host computes it.
#include "commands/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "command_view.h"
#include "commands/command_model.h"
#include "component/dispatch.h"
#include "component/registry.h"

namespace vlk::commands {
namespace {

using host::ItemKind;
using host::Variant;

// The catalogue lists the 25 commands in the order they are registered, and that order has
// strictly rising numbers.
TEST(CatalogueTest, FollowsTheRegistrationOrderInAscendingNumbers) {
  const auto all = Catalogue();
  const auto names = component::Names(ItemKind::Command);
  ASSERT_EQ(all.size(), 25u);
  ASSERT_EQ(names.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    EXPECT_EQ(all[i].name, names[i]);
    if (i > 0) {
      EXPECT_LT(all[i - 1].number, all[i].number);
    }
    EXPECT_GE(all[i].number, 0);
    EXPECT_LE(all[i].number, 255);
    // These are pointer comparisons, so each lookup must return the address of the same entry that
    // Catalogue yields.
    EXPECT_EQ(FindByNumber(all[i].number), &all[i]);
    EXPECT_EQ(FindByName(all[i].name), &all[i]);
    ASSERT_FALSE(all[i].transactions.empty());
    // A command's transaction numbers must rise strictly, which also rules out duplicates.
    for (std::size_t t = 1; t < all[i].transactions.size(); ++t) {
      EXPECT_LT(all[i].transactions[t - 1], all[i].transactions[t]);
    }
  }
}

TEST(CatalogueTest, Lookups) {
  struct Case {
    std::int32_t number;
    const char* name;
    Operation operation;
    std::vector<std::int32_t> transactions;
  };
  const Case cases[] = {
      {0, "read_unique_identifier", Operation::Read, {0}},
      {11, "read_unique_identifier_with_tag", Operation::Command, {0}},
      {38, "reset_configuration_change_flag", Operation::Command, {0}},
      {59, "write_number_of_response_preambles", Operation::Write, {0}},
      {172, "read_index_parameter", Operation::Read, {1, 2, 3, 4, 10, 11}},
      {173, "write_index_parameter", Operation::Write, {1, 3, 10, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandInfo* info = FindByNumber(c.number);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name, c.name);
    EXPECT_EQ(info->operation, c.operation);
    EXPECT_EQ(std::vector<std::int32_t>(info->transactions.begin(), info->transactions.end()), c.transactions);
    for (std::int32_t t : c.transactions) EXPECT_TRUE(info->HasTransaction(t));
  }
  // A number missing from the list gives false; 173 has {1, 3, 10, 11}, so 2 is not among them.
  EXPECT_FALSE(FindByNumber(173)->HasTransaction(2));
  EXPECT_FALSE(FindByNumber(172)->HasTransaction(0));
  EXPECT_FALSE(FindByNumber(0)->HasTransaction(1));

  // Numbers in the gaps (4, 5, 7), past the last command (174, 255) and outside 0 to 255 all give
  // null.
  for (std::int32_t number : {-1, 4, 5, 7, 174, 255, 256}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(FindByNumber(number), nullptr);
  }
  // Names must match exactly: other case, trailing whitespace and a variable's name all give null.
  for (const char* name : {"", "Read_PV", "read_pv ", "DistanceUnit", "read_index_parameter\n"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FindByName(name), nullptr);
  }
}

// Facts that hold for every row of the command set, whatever a field refers to.
TEST(CommandSetDataTest, RowsAreWellFormed) {
  for (const auto& cmd : detail::CommandSet()) {
    SCOPED_TRACE(cmd.name);
    for (const auto& tx : cmd.transactions) {
      SCOPED_TRACE("transaction " + std::to_string(tx.number));
      // A command with only one transaction must number it 0.
      if (cmd.transactions.size() == 1) {
        EXPECT_EQ(tx.number, 0);
      }
      // Request and reply are checked by the same switch; is_request lets the index case check
      // where it stands.
      for (auto [fields, is_request] : {std::pair{tx.request, true}, std::pair{tx.reply, false}}) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
          const auto& f = fields[i];
          switch (f.kind) {
            case detail::FieldKind::Const:
              EXPECT_GE(f.value, 0);
              EXPECT_LE(f.value, 255);
              break;
            case detail::FieldKind::Var:
              // A Var field must carry one of these three values and name a registered variable.
              EXPECT_TRUE(f.value == 0 || f.value == 0xF8 || f.value == 0x07) << f.name;
              EXPECT_TRUE(component::Find(ItemKind::Variable, f.name)) << f.name;
              break;
            case detail::FieldKind::Index:
              // The index opens the request.
              EXPECT_TRUE(is_request);
              EXPECT_EQ(i, 0u);
              EXPECT_TRUE(component::Find(ItemKind::Variable, f.name)) << f.name;
              break;
            case detail::FieldKind::Member:
              // A Member field needs its array registered; an Element field needs both its array
              // and its index variable.
              EXPECT_TRUE(component::Find(ItemKind::ItemArray, f.array)) << f.array;
              break;
            case detail::FieldKind::Element:
              EXPECT_TRUE(component::Find(ItemKind::ItemArray, f.name)) << f.name;
              EXPECT_TRUE(component::Find(ItemKind::Variable, f.index_variable)) << f.index_variable;
              break;
          }
        }
      }
    }
    // Response code values must rise strictly within each command.
    for (std::size_t i = 1; i < cmd.codes.size(); ++i) EXPECT_LT(cmd.codes[i - 1].value, cmd.codes[i].value);
  }
}

// Every command through the host: computes completely, agrees with the
// lookup, and every reply opens with the response code and device status.
TEST(CatalogueWalkTest, EveryCommandComputesAndAgreesWithTheLookup) {
  // These index values let every element field resolve, unlike the value 1 the call sequence test
  // gives variable_array_index, so the walk must end without a report.
  testing::RegisteredHost host;
  host->SetValue("variable_array_index", Variant::Long(2));
  host->SetValue("Lin2index", Variant::Long(230));
  host->SetValue("Dip2index", Variant::Long(480));
  std::int32_t previous = -1;
  for (const CommandInfo& info : Catalogue()) {
    SCOPED_TRACE(info.name);
    auto cmd = host->ComputeCommand(std::string(info.name));
    const auto v = testing::View(*cmd);
    EXPECT_EQ(v.number, info.number);
    // Each command's number must exceed the one computed before it.
    EXPECT_GT(v.number, previous);
    previous = v.number;
    EXPECT_EQ(v.operation, static_cast<std::int32_t>(info.operation));
    ASSERT_EQ(v.transactions.size(), info.transactions.size());
    for (std::size_t i = 0; i < v.transactions.size(); ++i) {
      const auto& t = v.transactions[i];
      SCOPED_TRACE("transaction " + std::to_string(t.number));
      EXPECT_EQ(t.number, info.transactions[i]);
      ASSERT_GE(t.reply.size(), 2u);
      EXPECT_EQ(t.reply[0], "var response_code");
      EXPECT_EQ(t.reply[1], "var device_status");
      for (const auto& list : {t.request, t.reply}) {
        // No request or reply field may contain "<".
        for (const auto& field : list) EXPECT_EQ(field.find("<"), std::string::npos) << field;
      }
    }
    ASSERT_FALSE(v.codes.empty());
    EXPECT_EQ(v.codes.front().value, 0);
    for (std::size_t i = 1; i < v.codes.size(); ++i) EXPECT_LT(v.codes[i - 1].value, v.codes[i].value);
  }
  // The host recorded no report during the whole walk.
  EXPECT_EQ(host->reports(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vlk::commands
