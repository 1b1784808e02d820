// The whole variable catalogue tallied against the totals of the attribute
// record: every variable computed through the reference host and what it
// wrote counted, and the handling groups and write rules counted over the
// rows. A count that is off is a transcription fault in some row.
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "component/registry.h"
#include "tests/variables/fixture.h"
#include "variables/catalogue.h"

namespace vlk::variables::testing {
namespace {

using Names = std::set<std::string>;

// Gathers a pointer to every catalogue row, area by area in the order HART, parameters, measured,
// tables, framework; the result is in area order, not in registration-position order, so callers
// that need a position must read Entry::position.
std::vector<const Entry*> AllRows() {
  std::vector<const Entry*> rows;
  for (auto area : {HartEntries(), ParameterEntries(), MeasuredEntries(), TableEntries(), FrameworkEntries()})
    for (const Entry& e : area) rows.push_back(&e);
  return rows;
}

// The host hands out the type spec through its interface pointer; this casts it to the reference
// host's concrete object and dereferences the result without a check, so it assumes every computed
// variable carries a refhost::TypeSpecObject.
const refhost::TypeSpecObject& SpecOf(const refhost::VariableObject& v) {
  return *dynamic_cast<const refhost::TypeSpecObject*>(v.type_spec().get());
}

// Treats both an unset optional and a set optional holding a null list as length 0, so ActionLists
// can tell a list that is present but empty from one that was never written.
std::size_t ListLength(const std::optional<host::ItemRefListPtr>& list) {
  return list && *list ? static_cast<std::size_t>((*list)->Count()) : 0;
}

class CatalogueAudit : public VariablesTest {
 protected:
  // Every variable computed as the host's export does it: the attributes
  // into a fresh record, then the validity on the same record.
  std::map<std::string, std::shared_ptr<refhost::VariableObject>> ComputeAll() {
    std::map<std::string, std::shared_ptr<refhost::VariableObject>> out;
    for (std::string_view n : component::Names(host::ItemKind::Variable)) {
      const std::string name(n);
      auto record = Compute(name);
      // ComputeVarValidity takes the host's variable handle, so the record is passed through that
      // type; both refer to the same object, which is why the validity lands in the record stored
      // below.
      host::VariablePtr obj = record;
      host_.data_model().ComputeVarValidity(kernel_, model_, name, obj);
      out[name] = record;
    }
    return out;
  }
  // Names of the variables whose validity routine writes the validity.
  Names ValidityWriters() {
    Names out;
    for (std::string_view n : component::Names(host::ItemKind::Variable)) {
      auto record = NewRecord();
      host::VariablePtr obj = record;
      host_.data_model().ComputeVarValidity(kernel_, model_, std::string(n), obj);
      if (record->validity_written()) out.insert(std::string(n));
    }
    return out;
  }
};

// The five area sizes add up to 53 + 55 + 153 + 178 + 44 = 483 rows.
TEST(CatalogueAreas, EachAreaHoldsItsVariablesAndAllTogetherEveryPosition) {
  struct Case {
    const char* area;
    std::span<const Entry> rows;
    std::size_t count;
  };
  const Case cases[] = {
      {"HART", HartEntries(), 53},          {"parameters", ParameterEntries(), 55},
      {"measured", MeasuredEntries(), 153}, {"tables", TableEntries(), 178},
      {"framework", FrameworkEntries(), 44},
  };
  std::set<int> positions;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    EXPECT_EQ(c.rows.size(), c.count);
    for (const Entry& e : c.rows) positions.insert(e.position);
  }
  // Distinct positions whose count equals kVariableCount, with smallest 1 and largest
  // kVariableCount, can only be 1 through kVariableCount, each used once; a duplicated position
  // would shrink the set and fail this line.
  EXPECT_EQ(positions.size(), kVariableCount);
  EXPECT_EQ(*positions.begin(), 1);
  EXPECT_EQ(*positions.rbegin(), static_cast<int>(kVariableCount));
}

// The per-flag map sums to 1 + 52 + 14 + 208 + 62 + 7 + 208 = 552 flags over all variables, each
// variable carrying one to three of them; flags 2 to 6 and 11 must have no carrier, because the
// whole map is compared.
TEST_F(CatalogueAudit, ClassFlagsPerFlag) {
  const auto all = ComputeAll();
  std::map<int, int> per_flag;
  std::map<int, Names> carriers;
  for (const auto& [name, v] : all) {
    SCOPED_TRACE(name);
    const auto set = v->class_flags().flags().true_indexes();
    EXPECT_GE(set.size(), 1u);
    EXPECT_LE(set.size(), 3u);
    for (int f : set) {
      ++per_flag[f];
      carriers[f].insert(name);
    }
    // Every carrier of flag 1 must also carry flag 9; the set for flag 9 is then rebuilt below
    // from the flag-1 carriers.
    if (std::count(set.begin(), set.end(), 1)) {
      EXPECT_TRUE(std::count(set.begin(), set.end(), 9)) << "1 without 9";
    }
  }
  EXPECT_EQ(per_flag, (std::map<int, int>{{0, 1}, {1, 52}, {7, 14}, {8, 208}, {9, 62}, {10, 7}, {12, 208}}));
  EXPECT_EQ(carriers[0], Names{"format"});
  EXPECT_EQ(carriers[7], (Names{"manufacturer_id", "device_type", "device_id", "request_preambles",
                                "universal_revision", "transmitter_revision", "device_flags", "polling_address",
                                "response_preambles", "burst_command_number", "burst_mode_select", "response_code",
                                "comm_status", "device_status"}));
  EXPECT_EQ(carriers[10], (Names{"response_code", "comm_status", "device_status", "xmtr_specific_status_0",
                                 "xmtr_specific_status_1", "xmtr_specific_status_2", "xmtr_specific_status_3"}));
  // Flag 9: the flag-1 values, the status bytes, the debug access variables
  // and CheckDistance.
  Names dynamic = carriers[1];
  // Flag 9 has 62 carriers and flag 1 has 52, so the ten names added here must all be outside the
  // flag-1 set for the sets to match.
  dynamic.insert({"comm_status", "device_status", "xmtr_specific_status_0", "xmtr_specific_status_1",
                  "xmtr_specific_status_2", "xmtr_specific_status_3", "DaaIndex1", "DaaIndex2", "DaaRdWrValue",
                  "CheckDistance"});
  EXPECT_EQ(carriers[9], dynamic);
}

// The five handling groups over the rows, and through the host: exactly the
// rows with a group write both flags, and the fixed groups write what they
// name.
TEST_F(CatalogueAudit, HandlingGroups) {
  // Counts rows by handling kind straight from the data, before any host call: 191 + 122 + 4 + 12
  // + 154 = 483, one per row.
  std::map<Handling::Kind, int> groups;
  for (const Entry* e : AllRows()) ++groups[e->handling.kind];
  using K = Handling::Kind;
  EXPECT_EQ(groups, (std::map<K, int>{{K::NotSet, 191},
                                      {K::ReadOnly, 122},
                                      {K::WriteOnly, 4},
                                      {K::ReadWrite, 12},
                                      {K::Conditional, 154}}));

  const auto all = ComputeAll();
  int written = 0;
  for (const Entry* e : AllRows()) {
    const std::string name(e->name);
    SCOPED_TRACE(name);
    const auto& h = all.at(name)->handling();
    if (e->handling.kind == K::NotSet) {
      EXPECT_FALSE(h.written());
      continue;
    }
    ++written;
    // Pairs below are (read, write): index 1 holds the read flag and index 0 the write flag, so a
    // read-only row must come out as (true, false). The assertion stops the test before
    // dereferencing an unwritten flag.
    ASSERT_TRUE(h.at(0) && h.at(1));
    switch (e->handling.kind) {
      case K::ReadOnly: EXPECT_EQ(std::make_pair(*h.at(1), *h.at(0)), std::make_pair(true, false)); break;
      case K::WriteOnly: EXPECT_EQ(std::make_pair(*h.at(1), *h.at(0)), std::make_pair(false, true)); break;
      case K::ReadWrite: EXPECT_EQ(std::make_pair(*h.at(1), *h.at(0)), std::make_pair(true, true)); break;
      case K::Conditional: EXPECT_TRUE(*h.at(1)) << "reading is always allowed"; break;
      case K::NotSet: break;
    }
  }
  // Every row except the 191 without a group writes both flags: 483 - 191 = 292.
  EXPECT_EQ(written, 292);
}

// The 154 conditional rows against the table of write rules: who may be
// written when.
TEST_F(CatalogueAudit, ConditionalWriteRules) {
  // Rows are grouped by the identity of their write rule, a Condition compared by address, so two
  // rules with equal behaviour still count as different keys.
  std::map<Condition, Names> by_rule;
  for (const Entry* e : AllRows())
    if (e->handling.kind == Handling::Kind::Conditional) by_rule[e->handling.write_when].insert(std::string(e->name));

  EXPECT_EQ(by_rule[&rules::UserLevel].size(), 64u);
  EXPECT_EQ(by_rule[&rules::ServiceLevel].size(), 60u);
  struct Rule {
    const char* name;
    Condition rule;
    Names variables;
  };
  const std::vector<Rule> table = {
      {"debug level", &rules::DebugLevel, {"DaaIndex1", "DaaIndex2", "DaaRdWrValue"}},
      {"user level or 57214", &rules::UserLevelOrSpecialCode,
       {"SimulationWithCurrent", "SimulationValueCurrent", "SimulationValueLevel", "SimulationValueVolume"}},
      {"not 57214", &rules::NotSpecialCode, {"OperationMode", "AcknowledgeAlarm"}},
      {"overspill protection off", &rules::OverspillProtectionOff,
       {"OperationCode", "OperationCode_DIAGNOSTIC", "OperationCode_BACKUP"}},
      {"overspill protection off and user level", &rules::UserLevelUnlessOverspillProtected,
       {"tag", "message", "descriptor", "date"}},
      {"user level in customer units", &rules::UserLevelInCustomerUnitMode, {"CustomerUnit", "Linearisation"}},
      {"MaxVolume", &rules::MaxVolumeWritable, {"MaxVolume"}},
      {"CylinderVessel", &rules::CylinderVesselWritable, {"CylinderVessel"}},
      {"InputLevelManual", &rules::InputLevelManualWritable, {"InputLevelManual"}},
      {"InputVolume", &rules::InputVolumeWritable, {"InputVolume"}},
      {"MeasuredDistanceKLV", &rules::MeasuredDistanceKLVWritable, {"MeasuredDistanceKLV"}},
      {"DipValue", &rules::DipValueWritable, {"DipValue"}},
      {"DipTableDeletePoint", &rules::DipTableDeletePointWritable, {"DipTableDeletePoint"}},
      {"DipTableDeleteAllPoints", &rules::DipTableDeleteAllPointsWritable, {"DipTableDeleteAllPoints"}},
      {"current turn-down", &rules::TurnDownValuesWritable, {"Co4mAValue", "Co20mAValue"}},
      {"fixed current", &rules::FixedCurrentValueWritable, {"FixedCurrentValue"}},
      {"current output mode", &rules::CurrentOutputModeWritable, {"CurrentOutputMode"}},
  };
  // The two level rules take 64 + 60 = 124 rows and the table names 30 more, giving the 154
  // conditional rows that HandlingGroups counts.
  std::size_t total = by_rule[&rules::UserLevel].size() + by_rule[&rules::ServiceLevel].size();
  for (const auto& r : table) {
    SCOPED_TRACE(r.name);
    // operator[] inserts an empty set for a rule no row uses, so a table rule that no row
    // references fails here rather than being skipped.
    EXPECT_EQ(by_rule[r.rule], r.variables);
    total += r.variables.size();
  }
  EXPECT_EQ(total, 154u) << "a conditional row uses a rule outside the table";
}

TEST_F(CatalogueAudit, LabelsHelpsAndUnits) {
  const auto all = ComputeAll();
  int labels = 0, helps = 0;
  std::map<std::string, int> units;
  int unit_count = 0;
  for (const auto& [name, v] : all) {
    // has_value() converts to 0 or 1, so each variable adds at most one label and one help to the
    // counts.
    labels += v->label().has_value();
    helps += v->help().has_value();
    if (v->constant_unit()) {
      ++units[*v->constant_unit()];
      ++unit_count;
    }
  }
  EXPECT_EQ(labels, 384);
  EXPECT_EQ(helps, 31);
  EXPECT_EQ(unit_count, 36);
  // Only the distinct unit texts are compared; 36 units share 11 texts, and both the plain "%" and
  // the tagged "|en|%" must occur.
  std::set<std::string> texts;
  for (const auto& [text, n] : units) texts.insert(text);
  EXPECT_EQ(texts, (std::set<std::string>{"%", "|en|%", "|en|mA", "|en|mA|de|mA|fr|mA|it|mA", "|en|dB",
                                          "|en|dB|de|dB|fr|dB|it|dB", "|en|s", "|en|s|de|s|fr|s|it|s", "|en|ms",
                                          "|en|°C", "|en|%/min|de|%/min|fr|%/min|it|%/min"}));
}

// Language tags in every text the variables hand out: labels, helps, units,
// enumeration and bit descriptions.
TEST_F(CatalogueAudit, LanguageTags) {
  Set("__VLK__DTM_is_online", 1);  // every conditional entry offered
  const auto all = ComputeAll();
  // Captures a two-letter lowercase tag between pipes; with non-overlapping matches,
  // "|ja|Dummy|zh|dummy" yields ja and zh, because the pipe closing one tag is consumed before the
  // search for the next begins.
  const std::regex tag(R"(\|([a-z]{2})\|)");
  std::map<std::string, Names> used_by;
  auto scan = [&](const std::string& name, const std::string& text) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it)
      used_by[(*it)[1]].insert(name);
  };
  // Label, help and unit are scanned only when present, then every enumeration and bit description
  // of the type spec.
  for (const auto& [name, v] : all) {
    for (const auto* text : {&v->label(), &v->help(), &v->constant_unit()})
      if (*text) scan(name, **text);
    const auto& spec = SpecOf(*v);
    for (const auto& [key, e] : spec.enums().entries()) scan(name, e->Description());
    for (const auto& [key, b] : spec.bits().entries()) scan(name, b->Description());
  }
  std::set<std::string> tags;
  for (const auto& [t, names] : used_by) tags.insert(t);
  // The tag set is compared in full, so a tag that appears in any text outside these ten fails the
  // test as well as a tag that goes missing.
  EXPECT_EQ(tags, (std::set<std::string>{"en", "de", "fr", "it", "es", "nl", "kt", "ja", "zh", "sp"}));
  EXPECT_EQ(used_by["sp"], Names{"ActualError_DIAGNOSTIC"});
  EXPECT_EQ(used_by["ja"], Names{"INSERT_LANGUAGES"});
  EXPECT_EQ(used_by["zh"], Names{"INSERT_LANGUAGES"});
}

