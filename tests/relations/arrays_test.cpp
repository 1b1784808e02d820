// Item arrays through the host: their content, the gaps of the parameter
// array, the primary variable behind `dynamic_variables`, and rebuilding.
#include <gtest/gtest.h>

#include <string>

#include "relations/catalogue.h"
#include "tests/relations/test_support.h"

namespace vlk::relations::testing {
namespace {

using host::ItemKind;
using host::Variant;

class ArraysTest : public HostTest {};

TEST_F(ArraysTest, SmallArraysAsBuilt) {
  auto hart_var = host_.ComputeArray("hart_var");
  EXPECT_EQ(hart_var->Label(), "");
  // Read turns an element list into entries of index, reference name and kind, description and
  // help, compared field by field.
  EXPECT_EQ(Read(hart_var->Elements()),
            (std::vector<Entry>{
                {1, "", {"device_id", 0}, "Dev id|fr|Id instrument|de|Gerätebezeichnung|kt|debaisu .b.ID.e.", ""}}));

  auto formats = host_.ComputeArray("format_table");
  EXPECT_EQ(formats->Label(), "FORMAT_TABLE");
  EXPECT_EQ(Read(formats->Elements()), (std::vector<Entry>{{0, "", {"format", 0}, "", ""},
                                                           {88, "", {"format", 0}, "", ""},
                                                           {89, "", {"format", 0}, "", ""}}));
  // Three elements, three distinct reference objects.
  auto list = formats->Elements();
  // Elements naming the same variable still get separate reference objects.
  EXPECT_NE(list->Item(0)->Reference(), list->Item(1)->Reference());
  EXPECT_NE(list->Item(1)->Reference(), list->Item(2)->Reference());

  auto parameters = host_.ComputeArray("variable_array_val");
  EXPECT_EQ(parameters->Label(), "VARIABLE_ARRAY_VALUE");
  auto elements = Read(parameters->Elements());
  // 233 elements with indexes from 0 to 1002 and gaps: the second element already has index 2.
  ASSERT_EQ(elements.size(), 233u);
  EXPECT_EQ(elements.front(), (Entry{0, "", {"OperationCode", 0}, "", ""}));
  EXPECT_EQ(elements[1], (Entry{2, "", {"ActualError", 0}, "", ""}));
  EXPECT_EQ(elements.back(), (Entry{1002, "", {"AbsMaxMessDistMmInch", 0}, "", ""}));
}

// The kernel finds a parameter exactly where the array has an element and
// nothing in the gaps or outside the range.
TEST_F(ArraysTest, ParameterArrayGapsResolveToNothing) {
  auto array = LiveArray("variable_array_val");
  ASSERT_NE(array, nullptr);
  int found = 0;
  // The sweep runs one past each end; ParameterVariable gives the expected name at an element's
  // index and nothing in a gap.
  for (std::int32_t index = -1; index <= 1003; ++index) {
    SCOPED_TRACE(index);
    auto element = host_.kernel()->ResolveElement(array, Variant::Long(index));
    auto expected = ParameterVariable(index);
    if (!expected) {
      EXPECT_EQ(element, nullptr);
      continue;
    }
    ++found;
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(Read(element->Reference()), (Ref{std::string(*expected), 0}));
    EXPECT_NE(element->AsVariable(), nullptr);
  }
  // The count matches the 233 elements, so no element is missed and none is found twice.
  EXPECT_EQ(found, 233);
  // Index 1 is a gap.
  EXPECT_EQ(host_.kernel()->ResolveElement(array, Variant::Long(1)), nullptr);
}

// Commands 172 and 173 address table points by parameter index through the
// "_com" arrays; the plain arrays by point number. Both reach one variable.
TEST_F(ArraysTest, TablePointsByNumberAndByParameterIndex) {
  struct Case {
    const char* plain;
    const char* com;
    std::int32_t base;
  };
  // The "_com" arrays number their 32 elements from the base: 212 to 243 for StdLin and 468 to 499
  // for DipTbl; the plain arrays use 0 to 31.
  const Case cases[] = {
      {"XValue_StdLin", "XValue_StdLin_com", 212},
      {"YValue_StdLin", "YValue_StdLin_com", 212},
      {"XValue_DipTbl", "XValue_DipTbl_com", 468},
      {"YValue_DipTbl", "YValue_DipTbl_com", 468},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    auto plain = Read(host_.ComputeArray(c.plain)->Elements());
    auto com = Read(host_.ComputeArray(c.com)->Elements());
    ASSERT_EQ(plain.size(), 32u);
    ASSERT_EQ(com.size(), 32u);
    for (std::int32_t n = 0; n < 32; ++n) {
      EXPECT_EQ(plain[n].index, n);
      EXPECT_EQ(com[n].index, c.base + n);
      // Element n of both arrays refers to the same variable.
      EXPECT_EQ(plain[n].ref, com[n].ref) << n;
    }
    auto live_com = LiveArray(c.com);
    EXPECT_EQ(host_.kernel()->ResolveElement(live_com, Variant::Long(c.base - 1)), nullptr);
    EXPECT_EQ(host_.kernel()->ResolveElement(live_com, Variant::Long(c.base + 32)), nullptr);
    // A "_com" array finds nothing just outside its range or at point number 0.
    EXPECT_EQ(host_.kernel()->ResolveElement(live_com, Variant::Long(0)), nullptr);
  }
}

// The HART commands reach the primary variable's data as members of the
// collection behind element 1 of `dynamic_variables`.
TEST_F(ArraysTest, DynamicVariablesElementOneIsTheLevelCollection) {
  auto array = host_.ComputeArray("dynamic_variables");
  EXPECT_EQ(array->Label(), "");
  auto elements = Read(array->Elements());
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].index, 1);
  // The single element, index 1, refers with kind 9 to a collection rather than a variable.
  EXPECT_EQ(elements[0].ref, (Ref{"var_collection_level_1", 9}));
  EXPECT_EQ(elements[0].description, "PV|fr|VP|de|PV|kt|.b.PV.e.");
  EXPECT_TRUE(elements[0].help.starts_with(
      "Primary Variable- Digital representation that tracks the Analog Output(if it exists) Number 1, under normal "
      "operating modes."))
      << elements[0].help;

