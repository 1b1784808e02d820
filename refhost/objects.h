// The reference host's objects: one concrete class per host interface.
//
// Every class records each operation called on it through its interface in the
// host's CallLog ("IVariable.Label [\"Tag\"]") and remembers which attributes
// were written. The lower-case accessors (label(), items(), flags() ...) read
// the stored state back for the host itself, the command-line tool and tests;
// they record nothing. An attribute that was never written reads back as an
// empty std::optional; one set to nothing holds a null pointer. Flag sets tell
// written indexes from unwritten ones; the validity of variables and methods
// starts true and says whether it was written.
//
// Objects are made with std::make_shared (AsItem and the runtime's AsExt hand
// out views that share the object's ownership). An object made without a Core
// records nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/command.h"
#include "host/component.h"
#include "host/item_model.h"
#include "host/menu.h"
#include "host/method.h"
#include "host/relations.h"
#include "host/variable.h"
#include "refhost/refhost.h"

namespace vlk::refhost {

// What all objects of one host share: the call log and, while a send is being
// carried out, the pending values of the sending run (the live variables show
// them, so that a link computing the command through the host sees the index
// the method has just assigned).
struct Core {
  // The one log every object of the host writes to. Rec consults its enabled(), observer() and
  // keep() on each call, so switching these affects all objects sharing this Core at once.
  CallLog log;
  // A non-owning pointer, so the map it points at must stay alive for as long as it is set. Null
  // means there are no pending values to show.
  const std::unordered_map<std::string, host::Variant>* transfer_values = nullptr;
};
using CorePtr = std::shared_ptr<Core>;

namespace detail {

// Tells shared pointers from other argument types for Arg and Observed. The primary template says
// no.
template <class T>
struct IsSharedPtr : std::false_type {};
// For std::shared_ptr<T>, says yes and exposes T as `element`, so the pointee's class can be
// checked.
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
  using element = T;
};

// Takes a raw pointer because Arg passes v.get(), so it can be handed a null reference.
nlohmann::json RefJson(const host::ItemRef* ref);
nlohmann::json VariantJson(const host::Variant& v);

// One argument of a recorded call, in the form trace lines show it.
template <class T>
nlohmann::json Arg(const T& v) {
  // Bool is tested before the integral branch because bool is itself integral; otherwise a true
  // argument would be traced as 1 rather than true.
  if constexpr (std::is_same_v<T, bool>) {
    return v;
  } else if constexpr (std::is_integral_v<T>) {
    // Every integer width (int16, int32, uint8 ...) is widened to int64, so they all print as
    // plain JSON numbers.
    return static_cast<std::int64_t>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(v);
  } else if constexpr (std::is_same_v<T, host::Variant>) {
    return VariantJson(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    // Covers std::string, string_view and C strings. The text is copied into an owned std::string
    // for the JSON value.
    return std::string(std::string_view(v));
  } else if constexpr (IsSharedPtr<T>::value) {
    using E = typename IsSharedPtr<T>::element;
    // Reference pointers, null included, are traced through RefJson rather than by interface name.
    if constexpr (std::is_base_of_v<host::ItemRef, E>) {
      return RefJson(v.get());
    } else {
      // Any other shared pointer must point at a host object; anything else fails to compile here.
      static_assert(std::is_base_of_v<host::IHostObject, E>, "not a host object");
      // A null object argument is traced as JSON null.
      if (!v) return nullptr;
      // A non-null object shows only as its interface name in angle brackets, obtained through the
      // IHostObject base, not its contents.
      return "<" + std::string(static_cast<const host::IHostObject&>(*v).InterfaceName()) + ">";
    }
  } else {
    // The condition depends on T, so the assertion fires only when an argument type matches none
    // of the branches above.
    static_assert(sizeof(T) == 0, "no trace form for this argument type");
  }
}

// One argument of a call as a CallObserver sees it.
template <class T>
ObservedArg Observed(const T& v) {
  // Mirrors Arg: bool is tested before integers for the same reason. Here variants are passed
  // through unchanged, and every shared pointer, references included, becomes a raw IHostObject
  // pointer.
  if constexpr (std::is_same_v<T, bool>) {
    return v;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int64_t>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(v);
  } else if constexpr (std::is_same_v<T, host::Variant>) {
    // The Variant itself is handed to the observer, not its JSON form.
    return v;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(v));
  } else {
    static_assert(IsSharedPtr<T>::value, "no observed form for this argument type");
    // A null pointer stays null. The observer gets a non-owning pointer that it should not keep
    // beyond OnCall.
    return static_cast<const host::IHostObject*>(v.get());
  }
}

// Called by Rec only after it has checked log.keep(), with the already-converted argument array.
void Record(CallLog& log, std::string_view iface, std::string_view op, nlohmann::json args);

// Never returns. Callers such as Item rely on this to skip the code after a failed check.
[[noreturn]] void Fail(std::string_view iface, std::string_view op, const std::string& what);

// A set of Boolean flags addressed by index; remembers which were written.
// `limit` < 0: any index >= 0.
class FlagSet {
 public:
  // The default of -1 is the unbounded case from the comment above. Variables pass 2 for handling,
  // and method classes pass 11.
  explicit FlagSet(std::int32_t limit = -1) : limit_(limit) {}
  // Checks only the range, not whether the index was ever written.
  bool valid(std::int32_t i) const { return i >= 0 && (limit_ < 0 || i < limit_); }
  std::int32_t limit() const { return limit_; }
  // Out-of-range and unwritten indexes read as false, because -1 and 0 both fail the > 0 test.
  bool get(std::int32_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < v_.size() && v_[static_cast<std::size_t>(i)] > 0;
  }
  // Unlike get, keeps "never written" apart from "written false". Example: with v_ = {-1, 1},
  // at(0) is nullopt, at(1) is true, and at(2) is nullopt.
  std::optional<bool> at(std::int32_t i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= v_.size() || v_[static_cast<std::size_t>(i)] < 0) return std::nullopt;
    return v_[static_cast<std::size_t>(i)] > 0;
  }
  void set(std::int32_t i, bool value);
  // Get and set for an interface's Flag-like operation: HostError from
  // iface.op for an index outside the set.
  bool Read(std::int32_t i, std::string_view iface, std::string_view op) const;
  void Write(std::int32_t i, bool value, std::string_view iface, std::string_view op);
  bool written() const { return written_; }
  // Indexes that hold true, ascending.
  std::vector<std::int32_t> true_indexes() const;
  // Values of indexes 0 .. highest written (unwritten ones false).
  std::vector<bool> values() const;

