// Simulated transmitters in state files: one command at a time holds a state
// file from reading it to writing it back, so that two at once take turns
// and neither loses what the other did; every change the device accepts is
// in the file before its reply; the files around the state (lock file,
// temporary files) are made and removed safely.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/device.h"
#include "configurator/files.h"
#include "hart/master.h"
#include "hart/transport.h"
#include "sim/simulator.h"

namespace vlk::configurator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::Variant;
using ::testing::HasSubstr;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ddhost_state_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "sim.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  DeviceTarget Target() const {
    DeviceTarget t;
    t.state_path = path_;
    t.text = "sim:" + path_;
    return t;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }

  fs::path dir_;
  std::string path_;
};

// flock belongs to the open file: two holders in one program exclude each
// other. The second waits until the first lets go, and says once that it
// waits.
TEST_F(StateFileTest, ASecondHolderWaitsForTheFirst) {
  std::optional<SimStateLock> first(std::in_place, path_);
  std::atomic<bool> released{false};
  std::atomic<int> told{0};
  std::atomic<bool> got{false}, got_after_release{false};
  std::thread second([&] {
    SimStateLock lock(path_, 60s, [&] { ++told; });
    got_after_release = released.load();
    got = true;
  });
  while (told.load() == 0) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(got.load());
  released = true;
  first.reset();
  second.join();
  EXPECT_TRUE(got_after_release.load()) << "not before the first let go";
  EXPECT_EQ(told.load(), 1);
  EXPECT_EQ(Mode(path_ + ".lock"), 0600u);
}

// A holder that does not let go within the wait: the second gives up with
// the state file's name, and nothing else happened to the file.
TEST_F(StateFileTest, AHolderThatKeepsItMakesTheOtherGiveUpNamingTheFile) {
  SaveSimulator(sim::Simulator(), path_);
  auto first = Device::Open(Target());
  const auto before = fs::last_write_time(path_);
  try {
    SimStateLock second(path_, 100ms);
    ADD_FAILURE() << "the lock was given twice";
  } catch (const DeviceBusy& e) {
    EXPECT_THAT(e.what(), HasSubstr(path_));
    EXPECT_THAT(e.what(), HasSubstr("another ddhost"));
  }
  EXPECT_EQ(fs::last_write_time(path_), before);
  first.reset();
  EXPECT_NO_THROW({ SimStateLock again(path_, 100ms); }) << "free once the device is closed";
}

// Two commands on one state file at once: the second opens the device only
// after the first has written its state back, and so keeps the first's
// change beside its own. The save stays one step, private to the user.
TEST_F(StateFileTest, TwoDevicesOnOneStateFileLoseNoUpdate) {
  auto first = Device::Open(Target());
  first->simulator()->SetParameter("OutputDamping", Variant::Double(7.25));
  std::unique_ptr<Device> second;
  std::atomic<bool> waits{false};
  std::thread opener([&] { second = Device::Open(Target(), [&] { waits = true; }); });
  while (!waits.load()) std::this_thread::sleep_for(5ms);
  first->Save();
  first.reset();
  opener.join();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->simulator()->Parameter("OutputDamping"), Variant::Double(7.25)) << "loaded after the first saved";
  second->simulator()->SetParameter("DistanceUnit", Variant::Long(49));
  second->Save();
  second.reset();

  auto check = LoadSimulator(path_);
  EXPECT_EQ(check->Parameter("OutputDamping"), Variant::Double(7.25));
  EXPECT_EQ(check->Parameter("DistanceUnit"), Variant::Long(49));
  EXPECT_EQ(Mode(path_), 0600u);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_THAT(entry.path().filename().string(), ::testing::AnyOf("sim.json", "sim.json.lock"))
        << "no temporary file left";
}

// Without a lock file there is no lock: a folder where none can be made is a
// state that cannot be used, said as such.
TEST_F(StateFileTest, ALockFileThatCannotBeMadeIsAClearError) {
  const std::string inside_a_file = path_ + "/sim.json";
  std::ofstream(path_) << "{}";
  try {
    SimStateLock lock(inside_a_file, 100ms);
    ADD_FAILURE() << "locked";
  } catch (const DeviceSpecError& e) {
    EXPECT_THAT(e.what(), HasSubstr(inside_a_file + ".lock"));
  }
}

