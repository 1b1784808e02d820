// Finding the devices on a multidrop line: command 0 to every polling
// address in turn, and command 13 to each device that answers for its tag;
// or command 11 to the broadcast address, which only the device with the
// tag answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hart/master.h"
#include "hart/protocol.h"
#include "hart/transport.h"

namespace vlk::hart {

struct FoundDevice {
  // Nothing for a device found by its tag (command 11 does not tell it).
  std::optional<std::uint8_t> polling_address;
  DeviceIdentity identity;
  // Blanks at the end taken off; empty when command 13 failed.
  std::string tag;
};

// An address where something answered that was no identity (a reply the
// line damaged, a frame that is none, a device that refused command 0).
struct ScanProblem {
  std::uint8_t polling_address = 0;
  std::string problem;
};

struct ScanReport {
  std::vector<FoundDevice> devices;
  std::vector<ScanProblem> problems;
};

struct ScanOptions {
  std::uint8_t first = 0;
  std::uint8_t last = kMaxPollingAddress;
  // Tries of command 0 at each address: a silent address costs as many
  // reply time-outs.
  int attempts = 1;
  // After each address: how many of how many are done, and what was found.
  std::function<void(std::size_t done, std::size_t total, const ScanReport& so_far)> progress;
};

// Polls `first`..`last`. Throws std::invalid_argument for a range outside
// 0..63 or upside down.
ScanReport Scan(const std::shared_ptr<ITransport>& transport, const ScanOptions& options = {});

// Command 11 with `tag` (at most 8 characters of packed ASCII) to the
// broadcast address: the device with that tag, or nothing with the reason.
// Throws std::invalid_argument for a tag that packed ASCII cannot carry.
std::variant<FoundDevice, std::string> FindByTag(const std::shared_ptr<ITransport>& transport, const std::string& tag,
                                                 int attempts = kMaxAttempts);

}  // namespace vlk::hart
