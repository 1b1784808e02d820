/*
 * Checks the device-spec text format end to end. ParseDeviceSpec must turn each accepted text into
 * a SimSpec or HartIpSpec, and ToString must write it back in one canonical form. Every refused
 * text must yield an error that names the reason. ParseHostPort is checked for listen addresses.
 * OpenTransport is driven through a simulator factory and against a loopback port where nothing
 * listens, so a factory exception and a failed connect both come back as error text, not as a
 * thrown exception.
 */
#include "hart/ip/device_spec.h"

#include <gtest/gtest.h>

#include "tests/hartip/fakes.h"

namespace vlk::hart::ip {
namespace {

TEST(DeviceSpec, ReadsTheThreeFormsAndWritesThemBack) {
  struct Case {
    const char* text;
    DeviceSpec spec;
    const char* written;
  };
  // The third column is the canonical form. The scheme is written in lower case, the port is
  // written even when the text left it out (5094 is filled in), and IPv6 hosts go back in
  // brackets. A path after 'sim:' is kept whole even when it has its own colon, as /tmp/a:b.json
  // does.
  const Case cases[] = {
      {"sim", SimSpec{}, "sim"},
      {"sim:state.json", SimSpec{"state.json"}, "sim:state.json"},
      {"sim:/tmp/a:b.json", SimSpec{"/tmp/a:b.json"}, "sim:/tmp/a:b.json"},
      {"hart-ip://127.0.0.1:5094", HartIpSpec{"127.0.0.1", 5094}, "hart-ip://127.0.0.1:5094"},
      {"hart-ip://localhost:20004", HartIpSpec{"localhost", 20004}, "hart-ip://localhost:20004"},
      {"HART-IP://gw-3.plant.example:1", HartIpSpec{"gw-3.plant.example", 1}, "hart-ip://gw-3.plant.example:1"},
      {"hart-ip://127.0.0.1", HartIpSpec{"127.0.0.1", kDefaultPort}, "hart-ip://127.0.0.1:5094"},
      {"hart-ip://[::1]:65535", HartIpSpec{"::1", 65535}, "hart-ip://[::1]:65535"},
      {"hart-ip://[::1]", HartIpSpec{"::1", kDefaultPort}, "hart-ip://[::1]:5094"},
      {"hart-ip+udp://10.0.0.7:5095", HartIpSpec{"10.0.0.7", 5095, Carrier::Udp}, "hart-ip+udp://10.0.0.7:5095"},
      {"hart-ips://gw", HartIpSpec{"gw", kDefaultPort, Carrier::Tcp, true}, "hart-ips://gw:5094"},
      {"HART-IPS+UDP://[::1]:7", HartIpSpec{"::1", 7, Carrier::Udp, true}, "hart-ips+udp://[::1]:7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ParseDeviceSpec(c.text);
    // ASSERT rather than EXPECT, so a refused case stops before *r is read, and the parser's
    // reason is printed.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.spec);
    EXPECT_EQ(ToString(*r), c.written);
  }
}

TEST(DeviceSpec, RefusesAnythingElseAndSaysWhy) {
  struct Case {
    const char* text;
    const char* says;
  };
  // Each fragment only has to appear somewhere in the error. Port 0 and 65536 count as out of
  // range, but 123456 and 50x4 are reported as no port number at all. 'SIM' is refused while
  // 'HART-IP' is accepted, so case is ignored only in the hart-ip schemes, and '+tcp' is no scheme
  // suffix of its own.
  const Case cases[] = {
      {"", "no device given"},
      {"simulator", "is no device"},
      {"SIM", "is no device"},
      {"sim:", "needs the path"},
      {"tcp://127.0.0.1:5094", "is no device"},
      {"127.0.0.1:5094", "is no device"},
      {"hart-ip://", "host is missing"},
      {"hart-ip://:5094", "host is missing"},
      {"hart-ip://127.0.0.1:", "port is missing"},
      {"hart-ip://127.0.0.1:0", "out of range"},
      {"hart-ip://127.0.0.1:65536", "out of range"},
      {"hart-ip://127.0.0.1:123456", "no port number"},
      {"hart-ip://127.0.0.1:50x4", "no port number"},
      {"hart-ip://127.0.0.1:5094/path", "no port number"},
      {"hart-ip://user@host:5094", "no host name"},
      {"hart-ip://host/x", "no host name"},
      {"hart-ip://::1:5094", "in brackets"},
      {"hart-ip://[::1", "without ']'"},
      {"hart-ip://[not-v6]:5094", "no IPv6 address"},
      {"hart-ip://[::1]x", "expected ':PORT'"},
      {"hart-ip+tcp://127.0.0.1:5094", "is no device"},
      {"hart-ips+udp://", "host is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ParseDeviceSpec(c.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
  }
}

// Unlike a device spec, a listen address accepts port 0 and gets no default port when the port is
// missing.
TEST(DeviceSpec, ListenAddressNeedsAPort) {
  auto ok = ParseHostPort("127.0.0.1:0");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->port, 0);
  EXPECT_FALSE(ParseHostPort("127.0.0.1"));
  EXPECT_FALSE(ParseHostPort(""));
}

TEST(DeviceSpec, OpensSimThroughTheFactoryAndReportsItsFailure) {
  auto device = std::make_shared<testing::EchoDevice>();
  std::string asked;
  // Records the path it was handed and throws for missing.json, so the test can see both the path
  // OpenTransport passed on and how it turns an exception into an error.
  SimulatorFactory factory = [&](const SimSpec& s) -> std::shared_ptr<IFrameResponder> {
    asked = s.state_path;
    if (s.state_path == "missing.json") throw std::runtime_error("cannot read missing.json");
    return device;
  };
  auto t = OpenTransport("sim:state.json", factory);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(asked, "state.json");
  // The transport answers through the EchoDevice: a long-form command 0 request gets the identity
  // reply.
  auto reply = (*t)->Exchange(testing::RequestFrame(0));
  EXPECT_TRUE(reply);

  auto bad = OpenTransport("sim:missing.json", factory);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("cannot read missing.json"), std::string::npos);
  // A sim spec with no factory is refused, and text that does not parse never reaches the factory.
  EXPECT_FALSE(OpenTransport("sim", nullptr));
  EXPECT_FALSE(OpenTransport("nonsense", factory));
}

TEST(DeviceSpec, HartIpWithNoServerIsAClearError) {
  // A port that was free a moment ago: nothing listens there.
  std::uint16_t port;
  {
    testing::RawListener probe;
    port = probe.port();
  }
  ClientOptions options;
  // Bounds the wait in case the connect attempt is not refused at once.
  options.connect_timeout = std::chrono::milliseconds(2000);
  auto t = OpenTransport("hart-ip://127.0.0.1:" + std::to_string(port), nullptr, options);
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().find("cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos) << t.error();
  // A secured device without a key is refused before anything is sent.
  auto keyless = OpenTransport("hart-ips+udp://127.0.0.1:" + std::to_string(port), nullptr, options);
  ASSERT_FALSE(keyless);
  EXPECT_NE(keyless.error().find("needs a key"), std::string::npos) << keyless.error();
}

}  // namespace
}  // namespace vlk::hart::ip