 private:
  // Fixed at construction; valid() and the Read/Write errors use it.
  std::int32_t limit_;
  bool written_ = false;
  // One entry per index up to the highest stored so far; each entry is a tri-state.
  std::vector<std::int8_t> v_;  // -1 unwritten, 0 false, 1 true
};

}  // namespace detail

// Base of every concrete object: the shared Core and recording.
template <class Iface>
class Recorded : public Iface {
 public:
  // A null core is allowed: recording() is then false and Rec does nothing.
  explicit Recorded(CorePtr core) : core_(std::move(core)) {}
  const CorePtr& core() const { return core_; }

 protected:
  // Both a core and an enabled log are needed before anything is observed or kept.
  bool recording() const { return core_ && core_->log.enabled(); }
  template <class... A>
  void Rec(std::string_view op, const A&... args) const {
    // Returns before any argument is converted, so a disabled log costs only this check.
    if (!recording()) return;
    if (auto* observer = core_->log.observer()) {
      // The array length equals the argument count, so a call with no arguments gives an empty
      // array.
      const std::array<ObservedArg, sizeof...(A)> observed{detail::Observed(args)...};
      // The observer is told first, with the object as its interface, before the JSON line is
      // kept.
      observer->OnCall(*this, op, observed);
    }
    // keep() is separate from the observer, so calls can be observed without storing trace lines.
    // The qualified call takes InterfaceName from Iface's own definition, not from a later
    // override.
    if (core_->log.keep())
      detail::Record(core_->log, this->Iface::InterfaceName(), op, nlohmann::json::array({detail::Arg(args)...}));
  }
  // Uses the same qualified interface name as Rec, so errors and trace lines name the same
  // interface.
  [[noreturn]] void Fail(std::string_view op, const std::string& what) const {
    detail::Fail(this->Iface::InterfaceName(), op, what);
  }
  // Shared ownership keeps the Core, and its log, alive as long as any object of the host is
  // alive.
  CorePtr core_;
};

// ---------------------------------------------------------------------------
// References, lists, collections.

class ItemRefObject final : public Recorded<host::ItemRef> {
 public:
  using Recorded::Recorded;
  // The recorded way to fill a reference through its interface; set() is the unrecorded
  // counterpart for the host.
  void Init(const std::string& name, std::int32_t kind) override;
  std::string Name() const override;
  std::int32_t Kind() const override;

  // Only set() among the members shown here makes it true. Until then name_ is empty and kind_ is
  // 0.
  bool initialized() const { return initialized_; }
  const std::string& name() const { return name_; }
  std::int32_t kind() const { return kind_; }
  // Host-side fill: records nothing and overwrites any earlier name and kind.
  void set(std::string name, std::int32_t kind) {
    name_ = std::move(name);
    kind_ = kind;
    initialized_ = true;
  }

 private:
  std::string name_;
  std::int32_t kind_ = 0;
  bool initialized_ = false;
};

// Reads a reference without recording (any ItemRef implementation).
std::string RefName(const host::ItemRefPtr& ref);
// Reads the kind without recording, for any ItemRef implementation, not just ItemRefObject.
std::int32_t RefKind(const host::ItemRefPtr& ref);

namespace detail {
// Where Add(item, before, after) puts the item in a list of `size` entries:
// (0, 0) appends; before = n (1-based) inserts in front of entry n (1 = at the
// front, also on an empty list); after = n inserts behind entry n. Anything
// else throws HostError naming `iface`.
std::size_t InsertPosition(std::size_t size, std::int32_t before, std::int32_t after, std::string_view iface);
}  // namespace detail

// The entries, Count and Item that every host list shares.
template <class Iface, class Elem>
class ListObject : public Recorded<Iface> {
 public:
  using Recorded<Iface>::Recorded;
  // The call is recorded before the size is read. The size is cast to int32.
  std::int32_t Count() const override {
    this->Rec("Count");
    return static_cast<std::int32_t>(items_.size());
  }
  // Item takes a 0-based index, while Add's before/after positions are 1-based. The call is
  // recorded before the range check, so a failing call still appears in the log.
  Elem Item(std::int32_t index) const override {
    this->Rec("Item", index);
    // Example: with 3 entries, Item(3) fails with "index 3 outside 0..2". An empty list reports
    // "0..-1" because size minus 1 is computed in int64.
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
      this->Fail("Item",
                 "index " + std::to_string(index) + " outside 0.." + std::to_string(std::int64_t(items_.size()) - 1));
    // Returns a copy of the stored element; for pointer elements that means a second owner of the
    // same object.
    return items_[static_cast<std::size_t>(index)];
  }
  // Read-only access for the host and tests; nothing is recorded.
  const std::vector<Elem>& items() const { return items_; }
  // Host-side append: unrecorded, with no position rules and no duplicate check.
  void push_back(Elem item) { items_.push_back(std::move(item)); }

 protected:
  // Protected so that the Add variants below can insert directly.
  std::vector<Elem> items_;
};

// A list with Add(item, before, after).
template <class Iface, class Elem>
class PositionalList final : public ListObject<Iface, Elem> {
 public:
  using ListObject<Iface, Elem>::ListObject;
  // Records first, so a call that InsertPosition rejects is still logged and leaves the list
  // unchanged.
  void Add(const Elem& item, std::int32_t before, std::int32_t after) override {
    this->Rec("Add", item, before, after);
    // Example from the rules above: with entries [a, b, c], before=1 gives 0 and the new item goes
    // first. after=3 gives 3 and the item is appended.
    auto pos = detail::InsertPosition(this->items_.size(), before, after, this->Iface::InterfaceName());
    this->items_.insert(this->items_.begin() + static_cast<std::ptrdiff_t>(pos), item);
  }
};

