#include "hart/ip/session.h"

#include <algorithm>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "hart/frame.h"
#include "hart/protocol.h"

namespace vlk::hart::ip {

const char* ToString(ServerSession::State state) {
  switch (state) {
    case ServerSession::State::AwaitingInitiate: return "awaiting initiate";
    case ServerSession::State::Open: return "open";
    case ServerSession::State::Closed: return "closed";
  }
  return "?";
}

ServerSession::ServerSession(IFrameResponder& device, SessionSlots& slots, SessionLimits limits)
    : device_(device), slots_(slots), limits_(limits) {}

ServerSession::~ServerSession() { End(); }

void ServerSession::End() {
  if (holds_slot_) slots_.Release();
  holds_slot_ = false;
  state_ = State::Closed;
}

std::chrono::milliseconds ServerSession::idle_limit() const {
  if (state_ == State::Open) return std::chrono::milliseconds(params_.inactivity_timer_ms);
  return limits_.initiate_timeout;
}

ServerSession::Action ServerSession::Nak(const Header& request, std::uint8_t status, std::string event,
                                         bool close) const {
  Action a;
  a.reply = EncodeMessage(ReplyHeader(request, MessageType::Nak, status), {});
  a.close = close;
  a.refused = true;
  a.event = std::move(event);
  return a;
}

ServerSession::Action ServerSession::Respond(const Header& request, std::uint8_t status,
                                             std::span<const std::uint8_t> body) const {
  Action a;
  a.reply = EncodeMessage(ReplyHeader(request, MessageType::Response, status), body);
  // The set-to-nearest warning still opens the session.
  a.refused = status != status::kSuccess && status != status::kSetToNearest;
  return a;
}

ServerSession::Action ServerSession::Handle(const StreamReader::Next& next) {
  if (state_ == State::Closed) return {};
  const Header& h = next.message.header;
  if (next.problem) {
    auto a = Nak(h, next.problem->status, "unreadable header: " + next.problem->text, true);
    End();
    return a;
  }
  if (h.message_type != static_cast<std::uint8_t>(MessageType::Request))
    return Nak(h, status::kInvalidSelection, fmt::format("message type {} where a request belongs", h.message_type));

  switch (static_cast<MessageId>(h.message_id)) {
    case MessageId::SessionInitiate: return Initiate(next.message);
    case MessageId::SessionClose: {
      auto a = Respond(h, status::kSuccess);
      a.close = true;
      a.event = "session closed by the client";
      End();
      return a;
    }
    case MessageId::KeepAlive:
      if (state_ != State::Open) return Nak(h, status::kSessionState, "keep-alive without a session");
      return Respond(h, status::kSuccess);
    case MessageId::TokenPassingPdu:
      if (state_ != State::Open) return Nak(h, status::kSessionState, "PDU without a session");
      return Pdu(next.message);
  }
  return Nak(h, status::kNotImplemented, fmt::format("unknown message id {}", h.message_id));
}

ServerSession::Action ServerSession::Initiate(const Message& m) {
  const Header& h = m.header;
  if (state_ == State::Open) {
    auto body = EncodeSessionParams(params_);
    auto a = Respond(h, status::kSessionState, body);
    a.event = "session initiate on an open session";
    return a;
  }
  auto params = DecodeSessionParams(m.body);
  if (!params) {
    auto a = Respond(h, status::kTooFewDataBytes);
    a.event = fmt::format("session initiate with {} body bytes", m.body.size());
    return a;
  }
  if (params->master_type != static_cast<std::uint8_t>(MasterType::Primary) &&
      params->master_type != static_cast<std::uint8_t>(MasterType::Secondary)) {
    auto a = Respond(h, status::kInvalidSelection, EncodeSessionParams(*params));
    a.event = fmt::format("session initiate with master type {}", params->master_type);
    return a;
  }
  if (!slots_.Acquire()) {
    auto a = Respond(h, status::kAllSessionsInUse, EncodeSessionParams(*params));
    a.close = true;
    a.event = fmt::format("session refused: all {} sessions in use", slots_.max());
    End();
    return a;
  }
  holds_slot_ = true;
  const auto asked = std::chrono::milliseconds(params->inactivity_timer_ms);
  const auto timer = std::clamp(asked, limits_.min_inactivity, limits_.max_inactivity);
  params_ = *params;
  params_.inactivity_timer_ms = static_cast<std::uint32_t>(timer.count());
  state_ = State::Open;
  auto a = Respond(h, timer == asked ? status::kSuccess : status::kSetToNearest, EncodeSessionParams(params_));
  a.event = fmt::format("session opened: {} master, inactivity timer {} ms",
                        params_.master_type == static_cast<std::uint8_t>(MasterType::Primary) ? "primary" : "secondary",
                        params_.inactivity_timer_ms);
  return a;
}

ServerSession::Action ServerSession::Pdu(const Message& m) {
  const Header& h = m.header;
  auto decoded = DecodeFrame(m.body);
  if (const auto* err = AsError(decoded)) {
    const bool short_frame = err->code == DecodeError::Code::Empty || err->code == DecodeError::Code::Truncated ||
                             err->code == DecodeError::Code::NoDelimiter;
    auto a = Respond(h, short_frame ? status::kTooFewDataBytes : status::kInvalidSelection);
    a.event = "unreadable HART frame: " + err->Message();
    return a;
  }
  if (AsDecoded(decoded)->frame.kind != FrameKind::Request) {
    auto a = Respond(h, status::kInvalidSelection);
    a.event = "a HART reply frame sent as a request";
    return a;
  }
  ++frames_;
  std::optional<DeviceReply> reply;
  try {
    reply = device_.Respond(m.body);
  } catch (const std::exception& e) {
    // A device that fails says nothing, as one on the loop would.
    Action a;
    a.event = std::string("the device failed: ") + e.what();
    return a;
  }
  // As on the loop: a reply that starts later than a master waits is lost.
  if (!reply || kFskSlaveTurnaroundMicros + reply->delay_micros > kFskReplyTimeoutMicros) return {};
  return Respond(h, status::kSuccess, reply->bytes);
}

}  // namespace vlk::hart::ip
