// What the simulated devices share about frames: which requests a device
// answers, and the reply frame around its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "hart/frame.h"
#include "sim/simulator.h"

namespace vlk::sim {

// The request a device with this long address and polling address answers:
// a frame that decodes, is a request and is addressed to it; in a short
// frame only command 0; command 11 to the broadcast address too. A frame that does not decode is logged as
// unreadable through `log` (`now_micros` its time); every other frame not for the device
// is passed over without a trace.
std::optional<hart::Decoded> AcceptRequest(std::span<const std::uint8_t> request, const hart::Address& long_address,
                                           std::uint8_t polling_address, std::int64_t now_micros,
                                           const std::function<void(LogEntry)>& log);

// The reply to `request` carrying `data` (response code and device status
// first): `preambles` in front when the request came with them, none
// otherwise.
std::vector<std::uint8_t> ReplyFrame(const hart::Decoded& request, std::vector<std::uint8_t> data,
                                     std::size_t preambles);

}  // namespace vlk::sim
