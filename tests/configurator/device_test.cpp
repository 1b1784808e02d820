// Simulated transmitters in state files: one command at a time holds a state
// file from reading it to writing it back, so that two at once take turns
// and neither loses what the other did.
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
#include "sim/simulator.h"

namespace vlk::configurator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::Variant;
using ::testing::HasSubstr;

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
  auto first = Device::Open(Target());
  first->Save();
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
  // A state spoilt meanwhile: said, and the file let go again.
  server->Release();
  std::ofstream(path_) << "{ spoilt";
  EXPECT_THROW(server->Hold(1s), DeviceSpecError);
  EXPECT_NO_THROW({ SimStateLock again(path_, 50ms); });
}

}  // namespace
}  // namespace vlk::configurator
