// Type descriptors: per-code steps, ranges as the variable states them,
// enumerations in the variable's order, borrowed descriptions read at call
// time, bit entries with status and output classes, index types.
#include "tests/variables/fixture.h"
#include "variables/interpreter.h"

namespace vlk::variables::testing {
namespace {

using ::testing::ElementsAre;
using Kind = host::Variant::Kind;

class TypeDescriptors : public VariablesTest {
 protected:
  // Casts the record's descriptor to the reference host's class, so the tests can read each stored
  // field; a failed cast is reported as a test failure.
  const refhost::TypeSpecObject& Spec(const refhost::VariableObject& v) {
    auto* spec = dynamic_cast<const refhost::TypeSpecObject*>(v.type_spec().get());
    EXPECT_NE(spec, nullptr);
    return *spec;
  }
  // Looks up the bit entry stored under `mask` as its key.
  const refhost::BitEnumValueObject& Bit(const refhost::TypeSpecObject& spec, std::int32_t mask) {
    auto* bit = dynamic_cast<const refhost::BitEnumValueObject*>(spec.bits().get(mask).get());
    EXPECT_NE(bit, nullptr) << "bit " << mask;
    return *bit;
  }
  const refhost::StatusClassObject* Status(const refhost::BitEnumValueObject& bit) {
    // Returns null both when the status class was never written and when it was written as null,
    // so callers need only one ASSERT_NE.
    if (!bit.status_class() || !*bit.status_class()) return nullptr;
    return dynamic_cast<const refhost::StatusClassObject*>(bit.status_class()->get());
  }
  // The descriptor entries as (value, description) in stored order.
  std::vector<std::pair<std::int32_t, std::string>> Entries(const refhost::TypeSpecObject& spec) {
    std::vector<std::pair<std::int32_t, std::string>> out;
    // Walks entries() in stored order rather than by key, which is what lets the tests check the
    // variable's own ordering.
    for (const auto& [key, e] : spec.enums().entries()) out.emplace_back(key, e->Description());
    return out;
  }
};

// Floats get a fresh descriptor with the default formats; a variable that
// sets only a display format keeps "%G" for editing.
TEST_F(TypeDescriptors, FloatGetsAFreshDescriptor) {
  auto record = NewRecord();
  // Keeps the descriptor the fresh record already holds, so the next check can show that a float
  // replaces it instead of filling it in.
  const auto held = record->type_spec();
  Compute("percent_range", record);
  EXPECT_NE(record->type_spec(), held);
  const auto& spec = Spec(*record);
  EXPECT_EQ(spec.type_code(), 0);
  EXPECT_EQ(spec.display_format(), "6.1f");
  // Only the display format comes from the variable; the edit format stays at "%G".
  EXPECT_EQ(spec.edit_format(), "%G");
  EXPECT_EQ(spec.scaling_factor(), host::Variant::Integer(1));
  EXPECT_EQ(spec.numeric_option(), 0);
  EXPECT_FALSE(spec.size());
  EXPECT_TRUE(spec.min_values().empty());
  EXPECT_TRUE(spec.max_values().empty());
  // New descriptor first, set into the record, then the steps on it.
  const auto lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  // The order is checked from the creation call onward: the descriptor is created, then stored
  // into the record, and only then gets its type code 0.
  const auto first = std::find(lines.begin(), lines.end(), "new ITypeSpec []");
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(*(first + 1), "IVariable.TypeSpec [\"<ITypeSpec>\"]");
  EXPECT_EQ(*(first + 2), "ITypeSpec.TypeCode [0]");
}

// Unsigned integers fill the descriptor the record holds; limits keep the
// kind the variable states them in, and an absent limit is not written.
TEST_F(TypeDescriptors, UnsignedRangesAsStated) {
  struct Case {
    std::string name;
    std::int16_t size;
    // A nullopt limit means the test expects no entry at all in the descriptor's limit list.
    std::optional<host::Variant> min, max;
  };
  const std::vector<Case> cases = {
      {"transmitter_revision", 1, host::Variant::Integer(1), host::Variant::Integer(1)},
      {"request_preambles", 1, host::Variant::Integer(2), host::Variant::Integer(20)},
      {"polling_address", 1, std::nullopt, host::Variant::Integer(15)},
      {"universal_revision", 1, std::nullopt, host::Variant::Integer(253)},
      {"device_id", 3, std::nullopt, std::nullopt},
      {"OperationCode_BACKUP", 2, host::Variant::Integer(0), host::Variant::Long(57212)},
      {"format", 1, host::Variant::Integer(0), host::Variant::Integer(4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = NewRecord();
    const auto held = record->type_spec();
    Compute(c.name, record);
    // Unlike the float case, the descriptor the record already holds is filled in place.
    EXPECT_EQ(record->type_spec(), held) << "the held descriptor is filled";
    const auto& spec = Spec(*record);
    EXPECT_EQ(spec.type_code(), 3);
    EXPECT_EQ(spec.size(), c.size);
    EXPECT_EQ(spec.scaling_factor(), host::Variant::Integer(1));
    if (c.min) {
      ASSERT_EQ(spec.min_values().size(), 1u);
      // A single limit is stored under index 0.
      EXPECT_EQ(spec.min_values()[0].first, 0);
      EXPECT_EQ(spec.min_values()[0].second, *c.min) << "typed equality: kind and value";
    } else {
      EXPECT_TRUE(spec.min_values().empty());
    }
    if (c.max) {
      ASSERT_EQ(spec.max_values().size(), 1u);
      EXPECT_EQ(spec.max_values()[0].second, *c.max);
    } else {
      EXPECT_TRUE(spec.max_values().empty());
    }
  }
  // A display format alone leaves the edit format at "%G", while final_assembly_number states both
  // formats and keeps them.
  const auto& format = Spec(*Compute("format"));
  EXPECT_EQ(format.display_format(), "01u");
  EXPECT_EQ(format.edit_format(), "%G");
  const auto& assembly = Spec(*Compute("final_assembly_number"));
  EXPECT_EQ(assembly.display_format(), "6u");
  EXPECT_EQ(assembly.edit_format(), "6u");
}

TEST_F(TypeDescriptors, StringsAndDate) {
  // Each case is (name, expected type code, expected size).
  const std::vector<std::tuple<std::string, std::int32_t, std::int16_t>> cases = {
      {"tag", 8, 8}, {"message", 8, 32}, {"descriptor", 8, 16}, {"date", 11, 3}};
  for (const auto& [name, code, size] : cases) {
    SCOPED_TRACE(name);
    const auto& spec = Spec(*Compute(name));
    EXPECT_EQ(spec.type_code(), code);
    EXPECT_EQ(spec.size(), size);
    // Neither strings nor the date get a display format.
    EXPECT_FALSE(spec.display_format());
  }
}

// The largest value is written before any entry; entries follow the
// variable's order, not sorted by value.
TEST_F(TypeDescriptors, UnitsCode) {
  auto record = Compute("units_code");
  const auto& spec = Spec(*record);
  EXPECT_EQ(spec.type_code(), 4);
  EXPECT_EQ(spec.size(), 1);
  EXPECT_EQ(spec.max_enum_value(), 253);
  const auto entries = Entries(spec);
  ASSERT_EQ(entries.size(), 165u);
  EXPECT_EQ(entries[0], std::make_pair(32, std::string("degC|fr|°C|de|°C|kt|.b.degC.e.")));
  // The fifth stored entry has value 1, although the first has 32, which shows that entries are
  // not sorted by value.
  EXPECT_EQ(entries[4], std::make_pair(1, std::string("inH2O")));
  EXPECT_EQ(entries[164], std::make_pair(253, std::string("Spcl")));
  EXPECT_EQ(spec.enums().get(32)->Help(),
            "Degrees Celsius|fr|Degrés Celsius|de|Grad Celsius|kt|.b.Deg .e.serusiusu");
  EXPECT_EQ(spec.enums().get(47)->Description(), "in|fr|p|de|Zoll|kt|.b.in.e.");
  EXPECT_EQ(spec.enums().get(49)->Description(), "mm|kt|.b.mm.e.");
  // An entry without help text gets an empty string rather than being left unset.
  EXPECT_EQ(spec.enums().get(250)->Help(), "");

  const auto lines = Lines();
  const auto max = std::find(lines.begin(), lines.end(), "ITypeSpec.MaxEnumValue [253]");
  // rfind with position 0 matches only at the start of the line, so it acts as a starts-with test.
  const auto first_entry = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& l) { return l.rfind("ITypeSpec.EnumValue", 0) == 0; });
  // The MaxEnumValue call must come before the first EnumValue call in the log.
  EXPECT_LT(max, first_entry);
}

TEST_F(TypeDescriptors, SingleEntryEnumerations) {
  const std::vector<std::tuple<std::string, std::int32_t, std::string>> cases = {
      {"manufacturer_id", 17, "Vorlant|kt|.b.Vorlant.e."},
      {"company_identification_code", 17, "Vorlant|kt|.b.Vorlant.e."},
      {"private_label_distributor", 17, "Vorlant|kt|.b.Vorlant.e."},
      {"device_type", 31, "KLV32x"},
      {"response_code", 0, "Success|fr|Succès|de|Erfolg|kt|seikou"},
      {"metaDeviceType_local", 0, "Altiro S"},
  };
  for (const auto& [name, value, text] : cases) {
    SCOPED_TRACE(name);
    const auto& spec = Spec(*Compute(name));
    // With a single entry, the largest value equals that entry's value, including 0.
    EXPECT_EQ(spec.max_enum_value(), value);
    EXPECT_THAT(Entries(spec), ElementsAre(std::make_pair(value, text)));
  }
}

TEST_F(TypeDescriptors, EnumerationOrderAndWidth) {
  const auto& interface = Spec(*Compute("__VLK__InterfaceVersion"));
  EXPECT_EQ(interface.max_enum_value(), 252);
  // 252 is stored first, ahead of 0 and 1, which follows the variable's order rather than sorting.
  EXPECT_THAT(Entries(interface), ElementsAre(std::make_pair(252, std::string("unknown")),
                                              std::make_pair(0, std::string("PACTware IDL")),
                                              std::make_pair(1, std::string("FDT 1.2"))));
  const auto& statics = Spec(*Compute("__VLK__StaticAvailTime"));
  // A largest value of 3600 needs a 2-byte size.
  EXPECT_EQ(statics.size(), 2);
  EXPECT_EQ(statics.max_enum_value(), 3600);
  const auto& burst = Spec(*Compute("burst_mode_select"));
  EXPECT_EQ(burst.max_enum_value(), 1);
  // The first stored entry is 1, the largest value, not 0.
  EXPECT_EQ(Entries(burst).front().first, 1);
  const auto& refresh = Spec(*Compute("__VLK__RefreshOnConnect"));
  // The trailing blank in the text is kept as part of the description.
  EXPECT_EQ(Entries(refresh).back(), std::make_pair(0, std::string("No Refresh|de|keine Aktualisierung ")));
}

// Entries keep their exact text, trailing blanks included; entry 0 of the
// output transfer function borrows its description from the code table.
TEST_F(TypeDescriptors, OutputTransferFunction) {
  auto record = Compute("output_transfer_function");
  const auto& spec = Spec(*record);
  EXPECT_EQ(spec.max_enum_value(), 245);
  const auto entries = Entries(spec);
  ASSERT_EQ(entries.size(), 6u);
  // Entry 0's description is borrowed; its help is not, so it stays empty.
  EXPECT_EQ(entries[0], std::make_pair(0, std::string("Linear|fr|Linéaire|de|Linear|kt|rinia")));
  EXPECT_EQ(spec.enums().get(0)->Help(), "");
  EXPECT_EQ(entries[1], std::make_pair(245, std::string("|en|horizontal zyl.    |de|zylindrisch liegend ")));
  EXPECT_EQ(entries[5].first, 243);
  // Exactly one kernel resolution of the code table took place during this computation.
  EXPECT_EQ(Reads("transfer_function_code"), 1);
}

// A borrowed description is read from the lender's descriptor at the time of
// the call, through the kernel.
TEST_F(TypeDescriptors, BorrowedDescriptionsAreReadAtCallTime) {
  // The lender's live record, as the kernel hands it out.
  auto lender = kernel_->ResolveVariable(NewRef(host_.factory(), "flag_assignment", host::ItemKind::Variable));
  ASSERT_NE(lender, nullptr);
  auto entry = lender->TypeSpec()->EnumValue(2);
  ASSERT_NE(entry, nullptr);
  entry->Description("changed by the host");

  auto record = Compute("device_flags");
  const auto& spec = Spec(*record);
  EXPECT_EQ(Bit(spec, 2).description(), "changed by the host");
  EXPECT_EQ(Bit(spec, 4).description(), "Protocol bridge dev|fr|Conv protocole|de|Ger.z.Protokollums.|kt|purotokoru "
                                        "buriltuzi debaisu");
  // The lender was resolved three times during this one computation.
  EXPECT_EQ(Reads("flag_assignment"), 3);
  const auto lines = Lines();
  // The log shows the resolved item converted with AsVariable and entry 2 read from the lender's
  // descriptor.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "IItem.AsVariable []"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ITypeSpec.EnumValue [2]"), lines.end());
  // Bits of the device flags carry no status class.
  for (std::int32_t mask : {1, 2, 4}) {
    const auto& bit = Bit(spec, mask);
    // The optional is engaged but holds null, which means a null status class was written, as
    // opposed to none being written.
    ASSERT_TRUE(bit.status_class());
    EXPECT_EQ(*bit.status_class(), nullptr);
    EXPECT_EQ(bit.help(), "");
  }
  EXPECT_EQ(spec.max_bit_value(), 4);
}

TEST_F(TypeDescriptors, BorrowedEnumerationEntries) {
  const auto& phys = Spec(*Compute("physical_signaling_code"));
  EXPECT_EQ(phys.max_enum_value(), 2);
  EXPECT_THAT(Entries(phys),
              ElementsAre(std::make_pair(0, std::string("Bell 202 current|fr|Courant Bell 202|de|Bell 202 Strom|kt|"
                                                        ".b.Bell 202 .e.dennryuu")),
                          std::make_pair(1, std::string("Bell 202 voltage|fr|Tension Bell 202|de|Bell 202 Spannung|kt|"
                                                        ".b.Bell 202 .e.dennatu")),
                          std::make_pair(2, std::string("RS-485|fr|RS 485|kt|.b.RS-485.e."))));
  const auto& protect = Spec(*Compute("write_protect"));
  EXPECT_EQ(protect.max_enum_value(), 253);
  EXPECT_EQ(Entries(protect).size(), 6u);
  EXPECT_EQ(protect.enums().get(1)->Description(), "Yes|fr|Oui|de|Ja|kt|.b.Yes.e.");
  // The description comes from the lender, but the help is left empty.
  EXPECT_EQ(protect.enums().get(1)->Help(), "") << "the lender's help is not copied";
}

// A lender without the entry is a clear failure of the call, not a crash.
TEST_F(TypeDescriptors, MissingLentEntryFailsTheCall) {
  // Entry 99 is borrowed from a lender that is expected not to hold it. FillType is called
  // directly through a Reader on a context, as the component's routines call it.
  static constexpr Enum kBorrowsMissing[] = {{.value = 99, .lender = "transfer_function_code"}};
  const Type type{.code = Code::Enum, .size = 1, .enums = kBorrowsMissing};
  const Context ctx = MakeContext();
  auto record = NewRecord();
  try {
    detail::FillType(Reader(ctx), type, record);
    // Reached only when FillType returns without throwing.
    FAIL() << "no failure";
  } catch (const std::exception& e) {
    // The message must name both the lender and the missing value, so a failure points to its
    // source.
    EXPECT_NE(std::string(e.what()).find("transfer_function_code"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("99"), std::string::npos) << e.what();
  }
}

TEST_F(TypeDescriptors, DeviceStatusBits) {
  const auto& spec = Spec(*Compute("device_status"));
  EXPECT_EQ(spec.type_code(), 5);
  EXPECT_EQ(spec.size(), 1);
  EXPECT_EQ(spec.max_bit_value(), 128);
  struct Case {
    std::int32_t mask;
    std::vector<std::int32_t> flags;
    // When present, the tuple is (kind, flag 0, flag 1) of the single output class; nullopt means
    // the list must be empty.
    std::optional<std::tuple<std::int16_t, bool, bool>> output;
  };
  const std::vector<Case> cases = {
      {0x01, {}, std::make_tuple(std::int16_t{0}, false, true)},
      {0x02, {}, std::make_tuple(std::int16_t{0}, false, true)},
      {0x04, {}, std::make_tuple(std::int16_t{2}, false, true)},
      {0x08, {}, std::make_tuple(std::int16_t{2}, true, false)},
      {0x10, {13}, std::nullopt},
      {0x20, {5}, std::nullopt},
      {0x40, {5, 15}, std::nullopt},
      {0x80, {13}, std::nullopt},
  };
  std::vector<std::int32_t> order;
  for (const auto& [key, bit] : spec.bits().entries()) order.push_back(key);
  // Here the stored order happens to be ascending by mask.
  EXPECT_THAT(order, ElementsAre(1, 2, 4, 8, 16, 32, 64, 128));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    const auto& bit = Bit(spec, c.mask);
    EXPECT_EQ(bit.value(), c.mask);
    EXPECT_EQ(bit.help(), "");
    // The actions and the functional class are written, but as null.
    ASSERT_TRUE(bit.actions());
    EXPECT_EQ(*bit.actions(), nullptr);
    ASSERT_TRUE(bit.functional_class());
    EXPECT_EQ(*bit.functional_class(), nullptr);
    const auto* status = Status(bit);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->flags().true_indexes(), c.flags);
    auto list = status->OutputClasses();
    ASSERT_NE(list, nullptr);
    // The list always exists; it holds one class or none.
    ASSERT_EQ(list->Count(), c.output ? 1 : 0);
    if (c.output) {
      auto* oc = dynamic_cast<const refhost::OutputClassObject*>(list->Item(0).get());
      EXPECT_EQ(oc->kind(), std::get<0>(*c.output));
      EXPECT_EQ(oc->flags().at(0), std::get<1>(*c.output));
      EXPECT_EQ(oc->flags().at(1), std::get<2>(*c.output));
    }
  }
}

TEST_F(TypeDescriptors, DeviceSpecificStatusBytes) {
  struct Case {
    std::string name;
    std::int32_t mask;
    std::vector<std::int32_t> flags;
    std::optional<std::string> description;  // not checked when absent
  };
  const std::vector<Case> cases = {
      {"xmtr_specific_status_0", 0x01, {15}, ""},
      {"xmtr_specific_status_0", 0x02, {0, 10},
       "|en|\r\nA111\r\nelectronics defect\r\n\r\n\r\n|de|\r\nA111\r\nElektronik defekt\r\n\r\n\r\n"
       "|fr|\r\nA111\r\ndéfaut électronique\r\n\r\n\r\n|it|\r\nA111\r\nGuasto elettron.\r\n\r\n\r\n"},
      {"xmtr_specific_status_2", 0x08, {7, 8}, std::nullopt},
      {"xmtr_specific_status_2", 0x80, {0, 10},
       "|en|\r\nW511\r\nno factory calibration ch1\r\n\r\n|de|\r\nW511\r\nkein Werksabgl.\r\nvorhanden K1\r\n\r\n"
       "|fr|\r\nW511\r\npas de réglage usine\r\ndisponible voie 1\r\n\r\n"
       "|it|\r\nW511\r\nassenza calibr. di\r\nfabbrica C1\r\n\r\n"},
      {"xmtr_specific_status_3", 0x20, {15}, ""},
      {"xmtr_specific_status_3", 0x40, {15}, ""},
      {"xmtr_specific_status_3", 0x80, {15}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " bit " + std::to_string(c.mask));
    const auto& spec = Spec(*Compute(c.name));
    EXPECT_EQ(spec.max_bit_value(), 128);
    // Each status byte keeps all eight bit entries, whichever case is checked.
    EXPECT_EQ(spec.bits().entries().size(), 8u);
    const auto& bit = Bit(spec, c.mask);
    if (c.description) {
      EXPECT_EQ(bit.description(), *c.description);
    }
    const auto* status = Status(bit);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->flags().true_indexes(), c.flags);
    EXPECT_EQ(status->OutputClasses()->Count(), 0);
  }
  // Only flags that are true are written.
  Compute("xmtr_specific_status_3");
  for (const auto& call : CallsOf("IStatusClass.Flag")) EXPECT_EQ(call.args[1], true);
}

