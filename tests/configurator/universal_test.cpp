// Any HART device: the identity check against the description, every
// operation that needs the description refused for another device with
// nothing but universal commands sent, the universal view against the
// generic device and the Altiro S, writes of the universal texts, and values
// only as replies carried them.
#include "configurator/universal.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/device.h"
#include "configurator/menu_view.h"
#include "configurator/observe.h"
#include "configurator/session.h"
#include "configurator/transfer.h"
#include "refhost/refhost.h"
#include "sim/generic_device.h"
#include "sim/simulator.h"

namespace vlk::configurator {
namespace {

using host::Variant;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Key;
using ::testing::Not;

// The universal commands a host may send any device.
const std::set<int> kUniversal = {0, 1, 2, 3, 9, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 38, 48};

// Reduces a simulator log to the distinct command numbers it holds, so the tests compare which
// commands went out without regard to repeats or order; an empty log gives an empty set.
std::set<int> Commands(const std::deque<sim::LogEntry>& log) {
  std::set<int> out;
  for (const auto& e : log) out.insert(e.command);
  return out;
}

// Returns a pointer into the view to the first entry of "parts" whose "command" equals the number,
// or nullptr when no part has it; tests dereference it unchecked only where they expect the part,
// and compare it with nullptr where a command must be missing.
const nlohmann::ordered_json* Part(const nlohmann::ordered_json& view, int command) {
  for (const auto& p : view["parts"])
    if (p["command"] == command) return &p;
  return nullptr;
}

// DescriptionMismatch gives no text when manufacturer, device type and device revision all equal
// the described ones; each case below changes at least one of them and must yield a refusal.
TEST(DescriptionMismatch, OnlyTheSameManufacturerTypeAndRevisionFit) {
  const DescribedDevice altiro{"Altiro S", 0x11, 0x1F, 1};
  // Only manufacturer 0x11 has a name; any other id is printed in decimal, which is why the case
  // with manufacturer 0x12 expects "manufacturer 18".
  auto name = [](std::int64_t id) { return id == 0x11 ? std::string("Vorlant (0x11)") : std::to_string(id); };
  hart::DeviceIdentity same;
  same.universal_revision = 5;
  same.manufacturer_id = 0x11;
  same.device_type = 0x1F;
  same.device_revision = 1;
  EXPECT_FALSE(DescriptionMismatch(altiro, same, name));

  struct Case {
    const char* name;
    std::uint16_t manufacturer, type;
    std::uint8_t universal, revision;
    std::vector<const char*> says;
  };
  // Revision 2 and revision 0 are both refused, so the device revision must equal the described
  // one, not just reach it; the expanded case, with universal revision 7 and a 16-bit type, must
  // name the type in hex followed by "(expanded)".
  for (const auto& c : {
           Case{"another device type", 0x11, 0x20, 5, 1, {"device type 0x20", "another device"}},
           Case{"another manufacturer", 0x12, 0x1F, 5, 1, {"manufacturer 18", "another device"}},
           Case{"an expanded type", 0x60A5, 0xE2C7, 7, 3, {"device type 0xE2C7 (expanded)", "device revision 3"}},
           Case{"a newer revision", 0x11, 0x1F, 5, 2, {"in device revision 1", "has device revision 2"}},
           Case{"an older revision", 0x11, 0x1F, 5, 0, {"in device revision 1", "has device revision 0"}},
       }) {
    SCOPED_TRACE(c.name);
    hart::DeviceIdentity d = same;
    d.manufacturer_id = c.manufacturer;
    d.device_type = c.type;
    d.universal_revision = c.universal;
    d.device_revision = c.revision;
    auto line = DescriptionMismatch(altiro, d, name);
    ASSERT_TRUE(line);
    EXPECT_THAT(*line, HasSubstr("the loaded description is for the Altiro S"));
    for (const char* s : c.says) EXPECT_THAT(*line, HasSubstr(s));
    EXPECT_EQ(line->find('\n'), std::string::npos) << "one line";
  }
  // A description that does not say which device it is for fits none.
  EXPECT_TRUE(DescriptionMismatch(DescribedDevice{"Test device", {}, {}, {}}, same, name));
}

// Runs a session on the linked component's description against a generic device simulated in
// process; Attach comes before Connect, and after SetUp the session holds both the described
// identity and the one the device reported.
class GenericDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    generic = std::make_shared<sim::GenericDevice>();
    device = Device::InProcess(generic);
    session = std::make_unique<Session>(refhost::LinkedComponent);
    session->Attach(device->link());
    session->Connect();
  }
  std::shared_ptr<sim::GenericDevice> generic;
  std::unique_ptr<Device> device;
  std::unique_ptr<Session> session;
};