// A list with Add(item) that appends.
template <class Iface, class Elem>
class AppendList final : public ListObject<Iface, Elem> {
 public:
  using ListObject<Iface, Elem>::ListObject;
  // Appends with no position check; the same element may be added more than once.
  void Add(const Elem& item) override {
    this->Rec("Add", item);
    this->items_.push_back(item);
  }
};

using ItemRefListObject = PositionalList<host::ItemRefList, host::ItemRefPtr>;
using CollectionObject = AppendList<host::ICollection, host::Variant>;

// Records reported texts and also keeps them in a bounded window for the host to read back.
class MessageSinkObject final : public Recorded<host::IMessageSink> {
 public:
  using Recorded::Recorded;
  void Report(const std::string& text) override {
    // Recorded even when no texts are kept.
    Rec("Report", text);
    // A limit of 0 keeps nothing.
    if (kept_ == 0) return;
    // When the window is full, the oldest text goes first. Example: with kept 2 and [a, b],
    // reporting c leaves [b, c].
    if (texts_.size() >= kept_) texts_.erase(texts_.begin());
    texts_.push_back(text);
  }
  const std::vector<std::string>& texts() const { return texts_; }
  // Empties the texts but leaves the limit as it is.
  void clear() { texts_.clear(); }
  // Keeps the last `kept` texts from now on (a long-lived host keeps a few).
  void set_kept(std::size_t kept) {
    // Takes effect on the texts already held, not only on later reports.
    kept_ = kept;
    // Keeps only the newest `kept`. Example: [a, b, c, d] with kept 2 becomes [c, d]. A kept of 0
    // erases everything, since end minus 0 is end.
    if (texts_.size() > kept_) texts_.erase(texts_.begin(), texts_.end() - static_cast<std::ptrdiff_t>(kept_));
  }

 private:
  std::vector<std::string> texts_;
  // The largest size_t, so texts are kept without limit until set_kept is called.
  std::size_t kept_ = std::numeric_limits<std::size_t>::max();
};

// ---------------------------------------------------------------------------
// Registered items: the reference and the generic IItem view.

template <class Iface>
class ItemObject : public Recorded<Iface>, public std::enable_shared_from_this<ItemObject<Iface>> {
 public:
  // core is copied, not moved, into the base so that view_ can be built with it too. The view
  // keeps a raw back pointer to this object, which owns it as a member.
  explicit ItemObject(CorePtr core) : Recorded<Iface>(core), view_(core, this) {}
  // Null until a reference is set through either setter.
  host::ItemRefPtr Reference() const override {
    this->Rec("Reference");
    return ref_;
  }
  // Stores the shared pointer, so later changes to the reference object are seen here.
  void Reference(const host::ItemRefPtr& ref) override {
    this->Rec("Reference", ref);
    ref_ = ref;
  }
  // Recorded under the typed interface. Handing out the view records nothing further.
  host::ItemPtr AsItem() override {
    this->Rec("AsItem");
    return item();
  }

  // The IItem view; shares this object's ownership, the same view every time.
  host::ItemPtr item() { return host::ItemPtr(this->shared_from_this(), &view_); }
  // Unrecorded access to the same ref_ that both interfaces read.
  const host::ItemRefPtr& reference() const { return ref_; }
  // Host-side setter used by MakeItem; nothing is recorded.
  void set_reference(host::ItemRefPtr ref) { ref_ = std::move(ref); }

 private:
  // The generic IItem face of the object. It records its calls through its own Recorded base,
  // under the IItem interface name.
  class View final : public Recorded<host::IItem> {
   public:
    View(CorePtr core, ItemObject* owner) : Recorded<host::IItem>(std::move(core)), owner_(owner) {}
    // Reads the owner's ref_ directly, so a reference set through either interface is seen by
    // both.
    host::ItemRefPtr Reference() const override {
      Rec("Reference");
      return owner_->ref_;
    }
    // Each As* call is recorded, whatever its result.
    std::shared_ptr<host::IVariable> AsVariable() override { return As<host::IVariable>("AsVariable"); }
    std::shared_ptr<host::IMethod> AsMethod() override { return As<host::IMethod>("AsMethod"); }
    std::shared_ptr<host::IItemArray> AsArray() override { return As<host::IItemArray>("AsArray"); }
    std::shared_ptr<host::ICollectionItem> AsCollection() override { return As<host::ICollectionItem>("AsCollection"); }
    std::shared_ptr<host::ICommand> AsCommand() override { return As<host::ICommand>("AsCommand"); }
    std::shared_ptr<host::IMenu> AsMenu() override { return As<host::IMenu>("AsMenu"); }
    std::shared_ptr<host::IRefreshRelation> AsRefreshRelation() override {
      return As<host::IRefreshRelation>("AsRefreshRelation");
    }
    std::shared_ptr<host::IUnitRelation> AsUnitRelation() override { return As<host::IUnitRelation>("AsUnitRelation"); }

   private:
    // Answers only for the interface this object implements. For VariableObject (Iface IVariable),
    // AsVariable returns the variable and AsMethod returns null.
    template <class T>
    std::shared_ptr<T> As(std::string_view op) {
      Rec(op);
      if constexpr (std::is_same_v<T, Iface>) {
        // Shares the owner's ownership but points at the owner as T. Through the aliasing pointer,
        // the returned object is the same one that AsItem came from.
        return std::shared_ptr<T>(owner_->shared_from_this(), owner_);
      } else {
        return nullptr;
      }
    }
    // Non-owning; the view is a member of its owner and cannot outlive it.
    ItemObject* owner_;
  };

  host::ItemRefPtr ref_;
  // Declared after ref_, and constructed in the initializer list from the copied core and this.
  View view_;
};

// ---------------------------------------------------------------------------
// Variables.

class ClassFlagsObject final : public Recorded<host::IClassFlags> {
 public:
  // count becomes the flag set's limit; per the variable constructor's comment, a variable's class
  // flags get 13.
  ClassFlagsObject(CorePtr core, std::int32_t count) : Recorded(std::move(core)), flags_(count) {}
  bool Flag(std::int32_t index) const override;
  void Flag(std::int32_t index, bool value) override;
  // Unrecorded read-back of the flags and which of them were written.
  const detail::FlagSet& flags() const { return flags_; }