TEST_F(TypeDescriptors, CommStatusBits) {
  const auto& spec = Spec(*Compute("comm_status"));
  EXPECT_EQ(spec.max_bit_value(), 0x40);
  std::vector<std::int32_t> order;
  for (const auto& [key, bit] : spec.bits().entries()) order.push_back(key);
  // The masks 0x01 and 0x04 are absent; only the stated bits get entries.
  EXPECT_THAT(order, ElementsAre(0x02, 0x08, 0x10, 0x20, 0x40));
  for (std::int32_t mask : order) {
    const auto* status = Status(Bit(spec, mask));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->flags().true_indexes(), (std::vector<std::int32_t>{0, 9}));
    EXPECT_EQ(status->OutputClasses()->Count(), 0);
  }
  // A new status class with its output-class list set at once, then stored.
  const auto lines = Lines();
  // The output-class list is created immediately after its status class and is set on it in the
  // very next call.
  const auto status = std::find(lines.begin(), lines.end(), "new IStatusClass []");
  ASSERT_NE(status, lines.end());
  EXPECT_EQ(*(status + 1), "new IOutputClassList []");
  EXPECT_EQ(*(status + 2), "IStatusClass.OutputClasses [\"<IOutputClassList>\"]");
}

// Index types: the allowed indexes are read from the array's elements at the
// time of the call, in element order, as 2-byte integers.
TEST_F(TypeDescriptors, IndexValuesFollowTheArraysElements) {
  const Context ctx = MakeContext();
  const Type type{.code = Code::Index, .size = 2, .array = "XValue_DipTbl"};
  auto record = NewRecord();
  // Clears the log so that only FillType's own calls are counted below.
  host_.log().clear();
  detail::FillType(Reader(ctx), type, record);
  const auto& spec = Spec(*record);
  EXPECT_EQ(spec.type_code(), 6);
  EXPECT_EQ(spec.size(), 2);
  ASSERT_TRUE(spec.indexed_array() && *spec.indexed_array());
  EXPECT_EQ((*spec.indexed_array())->Reference()->Name(), "XValue_DipTbl");
  auto values = *spec.index_values();
  ASSERT_EQ(values->Count(), 32);
  // Index i holds Integer(i) for i from 0 to 31, one per element in element order, as 2-byte
  // variants.
  for (std::int32_t i = 0; i < 32; ++i) EXPECT_EQ(values->Item(i), host::Variant::Integer(static_cast<std::int16_t>(i)));
  const auto resolves = CallsOf("IKernel.ResolveArray");
  // The array is resolved through the kernel exactly once in this call.
  ASSERT_EQ(resolves.size(), 1u);
  EXPECT_EQ(resolves[0].args, nlohmann::json::parse(R"([["XValue_DipTbl", 8]])"));
}

