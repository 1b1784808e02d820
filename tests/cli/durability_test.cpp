// ddhost killed and interrupted at awkward moments, as programs on
// 127.0.0.1: what the simulated transmitter acknowledged is in its state
// file after a SIGKILL (of `ddhost simulate` or of a command working on the
// file), the file is never half written, and a download stopped by SIGINT
// leaves the device at the access level it had.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/device.h"
#include "hart/ip/client.h"
#include "hart/master.h"
#include "sim/simulator.h"
#include "tests/hartip/process.h"

namespace vlk::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hart::ip::testing::Child;
using ::testing::AnyOf;
using ::testing::HasSubstr;

constexpr std::uint8_t kWriteFinalAssemblyNumber = 19;
constexpr std::int64_t kLocked = 0;

class DurabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* ddhost = std::getenv("VLK_DDHOST");
    if (ddhost == nullptr) GTEST_SKIP() << "VLK_DDHOST is not set";
    program_ = ddhost;
    dir_ = fs::temp_directory_path() / ("ddhost_durable_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The state file as the next start reads it: whole, never torn.
  std::shared_ptr<sim::Simulator> Load(const std::string& path) {
    try {
      return configurator::LoadSimulator(path);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      return std::make_shared<sim::Simulator>();
    }
  }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().find(".tmp.") != std::string::npos) found.push_back(e.path().string());
    return found;
  }
  // `ddhost simulate` on a free port serving `state`; the --device value
  // that reaches it, or empty.
  std::string Serve(std::unique_ptr<Child>& server, const std::string& state) {
    server = std::make_unique<Child>(
        std::vector<std::string>{program_, "simulate", "--listen", "127.0.0.1:0", "--state", state});
    if (!server->WaitFor("\n", 60s)) return {};
    return server->out().substr(0, server->out().find('\n'));
  }

  std::string program_;
  fs::path dir_;
};

std::uint16_t PortOf(const std::string& device) {
  return static_cast<std::uint16_t>(std::stoi(device.substr(device.rfind(':') + 1)));
}

// Writes go on while the simulator is killed at a random moment; after each
// restart the file holds the last acknowledged write (or the one in flight).
TEST_F(DurabilityTest, AcknowledgedWritesSurviveASigkillOfTheSimulator) {
  const std::string state = Path("served.json");
  configurator::SaveSimulator(sim::Simulator(), state);
  std::mt19937 random(18);
  std::uint32_t next = 1000, acknowledged = 320001;
  int writes = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<Child> server;
    const std::string device = Serve(server, state);
    ASSERT_FALSE(device.empty()) << server->err();
    EXPECT_EQ(Load(state)->state().final_assembly_number, acknowledged) << "kept over the restart";
    hart::ip::ClientOptions options;
    options.reply_timeout = 2s;
    options.reopen_attempts = 0;
    hart::Master master(std::make_shared<hart::ip::Client>("127.0.0.1", PortOf(device), options));
    ASSERT_TRUE(master.Connect().ok());
    const auto after = std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 250)(random));
    std::thread killer([&] {
      std::this_thread::sleep_for(after);
      server->Stop(SIGKILL, 30s);
    });
    std::uint32_t in_flight = 0;
    for (int i = 0; i < 100'000; ++i) {
      in_flight = ++next;
      const std::vector<std::uint8_t> data{static_cast<std::uint8_t>(in_flight >> 16),
                                           static_cast<std::uint8_t>(in_flight >> 8),
                                           static_cast<std::uint8_t>(in_flight)};
      if (!master.Transact(kWriteFinalAssemblyNumber, data).ok()) break;
      acknowledged = in_flight;
      ++writes;
    }
    killer.join();
    EXPECT_THAT(Load(state)->state().final_assembly_number, AnyOf(acknowledged, in_flight));
    acknowledged = Load(state)->state().final_assembly_number;
  }
  EXPECT_GT(writes, 16) << "writes went on while the simulator was killed";
  // The next holder of the state clears what a kill left beside it.
  std::unique_ptr<Child> server;
  ASSERT_FALSE(Serve(server, state).empty());
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
  EXPECT_EQ(server->Stop(SIGTERM, 30s), 0);
}

