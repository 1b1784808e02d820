// The host operations a command computation makes, in order: the fixed order
// of filling a command, the front insertion of fields, and the steps of both
// kinds of resolved field.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_view.h"

namespace vlk::commands {
namespace {

using host::Variant;
using Lines = std::vector<std::string>;

// The host records each call the component makes as one line; Trace turns that record into strings
// so whole sequences can be compared.
class CallSequenceTest : public ::testing::Test {
 protected:
  // The lines the component called while computing `name`.
  Lines Trace(const std::string& name) {
    // Clearing first keeps lines from earlier traces out, so the result holds only the calls made
    // for `name`.
    host_->log().clear();
    host_->ComputeCommand(name);
    Lines lines;
    for (const auto& call : host_->log().calls()) lines.push_back(call.Line());
    return lines;
  }
  testing::RegisteredHost host_;
};

// The lines from the `n`th (0-based) line equal to `first` up to and including
// the next line equal to `last`.
Lines Slice(const Lines& lines, const std::string& first, const std::string& last, int n = 0) {
  auto begin = lines.begin();
  // Each pass searches from one past the previous match, so n = 1 finds the second line equal to
  // `first`.
  for (int i = 0; i <= n; ++i) {
    begin = std::find(i == 0 ? lines.begin() : begin + 1, lines.end(), first);
    // A one-line marker instead of an empty result shows in the failure message which line was
    // never found.
    if (begin == lines.end()) return {"<no " + first + ">"};
  }
  // The search for `last` starts at `begin`, so when first equals last the slice is that single
  // line.
  auto end = std::find(begin, lines.end(), last);
  if (end == lines.end()) return {"<no " + last + " after " + first + ">"};
  // end + 1 keeps the line equal to `last` in the slice.
  return Lines(begin, end + 1);
}

// Checks the exact opening of the trace for command 6 and then only the number of lines that
// follow.
TEST_F(CallSequenceTest, CommandIsFilledInTheFixedOrder) {
  const Lines lines = Trace("write_polling_address");
  const std::string kNoSpecificError =
      R"(IResponseCode.Description ["No specific error|fr|Pas d'erreur spécifique|de|Kein spez.Fehler|kt|tokuteino era-ha arimasenn"])";
  // The seven lines one plain variable field produces: type 1, a reference with index 0, mask 0,
  // then its addition to the list.
  auto var = [](const char* name) {
    return Lines{"new IDataItem []",
                 "IDataItem.Type [1]",
                 "new ItemRef []",
                 std::string("ItemRef.Init [\"") + name + "\",0]",
                 std::string("IDataItem.Reference [[\"") + name + "\",0]]",
                 "IDataItem.Mask [0]",
                 R"(DataItemList.Add ["<IDataItem>",1,0])"};
  };
  // The command's number and operation come first, then transaction 0 with empty request and reply
  // lists, before any field is built.
  Lines expected = {
      "ICommand.Number [6]",
      "ICommand.Operation [1]",
      "new ITransaction []",
      "ITransaction.Number [0]",
      "new DataItemList []",
      R"(ITransaction.Request ["<DataItemList>"])",
      "new DataItemList []",
      R"(ITransaction.Reply ["<DataItemList>"])",
  };
  // Request, then reply last field first.
  for (const char* name : {"polling_address", "polling_address", "device_status", "response_code"}) {
    const auto field = var(name);
    expected.insert(expected.end(), field.begin(), field.end());
  }
  // After the fields, the transaction is added to the command, and the response code list is set
  // on the command before the first code, value 0, is built into it.
  const Lines tail = {
      "ICommand.Transactions []",
      R"(TransactionList.Add ["<ITransaction>"])",
      "new ResponseCodeList []",
      R"(ICommand.ResponseCodes ["<ResponseCodeList>"])",
      "new IResponseCode []",
      "IResponseCode.Value [0]",
      "IResponseCode.Type [0]",
      kNoSpecificError,
      R"(IResponseCode.Help [""])",
      R"(ResponseCodeList.Add ["<IResponseCode>"])",
  };
  expected.insert(expected.end(), tail.begin(), tail.end());
  // The length check comes first, so the prefix taken on the next line cannot run past the end.
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  // Six codes of six lines each after the list is set.
  const auto set = std::find(lines.begin(), lines.end(), R"(ICommand.ResponseCodes ["<ResponseCodeList>"])");
  // Counting from just after the line that sets the list, the first code's six lines are among the
  // 36.
  EXPECT_EQ(lines.end() - set - 1, 6 * 6);
  // The trace ends with the last code's addition; no call follows it.
  EXPECT_EQ(lines.back(), R"(ResponseCodeList.Add ["<IResponseCode>"])");
}

// A constant field is type 0 with its value and no reference; an index field adds IndexFlag and
// InfoFlag, both true, after its mask.
TEST_F(CallSequenceTest, ConstantsAndIndexFields) {
  const Lines lines = Trace("read_index_parameter");
  // Transaction 2's request: constant 2 built first, then constant 0.
  EXPECT_EQ(Slice(lines, "ITransaction.Number [2]", R"(DataItemList.Add ["<IDataItem>",1,0])", 0),
            (Lines{"ITransaction.Number [2]", "new DataItemList []", R"(ITransaction.Request ["<DataItemList>"])",
                   "new DataItemList []", R"(ITransaction.Reply ["<DataItemList>"])", "new IDataItem []",
                   "IDataItem.Type [0]", "IDataItem.Value [2]", R"(DataItemList.Add ["<IDataItem>",1,0])"}));
  EXPECT_EQ(Slice(lines, "ITransaction.Number [10]", R"(DataItemList.Add ["<IDataItem>",1,0])", 0),
            (Lines{"ITransaction.Number [10]", "new DataItemList []", R"(ITransaction.Request ["<DataItemList>"])",
                   "new DataItemList []", R"(ITransaction.Reply ["<DataItemList>"])", "new IDataItem []",
                   "IDataItem.Type [1]", "new ItemRef []", R"(ItemRef.Init ["Lin2index",0])",
                   R"(IDataItem.Reference [["Lin2index",0]])", "IDataItem.Mask [0]", "IDataItem.IndexFlag [true]",
                   "IDataItem.InfoFlag [true]", R"(DataItemList.Add ["<IDataItem>",1,0])"}));
}

// A member field is resolved through the kernel, array then element 1, collection, then member by
// name, and the field takes the reference of the item it reaches, OutputDamping, not the array's.
TEST_F(CallSequenceTest, MemberOfAnArrayElement) {
  const Lines lines = Trace("write_pv_damping_value");
  EXPECT_EQ(Slice(lines, "new IDataItem []", R"(DataItemList.Add ["<IDataItem>",1,0])"),
            (Lines{
                "new IDataItem []",
                "IDataItem.Type [1]",
                "new ItemRef []",
                R"(ItemRef.Init ["dynamic_variables",8])",
                R"(IKernel.ResolveArray [["dynamic_variables",8]])",
                "IItemArray.AsItem []",
                "IItem.AsArray []",
                R"(IKernel.ResolveElement ["<IItemArray>",1])",
                "IItem.AsCollection []",
                R"(IKernel.ResolveMember ["<ICollectionItem>","DAMPING_VALUE"])",
                "IItem.Reference []",
                "ItemRef.Kind []",
                R"(IDataItem.Reference [["OutputDamping",0]])",
                "IDataItem.Mask [0]",
                R"(DataItemList.Add ["<IDataItem>",1,0])",
            }));
}

// Lin2index is 213, so the element is 213 - 212 = 1, whose item carries the reference
// YValue01_StdLin.
TEST_F(CallSequenceTest, ElementChosenByAnIndexVariableLessItsOffset) {
  host_->SetValue("Lin2index", Variant::Long(213));
  host_->SetValue("Dip2index", Variant::Long(468));
  const Lines lines = Trace("write_index_parameter");
  // Transaction 10's request, last field first: YValue_StdLin[Lin2index - 212].
  EXPECT_EQ(Slice(lines, "ITransaction.Number [10]", R"(DataItemList.Add ["<IDataItem>",1,0])"),
            (Lines{
                "ITransaction.Number [10]",
                "new DataItemList []",
                R"(ITransaction.Request ["<DataItemList>"])",
                "new DataItemList []",
                R"(ITransaction.Reply ["<DataItemList>"])",
                "new IDataItem []",
                "IDataItem.Type [1]",
                "new ItemRef []",
                R"(ItemRef.Init ["YValue_StdLin",8])",
                R"(IKernel.ResolveArray [["YValue_StdLin",8]])",
                "IItemArray.AsItem []",
                "new ItemRef []",
                R"(ItemRef.Init ["Lin2index",0])",
                R"(IKernel.ResolveVariable [["Lin2index",0]])",
                "IVariable.Value []",
                "IItem.AsArray []",
                R"(IKernel.ResolveElement ["<IItemArray>",1])",
                "IItem.Reference []",
                R"(IDataItem.Reference [["YValue01_StdLin",0]])",
                "IDataItem.Mask [0]",
                R"(DataItemList.Add ["<IDataItem>",1,0])",
            }));
}

// With variable_array_index at 1, resolving the element fails; the failure goes to the message
// sink once, and the field is still added with a null reference and mask 0.
TEST_F(CallSequenceTest, FailedElementIsReportedOnceAndInsertedEmpty) {
  host_->SetValue("variable_array_index", Variant::Long(1));
  const Lines lines = Trace("read_index_parameter");
  // The slice starts at the failing field's ItemRef.Init, not at a transaction number, so only
  // that field's lines are compared.
  const Lines slice = Slice(lines, R"(ItemRef.Init ["variable_array_val",8])", R"(DataItemList.Add ["<IDataItem>",1,0])");
  EXPECT_EQ(slice, (Lines{
                       R"(ItemRef.Init ["variable_array_val",8])",
                       R"(IKernel.ResolveArray [["variable_array_val",8]])",
                       "IItemArray.AsItem []",
                       "new ItemRef []",
                       R"(ItemRef.Init ["variable_array_index",0])",
                       R"(IKernel.ResolveVariable [["variable_array_index",0]])",
                       "IVariable.Value []",
                       "IItem.AsArray []",
                       R"(IKernel.ResolveElement ["<IItemArray>",1])",
                       "IComponentModel.Messages []",
                       R"(IMessageSink.Report ["11/1F/0101/Communication:  23, 26: reference evaluates to Nothing"])",
                       "IDataItem.Reference [null]",
                       "IDataItem.Mask [0]",
                       R"(DataItemList.Add ["<IDataItem>",1,0])",
                   }));
}

}  // namespace
}  // namespace vlk::commands