TEST_F(TypeDescriptors, IndexTypeOverAnEmptyArray) {
  // Builds an array with an empty element list and adds it to the model, so that FillType can
  // resolve it by name.
  auto array = host_.factory().NewItemArray();
  array->Reference(NewRef(host_.factory(), "EmptyTestArray", host::ItemKind::ItemArray));
  array->Elements(host_.factory().NewArrayElementList());
  model_->Items()->Add(array->AsItem());

  const Context ctx = MakeContext();
  const Type type{.code = Code::Index, .size = 1, .array = "EmptyTestArray"};
  auto record = NewRecord();
  detail::FillType(Reader(ctx), type, record);
  const auto& spec = Spec(*record);
  // With no elements, the index-value list is still set and non-null, and it holds zero items.
  ASSERT_TRUE(spec.index_values() && *spec.index_values());
  EXPECT_EQ((*spec.index_values())->Count(), 0);
}

// A second computation into the same record stores entries again under their
// keys: the count stays, the objects are new.
TEST_F(TypeDescriptors, RecomputationReplacesEntriesInPlace) {
  auto record = Compute("write_protect_code");
  // Keeps entry 1 from the first computation, to compare object identity after the second one.
  const auto first = Spec(*record).enums().get(1);
  Compute("write_protect_code", record);
  const auto& spec = Spec(*record);
  // The count stays at 6, so the second pass replaces entries rather than adding duplicates.
  EXPECT_EQ(spec.enums().entries().size(), 6u);
  // The entry under key 1 is a new object, not the one from the first pass.
  EXPECT_NE(spec.enums().get(1), first);
  // The second stored entry still has key 1, so replacement keeps each entry at its stored
  // position.
  EXPECT_EQ(spec.enums().entries()[1].first, 1);
}

}  // namespace
}  // namespace vlk::variables::testing