TEST_F(CatalogueAudit, ValidityRules) {
  const Names writers = ValidityWriters();
  // 36 of the 483 registered variables have a validity routine that writes, leaving 483 - 36 = 447
  // that leave the record's validity alone.
  EXPECT_EQ(writers.size(), 36u);
  EXPECT_EQ(component::Names(host::ItemKind::Variable).size() - writers.size(), 447u);
  EXPECT_EQ(writers,
            (Names{"SeparationCharacter", "NoOfDecimalsUpTo4", "SimulationValueLevel", "SimulationValueVolume",
                   "SimulationValueCurrent", "OutputOnAlarmValue", "MaxVolume", "CylinderVessel",
                   "InputLevelHalfAutomatic", "InputLevelManual", "SuppressionDistance", "StartMappingRecord",
                   "TubeDiameter", "RampInPercentPerMin", "FixedCurrentValue", "Co4mAValue", "Co20mAValue",
                   "DipTableStorePoint", "DipTableDeletePoint", "DipTableDeleteAllPoints", "DVP_basic_setup2_1",
                   "DVP_basic_setup2_2", "DVP_basic_setup2_3", "DVP_basic_setup2_4", "DVP_dipTable1_1",
                   "DVP_dipTable1_2", "DVP_linearisation1_1", "DVP_linearisation1_2", "DVP_linearisation1_3",
                   "DVP_linearisation1_4", "StatusCallback_StdLin", "StatusCallback_DipTbl",
                   "__VLK__INVOKEFUNCTIONID", "RESETING_LOCAL", "INSERT_LANGUAGES", "parDisplayHidden"}));
  // Constant rows are split by their value; all five of them also appear among the 36 writers
  // listed above.
  Names constant_true, constant_false;
  for (const Entry* e : AllRows())
    if (e->validity.kind == Validity::Kind::Constant)
      (e->validity.constant ? constant_true : constant_false).insert(std::string(e->name));
  EXPECT_EQ(constant_true, (Names{"StatusCallback_DipTbl", "__VLK__INVOKEFUNCTIONID", "RESETING_LOCAL"}));
  EXPECT_EQ(constant_false, (Names{"INSERT_LANGUAGES", "parDisplayHidden"}));
}

