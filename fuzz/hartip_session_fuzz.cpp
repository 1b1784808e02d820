// The HART-IP server's session state machine fed what clients send: two
// sessions share the server's slots (one session allowed at a time), each
// with its own byte stream.
//
// Input: byte 0 picks the device behind the server (bit 0 clear: a device
// that echoes requests and, for three commands, stays silent, answers too
// late or fails; set: the simulated transmitter) and how the rest is read
// (bit 1). The rest is cut into pieces: a piece's first byte sends it to
// session A or B (bit 7) and gives its length (low six bits, 1..64).
//   bit 1 clear  the pieces are the sessions' raw byte streams;
//   bit 1 set    each session is opened first, and each piece is a HART
//                request (command byte, then data) to the device, sent as a
//                proper frame in a token-passing PDU: the device's commands
//                are reached without the fuzzer having to find checksums.
//
// Whatever arrives: every reply is one whole message that repeats the
// request's message id and sequence number; the body of a successful PDU
// reply is a reply frame from the device for the command asked; a header
// the stream cannot be followed past closes the session; a closed session
// answers nothing; slots are held exactly by the open sessions, never more
// than allowed, and all are free once the sessions end.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "fuzz/check.h"
#include "hart/frame.h"
#include "hart/ip/message.h"
#include "hart/ip/session.h"
#include "hart/protocol.h"
#include "sim/simulator.h"

