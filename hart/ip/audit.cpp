/*
 * Converts audit records and Read Audit Log replies to and from their big-endian wire form, and
 * holds the log itself as a deque of records tagged with consecutive ids and capped at 128. Add
 * appends a record and returns its id, Find reaches that record again while it is still kept, and
 * Read builds the reply for a requested range. Load and Save move the same 58-byte record encoding
 * between memory and a file behind a 12-byte header. The dirty flag is set by Add and Touch and
 * cleared only by a Save that completed, which tells the owner when a save is due.
 */
#include "hart/ip/audit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace vlk::hart::ip {
namespace {

// The file starts with these eight bytes, followed by the format version and the record count as
// big-endian 16-bit fields, which makes the header 8 + 2 + 2 = 12 bytes.
constexpr char kMagic[8] = {'H', 'I', 'P', 'A', 'U', 'D', 'I', 'T'};
constexpr std::uint16_t kFileFormat = 1;
constexpr std::size_t kFileHeaderSize = 12;

// Whole seconds since the Unix epoch from the system clock; an AuditLog built with an empty clock
// uses this.
std::uint64_t SystemNow() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Writes big-endian fields into a buffer the caller has already sized, advancing past each field.
// It checks no bound, so every caller allocates the exact total first.
class Writer {
 public:
  explicit Writer(std::uint8_t* at) : at_(at) {}
  template <class T>
  void Put(T value) {
    // Most significant byte first: a std::uint16_t 0x1234 is written as 0x12 and then 0x34,
    // because the shift starts at 8 and ends at 0.
    for (int shift = 8 * (static_cast<int>(sizeof(T)) - 1); shift >= 0; shift -= 8)
      *at_++ = static_cast<std::uint8_t>(value >> shift);
  }
  template <std::size_t N>
  void Put(const std::array<std::uint8_t, N>& bytes) {
    at_ = std::copy(bytes.begin(), bytes.end(), at_);
  }

 private:
  std::uint8_t* at_;
};

// Reads fields back in the order and widths Writer wrote them. It checks no bound either, so each
// caller verifies the length before reading.
class Reader {
 public:
  explicit Reader(const std::uint8_t* at) : at_(at) {}
  template <class T>
  T Get() {
    T value = 0;
    // Each step shifts in the next byte: the bytes 0x12 and 0x34 give 0x0012 and then 0x1234.
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | *at_++);
    return value;
  }
  template <std::size_t N>
  void Get(std::array<std::uint8_t, N>& bytes) {
    std::copy(at_, at_ + N, bytes.begin());
    at_ += N;
  }

 private:
  const std::uint8_t* at_;
};

// Formats strerror(errno), so it must be called right after the failing call, before anything else
// can change errno.
std::string Errno(const std::string& what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

}  // namespace

std::string AuditRecord::ClientAddress() const {
  char text[INET6_ADDRSTRLEN] = {};
  // Any non-zero IPv6 byte selects the IPv6 field; otherwise the IPv4 field is formatted. If
  // inet_ntop fails, the result is "?".
  const bool v6 = std::any_of(ipv6.begin(), ipv6.end(), [](std::uint8_t b) { return b != 0; });
  if (v6) return inet_ntop(AF_INET6, ipv6.data(), text, sizeof text) ? text : "?";
  return inet_ntop(AF_INET, ipv4.data(), text, sizeof text) ? text : "?";
}

