/*
 * Checks the HART-IP audit log: a record's 58-byte wire encoding and its round trip, the reply
 * Read builds for a requested range and how it trims and flags ranges it cannot serve, the
 * 128-record ring, and saving to and loading from a file. Sample(n) derives every field from n, so
 * a decoded or read-back record can be compared with Sample of the same n. File tests run in a
 * fresh temporary directory per test, created in SetUp and removed in TearDown.
 */
#include "hart/ip/audit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/hartip/fakes.h"

namespace vlk::hart::ip {
namespace {

using testing::Bytes;

// Ports, times and counters all shift with n. For n = 7 the client port is 50007, connect_time is
// 1'700'000'007, and the request and response counts are 17 and 16, which are the values the wire
// test expects.
AuditRecord Sample(std::uint8_t n) {
  AuditRecord r;
  r.ipv4 = {192, 0, 2, n};
  r.client_port = static_cast<std::uint16_t>(50000 + n);
  r.server_port = 5094;
  r.connect_time = 1'700'000'000u + n;
  r.disconnect_time = 1'700'000'100u + n;
  r.status = audit::kInsecure;
  r.start_config_changes = 3;
  r.end_config_changes = 4;
  r.publish_count = 0;
  r.request_count = 10u + n;
  r.response_count = 9u + n;
  return r;
}

TEST(HartIpAudit, RecordHasTheLayoutOfTheWire) {
  AuditRecord r = Sample(7);
  // A non-zero IPv6 address is set so that ClientAddress shows it instead of the IPv4 one, and so
  // that bytes 4 to 19 can be checked.
  r.ipv6 = {0x20, 0x01, 0x0d, 0xb8};
  const auto bytes = EncodeAuditRecord(r);
  const Bytes wire(bytes.begin(), bytes.end());
  ASSERT_EQ(wire.size(), 58u);
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), (Bytes{192, 0, 2, 7})) << "IPv4 in network byte order";
  EXPECT_EQ(Bytes(wire.begin() + 4, wire.begin() + 8), (Bytes{0x20, 0x01, 0x0d, 0xb8}));
  EXPECT_EQ(Bytes(wire.begin() + 20, wire.begin() + 24), (Bytes{0xC3, 0x57, 0x13, 0xE6}));  // 50007, 5094
  // Bytes 24 to 31 hold connect_time as a big-endian 64-bit value: 1'700'000'000 + 7.
  EXPECT_EQ(Bytes(wire.begin() + 24, wire.begin() + 32), (Bytes{0, 0, 0, 0, 0x65, 0x53, 0xF1, 0x07}));
  // Status comes first, then start and end config changes, each as two big-endian bytes, so
  // kInsecure is stored as 0x0010.
  EXPECT_EQ(Bytes(wire.begin() + 40, wire.begin() + 46), (Bytes{0, 0x10, 0, 3, 0, 4}));
  // The last twelve bytes are the publish, request and response counts as 32-bit big-endian
  // values: 0, 17 and 16.
  EXPECT_EQ(Bytes(wire.begin() + 46, wire.end()), (Bytes{0, 0, 0, 0, 0, 0, 0, 17, 0, 0, 0, 16}));
  EXPECT_EQ(DecodeAuditRecord(bytes), r);
  EXPECT_EQ(r.ClientAddress(), "2001:db8::");
  EXPECT_EQ(Sample(7).ClientAddress(), "192.0.2.7");
  // Named flags are listed first, and any bit without a name, here 0x100, is printed in hex after
  // them.
  r.status = audit::kWritesOccurred | audit::kTimedOut | 0x100;
  EXPECT_EQ(r.StatusText(), "writes, timed out, 0x0100");
}

