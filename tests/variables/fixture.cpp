/*
 * Turns a computed variable record into one JSON value so that two computations can be compared as
 * plain data. Snapshot reads each attribute of the record. Optional attributes become null when
 * they are unset. Flag sets become arrays of booleans, and reference lists become [name, kind]
 * pairs. Spec expands the type descriptor, walking enumeration and bit entries in their stored
 * order and, for each bit, its status class and output classes. Unset, null and empty values are
 * kept apart wherever the record distinguishes them, so a snapshot can tell a field that was never
 * written from one that was cleared.
 */
#include "tests/variables/fixture.h"

namespace vlk::variables::testing {
namespace {

using nlohmann::json;

// Writes every flag position, false ones included, so two sets of different length never compare
// equal.
json Flags(const refhost::detail::FlagSet& f) {
  json out = json::array();
  for (bool b : f.values()) out.push_back(b);
  return out;
}

// An unset optional gives null. A set optional holding a null list gives an empty array. Otherwise
// each reference becomes a [name, kind] pair, in list order.
json Refs(const std::optional<host::ItemRefListPtr>& list) {
  if (!list) return nullptr;
  json out = json::array();
  if (!*list) return out;
  for (std::int32_t i = 0; i < (*list)->Count(); ++i) {
    auto ref = (*list)->Item(i);
    out.push_back({ref->Name(), ref->Kind()});
  }
  return out;
}

template <class T>
json Opt(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// Each limit becomes [index, value, kind as an integer], so an Integer 5 and a Long 5 at the same
// index produce different JSON.
json Limits(const std::vector<std::pair<std::int32_t, host::Variant>>& limits) {
  json out = json::array();
  for (const auto& [i, v] : limits) out.push_back({i, refhost::detail::VariantJson(v), static_cast<int>(v.kind())});
  return out;
}

json Spec(const std::shared_ptr<host::ITypeSpec>& p) {
  // A descriptor of any other class, or none at all, is recorded as null rather than failing the
  // snapshot.
  auto* spec = dynamic_cast<const refhost::TypeSpecObject*>(p.get());
  if (!spec) return nullptr;
  json t;
  t["code"] = Opt(spec->type_code());
  t["size"] = Opt(spec->size());
  t["numeric_option"] = Opt(spec->numeric_option());
  // The scaling factor is a Variant, so it goes through VariantJson rather than Opt; when it is
  // unset it is null.
  t["scaling"] = spec->scaling_factor() ? refhost::detail::VariantJson(*spec->scaling_factor()) : json(nullptr);
  t["display"] = Opt(spec->display_format());
  t["edit"] = Opt(spec->edit_format());
  t["min"] = Limits(spec->min_values());
  t["max"] = Limits(spec->max_values());
  t["max_enum"] = Opt(spec->max_enum_value());
  json enums = json::array();
  for (const auto& [key, e] : spec->enums().entries())
    enums.push_back({key, e->Value(), e->Description(), e->Help()});
  t["enums"] = enums;
  t["max_bit"] = Opt(spec->max_bit_value());
  json bits = json::array();
  for (const auto& [key, b] : spec->bits().entries()) {
    auto* bit = dynamic_cast<const refhost::BitEnumValueObject*>(b.get());
    // Each bit is [key, value, description, help, status], and the status element is appended
    // below.
    json jb = {key, Opt(bit->value()), Opt(bit->description()), Opt(bit->help())};
    // An unset status class and one set to null both take the null branch.
    auto status = bit->status_class() ? *bit->status_class() : nullptr;
    if (auto* s = dynamic_cast<const refhost::StatusClassObject*>(status.get())) {
      json outs = json::array();
      auto list = s->OutputClasses();
      // A null output-class list is treated as an empty one.
      for (std::int32_t i = 0; list && i < list->Count(); ++i) {
        auto* oc = dynamic_cast<const refhost::OutputClassObject*>(list->Item(i).get());
        outs.push_back({Opt(oc->kind()), Flags(oc->flags())});
      }
      jb.push_back({s->flags().true_indexes(), outs});
    } else {
      jb.push_back(nullptr);
    }
    bits.push_back(jb);
  }
  t["bits"] = bits;
  // The key is written only when an indexed array is set and non-null, so its absence shows up as
  // a missing key.
  if (spec->indexed_array() && *spec->indexed_array()) t["array"] = (*spec->indexed_array())->Reference()->Name();
  if (spec->index_values() && *spec->index_values()) {
    json values = json::array();
    for (std::int32_t i = 0; i < (*spec->index_values())->Count(); ++i)
      values.push_back(refhost::detail::VariantJson((*spec->index_values())->Item(i)));
    t["index_values"] = values;
  }
  return t;
}

}  // namespace

json Snapshot(const refhost::VariableObject& v) {
  json j;
  j["label"] = Opt(v.label());
  j["help"] = Opt(v.help());
  j["unit"] = Opt(v.constant_unit());
  j["classes"] = Flags(v.class_flags().flags());
  j["handling"] = Flags(v.handling());
  j["validity"] = {v.validity(), v.validity_written()};
  j["type"] = Spec(v.type_spec());
  j["post_edit"] = Refs(v.post_edit_actions());
  j["post_read"] = Refs(v.post_read_actions());
  j["post_write"] = Refs(v.post_write_actions());
  return j;
}

}  // namespace vlk::variables::testing