TEST_F(CatalogueAudit, TypeCodesAndSizes) {
  const auto all = ComputeAll();
  std::map<std::int32_t, int> codes;
  std::map<std::int32_t, std::set<int>> sizes;
  // ASSERT_TRUE inside the loop ends the whole test at the first variable without a type code, so
  // later variables are not examined.
  for (const auto& [name, v] : all) {
    SCOPED_TRACE(name);
    const auto& spec = SpecOf(*v);
    ASSERT_TRUE(spec.type_code());
    ++codes[*spec.type_code()];
    // Code 0 must have no size, and every other code must have one; the distinct sizes are
    // collected per code.
    if (*spec.type_code() == 0)
      EXPECT_FALSE(spec.size()) << "a float has no size";
    else if (spec.size())
      sizes[*spec.type_code()].insert(*spec.size());
    else
      ADD_FAILURE() << "no size";
  }
  // The code counts sum to 215 + 34 + 68 + 108 + 7 + 2 + 48 + 1 = 483, one type per variable.
  EXPECT_EQ(codes,
            (std::map<std::int32_t, int>{{0, 215}, {2, 34}, {3, 68}, {4, 108}, {5, 7}, {6, 2}, {8, 48}, {11, 1}}));
  EXPECT_EQ(sizes, (std::map<std::int32_t, std::set<int>>{{2, {1, 2}},
                                                         {3, {1, 2, 3, 4}},
                                                         {4, {1, 2}},
                                                         {5, {1}},
                                                         {6, {1, 2}},
                                                         {8, {1, 3, 8, 16, 32}},
                                                         {11, {3}}}));
}