namespace {

using vlk::fuzz::Expect;
namespace ip = vlk::hart::ip;

// Commands the echo device treats specially.
constexpr std::uint8_t kSilentCommand = 0xFD;
constexpr std::uint8_t kLateCommand = 0xFC;
constexpr std::uint8_t kFailingCommand = 0xFB;

class EchoDevice final : public vlk::hart::IFrameResponder {
 public:
  std::optional<vlk::hart::DeviceReply> Respond(std::span<const std::uint8_t> request) override {
    auto decoded = vlk::hart::DecodeFrame(request);
    const auto* ok = vlk::hart::AsDecoded(decoded);
    Expect(ok != nullptr, "the session hands the device only frames that decode");
    const auto& frame = ok->frame;
    if (frame.command == kSilentCommand) return std::nullopt;
    if (frame.command == kFailingCommand) throw std::runtime_error("device failure");
    vlk::hart::Frame reply;
    reply.kind = vlk::hart::FrameKind::Reply;
    reply.address = frame.address;
    reply.command = frame.command;
    reply.data = {0, 0};
    reply.data.insert(reply.data.end(), frame.data.begin(),
                      frame.data.begin() + std::min<std::size_t>(frame.data.size(), 253));
    const std::int64_t delay = frame.command == kLateCommand ? vlk::hart::kFskReplyTimeoutMicros : 0;
    return vlk::hart::DeviceReply{vlk::hart::EncodeFrame(reply), delay};
  }
};

struct Side {
  ip::StreamReader reader;
  std::unique_ptr<ip::ServerSession> session;
};

void CheckReply(const ip::Header& request, const ip::ServerSession::Action& action) {
  if (action.reply.empty()) return;
  Expect(action.reply.size() >= ip::kHeaderSize, "a reply holds a header");
  const auto h = ip::DecodeHeader(std::span<const std::uint8_t, ip::kHeaderSize>(action.reply.data(), ip::kHeaderSize));
  Expect(h.version == ip::kVersion, "a reply speaks our version");
  Expect(h.byte_count == action.reply.size(), "a reply's byte count is its size");
  Expect(h.message_id == request.message_id && h.sequence == request.sequence, "a reply repeats id and sequence");
  Expect(h.message_type == static_cast<std::uint8_t>(ip::MessageType::Response) ||
             h.message_type == static_cast<std::uint8_t>(ip::MessageType::Nak),
         "a reply is a response or a NAK");
  Expect((h.status != ip::status::kSuccess && h.status != ip::status::kSetToNearest) == action.refused,
         "refused exactly when the status is an error");
}

// A request frame to the device (the simulated transmitter's address) as a
// token-passing PDU.
std::vector<std::uint8_t> Pdu(std::uint16_t sequence, std::span<const std::uint8_t> request) {
  vlk::hart::Frame frame;
  frame.kind = vlk::hart::FrameKind::Request;
  frame.address =
      vlk::hart::Address::Long(vlk::sim::kManufacturerId, vlk::sim::kDeviceType, vlk::sim::DeviceState{}.device_id);
  frame.command = request.empty() ? 0 : request[0];
  if (request.size() > 1) frame.data.assign(request.begin() + 1, request.end());
  ip::Header h = ip::RequestHeader(ip::MessageId::TokenPassingPdu, sequence);
  return ip::EncodeMessage(h, vlk::hart::EncodeFrame(frame));
}

void CheckPduReply(const ip::Message& request, const ip::ServerSession::Action& action) {
  if (action.reply.size() <= ip::kHeaderSize) return;
  if (request.header.message_id != static_cast<std::uint8_t>(ip::MessageId::TokenPassingPdu)) return;
  const auto h = ip::DecodeHeader(std::span<const std::uint8_t, ip::kHeaderSize>(action.reply.data(), ip::kHeaderSize));
  if (h.status != ip::status::kSuccess || h.message_type != static_cast<std::uint8_t>(ip::MessageType::Response))
    return;
  auto asked = vlk::hart::DecodeFrame(request.body);
  auto answer = vlk::hart::DecodeFrame(std::span<const std::uint8_t>(action.reply).subspan(ip::kHeaderSize));
  const auto* reply = vlk::hart::AsDecoded(answer);
  Expect(vlk::hart::AsDecoded(asked) != nullptr, "only a readable frame reaches the device");
  Expect(reply != nullptr, "the device answers with a frame that decodes");
  Expect(reply->frame.kind == vlk::hart::FrameKind::Reply, "the device answers with a reply");
  Expect(reply->frame.command == vlk::hart::AsDecoded(asked)->frame.command, "the reply is for the command asked");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::shared_ptr<vlk::hart::IFrameResponder> device;
  if ((data[0] & 1) == 0) {
    device = std::make_shared<EchoDevice>();
  } else {
    static const auto description = vlk::sim::Description::Shared();
    device = std::make_shared<vlk::sim::Simulator>(description);
  }
  const bool frames = (data[0] & 2) != 0;
  ip::SessionLimits limits;
  // Raw streams compete for one slot; requests to the device get a session each.
  ip::SessionSlots slots(frames ? 2 : 1);
  std::array<Side, 2> sides;

  // Answers the complete messages a session's stream holds.
  auto drain = [&](Side& side) {
    while (auto next = side.reader.Take()) {
      const bool was_closed = side.session->state() == ip::ServerSession::State::Closed;
      const auto action = side.session->Handle(*next);
      if (was_closed) {
        Expect(action.reply.empty() && !action.close, "a closed session answers nothing");
        side.reader.Clear();
        return;
      }
      CheckReply(next->message.header, action);
      CheckPduReply(next->message, action);
      if (next->problem) Expect(action.close, "an unreadable header closes the connection");
      if (action.close) {
        Expect(side.session->state() == ip::ServerSession::State::Closed, "a closing session is closed");
        side.reader.Clear();
        return;
      }
      if (side.session->state() == ip::ServerSession::State::Open) {
        const auto timer = side.session->idle_limit();
        Expect(timer >= limits.min_inactivity && timer <= limits.max_inactivity, "inactivity timer clamped");
      }
      std::size_t open = 0;
      for (const auto& s : sides) open += s.session->state() == ip::ServerSession::State::Open ? 1 : 0;
      Expect(slots.used() == open && open <= slots.max(), "slots held exactly by the open sessions");
    }
  };

  for (auto& side : sides) side.session = std::make_unique<ip::ServerSession>(*device, slots, limits);
  for (auto& side : sides) {
    if (frames) {
      const auto body = ip::EncodeSessionParams({1, 60'000});
      side.reader.Append(ip::EncodeMessage(ip::RequestHeader(ip::MessageId::SessionInitiate, 0), body));
      drain(side);
      Expect(side.session->state() == ip::ServerSession::State::Open, "a session opens");
    }
  }

  std::uint16_t sequence = 1;
  for (std::size_t pos = 1; pos < size;) {
    const std::uint8_t head = data[pos++];
    Side& side = sides[head >> 7];
    const std::size_t length = std::min<std::size_t>(size - pos, 1 + (head & 0x3F));
    const std::span<const std::uint8_t> piece(data + pos, length);
    pos += length;
    if (frames)
      side.reader.Append(Pdu(sequence++, piece));
    else
      side.reader.Append(piece);
    drain(side);
  }
  for (auto& side : sides) side.session->End();
  Expect(slots.used() == 0, "every slot is free once the sessions end");
  return 0;
}