 private:
  detail::FlagSet flags_;
};

// An enumeration entry with three attributes, each empty until written through its setter.
class EnumValueObject final : public Recorded<host::IEnumValue> {
 public:
  using Recorded::Recorded;
  std::int32_t Value() const override;
  void Value(std::int32_t v) override;
  std::string Description() const override;
  void Description(const std::string& text) override;
  std::string Help() const override;
  void Help(const std::string& text) override;

  // nullopt means Value was never written; 0 is a written value.
  const std::optional<std::int32_t>& value() const { return value_; }
  const std::optional<std::string>& description() const { return description_; }
  const std::optional<std::string>& help() const { return help_; }

 private:
  std::optional<std::int32_t> value_;
  std::optional<std::string> description_, help_;
};

// An output class: a kind and a set of flags.
class OutputClassObject final : public Recorded<host::IOutputClass> {
 public:
  using Recorded::Recorded;
  std::int16_t Kind() const override;
  void Kind(std::int16_t kind) override;
  bool Flag(std::int32_t index) const override;
  void Flag(std::int32_t index, bool value) override;

  const std::optional<std::int16_t>& kind() const { return kind_; }
  const detail::FlagSet& flags() const { return flags_; }

 private:
  std::optional<std::int16_t> kind_;
  // Built with the default limit, so any index of 0 or more is in range.
  detail::FlagSet flags_;
};

using OutputClassListObject = AppendList<host::IOutputClassList, host::OutputClassPtr>;

// A status class with flags and an output class list.
class StatusClassObject final : public Recorded<host::IStatusClass> {
 public:
  using Recorded::Recorded;
  bool Flag(std::int32_t index) const override;
  void Flag(std::int32_t index, bool value) override;
  host::OutputClassListPtr OutputClasses() const override;
  void OutputClasses(const host::OutputClassListPtr& list) override;

  const detail::FlagSet& flags() const { return flags_; }
  // Three states: nullopt if never written, a null pointer if set to nothing, or the list that was
  // set.
  const std::optional<host::OutputClassListPtr>& output_classes() const { return output_classes_; }

 private:
  // Also unbounded, like the output class flags.
  detail::FlagSet flags_;
  std::optional<host::OutputClassListPtr> output_classes_;
};

// A bit enumeration entry: mask value, texts, and links to classes and an action reference.
class BitEnumValueObject final : public Recorded<host::IBitEnumValue> {
 public:
  using Recorded::Recorded;
  std::int32_t Value() const override;
  void Value(std::int32_t mask) override;
  std::string Description() const override;
  void Description(const std::string& text) override;
  std::string Help() const override;
  void Help(const std::string& text) override;
  host::ClassFlagsPtr FunctionalClass() const override;
  void FunctionalClass(const host::ClassFlagsPtr& flags) override;
  host::StatusClassPtr StatusClass() const override;
  void StatusClass(const host::StatusClassPtr& cls) override;
  host::ItemRefPtr Actions() const override;
  void Actions(const host::ItemRefPtr& ref) override;

  const std::optional<std::int32_t>& value() const { return value_; }
  const std::optional<std::string>& description() const { return description_; }
  const std::optional<std::string>& help() const { return help_; }
  const std::optional<host::ClassFlagsPtr>& functional_class() const { return functional_class_; }
  const std::optional<host::StatusClassPtr>& status_class() const { return status_class_; }
  // Reads nullopt when Actions was never set, and a null pointer when it was set to null.
  const std::optional<host::ItemRefPtr>& actions() const { return actions_; }

 private:
  std::optional<std::int32_t> value_;
  std::optional<std::string> description_, help_;
  std::optional<host::ClassFlagsPtr> functional_class_;
  std::optional<host::StatusClassPtr> status_class_;
  std::optional<host::ItemRefPtr> actions_;
};

using IndexListObject = AppendList<host::IIndexList, host::Variant>;

// Entries stored under integer keys, in the order first stored; storing under
// a key that exists replaces that entry where it stands.
template <class Ptr>
class KeyedEntries {
 public:
  // A missing key gives nullptr, so a key stored with a null entry reads the same as a missing
  // one. Ptr must be constructible from nullptr.
  Ptr get(std::int32_t key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : entries_[it->second].second;
  }
  // try_emplace records the future position only for a new key. Example: put(5, a), put(2, b),
  // put(5, c) leaves [(5, c), (2, b)]; the first-stored order is kept.
  void put(std::int32_t key, Ptr entry) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted)
      entries_.emplace_back(key, std::move(entry));
    else
      entries_[it->second].second = std::move(entry);
  }
  // The insertion-ordered view that readers iterate.
  const std::vector<std::pair<std::int32_t, Ptr>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  // Entries are only added or replaced, never removed, so the positions held in index_ stay valid.
  std::vector<std::pair<std::int32_t, Ptr>> entries_;
  // Maps each key to its position in entries_, so lookups and replacements need no linear search.
  std::unordered_map<std::int32_t, std::size_t> index_;
};

// A type descriptor. Each attribute is remembered as written or not, and range limits and
// enumeration entries are kept per index or key.
class TypeSpecObject final : public Recorded<host::ITypeSpec> {
 public:
  using Recorded::Recorded;
  std::int32_t TypeCode() const override;
  void TypeCode(std::int32_t code) override;
  std::int16_t Size() const override;
  void Size(std::int16_t size) override;
  std::int16_t NumericOption() const override;
  void NumericOption(std::int16_t option) override;
  host::Variant ScalingFactor() const override;
  void ScalingFactor(const host::Variant& factor) override;
  std::string DisplayFormat() const override;
  void DisplayFormat(const std::string& format) override;
  std::string EditFormat() const override;
  void EditFormat(const std::string& format) override;
  host::Variant MinValue(std::int32_t index) const override;
  void MinValue(std::int32_t index, const host::Variant& v) override;
  host::Variant MaxValue(std::int32_t index) const override;
  void MaxValue(std::int32_t index, const host::Variant& v) override;
  std::int32_t MaxEnumValue() const override;
  void MaxEnumValue(std::int32_t v) override;
  host::EnumValuePtr EnumValue(std::int32_t key) const override;
  void EnumValue(std::int32_t key, const host::EnumValuePtr& entry) override;
  std::int32_t MaxBitValue() const override;
  void MaxBitValue(std::int32_t v) override;
  host::BitEnumValuePtr BitEnumValue(std::int32_t key) const override;
  void BitEnumValue(std::int32_t key, const host::BitEnumValuePtr& entry) override;
  std::shared_ptr<host::IItemArray> IndexedArray() const override;
  void IndexedArray(const std::shared_ptr<host::IItemArray>& array) override;
  host::IndexListPtr IndexValues() const override;
  void IndexValues(const host::IndexListPtr& list) override;

