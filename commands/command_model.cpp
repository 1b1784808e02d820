// The command interpreter: turns one command row into host calls in the fixed
// order (number, operation, transactions, response codes), binding resolved
// fields through the kernel at every computation.
#include "commands/command_model.h"

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "commands/commands.h"

namespace vlk::commands {
namespace detail {
namespace {

using host::ItemKind;
using host::Variant;

// Three characters, right-aligned (wider numbers keep all their digits).
std::string Pad3(std::int32_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), ' ');
  return digits;
}

// `value - offset` as an element index, in the value's own kind where it fits
// (a 16-bit value stays 16-bit, a 32-bit one 32-bit, a real stays real).
// Nothing when the value is no number or the difference has no 32-bit form:
// then no element can match.
std::optional<Variant> LessOffset(const Variant& value, std::int32_t offset) {
  if (offset == 0) return value;
  using Kind = Variant::Kind;
  switch (value.kind()) {
    case Kind::Byte:
    case Kind::Integer:
    case Kind::Boolean:
    case Kind::Long: {
      const std::int64_t diff = *value.as_int() - offset;
      if (value.kind() != Kind::Long && diff >= std::numeric_limits<std::int16_t>::min() &&
          diff <= std::numeric_limits<std::int16_t>::max()) {
        return Variant::Integer(static_cast<std::int16_t>(diff));
      }
      if (diff >= std::numeric_limits<std::int32_t>::min() && diff <= std::numeric_limits<std::int32_t>::max()) {
        return Variant::Long(static_cast<std::int32_t>(diff));
      }
      return std::nullopt;
    }
    case Kind::Double:
      return Variant::Double(*value.as_double() - offset);
    case Kind::Empty:
    case Kind::String:
    case Kind::Object:
      return std::nullopt;
  }
  return std::nullopt;
}

// Builds one command into the host's command object. A host object that is
// missing where the command needs one (a null from the factory, the kernel or
// a view that must exist) ends the computation with HostError naming it.
class Builder {
 public:
  Builder(const Context& ctx, const Command& cmd) : ctx_(ctx), cmd_(cmd) {}

  void Fill(host::ICommand& obj) {
    obj.Number(cmd_.number);
    obj.Operation(static_cast<std::int32_t>(cmd_.operation));
    for (const Transaction& tx : cmd_.transactions) {
      auto transaction = Need(ctx_.factory.NewTransaction(), "new ITransaction");
      transaction->Number(tx.number);
      auto request = Need(ctx_.factory.NewDataItemList(), "new DataItemList");
      transaction->Request(request);
      auto reply = Need(ctx_.factory.NewDataItemList(), "new DataItemList");
      transaction->Reply(reply);
      AddFields(*request, tx.request);
      AddFields(*reply, tx.reply);
      Need(obj.Transactions(), "ICommand.Transactions")->Add(transaction);
    }
    auto codes = Need(ctx_.factory.NewResponseCodeList(), "new ResponseCodeList");
    obj.ResponseCodes(codes);
    for (const ResponseCode& code : cmd_.codes) {
      auto rc = Need(ctx_.factory.NewResponseCode(), "new IResponseCode");
      rc->Value(code.value);
      rc->Type(static_cast<std::int32_t>(code.type));
      rc->Description(std::string(code.description));
      rc->Help("");
      codes->Add(rc);
    }
  }

 private:
  template <class T>
  std::shared_ptr<T> Need(std::shared_ptr<T> p, std::string_view what) const {
    if (!p) {
      throw host::HostError("command " + std::string(cmd_.name) + ": " + std::string(what) + " gave nothing");
    }
    return p;
  }

  // Last field first, each in front, so the list reads in frame order.
  void AddFields(host::DataItemList& list, std::span<const Field> fields) {
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) list.Add(NewField(*it), 1, 0);
  }