// The description names 0x11, 0x1F, revision 1 while the device reports the generic identity, so
// Mismatch returns a line; every operation that needs the description must then throw Refused with
// exactly that line, and the device log must still hold command 0 alone.
TEST_F(GenericDeviceTest, TheDescriptionSendsItNothingAndEveryOperationSaysWhy) {
  Session& s = *session;
  EXPECT_EQ(s.described().manufacturer_id, 0x11);
  EXPECT_EQ(s.described().device_type, 0x1F);
  EXPECT_EQ(s.described().device_revision, 1);
  ASSERT_TRUE(s.Mismatch());
  const std::string line = *s.Mismatch();
  EXPECT_THAT(line, HasSubstr("the loaded description is for the Altiro S"));
  EXPECT_THAT(line, HasSubstr("device type 0xE2C7 (expanded)"));
  EXPECT_THAT(line, HasSubstr("another device"));
  EXPECT_EQ(s.identity()->device_type, sim::kGenericDeviceType);
  EXPECT_EQ(s.device_identity()->manufacturer_id, sim::kGenericManufacturerId);
  // What the description's layout made of the identity reply is no value.
  EXPECT_FALSE(s.Known("device_type"));
  EXPECT_NE(s.host().Value("__VLK__DTM_is_online"), 1) << "no post-read action ran";

  // The data set names manufacturer 17, type 31 and revision 1, that is 0x11, 0x1F and 1 as
  // described, so download and diff are refused because of the connected device and not because of
  // the data set.
  const std::string data_set_text = R"({"format": "ddhost-dataset/1",
      "device": {"manufacturer_id": 17, "device_type": 31, "device_id": 123456, "device_revision": 1, "tag": "T"},
      "taken": "2026-01-01T00:00:00Z", "values": {"DistanceUnit": 45}})";
  const auto ds = *ParseDataSet(data_set_text).data_set;
  struct Operation {
    const char* name;
    std::function<void()> run;
  };
  const Operation operations[] = {
      {"read", [&] { s.Read("DistanceUnit"); }},
      {"write", [&] { s.Write("tag", Variant::String("X")); }},
      {"method", [&] { s.Run("ReadTableFromDevice_DipTbl"); }},
      {"upload", [&] { Upload(s); }},
      {"download", [&] { Download(s, ds); }},
      {"diff", [&] { DiffWithDevice(s, ds); }},
      {"observe",
       [&] {
         Observe(s, *device, ObserveOptions{1, 1, 24, {}, {}}, [](const ObserveSample&) {});
       }},
  };
  // Each call must end in Refused: a normal return is reported as a failure, and any other
  // exception escapes the catch and fails the test as an unexpected throw.
  for (const auto& op : operations) {
    SCOPED_TRACE(op.name);
    try {
      op.run();
      ADD_FAILURE() << "not refused";
    } catch (const Refused& e) {
      EXPECT_EQ(e.what(), line);
    }
  }
  // Reading for a view reads nothing: values stay unknown.
  EXPECT_TRUE(s.Describe("DistanceUnit").value.empty());
  // The tree itself is not inspected; what counts is that building it sends nothing, as the log
  // check that follows shows.
  auto tree = BuildMenuTree(s, "root_menu");
  EXPECT_THAT(Commands(generic->log()), ::testing::ElementsAre(0));
  // The link lets nothing else out even when asked directly.
  EXPECT_THROW(s.device()->Read("DistanceUnit"), host::HostError);
  EXPECT_THAT(Commands(generic->log()), ::testing::ElementsAre(0));
}

