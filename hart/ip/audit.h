// The server's audit log: one record per session initiate it received
// (accepted or refused), the latest 128 kept in a ring, read by clients with
// Read Audit Log and kept in a file across restarts.
//
// Read Audit Log request body: start record (1), record count (1); record 0
// is the oldest kept. Reply body, all fields big-endian:
//
//   +0  start record (1)          +1  records returned (1)
//   +2  power-up time (8)         +10 last security change (8)
//   +18 server status (2)         +20 record size (2, 58)
//   +22 records, 58 bytes each:
//       +0 IPv4 address (4)  +4 IPv6 address (16)  +20 client port (2)
//       +22 server port (2)  +24 connect time (8)  +32 disconnect time (8)
//       +40 session status (2)  +42 configuration change counter at the
//       start (2)  +44 at the end (2)  +46 publish PDUs (4)
//       +50 request PDUs (4)  +54 response PDUs (4)
//
// Times are seconds since 1970-01-01 UTC; a session still open has the
// disconnect time all ones. Addresses are in network byte order (the bytes
// of 192.0.2.1 are C0 00 02 01); an IPv4 client leaves the IPv6 field zero
// and the other way round.
//
// A reply holds at most 17 records. A range that runs past the last record,
// or asks for more than 17, is trimmed and answered with status 8; a start
// past the last record gives the last record.
//
// The file: "HIPAUDIT", format version (2), record count (2), then the
// records as above. It is written whole to a temporary file that is then
// renamed over it (with fsync), so that a crash leaves the old or the new log.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hart/result.h"

namespace vlk::hart::ip {

// Session status bits of a record.
namespace audit {
inline constexpr std::uint16_t kWritesOccurred = 0x01;
inline constexpr std::uint16_t kBadInitiate = 0x02;
inline constexpr std::uint16_t kAborted = 0x04;
inline constexpr std::uint16_t kTimedOut = 0x08;
inline constexpr std::uint16_t kInsecure = 0x10;
inline constexpr std::uint64_t kStillOpen = ~std::uint64_t{0};
inline constexpr std::size_t kRecordSize = 58;
inline constexpr std::size_t kReplyHeaderSize = 22;
inline constexpr std::size_t kCapacity = 128;
inline constexpr std::size_t kMaxPerReply = 17;
}  // namespace audit

struct AuditRecord {
  std::array<std::uint8_t, 4> ipv4{};
  std::array<std::uint8_t, 16> ipv6{};
  std::uint16_t client_port = 0;
  std::uint16_t server_port = 0;
  std::uint64_t connect_time = 0;
  std::uint64_t disconnect_time = audit::kStillOpen;
  std::uint16_t status = 0;
  std::uint16_t start_config_changes = 0;
  std::uint16_t end_config_changes = 0;
  std::uint32_t publish_count = 0;
  std::uint32_t request_count = 0;
  std::uint32_t response_count = 0;

  bool open() const { return disconnect_time == audit::kStillOpen; }
  // The client's address as text ("192.0.2.1", "2001:db8::1"), the session
  // status bits as words ("writes, insecure").
  std::string ClientAddress() const;
  std::string StatusText() const;
  friend bool operator==(const AuditRecord&, const AuditRecord&) = default;
};

std::array<std::uint8_t, audit::kRecordSize> EncodeAuditRecord(const AuditRecord& record);
AuditRecord DecodeAuditRecord(std::span<const std::uint8_t, audit::kRecordSize> bytes);

struct AuditReply {
  std::uint8_t start = 0;
  std::uint64_t power_up_time = 0;
  std::uint64_t security_change_time = 0;
  std::uint16_t server_status = 0;
  std::vector<AuditRecord> records;
  friend bool operator==(const AuditReply&, const AuditReply&) = default;
};
std::vector<std::uint8_t> EncodeAuditReply(const AuditReply& reply);
// The error says what is wrong; a record size above 58 is read as 58 bytes
// and the rest skipped.
Result<AuditReply> DecodeAuditReply(std::span<const std::uint8_t> body);

class AuditLog {
 public:
  using Clock = std::function<std::uint64_t()>;
  // Records a record gets an id; ids count up from 1 over the log's life.
  using Id = std::uint64_t;

  // `clock`: seconds since 1970 (the system clock when empty). The power-up
  // and last-security-change times are the clock's time now.
  explicit AuditLog(Clock clock = {});

  std::uint64_t Now() const { return clock_(); }
  // Adds a record, dropping the oldest beyond 128.
  Id Add(const AuditRecord& record);
  // The record with `id`, or null once it has left the ring.
  AuditRecord* Find(Id id);
  // Marks the log as changed since it was last saved.
  void Touch() { dirty_ = true; }
  bool dirty() const { return dirty_; }

  // The reply to Read Audit Log for `start` and `count`, and its status.
  struct Answer {
    std::uint8_t status = 0;
    AuditReply reply;
  };
  Answer Read(std::uint8_t start, std::uint8_t count) const;

  std::size_t size() const { return records_.size(); }
  const AuditRecord& at(std::size_t i) const { return records_[i].record; }

  // Reads the log saved in `path`: nothing there is an empty log; a file
  // that is no audit log, or a damaged one, is an error (and left as it
  // is). Records still open in the file belong to a server that stopped
  // without ending them: they are marked aborted, with the file's time as
  // their disconnect time.
  static Result<AuditLog> Load(const std::string& path, Clock clock = {});
  // Writes the log to `path` (temporary file, fsync, rename); the error
  // says what failed. Clears dirty() on success.
  Result<bool> Save(const std::string& path);

 private:
  struct Entry {
    Id id;
    AuditRecord record;
  };
  Clock clock_;
  std::uint64_t power_up_ = 0;
  std::deque<Entry> records_;
  Id next_id_ = 1;
  bool dirty_ = false;
};

}  // namespace vlk::hart::ip