// The state file as the device's memory: a change is in the file when its
// reply comes back, a read writes nothing, and a change that cannot be kept
// is not acknowledged.
TEST_F(StateFileTest, AChangeIsInTheFileBeforeItsReplyAndAReadWritesNothing) {
  constexpr std::uint8_t kWritePreambles = 59, kReadIndexed = 172;
  auto kept = std::make_shared<PersistentSimulator>(std::make_shared<sim::Simulator>(), path_);
  hart::Master master(std::make_shared<hart::InProcessTransport>(kept));
  ASSERT_TRUE(master.Connect().ok());
  const auto saves = kept->saves();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(master.Transact(kReadIndexed, {0x00, 0x19}).ok());
  EXPECT_EQ(kept->saves(), saves);
  for (std::uint8_t preambles : {7, 9}) {
    ASSERT_TRUE(master.Transact(kWritePreambles, {preambles}).ok());
    EXPECT_EQ(LoadSimulator(path_)->state().response_preambles, preambles);
  }
  EXPECT_EQ(kept->saves(), saves + 2);
  EXPECT_EQ(Mode(path_), 0600u);

  std::vector<std::string> errors;
  auto unkept =
      std::make_shared<PersistentSimulator>(std::make_shared<sim::Simulator>(), (dir_ / "gone" / "sim.json").string(),
                                            [&](const std::string& what) { errors.push_back(what); });
  hart::Master unsaved(std::make_shared<hart::InProcessTransport>(unkept));
  EXPECT_FALSE(unsaved.Connect().ok()) << "the cold-start flag it reports cannot be kept: no reply";
  ASSERT_FALSE(errors.empty());
  EXPECT_THAT(errors.front(), HasSubstr("gone/sim.json"));
  EXPECT_THAT(errors.front(), HasSubstr("not acknowledged"));
}

// What a killed writer left beside the state goes when the next command
// holds the file; an open that fails leaves no lock file behind.
TEST_F(StateFileTest, LeftoversOfAKilledWriterGoAndAFailedOpenLeavesNoLock) {
  SaveSimulator(sim::Simulator(), path_);
  std::ofstream(path_ + ".tmp.AbC123") << "{\"half";
  std::ofstream(dir_ / "other.json.tmp.AbC123") << "not ours";
  { SimStateLock hold(path_); }
  EXPECT_FALSE(fs::exists(path_ + ".tmp.AbC123"));
  EXPECT_TRUE(fs::exists(dir_ / "other.json.tmp.AbC123"));

  const std::string bad = (dir_ / "notes.txt").string();
  std::ofstream(bad) << "no state";
  EXPECT_THROW(OpenSimState(bad), DeviceSpecError);
  EXPECT_FALSE(fs::exists(bad + ".lock"));
  EXPECT_EQ(Slurp(bad), "no state");
}

// A holder may remove the lock file: one that waited for the removed file
// takes the file now there, so that two never hold the state at once.
TEST_F(StateFileTest, ALockFileRemovedWhileAnotherWaitsStillExcludes) {
  std::optional<FileLock> first = FileLock::Acquire(path_ + ".lock", 0ms);
  ASSERT_TRUE(first);
  std::atomic<bool> waiting{false};
  std::optional<FileLock> second;
  std::thread waiter([&] { second = FileLock::Acquire(path_ + ".lock", 60s, [&] { waiting = true; }); });
  while (!waiting.load()) std::this_thread::sleep_for(5ms);
  first->Remove();
  first.reset();
  waiter.join();
  ASSERT_TRUE(second);
  EXPECT_TRUE(fs::exists(path_ + ".lock"));
  EXPECT_FALSE(FileLock::Acquire(path_ + ".lock", 0ms)) << "the second holds the file the name leads to";
}

TEST(SameFile, ByInodeOrByFolderAndName) {
  const fs::path dir = fs::temp_directory_path() / ("ddhost_same_" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "a.json") << "{}";
  fs::create_hard_link(dir / "a.json", dir / "hard.json");
  fs::create_symlink(dir / "a.json", dir / "link.json");
  const std::string d = dir.string();
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {d + "/a.json", d + "/sub/../a.json", true}, {d + "/a.json", d + "/hard.json", true},
      {d + "/a.json", d + "/link.json", true},     {d + "/new.json", d + "/sub/../new.json", true},
      {d + "/a.json", d + "/new.json", false},     {d + "/new.json", d + "/sub/new.json", false},
      {d + "/a.json", d + "/sub", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(SameFile(c.a, c.b), c.same);
  }
  fs::remove_all(dir);
}

