// The HART-IP server's session state machine fed what clients send: two
// sessions share the server's slots (one session allowed at a time), each
// with its own byte stream.
//
// Input: byte 0 picks the device behind the server (bit 0 clear: a device
// that echoes requests and, for three commands, stays silent, answers too
// late or fails; set: the simulated transmitter), how the rest is read
// (bit 1), the carrier (bit 2: UDP, else TCP), whether the server has keys
// (bit 3: version 2 sessions are served) and how their handshakes end
// (bit 4: they fail, else they succeed at once). The rest is cut into
// pieces: a piece's first byte sends it to session A or B (bit 7) and gives
// its length (low six bits, 1..64).
//   bit 1 clear  the pieces are the sessions' raw byte streams;
//   bit 1 set    each session is opened first, and each piece is a HART
//                request (command byte, then data) to the device: a proper
//                frame in a token-passing PDU for a piece of odd length, a
//                Direct PDU of one command for one of even length. The
//                device's commands are reached without the fuzzer having to
//                find checksums.
//
// Whatever arrives: every reply is one whole message that repeats the
// request's message id and sequence number, in version 1 or 2; a message
// without a session is answered with no more bytes than it had; the body of
// a successful PDU reply is a reply frame from the device for the command
// asked, that of a Direct PDU reply the results of the commands asked, in
// order; a header the stream cannot be followed past closes the session; a
// closed session answers nothing; slots are held exactly by the sessions
// open or securing, never more than allowed, and all are free once the
// sessions end; the audit log holds a record for every session.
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
#include "hart/ip/audit.h"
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
  Expect(h.version == ip::kVersion || h.version == ip::kVersion2, "a reply speaks version 1 or 2");
  Expect(h.byte_count == action.reply.size(), "a reply's byte count is its size");
  Expect(h.message_id == request.message_id && h.sequence == request.sequence, "a reply repeats id and sequence");
  Expect(h.message_type == static_cast<std::uint8_t>(ip::MessageType::Response) ||
             h.message_type == static_cast<std::uint8_t>(ip::MessageType::Nak),
         "a reply is a response or a NAK");
  const bool warning = h.status == ip::status::kSuccess || h.status == ip::status::kSetToNearest ||
                       (!action.refused && h.status == ip::status::kVersionNotSupported);
  Expect(warning != action.refused, "refused exactly when the status is an error");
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

// A Direct PDU of one command (the piece's first byte) to the device.
std::vector<std::uint8_t> Direct(std::uint16_t sequence, std::span<const std::uint8_t> request) {
  ip::DirectRequest direct;
  direct.commands.push_back({static_cast<std::uint16_t>(request.empty() ? 0 : request[0]),
                             request.size() > 1 ? std::vector<std::uint8_t>(request.begin() + 1, request.end())
                                                : std::vector<std::uint8_t>{}});
  return ip::EncodeMessage(ip::RequestHeader(ip::MessageId::DirectPdu, sequence), ip::EncodeDirectRequest(direct));
}

void CheckDirectReply(const ip::Message& request, const ip::Header& h, std::span<const std::uint8_t> body) {
  const auto asked = ip::DecodeDirectRequest(request.body);
  const auto answer = ip::DecodeDirectReply(body);
  Expect(asked.ok(), "only a readable Direct PDU is answered with results");
  Expect(answer.ok(), "a Direct PDU reply can be read");
  Expect(answer->results.size() <= asked->commands.size(), "no more results than commands");
  Expect(h.status != ip::status::kSuccess || answer->results.size() == asked->commands.size(),
         "success: a result for every command");
  for (std::size_t i = 0; i < answer->results.size(); ++i)
    Expect(answer->results[i].command == asked->commands[i].command, "results in the order of the commands");
}

void CheckPduReply(const ip::Message& request, const ip::ServerSession::Action& action) {
  if (action.reply.size() <= ip::kHeaderSize) return;
  const auto h = ip::DecodeHeader(std::span<const std::uint8_t, ip::kHeaderSize>(action.reply.data(), ip::kHeaderSize));
  if (h.message_type != static_cast<std::uint8_t>(ip::MessageType::Response)) return;
  if (request.header.message_id == static_cast<std::uint8_t>(ip::MessageId::DirectPdu) &&
      (h.status == ip::status::kSuccess || h.status == ip::status::kSetToNearest)) {
    CheckDirectReply(request, h, std::span<const std::uint8_t>(action.reply).subspan(ip::kHeaderSize));
    return;
  }
  if (request.header.message_id != static_cast<std::uint8_t>(ip::MessageId::TokenPassingPdu)) return;
  if (h.status != ip::status::kSuccess) return;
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
  const bool udp = (data[0] & 4) != 0;
  const bool keys = (data[0] & 8) != 0;
  const bool handshakes_fail = (data[0] & 16) != 0;
  ip::SessionLimits limits;
  // Raw streams compete for one slot; requests to the device get a session each.
  ip::SessionSlots slots(frames ? 2 : 1);
  ip::AuditLog audit([] { return std::uint64_t{1'700'000'000}; });
  ip::SessionSetup setup;
  setup.carrier = udp ? ip::Carrier::Udp : ip::Carrier::Tcp;
  setup.v2_available = keys;
  setup.audit = &audit;
  std::array<Side, 2> sides;
  std::size_t sessions_begun = 0;

  // Answers the complete messages a session's stream holds.
  auto drain = [&](Side& side) {
    while (auto next = side.reader.Take()) {
      const auto before = side.session->state();
      const auto action = side.session->Handle(*next);
      if (before == ip::ServerSession::State::Closed) {
        Expect(action.reply.empty() && !action.close, "a closed session answers nothing");
        side.reader.Clear();
        return;
      }
      CheckReply(next->message.header, action);
      CheckPduReply(next->message, action);
      if (before == ip::ServerSession::State::AwaitingInitiate)
        Expect(action.reply.size() <= ip::kHeaderSize + next->message.body.size(),
               "no more bytes back than came without a session");
      if (before == ip::ServerSession::State::AwaitingInitiate && side.session->state() != before &&
          side.session->state() != ip::ServerSession::State::Closed)
        ++sessions_begun;
      if (action.secure) {
        Expect(side.session->state() == ip::ServerSession::State::Securing, "a version 2 session secures first");
        if (handshakes_fail)
          side.session->SecuringFailed();
        else
          side.session->Secured("fuzz-client");
      }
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
      if (side.session->state() == ip::ServerSession::State::Closed) {
        side.reader.Clear();
        return;
      }
      std::size_t open = 0;
      for (const auto& s : sides)
        open += s.session->state() == ip::ServerSession::State::Open ||
                s.session->state() == ip::ServerSession::State::Securing;
      Expect(slots.used() == open && open <= slots.max(), "slots held exactly by the open sessions");
    }
  };

  for (auto& side : sides) side.session = std::make_unique<ip::ServerSession>(*device, slots, limits, setup);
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
      side.reader.Append(length % 2 ? Pdu(sequence++, piece) : Direct(sequence++, piece));
    else
      side.reader.Append(piece);
    drain(side);
  }
  for (auto& side : sides) side.session->End();
  Expect(slots.used() == 0, "every slot is free once the sessions end");
  for (std::size_t i = 0; i < audit.size(); ++i)
    Expect(!audit.at(i).open(), "every record is closed once the sessions end");
  Expect(audit.size() >= std::min(sessions_begun, ip::audit::kCapacity), "a record for every session begun");
  return 0;
}
