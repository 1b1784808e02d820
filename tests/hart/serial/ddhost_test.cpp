// ddhost on a serial line: `ddhost simulate --serial` in one process puts
// simulated transmitters on a pseudo-terminal, ddhost with --device
// serial:PATH in others identifies, uploads, writes and scans there. Every
// simulator starts from a state file the test writes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "sim/simulator.h"
#include "tests/hartip/process.h"
#include "tests/sim/state_folder.h"

namespace vlk::hart::serial {
namespace {

using namespace std::chrono_literals;
using hart::ip::testing::Child;
using hart::ip::testing::RunProgram;

std::string DdhostPath() {
  const char* p = std::getenv("VLK_DDHOST");
  return p ? p : "";
}

class DdhostSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    if (DdhostPath().empty()) GTEST_SKIP() << "VLK_DDHOST is not set";
    ASSERT_FALSE(dir_.empty());
  }
  // The line goes before its folder.
  void TearDown() override { simulate_.reset(); }
  std::string State(const std::string& name, const std::function<void(sim::Simulator&)>& change = {}) {
    return states_.State(name, change);
  }
  std::string Line() const { return (dir_ / "line").string(); }
  // `ddhost simulate --serial` with `extra` options; the --device value that
  // reaches it, as it printed it.
  std::string Simulate(std::vector<std::string> extra) {
    std::vector<std::string> args = {DdhostPath(), "simulate", "--serial", Line()};
    args.insert(args.end(), extra.begin(), extra.end());
    simulate_ = std::make_unique<Child>(std::move(args));
    if (!simulate_->WaitFor("\n", 60s)) return {};
    return simulate_->out().substr(0, simulate_->out().find('\n'));
  }
  // ddhost with `args`, to its end.
  auto Ddhost(std::vector<std::string> args) {
    args.insert(args.begin(), DdhostPath());
    return RunProgram(std::move(args), 120s);
  }

  sim::testing::StateFolder states_{"vlk-ddhost-serial"};
  const std::filesystem::path& dir_ = states_.path();
  std::unique_ptr<Child> simulate_;
};

TEST_F(DdhostSerial, IdentifyUploadAndSetOverASimulatedLine) {
  const auto served = State("served.json");
  const auto local = State("local.json");
  // A level that stays where the factory's starts: the served transmitter's
  // clock moves, the one read in process stands still.
  const std::string device = Simulate({"--fast", "--state", served, "--scenario", "steady", "--level", "4"});
  ASSERT_EQ(device, "serial:" + Line() + "?timing=fast") << simulate_->err();

  auto identify = Ddhost({"identify", "--device", device});
  ASSERT_EQ(identify.status, 0) << identify.err;
  EXPECT_NE(identify.out.find("LT-101"), std::string::npos) << identify.out;
  EXPECT_NE(identify.out.find("0x01E240"), std::string::npos) << identify.out;

  // The upload equals the one from the same state in process.
  const auto over_line = (dir_ / "line.json").string(), in_process = (dir_ / "local-set.json").string();
  auto upload = Ddhost({"upload", "--device", device, "--out", over_line});
  ASSERT_EQ(upload.status, 0) << upload.err;
  ASSERT_EQ(Ddhost({"upload", "--device", "sim:" + local, "--out", in_process}).status, 0);
  auto read = [](const std::string& path) { return nlohmann::json::parse(std::ifstream(path)); };
  EXPECT_GT(read(over_line)["values"].size(), 300u);
  EXPECT_EQ(read(over_line)["values"], read(in_process)["values"]);

  auto set = Ddhost({"set", "OperationCode=347", "tag=ON-LINE", "--device", device});
  ASSERT_EQ(set.status, 0) << set.err;
  // SIGTERM ends the line cleanly: the link goes, the state is saved.
  EXPECT_EQ(simulate_->Stop(SIGTERM, 30s), 0) << simulate_->err();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Line())));
  EXPECT_EQ(read(served)["tag"], "ON-LINE");
}

