// The serial transport against simulated transmitters on a simulated line (a
// pseudo-terminal), with a relay on the line that loses, damages or adds
// characters of the replies.
#include "hart/serial/transport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "hart/master.h"
#include "hart/scan.h"
#include "hart/serial/device_line.h"
#include "menus/catalogue.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"

namespace vlk::hart::serial {
namespace {

using namespace std::chrono_literals;
using host::Variant;
namespace fs = std::filesystem;

// A folder of the test's own, removed at the end.
struct TempDir {
  TempDir() {
    std::string pattern = (fs::path(::testing::TempDir()) / "serial-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// The master's timing on a line that answers at once, with room for a
// loaded machine.
LineTiming FastMaster() {
  LineTiming t = LineTiming::Fast();
  t.reply_timeout = 200ms;
  t.gap_timeout = 30ms;
  return t;
}

// Simulated transmitters on a line, and a transport on it.
struct Rig {
  explicit Rig(std::vector<std::shared_ptr<sim::Simulator>> devices,
               DeviceLineOptions line_options = {.timing = LineTiming::Fast()}, LineTiming master = FastMaster())
      : sims(std::move(devices)) {
    std::vector<std::shared_ptr<IFrameResponder>> responders(sims.begin(), sims.end());
    line = std::make_unique<DeviceLine>(responders, (dir.path / "line").string(), std::move(line_options));
    line->Start();
    auto opened = SerialTransport::Open(line->link(), {.timing = master});
    if (!opened) throw std::runtime_error(opened.error());
    transport = *opened;
  }
  explicit Rig(DeviceLineOptions line_options = {.timing = LineTiming::Fast()}, LineTiming master = FastMaster())
      : Rig({std::make_shared<sim::Simulator>()}, std::move(line_options), master) {}
  // The devices may be looked at once the line has stopped.
  void StopLine() { line->Stop(); }

  TempDir dir;
  std::vector<std::shared_ptr<sim::Simulator>> sims;
  std::unique_ptr<DeviceLine> line;
  std::shared_ptr<SerialTransport> transport;
};

// A host with the component whose link is `transport`.
struct HostOnLine {
  explicit HostOnLine(std::shared_ptr<ITransport> transport) {
    host.Attach(refhost::LinkedComponent(host.factory()));
    host.RegisterAll();
    link = std::make_shared<refhost::HartLink>(std::make_shared<Master>(std::move(transport)));
    host.set_link(link);
    session = std::make_unique<refhost::DeviceSession>(host, link);
  }
  refhost::Host host{refhost::HostOptions{.record_calls = false}};
  std::shared_ptr<refhost::HartLink> link;
  std::unique_ptr<refhost::DeviceSession> session;
};

std::vector<std::string> UploadVariables(refhost::DeviceSession& session) {
  std::vector<std::string> names;
  for (const auto& entry : menus::FindMenu("UploadMenuDTM")->entries) {
    if (entry.kind != host::ItemKind::Variable) continue;
    try {
      session.ReadRoute(std::string(entry.name));
    } catch (const std::invalid_argument&) {
      continue;  // the host's own
    }
    names.emplace_back(entry.name);
  }
  return names;
}

TEST(SerialLine, IdentifyGetSetAndAFullUploadOverThePseudoTerminal) {
  auto device = std::make_shared<sim::Simulator>();
  device->state().device_id = 0x0A0B0C;
  Rig rig({device});
  HostOnLine over_line(rig.transport);
  // Identify.
  auto connected = over_line.session->Connect();
  ASSERT_TRUE(connected.transferred) << over_line.link->last()->problem;
  EXPECT_EQ(over_line.host.Value("device_id"), Variant::Long(0x0A0B0C));
  // Get and set.
  EXPECT_EQ(over_line.session->Read("tag"), Variant::String("LT-101"));
  over_line.session->Write("OperationCode", Variant::Long(347));
  over_line.session->Write("tag", Variant::String("LT-SER"));
  // A full upload: every variable of the upload menu, as read in process
  // from a twin of the device.
  auto twin = std::make_shared<sim::Simulator>();
  twin->state().device_id = 0x0A0B0C;
  refhost::Host local_host(refhost::HostOptions{.record_calls = false});
  local_host.Attach(refhost::LinkedComponent(local_host.factory()));
  local_host.RegisterAll();
  auto local_link = refhost::HartLink::InProcess(twin);
  local_host.set_link(local_link);
  refhost::DeviceSession local(local_host, local_link);
  local.Write("OperationCode", Variant::Long(347));
  local.Write("tag", Variant::String("LT-SER"));
  const auto names = UploadVariables(local);
  ASSERT_GT(names.size(), 300u);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(over_line.session->Read(name), local.Read(name));
  }
  rig.StopLine();
  EXPECT_EQ(device->state().tag, "LT-SER");
  EXPECT_EQ(rig.transport->stats().timeouts, 0u);
  EXPECT_EQ(rig.transport->stats().line_errors, 0u);
  EXPECT_EQ(over_line.link->master().requests_sent(), rig.transport->stats().exchanges);
}

// Frames a relay adds to the line.
std::vector<LineChar> FrameChars(FrameKind kind, Address address, std::uint8_t command) {
  Frame f;
  f.kind = kind;
  f.address = address;
  f.address.burst = kind == FrameKind::Burst;
  f.command = command;
  f.data = {0x00, 0x00, 0x01, 0x02};
  return Clean(EncodeFrame(f, 5));
}

using Relay = std::function<void(std::vector<LineChar>&)>;

// The relay applies `edit` to the `n`th reply (counted from 1; 0: every
// reply).
DeviceLineOptions Editing(int n, Relay edit) {
  auto count = std::make_shared<std::atomic<int>>(0);
  DeviceLineOptions o;
  o.timing = LineTiming::Fast();
  o.relay = [count, n, edit](std::vector<LineChar> chars) {
    const int k = ++*count;
    if (n == 0 || k == n) edit(chars);
    return chars;
  };
  return o;
}

// Where the reply's data start (5 preambles, delimiter, long address,
// command, byte count).
constexpr std::size_t kData = 5 + 1 + 5 + 2;

TEST(SerialLine, FaultsOnTheLineAreRecognisedAndTriedAgain) {
  const auto burst = FrameChars(FrameKind::Burst, Address::Long(0x11, 0x1F, 0x777), 1);
  const auto other_master = FrameChars(FrameKind::Request, Address::Long(0x11, 0x1F, 0x777), 1);
  struct Case {
    const char* name;
    Relay edit;
    int attempts;
    std::uint64_t skipped, line_errors, timeouts;
  };
  const Case cases[] = {
      {"a byte lost", [](auto& c) { c.erase(c.begin() + kData + 2); }, 2, 0, 0, 0},
      {"a parity error", [](auto& c) { c[kData + 3].damaged = true; }, 2, 0, 1, 0},
      {"a damaged byte count", [](auto& c) { c[kData - 1].damaged = true; }, 2, 0, 1, 0},
      {"a damaged delimiter", [](auto& c) { c[5].damaged = true; }, 2, 0, 1, 1},
      {"noise before the frame",
       [](auto& c) {
         c.insert(c.begin(), {{0x12}, {0x86}, {0xFF}, {0x00}});
       },
       1, 0, 0, 0},
      {"a burst frame between request and reply", [&](auto& c) { c.insert(c.begin(), burst.begin(), burst.end()); }, 1,
       1, 0, 0},
      {"another master's request before the reply",
       [&](auto& c) { c.insert(c.begin(), other_master.begin(), other_master.end()); }, 1, 1, 0, 0},
      {"the reply lost", [](auto& c) { c.clear(); }, 2, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second reply (to command 1, after command 0) is the one edited.
    Rig rig(Editing(2, c.edit));
    Master master(rig.transport);
    ASSERT_TRUE(master.Connect().ok());
    auto ex = master.Transact(1, {});
    ASSERT_TRUE(ex.ok()) << ex.problem;
    EXPECT_EQ(ex.attempts, c.attempts);
    EXPECT_EQ(rig.transport->stats().frames_skipped, c.skipped);
    EXPECT_EQ(rig.transport->stats().line_errors, c.line_errors);
    EXPECT_EQ(rig.transport->stats().timeouts, c.timeouts);
  }
}

TEST(SerialLine, TrafficLeftOnTheLineIsWaitedOutBeforeTheNextRequest) {
  // Every reply is followed by a device's burst frame, there when the master
  // sends its next request.
  const auto burst = FrameChars(FrameKind::Burst, Address::Short(7), 3);
  Rig rig(Editing(0, [&](auto& c) { c.insert(c.end(), burst.begin(), burst.end()); }));
  std::vector<FrameKind> others;
  Master master(rig.transport);
  for (int i = 0; i < 3; ++i) {
    auto ex = master.Transact(1, {});
    ASSERT_TRUE(ex.ok()) << ex.problem;
    EXPECT_EQ(ex.attempts, 1);
  }
  EXPECT_GE(rig.transport->stats().frames_skipped, 3u);
}

TEST(SerialLine, FaultsThatPersistFailWithTheirReason) {
  struct Case {
    const char* name;
    Relay edit;
    Exchange::Outcome outcome;
    const char* problem;
  };
  const Case cases[] = {
      {"parity errors", [](auto& c) { c[kData].damaged = true; }, Exchange::Outcome::LineError,
       "parity or framing error on the line in byte 8 of the reply"},
      {"bytes lost", [](auto& c) { c.pop_back(); }, Exchange::Outcome::Malformed, "truncated"},
      {"a silent device", [](auto& c) { c.clear(); }, Exchange::Outcome::NoReply, "no reply within 50 ms"},
      {"only noise", [](auto& c) { c.assign(4, LineChar{0x55}); }, Exchange::Outcome::NoReply, "4 byte(s) of noise"},
  };
  LineTiming quick = FastMaster();
  quick.reply_timeout = 50ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(Editing(0, c.edit), quick);
    Master master(rig.transport);
    auto ex = master.Connect();
    EXPECT_EQ(ex.outcome, c.outcome);
    EXPECT_EQ(ex.attempts, kMaxAttempts);
    EXPECT_NE(ex.problem.find(c.problem), std::string::npos) << ex.problem;
  }
}

TEST(SerialLine, ScanFindsTheDevicesOfAMultidropLine) {
  std::vector<std::shared_ptr<sim::Simulator>> devices;
  for (std::uint8_t address : {63, 0, 5}) {
    auto d = std::make_shared<sim::Simulator>();
    d->state().polling_address = address;
    d->state().device_id = 0x100 + address;
    d->state().tag = "TANK-" + std::to_string(address);
    devices.push_back(d);
  }
  LineTiming master = FastMaster();
  master.reply_timeout = 30ms;
  Rig rig(devices, {.timing = LineTiming::Fast()}, master);
  std::vector<std::size_t> progress;
  auto report = Scan(rig.transport, {.progress = [&](std::size_t done, std::size_t total, const ScanReport&) {
                       EXPECT_EQ(total, 64u);
                       progress.push_back(done);
                     }});
  ASSERT_EQ(report.devices.size(), 3u);
  EXPECT_TRUE(report.problems.empty());
  const std::uint8_t expected[] = {0, 5, 63};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& d = report.devices[i];
    EXPECT_EQ(d.polling_address, expected[i]);
    EXPECT_EQ(d.identity.manufacturer_id, sim::kManufacturerId);
    EXPECT_EQ(d.identity.device_type, sim::kDeviceType);
    EXPECT_EQ(d.identity.device_id, 0x100u + expected[i]);
    EXPECT_EQ(d.tag, "TANK-" + std::to_string(expected[i]));
  }
  EXPECT_EQ(progress.size(), 64u);
  // By tag: command 11 to every device, one answers.
  auto found = FindByTag(rig.transport, "TANK-5");
  ASSERT_TRUE(std::holds_alternative<FoundDevice>(found)) << std::get<std::string>(found);
  EXPECT_EQ(std::get<FoundDevice>(found).identity.device_id, 0x105u);
  auto missing = FindByTag(rig.transport, "NONE", 1);
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_NE(std::get<std::string>(missing).find("no reply"), std::string::npos);
}

TEST(SerialLine, OneExchangeTakesTheLoopsTime) {
  // Both ends at 1200 bit/s: command 0 there and back takes the wire time of
  // both frames and the device's turnaround, as the timing model says.
  Rig rig({.timing = LineTiming::Loop()}, LineTiming::Loop());
  Master master(rig.transport);
  const auto begin = Clock::now();
  auto ex = master.Connect();
  const auto took = std::chrono::duration_cast<Micros>(Clock::now() - begin);
  ASSERT_TRUE(ex.ok()) << ex.problem;
  FskTiming model;
  // Five preambles and delimiter, address, command, byte count and checksum
  // each way, and the reply's 14 data bytes; the model adds the master's gap.
  model.Add(5 + 5, 5 + 5 + 14, 0);
  const auto estimate = Micros(model.total_micros() - kFskMasterGapMicros);
  EXPECT_GT(took, estimate * 90 / 100);
  EXPECT_LT(took, estimate * 130 / 100);
}

TEST(SerialPort, RefusesWhatIsNoUsablePort) {
  TempDir dir;
  const auto file = dir.path / "file";
  std::ofstream(file) << "x";
  struct Case {
    std::string path;
    const char* message_part;
  };
  const Case cases[] = {
      {(dir.path / "none").string(), "no such device"},
      {file.string(), "no serial port"},
      {dir.path.string(), "folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto t = SerialTransport::Open(c.path, {});
    ASSERT_FALSE(t);
    EXPECT_NE(t.error().find(c.path + ": "), std::string::npos) << t.error();
    EXPECT_NE(t.error().find(c.message_part), std::string::npos) << t.error();
  }
  // A line one program holds is busy for a second.
  Rig rig;
  auto second = SerialTransport::Open(rig.line->link(), {});
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("busy"), std::string::npos) << second.error();
  if (::geteuid() != 0) {
    ::chmod(file.c_str(), 0);
    auto denied = SerialTransport::Open(file.string(), {});
    ASSERT_FALSE(denied);
    EXPECT_NE(denied.error().find("permission"), std::string::npos) << denied.error();
  }
}

TEST(DeviceLine, LinksOnlyWhereNothingLiveIs) {
  TempDir dir;
  auto device = std::make_shared<sim::Simulator>();
  const auto link = (dir.path / "line").string();
  std::ofstream(link) << "x";
  EXPECT_THROW(DeviceLine({device}, link, {}), std::runtime_error);
  fs::remove(link);
  // A link left by a line that is gone is replaced; a live one is not.
  fs::create_symlink(dir.path / "gone", link);
  std::string terminal;
  {
    DeviceLine line({device}, link, {});
    terminal = line.terminal();
    EXPECT_EQ(fs::read_symlink(link), terminal);
    EXPECT_THROW(DeviceLine({device}, link, {}), std::runtime_error);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_THROW(DeviceLine({}, link, {}), std::invalid_argument);
}

}  // namespace
}  // namespace vlk::hart::serial
