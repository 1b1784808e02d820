// The reference host's HART link over HART-IP to the simulated transmitter
// behind a server on 127.0.0.1 (over TCP and UDP, in the clear and secured),
// against the same run in process.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "hart/ip/client.h"
#include "hart/ip/server.h"
#include "hart/protocol.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"
#include "tests/hartip/fakes.h"

namespace vlk::hart::ip {
namespace {

using namespace std::chrono_literals;
using host::Variant;

std::string Point(const char* axis, int k, const char* table) {
  return fmt::format("{}Value{:02}_{}", axis, k, table);
}

// A host with the component, a simulated transmitter with distinct tables,
// and a link to it: in process, or through a HART-IP server.
struct Rig {
  // `server_keys`: version 2 sessions for these (client_options.psk holds
  // the client's).
  explicit Rig(bool over_ip, ClientOptions client_options = {}, std::shared_ptr<const KeyStore> server_keys = nullptr) {
    host.Attach(refhost::LinkedComponent(host.factory()));
    host.RegisterAll();
    sim = std::make_shared<sim::Simulator>(sim::Description::Shared());
    for (std::size_t k = 0; k < sim::kTablePoints; ++k) {
      sim->state().lin[k] = {0.5 * static_cast<double>(k + 1), 10.0 + 2.0 * static_cast<double>(k)};
      sim->state().dip[k] = {100.0 - static_cast<double>(k), 0.125 * static_cast<double>(k)};
    }
    if (!over_ip) {
      link = refhost::HartLink::InProcess(sim);
    } else {
      ServerOptions o;
      o.port = 0;
      o.keys = std::move(server_keys);
      server = std::make_unique<Server>(sim, o);
      server->Start();
      client_options.connect_timeout = 2s;
      client = std::make_shared<Client>("127.0.0.1", server->port(), client_options);
      link = std::make_shared<refhost::HartLink>(std::make_shared<hart::Master>(client));
    }
    host.set_link(link);
  }
  // The simulator may be read once the server has stopped.
  void StopServer() {
    if (server) server->Stop();
  }
  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    for (const auto& c : host.log().calls()) lines.push_back(c.Line());
    return lines;
  }
  std::vector<std::uint8_t> CommandsReceived() const {
    std::vector<std::uint8_t> out;
    for (const auto& e : sim->log()) out.push_back(e.command);
    return out;
  }

