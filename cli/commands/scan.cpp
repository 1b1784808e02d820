// ddhost scan: the devices on a multidrop line (command 0 at every polling
// address, command 13 for the tag of each that answers), or the one device
// with a tag (command 11).
#include <fmt/format.h>

#include <charconv>
#include <iostream>
#include <stdexcept>
#include <variant>

#include "cli/common.h"
#include "configurator/text.h"
#include "hart/protocol.h"
#include "hart/scan.h"

namespace vlk::cli {
namespace {

// "FIRST..LAST" within 0..63; empty: all of them.
hart::ScanOptions Range(const std::string& text) {
  // Empty text returns a default ScanOptions, so its own first and last are kept.
  hart::ScanOptions r;
  if (text.empty()) return r;
  // number accepts only a whole decimal int with nothing left over: "", "5x" or a value too large
  // for int gives nullopt.
  auto number = [](std::string_view s) -> std::optional<int> {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
  };
  // Without "..", substr(0, npos) takes the whole text and last equals first, so "7" means 7..7.
  // "3..10" gives 3 and 10, and "3.." leaves an empty last, which fails.
  const auto dots = text.find("..");
  const auto first = number(std::string_view(text).substr(0, dots));
  const auto last = dots == std::string::npos ? first : number(std::string_view(text).substr(dots + 2));
  // Rejects negatives, ends above kMaxPollingAddress and reversed ranges such as "9..2". These
  // bounds keep the uint8_t casts below exact.
  if (!first || !last || *first < 0 || *last > hart::kMaxPollingAddress || *first > *last)
    Usage("scan --addresses", fmt::format("'{}' is no range of polling addresses FIRST..LAST within 0..{}", text,
                                          hart::kMaxPollingAddress));
  r.first = static_cast<std::uint8_t>(*first);
  r.last = static_cast<std::uint8_t>(*last);
  return r;
}

}  // namespace

int ScanCommand(const Options& o) {
  CountArgs(o, "scan", 0, 0, "");
  // --address and --addresses are separate options; the single one is refused here.
  if (!o.address.empty())
    Usage("scan --address", "a scan polls every address; --addresses FIRST..LAST polls some of them");
  // A tag search and an address range exclude each other, and both checks run before the device is
  // opened.
  if (!o.tag.empty() && !o.addresses.empty())
    Usage("scan --tag", "a search by tag asks every device at once; it takes no --addresses");
  hart::ScanOptions options = Range(o.addresses);
  auto s = OpenSession(o, "scan");
  DeviceScope d(OpenDevice(o, "scan"));
  const std::string where = "scan --device " + o.device;

  hart::ScanReport report;
  if (!o.tag.empty()) {
    // FindByTag yields either the device found or a string that says why none was.
    std::variant<hart::FoundDevice, std::string> found;
    try {
      found = hart::FindByTag(d->transport(), o.tag);
    } catch (const std::invalid_argument& e) {
      // An invalid_argument from FindByTag is reported as a usage error of --tag.
      Usage("scan --tag", e.what());
    }
    if (const auto* problem = std::get_if<std::string>(&found))
      throw Failure{"scan --tag " + o.tag, "no device with this tag answered (" + *problem + ")", kFailed};
    report.devices.push_back(std::get<hart::FoundDevice>(found));
  } else {
    ProgressBar bar(std::cerr, Err());
    // done counts addresses already polled, so the label shows first + done - 1: with first 5 and
    // done 1 it reads "polling address 5".
    options.progress = [&](std::size_t done, std::size_t total, const hart::ScanReport& so_far) {
      bar.Show(done, total,
               fmt::format("polling address {}, {} device(s) found", options.first + done - 1, so_far.devices.size()));
    };
    report = hart::Scan(d->transport(), options);
  }

  // Names of manufacturer and device type as the description gives them.
  auto name = [&](const char* variable, std::int64_t value) {
    // The identity number is narrowed to int32 and turned into the text the description gives that
    // variable for it.
    return s->ValueText(s->Describe(variable, false), host::Variant::Long(static_cast<std::int32_t>(value)));
  };
  auto address_text = [](const hart::FoundDevice& f) {
    // A device found by tag may have no polling address; it shows as "-" in the table and as null
    // in JSON.
    return f.polling_address ? std::to_string(*f.polling_address) : std::string("-");
  };
  if (o.json) {
    Json list = Json::array();
    for (const auto& f : report.devices) {
      Json j;
      j["polling_address"] = f.polling_address ? Json(*f.polling_address) : Json(nullptr);
      j["manufacturer_id"] = f.identity.manufacturer_id;
      j["manufacturer"] = name("manufacturer_id", f.identity.manufacturer_id);
      j["device_type"] = f.identity.device_type;
      j["model"] = name("device_type", f.identity.device_type);
      j["device_id"] = f.identity.device_id;
      j["tag"] = f.tag;
      j["universal_revision"] = f.identity.universal_revision;
      j["device_revision"] = f.identity.device_revision;
      list.push_back(std::move(j));
    }
    PrintJson(list);
  } else if (!report.devices.empty()) {
    TextTable table;
    table.Add({"address", "manufacturer", "device type", "device id", "tag"});
    for (const auto& f : report.devices)
      table.Add({address_text(f),
                 fmt::format("{} ({})", name("manufacturer_id", f.identity.manufacturer_id),
                             Hex(f.identity.manufacturer_id, 2)),
                 fmt::format("{} ({})", name("device_type", f.identity.device_type), Hex(f.identity.device_type, 2)),
                 Hex(f.identity.device_id, 6), f.tag});
    table.Print(std::cout);
  }
  // Problems are printed after the listing, each under its polling address.
  for (const auto& p : report.problems)
    PrintError(fmt::format("{}: polling address {}", where, p.polling_address), p.problem);
  // A scan where no device answered is a Failure. When devices answered but some addresses had
  // problems, the listing stands and kFailed is returned.
  if (report.devices.empty())
    throw Failure{where, fmt::format("no device answered at polling addresses {}..{}", options.first, options.last),
                  kFailed};
  return report.problems.empty() ? kOk : kFailed;
}

}  // namespace vlk::cli
