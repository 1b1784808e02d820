// Resolved fields: members of dynamic_variables[1] and array elements chosen
// by index variables, bound at every computation; references that do not
// resolve are reported with their source position and left empty.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_view.h"
#include "commands/command_model.h"

namespace vlk::commands {
namespace {

using host::Variant;
using testing::ReportsSince;
using testing::View;
using Frame = std::vector<std::string>;
using Reports = std::vector<std::string>;

// The nothing-text of a reference in the communication source.
std::string Nothing(const char* line_column) {
  return std::string("11/1F/0101/Communication: ") + line_column + ": reference evaluates to Nothing";
}

TEST(ReportTextTest, PositionIsRightAlignedAndSeparatorsAreKept) {
  using detail::ReportText;
  // Line and column are each right-aligned to three characters and joined by a comma: 23 becomes "
  // 23" and 26 becomes " 26". The separator after the file name is ": ".
  EXPECT_EQ(ReportText({"11/1F/0101/Communication", 23, 26}, detail::kNothingText),
            "11/1F/0101/Communication:  23, 26: reference evaluates to Nothing");
  EXPECT_EQ(ReportText({"11/1F/0101/Communication", 185, 39}, detail::kNothingText),
            "11/1F/0101/Communication: 185, 39: reference evaluates to Nothing");
  // Two backslash characters between the parts of the path.
  const std::string univ5 = ReportText({"00\\\\02\\\\0501\\\\UNIV5", 668, 132}, detail::kVariableText);
  // The path is copied as given, with no backslashes collapsed. Each of its three separators is
  // two backslash characters, which makes six in total.
  EXPECT_EQ(univ5, "00\\\\02\\\\0501\\\\UNIV5: 668,132: reference must evaluate to variable");
  EXPECT_EQ(std::count(univ5.begin(), univ5.end(), '\\'), 6);
  // A column wider than three characters is printed whole with no padding: 1 becomes "  1" and
  // 1000 stays "1000".
  EXPECT_EQ(ReportText({"x", 1, 1000}, detail::kNothingText), "x:   1,1000: reference evaluates to Nothing");
}

// Every backslash path the command set reports with has doubled separators.
TEST(ReportTextTest, CommandSetSourcesUseDoubledBackslashes) {
  // Only Member and Element fields carry a source position to report. Each one must name one of
  // the four known sources and have a positive line and column.
  for (const auto& cmd : detail::CommandSet()) {
    for (const auto& tx : cmd.transactions) {
      for (auto fields : {tx.request, tx.reply}) {
        for (const auto& f : fields) {
          if (f.kind != detail::FieldKind::Member && f.kind != detail::FieldKind::Element) continue;
          SCOPED_TRACE(std::string(cmd.name) + " " + std::string(f.name));
          const std::string_view file = f.at.file;
          // Raw strings keep both backslashes of each separator, so the paths match ReportText's
          // doubled form.
          EXPECT_TRUE(file == "11/1F/0101/Communication" || file == R"(00\\02\\0501\\UNIV5)" ||
                      file == R"(00\\03\\0701\\COMMON7)" || file == R"(11\\1F\\0101\\DTMMain)")
              << file;
          EXPECT_GT(f.at.line, 0);
          EXPECT_GT(f.at.column, 0);
        }
      }
    }
  }
}

// There is no constructor, so every test sets all three index variables itself before computing.
class IndexedFieldTest : public ::testing::Test {
 protected:
  // Takes Variants, not integers, so tests can give an index variable a value of any kind,
  // including a string or an empty value.
  void SetIndexes(Variant array_index, Variant lin, Variant dip) {
    host_->SetValue("variable_array_index", array_index);
    host_->SetValue("Lin2index", lin);
    host_->SetValue("Dip2index", dip);
  }
  testing::RegisteredHost host_;
};

// One index variable at a time moves; the others stay inside their tables.
TEST_F(IndexedFieldTest, ElementFollowsTheIndexVariableAndReportsWhenOutside) {
  struct Case {
    const char* what;
    std::int32_t array_index, lin, dip;
    const char* command;
    std::int32_t transaction;
    Frame request;
    Frame reply;
    Reports reports;
  };
  // Transaction 1 replies with three fixed fields followed by the element the index selects. read1
  // appends that last field.
  const Frame kRead1Prefix = {"var response_code", "var device_status", "var variable_array_index"};
  auto read1 = [&](const char* var) {
    Frame f = kRead1Prefix;
    f.push_back(var);
    return f;
  };
  // Each case moves one index and keeps the others at 25, 212 and 468, which are inside their
  // tables. Parameter indexes 0 and 1002 resolve, while 1, 1003 and -1 leave the field empty and
  // report it.
  const Case cases[] = {
      // Device parameters by variable_array_index.
      {"first parameter", 0, 212, 468, "read_index_parameter", 1, {"index variable_array_index"},
       read1("var OperationCode"), {}},
      {"last parameter", 1002, 212, 468, "read_index_parameter", 1, {"index variable_array_index"},
       read1("var AbsMaxMessDistMmInch"), {}},
      {"gap between parameters", 1, 212, 468, "read_index_parameter", 1, {"index variable_array_index"},
       read1("var <nothing>"), {Nothing(" 23, 26")}},
      {"beyond the last parameter", 1003, 212, 468, "read_index_parameter", 1, {"index variable_array_index"},
       read1("var <nothing>"), {Nothing(" 23, 26")}},
      {"negative parameter index", -1, 212, 468, "read_index_parameter", 1, {"index variable_array_index"},
       read1("var <nothing>"), {Nothing(" 23, 26")}},
      {"write a parameter", 25, 212, 468, "write_index_parameter", 1,
       {"index variable_array_index", "var DistanceUnit"}, read1("var DistanceUnit"), {}},
      {"write into a gap", 1, 212, 468, "write_index_parameter", 1,
       {"index variable_array_index", "var <nothing>"}, read1("var <nothing>"),
       {Nothing("125, 27"), Nothing("132, 27")}},

      // Linearisation table: 212..243 are points 0..31.
      {"first lin point, read", 25, 212, 468, "read_index_parameter", 10, {"index Lin2index"},
       {"var response_code", "var device_status", "var Lin2index", "var XValue00_StdLin", "var YValue00_StdLin"},
       {}},
      {"last lin point, read", 25, 243, 468, "read_index_parameter", 10, {"index Lin2index"},
       {"var response_code", "var device_status", "var Lin2index", "var XValue31_StdLin", "var YValue31_StdLin"},
       {}},
      {"below the lin table, read", 25, 211, 468, "read_index_parameter", 10, {"index Lin2index"},
       {"var response_code", "var device_status", "var Lin2index", "var <nothing>", "var <nothing>"},
       {Nothing(" 85, 65"), Nothing(" 85, 35")}},
      {"first lin point, write", 25, 212, 468, "write_index_parameter", 10,
       {"index Lin2index", "var XValue00_StdLin", "var YValue00_StdLin"},
       {"var response_code", "var device_status", "var Lin2index", "var XValue00_StdLin", "var YValue00_StdLin"},
       {}},
      {"last lin point, write", 25, 243, 468, "write_index_parameter", 10,
       {"index Lin2index", "var XValue31_StdLin", "var YValue31_StdLin"},
       {"var response_code", "var device_status", "var Lin2index", "var XValue31_StdLin", "var YValue31_StdLin"},
       {}},
      {"below the lin table, write", 25, 211, 468, "write_index_parameter", 10,
       {"index Lin2index", "var <nothing>", "var <nothing>"},
       {"var response_code", "var device_status", "var Lin2index", "var <nothing>", "var <nothing>"},
       {Nothing("161, 69"), Nothing("161, 39"), Nothing("168, 69"), Nothing("168, 39")}},
      {"above the lin table, write", 25, 244, 468, "write_index_parameter", 10,
       {"index Lin2index", "var <nothing>", "var <nothing>"},
       {"var response_code", "var device_status", "var Lin2index", "var <nothing>", "var <nothing>"},
       {Nothing("161, 69"), Nothing("161, 39"), Nothing("168, 69"), Nothing("168, 39")}},

      // Dip table: 468..499 are points 0..31.
      {"first dip point, read", 25, 212, 468, "read_index_parameter", 11, {"index Dip2index"},
       {"var response_code", "var device_status", "var Dip2index", "var XValue00_DipTbl", "var YValue00_DipTbl"},
       {}},
      {"above the dip table, read", 25, 212, 500, "read_index_parameter", 11, {"index Dip2index"},
       {"var response_code", "var device_status", "var Dip2index", "var <nothing>", "var <nothing>"},
       {Nothing("101, 65"), Nothing("101, 35")}},
      {"last dip point, write", 25, 212, 499, "write_index_parameter", 11,
       {"index Dip2index", "var XValue31_DipTbl", "var YValue31_DipTbl"},
       {"var response_code", "var device_status", "var Dip2index", "var XValue31_DipTbl", "var YValue31_DipTbl"},
       {}},
      {"below the dip table, write", 25, 212, 467, "write_index_parameter", 11,
       {"index Dip2index", "var <nothing>", "var <nothing>"},
       {"var response_code", "var device_status", "var Dip2index", "var <nothing>", "var <nothing>"},
       {Nothing("178, 69"), Nothing("178, 39"), Nothing("185, 69"), Nothing("185, 39")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All three values are Long here; IndexValueKinds covers the other kinds.
    SetIndexes(Variant::Long(c.array_index), Variant::Long(c.lin), Variant::Long(c.dip));
    // The count is taken before computing so that only this case's reports are compared, in order.
    const auto before = host_->reports().size();
    auto cmd = host_->ComputeCommand(c.command);
    EXPECT_EQ(ReportsSince(*host_, before), c.reports);
    const auto v = View(*cmd);
    // The transaction is found by its number, so the order of transactions does not matter.
    const auto& t = testing::Transaction(v, c.transaction);
    EXPECT_EQ(t.request, c.request);
    EXPECT_EQ(t.reply, c.reply);
  }
}

// A computation made for one transaction binds the fields of all of them, and
// reports every failure on the way, transaction by transaction, request before
// reply, last field first.
TEST_F(IndexedFieldTest, EveryComputationResolvesAllTransactions) {
  // Every index is outside its table: 1 is a gap, 211 is below 212, and 0 is below 468. This makes
  // every element field fail.
  SetIndexes(Variant::Long(1), Variant::Long(211), Variant::Long(0));
  auto before = host_->reports().size();
  auto c173 = host_->ComputeCommand("write_index_parameter");
  // There are ten reports, for transactions 1, 10 and 11 in turn. Within each transaction the
  // request lines (125, 161, 178) come before the reply lines. Within a line, column 69 comes
  // before 39 because the last field is built first.
  EXPECT_EQ(ReportsSince(*host_, before),
            (Reports{Nothing("125, 27"), Nothing("132, 27"), Nothing("161, 69"), Nothing("161, 39"),
                     Nothing("168, 69"), Nothing("168, 39"), Nothing("178, 69"), Nothing("178, 39"),
                     Nothing("185, 69"), Nothing("185, 39")}));
  // Still a complete command: every transaction with all its fields.
  const auto v173 = View(*c173);
  ASSERT_EQ(v173.transactions.size(), 4u);
  // Request and reply sizes for transactions 1, 3, 10 and 11. Failed fields stay in place as
  // "<nothing>", so the sizes do not shrink.
  const std::size_t sizes173[][2] = {{2, 4}, {3, 4}, {3, 5}, {3, 5}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(v173.transactions[i].request.size(), sizes173[i][0]);
    EXPECT_EQ(v173.transactions[i].reply.size(), sizes173[i][1]);
  }
  EXPECT_EQ(v173.codes.size(), 9u);

  before = host_->reports().size();
  // Read requests hold only the index field, so only reply fields report: one for transaction 1
  // and two each for the lin and dip tables.
  auto c172 = host_->ComputeCommand("read_index_parameter");
  EXPECT_EQ(ReportsSince(*host_, before), (Reports{Nothing(" 23, 26"), Nothing(" 85, 65"), Nothing(" 85, 35"),
                                                   Nothing("101, 65"), Nothing("101, 35")}));
  // Six transactions: 1, 2, 3, 4, 10 and 11.
  EXPECT_EQ(View(*c172).transactions.size(), 6u);

  // Transactions 2, 3 and 4 of 172 and 3 of 173 read fixed parameters and
  // never report; with every index inside its table nothing is reported.
  SetIndexes(Variant::Long(0), Variant::Long(212), Variant::Long(468));
  before = host_->reports().size();
  host_->ComputeCommand("read_index_parameter");
  host_->ComputeCommand("write_index_parameter");
  EXPECT_EQ(ReportsSince(*host_, before), Reports{});
}

// The index variable's value is taken in whatever numeric kind the host holds
// it; a value that is no number selects no element.
TEST_F(IndexedFieldTest, IndexValueKinds) {
  struct Case {
    const char* what;
    Variant lin;
    Frame request;
    std::size_t reports;
  };
  // Lin2index minus 212 gives the point: 213 selects point 01, 214 point 02 and 215 point 03,
  // whatever numeric kind holds the value. The value -32768, INT32_MIN, the string "212" and the
  // empty Variant select nothing. Each of these gives four reports, for two fields in both the
  // request and the reply.
  const Case cases[] = {
      {"Integer", Variant::Integer(213), {"index Lin2index", "var XValue01_StdLin", "var YValue01_StdLin"}, 0},
      {"Byte", Variant::Byte(214), {"index Lin2index", "var XValue02_StdLin", "var YValue02_StdLin"}, 0},
      {"Long", Variant::Long(215), {"index Lin2index", "var XValue03_StdLin", "var YValue03_StdLin"}, 0},
      {"Integer far below", Variant::Integer(-32768), {"index Lin2index", "var <nothing>", "var <nothing>"}, 4},
      {"Long far below", Variant::Long(INT32_MIN), {"index Lin2index", "var <nothing>", "var <nothing>"}, 4},
      {"String", Variant::String("212"), {"index Lin2index", "var <nothing>", "var <nothing>"}, 4},
      {"Empty", Variant(), {"index Lin2index", "var <nothing>", "var <nothing>"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The other two indexes stay inside their tables, so every report comes from the lin fields.
    SetIndexes(Variant::Long(0), c.lin, Variant::Long(468));
    const auto before = host_->reports().size();
    auto cmd = host_->ComputeCommand("write_index_parameter");
    // Only the number of reports is checked here; their texts are covered by the element test.
    EXPECT_EQ(ReportsSince(*host_, before).size(), c.reports);
    EXPECT_EQ(testing::Transaction(View(*cmd), 10).request, c.request);
  }
}

TEST_F(IndexedFieldTest, ComputingTwiceIntoFreshObjectsGivesTheSameCommand) {
  // Index values that make some fields resolve and others fail.
  SetIndexes(Variant::Long(1), Variant::Long(220), Variant::Long(0));
  for (std::string_view name : {"read_unique_identifier", "read_pv", "read_pv_output_info", "write_pv_damping_value",
                                "read_index_parameter", "write_index_parameter"}) {
    SCOPED_TRACE(name);
    const auto before = host_->reports().size();
    auto first = host_->ComputeCommand(std::string(name));
    // The count between the two computations splits the log into the first run's reports and the
    // second run's.
    const auto middle = host_->reports().size();
    auto second = host_->ComputeCommand(std::string(name));
    // Each computation returns a new command object.
    ASSERT_NE(first, second);
    // The defaulted equality compares the number, operation, every transaction's frames and every
    // code.
    EXPECT_EQ(View(*first), View(*second));
    const auto all = host_->reports();
    // The second run must repeat exactly the same reports in the same order.
    EXPECT_EQ(Reports(all.begin() + before, all.begin() + middle), Reports(all.begin() + middle, all.end()));
    // Nothing is shared between the two results.
    EXPECT_NE(first->ResponseCodes(), second->ResponseCodes());
    EXPECT_NE(first->Transactions()->Item(0), second->Transactions()->Item(0));
  }
}

// The transaction list belongs to the host's command object: the component
// appends to it and never clears it, so computing into the same object again
// appends a second set.
TEST_F(IndexedFieldTest, TransactionsAreAppendedToTheHostsList) {
  auto cmd = host_->ComputeCommand("read_index_parameter");
  host::CommandPtr obj = cmd;
  auto list = cmd->Transactions();
  // Computes again into the same command object. After the call, obj still points to the same
  // command.
  host_->data_model().ComputeCmdAttrs(host_->kernel(), host_->model(), "read_index_parameter", obj);
  EXPECT_EQ(obj, cmd);
  EXPECT_EQ(cmd->Transactions(), list);
  // 6 + 6 = 12. The second set starts at position 6 with transaction 1 and ends at position 11
  // with transaction 11.
  ASSERT_EQ(list->Count(), 12);
  EXPECT_EQ(list->Item(6)->Number(), 1);
  EXPECT_EQ(list->Item(11)->Number(), 11);
  // The codes stay at three, which is read_index_parameter's {0, 2, 5}, so unlike the transactions
  // they do not accumulate.
  EXPECT_EQ(cmd->ResponseCodes()->Count(), 3);
}

TEST_F(IndexedFieldTest, NoCommandObjectIsAClearFailure) {
  // A null command pointer makes ComputeCmdAttrs throw HostError.
  host::CommandPtr none;
  EXPECT_THROW(host_->data_model().ComputeCmdAttrs(host_->kernel(), host_->model(), "read_pv", none),
               host::HostError);
}

// A kernel that passes everything to the host's own kernel, except for the
// element and member steps of a reference, which it can make fail.
class FaultyKernel : public host::IKernel {
 public:
  // None passes every call through. NoElement and NoMember make their step return null.
  // MemberIsNoVariable makes the member step return an item that is not a variable.
  enum class Fault { None, NoElement, NoMember, MemberIsNoVariable };
  FaultyKernel(host::KernelPtr inner, Fault fault) : inner_(std::move(inner)), fault_(fault) {}

  std::shared_ptr<host::IVariable> ResolveVariable(const host::ItemRefPtr& ref) override {
    return inner_->ResolveVariable(ref);
  }
  std::shared_ptr<host::IItemArray> ResolveArray(const host::ItemRefPtr& ref) override {
    return inner_->ResolveArray(ref);
  }
  std::shared_ptr<host::ICollectionItem> ResolveCollection(const host::ItemRefPtr& ref) override {
    return inner_->ResolveCollection(ref);
  }
  std::shared_ptr<host::IMethod> ResolveMethod(const host::ItemRefPtr& ref) override {
    return inner_->ResolveMethod(ref);
  }
  // The index is recorded before the fault is applied, so lookups are counted even when they fail.
  host::ItemPtr ResolveElement(const std::shared_ptr<host::IItemArray>& array, const Variant& index) override {
    elements.push_back(index);
    if (fault_ == Fault::NoElement) return nullptr;
    return inner_->ResolveElement(array, index);
  }
  host::ItemPtr ResolveMember(const std::shared_ptr<host::ICollectionItem>& collection,
                              const Variant& name) override {
    // The name is recorded before any fault, which is what allows the test to check the lookup
    // order.
    members.push_back(name);
    if (fault_ == Fault::NoMember) return nullptr;
    // The collection itself: an item that is no variable.
    if (fault_ == Fault::MemberIsNoVariable) return collection->AsItem();
    return inner_->ResolveMember(collection, name);
  }

  std::vector<Variant> elements;
  std::vector<Variant> members;

 private:
  host::KernelPtr inner_;
  Fault fault_;
};

TEST_F(IndexedFieldTest, FailedMemberStepsAreReportedAndLeaveTheFieldEmpty) {
  using Fault = FaultyKernel::Fault;
  const std::string univ5 = "00\\\\02\\\\0501\\\\UNIV5: ";
  const std::string nothing = ": reference evaluates to Nothing";
  const std::string no_variable = ": reference must evaluate to variable";
  struct Case {
    const char* what;
    Fault fault;
    Reports reports;
    std::size_t member_lookups;
  };
  // read_pv's reply ends in DIGITAL_UNITS (668, 94), DIGITAL_VALUE (668,132);
  // the last field is built first.
  const Case cases[] = {
      {"no element: reported twice, no member lookup", Fault::NoElement,
       {univ5 + "668,132" + nothing, univ5 + "668,132" + nothing, univ5 + "668, 94" + nothing,
        univ5 + "668, 94" + nothing},
       0},
      {"no member: reported once", Fault::NoMember, {univ5 + "668,132" + nothing, univ5 + "668, 94" + nothing}, 2},
      {"member is no variable", Fault::MemberIsNoVariable,
       {univ5 + "668,132" + no_variable, univ5 + "668, 94" + no_variable}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new FaultyKernel for each case starts with empty lookup lists.
    auto kernel = std::make_shared<FaultyKernel>(host_->kernel(), c.fault);
    // A new command object for each case keeps transactions from the earlier cases from adding up.
    host::CommandPtr obj = host_->factory().NewCommand();
    const auto before = host_->reports().size();
    host_->data_model().ComputeCmdAttrs(kernel, host_->model(), "read_pv", obj);
    EXPECT_EQ(ReportsSince(*host_, before), c.reports);
    // Element 1, asked for as a 16-bit integer, then the members by name.
    EXPECT_EQ(kernel->elements, (std::vector<Variant>{Variant::Integer(1), Variant::Integer(1)}));
    EXPECT_EQ(kernel->members.size(), c.member_lookups);
    if (c.member_lookups == 2) {
      // DIGITAL_VALUE is looked up before DIGITAL_UNITS, matching the last-field-first order of
      // the reports.
      EXPECT_EQ(kernel->members,
                (std::vector<Variant>{Variant::String("DIGITAL_VALUE"), Variant::String("DIGITAL_UNITS")}));
    }
    // The command is complete all the same.
    const auto v = View(*obj);
    ASSERT_EQ(v.transactions.size(), 1u);
    // Both failed fields stay in the reply as "<nothing>", so the frame keeps its four fields.
    EXPECT_EQ(v.transactions[0].reply,
              (Frame{"var response_code", "var device_status", "var <nothing>", "var <nothing>"}));
    // The response codes are still set: read_pv's {0, 6, 8, 16}.
    EXPECT_EQ(v.codes.size(), 4u);
  }
}

}  // namespace
}  // namespace vlk::commands
