// Collections through the host: labels, texts, members that share one item,
// and the framework's walk from the linearisation collections to menus,
// methods, arrays and table points.
#include <gtest/gtest.h>

#include <string>

#include "relations/catalogue.h"
#include "tests/relations/test_support.h"

namespace vlk::relations::testing {
namespace {

using host::ItemKind;
using host::Variant;

class CollectionsTest : public HostTest {
 protected:
  // The member named `name` of a computed collection.
  static host::CollectionMemberPtr Member(const host::CollectionItemPtr& collection, std::string_view name) {
    // Linear scan in list order; returns the first member with that name, or nullptr when none has
    // it.
    auto list = collection->Members();
    for (std::int32_t i = 0; i < list->Count(); ++i) {
      if (list->Item(i)->Name() == name) return list->Item(i);
    }
    return nullptr;
  }
};

TEST_F(CollectionsTest, LabelsAndTexts) {
  auto dtm = host_.ComputeCollection("DTMData");
  // A collection with no label in the catalogue is shown with an empty label, not with its name.
  EXPECT_EQ(dtm->Label(), "");
  EXPECT_EQ(Read(dtm->Members()), (std::vector<Entry>{{0, "TAG", {"tag", 0}, "", ""},
                                                      {0, "ADDRESSNr", {"polling_address", 0}, "", ""}}));

  auto meas = host_.ComputeCollection("meas_val_unit");
  EXPECT_EQ(meas->Label(), "MEAS_VAL_UNIT");
  EXPECT_EQ(Read(meas->Members()),
            (std::vector<Entry>{{0, "Units", {"CustomerUnit", 0}, "Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni", ""},
                                {0, "VALUE", {"MeasuredValue", 0}, "", ""}}));

  auto level = host_.ComputeCollection("var_collection_level_1");
  EXPECT_EQ(level->Label(), "Lvl|fr|Niveau|de|Füllstand|kt|reberu");
  auto members = Read(level->Members());
  ASSERT_EQ(members.size(), 15u);
  // "DIGITAL_VALUE" points at the same variable, "MeasuredValue", that "meas_val_unit" shows as
  // "VALUE".
  EXPECT_EQ(members[1], (Entry{0, "DIGITAL_VALUE", {"MeasuredValue", 0}, "", ""}));
  EXPECT_EQ(members[3].description, "%-RANGE");
  EXPECT_EQ(members[8].description, "Snsr s/n|fr|N° série capt|de|Sensor Seriennr.|kt|sennsa- .b.S/N.e.");
  EXPECT_EQ(members[14], (Entry{0, "DAMPING_VALUE", {"OutputDamping", 0}, "Damp|fr|Amort|de|Dämpfung|kt|dannpinngu", ""}));

  EXPECT_EQ(host_.ComputeCollection("StdLinVariables")->Label(), "Standard Lin Table");
  EXPECT_EQ(host_.ComputeCollection("DipTblVariables")->Label(), "DipTable");
}

// Two members may stand for one item; each still gets its own reference.
TEST_F(CollectionsTest, MembersSharingAnItem) {
  // `first` and `second` are member names in `collection`; both refer to `item`.
  struct Case {
    const char* collection;
    const char* first;
    const char* second;
    const char* item;
  };
  const Case cases[] = {
      {"var_collection_level_1", "UPPER_RANGE_VALUE", "LOWER_RANGE_VALUE", "dummy_float"},
      {"var_collection_level_1", "DIGITAL_UNITS", "RANGE_UNITS", "CustomerUnit"},
      {"StdLinVariables", "DDLin_StatusCB", "DDLin_Availability", "StatusCallback_StdLin"},
      {"DipTblVariables", "DDLin_StatusCB", "DDLin_Availability", "StatusCallback_DipTbl"},
      {"DipTblVariables", "DDLin_DipDistanceUnit", "DDLin_DipDistanceUnit_En01", "LocalDistanceUnit_DipTbl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.collection) + "." + c.first);
    auto collection = host_.ComputeCollection(c.collection);
    auto first = Member(collection, c.first);
    auto second = Member(collection, c.second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Member names are unique, so the two lookups return distinct member objects.
    EXPECT_NE(first, second);
    EXPECT_EQ(Read(first->Reference()), (Ref{c.item, 0}));
    EXPECT_EQ(Read(second->Reference()), (Ref{c.item, 0}));
    // Equal contents but distinct reference objects: each member gets its own ItemRef, even for
    // the same item.
    EXPECT_NE(first->Reference(), second->Reference());

    // Both resolve to the one live variable.
    auto live = LiveCollection(c.collection);
    // ResolveMember looks up by member name on the live collection, as the framework does.
    auto a = host_.kernel()->ResolveMember(live, Variant::String(c.first));
    auto b = host_.kernel()->ResolveMember(live, Variant::String(c.second));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Read(a->Reference()), Read(b->Reference()));
    // Past the references, both names reach one and the same variable object.
    EXPECT_EQ(a->AsVariable(), b->AsVariable());
  }
}

// The framework finds the linearisation tables, their menus, methods and
// variables by walking member to member.
TEST_F(CollectionsTest, LinearisationWalk) {
  struct Case {
    // The first entry names the starting collection; each further entry is a member name resolved
    // one step deeper.
    std::vector<const char*> path;  // collection, then member names
    Ref item;
  };
  const Case cases[] = {
      {{"LinearisationTables", "DDLin_00", "DDLin_XValArr_00"}, {"XValue_StdLin", 8}},
      {{"LinearisationTables", "DDLin_00", "DDLin_YValArr_01"}, {"YValue_DipTbl", 8}},
      {{"LinearisationMenus", "DDLin_00", "DDLin_00"}, {"LinearisationMenu_StdLin", 2}},
      {{"LinearisationMenus", "DDLin_00", "DDLin_01"}, {"LinearisationMenu_DipTbl", 2}},
      {{"LinearisationMethods", "DDLin_00", "DDLin_00", "DDLin_ReadTable"}, {"ReadTableFromDevice_StdLin", 4}},
      {{"LinearisationMethods", "DDLin_00", "DDLin_01", "DDLin_WriteTable"}, {"WriteTableToDevice_DipTbl", 4}},
      {{"LinearisationVariables", "DDLin_00", "DDLin_00", "DD_ZulDeviceTableID"}, {"LinTable", 0}},
      {{"LinearisationVariables", "DDLin_00", "DDLin_01", "DDLin_EmptyValue"}, {"EmptyCalibration", 0}},
      {{"LinearisationVariables", "DDLin_00", "DDLin_01", "DD_DeviceSerialNumber"}, {"SerialNumber", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.name);
    auto collection = LiveCollection(c.path[0]);
    host::ItemPtr item;
    // Each step resolves one member and turns it into the collection for the next step. A step
    // that lands on a non-collection before the path ends is caught by the assertion at the top of
    // the next pass.
    for (std::size_t i = 1; i < c.path.size(); ++i) {
      ASSERT_NE(collection, nullptr) << "before " << c.path[i];
      item = host_.kernel()->ResolveMember(collection, Variant::String(c.path[i]));
      ASSERT_NE(item, nullptr) << c.path[i];
      collection = item->AsCollection();
    }
    // The final step need not be a collection; only its reference is compared.
    EXPECT_EQ(Read(item->Reference()), c.item);
  }

  // From the table array on to one point.
  auto tables = LiveCollection("LinearisationArrays_00");
  auto x = host_.kernel()->ResolveMember(tables, Variant::String("DDLin_XValArr_00"));
  ASSERT_NE(x, nullptr);
  ASSERT_NE(x->AsArray(), nullptr);
  // Index 5 here is the point number, so the plain array yields "XValue05_StdLin", matching the
  // point mapping checked in the catalogue tests.
  auto point = host_.kernel()->ResolveElement(x->AsArray(), Variant::Long(5));
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(Read(point->Reference()), (Ref{"XValue05_StdLin", 0}));
}

}  // namespace
}  // namespace vlk::relations::testing
