// Inside the reference host: the item table, the kernel, the component model,
// the method runtime and the host's state. Not for use outside refhost/.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "refhost/objects.h"
#include "refhost/refhost.h"

namespace vlk::refhost::detail {

// The component model's table: items keyed by (name, kind), kept in
// registration order. Registering an item again under the same name and kind
// replaces the earlier one where it stands.
class ItemTableObject final : public Recorded<host::IItemTable> {
 public:
  struct Entry {
    std::string name;
    std::int32_t kind = 0;
    host::ItemPtr item;
    // The live item's attributes were computed by the host (on resolution).
    bool computed = false;
  };

  using Recorded::Recorded;
  void Add(const host::ItemPtr& item) override;
  host::ItemPtr Find(const host::ItemRefPtr& ref) override;

  Entry* find(std::string_view name, std::int32_t kind);
  const Entry* find(std::string_view name, std::int32_t kind) const;
  const std::vector<std::unique_ptr<Entry>>& entries() const { return entries_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Names = std::unordered_map<std::string, Entry*, Hash, std::equal_to<>>;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::unordered_map<std::int32_t, Names> by_kind_;
};

class RuntimeObject;

// One Host::RunMethod: what it collects, and the runtimes created during it.
struct RunState {
  RunResult result;
  std::string action_variable;
  std::shared_ptr<RuntimeObject> main;
  std::vector<std::shared_ptr<RuntimeObject>> runtimes;
};

}  // namespace vlk::refhost::detail

namespace vlk::refhost {

struct Host::Impl {
  Impl(Host& self, HostOptions options);

  Host& self;
  CorePtr core;
  Factory factory;
  std::shared_ptr<detail::ItemTableObject> table;
  std::shared_ptr<MessageSinkObject> sink;
  host::ComponentModelPtr model;
  host::KernelPtr kernel;
  std::shared_ptr<ItemRefListObject> command_list, relation_list;
  host::ComponentClasses classes;
  std::shared_ptr<IDeviceLink> link;
  std::function<bool(const std::string&)> prompt_handler;
  std::function<bool()> stop_check;
  std::vector<UnitRow> units;
  detail::RunState* run = nullptr;

  host::IDDDataModel* data_model() const { return classes.data_model.get(); }
  // The registered item (name, kind), or HostError from `iface`.`op`.
  detail::ItemTableObject::Entry& Lookup(const host::ItemRefPtr& ref, host::ItemKind kind, std::string_view iface,
                                         std::string_view op) const;
  // The registered variable's object, or HostError naming `name`.
  host::IVariable& Variable(const std::string& name, std::string_view where) const;
  void DefineUnit(UnitRow row);
  std::shared_ptr<detail::RuntimeObject> NewRuntime(const host::ItemPtr& obj, const std::string& name);
};

namespace detail {

class KernelObject final : public Recorded<host::IKernel> {
 public:
  KernelObject(CorePtr core, Host::Impl& impl) : Recorded(std::move(core)), impl_(impl) {}
  std::shared_ptr<host::IVariable> ResolveVariable(const host::ItemRefPtr& ref) override;
  std::shared_ptr<host::IItemArray> ResolveArray(const host::ItemRefPtr& ref) override;
  std::shared_ptr<host::ICollectionItem> ResolveCollection(const host::ItemRefPtr& ref) override;
  std::shared_ptr<host::IMethod> ResolveMethod(const host::ItemRefPtr& ref) override;
  host::ItemPtr ResolveElement(const std::shared_ptr<host::IItemArray>& array, const host::Variant& index) override;
  host::ItemPtr ResolveMember(const std::shared_ptr<host::ICollectionItem>& collection,
                              const host::Variant& name) override;