TEST(HartIpAudit, ReadTrimsTheRangeAndSaysSo) {
  std::uint64_t now = 1'700'000'000;
  // The clock is injected, so the power-up time in each reply is the value of now when the log was
  // built.
  AuditLog log([&] { return now; });
  for (std::uint8_t i = 0; i < 20; ++i) log.Add(Sample(i));
  struct Case {
    std::uint8_t start, count;
    std::uint8_t status, first;
    std::size_t given;
  };
  // Each case is start, count, expected status, expected first index and expected record count.
  // Over 20 records, a range running past the end is cut (start 18, count 5 gives 2 records), and
  // a count above 17 is cut to 17, both with status 8. A start past the end moves to the last
  // record, 19, and count 0 gives no records with status 0.
  const Case cases[] = {
      {0, 5, 0, 0, 5},   {15, 5, 0, 15, 5}, {18, 5, 8, 18, 2}, {0, 30, 8, 0, 17},
      {25, 1, 8, 19, 1}, {19, 1, 0, 19, 1}, {3, 0, 0, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + ", count " + std::to_string(c.count));
    auto a = log.Read(c.start, c.count);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.reply.start, c.first);
    ASSERT_EQ(a.reply.records.size(), c.given);
    if (c.given) {
      EXPECT_EQ(a.reply.records.front(), Sample(c.first));
    }
    EXPECT_EQ(a.reply.power_up_time, 1'700'000'000u);
    auto wire = EncodeAuditReply(a.reply);
    // A reply is a 22-byte head plus 58 bytes per record; byte 1 carries the record count and byte
    // 21 the record size.
    ASSERT_EQ(wire.size(), 22 + 58 * c.given);
    EXPECT_EQ(wire[1], c.given);
    EXPECT_EQ(wire[21], 58);
    EXPECT_EQ(*DecodeAuditReply(wire), a.reply);
  }
  // The ring keeps the latest 128.
  for (std::uint8_t i = 20; i < 140; ++i) log.Add(Sample(i));
  EXPECT_EQ(log.size(), 128u);
  // 140 records were added, so the oldest one kept is Sample(12): 140 - 128 = 12.
  EXPECT_EQ(log.at(0), Sample(12));
  // 21 bytes is one byte short of the reply head, so decoding fails.
  EXPECT_FALSE(DecodeAuditReply(Bytes(21, 0)));
}

class AuditFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/vlk-audit-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(AuditFile, SavedLogComesBackAndOpenRecordsEndAborted) {
  const auto path = Path("audit");
  // A file that does not exist yet loads as an empty log, not as an error.
  auto fresh = AuditLog::Load(path);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->size(), 0u);

  AuditLog log;
  log.Add(Sample(1));
  AuditRecord open = Sample(2);
  open.disconnect_time = audit::kStillOpen;
  log.Add(open);
  ASSERT_TRUE(log.Save(path));
  EXPECT_FALSE(log.dirty());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The saved file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The directory holds only the log itself, so nothing Save wrote on the way is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary file left";

  auto back = AuditLog::Load(path);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ(back->at(0), Sample(1));
  // A record still open when saved comes back closed: its status gains kAborted and its disconnect
  // time is set no earlier than its connect time.
  EXPECT_FALSE(back->at(1).open());
  EXPECT_EQ(back->at(1).status, audit::kInsecure | audit::kAborted);
  EXPECT_GE(back->at(1).disconnect_time, open.connect_time);
}

TEST_F(AuditFile, DamagedFilesAreRefusedAndLeftAlone) {
  AuditLog log;
  log.Add(Sample(1));
  const auto good = Path("good");
  ASSERT_TRUE(log.Save(good));
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    const char* name;
    std::string content;
    const char* says;
  };
  // Rewriting byte 8 to 1 makes the stored format read 257, and a 20000-byte file is refused by
  // its size alone. After each case the file must still hold exactly what was written.
  const Case cases[] = {
      {"not an audit log", "{\"format\": 1}\n", "is no audit log"},
      {"cut short", bytes.substr(0, bytes.size() - 1), "damaged"},
      {"another format", bytes.substr(0, 8) + '\x01' + bytes.substr(9), "format 257"},
      {"too large", std::string(20000, 'x'), "more than the"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Path("bad");
    std::ofstream(path, std::ios::binary) << c.content;
    auto r = AuditLog::Load(path);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), c.content);
  }
  // Loading a directory fails, and so does saving into a directory that does not exist.
  EXPECT_FALSE(AuditLog::Load(dir_.string()));
  EXPECT_FALSE(log.Save((dir_ / "missing" / "audit").string()));
}

}  // namespace
}  // namespace vlk::hart::ip
