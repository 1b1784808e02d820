// ddhost over HART-IP: `ddhost simulate` in one process serves the
// simulated transmitter, `ddhost trace ... --device hart-ip://` in another
// moves the table; the output equals the in-process run's. Every simulator
// here starts from a state file the test writes, never from a state a user
// may have left.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "sim/simulator.h"
#include "tests/hartip/process.h"
#include "tests/sim/state_folder.h"

namespace vlk::hart::ip {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::RunProgram;

std::string Ddhost() {
  const char* p = std::getenv("VLK_DDHOST");
  return p ? p : "";
}

// `ddhost simulate` on a free port of 127.0.0.1; device() is the --device
// value that reaches it.
class Simulate {
 public:
  explicit Simulate(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {Ddhost(), "simulate", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    child_ = std::make_unique<Child>(std::move(args));
    if (child_->WaitFor("\n", 60s)) device_ = child_->out().substr(0, child_->out().find('\n'));
  }
  const std::string& device() const { return device_; }
  Child& child() { return *child_; }

 private:
  std::unique_ptr<Child> child_;
  std::string device_;
};

std::vector<std::string> Trace(const std::string& method, const std::string& device) {
  return {Ddhost(), "trace", "ExecuteMethodBody", method, "--device", device};
}

// A temporary folder with simulator state files.
class DdhostHartIp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Ddhost().empty()) GTEST_SKIP() << "VLK_DDHOST is not set";
    ASSERT_FALSE(states_.path().empty());
  }
  // Writes a state file: the factory state, changed by `change`.
  std::string State(const std::string& name, const std::function<void(sim::Simulator&)>& change = {}) {
    return states_.State(name, change);
  }

  sim::testing::StateFolder states_{"vlk-ddhost-hartip"};
};

TEST_F(DdhostHartIp, SimulateServesTheTableAsTheBuiltInSimulator) {
  const auto state = State("served.json");
  const auto local_state = State("local.json");
  Simulate server({"--state", state});
  ASSERT_EQ(server.device().rfind("hart-ip://127.0.0.1:", 0), 0u) << server.child().err();

  auto remote = RunProgram(Trace("ReadTableFromDevice_StdLin", server.device()), 120s);
  ASSERT_EQ(remote.status, 0) << remote.err;
  auto local = RunProgram(Trace("ReadTableFromDevice_StdLin", "sim:" + local_state), 120s);
  ASSERT_EQ(local.status, 0) << local.err;
  EXPECT_EQ(remote.out, local.out);
  // 33 sends: the customer unit and 32 points.
  std::size_t sends = 0;
  for (std::size_t at = 0; (at = remote.out.find("IMethodRuntime.SendCommandTrans", at)) != std::string::npos; ++at)
    ++sends;
  EXPECT_EQ(sends, 33u);

  // The session shows in the server's log; SIGTERM ends it cleanly.
  auto status = server.child().Stop(SIGTERM, 30s);
  EXPECT_EQ(status, 0) << server.child().err();
  EXPECT_NE(server.child().err().find("session opened"), std::string::npos) << server.child().err();
  EXPECT_NE(server.child().err().find("session closed by the client"), std::string::npos) << server.child().err();
}

// A state that unlocks the device: the dip-table write goes through, where
// the factory state (locked) refuses it and the method aborts.
TEST_F(DdhostHartIp, UnlockedStateServedEqualsTheSameStateInProcess) {
  auto unlock = [](sim::Simulator& s) { s.SetParameter("OperationCode", host::Variant::Long(347)); };
  const auto served = State("served.json", unlock);
  const auto local = State("local.json", unlock);
  const auto factory = State("factory.json");
  Simulate server({"--state", served});
  ASSERT_FALSE(server.device().empty()) << server.child().err();
  auto remote_run = RunProgram(Trace("WriteTableToDevice_DipTbl", server.device()), 120s);
  ASSERT_EQ(remote_run.status, 0) << remote_run.err;
  auto local_run = RunProgram(Trace("WriteTableToDevice_DipTbl", "sim:" + local), 120s);
  ASSERT_EQ(local_run.status, 0) << local_run.err;
  auto factory_run = RunProgram(Trace("WriteTableToDevice_DipTbl", "sim:" + factory), 120s);
  EXPECT_EQ(remote_run.out, local_run.out);
  // Status 10: written and activated; the locked factory device ends in 21.
  EXPECT_NE(remote_run.out.find("[\"StatusCallback_DipTbl\",10]"), std::string::npos) << remote_run.out;
  EXPECT_NE(factory_run.out.find("[\"StatusCallback_DipTbl\",21]"), std::string::npos) << factory_run.out;
  EXPECT_EQ(server.child().Stop(SIGINT, 30s), 0) << server.child().err();
}

TEST_F(DdhostHartIp, BadDeviceAndListenValuesAreClearErrors) {
  // A port that was free a moment ago: nothing listens there.
  std::string closed_port;
  {
    Simulate probe({"--state", State("probe.json")});
    ASSERT_FALSE(probe.device().empty()) << probe.child().err();
    closed_port = probe.device().substr(probe.device().rfind(':') + 1);
    probe.child().Stop(SIGTERM, 30s);
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::string d = Ddhost();
  const Case cases[] = {
      {Trace("ReadTableFromDevice_StdLin", "bogus"), 2, "'bogus' is no device"},
      {Trace("ReadTableFromDevice_StdLin", "hart-ip://127.0.0.1:99999"), 2, "out of range"},
      {Trace("ReadTableFromDevice_StdLin", "sim:"), 2, "needs the path"},
      {Trace("ReadTableFromDevice_StdLin", "hart-ip://127.0.0.1:" + closed_port), 1, "cannot connect to 127.0.0.1:"},
      {{d, "simulate", "--listen", "localhost:5094"}, 2, "no IP address"},
      {{d, "simulate", "--listen", "127.0.0.1"}, 2, "has no port"},
      {{d, "simulate", "--listen", "127.0.0.1:0", "--max-sessions", "0"}, 2, "--max-sessions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = RunProgram(c.args, 120s);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace vlk::hart::ip