 private:
  Host::Impl& impl_;
};

class ComponentModelObject final : public Recorded<host::IComponentModel> {
 public:
  ComponentModelObject(CorePtr core, Host::Impl& impl) : Recorded(std::move(core)), impl_(impl) {}
  host::ItemTablePtr Items() override;
  host::MessageSinkPtr Messages() override;
  std::shared_ptr<host::IMethodRuntime> CreateMethodRuntime(const host::ItemPtr& obj, const std::string& name) override;

 private:
  Host::Impl& impl_;
};

// The runtime of one method body run, and the MethodRun view a device link
// works with. Pending values live here until SaveValues or the end of the run.
class RuntimeObject final : public Recorded<host::IMethodRuntime>,
                            public MethodRun,
                            public std::enable_shared_from_this<RuntimeObject> {
 public:
  RuntimeObject(CorePtr core, Host::Impl& impl, std::string method, host::ItemPtr context, RunState* run);

  void SetCommStatusAction(std::int32_t mask, std::int32_t action) override;
  void SetDeviceStatusAction(std::int32_t mask, std::int32_t action) override;
  void SetResponseCodesAction(std::int32_t action) override;
  void SetCommErrorAction(std::int32_t action) override;
  void SetSecondaryDeviceStatusAction(std::int32_t mask, std::int32_t action) override;
  void SetSecondaryResponseCodesAction(std::int32_t action) override;
  std::int32_t SendCommand(std::int32_t command) override;
  std::int32_t SendCommandTrans(std::int32_t command, std::int32_t transaction) override;
  std::int32_t Send(std::int32_t command, const host::StatusBytesPtr& status) override;
  bool Aborted() const override;
  bool AddAbortMethod(const std::string& method) override;
  host::CollectionPtr AbortMethods() override;
  void Abort() override;
  void PreparePrompt(const host::CollectionPtr& variables) override;
  std::int32_t Acknowledge(const std::string& text, std::int32_t variables) override;
  void DisplayResponseStatus(std::int32_t command, std::uint8_t code) override;
  bool AssignInt(const std::string& name, std::int16_t value) override;
  bool AssignLong(const std::string& name, std::int32_t value) override;
  bool AssignVariable(const std::string& destination, const std::string& source) override;
  std::int16_t IntValue(const std::string& name) override;
  std::int32_t LongValue(const std::string& name) override;
  std::int16_t SetActionIntValue(std::int16_t value) override;
  std::int32_t SaveValues() override;
  host::MethodRuntimeExtPtr AsExt() override;

  // MethodRun
  const std::string& method() const override { return method_; }
  host::Variant Value(const std::string& name) const override;
  void Assign(const std::string& name, const host::Variant& value) override;
  const StatusHandling& status_handling() const override { return handling_; }
  bool aborted() const override { return aborted_; }

  const std::unordered_map<std::string, host::Variant>& pending() const { return pending_; }
  const host::ItemPtr& context() const { return context_; }
  void set_action_variable(std::string name) { action_variable_ = std::move(name); }
  // The run is over: unsaved values are dropped.
  void End() { pending_.clear(); }

 private:
  class Ext final : public Recorded<host::IMethodRuntimeExt> {
   public:
    Ext(CorePtr core, Host::Impl& impl) : Recorded(std::move(core)), impl_(impl) {}
    void DefineUnit(std::int32_t code, double factor, double offset, const std::string& label,
                    const std::string& text) override;

   private:
    Host::Impl& impl_;
  };

  std::int32_t Transfer(std::int32_t command, std::int32_t transaction, StatusBytesObject* status);
  // The variable's value as an integer, narrowed to `bits`.
  std::int64_t Integer(const std::string& name, std::string_view op) const;

  Host::Impl& impl_;
  std::string method_;
  host::ItemPtr context_;
  RunState* run_;
  StatusHandling handling_;
  bool aborted_ = false;
  std::shared_ptr<CollectionObject> abort_methods_;
  std::unordered_map<std::string, host::Variant> pending_;
  std::string action_variable_;
  Ext ext_;
};

}  // namespace detail
}  // namespace vlk::refhost
