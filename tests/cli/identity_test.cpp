// ddhost against a HART device the description is not for (the generic HART
// 7 device, served over HART-IP from this test or kept in a state file):
// identify names the mismatch, every command that needs the description
// ends with that line, the device sees nothing but universal commands, and
// the universal view serves it; against the Altiro S the universal view
// agrees with identify and get.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hart/ip/server.h"
#include "sim/generic_device.h"
#include "tests/cli/run_program.h"
#include "tests/hartip/process.h"

namespace vlk::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using vlk::testing::Result;
using vlk::testing::Slurp;

// The command numbers the generic device may receive; the first test collects every command number
// in the device's log and fails on any number outside this set.
const std::set<int> kUniversal = {0, 1, 2, 3, 9, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 38, 48};
// The opening of the line ddhost writes when the loaded description does not fit the device; the
// tests expect it right after "error: <command>: " on standard error, and anywhere in identify's
// output.
constexpr const char* kMismatch = "the loaded description is for the Altiro S";

// Each test gets its own folder, which is also HOME and XDG_STATE_HOME for the program, so state
// ddhost keeps under those roots stays in the folder and is removed with it.
class IdentityCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* ddhost = std::getenv("VLK_DDHOST");
    // The test is skipped, not failed, when the variable is missing; dir_ then stays empty, and
    // TearDown checks that before removing anything.
    if (ddhost == nullptr) GTEST_SKIP() << "VLK_DDHOST is not set";
    program_ = ddhost;
    // The process id and the test name keep parallel runs and the tests of one run apart;
    // remove_all then clears anything an earlier run with the same id left behind.
    dir_ = fs::temp_directory_path() / ("ddhost_id_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // EnvironmentWith drops by prefix, so with the "=" in place only HOME and XDG_STATE_HOME
    // themselves are dropped, and the folder paths take their place.
    env_ = vlk::testing::EnvironmentWith({"XDG_STATE_HOME=", "HOME="},
                                         {"XDG_STATE_HOME=" + dir_.string(), "HOME=" + dir_.string()});
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // envp points into the strings of env_, so env_ must not change while the child runs; every run
  // writes its stdout and stderr files in dir_ again, so each Result holds only its own run's
  // output.
  Result Run(std::vector<std::string> args) {
    std::vector<char*> envp;
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    return vlk::testing::RunProgram(program_, std::move(args), envp.data(), dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string program_;
  fs::path dir_;
  std::vector<std::string> env_;
};

// The generic device is served from this process, so after the runs the test can read its state
// and the log of every command it received.
TEST_F(IdentityCheckTest, AnotherDeviceGetsOnlyUniversalCommandsAndEveryDeviceCommandSaysWhy) {
  auto generic = std::make_shared<sim::GenericDevice>();
  hart::ip::ServerOptions options;
  options.port = 0;  // loopback, a free port
  hart::ip::Server server(generic, options);
  server.Start();
  // The address uses the port the started server reports, because option 0 leaves the choice of
  // port to the server.
  const std::string device = "hart-ip://127.0.0.1:" + std::to_string(server.port());
  // download and diff get a real data set file, so their failure comes from the identity check and
  // not from a missing input.
  std::ofstream(Path("set.json")) << R"({"format": "ddhost-dataset/1",
      "device": {"manufacturer_id": 17, "device_type": 31, "device_id": 123456, "device_revision": 1, "tag": "T"},
      "taken": "2026-01-01T00:00:00Z", "values": {"DistanceUnit": 45}})";

  // Each of these commands needs the description; each gets "--device" and the address appended
  // and must end with status 1 and the mismatch line.
  const std::vector<std::vector<std::string>> commands = {
      {"get", "DistanceUnit"},
      {"set", "DistanceUnit=mm"},
      {"menu"},
      {"show", "DistanceUnit"},
      {"run", "ReadTableFromDevice_DipTbl", "--yes"},
      {"upload", "--out", Path("up.json")},
      {"download", "--in", Path("set.json")},
      {"diff", Path("set.json")},
      {"observe", "--count", "1", "--interval", "0"},
  };
  // args is a copy, so appending the device options leaves the list unchanged for the next pass.
  for (auto args : commands) {
    SCOPED_TRACE(args.front());
    const std::string command = args.front();
    args.insert(args.end(), {"--device", device});
    auto r = Run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    // For {"set", "DistanceUnit=mm"} the error must start with "error: set: " followed by
    // kMismatch.
    EXPECT_THAT(r.err, StartsWith("error: " + command + ": " + kMismatch)) << r.err;
    EXPECT_THAT(r.err, HasSubstr("another device"));
  }
  // upload failed on the identity check, so it must not have written its output file.
  EXPECT_FALSE(fs::exists(Path("up.json"))) << "no data set for another device";

  // Unlike the commands above, identify succeeds with status 0 and prints what it read from the
  // device as well as the mismatch.
  auto identify = Run({"identify", "--device", device});
  EXPECT_EQ(identify.status, 0) << identify.err;
  EXPECT_THAT(identify.out, HasSubstr("0x60A5"));
  EXPECT_THAT(identify.out, HasSubstr("0xE2C7 (expanded)"));
  EXPECT_THAT(identify.out, HasSubstr("configuration change counter"));
  EXPECT_THAT(identify.out, HasSubstr("FT-201 cooling water inlet")) << "its texts by the universal commands";
  EXPECT_THAT(identify.out, HasSubstr(kMismatch));
  // With exceptions turned off, malformed output gives a discarded value, which the next line
  // turns into a failure.
  auto json = nlohmann::json::parse(Run({"identify", "--json", "--device", device}).out, nullptr, false);
  ASSERT_FALSE(json.is_discarded());
  EXPECT_EQ(json["device_type"], sim::kGenericDeviceType);
  EXPECT_EQ(json["expanded_device_type"], true);
  EXPECT_EQ(json["description"]["fits"], false);
  EXPECT_EQ(json["tag"], "FT-201");

  // The universal view serves this device without the description; each label and unit below must
  // appear in its output.
  auto universal = Run({"universal", "--device", device});
  EXPECT_EQ(universal.status, 0) << universal.err;
  for (const char* shown : {"primary variable", "Cum/h", "loop current", "percent of range", "device variable 1",
                            "degC", "long tag", "device status", "extended device status"})
    EXPECT_THAT(universal.out, HasSubstr(shown));
  // This write succeeds; the test checks its effect on the device state after the server has
  // stopped.
  auto write = Run({"universal", "set", "descriptor=NORTH INLET", "--device", device});
  EXPECT_EQ(write.status, 0) << write.err;
  // A tag value the check refuses ends with status 2, not 1, and the error names the assignment
  // and then the field.
  auto bad = Run({"universal", "set", "tag=much too long", "--device", device});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, StartsWith("error: universal set tag=much too long: tag: "));

  // The device's state and log are read only after the server has stopped.
  server.Stop();
  EXPECT_EQ(generic->state().descriptor, "NORTH INLET");
  std::set<int> sent;
  // A set keeps each command number once, however often it was sent.
  for (const auto& e : generic->log()) sent.insert(e.command);
  for (int c : sent) EXPECT_TRUE(kUniversal.contains(c)) << "command " << c << " went out";
  // 172 is read_index_parameter in the command catalogue; this check still fails if that number is
  // ever added to kUniversal.
  EXPECT_FALSE(sent.contains(172));
}

