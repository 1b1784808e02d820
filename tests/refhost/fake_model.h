// A data model whose operations the test writes: each Compute operation and
// the method body call the hook the test set (nothing when none is set).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/component.h"

namespace vlk::refhost::testing {

// Every Init and Compute operation that has no hook leaves the passed object as it is and returns
// it. The counters grow on each call to the three hooked Compute operations, before the hook runs,
// whether or not a hook is set.
class FakeDataModel final : public host::IDDDataModel {
 public:
  // A hook gets the object by reference; the Compute operation returns that same variable
  // afterwards, so a hook that reassigns it changes what the caller receives.
  template <class Obj>
  using Hook = std::function<void(const host::KernelPtr&, const host::ComponentModelPtr&, const std::string&, Obj&)>;
  using Body = std::function<void(const host::KernelPtr&, const host::ComponentModelPtr&, std::string&, host::ItemPtr&,
                                  host::VBool&)>;
  using Init =
      std::function<void(const host::ComponentModelPtr&, const host::ItemRefListPtr&, const host::ItemRefListPtr&)>;

  Init init_variables;
  Hook<host::ItemArrayPtr> array_attrs;
  Hook<host::CollectionItemPtr> collection_attrs;
  Hook<host::VariablePtr> var_attrs;
  Body body;
  int array_computations = 0;
  int collection_computations = 0;
  int var_computations = 0;