// Display and edit formats over states that bring out every format a rule
// can give. The catalogue entries use three formats that the published list
// of formats leaves out: "3.2f" (NormedOutputCurrent), "6.3f"
// (JumpDelaySlope) and "7.3f" (ActualMicroFactorHidden). The entries are
// kept as they stand; the list is completed with these three here.
TEST_F(CatalogueAudit, Formats) {
  // Nothing resets the host state between these six states, so each one builds on the last; the
  // fourth state, for example, changes only NoOfDecimalsUpTo4 and keeps DistanceUnit at 47 from
  // the third.
  const std::vector<std::vector<std::pair<std::string, std::int32_t>>> states = {
      {}, {{"DistanceUnit", 49}, {"NoOfDecimalsUpTo4", 1}}, {{"DistanceUnit", 47}, {"NoOfDecimalsUpTo4", 2}},
      {{"NoOfDecimalsUpTo4", 3}}, {{"NoOfDecimalsUpTo4", 4}}, {{"NoOfDecimalsUpTo4", 5}},
  };
  std::set<std::string> formats;
  Names display_only;
  for (const auto& state : states) {
    for (const auto& [name, value] : state) Set(name, value);
    for (const auto& [name, v] : ComputeAll()) {
      SCOPED_TRACE(name);
      const auto& spec = SpecOf(*v);
      const auto code = spec.type_code().value_or(-1);
      // Only codes 0, 2 and 3 count as numeric, and exactly those must carry both a display and an
      // edit format.
      const bool numeric = code == 0 || code == 2 || code == 3;
      EXPECT_EQ(spec.display_format().has_value(), numeric);
      EXPECT_EQ(spec.edit_format().has_value(), numeric);
      if (!numeric) continue;
      for (const std::string& f : {*spec.display_format(), *spec.edit_format()}) {
        formats.insert(f);
        if (f == "%G") continue;
        // Apart from "%G", a format must end in the letter of its code: 'f' for code 0, 'i' for
        // code 2 and 'u' for code 3, so "4.2f" fits code 0 and "01u" fits code 3.
        const char kind = code == 0 ? 'f' : code == 2 ? 'i' : 'u';
        EXPECT_EQ(f.back(), kind) << f;
      }
      // Collects variables whose display format is fixed while the edit format stays "%G"; across
      // all six states exactly seven names fall in this set.
      if (*spec.display_format() != "%G" && *spec.edit_format() == "%G") display_only.insert(name);
    }
  }
  // The published list has 31 formats; with the three added below, the 34 formats seen across all
  // states must match it exactly, none missing and none extra.
  const std::set<std::string> published = {
      "%G",  "3.1f", "4.1f", "4.2f", ".4f", "5.1f", "5.2f", "5.3f", "6.1f", "6.2f", "7.1f", "7.2f", "8.0f", "8.1f",
      "8.2f", "8.3f", "8.4f", "9.3f", "10.3f", "1i", "2i",   "3i",  "4i",  "01u", "2u",  "3u",  "4u",  "5u",
      "6u",  "7u",  "9u"};
  std::set<std::string> expected = published;
  expected.insert({"3.2f", "6.3f", "7.3f"});
  EXPECT_EQ(formats, expected);
  EXPECT_EQ(display_only, (Names{"percent_range", "sensor_minimum_span", "sensor_lower_limit", "sensor_upper_limit",
                                 "sensor_serial_number", "format", "MeasuredValue"}));
}

