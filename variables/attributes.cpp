/*
 * Copies the attributes of one catalogue Entry onto a host variable. FillAttributes walks e.order
 * and hands each Group to RunGroup, so a group missing from the list is never applied and the
 * list's order is the order of the setter calls on var. The Reader is passed through to the
 * validity rule, the conditional handling rule and FillType, and its context supplies the factory
 * that builds action references.
 */
#include <string>

#include "host/component.h"
#include "variables/interpreter.h"

namespace vlk::variables::detail {
namespace {

constexpr std::int32_t kClassFlagCount = 13;
constexpr std::int32_t kWrite = 0;
constexpr std::int32_t kRead = 1;

// Clears flags 0 to 12 before setting the listed ones, so the result is exactly e.classes whatever
// var held before; classes {7, 9, 10} leaves those three true and the other ten false.
void ClassGroup(const Entry& e, const host::VariablePtr& var) {
  auto flags = var->ClassFlags();
  for (std::int32_t i = 0; i < kClassFlagCount; ++i) flags->Flag(i, false);
  for (std::uint8_t f : e.classes.view()) flags->Flag(f, true);
}

void HandlingGroup(const Reader& r, const Entry& e, const host::VariablePtr& var) {
  using Kind = Handling::Kind;
  // NotSet returns before the clearing below, so a row without handling keeps whatever read/write
  // state the host variable already has.
  if (e.handling.kind == Kind::NotSet) return;
  var->Handling(kWrite, false);
  var->Handling(kRead, false);
  switch (e.handling.kind) {
    case Kind::ReadOnly: var->Handling(kRead, true); break;
    case Kind::WriteOnly: var->Handling(kWrite, true); break;
    case Kind::ReadWrite:
      var->Handling(kRead, true);
      var->Handling(kWrite, true);
      break;
    // Read is always granted; write only if write_when(r) is true when the attributes are filled,
    // since the rule is evaluated once here.
    case Kind::Conditional: {
      const bool writable = e.handling.write_when(r);
      var->Handling(kRead, true);
      if (writable) var->Handling(kWrite, true);
      break;
    }
    case Kind::NotSet: break;
  }
}

// Decides by the first slot alone, so the names of an action list are expected from the front.
bool HasActions(const Actions& list) { return !list[0].empty(); }

// Built last method first with front insertion, so the list reads in run
// order.
host::ItemRefListPtr ActionList(const Reader& r, const Actions& methods) {
  auto& factory = r.context().factory;
  auto list = factory.NewItemRefList();
  for (auto it = methods.rbegin(); it != methods.rend(); ++it) {
    if (it->empty()) continue;
    list->Add(NewRef(factory, *it, host::ItemKind::Method), 1, 0);
  }
  return list;
}

void ActionsGroup(const Reader& r, const Entry& e, const host::VariablePtr& var) {
  if (HasActions(e.post_edit)) var->PostEditActions(ActionList(r, e.post_edit));
  if (HasActions(e.post_read)) var->PostReadActions(ActionList(r, e.post_read));
  if (HasActions(e.post_write)) var->PostWriteActions(ActionList(r, e.post_write));
}

void RunGroup(Group g, const Reader& r, const Entry& e, const host::VariablePtr& var) {
  switch (g) {
    case Group::Validity: FillValidity(r, e, var); break;
    case Group::Label:
      if (e.label) var->Label(std::string(*e.label));
      break;
    case Group::Help:
      if (e.help) var->Help(std::string(*e.help));
      break;
    case Group::Class: ClassGroup(e, var); break;
    case Group::Handling: HandlingGroup(r, e, var); break;
    case Group::Unit:
      if (e.unit) var->ConstantUnit(std::string(*e.unit));
      break;
    case Group::Type: FillType(r, e.type, var); break;
    case Group::Actions: ActionsGroup(r, e, var); break;
  }
}

}  // namespace

void FillValidity(const Reader& r, const Entry& e, const host::VariablePtr& var) {
  switch (e.validity.kind) {
    case Validity::Kind::None: break;
    case Validity::Kind::Constant: var->Validity(e.validity.constant); break;
    case Validity::Kind::Rule:
      var->Validity(true);
      var->Validity(e.validity.rule(r));
      break;
  }
}

// A group listed twice in e.order runs twice.
void FillAttributes(const Reader& r, const Entry& e, const host::VariablePtr& var) {
  for (Group g : e.order) RunGroup(g, r, e, var);
}

}  // namespace vlk::variables::detail