  host::DataItemPtr NewField(const Field& f) {
    auto item = Need(ctx_.factory.NewDataItem(), "new IDataItem");
    switch (f.kind) {
      case FieldKind::Const:
        item->Type(0);
        item->Value(Variant::Integer(static_cast<std::int16_t>(f.value)));
        break;
      case FieldKind::Var:
        item->Type(1);
        item->Reference(NewRef(ctx_.factory, f.name, ItemKind::Variable));
        item->Mask(f.value);
        break;
      case FieldKind::Index:
        item->Type(1);
        item->Reference(NewRef(ctx_.factory, f.name, ItemKind::Variable));
        item->Mask(0);
        item->IndexFlag(true);
        item->InfoFlag(true);
        break;
      case FieldKind::Member:
        item->Type(1);
        item->Reference(ResolveMember(f));
        item->Mask(0);
        break;
      case FieldKind::Element:
        item->Type(1);
        item->Reference(ResolveElement(f));
        item->Mask(0);
        break;
    }
    return item;
  }

  // The generic view of the array `name`.
  host::ItemPtr ArrayView(std::string_view name) {
    auto array = Need(ctx_.kernel->ResolveArray(NewRef(ctx_.factory, name, ItemKind::ItemArray)),
                      "IKernel.ResolveArray " + std::string(name));
    return Need(array->AsItem(), "IItemArray.AsItem " + std::string(name));
  }

  // array[element].member; must be a variable.
  host::ItemRefPtr ResolveMember(const Field& f) {
    auto view = ArrayView(f.array);
    host::ItemPtr current = ctx_.kernel->ResolveElement(view->AsArray(), Variant::Integer(f.element));
    if (!current) {
      Report(f.at, kNothingText);
    } else {
      current = ctx_.kernel->ResolveMember(current->AsCollection(), Variant::String(std::string(f.name)));
    }
    if (!current) {
      Report(f.at, kNothingText);
      return nullptr;
    }
    auto ref = Need(current->Reference(), "IItem.Reference of member " + std::string(f.name));
    if (ref->Kind() != static_cast<std::int32_t>(ItemKind::Variable)) {
      Report(f.at, kVariableText);
      return nullptr;
    }
    return ref;
  }

  // array[index_variable - offset], of whatever kind the element is.
  host::ItemRefPtr ResolveElement(const Field& f) {
    auto view = ArrayView(f.name);
    auto variable = Need(ctx_.kernel->ResolveVariable(NewRef(ctx_.factory, f.index_variable, ItemKind::Variable)),
                         "IKernel.ResolveVariable " + std::string(f.index_variable));
    const std::optional<Variant> index = LessOffset(variable->Value(), f.offset);
    host::ItemPtr element;
    if (index) element = ctx_.kernel->ResolveElement(view->AsArray(), *index);
    if (!element) {
      Report(f.at, kNothingText);
      return nullptr;
    }
    return element->Reference();
  }

  void Report(const SourcePos& at, std::string_view what) {
    Need(ctx_.model->Messages(), "IComponentModel.Messages")->Report(ReportText(at, what));
  }

  const Context& ctx_;
  const Command& cmd_;
};

}  // namespace

std::string ReportText(const SourcePos& at, std::string_view what) {
  std::string text(at.file);
  text += ": ";
  text += Pad3(at.line);
  text += ',';
  text += Pad3(at.column);
  text += ": ";
  text += what;
  return text;
}

void Fill(const Context& ctx, const Command& cmd, host::ICommand& obj) { Builder(ctx, cmd).Fill(obj); }

}  // namespace detail

void ComputeAttrs(const Context& ctx, std::size_t pos, const host::CommandPtr& obj) {
  const auto set = detail::CommandSet();
  if (pos >= set.size()) {
    throw std::out_of_range("command position " + std::to_string(pos) + " is beyond the " +
                            std::to_string(set.size()) + " commands");
  }
  if (!obj) throw host::HostError("command " + std::string(set[pos].name) + ": no command object given");
  detail::Fill(ctx, set[pos], *obj);
}

}  // namespace vlk::commands