std::string AuditRecord::StatusText() const {
  static const std::pair<std::uint16_t, const char*> kBits[] = {{audit::kWritesOccurred, "writes"},
                                                                {audit::kBadInitiate, "bad initiate"},
                                                                {audit::kAborted, "aborted"},
                                                                {audit::kTimedOut, "timed out"},
                                                                {audit::kInsecure, "insecure"}};
  std::string out;
  std::uint16_t known = 0;
  for (const auto& [bit, word] : kBits) {
    known |= bit;
    if ((status & bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += word;
  }
  // Bits that are not in the table are shown together in hex, so status 0x21 gives "writes,
  // 0x0020".
  if (status & ~known) out += fmt::format("{}0x{:04X}", out.empty() ? "" : ", ", status & ~known);
  return out;
}

// The fields are written in wire order and width, 4 + 16 + 2 + 2 + 8 + 8 + 2 + 2 + 2 + 4 + 4 + 4 =
// 58 bytes, which fills the array exactly.
std::array<std::uint8_t, audit::kRecordSize> EncodeAuditRecord(const AuditRecord& r) {
  std::array<std::uint8_t, audit::kRecordSize> out{};
  Writer w(out.data());
  w.Put(r.ipv4);
  w.Put(r.ipv6);
  w.Put(r.client_port);
  w.Put(r.server_port);
  w.Put(r.connect_time);
  w.Put(r.disconnect_time);
  w.Put(r.status);
  w.Put(r.start_config_changes);
  w.Put(r.end_config_changes);
  w.Put(r.publish_count);
  w.Put(r.request_count);
  w.Put(r.response_count);
  return out;
}

// The span's static extent guarantees exactly 58 bytes, so no length check is needed before
// reading in EncodeAuditRecord's order.
AuditRecord DecodeAuditRecord(std::span<const std::uint8_t, audit::kRecordSize> bytes) {
  AuditRecord r;
  Reader in(bytes.data());
  in.Get(r.ipv4);
  in.Get(r.ipv6);
  r.client_port = in.Get<std::uint16_t>();
  r.server_port = in.Get<std::uint16_t>();
  r.connect_time = in.Get<std::uint64_t>();
  r.disconnect_time = in.Get<std::uint64_t>();
  r.status = in.Get<std::uint16_t>();
  r.start_config_changes = in.Get<std::uint16_t>();
  r.end_config_changes = in.Get<std::uint16_t>();
  r.publish_count = in.Get<std::uint32_t>();
  r.request_count = in.Get<std::uint32_t>();
  r.response_count = in.Get<std::uint32_t>();
  return r;
}

std::vector<std::uint8_t> EncodeAuditReply(const AuditReply& reply) {
  std::vector<std::uint8_t> out(audit::kReplyHeaderSize + reply.records.size() * audit::kRecordSize);
  Writer w(out.data());
  w.Put(reply.start);
  w.Put(static_cast<std::uint8_t>(reply.records.size()));
  w.Put(reply.power_up_time);
  w.Put(reply.security_change_time);
  w.Put(reply.server_status);
  w.Put(static_cast<std::uint16_t>(audit::kRecordSize));
  for (const auto& r : reply.records) w.Put(EncodeAuditRecord(r));
  return out;
}

Result<AuditReply> DecodeAuditReply(std::span<const std::uint8_t> body) {
  using R = Result<AuditReply>;
  // The 22-byte header must be complete before any field is read, because Reader checks no bound.
  if (body.size() < audit::kReplyHeaderSize)
    return R::Error(fmt::format("an audit log reply of {} bytes (at least {})", body.size(), audit::kReplyHeaderSize));
  Reader in(body.data());
  AuditReply reply;
  reply.start = in.Get<std::uint8_t>();
  const std::size_t count = in.Get<std::uint8_t>();
  reply.power_up_time = in.Get<std::uint64_t>();
  reply.security_change_time = in.Get<std::uint64_t>();
  reply.server_status = in.Get<std::uint16_t>();
  const std::size_t size = in.Get<std::uint16_t>();
  if (size < audit::kRecordSize)
    return R::Error(fmt::format("audit records of {} bytes (at least {})", size, audit::kRecordSize));
  // The body must match exactly: 2 records of 60 bytes need 22 + 2 × 60 = 142 bytes, and a body of
  // any other length is refused.
  const std::size_t need = audit::kReplyHeaderSize + count * size;
  if (body.size() != need)
    return R::Error(fmt::format("an audit log reply of {} records of {} bytes has {} bytes, not {}", count, size,
                                body.size(), need));
  // Record i starts at 22 + i × size, and only its first 58 bytes are decoded.
  for (std::size_t i = 0; i < count; ++i)
    reply.records.push_back(
        DecodeAuditRecord(body.subspan(audit::kReplyHeaderSize + i * size).first<audit::kRecordSize>()));
  return reply;
}

// clock_ is declared before power_up_, so it is already set (to SystemNow when the given clock is
// empty) when power_up_ calls it.
AuditLog::AuditLog(Clock clock) : clock_(clock ? std::move(clock) : Clock(SystemNow)), power_up_(clock_()) {}

AuditLog::Id AuditLog::Add(const AuditRecord& record) {
  records_.push_back({next_id_, record});
  // Once the deque holds more than 128 entries the oldest is dropped, so the 129th Add removes id
  // 1.
  if (records_.size() > audit::kCapacity) records_.pop_front();
  dirty_ = true;
  return next_id_++;
}

AuditRecord* AuditLog::Find(Id id) {
  // The ids in the deque are consecutive, because Add numbers them in order and only the front is
  // ever dropped. The index is therefore the id's distance from the front: with a front id of 5,
  // id 7 is at index 2.
  if (records_.empty() || id < records_.front().id || id > records_.back().id) return nullptr;
  return &records_[id - records_.front().id].record;
}

// With 10 records, start 8 and count 5 give records 8 and 9 with status 8. Start 20 gives record 9
// alone, with start 9 in the reply and status 8. An empty log gives no records, and status 8
// unless both start and count are 0.
AuditLog::Answer AuditLog::Read(std::uint8_t start, std::uint8_t count) const {
  Answer a;
  a.reply.power_up_time = power_up_;
  // Keys are read once, when the server starts.
  a.reply.security_change_time = power_up_;
  const std::size_t n = records_.size();
  std::size_t first = start;
  if (first >= n && n > 0) first = n - 1;
  if (n == 0) first = 0;
  // The term n - min(first, n) counts the records from first to the end, and is zero for an empty
  // log.
  const std::size_t given = std::min({std::size_t{count}, audit::kMaxPerReply, n - std::min(first, n)});
  a.reply.start = static_cast<std::uint8_t>(first);
  for (std::size_t i = first; i < first + given; ++i) a.reply.records.push_back(records_[i].record);
  a.status = (first != start || given != count) ? 8 : 0;
  return a;
}

Result<AuditLog> AuditLog::Load(const std::string& path, Clock clock) {
  using R = Result<AuditLog>;
  AuditLog log(std::move(clock));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file gives an empty log; any other open failure is an error.
    if (errno == ENOENT) return log;
    return R::Error(Errno("cannot read " + path));
  }
  struct stat st {};
  // A full log is 12 + 128 × 58 = 7436 bytes. Anything larger, or anything that is not a regular
  // file, is refused before any byte is read.
  constexpr std::size_t kLargest = kFileHeaderSize + audit::kCapacity * audit::kRecordSize;
  std::string refused;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    refused = path + " is no file";
  else if (static_cast<std::size_t>(st.st_size) > kLargest)
    refused = fmt::format("{} is no audit log: {} bytes, more than the {} a full log has", path, st.st_size, kLargest);
  if (!refused.empty()) {
    ::close(fd);
    return R::Error(refused);
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // Reads until the stat size is reached or read stops. A short read leaves fewer bytes, and the
  // exact size check below then refuses them.
  while (got < bytes.size()) {
    const ssize_t k = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (k <= 0) break;
    got += static_cast<std::size_t>(k);
  }
  bytes.resize(got);
  ::close(fd);
  if (bytes.size() < kFileHeaderSize || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()))
    return R::Error(path + " is no audit log");
  Reader in(bytes.data() + sizeof kMagic);
  const auto format = in.Get<std::uint16_t>();
  const std::size_t count = in.Get<std::uint16_t>();
  if (format != kFileFormat)
    return R::Error(fmt::format("{}: audit log format {} (this program reads {})", path, format, kFileFormat));
  // The byte count must agree with the header: 3 records need 12 + 3 × 58 = 186 bytes.
  if (count > audit::kCapacity || bytes.size() != kFileHeaderSize + count * audit::kRecordSize)
    return R::Error(fmt::format("{}: the audit log is damaged ({} records said, {} bytes)", path, count, bytes.size()));
  // The file's modification time becomes the disconnect time of records still open in it.
  const auto saved = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  for (std::size_t i = 0; i < count; ++i) {
    AuditRecord r = DecodeAuditRecord(std::span<const std::uint8_t>(bytes)
                                          .subspan(kFileHeaderSize + i * audit::kRecordSize)
                                          .first<audit::kRecordSize>());
    if (r.open()) {
      r.status |= audit::kAborted;
      // Taking the max keeps the disconnect time from falling before the record's connect time.
      r.disconnect_time = std::max(saved, r.connect_time);
    }
    // Ids are given from 1 in file order, oldest first, which is the order Save writes.
    log.records_.push_back({log.next_id_++, r});
  }
  return log;
}

Result<bool> AuditLog::Save(const std::string& path) {
  using R = Result<bool>;
  std::vector<std::uint8_t> bytes(kFileHeaderSize + records_.size() * audit::kRecordSize);
  std::copy(std::begin(kMagic), std::end(kMagic), bytes.begin());
  Writer w(bytes.data() + sizeof kMagic);
  w.Put(kFileFormat);
  w.Put(static_cast<std::uint16_t>(records_.size()));
  for (const auto& e : records_) w.Put(EncodeAuditRecord(e.record));

  // mkstemp replaces the six X's with a unique name beside the target, so the rename below stays
  // within one folder.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return R::Error(Errno("cannot write " + path));
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (k <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(k);
  }
  // The data is flushed before the rename, so that the log's name never points at a file whose
  // contents have not reached the disk.
  ok = ok && ::fsync(fd) == 0;
  std::string failure = ok ? "" : Errno("cannot write " + temp);
  // A close error counts only if nothing failed earlier, so the message of the first failure is
  // the one kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = Errno("cannot write " + temp);
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    failure = Errno("cannot rename " + temp + " to " + path);
  }
  // On any failure the temporary file is removed and the existing log is left untouched.
  if (!ok) {
    ::unlink(temp.c_str());
    return R::Error(failure);
  }
  // The rename itself lasts once the folder is on disk.
  const auto folder = std::filesystem::path(path).parent_path();
  // Syncing the folder is best effort: a failure there is ignored and does not turn the save into
  // an error.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  dirty_ = false;
  return true;
}

}  // namespace vlk::hart::ip