  // True once any attribute was written.
  bool written() const { return written_; }
  const std::optional<std::int32_t>& type_code() const { return type_code_; }
  const std::optional<std::int16_t>& size() const { return size_; }
  const std::optional<std::int16_t>& numeric_option() const { return numeric_option_; }
  const std::optional<host::Variant>& scaling_factor() const { return scaling_factor_; }
  const std::optional<std::string>& display_format() const { return display_format_; }
  const std::optional<std::string>& edit_format() const { return edit_format_; }
  // Range limits by range index, in index order.
  const std::vector<std::pair<std::int32_t, host::Variant>>& min_values() const { return min_; }
  // Same form and order as min_values, kept independently, so a range index may have only one of
  // its two limits.
  const std::vector<std::pair<std::int32_t, host::Variant>>& max_values() const { return max_; }
  const std::optional<std::int32_t>& max_enum_value() const { return max_enum_; }
  // Enumeration entries in the order their keys were first stored; storing an existing key again
  // replaces the entry in place.
  const KeyedEntries<host::EnumValuePtr>& enums() const { return enums_; }
  const std::optional<std::int32_t>& max_bit_value() const { return max_bit_; }
  const KeyedEntries<host::BitEnumValuePtr>& bits() const { return bits_; }
  // nullopt until IndexedArray is written; a null pointer if it was written as null.
  const std::optional<std::shared_ptr<host::IItemArray>>& indexed_array() const { return indexed_array_; }
  const std::optional<host::IndexListPtr>& index_values() const { return index_values_; }

 private:
  // A single flag for the whole descriptor, separate from each attribute's own optional.
  bool written_ = false;
  std::optional<std::int32_t> type_code_;
  std::optional<std::int16_t> size_, numeric_option_;
  std::optional<host::Variant> scaling_factor_;
  std::optional<std::string> display_format_, edit_format_;
  // Each pair holds a range index and its limit.
  std::vector<std::pair<std::int32_t, host::Variant>> min_, max_;
  std::optional<std::int32_t> max_enum_;
  // Keyed by the key passed to EnumValue.
  KeyedEntries<host::EnumValuePtr> enums_;
  std::optional<std::int32_t> max_bit_;
  KeyedEntries<host::BitEnumValuePtr> bits_;
  std::optional<std::shared_ptr<host::IItemArray>> indexed_array_;
  std::optional<host::IndexListPtr> index_values_;
};

// A variable item. Besides its attributes it owns a class flag set, a handling flag set and a type
// descriptor, and it holds a current value.
class VariableObject final : public ItemObject<host::IVariable> {
 public:
  // 13 class flags; a host-made type descriptor; validity true; value 0 (Long).
  explicit VariableObject(CorePtr core);
  std::string Label() const override;
  void Label(const std::string& text) override;
  std::string Help() const override;
  void Help(const std::string& text) override;
  std::string ConstantUnit() const override;
  void ConstantUnit(const std::string& text) override;
  host::ClassFlagsPtr ClassFlags() override;
  bool Handling(std::int32_t index) const override;
  void Handling(std::int32_t index, bool value) override;
  bool Validity() const override;
  void Validity(bool value) override;
  std::shared_ptr<host::ITypeSpec> TypeSpec() override;
  void TypeSpec(const std::shared_ptr<host::ITypeSpec>& spec) override;
  host::ItemRefListPtr PostEditActions() const override;
  void PostEditActions(const host::ItemRefListPtr& list) override;
  host::ItemRefListPtr PostReadActions() const override;
  void PostReadActions(const host::ItemRefListPtr& list) override;
  host::ItemRefListPtr PostWriteActions() const override;
  void PostWriteActions(const host::ItemRefListPtr& list) override;
  host::Variant Value() const override;
  void Value(const host::Variant& value) override;

  // Empty until Label is written through the interface.
  const std::optional<std::string>& label() const { return label_; }
  const std::optional<std::string>& help() const { return help_; }
  const std::optional<std::string>& constant_unit() const { return constant_unit_; }
  // Dereferences without a check; the constructor makes the class flags, as its comment states.
  const ClassFlagsObject& class_flags() const { return *class_flags_; }
  // Limit 2, so only handling indexes 0 and 1 are valid.
  const detail::FlagSet& handling() const { return handling_; }
  // Starts true; validity_written says whether that came from a write.
  bool validity() const { return validity_; }
  bool validity_written() const { return validity_written_; }
  // Holds the host-made descriptor until TypeSpec is written; type_spec_written tells the two
  // apart.
  const std::shared_ptr<host::ITypeSpec>& type_spec() const { return type_spec_; }
  bool type_spec_written() const { return type_spec_written_; }
  // Three states each, as for the other list attributes: unwritten, set to null, or a list.
  const std::optional<host::ItemRefListPtr>& post_edit_actions() const { return post_edit_; }
  const std::optional<host::ItemRefListPtr>& post_read_actions() const { return post_read_; }
  const std::optional<host::ItemRefListPtr>& post_write_actions() const { return post_write_; }
  // The value the host holds (no run's pending values).
  const host::Variant& value() const { return value_; }
  // Host-side setter: records nothing and does not touch the pending values in Core.
  void set_value(host::Variant v) { value_ = std::move(v); }

