/*
 * Turns every registered item of a host into the ddhost-export/1 JSON document. ExportDocument
 * walks eight item lists in a fixed order, has the host or its data model compute each item into
 * an object this host made, and hands that object to the writer for its kind. Each writer reaches
 * the concrete object through Own, which throws for an object of another host. Put and PutRef add
 * a key only for an attribute that was written. ListJson keeps a list's order and puts null where
 * an entry is null.
 */
#include "refhost/export.h"

#include <stdexcept>
#include <typeinfo>

#include "refhost/objects.h"

namespace vlk::refhost {
namespace {

// The concrete object behind an interface; the export reads only state that
// this host's own objects keep.
template <class T, class I>
const T& Own(const I& obj) {
  // The concrete object is reached by dynamic_cast; an interface implemented by anything else
  // throws logic_error naming that interface, so the export stops instead of reading state it
  // cannot see.
  if (auto* own = dynamic_cast<const T*>(&obj)) return *own;
  throw std::logic_error("export: an object of another host in place of " + std::string(obj.InterfaceName()));
}

template <class T, class I>
const T* OwnOrNull(const std::shared_ptr<I>& p) {
  // A null pointer gives null, but a non-null pointer to a foreign object still throws through
  // Own.
  return p ? &Own<T>(*p) : nullptr;
}

// A list the component wrote: each entry through `entry`; null for a null
// list, and in place of a null entry.
template <class EntryObject, class ListObj, class Entry>
Json ListJson(const ListObj* list, Entry entry) {
  // A null list gives JSON null while a list with no entries gives [], so the two cases stay
  // distinguishable.
  if (!list) return nullptr;
  Json out = Json::array();
  for (const auto& p : list->items()) {
    auto* e = OwnOrNull<EntryObject>(p);
    out.push_back(e ? entry(*e) : Json(nullptr));
  }
  return out;
}

// Checks that the interface pointer is this host's ListObj, then defers to the overload above;
// here ListObj comes first in the template arguments.
template <class ListObj, class EntryObject, class Ptr, class Entry>
Json ListJson(const Ptr& list, Entry entry) {
  return ListJson<EntryObject>(OwnOrNull<ListObj>(list), entry);
}

// Only the name; the kind is left out.
Json Name(const host::ItemRefPtr& ref) {
  return ref ? Json(RefName(ref)) : Json(nullptr);
}

// An optional that was never written adds no key.
template <class T>
void Put(Json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

// "ref" and "kind" of an element, member or menu entry whose reference was written.
void PutRef(Json& j, const std::optional<host::ItemRefPtr>& ref) {
  if (!ref) return;
  if (*ref) {
    j["ref"] = RefName(*ref);
    j["kind"] = RefKind(*ref);
  } else {
    j["ref"] = nullptr;
    j["kind"] = nullptr;
  }
}

// A null entry becomes null in place, so positions match the list.
template <class ListObj, class Ptr>
Json Names(const Ptr& list) {
  auto* l = OwnOrNull<ListObj>(list);
  if (!l) return nullptr;
  Json out = Json::array();
  for (const auto& ref : l->items()) out.push_back(Name(ref));
  return out;
}

// Set indexes in ascending order: index 0 true, 1 false and 2 true give [0, 2]; false and
// unwritten slots drop out alike.
Json Flags(const detail::FlagSet& flags) {
  Json out = Json::array();
  for (auto i : flags.true_indexes()) out.push_back(i);
  return out;
}

Json EnumJson(const host::EnumValuePtr& p) {
  auto* e = OwnOrNull<EnumValueObject>(p);
  if (!e) return nullptr;
  Json j = Json::object();
  Put(j, "value", e->value());
  Put(j, "description", e->description());
  Put(j, "help", e->help());
  return j;
}

// Unlike Flags, these flags go out positionally with false included, and only if any flag was
// written: setting only index 2 gives [false, false, true].
Json OutputClassesJson(const host::OutputClassListPtr& p) {
  return ListJson<OutputClassListObject, OutputClassObject>(p, [](const OutputClassObject& oc) {
    Json j = Json::object();
    Put(j, "kind", oc.kind());
    if (oc.flags().written()) {
      Json flags = Json::array();
      for (bool f : oc.flags().values()) flags.push_back(f);
      j["flags"] = flags;
    }
    return j;
  });
}

Json BitJson(const host::BitEnumValuePtr& p) {
  auto* b = OwnOrNull<BitEnumValueObject>(p);
  if (!b) return nullptr;
  Json j = Json::object();
  Put(j, "value", b->value());
  Put(j, "description", b->description());
  Put(j, "help", b->help());
  // The status class is an optional holding a pointer: its keys appear only when it is written and
  // non-null. Output classes also need that attribute to be written.
  if (b->status_class() && *b->status_class()) {
    const auto& sc = Own<StatusClassObject>(**b->status_class());
    j["status_flags"] = Flags(sc.flags());
    if (sc.output_classes()) j["output_classes"] = OutputClassesJson(*sc.output_classes());
  }
  // Never set by this device's descriptions; shown should a component set them.
  if (b->functional_class() && *b->functional_class())
    j["functional_class"] = Flags(Own<ClassFlagsObject>(**b->functional_class()).flags());
  if (b->actions() && *b->actions()) j["actions"] = Name(*b->actions());
  return j;
}

Json TypeJson(const std::shared_ptr<host::ITypeSpec>& p) {
  auto* t = OwnOrNull<TypeSpecObject>(p);
  if (!t) return nullptr;
  Json j = Json::object();
  Put(j, "code", t->type_code());
  Put(j, "size", t->size());
  Put(j, "numeric_option", t->numeric_option());
  if (t->scaling_factor()) j["scaling_factor"] = ValueJson(*t->scaling_factor());
  Put(j, "display_format", t->display_format());
  Put(j, "edit_format", t->edit_format());
  Json ranges = Json::array();
  // Range index 0 fills the top-level "min" and "max". Other indexes go into "ranges" as one-sided
  // entries, every min first and then every max, so an index with both bounds appears twice.
  for (const auto& [i, v] : t->min_values())
    if (i == 0) j["min"] = ValueJson(v);
  for (const auto& [i, v] : t->max_values())
    if (i == 0) j["max"] = ValueJson(v);
  // Ranges other than 0 never occur in this device; kept apart should they.
  for (const auto& [i, v] : t->min_values())
    if (i != 0) ranges.push_back(Json{{"index", i}, {"min", ValueJson(v)}});
  for (const auto& [i, v] : t->max_values())
    if (i != 0) ranges.push_back(Json{{"index", i}, {"max", ValueJson(v)}});
  if (!ranges.empty()) j["ranges"] = ranges;
  Put(j, "max_enum", t->max_enum_value());
  // Enums and bits appear only for a non-empty table, in entries() order; a null entry becomes
  // null.
  if (!t->enums().empty()) {
    Json enums = Json::array();
    for (const auto& [key, entry] : t->enums().entries()) enums.push_back(EnumJson(entry));
    j["enums"] = enums;
  }
  Put(j, "max_bit", t->max_bit_value());
  if (!t->bits().empty()) {
    Json bits = Json::array();
    for (const auto& [key, entry] : t->bits().entries()) bits.push_back(BitJson(entry));
    j["bits"] = bits;
  }
  if (t->indexed_array()) {
    const auto& array = *t->indexed_array();
    // Written as a null pointer gives null; otherwise the name of the array's reference.
    j["indexed_array"] = array ? Name(Own<ItemArrayObject>(*array).reference()) : Json(nullptr);
  }
  // A written but null index list gives null, distinct from both an absent key and [].
  if (t->index_values()) {
    Json values = nullptr;
    if (auto* list = OwnOrNull<IndexListObject>(*t->index_values())) {
      values = Json::array();
      for (const auto& v : list->items()) values.push_back(ValueJson(v));
    }
    j["index_values"] = values;
  }
  return j;
}

// Type 0 is a constant and type 1 a reference. For a reference, mask, index and info are always
// present, defaulting to 0, false and false, and a null reference gives "var": null.
Json FieldJson(const DataItemObject& item) {
  Json j = Json::object();
  if (item.type() == 0) {
    j["const"] = item.value() ? ValueJson(*item.value()) : Json(nullptr);
  } else if (item.type() == 1) {
    j["var"] = item.reference() ? Name(*item.reference()) : Json(nullptr);
    j["mask"] = item.mask().value_or(0);
    j["index"] = item.index_flag().value_or(false);
    j["info"] = item.info_flag().value_or(false);
  } else {
    // No type, or one this device never uses: the attributes as written.
    Put(j, "type", item.type());
    if (item.value()) j["value"] = ValueJson(*item.value());
    if (item.reference()) j["var"] = Name(*item.reference());
    Put(j, "mask", item.mask());
    Put(j, "index", item.index_flag());
    Put(j, "info", item.info_flag());
  }
  return j;
}

Json FieldsJson(const host::DataItemListPtr& list) {
  return ListJson<DataItemListObject, DataItemObject>(list, FieldJson);
}

}  // namespace

// Converts the plain JSON into the ordered JSON type used here.
Json ValueJson(const host::Variant& v) {
  return Json(detail::VariantJson(v));
}

Json IdentityJson(const host::IKernelInformation& info) {
  Json j = Json::object();
  j["manufacturer"] = info.ManufacturerName();
  j["device"] = info.DeviceName();
  j["description"] = info.DeviceDescription();
  j["server_name"] = info.ServerName();
  j["version"] = info.GetLocalVersion();
  Json menus = Json::object();
  // Standard menu entries 1 through 12, keyed "1" .. "12" in that order.
  for (std::int32_t id = 1; id <= 12; ++id) menus[std::to_string(id)] = info.StdMenuEntry(id);
  j["std_menu_entries"] = menus;
  return j;
}

Json VariableJson(const std::string& name, const host::IVariable& obj, bool validity) {
  const auto& v = Own<VariableObject>(obj);
  Json j = Json::object();
  j["name"] = name;
  Put(j, "label", v.label());
  Put(j, "help", v.help());
  Put(j, "constant_unit", v.constant_unit());
  if (v.class_flags().flags().written()) j["class_flags"] = Flags(v.class_flags().flags());
  if (v.handling().written()) {
    Json h = Json::object();
    // Handling slot 1 goes out as "read" and slot 0 as "write", each only if that slot holds a
    // value.
    if (auto r = v.handling().at(1)) h["read"] = *r;
    if (auto w = v.handling().at(0)) h["write"] = *w;
    j["handling"] = h;
  }
  j["validity"] = validity;
  const auto& spec = v.type_spec();
  // The type goes out when the type-spec attribute was written or when the spec object has any
  // written attribute.
  if (v.type_spec_written() || (spec && Own<TypeSpecObject>(*spec).written())) j["type"] = TypeJson(spec);
  if (v.post_edit_actions()) j["post_edit"] = Names<ItemRefListObject>(*v.post_edit_actions());
  if (v.post_read_actions()) j["post_read"] = Names<ItemRefListObject>(*v.post_read_actions());
  if (v.post_write_actions()) j["post_write"] = Names<ItemRefListObject>(*v.post_write_actions());
  return j;
}

Json CommandJson(const std::string& name, const host::ICommand& obj) {
  const auto& c = Own<CommandObject>(obj);
  Json j = Json::object();
  j["name"] = name;
  Put(j, "number", c.number());
  Put(j, "operation", c.operation());
  // An empty transaction list is left out instead of shown as []. Response codes appear only when
  // written, and as null if written null.
  if (!c.transactions().items().empty()) {
    j["transactions"] = ListJson<TransactionObject>(&c.transactions(), [](const TransactionObject& t) {
      Json tj = Json::object();
      Put(tj, "number", t.number());
      if (t.request()) tj["request"] = FieldsJson(*t.request());
      if (t.reply()) tj["reply"] = FieldsJson(*t.reply());
      return tj;
    });
  }
  if (c.response_codes()) {
    j["response_codes"] =
        ListJson<ResponseCodeListObject, ResponseCodeObject>(*c.response_codes(), [](const ResponseCodeObject& r) {
          Json rj = Json::object();
          Put(rj, "value", r.value());
          Put(rj, "type", r.type());
          Put(rj, "description", r.description());
          Put(rj, "help", r.help());
          return rj;
        });
  }
  return j;
}

Json MenuJson(const std::string& name, const host::IMenu& obj) {
  const auto& m = Own<MenuObject>(obj);
  Json j = Json::object();
  j["name"] = name;
  Put(j, "label", m.label());
  if (m.items()) {
    j["entries"] = ListJson<MenuItemListObject, MenuItemObject>(*m.items(), [](const MenuItemObject& e) {
      Json ej = Json::object();
      PutRef(ej, e.reference());
      // Always present, taken from qualifier 1.
      ej["read_only"] = e.qualifiers().get(1);
      return ej;
    });
  }
  return j;
}

Json MethodJson(const std::string& name, const host::IMethod& obj, bool validity) {
  const auto& m = Own<MethodObject>(obj);
  Json j = Json::object();
  j["name"] = name;
  Put(j, "label", m.label());
  Put(j, "help", m.help());
  if (m.classes().flags().written()) j["class_flags"] = Flags(m.classes().flags());
  j["validity"] = validity;
  return j;
}

Json UnitRelationJson(const std::string& name, const host::IUnitRelation& obj) {
  const auto& r = Own<UnitRelationObject>(obj);
  Json j = Json::object();
  j["name"] = name;
  if (r.unit_variable()) j["unit_variable"] = Name(*r.unit_variable());
  if (r.variables()) j["variables"] = Names<RelationMemberListObject>(*r.variables());
  return j;
}

Json RefreshRelationJson(const std::string& name, const host::IRefreshRelation& obj) {
  const auto& r = Own<RefreshRelationObject>(obj);
  Json j = Json::object();
  j["name"] = name;
  if (r.refreshed()) j["refreshed"] = Names<RelationMemberListObject>(*r.refreshed());
  if (r.triggers()) j["triggers"] = Names<RelationMemberListObject>(*r.triggers());
  return j;
}

Json ArrayJson(const std::string& name, const host::IItemArray& obj) {
  const auto& a = Own<ItemArrayObject>(obj);
  Json j = Json::object();
  j["name"] = name;
  Put(j, "label", a.label());
  if (a.elements()) {
    j["elements"] =
        ListJson<ArrayElementListObject, ArrayElementObject>(*a.elements(), [](const ArrayElementObject& e) {
          Json ej = Json::object();
          Put(ej, "index", e.index());
          PutRef(ej, e.reference());
          Put(ej, "description", e.description());
          Put(ej, "help", e.help());
          return ej;
        });
  }
  return j;
}

Json CollectionJson(const std::string& name, const host::ICollectionItem& obj) {
  const auto& c = Own<CollectionItemObject>(obj);
  Json j = Json::object();
  j["name"] = name;
  Put(j, "label", c.label());
  if (c.members()) {
    j["members"] =
        ListJson<CollectionMemberListObject, CollectionMemberObject>(*c.members(), [](const CollectionMemberObject& m) {
          Json mj = Json::object();
          Put(mj, "name", m.name());
          PutRef(mj, m.reference());
          Put(mj, "description", m.description());
          Put(mj, "help", m.help());
          return mj;
        });
  }
  return j;
}

Json ExportDocument(Host& host, const State& state) {
  auto& dm = host.data_model();
  auto kernel = host.kernel();
  auto model = host.model();
  const auto& core = host.core();

  Json doc = Json::object();
  // ordered_json keeps insertion order, so the document's key order is the order of these
  // assignments; the state follows the --set order.
  doc["format"] = "ddhost-export/1";
  doc["identity"] = IdentityJson(host.kernel_information());
  Json st = Json::object();
  for (const auto& [name, value] : state) st[name] = ValueJson(value);
  doc["state"] = st;

  // The lists in document order, with the kind each one holds.
  struct List {
    const char* key;
    host::ItemKind kind;
  };
  using K = host::ItemKind;
  constexpr List kLists[] = {
      {"variables", K::Variable},
      {"commands", K::Command},
      {"menus", K::Menu},
      {"methods", K::Method},
      {"unit_relations", K::UnitRelation},
      {"refresh_relations", K::RefreshRelation},
      {"arrays", K::ItemArray},
      {"collections", K::Collection},
  };
  // The registered items are fetched once; each list scans all of them for its kind, so items keep
  // registration order within a list.
  const auto items = host.registered();
  for (const auto& list : kLists) {
    Json out = Json::array();
    for (const auto& item : items) {
      if (item.kind != static_cast<std::int32_t>(list.kind)) continue;
      const std::string& name = item.name;
      switch (list.kind) {
        case K::Variable: {
          // Variables and methods are made fresh and filled by the data model; any validity answer
          // other than kVFalse counts as valid.
          host::VariablePtr obj = MakeItem<VariableObject>(core, name, K::Variable);
          dm.ComputeVarAttrs(kernel, model, name, obj);
          bool valid = dm.ComputeVarValidity(kernel, model, name, obj) != host::kVFalse;
          out.push_back(VariableJson(name, *obj, valid));
          break;
        }
        case K::Command: out.push_back(CommandJson(name, *host.ComputeCommand(name))); break;
        case K::Menu: out.push_back(MenuJson(name, *host.ComputeMenu(name))); break;
        case K::Method: {
          host::MethodPtr obj = MakeItem<MethodObject>(core, name, K::Method);
          dm.ComputeMethodAttrs(kernel, model, name, obj);
          bool valid = dm.ComputeMethodValidity(kernel, model, name, obj) != host::kVFalse;
          out.push_back(MethodJson(name, *obj, valid));
          break;
        }
        case K::UnitRelation: out.push_back(UnitRelationJson(name, *host.ComputeUnitRelation(name))); break;
        case K::RefreshRelation: out.push_back(RefreshRelationJson(name, *host.ComputeRefreshRelation(name))); break;
        case K::ItemArray: out.push_back(ArrayJson(name, *host.ComputeArray(name))); break;
        case K::Collection: out.push_back(CollectionJson(name, *host.ComputeCollection(name))); break;
        // These kinds have no entry in kLists, so they are never exported; the cases only complete
        // the switch.
        case K::EditDisplay:
        case K::WriteAsOneRelation: break;
      }
    }
    doc[list.key] = std::move(out);
  }
  Json reports = Json::array();
  // The host's reports, in their order, come last.
  for (const auto& text : host.reports()) reports.push_back(text);
  doc["reports"] = reports;
  return doc;
}

}  // namespace vlk::refhost