// `ddhost set` on a state file, killed at random moments: the file is the
// old state or the new one, and a command that ended has kept its write.
TEST_F(DurabilityTest, ACommandKilledAtAnyMomentLeavesTheOldOrTheNewState) {
  const std::string state = Path("sim.json");
  {
    sim::Simulator unlocked;
    unlocked.SetParameter("OperationCode", host::Variant::Long(347));
    configurator::SaveSimulator(unlocked, state);
  }
  auto set = [&](const char* unit) {
    return std::vector<std::string>{program_, "set", std::string("DistanceUnit=") + unit, "--device", "sim:" + state};
  };
  // How long one takes, to spread the kills over it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(hart::ip::testing::RunProgram(set("mm"), 60s).status, 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(18);
  std::int64_t unit = 49;  // mm
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::int64_t other = unit == 49 ? 45 : 49;
    Child command(set(other == 49 ? "mm" : "m"));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<long>(0, took.count() * 5 / 4)(random)));
    const auto status = command.Stop(SIGKILL, 30s);
    const auto held = Load(state)->Parameter("DistanceUnit").as_int().value_or(-1);
    if (status == 0) {
      EXPECT_EQ(held, other) << "it ended: its write was acknowledged";
    }
    EXPECT_THAT(held, AnyOf(unit, other));
    unit = held;
  }
  ASSERT_EQ(hart::ip::testing::RunProgram(set(unit == 49 ? "m" : "mm"), 60s).status, 0);
  EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
}

// Downloads over HART-IP, each stopped by SIGINT at a random moment (most of
// them while the device is unlocked for the download): the device is locked
// again every time, and the command says what it restored.
TEST_F(DurabilityTest, ADownloadStoppedBySigintLeavesTheDeviceAtItsFormerAccessLevel) {
  // Two data sets that differ, so that every download writes.
  std::vector<std::string> sets;
  for (const char* unit : {"mm", "ft"}) {
    const std::string source = Path(std::string("source-") + unit + ".json");
    {
      sim::Simulator s;
      s.SetParameter("OperationCode", host::Variant::Long(347));
      configurator::SaveSimulator(s, source);
    }
    ASSERT_EQ(hart::ip::testing::RunProgram(
                  {program_, "set", std::string("DistanceUnit=") + unit, "--device", "sim:" + source}, 60s)
                  .status,
              0);
    sets.push_back(Path(std::string("set-") + unit + ".json"));
    auto up =
        hart::ip::testing::RunProgram({program_, "upload", "--out", sets.back(), "--device", "sim:" + source}, 60s);
    ASSERT_EQ(up.status, 0) << up.err;
  }
  const std::string state = Path("served.json");
  configurator::SaveSimulator(sim::Simulator(), state);
  std::unique_ptr<Child> server;
  const std::string device = Serve(server, state);
  ASSERT_FALSE(device.empty()) << server->err();

  std::mt19937 random(18);
  int restored = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Child download({program_, "download", "--in", sets[round % 2], "--device", device, "--yes"});
    // Most rounds wait until the device is unlocked (its state file says so
    // as soon as it acknowledged the unlock), the others stop it anywhere.
    if (round % 4 != 3) {
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (download.Running() && Load(state)->Parameter("OperationCode").as_int() == kLocked &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 150)(random)));
    const auto status = download.Stop(SIGINT, 60s);
    EXPECT_EQ(Load(state)->Parameter("OperationCode").as_int(), kLocked) << download.err();
    // Ended by the signal (130, or killed by it before the download began),
    // or done before it came.
    EXPECT_THAT(status, AnyOf(130, -1, 0)) << download.err();
    if (download.err().find("restored: the device's former access code") != std::string::npos) ++restored;
  }
  EXPECT_GT(restored, 0) << "some signals came while the device was unlocked";
  EXPECT_EQ(server->Stop(SIGINT, 30s), 0) << server->err();
}

}  // namespace
}  // namespace vlk::cli