 private:
  std::optional<std::string> label_, help_, constant_unit_;
  // Shared so that ClassFlags() can hand the same object out through the interface.
  std::shared_ptr<ClassFlagsObject> class_flags_;
  // Brace-initialized with the limit 2.
  detail::FlagSet handling_{2};
  bool validity_ = true;
  bool validity_written_ = false;
  std::shared_ptr<host::ITypeSpec> type_spec_;
  bool type_spec_written_ = false;
  std::optional<host::ItemRefListPtr> post_edit_, post_read_, post_write_;
  // A new variable holds Long 0 until a value is written.
  host::Variant value_ = host::Variant::Long(0);
};

// ---------------------------------------------------------------------------
// Commands.

class DataItemObject final : public Recorded<host::IDataItem> {
 public:
  using Recorded::Recorded;
  // One data item of a transaction: type, value, reference, mask and two flags, each optional
  // until written.
  std::int32_t Type() const override;
  void Type(std::int32_t type) override;
  host::Variant Value() const override;
  void Value(const host::Variant& v) override;
  host::ItemRefPtr Reference() const override;
  void Reference(const host::ItemRefPtr& ref) override;
  std::int32_t Mask() const override;
  void Mask(std::int32_t mask) override;
  bool InfoFlag() const override;
  void InfoFlag(bool v) override;
  bool IndexFlag() const override;
  void IndexFlag(bool v) override;

  const std::optional<std::int32_t>& type() const { return type_; }
  const std::optional<host::Variant>& value() const { return value_; }
  const std::optional<host::ItemRefPtr>& reference() const { return reference_; }
  const std::optional<std::int32_t>& mask() const { return mask_; }
  // nullopt, true or false, so a written false is not mistaken for "never set".
  const std::optional<bool>& info_flag() const { return info_; }
  const std::optional<bool>& index_flag() const { return index_; }

 private:
  std::optional<std::int32_t> type_;
  std::optional<host::Variant> value_;
  std::optional<host::ItemRefPtr> reference_;
  std::optional<std::int32_t> mask_;
  std::optional<bool> info_, index_;
};

using DataItemListObject = PositionalList<host::DataItemList, host::DataItemPtr>;

// A transaction with a number and request and reply data item lists.
class TransactionObject final : public Recorded<host::ITransaction> {
 public:
  using Recorded::Recorded;
  std::int32_t Number() const override;
  void Number(std::int32_t n) override;
  host::DataItemListPtr Request() const override;
  void Request(const host::DataItemListPtr& list) override;
  host::DataItemListPtr Reply() const override;
  void Reply(const host::DataItemListPtr& list) override;

  const std::optional<std::int32_t>& number() const { return number_; }
  // nullopt if Request was never set, otherwise the list, or null, that was passed.
  const std::optional<host::DataItemListPtr>& request() const { return request_; }
  const std::optional<host::DataItemListPtr>& reply() const { return reply_; }

 private:
  std::optional<std::int32_t> number_;
  std::optional<host::DataItemListPtr> request_, reply_;
};

using TransactionListObject = AppendList<host::TransactionList, host::TransactionPtr>;

// A response code: value, type and two texts, each empty until written.
class ResponseCodeObject final : public Recorded<host::IResponseCode> {
 public:
  using Recorded::Recorded;
  std::int32_t Value() const override;
  void Value(std::int32_t v) override;
  std::int32_t Type() const override;
  void Type(std::int32_t t) override;
  std::string Description() const override;
  void Description(const std::string& text) override;
  std::string Help() const override;
  void Help(const std::string& text) override;

  const std::optional<std::int32_t>& value() const { return value_; }
  const std::optional<std::int32_t>& type() const { return type_; }
  const std::optional<std::string>& description() const { return description_; }
  const std::optional<std::string>& help() const { return help_; }

 private:
  std::optional<std::int32_t> value_, type_;
  std::optional<std::string> description_, help_;
};

using ResponseCodeListObject = AppendList<host::ResponseCodeList, host::ResponseCodePtr>;

// A command item. Its transaction list exists from construction and has no setter; the response
// code list is set from outside.
class CommandObject final : public ItemObject<host::ICommand> {
 public:
  // The command's own, empty transaction list.
  explicit CommandObject(CorePtr core);
  std::int32_t Number() const override;
  void Number(std::int32_t n) override;
  std::int32_t Operation() const override;
  void Operation(std::int32_t op) override;
  // Non-const and without a setter: callers get the command's own list and add transactions to it.
  host::TransactionListPtr Transactions() override;
  host::ResponseCodeListPtr ResponseCodes() const override;
  void ResponseCodes(const host::ResponseCodeListPtr& list) override;

  const std::optional<std::int32_t>& number() const { return number_; }
  const std::optional<std::int32_t>& operation() const { return operation_; }
  // Dereferences without a check; the list is made by the constructor, as its comment says.
  const TransactionListObject& transactions() const { return *transactions_; }
  const std::optional<host::ResponseCodeListPtr>& response_codes() const { return response_codes_; }

 private:
  std::optional<std::int32_t> number_, operation_;
  // Shared so that Transactions() can hand out the same list it reads back.
  std::shared_ptr<TransactionListObject> transactions_;
  std::optional<host::ResponseCodeListPtr> response_codes_;
};

// ---------------------------------------------------------------------------
// Menus, edit displays, write-as-one relations.

class MenuItemObject final : public Recorded<host::IMenuItem> {
 public:
  using Recorded::Recorded;
  // A menu entry: a reference plus qualifier flags.
  host::ItemRefPtr Reference() const override;
  void Reference(const host::ItemRefPtr& ref) override;
  bool Qualifier(std::int32_t index) const override;
  void Qualifier(std::int32_t index, bool value) override;

  const std::optional<host::ItemRefPtr>& reference() const { return reference_; }
  const detail::FlagSet& qualifiers() const { return qualifiers_; }

 private:
  std::optional<host::ItemRefPtr> reference_;
  // An unbounded flag set: any index of 0 or more is accepted.
  detail::FlagSet qualifiers_;
};

using MenuItemListObject = PositionalList<host::MenuItemList, host::MenuItemPtr>;

