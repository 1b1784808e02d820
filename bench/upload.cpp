/*
 * Runs a full upload of the device's variables against a simulator and measures it against the
 * least set, one transaction per distinct read route. UploadNames builds the variable list in
 * first-seen order without duplicates. RunUpload reads each name through a refhost session. It
 * keeps each route's fastest transaction time and its send count, and derives the least set, the
 * least time and the repeated sends. Upload drives RunUpload over an in-process link timed by its
 * FSK model, and UploadOverSerialLine over a simulated serial line timed by the wall clock.
 * DdhostUpload instead times configurator::Upload on an in-process link.
 */
#include "bench/upload.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>

#include "configurator/session.h"
#include "configurator/transfer.h"
#include "hart/serial/device_line.h"
#include "hart/serial/transport.h"
#include "hart/transport.h"
#include "menus/catalogue.h"
#include "refhost/hart_link.h"
#include "refhost/refhost.h"
#include "sim/simulator.h"

namespace vlk::bench {
namespace {

constexpr std::string_view kUploadMenu = "UploadMenuDTM";

// What one transaction reads: the command and transaction, and for indexed
// reads the index variable and the index.
using RouteKey = std::tuple<std::int32_t, std::int32_t, std::string, std::int32_t>;

// For indexed reads the transaction is set to 0, so those routes are told apart only by command,
// index variable and index.
RouteKey KeyOf(const refhost::DeviceSession::Route& r) {
  return {r.command, r.index_variable ? 0 : r.transaction, r.index_variable.value_or(""), r.index};
}

// Drops the transaction and the index, so repeats of differently indexed reads by one index
// variable add up under one text.
std::string CommandOf(const RouteKey& k) {
  const auto& [command, transaction, index_variable, index] = k;
  if (!index_variable.empty()) return fmt::format("command {} by {}", command, index_variable);
  return fmt::format("command {}", command);
}

}  // namespace

// Throws when the upload menu is absent. A table point the menu already lists is skipped as a
// duplicate.
std::vector<std::string> UploadNames() {
  std::vector<std::string> names;
  std::set<std::string, std::less<>> seen;
  auto add = [&](std::string name) {
    if (seen.insert(name).second) names.push_back(std::move(name));
  };
  const auto* menu = menus::FindMenu(kUploadMenu);
  if (!menu) throw std::runtime_error("upload: no menu " + std::string(kUploadMenu));
  for (const auto& entry : menu->entries)
    if (entry.kind == host::ItemKind::Variable) add(std::string(entry.name));
  // The menu lists the points already; a table point it missed is read all the same.
  for (const char* table : {"StdLin", "DipTbl"})
    for (std::size_t i = 0; i < sim::kTablePoints; ++i) {
      // Two-digit point numbers, for example XValue03_StdLin.
      add(fmt::format("XValue{:02}_{}", i, table));
      add(fmt::format("YValue{:02}_{}", i, table));
    }
  return names;
}

namespace {

// The upload on `link`, timed by `now` (microseconds).
UploadFigures RunUpload(const std::shared_ptr<refhost::HartLink>& link, const std::function<std::int64_t()>& now,
                        const UploadOptions& options) {
  refhost::Host host(refhost::HostOptions{.record_calls = false});
  host.Attach(refhost::LinkedComponent(host.factory()));
  host.RegisterAll();
  host.set_link(link);
  refhost::DeviceSession session(host, link);

  UploadFigures out;
  // The time of one transaction of each route, and the routes the variables need.
  std::map<RouteKey, std::int64_t> frame;
  std::map<RouteKey, int> sent;
  std::set<RouteKey> needed;
  // Keeps the fastest time seen for each route, for example 120 and then 100 leave 100, and counts
  // every send.
  auto timed = [&](const RouteKey& key, auto&& send) {
    const auto before = now();
    send();
    const auto took = now() - before;
    auto [it, fresh] = frame.try_emplace(key, took);
    if (!fresh) it->second = std::min(it->second, took);
    ++sent[key];
  };

  // The connect is timed and counted like a route. Unless a variable's route has this same key, it
  // is not in the needed set, so it adds nothing to the least time and shows as one repeat of
  // command 0.
  const RouteKey connect{0, 0, "", 0};
  timed(connect, [&] { session.Connect(); });
  for (const auto& name : UploadNames()) {
    refhost::DeviceSession::Route route;
    try {
      // A name the session cannot route is the host's own variable; it is counted as local and
      // sends nothing.
      route = session.ReadRoute(name);
    } catch (const std::invalid_argument&) {
      ++out.local;  // the host's own variable
      continue;
    }
    ++out.variables;
    const RouteKey key = KeyOf(route);
    needed.insert(key);
    // With one read per route, a later variable on a route already sent is counted but not read
    // again.
    if (options.one_read_per_route && sent.count(key)) continue;  // already in the host
    timed(key, [&] { session.Read(name); });
  }

  out.transactions = link->master().requests_sent();
  out.micros = now();
  out.least = needed.size();
  // Every needed key has a time, because each route is sent at least once before it can be
  // skipped.
  for (const auto& key : needed) out.least_micros += frame.at(key);
  for (const auto& [key, n] : sent) {
    // Every send beyond the one a needed route requires counts as a repeat under its command text.
    const int extra = n - (needed.count(key) ? 1 : 0);
    if (extra > 0) out.repeated[CommandOf(key)] += extra;
  }
  return out;
}

}  // namespace

// The clock is the transport's timing model, not the wall clock. The cast throws if the link's
// transport is not the in-process one.
UploadFigures Upload(const UploadOptions& options) {
  auto device = std::make_shared<sim::Simulator>();
  auto link = refhost::HartLink::InProcess(device, hart::InProcessOptions{.fsk_timing = true});
  auto& transport = dynamic_cast<hart::InProcessTransport&>(link->master().transport());
  return RunUpload(
      link, [&] { return transport.timing().total_micros(); }, options);
}

// mkdtemp replaces the trailing XXXXXX of the name in place. The inner block closes the line and
// the transport before the folder is removed.
UploadFigures UploadOverSerialLine() {
  std::string folder = (std::filesystem::temp_directory_path() / "vlk-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) throw std::runtime_error("upload over a serial line: no temporary folder");
  const std::string path = folder + "/line";
  UploadFigures out;
  {
    hart::serial::DeviceLine line({std::make_shared<sim::Simulator>()}, path, {});
    line.Start();
    auto transport = hart::serial::SerialTransport::Open(path, {});
    if (!transport) throw std::runtime_error("upload over a serial line: " + transport.error());
    auto link = std::make_shared<refhost::HartLink>(std::make_shared<hart::Master>(*transport));
    const auto begin = std::chrono::steady_clock::now();
    out = RunUpload(
        link,
        [&] {
          return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin)
              .count();
        },
        {});
  }
  std::filesystem::remove_all(folder);
  return out;
}

DdhostUploadFigures DdhostUpload() {
  configurator::Session session(refhost::LinkedComponent);
  auto device = std::make_shared<sim::Simulator>();
  auto link = refhost::HartLink::InProcess(device, hart::InProcessOptions{.fsk_timing = true});
  session.Attach(link);
  const auto report = configurator::Upload(session);
  auto& transport = dynamic_cast<hart::InProcessTransport&>(link->master().transport());
  DdhostUploadFigures out;
  out.read = report.read;
  out.transactions = link->master().requests_sent();
  out.micros = transport.timing().total_micros();
  return out;
}

}  // namespace vlk::bench