// Every command ReadUniversal sent must be one of kUniversal, every part must have come back
// without error, and the JSON values must agree with the simulator's own state.
TEST_F(GenericDeviceTest, TheUniversalViewShowsWhatTheDeviceTells) {
  const auto view = ReadUniversal(device->link()->master(), session->code_tables());
  for (int c : view.sent) EXPECT_TRUE(kUniversal.contains(c)) << c;
  const auto j = view.Json();
  // The streamed message dereferences error, but gtest builds it only when the expectation fails,
  // that is when error holds a text.
  for (const auto& p : view.parts) EXPECT_FALSE(p.error) << p.title << ": " << *p.error;
  EXPECT_EQ((*Part(j, 1))["values"]["unit_text"], "Cum/h") << "the unit by the description's code table";
  EXPECT_NEAR((*Part(j, 1))["values"]["value"].get<double>(), generic->Flow(), 1e-3);
  EXPECT_TRUE((*Part(j, 2))["values"].contains("loop_current_mA"));
  EXPECT_EQ((*Part(j, 9))["values"]["variables"].size(), 3u);
  EXPECT_EQ((*Part(j, 20))["values"]["long_tag"], generic->state().long_tag);
  EXPECT_EQ((*Part(j, 13))["values"]["tag"], "FT-201");
  const auto rows = IdentityRows(view.identity, session->code_tables());
  EXPECT_THAT(rows, Contains(std::pair<std::string, std::string>("manufacturer", "0x60A5")));
  EXPECT_THAT(rows, Contains(Key("configuration change counter")));
  EXPECT_THAT(rows, Contains(Key("device profile")));
  EXPECT_EQ(view.parts.back().title, "device status");
}

// WriteUniversal returns the text as written; a text it takes only in another form comes back
// changed and, when a note string is passed, explained there, while a value it cannot take throws
// InputError.
TEST_F(GenericDeviceTest, UniversalTextsAreCheckedBeforeTheyAreWritten) {
  auto& master = device->link()->master();
  EXPECT_EQ(WriteUniversal(master, "tag", "FT-7"), "FT-7");
  EXPECT_EQ(generic->state().descriptor, "FLOW METER") << "the other texts of command 18 stay as they were";
  EXPECT_EQ(WriteUniversal(master, "long_tag", "Kühlwasser Nord"), "Kühlwasser Nord");
  EXPECT_EQ(WriteUniversal(master, "date", "2026-05-04"), "2026-05-04");
  EXPECT_EQ(generic->state().tag, "FT-7");
  std::string note;
  // The lower-case descriptor is accepted upper-cased, whereas the lower-case tag in the loop
  // below is refused outright.
  EXPECT_EQ(WriteUniversal(master, "descriptor", "flow meter 2", &note), "FLOW METER 2");
  EXPECT_EQ(note, "descriptor holds upper case only: 'flow meter 2' is taken as 'FLOW METER 2' (at most 16 characters)");
  const auto before = generic->log().size();
  for (auto [name, value] : {std::pair{"tag", "lower-tag"},
                             {"descriptor", "AAAAAAAAAAAAAAAAA"},
                             {"date", "2026-13-01"},
                             {"message", "ä"},
                             {"serial", "1"}}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(WriteUniversal(master, name, value), InputError);
  }
  // Equal log sizes show that each refused value was checked before any command reached the
  // device.
  EXPECT_EQ(generic->log().size(), before) << "nothing sent for a value that does not fit";
}

// Same setup as GenericDeviceTest but against the simulator of the described device, so the
// identities agree and nothing is refused for a mismatch.
class TransmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_shared<sim::Simulator>();
    device = Device::InProcess(sim);
    session = std::make_unique<Session>(refhost::LinkedComponent);
    session->Attach(device->link());
    session->Connect();
  }
  std::shared_ptr<sim::Simulator> sim;
  std::unique_ptr<Device> device;
  std::unique_ptr<Session> session;
};

