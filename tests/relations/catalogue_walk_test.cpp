// Every array, collection and relation computed through the host: the host
// receives exactly what the tables hold, every reference names an item that
// the host has registered with that kind, and no reference object is ever
// shared, within one computation or between two.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "relations/catalogue.h"
#include "tests/relations/test_support.h"

namespace vlk::relations::testing {
namespace {

class CatalogueWalkTest : public HostTest {
 protected:
  // Checks that `ref` names a registered item of its kind and keeps it, so
  // that no later object can take its address.
  void Collect(const host::ItemRefPtr& ref) {
    ASSERT_NE(ref, nullptr);
    auto item = host_.model()->Items()->Find(ref);
    ASSERT_NE(item, nullptr) << ref->Name();
    EXPECT_EQ(Read(item->Reference()), Read(ref));
    refs_.push_back(ref);
  }

  // Computes everything once; returns the number of references collected.
  std::size_t Walk() {
    const std::size_t before = refs_.size();
    for (const ArrayDef& def : Arrays()) {
      SCOPED_TRACE(def.name);
      auto obj = host_.ComputeArray(std::string(def.name));
      EXPECT_EQ(obj->Label(), std::string(def.label.value_or("")));
      EXPECT_EQ(Read(obj->Elements()), Expected(def));
      for (std::int32_t i = 0; i < obj->Elements()->Count(); ++i) Collect(obj->Elements()->Item(i)->Reference());
    }
    for (const CollectionDef& def : Collections()) {
      SCOPED_TRACE(def.name);
      auto obj = host_.ComputeCollection(std::string(def.name));
      EXPECT_EQ(obj->Label(), std::string(def.label.value_or("")));
      EXPECT_EQ(Read(obj->Members()), Expected(def));
      for (std::int32_t i = 0; i < obj->Members()->Count(); ++i) Collect(obj->Members()->Item(i)->Reference());
    }
    for (const RefreshDef& def : RefreshRelations()) {
      SCOPED_TRACE(def.name);
      auto obj = host_.ComputeRefreshRelation(std::string(def.name));
      EXPECT_EQ(Read(obj->Refreshed()), Expected(def.refreshed));
      EXPECT_EQ(Read(obj->Triggers()), Expected(def.triggers));
      for (const auto& list : {obj->Refreshed(), obj->Triggers()}) {
        for (std::int32_t i = 0; i < list->Count(); ++i) Collect(list->Item(i));
      }
    }
    for (const UnitDef& def : UnitRelations()) {
      SCOPED_TRACE(def.name);
      auto obj = host_.ComputeUnitRelation(std::string(def.name));
      EXPECT_EQ(Read(obj->UnitVariable()), (Ref{std::string(def.unit_variable), 0}));
      EXPECT_EQ(Read(obj->Variables()), Expected(def.variables));
      Collect(obj->UnitVariable());
      for (std::int32_t i = 0; i < obj->Variables()->Count(); ++i) Collect(obj->Variables()->Item(i));
    }
    return refs_.size() - before;
  }

  std::vector<host::ItemRefPtr> refs_;
};

TEST_F(CatalogueWalkTest, EverythingReachesTheHostWithFreshReferences) {
  const std::size_t first = Walk();
  const std::size_t second = Walk();
  // 233 + 1 + 3 + 1 + 8 * 32 array elements, 84 members, 668 refreshed and
  // 54 triggering variables, 4 unit variables and 60 variables in units.
  EXPECT_EQ(first, 494u + 84u + 668u + 54u + 4u + 60u);
  EXPECT_EQ(second, first);
  std::set<const host::ItemRef*> distinct;
  for (const auto& ref : refs_) distinct.insert(ref.get());
  EXPECT_EQ(distinct.size(), refs_.size());
}

}  // namespace
}  // namespace vlk::relations::testing