  auto live = LiveArray("dynamic_variables");
  EXPECT_EQ(host_.kernel()->ResolveElement(live, Variant::Long(0)), nullptr);
  EXPECT_EQ(host_.kernel()->ResolveElement(live, Variant::Long(2)), nullptr);
  auto element = host_.kernel()->ResolveElement(live, Variant::Long(1));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(Read(element->Reference()), (Ref{"var_collection_level_1", 9}));
  // The element gives a collection view and no variable view.
  EXPECT_EQ(element->AsVariable(), nullptr);
  auto level = element->AsCollection();
  ASSERT_NE(level, nullptr);

  // Several members share one variable: CustomerUnit for both units and dummy_float for both range
  // values.
  const std::pair<const char*, const char*> members[] = {
      {"DIGITAL_UNITS", "CustomerUnit"},
      {"DIGITAL_VALUE", "MeasuredValue"},
      {"ANALOG_VALUE", "CurrentOutput"},
      {"PERCENT_RANGE", "percent_range"},
      {"SENSOR_UNITS", "DistanceUnit"},
      {"UPPER_SENSOR_LIMIT", "sensor_upper_limit"},
      {"LOWER_SENSOR_LIMIT", "sensor_lower_limit"},
      {"MINIMUM_SPAN", "sensor_minimum_span"},
      {"SENSOR_SERIAL_NUMBER", "sensor_serial_number"},
      {"ALARM_CODE", "CurOutputOnAlarm"},
      {"TRANSFER_FUNCTION", "output_transfer_function"},
      {"RANGE_UNITS", "CustomerUnit"},
      {"UPPER_RANGE_VALUE", "dummy_float"},
      {"LOWER_RANGE_VALUE", "dummy_float"},
      {"DAMPING_VALUE", "OutputDamping"},
  };
  for (auto [member, variable] : members) {
    SCOPED_TRACE(member);
    auto item = host_.kernel()->ResolveMember(level, Variant::String(member));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Read(item->Reference()), (Ref{variable, 0}));
    EXPECT_NE(item->AsVariable(), nullptr);
  }
  // Member lookup is exact: case, a trailing space, another name and the empty string all find
  // nothing.
  for (const char* missing : {"digital_value", "DIGITAL_VALUE ", "PV", ""}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(host_.kernel()->ResolveMember(level, Variant::String(missing)), nullptr);
  }
}

// Every computation sets a new list: an object computed twice holds the
// elements once, in a list that is not the first one.
TEST_F(ArraysTest, RecomputingReplacesTheList) {
  auto array = host_.factory().NewItemArray();
  auto same = array;
  auto first = host_.data_model().ComputeArrayAttrs(host_.kernel(), host_.model(), "variable_array_val", array);
  // ComputeArrayAttrs returns the object it was given.
  EXPECT_EQ(first, same);
  auto first_list = array->Elements();
  auto first_element = first_list->Item(0);
  host_.data_model().ComputeArrayAttrs(host_.kernel(), host_.model(), "variable_array_val", array);
  EXPECT_EQ(array, same);
  ASSERT_NE(array->Elements(), nullptr);
  // The second computation sets a new list, with new elements and new references but the same
  // content.
  EXPECT_NE(array->Elements(), first_list);
  EXPECT_EQ(array->Elements()->Count(), 233);
  // Compared field by field, both lists read the same.
  EXPECT_EQ(first_list->Count(), 233);  // the old list is left as it was
  EXPECT_NE(array->Elements()->Item(0), first_element);
  EXPECT_NE(array->Elements()->Item(0)->Reference(), first_element->Reference());
  EXPECT_EQ(Read(array->Elements()), Read(first_list));
}

}  // namespace
}  // namespace vlk::relations::testing
