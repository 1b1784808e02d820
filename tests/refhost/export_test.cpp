// The export's JSON forms: a key only for what was written, the field and
// entry forms, numbers keeping their kind.
#include <gtest/gtest.h>

#include "refhost/export.h"
#include "refhost/objects.h"

namespace vlk::refhost {
namespace {

using host::Variant;

// Objects as a component leaves them: made by the host's factory.
class ExportTest : public ::testing::Test {
 protected:
  // Builds an ItemRef through the factory, the way a component would, initialised with the given
  // name and kind.
  host::ItemRefPtr Ref(const std::string& name, std::int32_t kind) {
    auto r = f.NewItemRef();
    r->Init(name, kind);
    return r;
  }
  // Expectations are parsed into Json values, so each check compares values rather than formatted
  // text.
  static Json Parse(const char* text) { return Json::parse(text); }

  // Logging is off, since these tests only inspect the objects' state.
  Host host{HostOptions{false}};
  // Members are initialised in declaration order, so host exists before this reference binds to
  // its factory.
  host::IHostFactory& f = host.factory();
};

TEST_F(ExportTest, AnUntouchedItemHasItsNameOnly) {
  // An object nobody wrote exports only its name, plus the validity the caller passes for
  // variables and methods.
  EXPECT_EQ(VariableJson("v", *f.NewVariable(), true), Parse(R"({"name": "v", "validity": true})"));
  EXPECT_EQ(MethodJson("m", *f.NewMethod(), false), Parse(R"({"name": "m", "validity": false})"));
  EXPECT_EQ(CommandJson("c", *f.NewCommand()), Parse(R"({"name": "c"})"));
  EXPECT_EQ(MenuJson("n", *f.NewMenu()), Parse(R"({"name": "n"})"));
  EXPECT_EQ(ArrayJson("a", *f.NewItemArray()), Parse(R"({"name": "a"})"));
  EXPECT_EQ(CollectionJson("k", *f.NewCollectionItem()), Parse(R"({"name": "k"})"));
  EXPECT_EQ(UnitRelationJson("u", *f.NewUnitRelation()), Parse(R"({"name": "u"})"));
  EXPECT_EQ(RefreshRelationJson("r", *f.NewRefreshRelation()), Parse(R"({"name": "r"})"));
}

TEST_F(ExportTest, Variable) {
  auto v = f.NewVariable();
  // Carriage return, line feed and the trailing space pass into the export unchanged.
  v->Label("|en|Unit\r\nline two ");
  auto flags = v->ClassFlags();
  // All flags 0 to 12 are written false and then 9 and 1 set true; class_flags lists only the set
  // indices, ascending, as [1, 9], whatever order they were set in.
  for (int i = 0; i <= 12; ++i) flags->Flag(i, false);
  flags->Flag(9, true);
  flags->Flag(1, true);
  v->Handling(0, false);
  v->Handling(1, false);
  // Index 1 is written false and then true, and index 0 stays false; the export shows read true
  // and write false, so the last write wins.
  v->Handling(1, true);
  auto t = v->TypeSpec();
  t->TypeCode(5);
  t->Size(1);
  t->MaxBitValue(8);
  // Integer(1) exports as 1 while Double(1) for the maximum exports as 1.0: each number keeps its
  // Variant kind.
  t->ScalingFactor(Variant::Integer(1));
  t->MinValue(0, Variant::Double(-78.74015748031496));
  t->MaxValue(0, Variant::Double(1));
  // Both bit values set Actions and FunctionalClass to null, and neither appears in the expected
  // JSON. Only bit 8 has a status class, so only it gets status_flags and output_classes.
  for (int bit : {1, 8}) {
    auto b = f.NewBitEnumValue();
    b->Value(bit);
    b->Description(bit == 1 ? "PV out of limits" : "");
    b->Help("");
    b->Actions(nullptr);
    b->FunctionalClass(nullptr);
    if (bit == 8) {
      auto sc = f.NewStatusClass();
      // The output-class list is written first so that reading OutputClasses() back can add to it.
      // Output-class flags export as booleans by index, [true, false], unlike the status flags,
      // which list set indices as [15].
      sc->OutputClasses(f.NewOutputClassList());
      sc->Flag(15, true);
      auto oc = f.NewOutputClass();
      oc->Kind(2);
      oc->Flag(0, true);
      oc->Flag(1, false);
      sc->OutputClasses()->Add(oc);
      b->StatusClass(sc);
    } else {
      b->StatusClass(nullptr);
    }
    t->BitEnumValue(bit, b);
  }
  auto actions = f.NewItemRefList();
  actions->Add(Ref("second", 4), 1, 0);
  // Added as second and then first, but the export lists them as first, second.
  actions->Add(Ref("first", 4), 1, 0);
  v->PostEditActions(actions);

  EXPECT_EQ(VariableJson("device_status", *v, true), Parse(R"({
    "name": "device_status", "label": "|en|Unit\r\nline two ", "class_flags": [1, 9],
    "handling": {"read": true, "write": false}, "validity": true,
    "type": {"code": 5, "size": 1, "scaling_factor": 1, "min": -78.74015748031496, "max": 1.0, "max_bit": 8,
             "bits": [{"value": 1, "description": "PV out of limits", "help": ""},
                      {"value": 8, "description": "", "help": "", "status_flags": [15],
                       "output_classes": [{"kind": 2, "flags": [true, false]}]}]},
    "post_edit": ["first", "second"]})"));
  // A real stays a real.
  EXPECT_NE(VariableJson("device_status", *v, true).dump().find("\"max\":1.0"), std::string::npos);
}

TEST_F(ExportTest, EnumerationsAndIndexTypes) {
  auto v = f.NewVariable();
  auto t = f.NewTypeSpec();
  // Replaces the variable's type spec with a separate factory-made one, which the export then
  // follows.
  v->TypeSpec(t);
  t->TypeCode(4);
  // Value 45 is written twice. The export keeps 45 in its first position, ahead of 44, with the
  // later description "|en|metre".
  for (auto [value, text] : {std::pair{45, "|en|m"}, {44, "|en|ft"}, {45, "|en|metre"}}) {
    auto e = f.NewEnumValue();
    e->Value(value);
    e->Description(text);
    t->EnumValue(value, e);
  }
  auto array = f.NewItemArray();
  array->Reference(Ref("format_table", 8));
  // The indexed array exports as the name of its reference alone, "format_table".
  t->IndexedArray(array);
  t->IndexValues(f.NewIndexList());
  t->IndexValues()->Add(Variant::Integer(0));
  t->IndexValues()->Add(Variant::Integer(88));
  EXPECT_EQ(VariableJson("x", *v, false)["type"], Parse(R"({
    "code": 4, "enums": [{"value": 45, "description": "|en|metre"}, {"value": 44, "description": "|en|ft"}],
    "indexed_array": "format_table", "index_values": [0, 88]})"));
}

TEST_F(ExportTest, CommandFieldsInFrameOrder) {
  auto c = f.NewCommand();
  c->Number(172);
  c->Operation(0);
  auto t = f.NewTransaction();
  t->Number(1);
  t->Request(f.NewDataItemList());
  t->Reply(f.NewDataItemList());
  auto index = f.NewDataItem();
  index->Type(1);
  index->Reference(Ref("variable_array_index", 0));
  index->Mask(0);
  index->IndexFlag(true);
  index->InfoFlag(true);
  // A data item of type 1 exports its reference name, mask and flags. The index and info flags are
  // true only where they were written true, so the unresolved item shows false for both.
  t->Request()->Add(index, 1, 0);
  auto unresolved = f.NewDataItem();
  unresolved->Type(1);
  // A null reference still exports a "var" key, with the value null.
  unresolved->Reference(nullptr);
  unresolved->Mask(0);
  t->Reply()->Add(unresolved, 1, 0);
  auto constant = f.NewDataItem();
  constant->Type(0);
  // A type 0 item exports only {"const": value}.
  constant->Value(Variant::Integer(254));
  // The reply is added as unresolved item and then constant, but the expected reply lists the
  // constant first.
  t->Reply()->Add(constant, 1, 0);
  c->Transactions()->Add(t);
  c->ResponseCodes(f.NewResponseCodeList());
  auto rc = f.NewResponseCode();
  rc->Value(8);
  rc->Type(2);
  rc->Description("Warning");
  rc->Help("");
  c->ResponseCodes()->Add(rc);
  EXPECT_EQ(CommandJson("read_index_parameter", *c), Parse(R"({
    "name": "read_index_parameter", "number": 172, "operation": 0,
    "transactions": [{"number": 1,
      "request": [{"var": "variable_array_index", "mask": 0, "index": true, "info": true}],
      "reply": [{"const": 254}, {"var": null, "mask": 0, "index": false, "info": false}]}],
    "response_codes": [{"value": 8, "type": 2, "description": "Warning", "help": ""}]})"));
}

TEST_F(ExportTest, MenusArraysCollectionsRelations) {
  auto m = f.NewMenu();
  m->Label("Lock");
  m->Items(f.NewMenuItemList());
  auto e = f.NewMenuItem();
  e->Reference(Ref("OperationCode", 0));
  // Qualifier 1 set true exports as read_only true; the second entry never sets it and exports
  // read_only false. Each entry's kind comes from its reference.
  e->Qualifier(1, true);
  m->Items()->Add(e, 0, 0);
  auto sub = f.NewMenuItem();
  sub->Reference(Ref("menu_Reset", 2));
  m->Items()->Add(sub, 0, 0);
  EXPECT_EQ(MenuJson("menu_Lock", *m), Parse(R"({"name": "menu_Lock", "label": "Lock", "entries": [
    {"ref": "OperationCode", "kind": 0, "read_only": true}, {"ref": "menu_Reset", "kind": 2, "read_only": false}]})"));

