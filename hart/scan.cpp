/*
 * Finds devices on a HART multidrop line in two ways. Scan walks the polling addresses from first
 * to last with a fresh Master for each one. An address that connects becomes a FoundDevice, and
 * TagOf then reads its tag with a second command. An answer that gives no identity is kept as a
 * ScanProblem, and silence is skipped. FindByTag sends one command that carries the packed tag to
 * Address::Long(0, 0, 0), and turns each stage that fails into a message string.
 */
#include "hart/scan.h"

#include <stdexcept>

#include <fmt/format.h>

#include "hart/encoding.h"
#include "hart/universal.h"

namespace vlk::hart {
namespace {

constexpr std::uint8_t kReadTagDescriptorDate = 13;
constexpr std::uint8_t kReadIdentityWithTag = 11;
constexpr std::size_t kTagLength = 8;

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The tag from a command 13 reply (status bytes first), or empty.
std::string TagOf(const Exchange& ex) {
  // Any failure (no exchange, a reported communication error, a response code other than success)
  // gives an empty tag, so the device is still listed.
  if (!ex.ok() || ex.reply.comm_error() || ex.reply.response_code() != kResponseSuccess) return {};
  const auto& d = ex.reply.data;
  // Packed ASCII puts four characters in three bytes: 8 * 3 / 4 = 6 bytes hold the 8-character
  // tag.
  const std::size_t packed = kTagLength * 3 / 4;
  // A reply too short for the status bytes plus those 6 bytes gives an empty tag rather than
  // reading past the data.
  if (d.size() < kReplyStatusSize + packed) return {};
  return Trimmed(UnpackAscii(std::span(d).subspan(kReplyStatusSize, packed)));
}

}  // namespace

ScanReport Scan(const std::shared_ptr<ITransport>& transport, const ScanOptions& options) {
  // Rejects the range before any traffic: first above last, or last above kMaxPollingAddress.
  if (options.first > options.last || options.last > kMaxPollingAddress)
    throw std::invalid_argument(fmt::format("scan: polling addresses {}..{}, expected a range within 0..{}",
                                            options.first, options.last, kMaxPollingAddress));
  ScanReport report;
  // Counted in size_t, so the full range fits; e.g. first 3, last 5 gives 3 addresses.
  const std::size_t total = static_cast<std::size_t>(options.last - options.first) + 1;
  for (std::size_t i = 0; i < total; ++i) {
    // first + i never passes last, so the cast cannot wrap.
    const auto address = static_cast<std::uint8_t>(options.first + i);
    Master master(transport, {.polling_address = address, .max_attempts = options.attempts});
    const Exchange ex = master.Connect();
    // identity() is dereferenced only once connected() holds.
    if (master.connected()) {
      FoundDevice found{address, *master.identity(), {}};
      found.tag = TagOf(master.Transact(kReadTagDescriptorDate, {}));
      report.devices.push_back(std::move(found));
    } else if (ex.outcome != Exchange::Outcome::NoReply) {
      report.problems.push_back(
          {address,
           ex.ok() ? fmt::format("communication error {:#04x} reported", ex.reply.comm_status()) : ex.problem});
    }
    // Reports i + 1, so the last call shows total of total.
    if (options.progress) options.progress(i + 1, total, report);
  }
  return report;
}

std::variant<FoundDevice, std::string> FindByTag(const std::shared_ptr<ITransport>& transport, const std::string& tag,
                                                 int attempts) {
  auto packed = PackAscii(tag, kTagLength);
  if (!packed) throw std::invalid_argument(fmt::format("tag '{}': {}", tag, packed.error()));
  Master master(transport, {.polling_address = 0, .max_attempts = attempts});
  const Exchange ex = master.TransactAt(Address::Long(0, 0, 0), kReadIdentityWithTag, *packed);
  // Checks run in order: exchange failure, then communication error, then response code, then
  // identity decoding; the first failure becomes the returned reason.
  if (!ex.ok()) return ex.problem;
  if (ex.reply.comm_error()) return fmt::format("communication error {:#04x} reported", ex.reply.comm_status());
  if (ex.reply.response_code() != kResponseSuccess)
    return fmt::format("command 11 answered with response code {}", ex.reply.response_code());
  auto identity = DecodeIdentity(ex.reply.data);
  if (!identity) return fmt::format("command 11 reply holds no identity: {}", identity.error());
  // The tag returned is the caller's own, with trailing blanks trimmed, not one read back from the
  // device.
  return FoundDevice{std::nullopt, *identity, Trimmed(tag)};
}

}  // namespace vlk::hart