  refhost::Host host;
  std::shared_ptr<sim::Simulator> sim;
  std::unique_ptr<Server> server;
  std::shared_ptr<Client> client;
  std::shared_ptr<refhost::HartLink> link;
};

struct Mode {
  const char* name;
  Carrier carrier;
  bool secure;
};
class HartIpLinkModes : public ::testing::TestWithParam<Mode> {};

// Secured, frames to the server's own device travel as Direct PDUs and come
// back rebuilt as the device's reply frames: the run is the same.
TEST_P(HartIpLinkModes, TableReadOverHartIpEqualsTheInProcessRead) {
  const Mode& mode = GetParam();
  const std::string key = testing::RandomKeyHex();
  ClientOptions options;
  options.carrier = mode.carrier;
  if (mode.secure) options.psk = testing::Keys({{"client-0001", key}});
  for (const char* method : {"ReadTableFromDevice_StdLin", "ReadTableFromDevice_DipTbl"}) {
    SCOPED_TRACE(method);
    const char* table = std::string_view(method).ends_with("StdLin") ? "StdLin" : "DipTbl";
    Rig local(false);
    local.host.log().clear();
    auto local_result = local.host.RunMethod(method);
    ASSERT_FALSE(local_result.aborted);

    Rig remote(true, options, testing::Keys({{"client-0001", key}}));
    remote.host.log().clear();
    auto remote_result = remote.host.RunMethod(method);
    ASSERT_FALSE(remote_result.aborted) << remote.client->last_error();
    remote.StopServer();

    ASSERT_GT(local.Trace().size(), 33u);
    EXPECT_EQ(remote.Trace(), local.Trace()) << "the host calls of the run";
    for (int k = 0; k < 32; ++k) {
      SCOPED_TRACE(k);
      for (const char* axis : {"X", "Y"}) {
        const auto name = Point(axis, k, table);
        EXPECT_EQ(remote.host.Value(name), local.host.Value(name)) << name;
      }
    }
    const auto& p = remote.sim->state().lin[31];
    if (std::string_view(table) == "StdLin") {
      EXPECT_EQ(remote.host.Value(Point("X", 31, table)).as_double(), static_cast<double>(static_cast<float>(p.x)));
    }
    // Secured, the server asked its device for its address, and the client
    // asked who the device is: command 0 twice more.
    auto remote_commands = remote.CommandsReceived();
    if (mode.secure) {
      for (int extra = 0; extra < 2; ++extra) {
        auto zero = std::find(remote_commands.begin(), remote_commands.end(), 0);
        ASSERT_NE(zero, remote_commands.end());
        remote_commands.erase(zero);
      }
      EXPECT_GE(remote.client->stats().direct, 33u) << "the table's sends went as Direct PDUs";
    }
    EXPECT_EQ(remote_commands, local.CommandsReceived());
    EXPECT_EQ(remote.client->stats().sessions, 1u);
    EXPECT_EQ(remote.client->stats().timeouts, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, HartIpLinkModes,
                         ::testing::Values(Mode{"tcp", Carrier::Tcp, false}, Mode{"udp", Carrier::Udp, false},
                                           Mode{"tls", Carrier::Tcp, true}, Mode{"dtls", Carrier::Udp, true}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return info.param.name; });

TEST(HartIpLink, TableWriteReachesTheDeviceBehindTheServer) {
  Rig remote(true);
  // Unlock at user level through a device session over the same link.
  refhost::DeviceSession session(remote.host, remote.link);
  session.Write("OperationCode", Variant::Long(347));
  for (int k = 0; k < 32; ++k) {
    remote.host.SetValue(Point("X", k, "DipTbl"), Variant::Double(7.0 + k));
    remote.host.SetValue(Point("Y", k, "DipTbl"), Variant::Double(0.5 * k));
  }
  auto result = remote.host.RunMethod("WriteTableToDevice_DipTbl");
  ASSERT_FALSE(result.aborted) << remote.client->last_error();
  remote.StopServer();
  for (std::size_t k = 0; k < sim::kTablePoints; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(remote.sim->state().dip[k],
              (sim::TablePoint{7.0 + static_cast<double>(k), 0.5 * static_cast<double>(k)}));
  }
  EXPECT_EQ(remote.sim->Parameter("DipTableSetState"), Variant::Long(1));
}

TEST(HartIpLink, LostReplyIsATimeOutAndTheMasterTriesAgain) {
  ClientOptions o;
  o.reply_timeout = 300ms;
  Rig remote(true, o);
  // The device loses its reply to the 10th request; the master sends it again.
  remote.sim->faults().lose_reply_at = 10;
  auto result = remote.host.RunMethod("ReadTableFromDevice_StdLin");
  ASSERT_FALSE(result.aborted) << remote.client->last_error();
  EXPECT_EQ(remote.client->stats().timeouts, 1u);
  EXPECT_EQ(remote.client->stats().sessions, 1u);
  remote.StopServer();
  EXPECT_EQ(remote.host.Value(Point("Y", 31, "StdLin")), Variant::Double(72.0));
}

TEST(HartIpLink, NoServerAbortsTheRunAsACommunicationError) {
  ClientOptions o;
  o.connect_timeout = 1s;
  Rig remote(true, o);
  remote.StopServer();  // nothing listens any more
  auto result = remote.host.RunMethod("ReadTableFromDevice_StdLin");
  EXPECT_TRUE(result.aborted);
  EXPECT_EQ(result.abort_methods_run, std::vector<std::string>{"abort_ReadTableFromDevice_StdLin"});
  EXPECT_NE(remote.client->last_error().find("cannot connect"), std::string::npos) << remote.client->last_error();
  EXPECT_EQ(remote.host.Value("StatusCallback_StdLin").as_double(), 21.0);
}

}  // namespace
}  // namespace vlk::hart::ip