// A state file made by "simulate --reset --profile generic" acts as the device for "sim:" runs,
// keeps writes, and can be served over HART-IP by a child ddhost.
TEST_F(IdentityCheckTest, TheGenericProfileKeepsItsStateLikeTheTransmitter) {
  const std::string state = Path("generic.json");
  auto reset = Run({"simulate", "--reset", "--profile", "generic", "--state", state});
  ASSERT_EQ(reset.status, 0) << reset.err;
  EXPECT_THAT(Slurp(state), HasSubstr(R"("profile": "generic")"));
  const std::string device = "sim:" + state;

  auto identify = Run({"identify", "--device", device});
  EXPECT_EQ(identify.status, 0) << identify.err;
  EXPECT_THAT(identify.out, HasSubstr(kMismatch));
  auto upload = Run({"upload", "--device", device});
  EXPECT_EQ(upload.status, 1);
  EXPECT_THAT(upload.err, StartsWith(std::string("error: upload: ") + kMismatch));
  // A failed upload without --out also writes nothing to standard output.
  EXPECT_EQ(upload.out, "");
  auto universal = Run({"universal", "--device", device});
  EXPECT_EQ(universal.status, 0) << universal.err;
  EXPECT_THAT(universal.out, HasSubstr("Cum/h"));
  EXPECT_THAT(universal.out, HasSubstr("loop current"));
  EXPECT_THAT(universal.out, HasSubstr("device status"));
  // A non-ASCII long tag must be stored in the state file as written and then read back over
  // HART-IP.
  ASSERT_EQ(Run({"universal", "set", "long_tag=Kühlwasser", "--device", device}).status, 0);
  EXPECT_THAT(Slurp(state), HasSubstr("Kühlwasser")) << "the write is kept";

  // Served over HART-IP from its state file.
  hart::ip::testing::Child server({program_, "simulate", "--listen", "127.0.0.1:0", "--state", state});
  // The child prints the address it serves on as its first line; the test waits up to 60 seconds
  // for that line's newline.
  ASSERT_TRUE(server.WaitFor("\n", 60s)) << server.err();
  // Only the text before the first newline is used, as the device argument for identify.
  const std::string served = server.out().substr(0, server.out().find('\n'));
  auto remote = Run({"identify", "--device", served});
  EXPECT_EQ(remote.status, 0) << remote.err;
  EXPECT_THAT(remote.out, HasSubstr("Kühlwasser"));

  // An unknown profile ends with status 2, and the state file it names must not be created.
  auto unknown = Run({"simulate", "--reset", "--profile", "pump", "--state", Path("x.json")});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("'pump' is no profile"));
  EXPECT_FALSE(fs::exists(Path("x.json")));
}

