// Interoperability: HART-IP sessions on 127.0.0.1 captured with tshark and
// decoded by its own dissectors. Over TCP and over UDP its HART-IP dissector
// must find nothing malformed and report the same messages, command numbers
// and byte counts as we sent and received; over TLS and DTLS its TLS and DTLS
// dissectors must show the handshake settling on a pre-shared-key cipher
// suite. Needs root (to capture) and tshark (scripts/install-deps.sh).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "hart/frame.h"
#include "hart/ip/client.h"
#include "hart/ip/server.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"
#include "tests/hartip/fakes.h"
#include "tests/hartip/process.h"

namespace vlk::hart::ip {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing::Child;
using testing::FindProgram;
using testing::RunProgram;

// tshark reading a capture file, with `protocol` decoded on `port` of TCP
// (or of UDP with `udp`).
std::vector<std::string> Reader(const std::string& tshark, const std::string& file, std::uint16_t port,
                                std::vector<std::string> more, bool udp = false,
                                const std::string& protocol = "hart_ip") {
  std::vector<std::string> args = {tshark, "-r", file, "-d",
                                   (udp ? "udp.port==" : "tcp.port==") + std::to_string(port) + "," + protocol};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// One HART-IP message as seen on the wire.
struct Seen {
  int type = 0, id = 0, status = 0, sequence = 0, length = 0;
  int command = -1, byte_count = -1;  // PDUs with a frame only
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{type " << s.type << ", id " << s.id << ", status " << s.status << ", seq " << s.sequence << ", length "
            << s.length << ", command " << s.command << ", byte count " << s.byte_count << "}";
}

Seen FromOurBytes(std::span<const std::uint8_t> m) {
  auto h = DecodeHeader(m.first<kHeaderSize>());
  Seen s{h.message_type, h.message_id, h.status, h.sequence, h.byte_count};
  if (h.message_id == static_cast<std::uint8_t>(MessageId::TokenPassingPdu) && m.size() > kHeaderSize) {
    auto d = DecodeFrame(m.subspan(kHeaderSize));
    if (const auto* ok = AsDecoded(d)) {
      s.command = ok->frame.command;
      s.byte_count = static_cast<int>(ok->frame.data.size());
    }
  }
  return s;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::stringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

// The messages tshark decoded, in capture order. A TCP segment may hold
// more than one message: each field then lists one value per message (the
// PDU fields one per PDU).
std::vector<Seen> Decode(const std::string& tshark, const std::string& file, std::uint16_t port, std::string& raw,
                         bool udp = false) {
  auto run = RunProgram(Reader(tshark, file, port, {"-Y", "hart_ip",
                                                    "-T", "fields",
                                                    "-E", "separator=/t",
                                                    "-E", "aggregator=,",
                                                    "-e", "hart_ip.message_type",
                                                    "-e", "hart_ip.message_id",
                                                    "-e", "hart_ip.status",
                                                    "-e", "hart_ip.transaction_id",
                                                    "-e", "hart_ip.msg_length",
                                                    "-e", "hart_ip.pt.command",
                                                    "-e", "hart_ip.pt.length"},
                               udp),
                        120s);
  raw = run.out + run.err;
  std::vector<Seen> out;
  for (const auto& line : Split(run.out, '\n')) {
    if (line.empty()) continue;
    auto f = Split(line, '\t');
    if (f.size() < 5) continue;
    auto type = Split(f[0], ','), id = Split(f[1], ','), st = Split(f[2], ','), seq = Split(f[3], ','),
         len = Split(f[4], ',');
    std::vector<std::string> cmds = f.size() > 5 ? Split(f[5], ',') : std::vector<std::string>{};
    std::vector<std::string> counts = f.size() > 6 ? Split(f[6], ',') : std::vector<std::string>{};
    std::size_t pdu = 0;
    for (std::size_t i = 0; i < type.size() && i < id.size() && i < st.size() && i < seq.size() && i < len.size();
         ++i) {
      Seen s{std::atoi(type[i].c_str()), std::atoi(id[i].c_str()), std::atoi(st[i].c_str()), std::atoi(seq[i].c_str()),
             std::atoi(len[i].c_str())};
      if (s.id == 3 && s.length > static_cast<int>(kHeaderSize) && pdu < cmds.size() && !cmds[pdu].empty()) {
        s.command = std::atoi(cmds[pdu].c_str());
        if (pdu < counts.size() && !counts[pdu].empty()) s.byte_count = std::atoi(counts[pdu].c_str());
        ++pdu;
      }
      out.push_back(s);
    }
  }
  return out;
}

TEST(HartIpCapture, TsharkDecodesOurSessionAsWeSentIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "capturing on the loopback interface needs root";
  const std::string tshark = FindProgram("tshark");
  if (tshark.empty()) GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh installs it)";

  auto sim = std::make_shared<sim::Simulator>(sim::Description::Shared());
  ServerOptions so;
  so.port = 0;  // a free port, chosen by the system
  Server server(sim, so);
  server.Start();
  const std::uint16_t port = server.port();

  char dir_template[] = "/tmp/vlk-hartip-capture-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  // dumpcap may run as another user: let it write there.
  ::chmod(dir.c_str(), 0777);
  const std::string file = (dir / "session.pcapng").string();

  std::vector<Seen> ours;
  {
    // Capturing starts when tshark says so ("Capturing on" comes earlier,
    // before dumpcap has the interface open with its filter).
    Child capture({tshark, "-i", "lo", "-f", "tcp port " + std::to_string(port), "-w", file});
    ASSERT_TRUE(capture.WaitFor("Capture started", 30s, true)) << "tshark did not start capturing: " << capture.err();

    ClientOptions co;
    co.trace = [&](bool, std::span<const std::uint8_t> m) { ours.push_back(FromOurBytes(m)); };
    auto client = std::make_shared<Client>("127.0.0.1", port, co);
    ASSERT_TRUE(client->Connect()) << client->last_error();
    ASSERT_TRUE(client->KeepAlive()) << client->last_error();

    refhost::Host host;
    host.Attach(refhost::LinkedComponent(host.factory()));
    host.RegisterAll();
    auto link = std::make_shared<refhost::HartLink>(std::make_shared<hart::Master>(client));
    host.set_link(link);
    refhost::DeviceSession session(host, link);
    session.Connect();                                        // command 0
    session.Read("tag");                                      // command 13
    session.Read("xmtr_specific_status_1");                   // command 48
    auto run = host.RunMethod("ReadTableFromDevice_StdLin");  // command 172, 33 times
    ASSERT_FALSE(run.aborted) << client->last_error();
    client->Close();  // session close
    ASSERT_EQ(ours.size(), 2u * (1 + 1 + 3 + 33 + 1));

    // Bounded wait until the capture file holds every message, then stop.
    std::string raw;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Decode(tshark, file, port, raw).size() < ours.size() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
    }
    // tshark writes what it has and ends on SIGINT.
    EXPECT_TRUE(capture.Stop(SIGINT, 20s)) << capture.err();
  }
  server.Stop();

  std::string raw;
  auto seen = Decode(tshark, file, port, raw);
  EXPECT_EQ(seen, ours) << "tshark's decoding:\n" << raw;

  // Nothing malformed, no expert error anywhere, no HART-IP warning.
  auto problems = RunProgram(Reader(tshark, file, port,
                                    {"-Y",
                                     "_ws.malformed || _ws.expert.severity >= 0x00800000 || "
                                     "(hart_ip && _ws.expert.severity >= 0x00600000)"}),
                             120s);
  EXPECT_EQ(problems.status, 0) << problems.err;
  EXPECT_EQ(problems.out, "") << "frames tshark found fault with";
  auto expert = RunProgram(Reader(tshark, file, port, {"-q", "-z", "expert,warn"}), 120s);
  EXPECT_EQ(expert.status, 0) << expert.err;
  EXPECT_EQ(expert.out.find("Malformed"), std::string::npos) << expert.out;

  // Keep the capture when something failed, for a look by hand.
  if (!HasFailure())
    std::filesystem::remove_all(dir);
  else
    std::cerr << "capture kept in " << file << '\n';
}

// The cipher suites of the ServerHellos tshark sees on `port`, decoded as
// TLS (or DTLS with `udp`).
std::vector<std::string> ServerHelloSuites(const std::string& tshark, const std::string& file, std::uint16_t port,
                                           bool udp) {
  const std::string p = udp ? "dtls" : "tls";
  auto run =
      RunProgram(Reader(tshark, file, port,
                        {"-Y", p + ".handshake.type == 2", "-T", "fields", "-e", p + ".handshake.ciphersuite"}, udp, p),
                 120s);
  std::vector<std::string> out;
  for (const auto& line : Split(run.out, '\n'))
    if (!line.empty()) out.push_back(line);
  return out;
}

TEST(HartIpCapture, TsharkDecodesUdpAndSeesThePreSharedKeyHandshakes) {
  if (::geteuid() != 0) GTEST_SKIP() << "capturing on the loopback interface needs root";
  const std::string tshark = FindProgram("tshark");
  if (tshark.empty()) GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh installs it)";

  // Two servers: one in the clear (its UDP decoded as HART-IP), one for the
  // secured sessions (decoded as TLS and DTLS).
  auto sim = std::make_shared<sim::Simulator>(sim::Description::Shared());
  ServerOptions so;
  so.port = 0;
  Server plain(sim, so);
  plain.Start();
  const std::string key = testing::RandomKeyHex();
  so.keys = testing::Keys({{"client-0001", key}});
  Server secured(std::make_shared<sim::Simulator>(sim::Description::Shared()), so);
  secured.Start();

  char dir_template[] = "/tmp/vlk-hartip-capture-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  ::chmod(dir.c_str(), 0777);
  const std::string file = (dir / "sessions.pcapng").string();

  std::vector<Seen> ours;
  {
    Child capture({tshark, "-i", "lo", "-f",
                   "port " + std::to_string(plain.port()) + " or port " + std::to_string(secured.port()), "-w", file});
    ASSERT_TRUE(capture.WaitFor("Capture started", 30s, true)) << "tshark did not start capturing: " << capture.err();

    ClientOptions co;
    co.carrier = Carrier::Udp;
    co.trace = [&](bool, std::span<const std::uint8_t> m) { ours.push_back(FromOurBytes(m)); };
    auto client = std::make_shared<Client>("127.0.0.1", plain.port(), co);
    hart::Master master(client);
    ASSERT_TRUE(master.Connect().ok()) << client->last_error();
    ASSERT_TRUE(master.Transact(13, {}).ok()) << client->last_error();
    ASSERT_TRUE(client->KeepAlive()) << client->last_error();
    client->Close();
    ASSERT_EQ(ours.size(), 2u * 5);  // initiate, command 0, command 13, keep-alive, close

    for (Carrier carrier : {Carrier::Tcp, Carrier::Udp}) {
      ClientOptions sc;
      sc.carrier = carrier;
      sc.psk = testing::Keys({{"client-0001", key}});
      Client client("127.0.0.1", secured.port(), sc);
      ASSERT_TRUE(client.Connect()) << client.last_error();
      ASSERT_TRUE(client.KeepAlive()) << client.last_error();
      client.Close();
    }

    // The capture is written in order: once the last session's handshake is
    // in the file, everything before it is too.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ServerHelloSuites(tshark, file, secured.port(), true).empty() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(capture.Stop(SIGINT, 20s)) << capture.err();
  }
  plain.Stop();
  secured.Stop();

  std::string raw;
  EXPECT_EQ(Decode(tshark, file, plain.port(), raw, true), ours) << "tshark's decoding:\n" << raw;
  auto problems = RunProgram(Reader(tshark, file, plain.port(),
                                    {"-Y", "udp.port == " + std::to_string(plain.port()) +
                                               " && (_ws.malformed || _ws.expert.severity >= 0x00800000)"},
                                    true),
                             120s);
  EXPECT_EQ(problems.status, 0) << problems.err;
  EXPECT_EQ(problems.out, "") << "frames tshark found fault with";
  // TLS_PSK_WITH_AES_128_GCM_SHA256, over TCP and over UDP.
  EXPECT_EQ(ServerHelloSuites(tshark, file, secured.port(), false), std::vector<std::string>{"0x00a8"});
  EXPECT_EQ(ServerHelloSuites(tshark, file, secured.port(), true), std::vector<std::string>{"0x00a8"});

  if (!HasFailure())
    std::filesystem::remove_all(dir);
  else
    std::cerr << "capture kept in " << file << '\n';
}

}  // namespace
}  // namespace vlk::hart::ip
