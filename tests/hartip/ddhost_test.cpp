// ddhost over HART-IP: `ddhost simulate` in one process serves the
// simulated transmitter, `ddhost trace ... --device hart-ip://` in another
// moves the table; the output equals the in-process run's. The same server
// answers over UDP and over TLS and DTLS with the test's keys, and keeps its
// audit log across a restart. Every simulator here starts from a state file
// the test writes, never from a state a user may have left.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "sim/simulator.h"
#include "tests/hartip/fakes.h"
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

  // Writes a key file of `lines` with `mode`.
  std::string KeyFile(const std::string& name, const std::vector<std::string>& lines, mode_t mode = 0600) {
    const std::string path = (states_.path() / name).string();
    {
      std::ofstream out(path);
      for (const auto& l : lines) out << l << '\n';
    }
    ::chmod(path.c_str(), mode);
    return path;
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
  const std::string open_keys = KeyFile("open.keys", {"client-0001 " + testing::RandomKeyHex()}, 0644);
  const std::string two_keys =
      KeyFile("two.keys", {"client-0001 " + testing::RandomKeyHex(), "client-0002 " + testing::RandomKeyHex()});
  const std::string bad_keys = KeyFile("bad.keys", {"short " + testing::RandomKeyHex()});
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
      {{d, "--device", "hart-ips://127.0.0.1:" + closed_port, "identify"}, 2, "name the key file with --psk-file"},
      {{d, "--device", "hart-ips://127.0.0.1:" + closed_port, "--psk-file", open_keys, "identify"}, 2, "chmod 600"},
      {{d, "--device", "hart-ips://127.0.0.1:" + closed_port, "--psk-file", two_keys, "identify"},
       2,
       "holds 2 keys; a client's key file holds its own key only"},
      {{d, "--device", "sim:" + State("keyed.json"), "--psk-file", two_keys, "identify"},
       2,
       "a key belongs to a secured device"},
      {{d, "audit", "--device", "hart-ip://127.0.0.1:" + closed_port}, 2, "over a secured session"},
      {{d, "simulate", "--listen", "127.0.0.1:0", "--psk-file", bad_keys}, 2, "line 1: the identity has 5 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = RunProgram(c.args, 120s);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
  }
}

// The server of `ddhost simulate` answers over UDP on the same port, and with
// --psk-file over TLS and DTLS too; every way gives the same upload, a wrong
// key gets nothing, and `ddhost audit` shows the sessions, also after the
// server was restarted.
TEST_F(DdhostHartIp, SimulateServesUdpAndSecuredSessionsAndKeepsItsAuditLog) {
  using namespace testing;
  const std::string key = RandomKeyHex();
  const auto server_keys = KeyFile("server.keys", {"client-0001 " + key, "another-client " + RandomKeyHex()});
  const auto client_keys = KeyFile("client.keys", {"client-0001 " + key});
  const auto wrong_keys = KeyFile("wrong.keys", {"client-0001 " + RandomKeyHex()});
  const auto state = State("served.json");
  std::string where;
  {
    // A level that stays: every upload reads the same values.
    Simulate server({"--state", state, "--psk-file", server_keys, "--scenario", "steady", "--level", "5"});
    ASSERT_EQ(server.device().rfind("hart-ip://127.0.0.1:", 0), 0u) << server.child().err();
    where = server.device().substr(std::string("hart-ip://").size());
    const auto port = static_cast<std::uint16_t>(std::stoi(where.substr(where.rfind(':') + 1)));

    // By hand over UDP: initiate, command 0, close.
    RawUdp udp(port);
    udp.Send(Initiate(1, 30000));
    auto reply = udp.Receive(10s);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[3], status::kSuccess);
    Frame command0;
    command0.address = Address::Short(0);
    udp.Send(Req(MessageId::TokenPassingPdu, 2, EncodeFrame(command0)));
    reply = udp.Receive(10s);
    ASSERT_TRUE(reply);
    auto frame = DecodeFrame(std::span<const std::uint8_t>(*reply).subspan(kHeaderSize));
    ASSERT_TRUE(AsDecoded(frame));
    EXPECT_EQ(AsDecoded(frame)->frame.command, 0);
    EXPECT_EQ(AsDecoded(frame)->frame.data.at(2), 254);
    udp.Send(Req(MessageId::SessionClose, 3));
    reply = udp.Receive(10s);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[2], static_cast<std::uint8_t>(MessageId::SessionClose));

    auto upload = [&](const std::string& device, std::vector<std::string> more) {
      std::vector<std::string> args = {Ddhost(), "--device", device};
      args.insert(args.end(), more.begin(), more.end());
      args.push_back("upload");
      return RunProgram(args, 120s);
    };
    // The data sets' values (the time each was taken differs).
    auto values = [](const std::string& text) {
      auto j = nlohmann::json::parse(text, nullptr, false);
      return j.is_object() && j.contains("values") ? j.at("values") : nlohmann::json();
    };
    auto plain = upload("hart-ip+udp://" + where, {});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_GT(values(plain.out).size(), 300u) << plain.out;
    for (const char* scheme : {"hart-ips://", "hart-ips+udp://"}) {
      SCOPED_TRACE(scheme);
      auto secured = upload(scheme + where, {"--psk-file", client_keys});
      ASSERT_EQ(secured.status, 0) << secured.err;
      EXPECT_TRUE(values(secured.out) == values(plain.out)) << "the values differ from the upload over UDP";
    }
    auto refused = upload("hart-ips://" + where, {"--psk-file", wrong_keys});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("refused the key of identity 'client-0001'"), std::string::npos) << refused.err;

    auto audit =
        RunProgram({Ddhost(), "audit", "--device", "hart-ips://" + where, "--psk-file", client_keys, "--json"}, 120s);
    ASSERT_EQ(audit.status, 0) << audit.err;
    const auto log = nlohmann::json::parse(audit.out);
    const auto& records = log.at("records");
    // By hand, three uploads, the refused one, and this one.
    ASSERT_EQ(records.size(), 6u) << audit.out;
    EXPECT_EQ(records[0].at("client"), "127.0.0.1");
    EXPECT_EQ(records[0].at("status"), nlohmann::json::array({"insecure"}));
    EXPECT_EQ(records[0].at("request_pdus"), 1);
    EXPECT_EQ(records[4].at("status"), nlohmann::json::array({"bad initiate", "aborted"}));
    EXPECT_TRUE(records[5].at("disconnected").is_null()) << "the audit's own session is open";
    EXPECT_EQ(server.child().Stop(SIGTERM, 30s), 0) << server.child().err();
    EXPECT_NE(server.child().err().find("session secured by DTLS: identity 'client-0001'"), std::string::npos)
        << server.child().err();
  }
  // The audit log is kept beside the state, readable by its owner only.
  struct stat st {};
  ASSERT_EQ(::stat((state + ".audit").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Simulate again({"--state", state, "--psk-file", server_keys});
  ASSERT_FALSE(again.device().empty()) << again.child().err();
  const std::string now = again.device().substr(std::string("hart-ip://").size());
  auto table = RunProgram({Ddhost(), "audit", "--device", "hart-ips+udp://" + now, "--psk-file", client_keys}, 120s);
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("; 7 records"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("bad initiate, aborted"), std::string::npos) << table.out;
  EXPECT_EQ(again.child().Stop(SIGTERM, 30s), 0) << again.child().err();
}

}  // namespace
}  // namespace vlk::hart::ip