// For the transmitter the description fits, and the universal view's JSON must agree with identify
// and get.
TEST_F(IdentityCheckTest, TheTransmitterShowsTheSameUniversalDataAsIdentifyAndGet) {
  const std::string device = "sim:" + Path("altiro.json");
  ASSERT_EQ(Run({"simulate", "--reset", "--device", device}).status, 0);
  auto universal = Run({"universal", "--json", "--device", device});
  ASSERT_EQ(universal.status, 0) << universal.err;
  auto u = nlohmann::json::parse(universal.out, nullptr, false);
  ASSERT_FALSE(u.is_discarded()) << universal.out;
  EXPECT_EQ(u["description_fits"], true);
  // Returns the values of the first part whose command number matches, or a null value when no
  // part does, which makes the comparisons below fail unless the other side is null too.
  auto part = [&](int command) {
    for (const auto& p : u["parts"])
      if (p["command"] == command) return p["values"];
    return nlohmann::json();
  };
  auto id = nlohmann::json::parse(Run({"identify", "--json", "--device", device}).out, nullptr, false);
  ASSERT_FALSE(id.is_discarded());
  // The identity fields must match key by key between the universal view and identify.
  for (const char* key : {"manufacturer_id", "device_type", "device_id", "universal_revision", "device_revision"})
    EXPECT_EQ(u["identity"][key], id[key]) << key;
  EXPECT_EQ(id["description"]["fits"], true);
  // The values of command 13 must give identify's tag, descriptor and date, and those of command
  // 12 its message.
  EXPECT_EQ(part(13)["tag"], id["tag"]);
  EXPECT_EQ(part(13)["descriptor"], id["descriptor"]);
  EXPECT_EQ(part(13)["date"], id["date"]);
  EXPECT_EQ(part(12)["message"], id["message"]);

  // get answers with an array in the order the names were given: index 0 is final_assembly_number,
  // 1 MeasuredValue, 2 CurrentOutput.
  auto get = nlohmann::json::parse(
      Run({"get", "final_assembly_number", "MeasuredValue", "CurrentOutput", "--json", "--device", device}).out,
      nullptr, false);
  ASSERT_TRUE(get.is_array());
  EXPECT_EQ(part(16)["final_assembly_number"], get[0]["value"]);
  // EXPECT_FLOAT_EQ compares the two as floats within 4 units in the last place, so small rounding
  // differences between the two paths still pass.
  EXPECT_FLOAT_EQ(part(1)["value"].get<double>(), get[1]["value"].get<double>());
  EXPECT_FLOAT_EQ(part(2)["loop_current_mA"].get<double>(), get[2]["value"].get<double>());
  // For command 48 the test checks only that the universal view has it.
  EXPECT_TRUE(part(48).is_object()) << "the status";
}

}  // namespace
}  // namespace vlk::cli