// A menu item kind with a label and an entry list.
class MenuObject final : public ItemObject<host::IMenu> {
 public:
  using ItemObject::ItemObject;
  std::string Label() const override;
  void Label(const std::string& text) override;
  host::MenuItemListPtr Items() const override;
  void Items(const host::MenuItemListPtr& list) override;

  const std::optional<std::string>& label() const { return label_; }
  // nullopt if Items was never set; otherwise the list, or a null pointer.
  const std::optional<host::MenuItemListPtr>& items() const { return items_; }

 private:
  std::optional<std::string> label_;
  std::optional<host::MenuItemListPtr> items_;
};

// Kinds the component never fills: they only carry their reference.
template <class Iface>
class ReferenceOnlyObject final : public Recorded<Iface> {
 public:
  using Recorded<Iface>::Recorded;
  // Not an ItemObject, so these kinds have no IItem view and no AsItem. Null until a reference is
  // set.
  host::ItemRefPtr Reference() const override {
    this->Rec("Reference");
    return ref_;
  }
  void Reference(const host::ItemRefPtr& ref) override {
    this->Rec("Reference", ref);
    ref_ = ref;
  }
  const host::ItemRefPtr& reference() const { return ref_; }
  // Host-side setter used by MakeItem; nothing is recorded.
  void set_reference(host::ItemRefPtr ref) { ref_ = std::move(ref); }

 private:
  host::ItemRefPtr ref_;
};
using EditDisplayObject = ReferenceOnlyObject<host::IEditDisplay>;
using WriteAsOneRelationObject = ReferenceOnlyObject<host::IWriteAsOneRelation>;

// ---------------------------------------------------------------------------
// Methods.

class MethodClassFlagsObject final : public Recorded<host::IMethodClassFlags> {
 public:
  using Recorded::Recorded;
  // Class flags of a method, limited to indexes 0 to 10.
  bool Flag(std::int32_t index) const override;
  void Flag(std::int32_t index, bool value) override;
  const detail::FlagSet& flags() const { return flags_; }

 private:
  // Limit 11 fixes the range of valid indexes.
  detail::FlagSet flags_{11};
};

// A method item with label, help, class flags and validity.
class MethodObject final : public ItemObject<host::IMethod> {
 public:
  // 11 class flags, validity true.
  explicit MethodObject(CorePtr core);
  std::string Label() const override;
  void Label(const std::string& text) override;
  std::string Help() const override;
  void Help(const std::string& text) override;
  // Non-const: hands out the method's own class flag object, which classes() reads back.
  host::MethodClassFlagsPtr Classes() override;
  bool Validity() const override;
  void Validity(bool value) override;

  const std::optional<std::string>& label() const { return label_; }
  const std::optional<std::string>& help() const { return help_; }
  // Dereferences without a check; the constructor makes the class flags.
  const MethodClassFlagsObject& classes() const { return *classes_; }
  bool validity() const { return validity_; }
  bool validity_written() const { return validity_written_; }

 private:
  std::optional<std::string> label_, help_;
  // Shared so that Classes() can return the same object each time.
  std::shared_ptr<MethodClassFlagsObject> classes_;
  // Starts true. validity_written tells a written true apart from the default.
  bool validity_ = true;
  bool validity_written_ = false;
};

// Three bytes, all 0, on a new buffer.
class StatusBytesObject final : public Recorded<host::IStatusBytes> {
 public:
  using Recorded::Recorded;
  // A resizable byte buffer; Size reads and writes its length.
  std::int32_t Size() const override;
  void Size(std::int32_t size) override;
  std::uint8_t Byte(std::int32_t index) const override;
  void Byte(std::int32_t index, std::uint8_t value) override;
  // Mutable access for the host; changes made through it are not recorded.
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  // Three zero bytes until Size or Byte changes them.
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(3, 0);
};

// ---------------------------------------------------------------------------
// Relations, arrays, collections.

using RelationMemberListObject = AppendList<host::RelationMemberList, host::ItemRefPtr>;

// A refresh relation item with two member lists.
class RefreshRelationObject final : public ItemObject<host::IRefreshRelation> {
 public:
  using ItemObject::ItemObject;
  host::RelationMemberListPtr Refreshed() const override;
  void Refreshed(const host::RelationMemberListPtr& list) override;
  host::RelationMemberListPtr Triggers() const override;
  void Triggers(const host::RelationMemberListPtr& list) override;

  // Each list is nullopt until written; a written null stays a null pointer.
  const std::optional<host::RelationMemberListPtr>& refreshed() const { return refreshed_; }
  const std::optional<host::RelationMemberListPtr>& triggers() const { return triggers_; }

 private:
  std::optional<host::RelationMemberListPtr> refreshed_, triggers_;
};

// A unit relation item: one unit variable reference and a member list.
class UnitRelationObject final : public ItemObject<host::IUnitRelation> {
 public:
  using ItemObject::ItemObject;
  host::ItemRefPtr UnitVariable() const override;
  void UnitVariable(const host::ItemRefPtr& ref) override;
  host::RelationMemberListPtr Variables() const override;
  void Variables(const host::RelationMemberListPtr& list) override;

  // nullopt if UnitVariable was never written.
  const std::optional<host::ItemRefPtr>& unit_variable() const { return unit_variable_; }
  const std::optional<host::RelationMemberListPtr>& variables() const { return variables_; }

 private:
  std::optional<host::ItemRefPtr> unit_variable_;
  std::optional<host::RelationMemberListPtr> variables_;
};

// One array element: index, reference and two texts, each optional.
class ArrayElementObject final : public Recorded<host::IArrayElement> {
 public:
  using Recorded::Recorded;
  std::int32_t Index() const override;
  void Index(std::int32_t index) override;
  host::ItemRefPtr Reference() const override;
  void Reference(const host::ItemRefPtr& ref) override;
  std::string Description() const override;
  void Description(const std::string& text) override;
  std::string Help() const override;
  void Help(const std::string& text) override;

  // nullopt distinguishes a never-written index from a written 0.
  const std::optional<std::int32_t>& index() const { return index_; }
  const std::optional<host::ItemRefPtr>& reference() const { return reference_; }
  const std::optional<std::string>& description() const { return description_; }
  const std::optional<std::string>& help() const { return help_; }