// Each of the three action lists of a variable counts on its own, so 38 lists on 31 variables
// means some variables carry more than one list.
TEST_F(CatalogueAudit, ActionLists) {
  const auto all = ComputeAll();
  int lists = 0;
  Names carriers;
  for (const auto& [name, v] : all) {
    for (const auto* list : {&v->post_edit_actions(), &v->post_read_actions(), &v->post_write_actions()}) {
      if (!list->has_value()) continue;
      // A list that is set must hold at least one item; ListLength reports 0 for a set optional
      // whose pointer is null.
      EXPECT_GT(ListLength(*list), 0u) << name << ": an empty list is set";
      ++lists;
      carriers.insert(name);
    }
  }
  EXPECT_EQ(lists, 38);
  EXPECT_EQ(carriers.size(), 31u);
}

// Ranges: limits keep the kind the description states them in, and four
// unsigned variables have one limit only.
TEST_F(CatalogueAudit, RangeLimits) {
  using V = host::Variant;
  Set("CustomerUnit", 45);  // brings out 999.999
  // Limits that follow these are the values themselves or worked out from them.
  for (const char* length :
       {"AbsMaxMessDist", "AbsMaxMessDistMmInch", "EditRangeMaxSampleDist", "PHYEditRngMaxSampleDist"})
    Set(length, V::Double(12.5));
  const auto all = ComputeAll();
  Names one_limit;
  std::vector<V> limits;
  for (const auto& [name, v] : all) {
    const auto& spec = SpecOf(*v);
    // Every limit must sit at index 0, and the limits of all variables are pooled for the checks
    // below.
    for (const auto* side : {&spec.min_values(), &spec.max_values()})
      for (const auto& [index, value] : *side) {
        EXPECT_EQ(index, 0) << name;
        limits.push_back(value);
      }
    // Differing counts of minimum and maximum entries mark a variable that has only one side;
    // exactly four variables do.
    if (spec.min_values().size() != spec.max_values().size()) one_limit.insert(name);
  }
  EXPECT_EQ(one_limit, (Names{"universal_revision", "software_revision", "polling_address", "variable_array_index"}));
  // Each example value must occur as a limit in exactly this kind; Integer(10000) and Long(10000)
  // would not compare equal.
  for (const V& example : {V::Integer(255), V::Integer(10000), V::Integer(15), V::Long(65535), V::Long(16777215),
                           V::Long(999999), V::Double(99999.9), V::Double(3.6), V::Double(999.999)})
    EXPECT_TRUE(std::count(limits.begin(), limits.end(), example)) << refhost::detail::VariantJson(example);
  for (const V& v : limits) {
    // A Long is used only for values outside the 16-bit signed range: 65535 is above 32767 and so
    // a Long, while 10000 stays an Integer.
    if (v.kind() == V::Kind::Long) {
      EXPECT_TRUE(*v.as_int() < -32768 || *v.as_int() > 32767) << *v.as_int();
    }
    EXPECT_TRUE(v.kind() == V::Kind::Integer || v.kind() == V::Kind::Long || v.kind() == V::Kind::Double);
  }
}

}  // namespace
}  // namespace vlk::variables::testing
