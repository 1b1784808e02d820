// Interoperability: a HART-IP session on 127.0.0.1 captured with tshark and
// decoded by its own HART-IP dissector, which must find nothing malformed and
// report the same messages, command numbers and byte counts as we sent and
// received. Needs root (to capture) and tshark (scripts/install-deps.sh).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "hart/frame.h"
#include "hart/ip/client.h"
#include "hart/ip/server.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"

extern char** environ;

namespace vlk::hart::ip {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Runs a command to its end (at most two minutes) and returns its standard
// output, and its standard error unless `quiet`; the exit status in
// `status`. (tshark run as root says so on standard error.)
std::string RunCommand(const std::string& command, int* status = nullptr, bool quiet = false) {
  std::string out;
  FILE* p = ::popen(("timeout 120 " + command + (quiet ? " 2>/dev/null" : " 2>&1")).c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// tshark capturing on the loopback interface into a file, started and
// stopped within bounded waits.
class Capture {
 public:
  Capture(const std::string& tshark, std::uint16_t port, const std::string& file) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string filter = "tcp port " + std::to_string(port);
    std::vector<std::string> args = {tshark, "-i", "lo", "-f", filter, "-w", file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, tshark.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    err_ = fds[0];
  }
  ~Capture() {
    Stop();
    if (err_ >= 0) ::close(err_);
  }

  // Waits until tshark says the capture has started: dumpcap has the
  // interface open with its filter and writes the file (or gives up, or
  // ends). "Capturing on" comes earlier, before any packet is seen.
  bool WaitCapturing(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && messages_.find("Capture started") == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{err_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[512];
      ssize_t n = ::read(err_, buf, sizeof buf);
      if (n <= 0) return false;
      messages_.append(buf, static_cast<std::size_t>(n));
    }
    return pid_ > 0;
  }

  // Ends the capture as a user would (SIGINT: tshark writes what it has and
  // exits); SIGKILL if it does not end in time.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      pollfd p{err_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[512];
        ssize_t n = ::read(err_, buf, sizeof buf);
        if (n > 0) messages_.append(buf, static_cast<std::size_t>(n));
      }
    }
    pid_ = -1;
  }

  const std::string& messages() const { return messages_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string messages_;
};

// One HART-IP message as seen on the wire.
struct Seen {
  int type = 0, id = 0, status = 0, sequence = 0, length = 0;
  int command = -1, byte_count = -1;  // PDUs with a frame only
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{type " << s.type << ", id " << s.id << ", status " << s.status << ", seq " << s.sequence
            << ", length " << s.length << ", command " << s.command << ", byte count " << s.byte_count << "}";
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
std::vector<Seen> Decode(const std::string& tshark, const std::string& file, std::uint16_t port, std::string& raw) {
  const std::string cmd = tshark + " -r " + file + " -d tcp.port==" + std::to_string(port) +
                          ",hart_ip -Y hart_ip -T fields -E separator=/t -E aggregator=, -e hart_ip.message_type"
                          " -e hart_ip.message_id -e hart_ip.status -e hart_ip.transaction_id -e hart_ip.msg_length"
                          " -e hart_ip.pt.command -e hart_ip.pt.length";
  raw = RunCommand(cmd);
  std::vector<Seen> out;
  for (const auto& line : Split(raw, '\n')) {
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
      Seen s{std::atoi(type[i].c_str()), std::atoi(id[i].c_str()), std::atoi(st[i].c_str()),
             std::atoi(seq[i].c_str()), std::atoi(len[i].c_str())};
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
    Capture capture(tshark, port, file);
    ASSERT_TRUE(capture.WaitCapturing(30s)) << "tshark did not start capturing: " << capture.messages();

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
    session.Connect();                         // command 0
    session.Read("tag");                       // command 13
    session.Read("xmtr_specific_status_1");    // command 48
    auto run = host.RunMethod("ReadTableFromDevice_StdLin");  // command 172, 33 times
    ASSERT_FALSE(run.aborted) << client->last_error();
    client->Close();                           // session close
    ASSERT_EQ(ours.size(), 2u * (1 + 1 + 3 + 33 + 1));

    // Bounded wait until the capture file holds every message, then stop.
    std::string raw;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Decode(tshark, file, port, raw).size() < ours.size() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
    }
    capture.Stop();
  }
  server.Stop();

  std::string raw;
  auto seen = Decode(tshark, file, port, raw);
  EXPECT_EQ(seen, ours) << "tshark's decoding:\n" << raw;

  // Nothing malformed, no expert error anywhere, no HART-IP warning.
  const std::string problems = RunCommand(tshark + " -r " + file + " -d tcp.port==" + std::to_string(port) +
                                   ",hart_ip -Y \"_ws.malformed || _ws.expert.severity >= 0x00800000 || "
                                   "(hart_ip && _ws.expert.severity >= 0x00600000)\"",
                                          nullptr, true);
  EXPECT_EQ(problems, "") << "frames tshark found fault with";
  int status = 0;
  const std::string expert = RunCommand(tshark + " -r " + file + " -d tcp.port==" + std::to_string(port) +
                                 ",hart_ip -q -z expert,warn", &status);
  EXPECT_EQ(status, 0) << expert;
  EXPECT_EQ(expert.find("Malformed"), std::string::npos) << expert;

  // Keep the capture when something failed, for a look by hand.
  if (!HasFailure()) std::filesystem::remove_all(dir);
  else std::cerr << "capture kept in " << file << '\n';
}

}  // namespace
}  // namespace vlk::hart::ip
