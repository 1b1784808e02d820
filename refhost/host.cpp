// The reference host: item table, kernel, component model and the Host
// facade.
#include <stdexcept>

#include "refhost/host_impl.h"

namespace vlk::refhost {
namespace {

std::string_view KindName(std::int32_t kind) {
  switch (kind) {
    case 0: return "variable";
    case 1: return "command";
    case 2: return "menu";
    case 3: return "edit display";
    case 4: return "method";
    case 5: return "refresh relation";
    case 6: return "unit relation";
    case 7: return "write-as-one relation";
    case 8: return "item array";
    case 9: return "collection";
    default: return "item";
  }
}

// The item's own reference, read without recording.
host::ItemRefPtr QuietReference(CallLog& log, const host::ItemPtr& item) {
  CallLog::Pause pause(log);
  return item->Reference();
}

}  // namespace

// ---------------------------------------------------------------------------
// Item table.

namespace detail {

void ItemTableObject::Add(const host::ItemPtr& item) {
  Rec("Add", item);
  if (!item) Fail("Add", "null item");
  // When the table has a core, the item's reference is read with recording paused, so this
  // bookkeeping call does not appear in the log beside the recorded Add.
  auto ref = core_ ? QuietReference(core_->log, item) : item->Reference();
  if (!ref) Fail("Add", "item without a reference");
  std::string name = RefName(ref);
  std::int32_t kind = RefKind(ref);
  // One entry per name and kind: adding the same name and kind again swaps the item in place and
  // clears computed, so the next resolution computes it afresh. The same name under another kind
  // gets its own entry.
  if (Entry* old = find(name, kind)) {
    old->item = item;
    old->computed = false;
    return;
  }
  // Entry copies name here, so name can only be moved into the index afterwards. entries_ owns
  // each Entry and keeps insertion order for registered(). by_kind_ holds raw pointers, which stay
  // valid while entries_ grows because each Entry lives in its own allocation.
  auto entry = std::make_unique<Entry>(Entry{name, kind, item, false});
  by_kind_[kind].emplace(std::move(name), entry.get());
  entries_.push_back(std::move(entry));
}

// Unlike the lower-case find, an unknown name ends in Fail instead of a null result; no return
// follows that call.
host::ItemPtr ItemTableObject::Find(const host::ItemRefPtr& ref) {
  Rec("Find", ref);
  if (!ref) Fail("Find", "null reference");
  auto name = RefName(ref);
  auto kind = RefKind(ref);
  if (Entry* e = find(name, kind)) return e->item;
  Fail("Find", "no " + std::string(KindName(kind)) + " named '" + name + "' is registered");
}

// Looks up the kind first, then the name, so an empty kind map and a missing name both give null.
ItemTableObject::Entry* ItemTableObject::find(std::string_view name, std::int32_t kind) {
  auto k = by_kind_.find(kind);
  if (k == by_kind_.end()) return nullptr;
  auto it = k->second.find(name);
  return it == k->second.end() ? nullptr : it->second;
}

// Shares the lookup with the non-const overload and hands back the same entry as const.
const ItemTableObject::Entry* ItemTableObject::find(std::string_view name, std::int32_t kind) const {
  return const_cast<ItemTableObject*>(this)->find(name, kind);
}

// ---------------------------------------------------------------------------
// Kernel.

namespace {

// Computes a live item's attributes through the component: the host's own
// work, so nothing of it is recorded.
template <class Ptr, class Compute>
void ComputeLive(Host::Impl& impl, const std::string& name, Ptr obj, Compute compute) {
  // With no data model the item is returned exactly as registered, with no attributes computed.
  auto* dm = impl.data_model();
  if (!dm) return;
  CallLog::Pause pause(impl.core->log);
  (dm->*compute)(impl.kernel, impl.model, name, obj);
}

// The live item `ref` names, through its view `as`, computed through the
// component when resolved for the first time. `tolerant`: a failing
// computation is ignored and the item returned as it is.
template <class T, class Compute>
std::shared_ptr<T> Live(Host::Impl& impl, const host::ItemRefPtr& ref, host::ItemKind kind, std::string_view op,
                        std::shared_ptr<T> (host::IItem::*as)(), Compute compute, bool tolerant) {
  // Lookup throws for a null reference, a reference of another kind, or a name not registered
  // under that kind.
  auto& entry = impl.Lookup(ref, kind, "IKernel", op);
  std::shared_ptr<T> live;
  {
    CallLog::Pause pause(impl.core->log);
    live = ((*entry.item).*as)();
  }
  // The flag is set before computing, so a failed computation is not retried. If ResolveArray
  // throws on its first call, the second call returns the live array without computing it again.
  if (!entry.computed) {
    entry.computed = true;
    try {
      ComputeLive(impl, entry.name, live, compute);
    } catch (const std::exception&) {
      if (!tolerant) throw;
    }
  }
  return live;
}

}  // namespace

// A variable is computed so that its descriptor holds the entries other
// variables borrow. That is help for the caller, not part of the resolution:
// should the computation fail, the variable is still returned.
std::shared_ptr<host::IVariable> KernelObject::ResolveVariable(const host::ItemRefPtr& ref) {
  // Tolerant: a failing ComputeVarAttrs is swallowed and the variable is returned as it is.
  Rec("ResolveVariable", ref);
  return Live(impl_, ref, host::ItemKind::Variable, "ResolveVariable", &host::IItem::AsVariable,
              &host::IDDDataModel::ComputeVarAttrs, true);
}

// The caller reads the elements and members through the live item.
std::shared_ptr<host::IItemArray> KernelObject::ResolveArray(const host::ItemRefPtr& ref) {
  // Not tolerant: a failing ComputeArrayAttrs reaches the caller, though the entry stays marked
  // computed.
  Rec("ResolveArray", ref);
  return Live(impl_, ref, host::ItemKind::ItemArray, "ResolveArray", &host::IItem::AsArray,
              &host::IDDDataModel::ComputeArrayAttrs, false);
}

std::shared_ptr<host::ICollectionItem> KernelObject::ResolveCollection(const host::ItemRefPtr& ref) {
  Rec("ResolveCollection", ref);
  return Live(impl_, ref, host::ItemKind::Collection, "ResolveCollection", &host::IItem::AsCollection,
              &host::IDDDataModel::ComputeCollectionAttrs, false);
}

// Methods are not computed here; the view is returned unrecorded as registered.
std::shared_ptr<host::IMethod> KernelObject::ResolveMethod(const host::ItemRefPtr& ref) {
  Rec("ResolveMethod", ref);
  auto& entry = impl_.Lookup(ref, host::ItemKind::Method, "IKernel", "ResolveMethod");
  CallLog::Pause pause(core_->log);
  return entry.item->AsMethod();
}

namespace {

// The registered item a reference names, or null.
host::ItemPtr Registered(const ItemTableObject& table, const host::ItemRefPtr& ref) {
  // Null for a null reference or one naming nothing registered, never a failure.
  if (!ref) return nullptr;
  auto* e = table.find(RefName(ref), RefKind(ref));
  return e ? e->item : nullptr;
}

// The name of a live array or collection passed back by the component.
std::string OwnName(const host::ItemRefPtr& ref, std::string_view op) {
  if (!ref) detail::Fail("IKernel", op, "the item has no reference");
  return RefName(ref);
}

}  // namespace

// Unlike ResolveArray, this recomputes the array's attributes on every call, whatever the computed
// flag says. It then marks the registered entry computed, so a later ResolveArray does not compute
// it again.
host::ItemPtr KernelObject::ResolveElement(const std::shared_ptr<host::IItemArray>& array, const host::Variant& index) {
  Rec("ResolveElement", array, index);
  if (!array) Fail("ResolveElement", "null array");
  CallLog::Pause pause(core_->log);
  auto name = OwnName(array->Reference(), "ResolveElement");
  ComputeLive(impl_, name, array, &host::IDDDataModel::ComputeArrayAttrs);
  if (auto* entry = impl_.table->find(name, static_cast<std::int32_t>(host::ItemKind::ItemArray)))
    entry->computed = true;
  auto elements = array->Elements();
  // Null when the array has no element list, when no element has this index, or when the matching
  // element's item is not registered; the first matching element wins.
  if (!elements) return nullptr;
  for (std::int32_t i = 0, n = elements->Count(); i < n; ++i) {
    auto element = elements->Item(i);
    // The Variant index is compared with the element's index widened to 64 bits, so Long(3)
    // matches element 3.
    if (element && index == static_cast<std::int64_t>(element->Index()))
      return Registered(*impl_.table, element->Reference());
  }
  return nullptr;
}

// Like ResolveElement, this recomputes the collection on every call and then marks its entry
// computed.
host::ItemPtr KernelObject::ResolveMember(const std::shared_ptr<host::ICollectionItem>& collection,
                                          const host::Variant& name) {
  Rec("ResolveMember", collection, name);
  if (!collection) Fail("ResolveMember", "null collection");
  CallLog::Pause pause(core_->log);
  auto own = OwnName(collection->Reference(), "ResolveMember");
  ComputeLive(impl_, own, collection, &host::IDDDataModel::ComputeCollectionAttrs);
  if (auto* entry = impl_.table->find(own, static_cast<std::int32_t>(host::ItemKind::Collection)))
    entry->computed = true;
  // A non-string name gives null, but only after the computation has run.
  const std::string* wanted = name.as_string();
  auto members = collection->Members();
  if (!wanted || !members) return nullptr;
  for (std::int32_t i = 0, n = members->Count(); i < n; ++i) {
    auto member = members->Item(i);
    if (member && member->Name() == *wanted) return Registered(*impl_.table, member->Reference());
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Component model.

host::ItemTablePtr ComponentModelObject::Items() {
  Rec("Items");
  return impl_.table;
}

host::MessageSinkPtr ComponentModelObject::Messages() {
  Rec("Messages");
  return impl_.sink;
}

// Hands the creation to the facade; the call is recorded, the runtime itself is built by Impl.
std::shared_ptr<host::IMethodRuntime> ComponentModelObject::CreateMethodRuntime(const host::ItemPtr& obj,
                                                                                const std::string& name) {
  Rec("CreateMethodRuntime", obj, name);
  return impl_.NewRuntime(obj, name);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Host.

Host::Impl::Impl(Host& host, HostOptions options)
    : self(host),
      core(std::make_shared<Core>()),
      factory(core),
      table(std::make_shared<detail::ItemTableObject>(core)),
      sink(std::make_shared<MessageSinkObject>(core)),
      model(std::make_shared<detail::ComponentModelObject>(core, *this)),
      kernel(std::make_shared<detail::KernelObject>(core, *this)),
      command_list(std::make_shared<ItemRefListObject>(core)),
      relation_list(std::make_shared<ItemRefListObject>(core)),
      link(std::make_shared<ScriptedLink>()) {
  // Every object above shares the one core, so this switch turns recording on or off for all of
  // them. Until set_link is called, transfers go to the ScriptedLink made here.
  core->log.set_enabled(options.record_calls);
}

detail::ItemTableObject::Entry& Host::Impl::Lookup(const host::ItemRefPtr& ref, host::ItemKind kind,
                                                   std::string_view iface, std::string_view op) const {
  if (!ref) detail::Fail(iface, op, "null reference");
  auto name = RefName(ref);
  auto want = static_cast<std::int32_t>(kind);
  auto got = RefKind(ref);
  // A kind mismatch is reported with both kinds. For example, a command reference asked for as a
  // variable reads "'X' is referenced as a command (kind 1), not as a variable".
  if (got != want)
    detail::Fail(iface, op,
                 "'" + name + "' is referenced as a " + std::string(KindName(got)) + " (kind " + std::to_string(got) +
                     "), not as a " + std::string(KindName(want)));
  auto* e = table->find(name, want);
  if (!e) detail::Fail(iface, op, "no " + std::string(KindName(want)) + " named '" + name + "' is registered");
  return *e;
}

// Throws HostError rather than Fail, both when no variable of that name is registered and when its
// item has no variable view.
host::IVariable& Host::Impl::Variable(const std::string& name, std::string_view where) const {
  auto* e = table->find(name, static_cast<std::int32_t>(host::ItemKind::Variable));
  if (!e) throw host::HostError(std::string(where) + ": no variable named '" + name + "' is registered");
  CallLog::Pause pause(core->log);
  auto var = e->item->AsVariable();
  if (!var) throw host::HostError(std::string(where) + ": '" + name + "' is no variable");
  return *var;  // kept alive by the table
}

// One row per unit code: a repeated code replaces the old row at its old position instead of
// appending.
void Host::Impl::DefineUnit(UnitRow row) {
  for (auto& old : units)
    if (old.code == row.code) {
      old = std::move(row);
      return;
    }
  units.push_back(std::move(row));
}

Host::Host(HostOptions options) : impl_(std::make_unique<Impl>(*this, options)) {}
Host::~Host() = default;

host::IHostFactory& Host::factory() {
  return impl_->factory;
}
CallLog& Host::log() {
  return impl_->core->log;
}
host::KernelPtr Host::kernel() {
  return impl_->kernel;
}
host::ComponentModelPtr Host::model() {
  return impl_->model;
}
host::ItemRefListPtr Host::command_list() {
  return impl_->command_list;
}
host::ItemRefListPtr Host::relation_list() {
  return impl_->relation_list;
}
const std::shared_ptr<Core>& Host::core() const {
  return impl_->core;
}

void Host::Attach(host::ComponentClasses classes) {
  impl_->classes = std::move(classes);
}

// Attach must have been called first; otherwise this, and everything that uses it, throws
// logic_error.
host::IDDDataModel& Host::data_model() {
  if (!impl_->classes.data_model) throw std::logic_error("refhost: no component attached");
  return *impl_->classes.data_model;
}

host::IKernelInformation& Host::kernel_information() {
  if (!impl_->classes.kernel_information) throw std::logic_error("refhost: no component attached");
  return *impl_->classes.kernel_information;
}

// Calls the component's init steps in this fixed order, each with the same model and the same two
// shared lists, which they can fill.
void Host::RegisterAll() {
  auto& dm = data_model();
  auto& m = impl_->model;
  host::ItemRefListPtr c = impl_->command_list, r = impl_->relation_list;
  dm.InitVariables(m, c, r);
  dm.InitCommands(m, c, r);
  dm.InitCollections(m, c, r);
  dm.InitMenus(m, c, r);
  dm.InitEditDisplays(m, c, r);
  dm.InitMethods(m, c, r);
  dm.InitRelations(m, c, r);
  dm.InitArrays(m, c, r);
}

// The host's own variable objects are set directly. Any other IVariable goes through its Value
// setter with recording paused, so host-side writes leave no trace in the log.
void Host::SetValue(const std::string& name, const host::Variant& value) {
  auto& var = impl_->Variable(name, "SetValue");
  if (auto* own = dynamic_cast<VariableObject*>(&var)) {
    own->set_value(value);
    return;
  }
  CallLog::Pause pause(log());
  var.Value(value);
}

// Reads the same way SetValue writes: directly from the host's own objects, otherwise through
// Value() unrecorded.
host::Variant Host::Value(const std::string& name) const {
  auto& var = impl_->Variable(name, "Value");
  if (auto* own = dynamic_cast<const VariableObject*>(&var)) return own->value();
  CallLog::Pause pause(impl_->core->log);
  return var.Value();
}

// Checks registration under the variable kind only; unlike Variable, it does not ask the item for
// a variable view.
bool Host::IsVariable(const std::string& name) const {
  return impl_->table->find(name, static_cast<std::int32_t>(host::ItemKind::Variable)) != nullptr;
}

// One pair per entry, in first-registration order; a re-added item keeps its original place.
std::vector<RegisteredItem> Host::registered() const {
  std::vector<RegisteredItem> out;
  out.reserve(impl_->table->entries().size());
  for (const auto& e : impl_->table->entries()) out.push_back({e->name, e->kind});
  return out;
}

const std::vector<UnitRow>& Host::unit_table() const {
  return impl_->units;
}

// Builds a fresh object that is not put in the table. Attributes and then validity are computed
// into it without pausing the log, so the component's calls are recorded when recording is on.
host::VariablePtr Host::ComputeVariable(const std::string& name) {
  host::VariablePtr obj = MakeItem<VariableObject>(impl_->core, name, host::ItemKind::Variable);
  data_model().ComputeVarAttrs(kernel(), model(), name, obj);
  data_model().ComputeVarValidity(kernel(), model(), name, obj);
  return obj;
}

// Returns whatever ComputeCmdAttrs returns, which need not be obj. Variables and methods instead
// return obj itself after their two computations.
host::CommandPtr Host::ComputeCommand(const std::string& name) {
  host::CommandPtr obj = MakeItem<CommandObject>(impl_->core, name, host::ItemKind::Command);
  return data_model().ComputeCmdAttrs(kernel(), model(), name, obj);
}

host::MenuPtr Host::ComputeMenu(const std::string& name) {
  host::MenuPtr obj = MakeItem<MenuObject>(impl_->core, name, host::ItemKind::Menu);
  return data_model().ComputeMenuAttrs(kernel(), model(), name, obj);
}

host::MethodPtr Host::ComputeMethod(const std::string& name) {
  host::MethodPtr obj = MakeItem<MethodObject>(impl_->core, name, host::ItemKind::Method);
  data_model().ComputeMethodAttrs(kernel(), model(), name, obj);
  data_model().ComputeMethodValidity(kernel(), model(), name, obj);
  return obj;
}

host::RefreshRelationPtr Host::ComputeRefreshRelation(const std::string& name) {
  host::RefreshRelationPtr obj = MakeItem<RefreshRelationObject>(impl_->core, name, host::ItemKind::RefreshRelation);
  return data_model().ComputeRefreshSpecifier(kernel(), model(), name, obj);
}

host::UnitRelationPtr Host::ComputeUnitRelation(const std::string& name) {
  host::UnitRelationPtr obj = MakeItem<UnitRelationObject>(impl_->core, name, host::ItemKind::UnitRelation);
  return data_model().ComputeUnitSpecifier(kernel(), model(), name, obj);
}

host::ItemArrayPtr Host::ComputeArray(const std::string& name) {
  host::ItemArrayPtr obj = MakeItem<ItemArrayObject>(impl_->core, name, host::ItemKind::ItemArray);
  return data_model().ComputeArrayAttrs(kernel(), model(), name, obj);
}

host::CollectionItemPtr Host::ComputeCollection(const std::string& name) {
  host::CollectionItemPtr obj = MakeItem<CollectionItemObject>(impl_->core, name, host::ItemKind::Collection);
  return data_model().ComputeCollectionAttrs(kernel(), model(), name, obj);
}

const std::vector<std::string>& Host::reports() const {
  return impl_->sink->texts();
}

// Passed to the sink, which decides how many report texts reports() keeps.
void Host::set_reports_kept(std::size_t kept) {
  impl_->sink->set_kept(kept);
}

// A null link is rejected, so the host's link is never null: first the scripted default, then
// whatever was set last.
void Host::set_link(std::shared_ptr<IDeviceLink> link) {
  if (!link) throw std::invalid_argument("refhost: set_link needs a link");
  impl_->link = std::move(link);
}

void Host::set_prompt_handler(std::function<bool(const std::string& text)> handler) {
  impl_->prompt_handler = std::move(handler);
}

void Host::set_stop_check(std::function<bool()> check) {
  impl_->stop_check = std::move(check);
}

}  // namespace vlk::refhost