TEST_F(DdhostSerial, ScanListsEveryDeviceOfTheLine) {
  std::vector<std::string> args = {"--fast"};
  for (int address : {0, 5, 63}) {
    args.push_back("--state");
    args.push_back(State("s" + std::to_string(address) + ".json", [&](sim::Simulator& s) {
      s.state().polling_address = static_cast<std::uint8_t>(address);
      s.state().device_id = 0x1000 + static_cast<std::uint32_t>(address);
      s.state().tag = "TANK-" + std::to_string(address);
    }));
  }
  const std::string device = Simulate(args);
  ASSERT_FALSE(device.empty()) << simulate_->err();
  // No device takes long to answer on this line: a short reply time-out
  // keeps the 61 silent addresses quick (with room for a machine busy with
  // other tests).
  auto scan = Ddhost({"scan", "--device", device + "&timeout=100"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const char* rows[] = {"0        Vorlant (0x11)  KLV32x (0x1F)  0x001000   TANK-0",
                        "5        Vorlant (0x11)  KLV32x (0x1F)  0x001005   TANK-5",
                        "63       Vorlant (0x11)  KLV32x (0x1F)  0x00103F   TANK-63"};
  for (const char* row : rows) EXPECT_NE(scan.out.find(row), std::string::npos) << scan.out;

  auto json = Ddhost({"scan", "--json", "--addresses", "4..5", "--device", device});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto list = nlohmann::json::parse(json.out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["polling_address"], 5);
  EXPECT_EQ(list[0]["device_id"], 0x1005);

  auto by_tag = Ddhost({"scan", "--tag", "TANK-63", "--device", device});
  ASSERT_EQ(by_tag.status, 0) << by_tag.err;
  EXPECT_NE(by_tag.out.find("0x00103F   TANK-63"), std::string::npos) << by_tag.out;
  // --address picks the device every other command talks to.
  auto identify = Ddhost({"identify", "--address", "63", "--device", device});
  ASSERT_EQ(identify.status, 0) << identify.err;
  EXPECT_NE(identify.out.find("TANK-63"), std::string::npos) << identify.out;
}

TEST_F(DdhostSerial, ScanOverHartIp) {
  Child server({DdhostPath(), "simulate", "--listen", "127.0.0.1:0", "--state", State("ip.json")});
  ASSERT_TRUE(server.WaitFor("\n", 60s)) << server.err();
  const std::string device = server.out().substr(0, server.out().find('\n'));
  auto scan = Ddhost({"scan", "--addresses", "0..0", "--device", device});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_NE(scan.out.find("0x01E240   LT-101"), std::string::npos) << scan.out;
}

TEST_F(DdhostSerial, BadLinesAndOptionsAreClearErrors) {
  const auto state = State("a.json");
  // Two more, both at polling address 0.
  const auto first = State("b.json");
  const auto same_address = State("c.json", [](sim::Simulator& s) { s.state().device_id = 7; });
  const auto file = (dir_ / "file").string();
  std::ofstream(file) << "x";
  const std::string device = Simulate({"--fast", "--state", state});
  ASSERT_FALSE(device.empty()) << simulate_->err();
  // Another program holds the line.
  const int held = ::open(Line().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"identify", "--device", "serial:" + file}, 1, "no serial port"},
      {{"identify", "--device", "serial:" + (dir_ / "none").string()}, 1, "no such device"},
      {{"identify", "--device", device}, 1, "busy"},
      {{"identify", "--device", "serial:" + file + "?rts=maybe"}, 2, "on, off or invert"},
      {{"identify", "--device", "serial:" + file + "?address=3", "--address", "4"}, 2, "address=3"},
      {{"identify", "--address", "64"}, 2, "no polling address"},
      {{"scan", "--addresses", "9..3"}, 2, "no range"},
      {{"simulate", "--serial", (dir_ / "l2").string(), "--state", first, "--state", same_address},
       2,
       "polling address 0 is taken"},
      {{"simulate", "--serial", file}, 1, "exists and is no link"},
      {{"simulate", "--serial", Line(), "--listen", "127.0.0.1:0"}, 2, "exclude each other"},
      {{"simulate", "--fast", "--listen", "127.0.0.1:0"}, 2, "--fast is for a serial line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    auto r = Ddhost(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
  }
  ::close(held);
}

}  // namespace
}  // namespace vlk::hart::serial