  // No compiler attributes: always returns null.
  host::CollectionPtr GetCompilerAttrs() override { return nullptr; }
  void InitVariables(const host::ComponentModelPtr& m, const host::ItemRefListPtr& c,
                     const host::ItemRefListPtr& r) override {
    // Only InitVariables reaches a test hook; such a hook may call RegisterItem for any kind.
    if (init_variables) init_variables(m, c, r);
  }
  void InitCommands(const host::ComponentModelPtr&, const host::ItemRefListPtr&, const host::ItemRefListPtr&) override {
  }
  void InitCollections(const host::ComponentModelPtr&, const host::ItemRefListPtr&,
                       const host::ItemRefListPtr&) override {}
  void InitMenus(const host::ComponentModelPtr&, const host::ItemRefListPtr&, const host::ItemRefListPtr&) override {}
  void InitEditDisplays(const host::ComponentModelPtr&, const host::ItemRefListPtr&,
                        const host::ItemRefListPtr&) override {}
  void InitMethods(const host::ComponentModelPtr&, const host::ItemRefListPtr&, const host::ItemRefListPtr&) override {}
  void InitRelations(const host::ComponentModelPtr&, const host::ItemRefListPtr&,
                     const host::ItemRefListPtr&) override {}
  void InitArrays(const host::ComponentModelPtr&, const host::ItemRefListPtr&, const host::ItemRefListPtr&) override {}
  host::ItemArrayPtr ComputeArrayAttrs(const host::KernelPtr& k, const host::ComponentModelPtr& m, const std::string& n,
                                       host::ItemArrayPtr& o) override {
    ++array_computations;
    if (array_attrs) array_attrs(k, m, n, o);
    // Returns o after the hook, so a replacement made by the hook becomes the result.
    return o;
  }
  host::CommandPtr ComputeCmdAttrs(const host::KernelPtr&, const host::ComponentModelPtr&, const std::string&,
                                   host::CommandPtr& o) override {
    return o;
  }
  host::CollectionItemPtr ComputeCollectionAttrs(const host::KernelPtr& k, const host::ComponentModelPtr& m,
                                                 const std::string& n, host::CollectionItemPtr& o) override {
    ++collection_computations;
    if (collection_attrs) collection_attrs(k, m, n, o);
    return o;
  }
  host::EditDisplayPtr ComputeEditDisplayAttrs(const host::KernelPtr&, const host::ComponentModelPtr&,
                                               const std::string&, host::EditDisplayPtr& o) override {
    return o;
  }
  host::MenuPtr ComputeMenuAttrs(const host::KernelPtr&, const host::ComponentModelPtr&, const std::string&,
                                 host::MenuPtr& o) override {
    return o;
  }
  host::MethodPtr ComputeMethodAttrs(const host::KernelPtr&, const host::ComponentModelPtr&, const std::string&,
                                     host::MethodPtr& o) override {
    return o;
  }
  host::RefreshRelationPtr ComputeRefreshSpecifier(const host::KernelPtr&, const host::ComponentModelPtr&,
                                                   const std::string&, host::RefreshRelationPtr& o) override {
    return o;
  }
  host::UnitRelationPtr ComputeUnitSpecifier(const host::KernelPtr&, const host::ComponentModelPtr&, const std::string&,
                                             host::UnitRelationPtr& o) override {
    return o;
  }
  host::VariablePtr ComputeVarAttrs(const host::KernelPtr& k, const host::ComponentModelPtr& m, const std::string& n,
                                    host::VariablePtr& o) override {
    ++var_computations;
    if (var_attrs) var_attrs(k, m, n, o);
    return o;
  }
  host::WriteAsOneRelationPtr ComputeWriteAsOneSpecifier(const host::KernelPtr&, const host::ComponentModelPtr&,
                                                         const std::string&, host::WriteAsOneRelationPtr& o) override {
    return o;
  }
  void ExecuteMethodBody(const host::KernelPtr& k, const host::ComponentModelPtr& m, std::string& n, host::ItemPtr& o,
                         host::VBool& a) override {
    // Name, item and flag are passed by non-const reference, so the body hook can change them for
    // the caller.
    if (body) body(k, m, n, o, a);
  }
  host::VBool ComputeMethodValidity(const host::KernelPtr&, const host::ComponentModelPtr&, const std::string&,
                                    host::MethodPtr& o) override {
    // Validity comes from the method object's own Validity flag, mapped onto kVTrue or kVFalse.
    return o->Validity() ? host::kVTrue : host::kVFalse;
  }
  host::VariablePtr ComputeVarType(const host::KernelPtr& k, const host::ComponentModelPtr& m, const std::string& n,
                                   host::VariablePtr& o) override {
    // Forwards to ComputeVarAttrs, so a type computation also increases var_computations and runs
    // var_attrs.
    return ComputeVarAttrs(k, m, n, o);
  }
  host::VBool ComputeVarValidity(const host::KernelPtr&, const host::ComponentModelPtr&, const std::string&,
                                 host::VariablePtr& o) override {
    return o->Validity() ? host::kVTrue : host::kVFalse;
  }
};

// Registers items of any kind through the host's own factory, as a component's
// Init operations would.
inline void RegisterItem(host::IHostFactory& factory, const host::ComponentModelPtr& model, const std::string& name,
                         host::ItemKind kind) {
  // The reference carries the item's name and kind and is attached to an object of that kind. The
  // object's IItem view goes into the model's Items list.
  auto ref = factory.NewItemRef();
  ref->Init(name, static_cast<std::int32_t>(kind));
  host::ItemPtr item;
  switch (kind) {
    case host::ItemKind::Variable: {
      auto v = factory.NewVariable();
      v->Reference(ref);
      item = v->AsItem();
      break;
    }
    case host::ItemKind::Method: {
      auto m = factory.NewMethod();
      m->Reference(ref);
      item = m->AsItem();
      break;
    }
    case host::ItemKind::ItemArray: {
      auto a = factory.NewItemArray();
      a->Reference(ref);
      item = a->AsItem();
      break;
    }
    case host::ItemKind::Collection: {
      auto c = factory.NewCollectionItem();
      c->Reference(ref);
      item = c->AsItem();
      break;
    }
    case host::ItemKind::Menu: {
      auto m = factory.NewMenu();
      m->Reference(ref);
      item = m->AsItem();
      break;
    }
    // Any other kind returns here: the reference already made is dropped and nothing is added to
    // the model.
    default: return;
  }
  model->Items()->Add(item);
}

}  // namespace vlk::refhost::testing