// Each universal value must equal what the session shows or reads through the description for the
// same variable, so both paths have to turn the same reply bytes into the same result.
TEST_F(TransmitterTest, TheUniversalViewShowsWhatTheDescriptionReads) {
  Session& s = *session;
  EXPECT_FALSE(s.Mismatch());
  const auto j = ReadUniversal(device->link()->master(), s.code_tables()).Json();
  auto text = [&](const char* name) {
    auto v = s.Describe(name);
    return s.ValueText(v);
  };
  EXPECT_EQ((*Part(j, 13))["values"]["tag"], text("tag"));
  EXPECT_EQ((*Part(j, 13))["values"]["descriptor"], text("descriptor"));
  EXPECT_EQ((*Part(j, 13))["values"]["date"], text("date"));
  EXPECT_EQ((*Part(j, 12))["values"]["message"], text("message"));
  EXPECT_EQ((*Part(j, 16))["values"]["final_assembly_number"], *s.Read("final_assembly_number").as_int());
  EXPECT_FLOAT_EQ((*Part(j, 1))["values"]["value"].get<double>(), *s.Read("MeasuredValue").as_double());
  EXPECT_FLOAT_EQ((*Part(j, 2))["values"]["loop_current_mA"].get<double>(), *s.Read("CurrentOutput").as_double());
  EXPECT_EQ((*Part(j, 1))["values"]["unit_text"], "m");
  EXPECT_EQ(Part(j, 9), nullptr) << "revision 5 has no command 9";
  EXPECT_EQ(Part(j, 20), nullptr) << "nor a long tag";
  EXPECT_TRUE((*Part(j, 48))["error"].is_null());
  // Writing the long tag here throws Refused rather than the InputError that a badly formed value
  // gets.
  EXPECT_THROW(WriteUniversal(device->link()->master(), "long_tag", "x"), Refused);
}

TEST_F(TransmitterTest, AFailedReadNeverTurnsIntoAValue) {
  // The device answers every read of a parameter with "command not
  // implemented". With progress shown, the upload describes the tables'
  // status variables, whose rules read LevelUllageMode: that read failed,
  // the value counted as read all the same, and its host default (0) went
  // into the data set.
  sim->faults().force_response_command = 172;
  sim->faults().forced_response_code = hart::kResponseNotImplemented;
  Session& s = *session;
  auto r = Upload(s, [](std::string_view, std::size_t, std::size_t, std::string_view) {});
  EXPECT_THAT(r.failures, Contains(Key("LevelUllageMode")));
  EXPECT_EQ(r.data_set.Find("LevelUllageMode"), nullptr);
  // Any name listed as failed must be absent from the data set, and any value in the data set must
  // be known to the session, that is, have come in a reply.
  for (const auto& [name, why] : r.failures) EXPECT_EQ(r.data_set.Find(name), nullptr) << name;
  for (const auto& [name, value] : r.data_set.values) EXPECT_TRUE(s.Known(name)) << name << " came in no reply";
  const auto failure = s.ReadFailure("LevelUllageMode");
  ASSERT_TRUE(failure);
  EXPECT_THAT(*failure, HasSubstr("command 172 transaction 1: response code 64"));
  auto v = s.Describe("LevelUllageMode");
  EXPECT_TRUE(v.value.empty());
  EXPECT_THAT(v.read_failure, HasSubstr("response code 64"));
  // Not tried again in the same connection.
  const auto requests = sim->log().size();
  EXPECT_TRUE(s.Value("LevelUllageMode").empty());
  EXPECT_EQ(sim->log().size(), requests);
  // Nor shown in a menu: the entry says why it has none.
  auto tree = BuildMenuTree(s, "root_menu");
  std::function<const MenuNode*(const MenuNode&)> find = [&](const MenuNode& n) -> const MenuNode* {
    if (n.name == "LevelUllageMode") return &n;
    for (const auto& e : n.entries)
      if (auto* f = find(e)) return f;
    return nullptr;
  };
  // When root_menu does not lead to the variable, nothing about the menu is checked.
  if (const MenuNode* node = find(tree)) {
    EXPECT_FALSE(node->has_value);
    EXPECT_THAT(node->error, HasSubstr("response code 64"));
  }
  // Values the device gave are in the data set.
  EXPECT_NE(r.data_set.Find("tag"), nullptr);
}

}  // namespace
}  // namespace vlk::configurator