  auto a = f.NewItemArray();
  a->Elements(f.NewArrayElementList());
  auto el = f.NewArrayElement();
  el->Index(1);
  el->Reference(Ref("var_collection_level_1", 9));
  el->Description("PV");
  el->Help("");
  // Each element exports its index, its reference's name and kind, and its texts, including the
  // empty help.
  a->Elements()->Add(el, 0, 0);
  EXPECT_EQ(ArrayJson("dynamic_variables", *a), Parse(R"({"name": "dynamic_variables", "elements": [
    {"index": 1, "ref": "var_collection_level_1", "kind": 9, "description": "PV", "help": ""}]})"));

  auto k = f.NewCollectionItem();
  k->Members(f.NewCollectionMemberList());
  auto mem = f.NewCollectionMember();
  mem->Name("TAG");
  mem->Reference(Ref("tag", 0));
  k->Members()->Add(mem, 0, 0);
  EXPECT_EQ(CollectionJson("DTMData", *k),
            Parse(R"({"name": "DTMData", "members": [{"name": "TAG", "ref": "tag", "kind": 0}]})"));

  auto u = f.NewUnitRelation();
  u->UnitVariable(Ref("DistanceUnit", 0));
  u->Variables(f.NewRelationMemberList());
  // Relation members are plain references and export as bare names.
  u->Variables()->Add(Ref("MeasuredDistance", 0));
  EXPECT_EQ(UnitRelationJson("DistanceUnit_relation", *u), Parse(R"({"name": "DistanceUnit_relation",
    "unit_variable": "DistanceUnit", "variables": ["MeasuredDistance"]})"));

  auto r = f.NewRefreshRelation();
  r->Refreshed(f.NewRelationMemberList());
  r->Refreshed()->Add(Ref("LastError", 0));
  // Writing null exports a "triggers": null key, whereas a property never written has no key at
  // all.
  r->Triggers(nullptr);
  EXPECT_EQ(RefreshRelationJson("ClearLastError_refresh", *r),
            Parse(R"({"name": "ClearLastError_refresh", "refreshed": ["LastError"], "triggers": null})"));
}

TEST_F(ExportTest, MethodClassFlags) {
  auto m = f.NewMethod();
  m->Label("SEND_TO_DEVICECReset");
  // Method class flags come from Classes(); as with variables, only the indices left true are
  // listed.
  for (int i = 0; i <= 10; ++i) m->Classes()->Flag(i, false);
  m->Classes()->Flag(1, true);
  EXPECT_EQ(MethodJson("send_Reset", *m, true),
            Parse(R"({"name": "send_Reset", "label": "SEND_TO_DEVICECReset", "class_flags": [1], "validity": true})"));
}

}  // namespace
}  // namespace vlk::refhost
