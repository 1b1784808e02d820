// ddhost audit: a HART-IP server's audit log, read over a secured session:
// one record per session initiate, oldest first, as a table or as JSON.
#include "cli/common.h"

#include <ctime>
#include <iostream>

#include <fmt/format.h>

#include "configurator/device.h"
#include "configurator/text.h"
#include "hart/ip/audit.h"
#include "hart/ip/client.h"

namespace vlk::cli {
namespace {

namespace ip = hart::ip;

// "2026-12-13 10:00:05" (UTC), or with `iso` "2026-12-13T10:00:05Z".
std::string Time(std::uint64_t seconds, bool iso) {
  // Both gmtime_r failure and seconds above the bound print the raw count, for example
  // "300000000000 s". A bad timestamp in the log therefore never stops the command.
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (seconds > 253402300799u || !::gmtime_r(&t, &tm)) return fmt::format("{} s", seconds);
  // 32 bytes hold either format together with strftime's terminator.
  char text[32];
  std::strftime(text, sizeof text, iso ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::string Endpoint(const ip::AuditRecord& r) {
  return ip::HostPort(r.ClientAddress(), r.client_port);
}

// Splits StatusText() on ", " by building a throwaway record with only the status set. "A, B"
// becomes ["A", "B"]. For the last piece find returns npos, so substr takes the rest of the text.
// An empty text gives an empty list.
std::vector<std::string> StatusWords(std::uint16_t status) {
  std::vector<std::string> words;
  const std::string text = ip::AuditRecord{.status = status}.StatusText();
  for (std::size_t at = 0; at < text.size();) {
    const auto comma = text.find(", ", at);
    words.push_back(text.substr(at, comma - at));
    at = comma == std::string::npos ? text.size() : comma + 2;
  }
  return words;
}

// Times are in ISO form. "disconnected" is null while the session is still open, and the status
// appears both as words and as the raw bits.
Json RecordJson(const ip::AuditRecord& r) {
  Json j;
  j["client"] = r.ClientAddress();
  j["client_port"] = r.client_port;
  j["server_port"] = r.server_port;
  j["connected"] = Time(r.connect_time, true);
  j["disconnected"] = r.open() ? Json(nullptr) : Json(Time(r.disconnect_time, true));
  j["status"] = StatusWords(r.status);
  j["status_bits"] = r.status;
  j["config_changes_start"] = r.start_config_changes;
  j["config_changes_end"] = r.end_config_changes;
  j["publish_pdus"] = r.publish_count;
  j["request_pdus"] = r.request_count;
  j["response_pdus"] = r.response_count;
  return j;
}

}  // namespace

// Rejects any device that is not a secured HART-IP server before any connection is made. The whole
// log is read first and the client closed, and only then is anything printed. A read error becomes
// status 1.
int AuditCommand(const Options& o) {
  CountArgs(o, "audit", 0, 0, "");
  const DeviceTarget target = DeviceTargetOf(o, "audit");
  if (!target.hart_ip || !target.hart_ip->secure)
    Usage("audit --device",
          "the audit log is read from a HART-IP server over a secured session: --device "
          "hart-ips://HOST:PORT or hart-ips+udp://HOST:PORT with --psk-file");
  ip::ClientOptions options;
  options.carrier = target.hart_ip->carrier;
  options.psk = target.psk;
  ip::Client client(target.hart_ip->host, target.hart_ip->port, options);
  auto log = client.ReadWholeAuditLog();
  if (!log) throw Failure{"audit --device " + o.device, log.error(), kFailed};
  client.Close();

  if (o.json) {
    Json j;
    j["power_up"] = Time(log->power_up_time, true);
    j["security_change"] = Time(log->security_change_time, true);
    j["server_status"] = log->server_status;
    j["records"] = Json::array();
    for (const auto& r : log->records) j["records"].push_back(RecordJson(r));
    PrintJson(j);
    return kOk;
  }
  std::cout << fmt::format("server up since {} UTC, keys since {} UTC, server status 0x{:04X}; {} records\n",
                           Time(log->power_up_time, false), Time(log->security_change_time, false), log->server_status,
                           log->records.size());
  // The summary line is always printed, but the table only when there are records.
  if (log->records.empty()) return kOk;
  TextTable table;
  table.Add({"client", "server port", "connected (UTC)", "disconnected (UTC)", "status", "config changes", "requests",
             "responses"});
  // A status of zero shows "-" instead of its text, and an open session shows "open" in place of a
  // disconnect time.
  for (const auto& r : log->records)
    table.Add({Endpoint(r), std::to_string(r.server_port), Time(r.connect_time, false),
               r.open() ? "open" : Time(r.disconnect_time, false), r.status ? r.StatusText() : "-",
               fmt::format("{} to {}", r.start_config_changes, r.end_config_changes), std::to_string(r.request_count),
               std::to_string(r.response_count)});
  table.Print(std::cout);
  return kOk;
}

}  // namespace vlk::cli