 private:
  std::optional<std::int32_t> index_;
  std::optional<host::ItemRefPtr> reference_;
  std::optional<std::string> description_, help_;
};

using ArrayElementListObject = PositionalList<host::ArrayElementList, host::ArrayElementPtr>;

// An item array with a label and an element list.
class ItemArrayObject final : public ItemObject<host::IItemArray> {
 public:
  using ItemObject::ItemObject;
  std::string Label() const override;
  void Label(const std::string& text) override;
  host::ArrayElementListPtr Elements() const override;
  void Elements(const host::ArrayElementListPtr& list) override;

  const std::optional<std::string>& label() const { return label_; }
  // nullopt until Elements is written.
  const std::optional<host::ArrayElementListPtr>& elements() const { return elements_; }

 private:
  std::optional<std::string> label_;
  std::optional<host::ArrayElementListPtr> elements_;
};

// One collection member: name, reference and two texts.
class CollectionMemberObject final : public Recorded<host::ICollectionMember> {
 public:
  using Recorded::Recorded;
  std::string Name() const override;
  void Name(const std::string& name) override;
  host::ItemRefPtr Reference() const override;
  void Reference(const host::ItemRefPtr& ref) override;
  std::string Description() const override;
  void Description(const std::string& text) override;
  std::string Help() const override;
  void Help(const std::string& text) override;

  // An empty optional means Name was never written; an empty string is a written value.
  const std::optional<std::string>& name() const { return name_; }
  const std::optional<host::ItemRefPtr>& reference() const { return reference_; }
  const std::optional<std::string>& description() const { return description_; }
  const std::optional<std::string>& help() const { return help_; }

 private:
  std::optional<std::string> name_;
  std::optional<host::ItemRefPtr> reference_;
  std::optional<std::string> description_, help_;
};

using CollectionMemberListObject = PositionalList<host::CollectionMemberList, host::CollectionMemberPtr>;

// A collection item with a label and a member list.
class CollectionItemObject final : public ItemObject<host::ICollectionItem> {
 public:
  using ItemObject::ItemObject;
  std::string Label() const override;
  void Label(const std::string& text) override;
  host::CollectionMemberListPtr Members() const override;
  void Members(const host::CollectionMemberListPtr& list) override;

  const std::optional<std::string>& label() const { return label_; }
  // nullopt until Members is written.
  const std::optional<host::CollectionMemberListPtr>& members() const { return members_; }

 private:
  std::optional<std::string> label_;
  std::optional<host::CollectionMemberListPtr> members_;
};

// ---------------------------------------------------------------------------

// The concrete object behind `p`, or null when `p` is null or of another class.
template <class T, class I>
const T* Concrete(const std::shared_ptr<I>& p) {
  // Returns null on a class mismatch. A view from item() is not the owner object, so
  // Concrete<VariableObject> on it gives null. The result does not own anything and is valid only
  // while p's object lives.
  return dynamic_cast<const T*>(p.get());
}

// The host's factory: every New* records "new <Interface> []" and returns a
// new object sharing `core`.
class Factory final : public host::IHostFactory {
 public:
  // Every object it makes shares this core, and with it the same log.
  explicit Factory(CorePtr core) : core_(std::move(core)) {}
  host::ItemRefPtr NewItemRef() override;
  host::ItemRefListPtr NewItemRefList() override;
  host::CollectionPtr NewCollection() override;
  host::VariablePtr NewVariable() override;
  host::TypeSpecPtr NewTypeSpec() override;
  host::EnumValuePtr NewEnumValue() override;
  host::BitEnumValuePtr NewBitEnumValue() override;
  host::StatusClassPtr NewStatusClass() override;
  host::OutputClassListPtr NewOutputClassList() override;
  host::OutputClassPtr NewOutputClass() override;
  host::IndexListPtr NewIndexList() override;
  host::CommandPtr NewCommand() override;
  host::TransactionPtr NewTransaction() override;
  host::DataItemListPtr NewDataItemList() override;
  host::DataItemPtr NewDataItem() override;
  host::ResponseCodeListPtr NewResponseCodeList() override;
  host::ResponseCodePtr NewResponseCode() override;
  host::MenuPtr NewMenu() override;
  host::MenuItemListPtr NewMenuItemList() override;
  host::MenuItemPtr NewMenuItem() override;
  host::MethodPtr NewMethod() override;
  host::StatusBytesPtr NewStatusBytes() override;
  host::RefreshRelationPtr NewRefreshRelation() override;
  host::UnitRelationPtr NewUnitRelation() override;
  host::RelationMemberListPtr NewRelationMemberList() override;
  host::ItemArrayPtr NewItemArray() override;
  host::ArrayElementListPtr NewArrayElementList() override;
  host::ArrayElementPtr NewArrayElement() override;
  host::CollectionItemPtr NewCollectionItem() override;
  host::CollectionMemberListPtr NewCollectionMemberList() override;
  host::CollectionMemberPtr NewCollectionMember() override;

 private:
  // The shared creation step behind each New* call.
  template <class T>
  std::shared_ptr<T> New();
  // Passed on to every object the factory makes.
  CorePtr core_;
};

// A new reference, made by the host for its own use (nothing recorded).
host::ItemRefPtr MakeRef(const CorePtr& core, std::string name, std::int32_t kind);

// A new object of an item kind carrying the reference (name, kind), made by the
// host for its own use (nothing recorded): what the host computes an item into.
template <class T>
std::shared_ptr<T> MakeItem(const CorePtr& core, const std::string& name, host::ItemKind kind) {
  // make_shared is needed because ItemObject kinds call shared_from_this when handing out views.
  auto obj = std::make_shared<T>(core);
  // T must offer set_reference, as ItemObject and ReferenceOnlyObject do. The reference is made
  // and attached without recording.
  obj->set_reference(MakeRef(core, name, static_cast<std::int32_t>(kind)));
  // Returned with the reference set and every other attribute unwritten.
  return obj;
}

}  // namespace vlk::refhost