// Written in one step, on the disk, and nothing left beside it.
TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNoTemporaryFile) {
  const fs::path dir = fs::temp_directory_path() / ("ddhost_write_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "out.json").string();
  for (const char* text : {"first\n", "second, longer\n"}) {
    WriteFileAtomically(path, text, 0640);
    EXPECT_EQ(Slurp(path), text);
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_THROW(WriteFileAtomically((dir / "no" / "out.json").string(), "x"), std::runtime_error);
  fs::remove_all(dir);
}

// The polling address picks the device on a line: from --address or from
// the serial spec, one of them when both agree.
TEST_F(StateFileTest, ThePollingAddressPicksTheDevice) {
  auto target = ParseDeviceTarget("serial:/dev/ttyUSB0?address=5&preambles=8");
  ASSERT_TRUE(target.serial);
  EXPECT_EQ(target.serial->path, "/dev/ttyUSB0");
  EXPECT_EQ(target.polling_address, 5);
  EXPECT_EQ(ParseDeviceTarget("serial:/dev/ttyUSB0?address=5", 5).polling_address, 5);
  EXPECT_THROW(ParseDeviceTarget("serial:/dev/ttyUSB0?address=5", 4), DeviceSpecError);
  EXPECT_EQ(ParseDeviceTarget("serial:/dev/ttyUSB0", 9).polling_address, 9);

  // A simulated transmitter at polling address 3 answers there only.
  auto sim = std::make_shared<sim::Simulator>();
  sim->state().polling_address = 3;
  SaveSimulator(*sim, path_);
  for (std::uint8_t address : {3, 0}) {
    SCOPED_TRACE(static_cast<int>(address));
    auto t = ParseDeviceTarget("sim:" + path_, address);
    EXPECT_EQ(t.polling_address, address);
    auto device = Device::Open(t);
    EXPECT_EQ(device->link()->master().Connect().ok(), address == 3);
  }
}

// A program that keeps the device open (ddhost serve) holds the state file
// only while it works: between Release and Hold another command can take
// it, and what that one changed is read anew at the next Hold.
TEST_F(StateFileTest, AHolderThatLetsGoSeesWhatAnotherChangedMeanwhile) {
  auto server = Device::Open(Target());
  server->simulator()->SetParameter("OutputDamping", Variant::Double(3.5));
  server->Release();
  {
    auto other = Device::Open(Target());
    EXPECT_EQ(other->simulator()->Parameter("OutputDamping"), Variant::Double(3.5)) << "saved when let go";
    other->simulator()->SetParameter("DistanceUnit", Variant::Long(49));
    other->Save();
    EXPECT_THROW(server->Hold(50ms), DeviceBusy) << "while the other has it";
  }
  EXPECT_TRUE(server->Hold(1s)) << "the other changed the state";
  EXPECT_EQ(server->simulator()->Parameter("DistanceUnit"), Variant::Long(49));
  EXPECT_THROW({ SimStateLock third(path_, 50ms); }, DeviceBusy) << "held again";
  server->Release();
  EXPECT_FALSE(server->Hold(1s)) << "nothing changed since";
  // Let go with nothing new, the file is neither written nor read again;
  // a clock that moved is saved, and its own save is no news.
  const auto untouched = FileStamp(path_);
  server->Release();
  EXPECT_EQ(FileStamp(path_), untouched) << "nothing new: not written";
  ASSERT_FALSE(server->Hold(1s));
  server->Advance(2.0);
  server->Release();
  EXPECT_NE(FileStamp(path_), untouched) << "the clock moved: saved";
  EXPECT_FALSE(server->Hold(1s));
  // A state spoilt meanwhile: said, and the file let go again.
  server->Release();
  std::ofstream(path_) << "{ spoilt";
  EXPECT_THROW(server->Hold(1s), DeviceSpecError);
  EXPECT_NO_THROW({ SimStateLock again(path_, 50ms); });
}

}  // namespace
}  // namespace vlk::configurator
