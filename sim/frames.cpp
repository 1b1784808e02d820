/*
 * Decides which incoming frames a simulated device answers and wraps its reply data in a reply
 * frame. AcceptRequest decodes first, logs only frames that fail to decode, then filters by frame
 * kind and address, and ReplyFrame echoes the accepted request's address and command.
 */
#include "sim/frames.h"

#include "hart/protocol.h"

namespace vlk::sim {

std::optional<hart::Decoded> AcceptRequest(std::span<const std::uint8_t> request, const hart::Address& long_address,
                                           std::uint8_t polling_address, std::int64_t now_micros,
                                           const std::function<void(LogEntry)>& log) {
  auto decoded = hart::DecodeFrame(request);
  if (auto* err = hart::AsError(decoded)) {
    log({0, now_micros, 0, {}, std::nullopt, false, "unreadable request: " + err->Message()});
    return std::nullopt;
  }
  auto& d = std::get<hart::Decoded>(decoded);
  if (d.frame.kind != hart::FrameKind::Request) return std::nullopt;
  const hart::Address& a = d.frame.address;
  // Command 11 goes to every device at once (the broadcast address); the one
  // with the tag answers.
  const bool broadcast = a.is_long() && d.frame.command == 11 && a.SameDevice(hart::Address::Long(0, 0, 0));
  // A long frame matches on the full long address or on the command 11 broadcast; a short frame
  // matches on the polling address alone, so a device at polling address 3 ignores a short frame
  // sent to 2.
  const bool mine = a.is_long() ? broadcast || a.SameDevice(long_address) : a.polling_address == polling_address;
  if (!mine) return std::nullopt;
  // Short frames carry command 0 only.
  if (!a.is_long() && d.frame.command != 0) return std::nullopt;
  return std::move(d);
}

std::vector<std::uint8_t> ReplyFrame(const hart::Decoded& request, std::vector<std::uint8_t> data,
                                     std::size_t preambles) {
  hart::Frame out;
  out.kind = hart::FrameKind::Reply;
  out.address = request.frame.address;
  out.command = request.frame.command;
  out.data = std::move(data);
  // A request that came with fewer than kMinPreambles preambles gets a reply with none; otherwise
  // the caller's count is used.
  return hart::EncodeFrame(out, request.preambles >= hart::kMinPreambles ? preambles : 0);
}

}  // namespace vlk::sim
