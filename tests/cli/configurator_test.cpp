// ddhost as a configurator, end to end: the built program run as a user
// would, against simulated transmitters whose state files live in a folder
// of the test (XDG_STATE_HOME and HOME point there, never at the user's).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/run_program.h"

#include "tests/hartip/process.h"

// Declared for the report test, which runs pdftotext and pdftoppm with the test process's own
// environment rather than env_.
extern char** environ;

namespace vlk::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

using vlk::testing::Lines;
using vlk::testing::Result;
using vlk::testing::Slurp;

// Fixture that runs the built ddhost as a separate process. Each test gets a fresh folder under
// the system temp folder with state and home subfolders, and Run starts the program there with an
// environment that sends its files into that folder.
class ConfiguratorTest : public ::testing::Test {
 protected:
  // A test is skipped, not failed, when VLK_DDHOST names no program. dir_ then stays empty, which
  // TearDown relies on.
  void SetUp() override {
    const char* ddhost = std::getenv("VLK_DDHOST");
    if (ddhost == nullptr) GTEST_SKIP() << "VLK_DDHOST is not set";
    program_ = ddhost;
    // The process id and the test's name keep concurrent test processes and successive tests from
    // sharing a folder. remove_all first clears whatever an earlier run under the same name left.
    dir_ = fs::temp_directory_path() / ("ddhost_cfg_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "state");
    fs::create_directories(dir_ / "home");
    // The second list points XDG_STATE_HOME and HOME into the test folder. The default
    // transmitter's state, its lock and its history therefore land under dir_, and the first
    // session test checks that home stays empty.
    env_ = vlk::testing::EnvironmentWith(
        {"XDG_STATE_HOME=", "HOME=", "NO_COLOR="},
        {"XDG_STATE_HOME=" + (dir_ / "state").string(), "HOME=" + (dir_ / "home").string()});
  }
  // Removes the whole folder, state files and history included, so no test sees another test's
  // transmitter.
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs ddhost with `args`, standard input from `input`.
  Result Run(std::vector<std::string> args, const std::string& input = {}) {
    // envp points into the strings env_ owns and ends in a null pointer, the layout a process
    // environment needs. The pointers stay valid for the call because env_ is not changed
    // meanwhile.
    std::vector<char*> envp;
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    // dir_ is the working folder, so files a command writes under a relative name go into the test
    // folder.
    return vlk::testing::RunProgram(program_, std::move(args), envp.data(), dir_, input);
  }

  // The default simulated transmitter's state file.
  fs::path StateFile() const { return dir_ / "state" / "ddhost" / "sim.json"; }
  // Files that a test writes or hands to ddhost, all inside the test folder.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Parsed without exceptions: text that is not JSON fails the expectation with the text shown,
  // and the discarded value is returned, so the test goes on instead of aborting.
  nlohmann::json Json(const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << text;
    return j;
  }

  std::string program_;
  fs::path dir_;
  // Entries of the form NAME=value; Run passes pointers into these strings.
  std::vector<std::string> env_;
};

// The README's first session: upload, unlock, change the unit, both table
// transfers, a new transmitter from the data set, and the differences.
TEST_F(ConfiguratorTest, TheFirstSessionOfTheReadme) {
  // A reset writes the factory state to the default state file, which later commands without
  // --device use.
  auto reset = Run({"simulate", "--reset"});
  ASSERT_EQ(reset.status, 0) << reset.err;
  EXPECT_TRUE(fs::exists(StateFile()));

  auto identify = Run({"identify"});
  ASSERT_EQ(identify.status, 0) << identify.err;
  // The identity of the factory state is compared whole, so any change in labels, order or
  // alignment shows up.
  EXPECT_EQ(identify.out,
            "Manufacturer         Vorlant (0x11)\n"
            "Model                KLV32x (0x1F)\n"
            "Dev id               123456 (0x01E240)\n"
            "Universal rev        5\n"
            "Fld dev rev          1\n"
            "Software rev         1\n"
            "Hardware rev         1\n"
            "physical signalling  Bell 202 current\n"
            "flags                none\n"
            "request preambles    5\n"
            "tag no.              LT-101\n"
            "Descriptor           TANK 1 LEVEL\n"
            "Message              SIMULATED TRANSMITTER\n"
            "Date                 2024-01-15\n");

  auto upload = Run({"upload", "--out", Path("saved.json")});
  ASSERT_EQ(upload.status, 0) << upload.err;
  EXPECT_THAT(upload.out, HasSubstr("values read from sim"));
  // The saved set records DistanceUnit by its code, 45 for m as in the unit table, and leaves out
  // OperationCode, so an access code never reaches a data set.
  auto saved = Json(Slurp(Path("saved.json")));
  EXPECT_EQ(saved["format"], "ddhost-dataset/1");
  EXPECT_EQ(saved["values"]["DistanceUnit"], 45);
  EXPECT_FALSE(saved["values"].contains("OperationCode"));

  const std::string before = Slurp(StateFile());
  // Exit 1, not 2: the command line is correct, but the device's lock refuses the write.
  auto locked = Run({"set", "DistanceUnit=mm"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_THAT(locked.err,
              StartsWith("error: set DistanceUnit=mm: distance unit (DistanceUnit): locked: the user level"));
  EXPECT_EQ(Slurp(StateFile()), before) << "a refused write leaves the device as it was";

  // Unlocking is an ordinary write of OperationCode. Its output reports the change of lock level,
  // and the code itself must appear on neither output stream.
  auto unlock = Run({"set", "OperationCode=347"});
  ASSERT_EQ(unlock.status, 0) << unlock.err;
  EXPECT_THAT(unlock.out, StartsWith("unlock parameter (OperationCode): locked -> user level\n"));
  EXPECT_THAT(unlock.out + unlock.err, Not(HasSubstr("347")));
  auto unit = Run({"set", "DistanceUnit=mm"});
  ASSERT_EQ(unit.status, 0) << unit.err;
  // Changing the unit makes the program read again the 20 values whose display depends on it.
  EXPECT_THAT(unit.out, StartsWith("distance unit (DistanceUnit): m -> mm\n  read again: 20 values\n"));

  // Both table reads run as methods of the description and must end without being aborted.
  for (const char* method : {"ReadTableFromDevice_StdLin", "ReadTableFromDevice_DipTbl"}) {
    SCOPED_TRACE(method);
    auto run = Run({"run", method});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, StartsWith(std::string(method) + ": done\n"));
  }

  // A new path makes a new transmitter in the factory state. The saved set also came from the
  // factory state, so the download finds nothing to write.
  auto download = Run({"download", "--in", Path("saved.json"), "--device", "sim:" + Path("new.json"), "--yes"});
  ASSERT_EQ(download.status, 0) << download.err;
  EXPECT_THAT(download.out, HasSubstr("nothing to write: the device holds every value")) << "both are new";
  auto same = Run({"diff", Path("saved.json"), "--device", "sim:" + Path("new.json")});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "no differences\n");

  // Against the default transmitter, now in mm, the same set differs. Exit 1 marks differences,
  // and the saved 10 m of EmptyCalibration sits beside the device's 10000.000 mm.
  auto changed = Run({"diff", Path("saved.json")});
  EXPECT_EQ(changed.status, 1) << changed.err;
  // The unit, and the lengths of the set that the device now shows in mm.
  auto lines = Lines(changed.out);
  // A header and four rows; only the header, the unit row and the calibration row are inspected.
  ASSERT_EQ(lines.size(), 5u) << changed.out;
  EXPECT_THAT(lines[0], StartsWith("value"));
  EXPECT_THAT(lines[1], StartsWith("distance unit   m"));
  EXPECT_THAT(lines[1], HasSubstr("mm"));
  EXPECT_THAT(lines[1], Not(HasSubstr("DistanceUnit"))) << "rows by label; names only in --json";
  EXPECT_THAT(lines[3], StartsWith("empty calibr."));
  EXPECT_THAT(lines[3], HasSubstr("10000.000"));

  // Everything went to the state folder the environment names.
  EXPECT_TRUE(fs::is_empty(dir_ / "home"));
}

TEST_F(ConfiguratorTest, TheSimulatedTransmitterKeepsItsStateBetweenCommands) {
  // The service-level code. The unlock state is kept in the state file, so the next process still
  // sees it.
  ASSERT_EQ(Run({"set", "OperationCode=582"}).status, 0);
  auto get = Run({"get", "OperationCode", "--json"});
  ASSERT_EQ(get.status, 0) << get.err;
  auto j = Json(get.out);
  // get names the level reached, but the --json value stays null, so the code never reappears.
  EXPECT_EQ(j[0]["text"], "service level");
  EXPECT_TRUE(j[0]["value"].is_null()) << "access codes are not printed";
  // Another path is another transmitter, new in its factory state.
  auto other = Run({"get", "OperationCode", "--device", "sim:" + Path("other.json")});
  // Created on first use, this device shows the factory lock although the default one is unlocked.
  EXPECT_THAT(other.out, HasSubstr("locked"));
  EXPECT_TRUE(fs::exists(Path("other.json")));
  // The state file holds the code: the user's only.
  EXPECT_EQ(fs::status(StateFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // A reset drops the unlock too, so the default transmitter is locked again.
  ASSERT_EQ(Run({"simulate", "--reset"}).status, 0);
  EXPECT_THAT(Run({"get", "OperationCode"}).out, HasSubstr("locked"));
  ASSERT_EQ(Run({"simulate", "--reset", "--device", "sim:" + Path("other.json")}).status, 0);
}

// Nothing of a refused command reaches the device: its state file stays as
// it was, byte for byte.
TEST_F(ConfiguratorTest, RefusedCommandsLeaveTheDeviceAsItWas) {
  // identify runs first so that the default state file exists before the first snapshot is taken.
  ASSERT_EQ(Run({"identify"}).status, 0);
  // The set uploaded to standard output is the base from which every bad data set below is made.
  nlohmann::json ds = Json(Run({"upload"}).out);
  // Copies the base set, overrides the given values and writes the result into the test folder.
  // The files are written while cases is built, before any command runs.
  auto write = [&](const std::string& name, const nlohmann::json& values) {
    auto copy = ds;
    for (auto& [k, v] : values.items()) copy["values"][k] = v;
    std::ofstream(Path(name)) << copy.dump(2);
    return Path(name);
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Exit 1 where the device's state refuses a well-formed request (locked, read-only); exit 2
  // where the request itself is wrong (unknown entry or name, value out of range, text too long,
  // bad syntax, wrong type). The final case downloads the unchanged set and must succeed; its
  // empty expected text matches any output.
  const Case cases[] = {
      {{"set", "DistanceUnit=mm"}, 1, "locked: the user level is needed"},
      {{"set", "OperationCode=347", "DistanceUnit=km"}, 2, "'km' is no entry: choose one of m (45), ft (44)"},
      {{"set", "OperationCode=347", "EmptyCalibration=25"}, 2, "25 is above the range 0 to 20"},
      {{"set", "OperationCode=347", "tag=much too long"}, 2, "at most 8 fit"},
      {{"set", "NoSuchVariable=1"}, 2, "no variable of the device has this name"},
      {{"set", "DistanceUnit"}, 2, "expected NAME=VALUE"},
      {{"set", "MeasuredLevel=1"}, 1, "read-only"},
      {{"download", "--in", write("range.json", {{"EmptyCalibration", 99.0}})}, 2, "99 is above the range 0 to 20"},
      {{"download", "--in", write("entry.json", {{"DistanceUnit", 27}})}, 2, "27 is no entry"},
      {{"download", "--in", write("unknown.json", {{"NoSuchVariable", 1}})}, 2, "no variable of the device"},
      {{"download", "--in", write("type.json", {{"EmptyCalibration", "ten"}})}, 2, "a number is needed"},
      {{"download", "--in", write("device.json", {})}, 0, ""},
  };
  // The last data set, once more with another device type.
  {
    // The download reports device_type 32 in hex, as 0x20, when it refuses this set.
    auto copy = ds;
    copy["device"]["device_type"] = 32;
    std::ofstream(Path("other_type.json")) << copy.dump(2);
  }
  // Each case takes its own snapshot, but only failing cases are compared with it, since a
  // successful command may change the file.
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const std::string before = Slurp(StateFile());
    auto r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    if (c.status != 0) {
      EXPECT_THAT(r.err, StartsWith("error: "));
      EXPECT_EQ(Slurp(StateFile()), before);
    }
  }
  const std::string before = Slurp(StateFile());
  auto other = Run({"download", "--in", Path("other_type.json")});
  EXPECT_EQ(other.status, 2);
  EXPECT_THAT(other.err, HasSubstr("device type 0x20"));
  EXPECT_EQ(Slurp(StateFile()), before);
  // A data set the device is not even opened for leaves no state behind.
  auto fresh = Run({"download", "--in", Path("unknown.json"), "--device", "sim:" + Path("never.json")});
  EXPECT_EQ(fresh.status, 2);
  EXPECT_FALSE(fs::exists(Path("never.json")));
}

TEST_F(ConfiguratorTest, TheMenuTreeShowsWhatTheComponentDescribes) {
  // The whole online tree is printed, indented by depth. A parameter's line holds its label,
  // value, name and lock state.
  auto menu = Run({"menu"});
  ASSERT_EQ(menu.status, 0) << menu.err;
  EXPECT_THAT(
      menu.out,
      StartsWith("Online  root_menu\n  MATRIX GROUP SEL.  matrix_parameters\n    basic setup  basic_setup_1_MENU\n"));
  EXPECT_THAT(menu.out, HasSubstr("distance unit    m         DistanceUnit           locked: user level"));
  EXPECT_THAT(menu.out, HasSubstr("empty calibr.     10.000 m"));
  EXPECT_THAT(menu.out, HasSubstr("CurOutputOnAlarm"));
  EXPECT_THAT(menu.out, Not(HasSubstr("OutputOnAlarmValue"))) << "not valid while the alarm output is not set";
  EXPECT_THAT(menu.out, Not(HasSubstr("    service  service_1_MENU\n"))) << "the service menu only at service level";
  // Run captures output through pipes, so no terminal colour escapes may appear.
  EXPECT_THAT(menu.out, Not(HasSubstr("\033"))) << "plain when piped";

  auto device_data = Run({"menu", "device_data"});
  ASSERT_EQ(device_data.status, 0) << device_data.err;
  // The device_data menu is compared in full; read-only items show read-only where others show the
  // lock they wait for.
  EXPECT_EQ(device_data.out,
            "DEVICE DATA  device_data\n"
            "  tag no.        LT-101                 tag                   locked: user level\n"
            "  Descriptor     TANK 1 LEVEL           descriptor            locked: user level\n"
            "  Message        SIMULATED TRANSMITTER  message               locked: user level\n"
            "  Date           2024-01-15             date                  locked: user level\n"
            "  Dev id         123456                 device_id             read-only\n"
            "  Write protect  No                     write_protect         read-only\n"
            "  Universal rev  5                      universal_revision    read-only\n"
            "  Fld dev rev    1                      transmitter_revision  read-only\n"
            "  Software rev   1                      software_revision     read-only\n"
            "  Hardware rev   1                      hardware_revision     read-only\n");

  auto diagnosis = Run({"menu", "menu_Diagnosis"});
  EXPECT_THAT(diagnosis.out, HasSubstr("method: ddhost run __VLK__ResetCCFMethod"));
  // --lang de switches labels to the description's German texts.
  auto german = Run({"menu", "--lang", "de"});
  EXPECT_THAT(german.out, HasSubstr("Längeneinheit"));
  // The --json tree nests entries, and each parameter carries the level needed to write it.
  auto json = Json(Run({"menu", "--json"}).out);
  EXPECT_EQ(json["name"], "root_menu");
  EXPECT_EQ(json["entries"][0]["entries"][0]["name"], "basic_setup_1_MENU");
  EXPECT_EQ(json["entries"][0]["entries"][0]["entries"][0]["unlock_level"], "user");

  // Unlocked at service level: the service menus, no lock marks on the
  // user's parameters.
  ASSERT_EQ(Run({"set", "OperationCode=582"}).status, 0);
  auto service = Run({"menu"});
  EXPECT_THAT(service.out, HasSubstr("    service  service_1_MENU\n"));
  // The line ends right after the name: at service level the lock column of a user parameter is
  // empty.
  EXPECT_THAT(service.out, HasSubstr("distance unit    m         DistanceUnit\n"));

  // Offline, from a data set, and without one.
  ASSERT_EQ(Run({"upload", "--out", Path("saved.json")}).status, 0);
  // --offline draws the offline tree, filled from the data set's values.
  auto offline = Run({"menu", "--offline", "--dataset", Path("saved.json")});
  ASSERT_EQ(offline.status, 0) << offline.err;
  EXPECT_THAT(offline.out, StartsWith("menu_Print_Offline\n"));
  EXPECT_THAT(offline.out, HasSubstr("10.000 m"));
  auto bare = Run({"menu", "--offline"});
  // Without a data set the offline tree has no values and shows a dash.
  EXPECT_THAT(bare.out, HasSubstr("empty calibr.     -"));
  // An unknown menu name is an input error, exit 2.
  EXPECT_EQ(Run({"menu", "NoSuchMenu"}).status, 2);
}

// What a person needs first; how the description and the device handle it
// with --details.
TEST_F(ConfiguratorTest, ShowSaysWhatAnItemIs) {
  auto show = Run({"show", "DistanceUnit"});
  ASSERT_EQ(show.status, 0) << show.err;
  // The plain form has value, entries with their codes, whether a write would be accepted now
  // (with the way to unlock) and the menu path.
  EXPECT_EQ(show.out,
            "distance unit  DistanceUnit\n"
            "  value    m\n"
            "  entries  m (45), ft (44), mm (49), inch (47)\n"
            "  write    no: locked: the user level is needed (unlock: ddhost set OperationCode=CODE)\n"
            "  menu     MATRIX GROUP SEL. › system parameters › distance unit\n");
  auto details = Run({"show", "DistanceUnit", "--details"});
  ASSERT_EQ(details.status, 0) << details.err;
  EXPECT_THAT(details.out, StartsWith("distance unit  DistanceUnit\n  value         m\n"));
  // --details adds the type, the post-edit actions, the command transaction that reads the value,
  // the refresh relation and how many variables take it as their unit.
  for (const char* line :
       {"  type          enumerated, 1 byte\n",
        "  post-edit     post_edit_DistanceUnit, m_CopyDeviceToLocal_DistanceUnit, give_update_notice "
        "(Edit Notice)\n",
        "                172 read_index_parameter transaction 1: reply, with variable_array_index = 25\n",
        "  refreshes     DistanceUnit_refresh (20 variables)\n", "  unit of       26 variables\n"})
    EXPECT_THAT(details.out, HasSubstr(line));
  // The range is shown in the current unit with three decimals.
  EXPECT_THAT(Run({"show", "EmptyCalibration"}).out, HasSubstr("  range  0.000 to 20.000 m\n"));
  // JSON gives the range limit as a number, with the unit symbol and the unlock level as separate
  // fields.
  auto json = Json(Run({"show", "EmptyCalibration", "--json"}).out);
  EXPECT_EQ(json["max"], 20.0);
  EXPECT_EQ(json["unit"], "m");
  EXPECT_EQ(json["unlock_level"], "user");
  auto method = Run({"show", "ReadTableFromDevice_StdLin"});
  // The second output row names the item's kind, padded with spaces.
  EXPECT_THAT(Lines(method.out).at(1), ::testing::MatchesRegex("  kind +method"));
  EXPECT_THAT(Run({"show", "menu_Lock"}).out, HasSubstr("menu of 3 entries"));
  EXPECT_THAT(Run({"show", "read_unique_identifier"}).out, HasSubstr("  number"));
  auto none = Run({"show", "NoSuchItem"});
  EXPECT_EQ(none.status, 2);
  // The whole error text is compared, trailing newline included.
  EXPECT_EQ(none.err, "error: show NoSuchItem: no item of the device has this name\n");
}

TEST_F(ConfiguratorTest, RunShowsPromptsAndTheSavedValues) {
  // --no answers every prompt with no. The prompt still reaches standard error, and the declined
  // method counts as aborted, exit 1.
  auto no = Run({"run", "Restart_Device", "--no"});
  EXPECT_EQ(no.status, 1);
  EXPECT_THAT(no.err, HasSubstr("Device will be restarted"));
  EXPECT_THAT(no.err, HasSubstr("error: run Restart_Device: the method aborted"));
  // Answered on standard input; no answer cancels.
  EXPECT_EQ(Run({"run", "Reset_Config_changed_Flag"}, "y\n").status, 0);
  // Without --yes or --no the answer is read from standard input. n declines, and so does empty
  // input, as the next call shows.
  EXPECT_EQ(Run({"run", "Reset_Config_changed_Flag"}, "n\n").status, 1);
  EXPECT_EQ(Run({"run", "Reset_Config_changed_Flag"}).status, 1);

  auto table = Run({"run", "ReadTableFromDevice_StdLin", "--json"});
  ASSERT_EQ(table.status, 0) << table.err;
  auto j = Json(table.out);
  EXPECT_EQ(j["aborted"], false);
  bool point = false;
  // XValue31_StdLin is the x of the 32nd point counted from 0, so the last point is among the
  // saved values.
  for (const auto& s : j["saved"]) point = point || s["name"] == "XValue31_StdLin";
  EXPECT_TRUE(point);
  // Standard error is a pipe here, so no progress bar is drawn.
  EXPECT_EQ(table.err, "") << "no progress bar off a terminal";

  // A method the state does not offer, and one that is not there.
  ASSERT_EQ(Run({"set", "OperationCode=347"}).status, 0);
  // At user level this method exists but its condition is not met: exit 1, with the condition and
  // the current level. An unknown method is exit 2.
  auto invalid = Run({"run", "__VLK__ResetCCFMethod"});
  EXPECT_EQ(invalid.status, 1);
  EXPECT_THAT(invalid.err, HasSubstr("is not available now: only while the device is locked (now: user level)"));
  EXPECT_EQ(Run({"run", "NoSuchMethod"}).status, 2);
}

// The simulated transmitter measures: lengths in the unit chosen, the loop
// current by the output mode, errors from what the scenario does.
TEST_F(ConfiguratorTest, TheSimulatedTransmitterMeasures) {
  ASSERT_EQ(Run({"set", "OperationCode=347"}).status, 0);
  auto ft = Run({"set", "DistanceUnit=ft"});
  ASSERT_EQ(ft.status, 0) << ft.err;
  auto lengths = Run({"get", "EmptyCalibration", "AbsMaxMessDist"});
  // The stored metres appear in the new unit: 10 m / 0.3048 = 32.808 ft for EmptyCalibration and
  // 20 m / 0.3048 = 65.617 ft for AbsMaxMessDist.
  EXPECT_THAT(lengths.out, HasSubstr("32.808 ft"));
  EXPECT_THAT(lengths.out, HasSubstr("65.617 ft"));
  // 33 ft is 10.058 m. The device refuses it with its own message, exit 1.
  auto full = Run({"set", "FullCalibration=33"});
  EXPECT_EQ(full.status, 1);
  EXPECT_THAT(full.err, HasSubstr("Value was too high"));

  ASSERT_EQ(Run({"set", "CurrentOutputMode=curr.turn down", "Co4mAValue=1", "Co20mAValue=9"}).status, 0);
  auto steady = Run({"simulate", "--scenario", "steady", "--level", "5"});
  ASSERT_EQ(steady.status, 0) << steady.err;
  EXPECT_THAT(steady.out, HasSubstr("scenario steady at 5 m"));
  // 5 lies halfway between the 4 mA value 1 and the 20 mA value 9, so the turn-down output is
  // halfway from 4 to 20 mA: 12.00 mA.
  EXPECT_THAT(Run({"get", "CurrentOutput"}).out, HasSubstr("12.00 mA"));

  ASSERT_EQ(Run({"simulate", "--scenario", "lost-echo"}).status, 0);
  // Right after the scenario changes no error is present; the lost echo becomes an error only
  // after time passes on the transmitter's clock.
  EXPECT_THAT(Run({"get", "ActualError"}).out, HasSubstr("present error  0"));
  // --advance moves the transmitter's own clock by 90 s.
  auto later = Run({"simulate", "--advance", "90"});
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_THAT(later.out, HasSubstr("at 90.0 s on its clock"));
  auto error = Run({"get", "ActualError", "xmtr_specific_status_1", "CurrentOutput"});
  EXPECT_THAT(error.out, HasSubstr("present error   E641 no usable echo"));
  EXPECT_THAT(error.out, HasSubstr("Status group 2  E641"));
  // With E641 present the loop current goes to 22.00 mA.
  EXPECT_THAT(error.out, HasSubstr("22.00 mA"));

  // A level profile from a file.
  std::ofstream(Path("fill.csv")) << "time,level\n0,1\n10,2\n";
  // The profile is time in seconds and level in metres: 1 m at 0 s rising to 2 m at 10 s. The
  // command loads it and moves the clock 60 s in one run.
  ASSERT_EQ(Run({"simulate", "--scenario", Path("fill.csv"), "--advance", "60"}).status, 0);
  // 60 s is past the profile's last point, so the level holds at 2 m, shown as 2 / 0.3048 = 6.562
  // ft.
  EXPECT_THAT(Run({"get", "MeasuredLevel"}).out, HasSubstr("6.562 ft"));
  std::ofstream(Path("bad.csv")) << "0,1\n0,2\n";
  auto bad = Run({"simulate", "--scenario", Path("bad.csv")});
  EXPECT_EQ(bad.status, 2);
  // Times must rise strictly. The first row counts as data, not as a header, so the second row's 0
  // is refused.
  EXPECT_THAT(bad.err, HasSubstr("bad.csv: line 2: the time 0 does not come after"));
}

TEST_F(ConfiguratorTest, ObserveEndsAfterItsCount) {
  // --interval 0 samples without pausing, and --json prints one JSON object per line, one per
  // sample.
  auto now = Run({"observe", "--count", "3", "--interval", "0", "--json"});
  ASSERT_EQ(now.status, 0) << now.err;
  auto lines = Lines(now.out);
  ASSERT_EQ(lines.size(), 3u);
  // With an interval of 0 even the third sample reports time 0.0.
  EXPECT_EQ(Json(lines[2])["time"], 0.0);

  auto plain = Run({"observe", "--count", "2", "--interval", "0"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_THAT(plain.out, HasSubstr("observe  t = 0.0 s, sample 2\n  measured value"));
  // Beside each sparkline the lowest and highest reading, in the value's format.
  EXPECT_THAT(plain.out, ::testing::ContainsRegex("measured level +4\\.000 m +[^ ]+ +min 4\\.000  max 4\\.000\n"));
}

TEST_F(ConfiguratorTest, UploadAndDiffOutputs) {
  // Without --out the data set goes to standard output and the summary to standard error, so the
  // output can be redirected into a file.
  auto to_stdout = Run({"upload"});
  ASSERT_EQ(to_stdout.status, 0);
  EXPECT_EQ(Json(to_stdout.out)["format"], "ddhost-dataset/1");
  EXPECT_THAT(to_stdout.err, HasSubstr("values read from sim"));
  std::ofstream(Path("a.json")) << to_stdout.out;
  // With --out, --json prints a summary instead: how many values were written and which names were
  // withheld.
  auto summary = Json(Run({"upload", "--out", Path("b.json"), "--json"}).out);
  EXPECT_GT(summary["values"].get<int>(), 300);
  EXPECT_EQ(summary["withheld"][0], "OperationCode");

  // Two uploads of an unchanged device are equal for diff: exit 0.
  EXPECT_EQ(Run({"diff", Path("a.json"), Path("b.json")}).status, 0);
  auto changed = Json(Slurp(Path("b.json")));
  // One value is changed in a copy; diff between the two files reports that name first, exit 1.
  changed["values"]["OutputDamping"] = 9.5;
  std::ofstream(Path("c.json")) << changed.dump();
  auto one = Run({"diff", Path("a.json"), Path("c.json"), "--json"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(Json(one.out)["differences"][0]["name"], "OutputDamping");
  // A missing or malformed file is an input error, exit 2.
  EXPECT_EQ(Run({"diff", Path("missing.json")}).status, 2);
  std::ofstream(Path("bad.json")) << "{ not json";
  auto bad = Run({"diff", Path("bad.json")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, StartsWith("error: diff " + Path("bad.json") + ": file: no JSON"));
}

// The device's status at a glance: "device OK" for a transmitter in its
// factory state, the set bits by kind when it reports some; exit status 1
// for an alarm or an error. The host's own status display says the same.
TEST_F(ConfiguratorTest, StatusAtAGlance) {
  // A state file of its own, edited directly further on.
  const std::string device = "sim:" + Path("status.json");
  auto ok = Run({"status", "--device", device});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_THAT(ok.out, StartsWith("status          device OK\nmeasured value  "));
  // A freshly made transmitter reports a cold start, shown as a note rather than as a fault.
  EXPECT_THAT(ok.out, HasSubstr("notes           A reset or self test")) << "the cold start, reported once";
  EXPECT_EQ(Json(Run({"status", "--device", device, "--json"}).out)["ok"], true);

  // Faults the transmitter reports: a sensor alarm, then a table warning.
  auto inject = [&](std::vector<int> groups) {
    // Overwrites the four status bytes in the state file between commands; the next command loads
    // the edited file.
    auto j = Json(Slurp(Path("status.json")));
    j["xmtr_status"] = groups;
    std::ofstream(Path("status.json")) << j.dump();
  };
  // Byte 1 bit 0x08 is expected to read as the sensor alarm A231 and byte 3 bit 0x01 as the
  // linearisation warning W611. The one error counted comes from the alarm current.
  inject({0, 0x08, 0, 0x01});
  auto alarm = Run({"status", "--device", device});
  EXPECT_EQ(alarm.status, 1);
  EXPECT_THAT(alarm.out, StartsWith("status          1 alarm, 1 error, 1 warning\n"));
  EXPECT_THAT(alarm.out, HasSubstr("alarms          A231  sensor 1 defect check connection\n"));
  EXPECT_THAT(alarm.out, HasSubstr("errors          Field device has malfunctioned")) << "the alarm current";
  EXPECT_THAT(alarm.out, HasSubstr("warnings        W611  less than 2 linearisation points for channel 1\n"));
  EXPECT_THAT(alarm.out, HasSubstr("notes           Field device has more status available\n"));
  // The description's status display menu must print exactly what status prints.
  EXPECT_EQ(Run({"menu", "__VLK__status_display", "--device", device}).out, alarm.out);
  auto json = Json(Run({"status", "--device", device, "--json"}).out);
  EXPECT_EQ(json["alarms"][0]["code"], "A231");
  EXPECT_EQ(json["failed"], true);
  // German labels and plural forms come from --lang de.
  EXPECT_THAT(Run({"status", "--device", device, "--lang", "de"}).out,
              StartsWith("Status     1 Alarm, 1 Fehler, 1 Warnung\n"));
  // Only the warning is left, so the status is no longer a failure.
  inject({0, 0, 0, 0x01});
  auto warning = Run({"status", "--device", device});
  EXPECT_EQ(warning.status, 0) << "a warning alone is no failure";
  EXPECT_THAT(warning.out, StartsWith("status          1 warning\n"));
}

// Finding by what a person remembers, and names suggested for a mistyped one.
TEST_F(ConfiguratorTest, FindAndDidYouMean) {
  // The words are matched against labels. The first hit shows label, value, kind, menu path and
  // name.
  auto find = Run({"find", "empty", "calibr"});
  ASSERT_EQ(find.status, 0) << find.err;
  EXPECT_EQ(Lines(find.out).at(0),
            "empty calibr.  10.000 m  parameter  MATRIX GROUP SEL. › basic setup › empty calibr.  EmptyCalibration");
  // A German label finds the same variable, together with the menu it lives in.
  auto json = Json(Run({"find", "Längeneinheit", "--json"}).out);
  EXPECT_EQ(json[0]["name"], "DistanceUnit");
  EXPECT_EQ(json[0]["menu"], "system_parameter_1_MENU");
  auto none = Run({"find", "zzqqxx"});
  // No hit is exit 1, not 2: the search itself was valid.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "nothing found for “zzqqxx”\n");

  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Misspelled or mis-cased names give exit 2 with a suggestion in every command. For get the
  // suggestion also carries the label.
  const Case cases[] = {
      {{"get", "damping"},
       "error: get damping: no variable of the device has this name; did you mean OutputDamping (output damping)?"},
      {{"set", "DistanceUnt=mm"},
       "error: set DistanceUnt=mm: no variable of the device has this name; did you mean DistanceUnit"},
      {{"run", "Restart_Devcie"},
       "error: run Restart_Devcie: no method of the device has this name; did you mean Restart_Device"},
      {{"menu", "device_dta"}, "error: menu device_dta: no menu of the device has this name; did you mean device_data"},
      {{"show", "emptycalibration"},
       "error: show emptycalibration: no item of the device has this name; did you mean EmptyCalibration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, StartsWith(c.says));
  }
}

// A code that opens nothing is said to have unlocked nothing (exit 1),
// without the code; the writes after it are not made.
TEST_F(ConfiguratorTest, AWrongAccessCodeSaysItDidNotUnlock) {
  auto wrong = Run({"set", "OperationCode=123", "tag=NEW"});
  EXPECT_EQ(wrong.status, 1);
  // The batch stops at the access code, so tag=NEW is never written, as the get below confirms.
  EXPECT_EQ(wrong.err, "error: set OperationCode: the access code did not unlock the device; it stays locked\n");
  EXPECT_THAT(wrong.out + wrong.err, Not(HasSubstr("123")));
  EXPECT_THAT(Run({"get", "tag"}).out, HasSubstr("LT-101"));
  EXPECT_EQ(Run({"set", "OperationCode=347"}).status, 0);
  EXPECT_EQ(Run({"set", "OperationCode=0"}).status, 0) << "locking is no failure";
}

// Every method with its label, and when it cannot run, the condition.
TEST_F(ConfiguratorTest, MethodsSayWhetherTheyCanRunNow) {
  // Returns a null JSON value for a missing name, so the comparisons below fail instead of
  // throwing.
  auto find = [](const nlohmann::json& list, const std::string& name) {
    for (const auto& m : list)
      if (m["name"] == name) return m;
    return nlohmann::json();
  };
  auto locked = Json(Run({"methods", "--json"}).out);
  // All 50 methods are listed, whether or not they can run now.
  EXPECT_EQ(locked.size(), 50u);
  // The clear-flag method is available while the device is locked, and not at user level.
  EXPECT_EQ(find(locked, "__VLK__ResetCCFMethod")["available"], true);
  EXPECT_EQ(find(locked, "Restart_Device")["label"], "Restart Device");
  ASSERT_EQ(Run({"set", "OperationCode=347"}).status, 0);
  auto user = Run({"methods"});
  ASSERT_EQ(user.status, 0) << user.err;
  EXPECT_THAT(user.out,
              ::testing::ContainsRegex(
                  "Clear Configuration Changed Flag +__VLK__ResetCCFMethod +not available now: only while the "
                  "device is locked \\(now: user level\\) +diagnostics › Clear Configuration Changed Flag"));
}

// A table read prints the table in two columns headed by the axes and their
// units, not every point variable on a line of its own.
TEST_F(ConfiguratorTest, ATableReadPrintsATable) {
  // The factory device is locked; the table read runs after unlocking.
  ASSERT_EQ(Run({"set", "OperationCode=347"}).status, 0);
  // Three points in the device's dip table.
  auto j = Json(Slurp(StateFile()));
  // Points (0, 0), (1.5, 2) and (3, 4), the rest (0, 0). The state file holds metres and
  // DistanceUnit is still m, so the printout shows the same numbers.
  for (int k = 0; k < 32; ++k) j["dip_table"][k] = k < 3 ? nlohmann::json{k * 1.5, k * 2.0} : nlohmann::json{0.0, 0.0};
  std::ofstream(StateFile()) << j.dump();
  auto run = Run({"run", "ReadTableFromDevice_DipTbl"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The zero first point is still printed as point 1. The run of zero points after the last
  // non-zero one collapses into one line.
  EXPECT_THAT(run.out, HasSubstr("  dip table:\n"
                                 "    #  uncorr meas val. (m)  dip value (m)\n"
                                 "    1  0.000                 0.000\n"
                                 "    2  1.500                 2.000\n"
                                 "    3  3.000                 4.000\n"
                                 "    points 4 to 32: 0\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("XValue"))) << "the points are in the table";
  EXPECT_LT(Lines(run.out).size(), 20u);
}

// ddhost serve holds the simulated transmitter only while it works on a
// request: commands on the same device work meanwhile, and their changes
// are kept.
TEST_F(ConfiguratorTest, CommandsWorkWhileServeRunsOnTheSameDevice) {
  const std::string state = Path("served.json");
  ASSERT_EQ(Run({"simulate", "--reset", "--device", "sim:" + state}).status, 0);
  // Port 0 lets the system choose a free port; the printed URL shows that serve is ready.
  hart::ip::testing::Child serve({program_, "serve", "--listen", "127.0.0.1:0", "--device", "sim:" + state});
  ASSERT_TRUE(serve.WaitFor("http://127.0.0.1:", 60s)) << serve.err();
  const auto started = std::chrono::steady_clock::now();
  // The 9 s bound catches a command that waits for serve to release the device.
  auto get = Run({"get", "tag", "--device", "sim:" + state});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_THAT(get.out, HasSubstr("LT-101"));
  EXPECT_THAT(get.err, Not(HasSubstr("waiting"))) << "serve does not hold the device between requests";
  EXPECT_LT(std::chrono::steady_clock::now() - started, 9s);
  EXPECT_EQ(Run({"set", "OperationCode=347", "tag=CLI", "--device", "sim:" + state}).status, 0);
  // SIGTERM must end serve with exit 0. If serve wrote its own copy of the state on the way out,
  // the tag would revert.
  EXPECT_EQ(serve.Stop(SIGTERM, 30s), 0) << serve.err();
  EXPECT_EQ(Json(Slurp(state))["tag"], "CLI") << "serve saved nothing over the command's change";
}

// Every command, the same way, with a device on the network.
TEST_F(ConfiguratorTest, EveryCommandWorksOverHartIp) {
  const std::string state = Path("served.json");
  ASSERT_EQ(Run({"simulate", "--reset", "--device", "sim:" + state}).status, 0);
  // simulate --listen serves the state file over HART-IP and prints its device address as the
  // first output line.
  hart::ip::testing::Child server({program_, "simulate", "--listen", "127.0.0.1:0", "--state", state});
  ASSERT_TRUE(server.WaitFor("\n", 60s)) << server.err();
  // The device address is the text up to the first newline.
  const std::string device = server.out().substr(0, server.out().find('\n'));
  ASSERT_THAT(device, StartsWith("hart-ip://127.0.0.1:"));

  const std::vector<std::vector<std::string>> commands = {
      {"identify"},
      {"set", "OperationCode=347", "DistanceUnit=ft"},
      {"get", "DistanceUnit", "EmptyCalibration"},
      {"menu"},
      {"show", "DistanceUnit"},
      {"run", "ReadTableFromDevice_DipTbl"},
      {"upload", "--out", Path("ip.json")},
      {"diff", Path("ip.json")},
      {"download", "--in", Path("ip.json"), "--yes"},
      {"history"},
      {"observe", "--count", "2", "--interval", "0"},
  };
  for (auto args : commands) {
    SCOPED_TRACE(args.front());
    // Each command gets the network address as its device.
    args.insert(args.end(), {"--device", device});
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_THAT(Run({"get", "DistanceUnit", "--device", device}).out, HasSubstr("ft"));
  // After a clean stop the state file must hold DistanceUnit 44, the code of ft in the unit table:
  // the server kept what its clients set.
  EXPECT_EQ(server.Stop(SIGTERM, 30s), 0) << server.err();
  // The server saved what its clients did.
  EXPECT_EQ(Json(Slurp(state))["parameters"]["DistanceUnit"], 44);
  EXPECT_FALSE(fs::exists(StateFile())) << "the default transmitter was not touched";
}

// Two at once on one simulated transmitter: while another holds the state
// file (here the test, by the lock file beside it), a command waits and says
// so, then works on the state the other wrote back: neither loses what the
// other did.
TEST_F(ConfiguratorTest, ACommandWaitsForAnotherOnTheSameSimulatedTransmitter) {
  const std::string state = Path("shared.json");
  ASSERT_EQ(Run({"simulate", "--reset", "--device", "sim:" + state}).status, 0);
  // The test takes the exclusive flock on the lock file beside the state file, the one the program
  // treats as its own. O_CLOEXEC keeps the descriptor out of the child, which would otherwise
  // share the lock and keep it alive after the close.
  const int lock = ::open((state + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  hart::ip::testing::Child set({program_, "set", "OperationCode=347", "--device", "sim:" + state});
  // The command must say on standard error that it is waiting for the holder.
  const bool waits = set.WaitFor("waiting for it", 60s, /*on_stderr=*/true);
  // The holder's own change, written back while the command waits.
  auto j = Json(Slurp(state));
  j["tag"] = "LT-303";
  std::ofstream(state) << j.dump();
  ::close(lock);
  // waits is asserted only after the lock is closed, so a missing message cannot end the test
  // while the lock is still held and the child still blocked.
  ASSERT_TRUE(waits) << set.err();
  ASSERT_EQ(set.Wait(60s), 0) << set.err();
  auto after = Json(Slurp(state));
  EXPECT_EQ(after["tag"], "LT-303") << "the holder's change";
  // Both changes are present, so the command read the state only after the lock was released.
  EXPECT_EQ(after["parameters"]["OperationCode"], 347) << "the command's";
}

// A download shows its plan first: a dry run writes nothing, a script must
// say --yes, and the download writes what the plan said; undo puts back
// what it replaced.
TEST_F(ConfiguratorTest, DownloadShowsItsPlanAndUndoPutsItBack) {
  auto upload = Run({"upload", "--out", Path("saved.json")});
  ASSERT_EQ(upload.status, 0) << upload.err;
  ASSERT_EQ(Run({"set", "OperationCode=347", "DistanceUnit=mm"}).status, 0);
  // EmptyCalibration=12500 is in mm after the unit change, and OperationCode=0 then locks the
  // device again.
  ASSERT_EQ(Run({"set", "EmptyCalibration=12500", "OperationCode=0"}).status, 0);
  const std::string changed = Slurp(StateFile());

  auto dry = Run({"download", "--in", Path("saved.json"), "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_THAT(dry.out, HasSubstr("values will change:"));
  // Each planned change shows old and new value, each in its own unit.
  EXPECT_THAT(dry.out, HasSubstr("distance unit     mm -> m"));
  EXPECT_THAT(dry.out, HasSubstr("empty calibr.     12500.000 mm -> 10.000 m"));
  // Values that cannot be written in the device's present state are listed with the reason, not
  // silently skipped.
  EXPECT_THAT(dry.out, HasSubstr("input level       not writable while"));
  EXPECT_THAT(dry.out, HasSubstr("read-only values (the device only reports them)"));
  EXPECT_THAT(dry.out, HasSubstr("dry run: nothing was written"));
  EXPECT_EQ(Slurp(StateFile()), changed);
  EXPECT_EQ(Run({"diff", Path("saved.json")}).status, 1) << "the differences are still there";

  // No terminal and no --yes: nothing is written on a guess.
  auto unasked = Run({"download", "--in", Path("saved.json")});
  EXPECT_EQ(unasked.status, 2);
  EXPECT_THAT(unasked.err, HasSubstr("give --yes"));
  EXPECT_EQ(Slurp(StateFile()), changed);

  // The planned writes in JSON, compared name by name and in order with what the real download
  // reports.
  auto plan = Json(Run({"download", "--in", Path("saved.json"), "--dry-run", "--json"}).out);
  auto done = Run({"download", "--in", Path("saved.json"), "--yes", "--json"});
  ASSERT_EQ(done.status, 0) << done.err;
  std::vector<std::string> planned, written;
  const auto result = Json(done.out);
  for (const auto& w : plan["plan"]["writes"]) planned.push_back(w["name"]);
  for (const auto& w : result["written"]) written.push_back(w);
  EXPECT_EQ(written, planned) << "the download writes what its plan said";
  // The unit goes first so that the lengths written after it are taken in the new unit.
  EXPECT_EQ(planned.front(), "DistanceUnit") << "the unit first, the lengths after it";
  EXPECT_EQ(Run({"diff", Path("saved.json")}).status, 0);

  auto history = Run({"history"});
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_THAT(history.out, HasSubstr("download  (undo writes this one back)"));
  EXPECT_THAT(history.out, HasSubstr("  set\n"));
  // History never shows an access code, though the sets above included some.
  EXPECT_THAT(history.out, Not(HasSubstr("OperationCode"))) << "access codes are not kept";

  // Undo waits for an unlocked device, then the device is as before the download.
  auto locked = Run({"undo", "--yes"});
  // OperationCode=0 locked the device again, so undo refuses and writes nothing.
  EXPECT_EQ(locked.status, 1);
  EXPECT_THAT(locked.err, HasSubstr("nothing was written; unlock first"));
  ASSERT_EQ(Run({"set", "OperationCode=347"}).status, 0);
  auto undo = Run({"undo", "--yes"});
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_THAT(undo.out, StartsWith("undo of the download of "));
  auto diff = Run({"diff", Path("saved.json"), "--json"});
  EXPECT_EQ(diff.status, 1);
  std::set<std::string> differ;
  const auto differences = Json(diff.out)["differences"];
  for (const auto& d : differences) differ.insert(d["name"]);
  // The unit, the calibration, and every length shown in the unit.
  EXPECT_TRUE(differ.contains("DistanceUnit") && differ.contains("EmptyCalibration") &&
              differ.contains("FullCalibration"));
  // Lengths follow the unit, so after undoing the download they differ from the saved set again.
  // TankShape was touched by none of this and is no difference.
  EXPECT_FALSE(differ.contains("TankShape"));

  // Then the two sets before it: the device as uploaded.
  ASSERT_EQ(Run({"undo", "--yes"}).status, 0);
  ASSERT_EQ(Run({"undo", "--yes"}).status, 0);
  EXPECT_EQ(Run({"diff", Path("saved.json")}).status, 0);
  auto nothing = Run({"undo", "--yes"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_THAT(nothing.err, HasSubstr("nothing to undo"));
  // Every file in the history folder must be owner read and write only.
  for (const auto& e : fs::directory_iterator(dir_ / "state" / "ddhost" / "history"))
    EXPECT_EQ(e.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << e.path();
}

TEST_F(ConfiguratorTest, UndoAfterSetRestoresTheFormerValue) {
  ASSERT_EQ(Run({"set", "OperationCode=347"}).status, 0);
  ASSERT_EQ(Run({"set", "DistanceUnit=ft"}).status, 0);
  ASSERT_EQ(Run({"set", "DistanceUnit=mm"}).status, 0);
  auto undo = Run({"undo", "--yes"});
  ASSERT_EQ(undo.status, 0) << undo.err;
  // Undo reverses only the newest set: mm goes back to ft, not to m.
  EXPECT_THAT(undo.out, HasSubstr("distance unit  mm -> ft"));
  EXPECT_THAT(Run({"get", "DistanceUnit"}).out, HasSubstr("ft"));
  auto asked = Run({"undo"});
  // Undo needs --yes without a terminal, just as download does.
  EXPECT_EQ(asked.status, 2) << "no terminal, no --yes";
  ASSERT_EQ(Run({"undo", "--yes"}).status, 0);
  EXPECT_THAT(Run({"get", "DistanceUnit"}).out, HasSubstr("distance unit  m "));

  // A length given beside a new unit is in that unit, whatever the order:
  // the unit goes first and the range is the new unit's.
  auto both = Run({"set", "EmptyCalibration=12500", "DistanceUnit=mm"});
  ASSERT_EQ(both.status, 0) << both.err;
  // 12500 with DistanceUnit=mm is 12.5 m, inside 0 to 20 m, because the unit is applied first even
  // though it is named second.
  EXPECT_THAT(Run({"get", "EmptyCalibration"}).out, HasSubstr("12500.000 mm"));
  // Here 12500 is taken in m, beyond 20, so the whole batch is refused and the unit stays mm.
  auto too_far = Run({"set", "DistanceUnit=m", "EmptyCalibration=12500"});
  EXPECT_EQ(too_far.status, 2);
  EXPECT_THAT(too_far.err, HasSubstr("12500 is above the range 0 to 20"));
  EXPECT_THAT(Run({"get", "DistanceUnit"}).out, HasSubstr("mm")) << "nothing of a refused batch is written";
  // Undoing the accepted batch brings back both the unit and the 10 m.
  ASSERT_EQ(Run({"undo", "--yes"}).status, 0);
  EXPECT_THAT(Run({"get", "EmptyCalibration"}).out, HasSubstr("10.000 m"));
}

// A method's writes are a batch of their own: the table a table method
// wrote over is written back by undo.
TEST_F(ConfiguratorTest, UndoAfterAMethodPutsTheTableBack) {
  auto ds = Json(Run({"upload"}).out);
  std::ofstream(Path("before.json")) << ds.dump(2);
  // The first three linearisation points become (0, 0), (2, 50) and (4, 100). The names pad the
  // point index to two digits, as in XValue00_StdLin.
  for (int k = 0; k < 3; ++k) {
    const std::string n = (k < 10 ? "0" : "") + std::to_string(k);
    ds["values"]["XValue" + n + "_StdLin"] = k * 2.0;
    ds["values"]["YValue" + n + "_StdLin"] = k * 50.0;
  }
  std::ofstream(Path("table.json")) << ds.dump(2);
  ASSERT_EQ(Run({"download", "--in", Path("table.json"), "--yes"}).status, 0);
  ASSERT_EQ(Run({"diff", Path("table.json")}).status, 0);

  // Run on its own, the table's write method sends what the host holds: no
  // points (a new session has none), over the device's; so it asks first.
  ASSERT_EQ(Run({"set", "OperationCode=347"}).status, 0);
  // A fresh process holds no table points, so the write method would send zeros. Without --yes it
  // refuses, exit 1.
  auto unasked = Run({"run", "WriteTableToDevice_StdLin"});
  EXPECT_EQ(unasked.status, 1);
  EXPECT_THAT(unasked.err, HasSubstr("this command holds none: the device's table is replaced by points of 0"));
  EXPECT_EQ(Run({"diff", Path("table.json")}).status, 0) << "asked first: nothing written";
  auto run = Run({"run", "--yes", "WriteTableToDevice_StdLin"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("not kept for undo")));
  // The device's table is now zeros and differs from table.json.
  EXPECT_EQ(Run({"diff", Path("table.json")}).status, 1);
  auto history = Run({"history", "--json"});
  // history --json lists the newest entry first.
  const auto newest = Json(history.out)[0];
  EXPECT_EQ(newest["origin"], "method");
  EXPECT_EQ(newest["method"], "WriteTableToDevice_StdLin");
  EXPECT_THAT(Run({"history"}).out, HasSubstr("method WriteTableToDevice_StdLin  (undo writes this one back)"));

  // Undoing the method puts back the table the download wrote.
  auto undo = Run({"undo", "--yes"});
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_THAT(undo.out, StartsWith("undo of the method WriteTableToDevice_StdLin of "));
  auto diff = Run({"diff", Path("table.json")});
  EXPECT_EQ(diff.status, 0) << diff.out;

  // The download's table is undone too, with the mode its steps set.
  auto again = Run({"undo", "--yes"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out, StartsWith("undo of the download of "));
  auto before = Run({"diff", Path("before.json")});
  EXPECT_EQ(before.status, 0) << before.out;
}

// A data set edited without a device: checked under its own values, the
// file changed only when every value passes; what it holds downloads as it
// is.
TEST_F(ConfiguratorTest, DataSetsAreEditedWithoutADevice) {
  ASSERT_EQ(Run({"upload", "--out", Path("set.json")}).status, 0);
  const std::string device_before = Slurp(StateFile());
  const std::string original = Slurp(Path("set.json"));
  struct Case {
    std::vector<std::string> edits;
    const char* says;
  };
  const Case refused[] = {
      {{"DistanceUnit=km"}, "'km' is no entry"},
      {{"TankShape=0", "EmptyCalibration=99"}, "99 is above the range 0 to 20 (the file is left as it was)"},
      {{"MeasuredLevel=3"}, "measured level: read-only"},
      {{"OperationCode=347"}, "access codes are not kept in data sets"},
      {{"NoSuchVariable=1"}, "no variable of the device has this name"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args{"dataset", "set", Path("set.json")};
    args.insert(args.end(), c.edits.begin(), c.edits.end());
    SCOPED_TRACE(c.edits.back());
    auto r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.says));
    // Nothing of a refused edit is written, not even a valid part such as TankShape=0.
    EXPECT_EQ(Slurp(Path("set.json")), original);
  }
  // A lower-case tag is accepted, with a warning on standard error, and stored in upper case.
  auto edit = Run({"dataset", "set", Path("set.json"), "DistanceUnit=mm", "EmptyCalibration=12500", "tag=lt-7"});
  ASSERT_EQ(edit.status, 0) << edit.err;
  EXPECT_THAT(edit.err, HasSubstr("tag no. holds upper case only: 'lt-7' is taken as 'LT-7' (at most 8 characters)"));
  EXPECT_THAT(edit.out, HasSubstr("distance unit           m -> mm"));
  EXPECT_THAT(edit.out, HasSubstr("empty calibr.           10.000 m -> 12500.000 mm"));
  // FullCalibration was not named, but the unit change converts it too: 8 m becomes 8000 mm.
  EXPECT_THAT(edit.out, HasSubstr("full calibr.            8.000 m -> 8000.000 mm")) << "converted with the unit";
  auto edited = Json(Slurp(Path("set.json")));
  // Unlike the state file, a data set holds values as shown in their unit: 12500 and 8000, with
  // code 49 for mm.
  EXPECT_EQ(edited["values"]["DistanceUnit"], 49);
  EXPECT_EQ(edited["values"]["EmptyCalibration"], 12500);
  EXPECT_EQ(edited["values"]["FullCalibration"], 8000);
  EXPECT_EQ(edited["values"]["tag"], "LT-7");
  // Editing a data set opens no device, so the state file stays byte for byte the same.
  EXPECT_EQ(Slurp(StateFile()), device_before) << "no device was asked";

  auto show = Run({"dataset", "show", Path("set.json")});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr("empty calibr.     12500.000 mm"));

  // Offline edit, download, diff: nothing differs.
  ASSERT_EQ(Run({"download", "--in", Path("set.json"), "--yes"}).status, 0);
  // The offline edit downloads without error and leaves no differences.
  EXPECT_EQ(Run({"diff", Path("set.json")}).status, 0);

  // A new data set from the description's defaults passes the download's checks.
  auto made = Run({"dataset", "new", "--out", Path("new.json")});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_THAT(made.out, HasSubstr("values of the description's defaults written to"));
  auto plan = Run({"download", "--in", Path("new.json"), "--dry-run"});
  // A set made only from defaults is checked by a dry run, which writes nothing.
  EXPECT_EQ(plan.status, 0) << plan.err;
}

// The report as PDF: its text holds the device's tag and every parameter's
// label by menu, and its pages render; as HTML, the same words.
TEST_F(ConfiguratorTest, AReportOfTheDeviceAndOfADataSet) {
  auto pdf = Run({"report", "--out", Path("r.pdf")});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_THAT(pdf.out, HasSubstr("report of device LT-101 (id 123456) written to"));
  // Separate working folders for the two tools.
  fs::create_directories(dir_ / "pdftotext");
  fs::create_directories(dir_ / "pdftoppm");
  // The text is extracted from the PDF to standard output, which the "-" argument selects.
  auto text = vlk::testing::RunProgram("/usr/bin/pdftotext", {Path("r.pdf"), "-"}, environ, dir_ / "pdftotext");
  ASSERT_EQ(text.status, 0) << text.err << " (pdftotext comes with poppler-utils, see scripts/install-deps.sh)";
  for (const char* words : {"LT-101", "empty calibr.", "MATRIX GROUP SEL. / basic setup", "distance unit", "device OK",
                            "ddhost ", "linearisation table", "dip table"})
    EXPECT_THAT(text.out, HasSubstr(words));
  fs::create_directories(dir_ / "pages");
  // Every page is rendered at 30 dpi as PNG. Files over 1000 bytes count as rendered pages, and at
  // least two are required.
  auto pages = vlk::testing::RunProgram("/usr/bin/pdftoppm", {"-r", "30", "-png", Path("r.pdf"), Path("pages/p")},
                                        environ, dir_ / "pdftoppm");
  ASSERT_EQ(pages.status, 0) << pages.err;
  std::size_t rendered = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "pages")) rendered += fs::file_size(e.path()) > 1000 ? 1 : 0;
  EXPECT_GE(rendered, 2u);

  ASSERT_EQ(Run({"upload", "--out", Path("set.json")}).status, 0);
  auto html = Run({"report", "--dataset", Path("set.json"), "--out", Path("r.html")});
  ASSERT_EQ(html.status, 0) << html.err;
  const std::string doc = Slurp(Path("r.html"));
  EXPECT_THAT(doc, StartsWith("<!DOCTYPE html>"));
  EXPECT_THAT(doc, HasSubstr("empty calibr."));
  // A report made from a data set says that it has no status.
  EXPECT_THAT(doc, HasSubstr("a data set holds no status"));
  EXPECT_THAT(doc, HasSubstr("<svg"));

  // Without --out: a PDF named from the tag and the time, in the working folder.
  auto named = Run({"report", "--json"});
  ASSERT_EQ(named.status, 0) << named.err;
  const std::string name = Json(named.out)["out"];
  fs::remove(name);
  // The name is the tag, the date and the hour and minute, joined by T.
  EXPECT_THAT(name, ::testing::MatchesRegex("LT-101_[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{4}\\.pdf"));
  auto bad = Run({"report", "--out", Path("r.txt")});
  EXPECT_EQ(bad.status, 2);
  // The output format is chosen by extension; anything but .pdf or .html is exit 2.
  EXPECT_THAT(bad.err, HasSubstr("ends in .pdf or .html"));
}

// One request on a fresh connection to 127.0.0.1:port; the whole answer.
std::string Exchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  // A 10 s receive timeout ends the read even if the server never closes the connection.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // MSG_NOSIGNAL turns a send on a closed connection into an error return instead of a SIGPIPE
  // that would end the test process.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    // Reads until the server closes, as Connection: close asks, or until a timeout or error. A
    // failed connect or send leaves the string empty.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// The web configurator answers only to its own names, and a second one on
// its port does not start.
TEST_F(ConfiguratorTest, ServeKeepsToItsNamesAndItsPort) {
  hart::ip::testing::Child serve({program_, "serve", "--listen", "127.0.0.1:0", "--device", "sim:" + Path("web.json")});
  ASSERT_TRUE(serve.WaitFor(" in a browser", 60s)) << serve.err();
  const std::string out = serve.out();
  const auto at = out.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string port = out.substr(at + 17, out.find('/', at + 17) - at - 17);
  auto get = [&](const std::string& host) {
    return Exchange(std::stoi(port), "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  };
  const std::string page = get("127.0.0.1:" + port);
  ASSERT_THAT(page, StartsWith("HTTP/1.1 200"));
  const auto meta = page.find("name=\"vlk-token\" content=\"");
  ASSERT_NE(meta, std::string::npos);
  const std::string token = page.substr(meta + 27, 32);
  // A Host the server does not answer to gets 421, and the page's token must not appear in that
  // answer.
  const std::string foreign = get("evil.example:" + port);
  EXPECT_THAT(foreign, StartsWith("HTTP/1.1 421"));
  EXPECT_THAT(foreign, Not(HasSubstr(token)));

  // A second serve on the bound port fails with exit 1 and names the port.
  auto second = Run({"serve", "--listen", "127.0.0.1:" + port, "--device", "sim:" + Path("second.json")});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.err, HasSubstr("error: serve: cannot listen on 127.0.0.1:" + port + ": the address is in use"));
  EXPECT_EQ(serve.Stop(SIGTERM, 30s), 0) << serve.err();
}

// Files around a simulated transmitter: an output file that is its own
// state (or lock) file is refused, a state file that is none and a component
// that is none are bad command lines and leave no lock file behind, and what
// a killed writer left beside the state goes with the next command.
TEST_F(ConfiguratorTest, FilesAroundTheDeviceAreCheckedAndLeftClean) {
  const std::string state = Path("dev.json"), notes = Path("notes.txt");
  ASSERT_EQ(Run({"simulate", "--reset", "--device", "sim:" + state}).status, 0);
  const std::string before = Slurp(state);
  std::ofstream(notes) << "no state\n";
  std::ofstream(state + ".tmp.Zz9Yy8") << "{\"half";
  struct Case {
    std::vector<std::string> args;
    std::string error_start;
  };
  const Case cases[] = {
      {{"upload", "--out", state, "--device", "sim:" + state},
       "error: upload --out " + state + ": is the simulated transmitter's own state file"},
      {{"upload", "--out", Path("sub/../dev.json.lock"), "--device", "sim:" + state},
       "error: upload --out " + Path("sub/../dev.json.lock") + ": is the simulated transmitter's own lock file"},
      {{"identify", "--device", "sim:" + notes},
       "error: identify --device sim:" + notes + ": " + notes + " is no state"},
      {{"simulate", "--listen", "127.0.0.1:0", "--state", notes}, "error: simulate --state: " + notes + " is no state"},
      {{"identify", "--component", notes}, "error: identify: cannot load component library " + notes},
      {{"info", "--component", VLK_NO_ENTRY_LIBRARY}, "error: info: component library "},
  };
  // sub must exist for sub/../dev.json.lock to resolve to the lock file beside dev.json.
  fs::create_directories(dir_ / "sub");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_THAT(r.err, StartsWith(c.error_start));
  }
  EXPECT_EQ(Slurp(state), before);
  EXPECT_EQ(Slurp(notes), "no state\n");
  EXPECT_FALSE(fs::exists(notes + ".lock"));
  // None of the refused commands got as far as holding the state, so the leftover temporary file
  // remains; the first command that does hold it removes it.
  EXPECT_TRUE(fs::exists(state + ".tmp.Zz9Yy8")) << "no command held the state yet";
  ASSERT_EQ(Run({"identify", "--device", "sim:" + state}).status, 0);
  EXPECT_FALSE(fs::exists(state + ".tmp.Zz9Yy8"));
}

TEST_F(ConfiguratorTest, BadCommandLinesAreClearErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error_start;
  };
  // For each wrong command line: exit 2, a message starting with the command and the option at
  // fault, and nothing on standard output.
  const Case cases[] = {
      {{"identify", "--lang", "english"}, "error: identify --lang: 'english' is no language code"},
      {{"identify", "--device", "bogus"}, "error: identify --device: 'bogus' is no device"},
      {{"identify", "--device", "sim:/nonexistent/folder/state.json"},
       "error: identify --device: the folder /nonexistent/folder of the state file"},
      {{"get"}, "error: get: missing the NAME of a variable"},
      {{"get", "NoSuchVariable"}, "error: get NoSuchVariable: no variable of the device has this name"},
      {{"show", "a", "b"}, "error: show: unexpected argument 'b'"},
      {{"run"}, "error: run: missing the METHOD to run"},
      {{"observe", "--interval", "-1"}, "error: observe --interval: '-1' is no number of seconds"},
      {{"observe", "--interval", "soon"}, "error: observe --interval: 'soon' is no number of seconds"},
      {{"observe", "--count", "0"}, "error: observe --count: '0' is no whole number of 1 or more"},
      {{"upload", "--out", "/nonexistent/folder/x.json"}, "error: upload --out /nonexistent/folder/x.json: the folder"},
      {{"download"}, "error: download: name the data set with --in FILE"},
      {{"download", "--in", "/nonexistent.json"}, "error: download --in /nonexistent.json: cannot read"},
      {{"menu", "--dataset", "x.json"}, "error: menu --dataset: a data set gives the values of the offline tree"},
      {{"diff"}, "error: diff: missing the data set FILE"},
      {{"simulate", "--reset", "--listen", "127.0.0.1:1"}, "error: simulate --reset: --reset puts the state file back"},
      {{"simulate", "--scenario", "flood"}, "error: simulate --scenario: 'flood' is no scenario (steady, fill"},
      {{"simulate", "--level", "3"}, "error: simulate --level: goes with --scenario"},
      {{"simulate", "--scenario", "fill", "--level", "high"}, "error: simulate --level: 'high' is no level"},
      {{"simulate", "--advance", "-5"}, "error: simulate --advance: '-5' is no number of seconds"},
      {{"simulate", "--advance", "5", "--listen", "127.0.0.1:1"}, "error: simulate --advance: moves the clock"},
      {{"frobnicate"}, "error: ddhost: unknown command 'frobnicate'"},
      {{"run", "X", "--yes", "--no"}, "error: ddhost: --yes and --no exclude each other"},
      {{"dataset"}, "error: dataset: missing the ACTION"},
      {{"dataset", "frob"}, "error: dataset frob: unknown action"},
      {{"dataset", "set", "x.json"}, "error: dataset set: missing the data set FILE and NAME=VALUE"},
      {{"dataset", "new"}, "error: dataset new: name the new data set with --out FILE"},
      {{"serve", "--tls-cert", "cert.pem"}, "error: serve: --tls-cert and --tls-key go together"},
      {{"serve", "--allow-host", "a/b"}, "error: serve --allow-host: 'a/b' is no host name"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_THAT(r.err, StartsWith(c.error_start));
    EXPECT_THAT(r.out, IsEmpty());
  }
  EXPECT_FALSE(fs::exists(StateFile())) << "no device was opened for a wrong command line";
}

}  // namespace
}  // namespace vlk::cli
