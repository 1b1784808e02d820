/*
 * Records, one item at a time, the calls the linked component makes on host objects while it
 * computes that item, and later replays them against a host without running the component. Record
 * puts a RecordingFactory and a Recorder into a host: the factory reports each object the
 * component creates, and the call log passes each observed call to Recorder::OnCall. OnCall turns
 * the call into an Op whose receiver, arguments and result are slot numbers in a per-item Frame
 * rather than addresses. End marks each object's last use, so Replay can let go of it at the same
 * point. Replay walks the steps through the same Frame layout, calling each Op's stored function,
 * and CheckReplay compares the log lines of a computed run with those of a replayed run.
 */
#include "bench/call_replay.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "refhost/objects.h"

namespace vlk::bench {

// Every object the component handles, in the type it came to it as. An
// operation takes its receiver and its object arguments in exactly that type,
// so replaying one costs no conversion and no reference count.
using Slot =
    std::variant<std::monostate, host::KernelPtr, host::ComponentModelPtr, host::ItemTablePtr, host::MessageSinkPtr,
                 host::ItemPtr, host::ItemRefPtr, host::ItemRefListPtr, host::CollectionPtr, host::VariablePtr,
                 host::ClassFlagsPtr, host::TypeSpecPtr, host::EnumValuePtr, host::BitEnumValuePtr,
                 host::StatusClassPtr, host::OutputClassListPtr, host::OutputClassPtr, host::IndexListPtr,
                 host::CommandPtr, host::TransactionListPtr, host::TransactionPtr, host::DataItemListPtr,
                 host::DataItemPtr, host::ResponseCodeListPtr, host::ResponseCodePtr, host::MenuPtr,
                 host::MenuItemListPtr, host::MenuItemPtr, host::MethodPtr, host::MethodClassFlagsPtr,
                 host::StatusBytesPtr, host::RefreshRelationPtr, host::UnitRelationPtr, host::RelationMemberListPtr,
                 host::ItemArrayPtr, host::ArrayElementListPtr, host::ArrayElementPtr, host::CollectionItemPtr,
                 host::CollectionMemberListPtr, host::CollectionMemberPtr>;

// Objects of one item's replay, by number. Slot 0 stays empty and stands for a null object. Slots
// 1 to 3 hold the kernel, the model and the item's own object. Higher slots hold objects made
// during the item.
struct Frame {
  std::vector<Slot> slots;
  // Used only by NewThrough, to replay the component's factory calls.
  host::IHostFactory* factory = nullptr;
};

// One argument: a number, a Boolean (as 0 or 1), a text, a variant or an
// object by its number in the frame (0: none).
union Arg {
  // Which member holds the value is known only from the Op: its replay function reads the
  // arguments by type, and object_args marks the ones that are slot numbers.
  std::int64_t i;
  double d;
  // Points at the copy Convert stored in the script's texts_, not at anything the recording frame
  // owns.
  const std::string* s;
  const host::Variant* v;
  std::uint32_t obj;
};

// OnCall rejects calls with more arguments. object_args has room for eight bits.
inline constexpr std::size_t kMaxArgs = 3;

// One recorded call, replayed by calling fn with the frame and this Op.
struct Op {
  // Either a lambda from Operations or a NewThrough instance for a factory call.
  Invoker fn = nullptr;
  // Slot of the object the call is made on. It is 0 for factory calls, which have no receiver.
  std::uint32_t receiver = 0;
  // Where an operation that hands back an object puts it.
  std::uint32_t result = 0;
  // Objects used for the last time by this operation: the replay lets go of
  // them here (releases_[release_first ..]), as the component lets go of its
  // references when it is done with them.
  std::uint32_t release_first = 0;
  // Length of this op's run in releases_. Replay empties these slots right after the call.
  std::uint16_t release_count = 0;
  // Bit n: argument n is an object.
  std::uint8_t object_args = 0;
  // Only the first N entries are set, where N is the argument count in the op's key.
  Arg args[kMaxArgs] = {};
};

namespace {

// Fixed objects of every item's frame.
constexpr std::uint32_t kKernel = 1, kModel = 2, kObject = 3, kFixed = 4;

// The address of the object in a slot, used as the key that names_ maps to slot numbers. An empty
// slot gives nullptr.
const host::IHostObject* Address(const Slot& slot) {
  return std::visit(
      [](const auto& p) -> const host::IHostObject* {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, std::monostate>) {
          return nullptr;
        } else {
          return p.get();
        }
      },
      slot);
}

// ---- Operations --------------------------------------------------------

template <class I>
I& On(Frame& f, const Op& o) {
  // std::get throws bad_variant_access if the slot holds another type or is empty, so a receiver
  // recorded with the wrong type fails loudly here.
  return *std::get<std::shared_ptr<I>>(f.slots[o.receiver]);
}
template <class I>
const std::shared_ptr<I>& Obj(Frame& f, const Op& o, std::size_t n) {
  // Static, so a reference can be returned for argument 0, which stands for a null object.
  static const std::shared_ptr<I> none;
  const auto id = o.args[n].obj;
  // A nonzero id must name a slot holding exactly I's pointer type.
  return id == 0 ? none : std::get<std::shared_ptr<I>>(f.slots[id]);
}
std::int32_t Int(const Op& o, std::size_t n) {
  // Recorded numbers are 64-bit, and the operations take 32-bit ones.
  return static_cast<std::int32_t>(o.args[n].i);
}
bool Bool(const Op& o, std::size_t n) {
  // Any nonzero value counts as true, matching Convert storing true as 1.
  return o.args[n].i != 0;
}
const std::string& Text(const Op& o, std::size_t n) {
  return *o.args[n].s;
}
const host::Variant& Value(const Op& o, std::size_t n) {
  return *o.args[n].v;
}

// returns_object tells OnCall to run the operation a second time while recording, so the object it
// hands back gets a slot.
struct OpInfo {
  Invoker fn;
  bool returns_object;
};

// A host operation: what the replay calls for the recorded key
// "<Interface>.<Operation>/<number of arguments>".
template <class F>
OpInfo Set(F f) {
  // Unary plus turns the captureless lambda into a plain function pointer of type Invoker. Getters
  // that return a number or text also use Set: their value is dropped, because the replay
  // reproduces the calls, not their results.
  return {+f, false};
}
template <class F>
OpInfo Get(F f) {
  // For operations that return an object. The lambda stores the object at o.result.
  return {+f, true};
}

using namespace host;

// clang-format off
const std::unordered_map<std::string_view, OpInfo>& Operations() {
  // Built once on first use. The keys view string literals, which last for the whole program.
  // Overloads differ only in the count after the slash: "IVariable.Handling/1" reads and
  // "IVariable.Handling/2" writes.
  static const std::unordered_map<std::string_view, OpInfo> ops = {
    // Item model.
    {"ItemRef.Init/2", Set([](Frame& f, const Op& o) { On<ItemRef>(f, o).Init(Text(o, 0), Int(o, 1)); })},
    {"ItemRef.Name/0", Set([](Frame& f, const Op& o) { (void)On<ItemRef>(f, o).Name(); })},
    {"ItemRef.Kind/0", Set([](Frame& f, const Op& o) { (void)On<ItemRef>(f, o).Kind(); })},
    {"ItemRefList.Add/3", Set([](Frame& f, const Op& o) { On<ItemRefList>(f, o).Add(Obj<ItemRef>(f, o, 0), Int(o, 1), Int(o, 2)); })},
    {"ItemRefList.Count/0", Set([](Frame& f, const Op& o) { (void)On<ItemRefList>(f, o).Count(); })},
    {"ItemRefList.Item/1", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<ItemRefList>(f, o).Item(Int(o, 0)); })},
    {"ICollection.Add/1", Set([](Frame& f, const Op& o) { On<ICollection>(f, o).Add(Value(o, 0)); })},
    {"IItem.Reference/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IItem>(f, o).Reference(); })},
    {"IItem.AsVariable/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IItem>(f, o).AsVariable(); })},
    {"IItem.AsMethod/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IItem>(f, o).AsMethod(); })},
    {"IItem.AsArray/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IItem>(f, o).AsArray(); })},
    {"IItem.AsCollection/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IItem>(f, o).AsCollection(); })},
    {"IItemTable.Find/1", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IItemTable>(f, o).Find(Obj<ItemRef>(f, o, 0)); })},
    {"IMessageSink.Report/1", Set([](Frame& f, const Op& o) { On<IMessageSink>(f, o).Report(Text(o, 0)); })},
    {"IComponentModel.Items/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IComponentModel>(f, o).Items(); })},
    {"IComponentModel.Messages/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IComponentModel>(f, o).Messages(); })},
    {"IKernel.ResolveVariable/1", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IKernel>(f, o).ResolveVariable(Obj<ItemRef>(f, o, 0)); })},
    {"IKernel.ResolveArray/1", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IKernel>(f, o).ResolveArray(Obj<ItemRef>(f, o, 0)); })},
    {"IKernel.ResolveCollection/1", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IKernel>(f, o).ResolveCollection(Obj<ItemRef>(f, o, 0)); })},
    {"IKernel.ResolveMethod/1", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IKernel>(f, o).ResolveMethod(Obj<ItemRef>(f, o, 0)); })},
    {"IKernel.ResolveElement/2", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IKernel>(f, o).ResolveElement(Obj<IItemArray>(f, o, 0), Value(o, 1)); })},
    {"IKernel.ResolveMember/2", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IKernel>(f, o).ResolveMember(Obj<ICollectionItem>(f, o, 0), Value(o, 1)); })},

    // Variables.
    {"IVariable.Reference/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IVariable>(f, o).Reference(); })},
    {"IVariable.Reference/1", Set([](Frame& f, const Op& o) { On<IVariable>(f, o).Reference(Obj<ItemRef>(f, o, 0)); })},
    {"IVariable.AsItem/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IVariable>(f, o).AsItem(); })},
    {"IVariable.Label/0", Set([](Frame& f, const Op& o) { (void)On<IVariable>(f, o).Label(); })},
    {"IVariable.Label/1", Set([](Frame& f, const Op& o) { On<IVariable>(f, o).Label(Text(o, 0)); })},
    {"IVariable.Help/1", Set([](Frame& f, const Op& o) { On<IVariable>(f, o).Help(Text(o, 0)); })},
    {"IVariable.ConstantUnit/1", Set([](Frame& f, const Op& o) { On<IVariable>(f, o).ConstantUnit(Text(o, 0)); })},
    {"IVariable.ClassFlags/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IVariable>(f, o).ClassFlags(); })},
    {"IVariable.Handling/1", Set([](Frame& f, const Op& o) { (void)On<IVariable>(f, o).Handling(Int(o, 0)); })},
    {"IVariable.Handling/2", Set([](Frame& f, const Op& o) { On<IVariable>(f, o).Handling(Int(o, 0), Bool(o, 1)); })},
    {"IVariable.Validity/0", Set([](Frame& f, const Op& o) { (void)On<IVariable>(f, o).Validity(); })},
    {"IVariable.Validity/1", Set([](Frame& f, const Op& o) { On<IVariable>(f, o).Validity(Bool(o, 0)); })},
    {"IVariable.TypeSpec/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IVariable>(f, o).TypeSpec(); })},
    {"IVariable.TypeSpec/1", Set([](Frame& f, const Op& o) { On<IVariable>(f, o).TypeSpec(Obj<ITypeSpec>(f, o, 0)); })},
    {"IVariable.PostEditActions/1", Set([](Frame& f, const Op& o) { On<IVariable>(f, o).PostEditActions(Obj<ItemRefList>(f, o, 0)); })},
    {"IVariable.PostReadActions/1", Set([](Frame& f, const Op& o) { On<IVariable>(f, o).PostReadActions(Obj<ItemRefList>(f, o, 0)); })},
    {"IVariable.PostWriteActions/1", Set([](Frame& f, const Op& o) { On<IVariable>(f, o).PostWriteActions(Obj<ItemRefList>(f, o, 0)); })},
    {"IVariable.Value/0", Set([](Frame& f, const Op& o) { (void)On<IVariable>(f, o).Value(); })},
    {"IClassFlags.Flag/1", Set([](Frame& f, const Op& o) { (void)On<IClassFlags>(f, o).Flag(Int(o, 0)); })},
    {"IClassFlags.Flag/2", Set([](Frame& f, const Op& o) { On<IClassFlags>(f, o).Flag(Int(o, 0), Bool(o, 1)); })},
    {"IEnumValue.Value/0", Set([](Frame& f, const Op& o) { (void)On<IEnumValue>(f, o).Value(); })},
    {"IEnumValue.Value/1", Set([](Frame& f, const Op& o) { On<IEnumValue>(f, o).Value(Int(o, 0)); })},
    {"IEnumValue.Description/0", Set([](Frame& f, const Op& o) { (void)On<IEnumValue>(f, o).Description(); })},
    {"IEnumValue.Description/1", Set([](Frame& f, const Op& o) { On<IEnumValue>(f, o).Description(Text(o, 0)); })},
    {"IEnumValue.Help/0", Set([](Frame& f, const Op& o) { (void)On<IEnumValue>(f, o).Help(); })},
    {"IEnumValue.Help/1", Set([](Frame& f, const Op& o) { On<IEnumValue>(f, o).Help(Text(o, 0)); })},
    {"IOutputClass.Kind/1", Set([](Frame& f, const Op& o) { On<IOutputClass>(f, o).Kind(static_cast<std::int16_t>(Int(o, 0))); })},
    {"IOutputClass.Flag/2", Set([](Frame& f, const Op& o) { On<IOutputClass>(f, o).Flag(Int(o, 0), Bool(o, 1)); })},
    {"IOutputClassList.Add/1", Set([](Frame& f, const Op& o) { On<IOutputClassList>(f, o).Add(Obj<IOutputClass>(f, o, 0)); })},
    {"IStatusClass.Flag/2", Set([](Frame& f, const Op& o) { On<IStatusClass>(f, o).Flag(Int(o, 0), Bool(o, 1)); })},
    {"IStatusClass.OutputClasses/1", Set([](Frame& f, const Op& o) { On<IStatusClass>(f, o).OutputClasses(Obj<IOutputClassList>(f, o, 0)); })},
    {"IBitEnumValue.Value/1", Set([](Frame& f, const Op& o) { On<IBitEnumValue>(f, o).Value(Int(o, 0)); })},
    {"IBitEnumValue.Description/1", Set([](Frame& f, const Op& o) { On<IBitEnumValue>(f, o).Description(Text(o, 0)); })},
    {"IBitEnumValue.Help/1", Set([](Frame& f, const Op& o) { On<IBitEnumValue>(f, o).Help(Text(o, 0)); })},
    {"IBitEnumValue.FunctionalClass/1", Set([](Frame& f, const Op& o) { On<IBitEnumValue>(f, o).FunctionalClass(Obj<IClassFlags>(f, o, 0)); })},
    {"IBitEnumValue.StatusClass/1", Set([](Frame& f, const Op& o) { On<IBitEnumValue>(f, o).StatusClass(Obj<IStatusClass>(f, o, 0)); })},
    {"IBitEnumValue.Actions/1", Set([](Frame& f, const Op& o) { On<IBitEnumValue>(f, o).Actions(Obj<ItemRef>(f, o, 0)); })},
    {"IIndexList.Add/1", Set([](Frame& f, const Op& o) { On<IIndexList>(f, o).Add(Value(o, 0)); })},
    {"ITypeSpec.TypeCode/0", Set([](Frame& f, const Op& o) { (void)On<ITypeSpec>(f, o).TypeCode(); })},
    {"ITypeSpec.TypeCode/1", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).TypeCode(Int(o, 0)); })},
    {"ITypeSpec.Size/0", Set([](Frame& f, const Op& o) { (void)On<ITypeSpec>(f, o).Size(); })},
    {"ITypeSpec.Size/1", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).Size(static_cast<std::int16_t>(Int(o, 0))); })},
    {"ITypeSpec.NumericOption/1", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).NumericOption(static_cast<std::int16_t>(Int(o, 0))); })},
    {"ITypeSpec.ScalingFactor/1", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).ScalingFactor(Value(o, 0)); })},
    {"ITypeSpec.DisplayFormat/1", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).DisplayFormat(Text(o, 0)); })},
    {"ITypeSpec.EditFormat/1", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).EditFormat(Text(o, 0)); })},
    {"ITypeSpec.MinValue/2", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).MinValue(Int(o, 0), Value(o, 1)); })},
    {"ITypeSpec.MaxValue/2", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).MaxValue(Int(o, 0), Value(o, 1)); })},
    {"ITypeSpec.MaxEnumValue/1", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).MaxEnumValue(Int(o, 0)); })},
    {"ITypeSpec.EnumValue/1", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<ITypeSpec>(f, o).EnumValue(Int(o, 0)); })},
    {"ITypeSpec.EnumValue/2", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).EnumValue(Int(o, 0), Obj<IEnumValue>(f, o, 1)); })},
    {"ITypeSpec.MaxBitValue/1", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).MaxBitValue(Int(o, 0)); })},
    {"ITypeSpec.BitEnumValue/1", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<ITypeSpec>(f, o).BitEnumValue(Int(o, 0)); })},
    {"ITypeSpec.BitEnumValue/2", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).BitEnumValue(Int(o, 0), Obj<IBitEnumValue>(f, o, 1)); })},
    {"ITypeSpec.IndexedArray/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<ITypeSpec>(f, o).IndexedArray(); })},
    {"ITypeSpec.IndexedArray/1", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).IndexedArray(Obj<IItemArray>(f, o, 0)); })},
    {"ITypeSpec.IndexValues/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<ITypeSpec>(f, o).IndexValues(); })},
    {"ITypeSpec.IndexValues/1", Set([](Frame& f, const Op& o) { On<ITypeSpec>(f, o).IndexValues(Obj<IIndexList>(f, o, 0)); })},

    // Commands.
    {"ICommand.Number/1", Set([](Frame& f, const Op& o) { On<ICommand>(f, o).Number(Int(o, 0)); })},
    {"ICommand.Operation/1", Set([](Frame& f, const Op& o) { On<ICommand>(f, o).Operation(Int(o, 0)); })},
    {"ICommand.Transactions/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<ICommand>(f, o).Transactions(); })},
    {"ICommand.ResponseCodes/1", Set([](Frame& f, const Op& o) { On<ICommand>(f, o).ResponseCodes(Obj<ResponseCodeList>(f, o, 0)); })},
    {"TransactionList.Add/1", Set([](Frame& f, const Op& o) { On<TransactionList>(f, o).Add(Obj<ITransaction>(f, o, 0)); })},
    {"ITransaction.Number/1", Set([](Frame& f, const Op& o) { On<ITransaction>(f, o).Number(Int(o, 0)); })},
    {"ITransaction.Request/1", Set([](Frame& f, const Op& o) { On<ITransaction>(f, o).Request(Obj<DataItemList>(f, o, 0)); })},
    {"ITransaction.Reply/1", Set([](Frame& f, const Op& o) { On<ITransaction>(f, o).Reply(Obj<DataItemList>(f, o, 0)); })},
    {"DataItemList.Add/3", Set([](Frame& f, const Op& o) { On<DataItemList>(f, o).Add(Obj<IDataItem>(f, o, 0), Int(o, 1), Int(o, 2)); })},
    {"IDataItem.Type/1", Set([](Frame& f, const Op& o) { On<IDataItem>(f, o).Type(Int(o, 0)); })},
    {"IDataItem.Value/1", Set([](Frame& f, const Op& o) { On<IDataItem>(f, o).Value(Value(o, 0)); })},
    {"IDataItem.Reference/1", Set([](Frame& f, const Op& o) { On<IDataItem>(f, o).Reference(Obj<ItemRef>(f, o, 0)); })},
    {"IDataItem.Mask/1", Set([](Frame& f, const Op& o) { On<IDataItem>(f, o).Mask(Int(o, 0)); })},
    {"IDataItem.InfoFlag/1", Set([](Frame& f, const Op& o) { On<IDataItem>(f, o).InfoFlag(Bool(o, 0)); })},
    {"IDataItem.IndexFlag/1", Set([](Frame& f, const Op& o) { On<IDataItem>(f, o).IndexFlag(Bool(o, 0)); })},
    {"ResponseCodeList.Add/1", Set([](Frame& f, const Op& o) { On<ResponseCodeList>(f, o).Add(Obj<IResponseCode>(f, o, 0)); })},
    {"IResponseCode.Value/1", Set([](Frame& f, const Op& o) { On<IResponseCode>(f, o).Value(Int(o, 0)); })},
    {"IResponseCode.Type/1", Set([](Frame& f, const Op& o) { On<IResponseCode>(f, o).Type(Int(o, 0)); })},
    {"IResponseCode.Description/1", Set([](Frame& f, const Op& o) { On<IResponseCode>(f, o).Description(Text(o, 0)); })},
    {"IResponseCode.Help/1", Set([](Frame& f, const Op& o) { On<IResponseCode>(f, o).Help(Text(o, 0)); })},

    // Menus.
    {"IMenu.Label/1", Set([](Frame& f, const Op& o) { On<IMenu>(f, o).Label(Text(o, 0)); })},
    {"IMenu.Items/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IMenu>(f, o).Items(); })},
    {"IMenu.Items/1", Set([](Frame& f, const Op& o) { On<IMenu>(f, o).Items(Obj<MenuItemList>(f, o, 0)); })},
    {"MenuItemList.Add/3", Set([](Frame& f, const Op& o) { On<MenuItemList>(f, o).Add(Obj<IMenuItem>(f, o, 0), Int(o, 1), Int(o, 2)); })},
    {"IMenuItem.Reference/1", Set([](Frame& f, const Op& o) { On<IMenuItem>(f, o).Reference(Obj<ItemRef>(f, o, 0)); })},
    {"IMenuItem.Qualifier/2", Set([](Frame& f, const Op& o) { On<IMenuItem>(f, o).Qualifier(Int(o, 0), Bool(o, 1)); })},

    // Methods.
    {"IMethod.Label/1", Set([](Frame& f, const Op& o) { On<IMethod>(f, o).Label(Text(o, 0)); })},
    {"IMethod.Help/1", Set([](Frame& f, const Op& o) { On<IMethod>(f, o).Help(Text(o, 0)); })},
    {"IMethod.Classes/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IMethod>(f, o).Classes(); })},
    {"IMethod.Validity/0", Set([](Frame& f, const Op& o) { (void)On<IMethod>(f, o).Validity(); })},
    {"IMethod.Validity/1", Set([](Frame& f, const Op& o) { On<IMethod>(f, o).Validity(Bool(o, 0)); })},
    {"IMethodClassFlags.Flag/2", Set([](Frame& f, const Op& o) { On<IMethodClassFlags>(f, o).Flag(Int(o, 0), Bool(o, 1)); })},

    // Relations, arrays, collections.
    {"IRefreshRelation.Refreshed/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IRefreshRelation>(f, o).Refreshed(); })},
    {"IRefreshRelation.Refreshed/1", Set([](Frame& f, const Op& o) { On<IRefreshRelation>(f, o).Refreshed(Obj<RelationMemberList>(f, o, 0)); })},
    {"IRefreshRelation.Triggers/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IRefreshRelation>(f, o).Triggers(); })},
    {"IRefreshRelation.Triggers/1", Set([](Frame& f, const Op& o) { On<IRefreshRelation>(f, o).Triggers(Obj<RelationMemberList>(f, o, 0)); })},
    {"IUnitRelation.UnitVariable/1", Set([](Frame& f, const Op& o) { On<IUnitRelation>(f, o).UnitVariable(Obj<ItemRef>(f, o, 0)); })},
    {"IUnitRelation.Variables/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IUnitRelation>(f, o).Variables(); })},
    {"IUnitRelation.Variables/1", Set([](Frame& f, const Op& o) { On<IUnitRelation>(f, o).Variables(Obj<RelationMemberList>(f, o, 0)); })},
    {"RelationMemberList.Add/1", Set([](Frame& f, const Op& o) { On<RelationMemberList>(f, o).Add(Obj<ItemRef>(f, o, 0)); })},
    {"RelationMemberList.Count/0", Set([](Frame& f, const Op& o) { (void)On<RelationMemberList>(f, o).Count(); })},
    {"IItemArray.AsItem/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IItemArray>(f, o).AsItem(); })},
    {"IItemArray.Label/1", Set([](Frame& f, const Op& o) { On<IItemArray>(f, o).Label(Text(o, 0)); })},
    {"IItemArray.Elements/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IItemArray>(f, o).Elements(); })},
    {"IItemArray.Elements/1", Set([](Frame& f, const Op& o) { On<IItemArray>(f, o).Elements(Obj<ArrayElementList>(f, o, 0)); })},
    {"ArrayElementList.Add/3", Set([](Frame& f, const Op& o) { On<ArrayElementList>(f, o).Add(Obj<IArrayElement>(f, o, 0), Int(o, 1), Int(o, 2)); })},
    {"ArrayElementList.Count/0", Set([](Frame& f, const Op& o) { (void)On<ArrayElementList>(f, o).Count(); })},
    {"ArrayElementList.Item/1", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<ArrayElementList>(f, o).Item(Int(o, 0)); })},
    {"IArrayElement.Index/0", Set([](Frame& f, const Op& o) { (void)On<IArrayElement>(f, o).Index(); })},
    {"IArrayElement.Index/1", Set([](Frame& f, const Op& o) { On<IArrayElement>(f, o).Index(Int(o, 0)); })},
    {"IArrayElement.Reference/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<IArrayElement>(f, o).Reference(); })},
    {"IArrayElement.Reference/1", Set([](Frame& f, const Op& o) { On<IArrayElement>(f, o).Reference(Obj<ItemRef>(f, o, 0)); })},
    {"IArrayElement.Description/1", Set([](Frame& f, const Op& o) { On<IArrayElement>(f, o).Description(Text(o, 0)); })},
    {"IArrayElement.Help/1", Set([](Frame& f, const Op& o) { On<IArrayElement>(f, o).Help(Text(o, 0)); })},
    {"ICollectionItem.AsItem/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<ICollectionItem>(f, o).AsItem(); })},
    {"ICollectionItem.Label/1", Set([](Frame& f, const Op& o) { On<ICollectionItem>(f, o).Label(Text(o, 0)); })},
    {"ICollectionItem.Members/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<ICollectionItem>(f, o).Members(); })},
    {"ICollectionItem.Members/1", Set([](Frame& f, const Op& o) { On<ICollectionItem>(f, o).Members(Obj<CollectionMemberList>(f, o, 0)); })},
    {"CollectionMemberList.Add/3", Set([](Frame& f, const Op& o) { On<CollectionMemberList>(f, o).Add(Obj<ICollectionMember>(f, o, 0), Int(o, 1), Int(o, 2)); })},
    {"CollectionMemberList.Count/0", Set([](Frame& f, const Op& o) { (void)On<CollectionMemberList>(f, o).Count(); })},
    {"CollectionMemberList.Item/1", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<CollectionMemberList>(f, o).Item(Int(o, 0)); })},
    {"ICollectionMember.Name/0", Set([](Frame& f, const Op& o) { (void)On<ICollectionMember>(f, o).Name(); })},
    {"ICollectionMember.Name/1", Set([](Frame& f, const Op& o) { On<ICollectionMember>(f, o).Name(Text(o, 0)); })},
    {"ICollectionMember.Reference/0", Get([](Frame& f, const Op& o) { f.slots[o.result] = On<ICollectionMember>(f, o).Reference(); })},
    {"ICollectionMember.Reference/1", Set([](Frame& f, const Op& o) { On<ICollectionMember>(f, o).Reference(Obj<ItemRef>(f, o, 0)); })},
    {"ICollectionMember.Description/1", Set([](Frame& f, const Op& o) { On<ICollectionMember>(f, o).Description(Text(o, 0)); })},
    {"ICollectionMember.Help/1", Set([](Frame& f, const Op& o) { On<ICollectionMember>(f, o).Help(Text(o, 0)); })},
  };
  return ops;
}
// clang-format on

// A factory operation replayed through the host's factory.
template <auto Method>
void NewThrough(Frame& f, const Op& o) {
  // Calls the same factory method through the replay host's factory and stores the new object
  // where the recorded creation put it.
  f.slots[o.result] = ((*f.factory).*Method)();
}

// A fresh object of the item's kind carrying its reference, as
// Host::ComputeVariable and its kin make it.
Slot MakeObject(const refhost::CorePtr& core, const Item& item) {
  using refhost::MakeItem;
  // The variant alternative chosen here must match the one ComputeInto takes out with std::get for
  // the same kind.
  switch (item.kind) {
    case ItemKind::Variable: return VariablePtr(MakeItem<refhost::VariableObject>(core, item.name, item.kind));
    case ItemKind::Command: return CommandPtr(MakeItem<refhost::CommandObject>(core, item.name, item.kind));
    case ItemKind::Menu: return MenuPtr(MakeItem<refhost::MenuObject>(core, item.name, item.kind));
    case ItemKind::Method: return MethodPtr(MakeItem<refhost::MethodObject>(core, item.name, item.kind));
    case ItemKind::RefreshRelation:
      return RefreshRelationPtr(MakeItem<refhost::RefreshRelationObject>(core, item.name, item.kind));
    case ItemKind::UnitRelation:
      return UnitRelationPtr(MakeItem<refhost::UnitRelationObject>(core, item.name, item.kind));
    case ItemKind::ItemArray: return ItemArrayPtr(MakeItem<refhost::ItemArrayObject>(core, item.name, item.kind));
    case ItemKind::Collection:
      return CollectionItemPtr(MakeItem<refhost::CollectionItemObject>(core, item.name, item.kind));
    case ItemKind::EditDisplay:
    // These two kinds get no object, so they reach the throw below. ComputableItems leaves them
    // out.
    case ItemKind::WriteAsOneRelation: break;
  }
  // Reached only for a kind the switch does not handle.
  throw std::invalid_argument("no object for item " + item.name);
}

// The component's operations on `obj` for `item`, as Host::Compute* calls them.
void ComputeInto(IDDDataModel& dm, const KernelPtr& kernel, const ComponentModelPtr& model, const Item& item,
                 Slot& obj) {
  // The order of the Compute* calls here becomes the recorded order. CheckReplay compares that
  // order line by line with Host's own computation, so any difference shows up as a mismatch.
  switch (item.kind) {
    case ItemKind::Variable: {
      // MakeObject picked the alternative for this kind, so this get matches.
      auto& v = std::get<VariablePtr>(obj);
      dm.ComputeVarAttrs(kernel, model, item.name, v);
      // Validity runs after the attributes, on the same object.
      dm.ComputeVarValidity(kernel, model, item.name, v);
      return;
    }
    case ItemKind::Command: dm.ComputeCmdAttrs(kernel, model, item.name, std::get<CommandPtr>(obj)); return;
    case ItemKind::Menu: dm.ComputeMenuAttrs(kernel, model, item.name, std::get<MenuPtr>(obj)); return;
    case ItemKind::Method: {
      auto& m = std::get<MethodPtr>(obj);
      dm.ComputeMethodAttrs(kernel, model, item.name, m);
      dm.ComputeMethodValidity(kernel, model, item.name, m);
      return;
    }
    case ItemKind::RefreshRelation:
      dm.ComputeRefreshSpecifier(kernel, model, item.name, std::get<RefreshRelationPtr>(obj));
      return;
    case ItemKind::UnitRelation:
      dm.ComputeUnitSpecifier(kernel, model, item.name, std::get<UnitRelationPtr>(obj));
      return;
    case ItemKind::ItemArray: dm.ComputeArrayAttrs(kernel, model, item.name, std::get<ItemArrayPtr>(obj)); return;
    case ItemKind::Collection:
      dm.ComputeCollectionAttrs(kernel, model, item.name, std::get<CollectionItemPtr>(obj));
      return;
    case ItemKind::EditDisplay:
    // Nothing to compute, so no operations are recorded for these kinds.
    case ItemKind::WriteAsOneRelation: return;
  }
}

}  // namespace

// ---- Recording -----------------------------------------------------------

// Writes down the operations of one item's computation at a time. Objects
// stay alive in the frame until the item is done, so no address is reused
// while it names an object.
class Recorder final : public refhost::CallObserver {
 public:
  // Holds references to both script and log, so both must outlive the recorder.
  Recorder(CallScript& script, refhost::CallLog& log) : script_(script), log_(log) {}

  // Starts a step whose operations begin at the current end of ops_. End fills in where they end
  // and how many slots they used.
  void Begin(const Item& item, Slot kernel, Slot model, Slot obj) {
    step_ = CallScript::Step{item, script_.ops_.size(), 0, 0};
    // Slot 0 empty, then kernel, model and object at kKernel, kModel and kObject, the same numbers
    // Replay uses.
    frame_.slots.assign({Slot{}, std::move(kernel), std::move(model), std::move(obj)});
    names_.clear();
    // Names the three fixed objects by address, so calls on them resolve to slots 1 to 3.
    for (std::uint32_t i = 1; i < kFixed; ++i) names_[Address(frame_.slots[i])] = i;
    // While false, OnCall and Created ignore everything, for example calls made between items.
    active_ = true;
  }
  void End() {
    step_.end = script_.ops_.size();
    // Runs before the frame is cleared below, because it sizes its table from the frame.
    MarkLastUses();
    // Replay sizes its frame to the largest of these counts.
    step_.objects = static_cast<std::uint32_t>(frame_.slots.size());
    script_.steps_.push_back(std::move(step_));
    // Dropping the frame's references lets the item's objects be freed. Their addresses may be
    // reused by the next item, so names_ is cleared as well.
    frame_.slots.clear();
    names_.clear();
    active_ = false;
  }

  // An object the component created through the factory.
  void Created(Slot obj, Invoker fn) {
    // Checking log_.enabled() also skips objects made while the log is off.
    if (!active_ || !log_.enabled()) return;  // the host's own work
    Op op;
    op.fn = fn;
    // The new object takes the next free slot, and that slot becomes the op's result.
    op.result = Name(std::move(obj));
    // No receiver and no arguments: fn is the NewThrough for the factory method that was called.
    script_.ops_.push_back(op);
  }

  // Receives each logged call on a host object while an item is being recorded.
  void OnCall(const host::IHostObject& receiver, std::string_view op,
              std::span<const refhost::ObservedArg> args) override {
    if (!active_) return;
    // For example, Label called on an IVariable with one argument gives the key
    // "IVariable.Label/1".
    std::string key = std::string(receiver.InterfaceName()) + "." + std::string(op) + "/" + std::to_string(args.size());
    const auto& ops = Operations();
    auto it = ops.find(key);
    // An unknown operation stops the recording rather than leaving the script with a call missing.
    if (it == ops.end()) throw std::runtime_error("call replay: no replay for " + key);
    // Keeps the loop below within args[].
    if (args.size() > kMaxArgs) throw std::runtime_error("call replay: too many arguments in " + key);
    Op o;
    o.fn = it->second.fn;
    // Known throws unless the receiver is a fixed object, a factory creation or an object an
    // earlier operation handed back in this item.
    o.receiver = Known(&receiver, key);
    for (std::size_t i = 0; i < args.size(); ++i) {
      o.args[i] = Convert(args[i], key);
      // The union cannot tell a slot number from a number, so the bit records which one it is, for
      // MarkLastUses.
      if (std::holds_alternative<const host::IHostObject*>(args[i]))
        o.object_args |= static_cast<std::uint8_t>(1u << i);
    }
    if (it->second.returns_object) {
      // What the operation hands back: carried out here once more, quietly.
      refhost::CallLog::Pause pause(log_);
      // The slot is reserved before the call. The call indexes slots by number, so growing the
      // vector does not disturb it.
      o.result = static_cast<std::uint32_t>(frame_.slots.size());
      frame_.slots.emplace_back();
      // Runs on the recording frame. Later calls on or with the returned object resolve only when
      // this run hands back the same object the component got.
      o.fn(frame_, o);
      // A null result gets a slot but no name.
      if (auto* a = Address(frame_.slots[o.result])) names_[a] = o.result;
    }
    script_.ops_.push_back(o);
  }

 private:
  // Walks the item's operations backwards: the first time an object shows up
  // is its last use. The fixed objects stay to the end of the item.
  void MarkLastUses() {
    // seen[id] is true once a later use of slot id has been found.
    std::vector<bool> seen(frame_.slots.size(), false);
    std::vector<std::vector<std::uint32_t>> last(step_.end - step_.first);
    // Counts down from end-1 to first.
    for (std::size_t i = step_.end; i-- > step_.first;) {
      const Op& o = script_.ops_[i];
      auto use = [&](std::uint32_t id) {
        // Ids below kFixed are either 0, meaning none, or a fixed object. Replay never releases
        // these in the middle of an item.
        if (id < kFixed || seen[id]) return;
        seen[id] = true;
        last[i - step_.first].push_back(id);
      };
      use(o.receiver);
      // The result counts as a use, so an object that is made and never used afterwards is
      // released right after the op that makes it.
      use(o.result);
      for (std::size_t a = 0; a < kMaxArgs; ++a)
        if (o.object_args & (1u << a)) use(o.args[a].obj);
    }
    // Lays each op's ids out as one run in releases_. For example, op A makes slot 4, op B calls
    // Init on 4, and op C resolves with argument 4 into slot 5 that nothing else uses. The
    // backward pass finds 5 and 4 first at C, so both are released after C and none after A or B.
    for (std::size_t i = step_.first; i < step_.end; ++i) {
      Op& o = script_.ops_[i];
      const auto& ids = last[i - step_.first];
      o.release_first = static_cast<std::uint32_t>(script_.releases_.size());
      o.release_count = static_cast<std::uint16_t>(ids.size());
      script_.releases_.insert(script_.releases_.end(), ids.begin(), ids.end());
    }
  }

  // Every object gets a slot, even a null one, so result numbers stay in step with frame_.slots.
  std::uint32_t Name(Slot obj) {
    const auto id = static_cast<std::uint32_t>(frame_.slots.size());
    if (auto* a = Address(obj)) names_[a] = id;
    frame_.slots.push_back(std::move(obj));
    return id;
  }
  // Throws for a receiver or argument object that this item's frame has not named.
  std::uint32_t Known(const host::IHostObject* p, const std::string& key) const {
    auto it = names_.find(p);
    if (it == names_.end()) throw std::runtime_error("call replay: " + key + " on or with an object of unknown origin");
    return it->second;
  }
  // Builds the Arg for one observed argument according to its type.
  Arg Convert(const refhost::ObservedArg& a, const std::string& key) {
    Arg out{};
    if (auto* i = std::get_if<std::int64_t>(&a)) {
      out.i = *i;
    } else if (auto* d = std::get_if<double>(&a)) {
      out.d = *d;
    } else if (auto* b = std::get_if<bool>(&a)) {
      // Booleans share the integer member, stored as 0 or 1.
      out.i = *b ? 1 : 0;
    } else if (auto* s = std::get_if<std::string>(&a)) {
      // The text is copied into the script, so the op can still point at it after recording ends.
      out.s = &script_.texts_.emplace_back(*s);
    } else if (auto* v = std::get_if<host::Variant>(&a)) {
      // A variant that holds an object cannot be named by a slot, so recording stops.
      if (v->kind() == host::Variant::Kind::Object) throw std::runtime_error("call replay: object variant in " + key);
      out.v = &script_.values_.emplace_back(*v);
    } else {
      auto* p = std::get<const host::IHostObject*>(a);
      // A null object becomes 0, which Obj turns back into an empty pointer.
      out.obj = p ? Known(p, key) : 0;
    }
    return out;
  }

  CallScript& script_;
  refhost::CallLog& log_;
  CallScript::Step step_;
  // Keeps every object made during the item alive until End, so no address in names_ is freed and
  // reused while it still names a slot.
  Frame frame_;
  // Object address to slot number, valid for the current item only.
  std::unordered_map<const host::IHostObject*, std::uint32_t> names_;
  bool active_ = false;
};

namespace {

// The host's factory, telling the recorder about every object it makes.
class RecordingFactory final : public IHostFactory {
 public:
  // Wraps the host's own factory, which must outlive this one.
  explicit RecordingFactory(IHostFactory& inner) : inner_(inner) {}
  // With nullptr, creations are forwarded without being reported.
  void set_recorder(Recorder* r) { recorder_ = r; }

  // Defined first: the operations below deduce its type.
  template <auto Method>
  auto Make() {
    // The real factory makes the object, and the recorder is told afterwards, so the recorded op
    // comes after any calls made while the object was being built.
    auto obj = (inner_.*Method)();
    // The recorder's frame keeps its own copy of the pointer. &NewThrough<Method> lets the replay
    // call the same factory method.
    if (recorder_) recorder_->Created(Slot(obj), &NewThrough<Method>);
    return obj;
  }

  ItemRefPtr NewItemRef() override { return Make<&IHostFactory::NewItemRef>(); }
  ItemRefListPtr NewItemRefList() override { return Make<&IHostFactory::NewItemRefList>(); }
  CollectionPtr NewCollection() override { return Make<&IHostFactory::NewCollection>(); }
  VariablePtr NewVariable() override { return Make<&IHostFactory::NewVariable>(); }
  TypeSpecPtr NewTypeSpec() override { return Make<&IHostFactory::NewTypeSpec>(); }
  EnumValuePtr NewEnumValue() override { return Make<&IHostFactory::NewEnumValue>(); }
  BitEnumValuePtr NewBitEnumValue() override { return Make<&IHostFactory::NewBitEnumValue>(); }
  StatusClassPtr NewStatusClass() override { return Make<&IHostFactory::NewStatusClass>(); }
  OutputClassListPtr NewOutputClassList() override { return Make<&IHostFactory::NewOutputClassList>(); }
  OutputClassPtr NewOutputClass() override { return Make<&IHostFactory::NewOutputClass>(); }
  IndexListPtr NewIndexList() override { return Make<&IHostFactory::NewIndexList>(); }
  CommandPtr NewCommand() override { return Make<&IHostFactory::NewCommand>(); }
  TransactionPtr NewTransaction() override { return Make<&IHostFactory::NewTransaction>(); }
  DataItemListPtr NewDataItemList() override { return Make<&IHostFactory::NewDataItemList>(); }
  DataItemPtr NewDataItem() override { return Make<&IHostFactory::NewDataItem>(); }
  ResponseCodeListPtr NewResponseCodeList() override { return Make<&IHostFactory::NewResponseCodeList>(); }
  ResponseCodePtr NewResponseCode() override { return Make<&IHostFactory::NewResponseCode>(); }
  MenuPtr NewMenu() override { return Make<&IHostFactory::NewMenu>(); }
  MenuItemListPtr NewMenuItemList() override { return Make<&IHostFactory::NewMenuItemList>(); }
  MenuItemPtr NewMenuItem() override { return Make<&IHostFactory::NewMenuItem>(); }
  MethodPtr NewMethod() override { return Make<&IHostFactory::NewMethod>(); }
  StatusBytesPtr NewStatusBytes() override { return Make<&IHostFactory::NewStatusBytes>(); }
  RefreshRelationPtr NewRefreshRelation() override { return Make<&IHostFactory::NewRefreshRelation>(); }
  UnitRelationPtr NewUnitRelation() override { return Make<&IHostFactory::NewUnitRelation>(); }
  RelationMemberListPtr NewRelationMemberList() override { return Make<&IHostFactory::NewRelationMemberList>(); }
  ItemArrayPtr NewItemArray() override { return Make<&IHostFactory::NewItemArray>(); }
  ArrayElementListPtr NewArrayElementList() override { return Make<&IHostFactory::NewArrayElementList>(); }
  ArrayElementPtr NewArrayElement() override { return Make<&IHostFactory::NewArrayElement>(); }
  CollectionItemPtr NewCollectionItem() override { return Make<&IHostFactory::NewCollectionItem>(); }
  CollectionMemberListPtr NewCollectionMemberList() override { return Make<&IHostFactory::NewCollectionMemberList>(); }
  CollectionMemberPtr NewCollectionMember() override { return Make<&IHostFactory::NewCollectionMember>(); }

 private:
  IHostFactory& inner_;
  Recorder* recorder_ = nullptr;
};

}  // namespace

// ---- Public --------------------------------------------------------------

std::vector<Item> ComputableItems(const refhost::Host& host) {
  // Lists the registered items in host order, leaving out the kinds that MakeObject and
  // ComputeInto have nothing to do for.
  std::vector<Item> out;
  for (const auto& r : host.registered()) {
    // The registered kind is stored as a number and is read as an ItemKind.
    const auto kind = static_cast<ItemKind>(r.kind);
    if (kind == ItemKind::EditDisplay || kind == ItemKind::WriteAsOneRelation) continue;
    out.push_back({r.name, kind});
  }
  return out;
}

// Runs the host's full computation for the item, which is what CheckReplay compares the replay
// against.
void Compute(refhost::Host& host, const Item& item) {
  switch (item.kind) {
    case ItemKind::Variable: host.ComputeVariable(item.name); return;
    case ItemKind::Command: host.ComputeCommand(item.name); return;
    case ItemKind::Menu: host.ComputeMenu(item.name); return;
    case ItemKind::Method: host.ComputeMethod(item.name); return;
    case ItemKind::RefreshRelation: host.ComputeRefreshRelation(item.name); return;
    case ItemKind::UnitRelation: host.ComputeUnitRelation(item.name); return;
    case ItemKind::ItemArray: host.ComputeArray(item.name); return;
    case ItemKind::Collection: host.ComputeCollection(item.name); return;
    case ItemKind::EditDisplay:
    case ItemKind::WriteAsOneRelation: return;
  }
}

CallScript::CallScript() = default;
CallScript::~CallScript() = default;
CallScript::CallScript(CallScript&&) noexcept = default;
CallScript& CallScript::operator=(CallScript&&) noexcept = default;

// Number of recorded items, one step each.
std::size_t CallScript::items() const {
  return steps_.size();
}
// Number of recorded operations over all items.
std::size_t CallScript::operations() const {
  return ops_.size();
}

void CallScript::Replay(refhost::Host& host, std::optional<ItemKind> only) const {
  Frame f;
  // Needed by the NewThrough ops.
  f.factory = &host.factory();
  std::uint32_t most = kFixed;
  for (const auto& s : steps_) most = std::max(most, s.objects);
  // Sized once, to the largest step's slot count and at least kFixed, so no op writes past the end
  // and the vector never grows during a replay.
  f.slots.resize(most);
  f.slots[kKernel] = host.kernel();
  // Kernel and model are shared by all steps and are never in releases_, so they stay set
  // throughout.
  f.slots[kModel] = host.model();
  const auto& core = host.core();
  for (const Step& s : steps_) {
    // Skipping steps keeps the frame consistent: each slot at kFixed or above that an op fills is
    // released at its last use within the same step, so every step starts with those slots empty.
    if (only && s.item.kind != *only) continue;
    // A fresh object for each item, made the way Record made the one it recorded with.
    f.slots[kObject] = MakeObject(core, s.item);
    for (std::size_t i = s.first; i < s.end; ++i) {
      const Op& o = ops_[i];
      o.fn(f, o);
      // Empties the slots whose last use was this op, dropping the frame's references at the same
      // point the component dropped its own.
      for (std::uint32_t r = o.release_first, e = r + o.release_count; r < e; ++r)
        f.slots[releases_[r]] = std::monostate{};
    }
    // The item's object is released after its step, not by any op.
    f.slots[kObject] = std::monostate{};
  }
}

// Returns a description of the first difference between the host's own computation of the items
// and the script's replay, or nullopt when both log the same lines in the same order.
std::optional<std::string> CheckReplay(const std::vector<Item>& items, const CallScript& script) {
  refhost::Host host;
  // A separate host with the plain factory, so nothing is recorded here.
  host.Attach(refhost::LinkedComponent(host.factory()));
  host.RegisterAll();
  host.log().set_enabled(false);
  // The first pass, with the log off, gets this host into the same state Record had before it
  // started recording.
  for (const auto& item : items) Compute(host, item);
  host.log().set_enabled(true);
  // The log then holds only the second pass's calls.
  host.log().clear();
  for (const auto& item : items) Compute(host, item);
  std::vector<std::string> computed;
  for (const auto& call : host.log().calls()) computed.push_back(call.Line());
  host.log().clear();
  script.Replay(host);
  const auto& replayed = host.log().calls();
  // Compares the common prefix. For example, 10 computed lines and 9 replayed lines that agree on
  // the first 9 reach the size check below and report "10 operations computed, 9 replayed".
  for (std::size_t i = 0; i < std::min(computed.size(), replayed.size()); ++i)
    if (computed[i] != replayed[i].Line())
      return "operation " + std::to_string(i + 1) + ": computed " + computed[i] + ", replayed " + replayed[i].Line();
  if (computed.size() != replayed.size())
    return std::to_string(computed.size()) + " operations computed, " + std::to_string(replayed.size()) + " replayed";
  return std::nullopt;
}

// Builds a script by running the component once for each item with the recorder attached.
CallScript Record(const std::vector<Item>& items) {
  CallScript script;
  refhost::Host host(refhost::HostOptions{.record_calls = false});
  // Wraps the host's factory so objects the component creates reach the recorder.
  RecordingFactory factory(host.factory());
  host.Attach(refhost::LinkedComponent(factory));
  host.RegisterAll();
  // Once without recording: live items the kernel computes on their first
  // resolution are computed by then, as in a host that has been running.
  for (const auto& item : items) Compute(host, item);

  // The recorder is connected to the factory and to the log before the log is enabled, so the
  // first recorded call already has somewhere to go.
  Recorder recorder(script, host.log());
  factory.set_recorder(&recorder);
  host.log().set_observer(&recorder);
  host.log().set_enabled(true);
  auto& dm = host.data_model();
  const auto kernel = host.kernel();
  // Taken once: each item sees the same kernel and model, as in Replay, which reads them from its
  // host once.
  const auto model = host.model();
  for (const auto& item : items) {
    // The frame holds a copy: its slots move as it grows.
    Slot obj = MakeObject(host.core(), item);
    recorder.Begin(item, kernel, model, obj);
    // Calls on obj resolve to slot kObject, because Begin named obj's address.
    ComputeInto(dm, kernel, model, item, obj);
    recorder.End();
    // Cleared after each item, because the script already holds what the log recorded.
    host.log().clear();
  }
  host.log().set_enabled(false);
  host.log().set_observer(nullptr);
  // Disconnects the recorder before it goes out of scope, so neither the log nor the factory keeps
  // a pointer to it.
  factory.set_recorder(nullptr);
  return script;
}

}  // namespace vlk::bench
