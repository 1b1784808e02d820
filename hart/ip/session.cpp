/*
 * Runs one HART-IP session on the server side as a small state machine: a session waits for an
 * initiate, then is open at once (version 1) or securing until the caller reports the TLS/DTLS
 * handshake done (version 2), and ends closed. The caller passes each parsed message to Handle,
 * which routes it through Dispatch to Initiate, Pdu, Direct or ReadAudit. Each of these returns an
 * Action (reply bytes, whether to close, to secure, whether it counts as refused, a log line) for
 * the caller to carry out. Sessions share a SessionSlots count, taken in Initiate and given back
 * in End. An audit record is opened at initiate, counted on each PDU and closed in End. Every
 * device call goes through Ask, which turns a throwing or late device into silence.
 */
#include "hart/ip/session.h"

#include <algorithm>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "hart/protocol.h"

namespace vlk::hart::ip {
namespace {

// HART command 31 carries the 16-bit numbers above 255 in its first two
// data bytes; 254 and 255 fit the command byte itself.
constexpr std::uint8_t kExpandedCommand = 31;
// Commands above this number travel as command 31 with the number in two data bytes.
constexpr std::uint16_t kLargestPlainCommand = 255;
// A HART reply: response code and device status, then at most this much.
constexpr std::size_t kMaxReplyData = kMaxDataSize - kReplyStatusSize;
// Command 0's reply data (after the status bytes): 254 first; the device's
// manufacturer (or expanded device type) at 1..2, its device id at 9..11,
// and from revision 6 on the extended device status at 16.
constexpr std::size_t kCommand0Size = 12;
constexpr std::size_t kCommand0ExtendedStatus = 16;

// Initiate stores only primary or secondary, so the "secondary" branch never sees another value
// there.
const char* MasterName(std::uint8_t master) {
  return master == static_cast<std::uint8_t>(MasterType::Primary) ? "primary" : "secondary";
}

}  // namespace

const char* ToString(ServerSession::State state) {
  switch (state) {
    case ServerSession::State::AwaitingInitiate: return "awaiting initiate";
    case ServerSession::State::Securing: return "securing";
    case ServerSession::State::Open: return "open";
    case ServerSession::State::Closed: return "closed";
  }
  // Reached only for a value outside the enum, such as one made by a cast.
  return "?";
}

// Keeps references to the device and the slot counter, so both must outlive the session.
ServerSession::ServerSession(IFrameResponder& device, SessionSlots& slots, SessionLimits limits, SessionSetup setup)
    : device_(device), slots_(slots), limits_(limits), setup_(std::move(setup)) {}

// Gives back a held slot and closes any open audit record even when the owner drops the session
// without a close message.
ServerSession::~ServerSession() {
  End();
}

// A device with no counter, or one that throws, reads as 0, so the audit code always gets a
// number.
std::uint16_t ServerSession::ConfigChanges() const {
  try {
    return device_.ConfigChangeCounter().value_or(0);
  } catch (const std::exception&) {
    return 0;
  }
}

// Returns null when no record is open or there is no audit log; the id is looked up again on every
// call.
AuditRecord* ServerSession::record() {
  return record_ && setup_.audit ? setup_.audit->Find(*record_) : nullptr;
}

// With open set, the record stays marked still open and its id is kept for End to finish;
// otherwise a finished entry is written whose connect and disconnect times match, as for refused
// initiates. Start and end change counts begin equal.
void ServerSession::Record(std::uint16_t status, bool open) {
  if (!setup_.audit) return;
  AuditRecord r = setup_.ends;
  r.connect_time = setup_.audit->Now();
  r.disconnect_time = open ? audit::kStillOpen : r.connect_time;
  r.status = status;
  r.start_config_changes = r.end_config_changes = ConfigChanges();
  const auto id = setup_.audit->Add(r);
  if (open) record_ = id;
}

// Safe to call more than once: the slot is released only while held, and the record id is cleared
// at the end, so a second call changes no record.
void ServerSession::End(Ending how) {
  if (holds_slot_) slots_.Release();
  holds_slot_ = false;
  // A session that ends before its handshake finished was never usable.
  const bool unsecured = state_ == State::Securing;
  state_ = State::Closed;
  if (AuditRecord* r = record()) {
    if (unsecured) r->status |= audit::kBadInitiate;
    r->disconnect_time = setup_.audit->Now();
    r->end_config_changes = ConfigChanges();
    if (r->end_config_changes != r->start_config_changes) r->status |= audit::kWritesOccurred;
    if (how == Ending::TimedOut) r->status |= audit::kTimedOut;
    if (how == Ending::Aborted) r->status |= audit::kAborted;
    setup_.audit->Touch();
  }
  record_.reset();
}

// Moves only a securing session to open; a call in any other state is ignored.
void ServerSession::Secured(const std::string& identity) {
  if (state_ != State::Securing) return;
  identity_ = identity;
  state_ = State::Open;
}

void ServerSession::SecuringFailed() {
  if (state_ == State::Securing) End(Ending::Aborted);
}

// Only an open session uses the negotiated timer; awaiting an initiate, securing and closed all
// use the initiate timeout.
std::chrono::milliseconds ServerSession::idle_limit() const {
  if (state_ == State::Open) return std::chrono::milliseconds(params_.inactivity_timer_ms);
  return limits_.initiate_timeout;
}

// A Nak has an empty body and always counts as refused.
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
  // The set-to-nearest warning still did what was asked.
  a.refused = status != status::kSuccess && status != status::kSetToNearest;
  return a;
}

// Sends no reply: the connection is just closed and the session ended as aborted.
ServerSession::Action ServerSession::Abort(std::string event) {
  Action a;
  a.close = true;
  a.event = std::move(event) + "; session ended";
  End(Ending::Aborted);
  return a;
}

// A closed session answers nothing. A header problem gets a Nak and ends the session; TCP messages
// go straight to Dispatch, while UDP ones first pass the retransmission check below.
ServerSession::Action ServerSession::Handle(const StreamReader::Next& next) {
  if (state_ == State::Closed) return {};
  if (next.problem) {
    auto a = Nak(next.message.header, next.problem->status, "unreadable header: " + next.problem->text, true);
    End(Ending::Aborted);
    return a;
  }
  if (setup_.carrier != Carrier::Udp) return Dispatch(next.message);
  auto bytes = EncodeMessage(next.message);
  // A UDP request identical byte for byte to the last one gets the stored action again rather than
  // being run twice. For example, a repeated version 1 initiate gets its first reply, where
  // Initiate would now see an open session and answer with a session-state error. The copy never
  // starts a second handshake.
  if (!last_request_.empty() && bytes == last_request_) {
    Action a = last_action_;
    a.secure = false;
    a.event = last_action_.reply.empty() ? "" : "the same request again: the same reply";
    return a;
  }
  // What comes in the clear during the handshake is ignored, and does not
  // displace the initiate whose reply a client may still ask for again.
  const bool securing = state_ == State::Securing;
  auto a = Dispatch(next.message);
  if (!securing) {
    last_request_ = std::move(bytes);
    last_action_ = a;
  }
  return a;
}

// The order of checks matters: a message that is no request aborts, anything during the handshake
// is ignored, and an initiate is handled before any version check. An open session then demands
// its own version.
ServerSession::Action ServerSession::Dispatch(const Message& m) {
  const Header& h = m.header;
  if (h.message_type != static_cast<std::uint8_t>(MessageType::Request))
    return Abort(fmt::format("message type {} where a request belongs (only requests are answered)", h.message_type));
  const auto id = static_cast<MessageId>(h.message_id);
  if (state_ == State::Securing) {
    Action a;
    a.event = fmt::format("{} in the clear during the handshake: ignored", ToString(id));
    return a;
  }
  if (id == MessageId::SessionInitiate) return Initiate(m);
  if (state_ == State::Open && h.version != version_)
    return Abort(fmt::format("version {} in a version {} session", h.version, version_));
  // For example, a version 0 keep-alive before any initiate gets a Nak and the session ends.
  if (state_ != State::Open && (h.version < kVersion || h.version > kVersion2)) {
    auto a = Nak(h, status::kVersionNotSupported, fmt::format("version {} (this end speaks 1 and 2)", h.version), true);
    End(Ending::Aborted);
    return a;
  }

  switch (id) {
    // Already handled before the switch; it never reaches here.
    case MessageId::SessionInitiate: break;
    case MessageId::SessionClose: {
      if (!m.body.empty()) return Abort(fmt::format("session close with {} body bytes", m.body.size()));
      auto a = Respond(h, status::kSuccess);
      a.close = true;
      // A close is answered with success even when no session was open, and the session ends
      // either way.
      a.event = state_ == State::Open ? "session closed by the client" : "session close without a session";
      End();
      return a;
    }
    case MessageId::KeepAlive:
      if (state_ != State::Open) return Abort("keep-alive without a session");
      if (!m.body.empty()) return Abort(fmt::format("keep-alive with {} body bytes", m.body.size()));
      return Respond(h, status::kSuccess);
    case MessageId::TokenPassingPdu:
      if (state_ != State::Open) return Abort("token-passing PDU without a session");
      return Pdu(m);
    case MessageId::DirectPdu:
      if (state_ != State::Open) return Abort("Direct PDU without a session");
      return Direct(m);
    case MessageId::ReadAuditLog:
      if (state_ != State::Open) return Abort("Read Audit Log without a session");
      if (version_ < kVersion2)
        return Nak(h, status::kNotImplemented, "Read Audit Log in a version 1 session (it needs version 2)");
      return ReadAudit(m);
  }
  // Message ids outside the enum fall out of the switch and get a Nak, but the session stays.
  return Nak(h, status::kNotImplemented, fmt::format("unknown message id {}", h.message_id));
}

// Leaves the session state as it is and writes a finished audit entry flagged as a bad initiate,
// and as insecure for version 1. Only with close does the session end; no slot is held yet, so
// none is released.
ServerSession::Action ServerSession::Refuse(const Header& h, std::uint8_t status, std::span<const std::uint8_t> body,
                                            std::string event, bool close) {
  auto a = Respond(h, status, body);
  a.event = std::move(event);
  a.close = close;
  Record(static_cast<std::uint16_t>(audit::kBadInitiate | (h.version < kVersion2 ? audit::kInsecure : 0)), false);
  if (close) End();
  return a;
}

// The checks come in order, and the slot is taken last, so a refused initiate never holds a slot.
ServerSession::Action ServerSession::Initiate(const Message& m) {
  const Header& h = m.header;
  if (state_ == State::Open) {
    auto a = Respond(h, status::kSessionState, EncodeSessionParams(params_));
    a.event = "session initiate on an open session";
    return a;
  }
  const bool v1 = h.version < kVersion2;
  // Abort alone would log nothing here, since no record is open yet; hence the separate entry
  // flagged aborted.
  if (m.body.size() > kSessionBodySize) {
    Record(static_cast<std::uint16_t>(audit::kBadInitiate | audit::kAborted | (v1 ? audit::kInsecure : 0)), false);
    return Abort(fmt::format("session initiate with {} body bytes ({} belong there)", m.body.size(), kSessionBodySize));
  }
  auto params = DecodeSessionParams(m.body);
  // A body too short to decode is refused, but the session stays, so the client may try again.
  if (!params)
    return Refuse(h, status::kTooFewDataBytes, {}, fmt::format("session initiate with {} body bytes", m.body.size()),
                  false);
  if (v1 && !setup_.v1_allowed)
    return Refuse(h, status::kVersionNotSupported, EncodeSessionParams(*params),
                  "version 1 session refused: this server takes only secured (version 2) sessions here", true);
  // Without keys a version 2 initiate is refused but not closed.
  if (!v1 && !setup_.v2_available)
    return Refuse(h, status::kSecurityNotInitialized, EncodeSessionParams(*params),
                  "version 2 session refused: the server has no keys", false);
  if (params->master_type != static_cast<std::uint8_t>(MasterType::Primary) &&
      params->master_type != static_cast<std::uint8_t>(MasterType::Secondary))
    return Refuse(h, status::kInvalidSelection, EncodeSessionParams(*params),
                  fmt::format("session initiate with master type {}", params->master_type), false);
  // With every slot taken, the client is told all sessions are in use and the session closes.
  if (!slots_.Acquire())
    return Refuse(h, status::kAllSessionsInUse, EncodeSessionParams(*params),
                  fmt::format("session refused: all {} sessions in use", slots_.max()), true);
  holds_slot_ = true;
  // 0 asks for no timer at all: the longest the server allows comes nearest.
  const auto asked = std::chrono::milliseconds(params->inactivity_timer_ms);
  // With, say, 1000 to 60000 ms allowed: asking 0 gives 60000, asking 500 gives 1000 (both
  // set-to-nearest), and asking 30000 gives 30000 with success.
  const auto timer =
      asked.count() == 0 ? limits_.max_inactivity : std::clamp(asked, limits_.min_inactivity, limits_.max_inactivity);
  params_ = *params;
  params_.inactivity_timer_ms = static_cast<std::uint32_t>(timer.count());
  version_ = v1 ? kVersion : kVersion2;
  state_ = v1 ? State::Open : State::Securing;
  std::uint8_t status = timer == asked ? status::kSuccess : status::kSetToNearest;
  // A header version above 2 is served as version 2, and the reply says version not supported
  // while still carrying the parameters in force.
  if (h.version > kVersion2) status = status::kVersionNotSupported;
  auto a = Respond(h, status, EncodeSessionParams(params_));
  // The session did open, even if the status is a warning, so it is not counted as refused.
  a.refused = false;
  // Tells the caller to send this reply in the clear and then start the TLS or DTLS handshake.
  a.secure = !v1;
  a.event = fmt::format("session {}: {} master, inactivity timer {} ms, version {}{}", v1 ? "opened" : "initiated",
                        MasterName(params_.master_type), params_.inactivity_timer_ms, version_,
                        v1 ? " (in the clear)" : ", handshake next");
  Record(v1 ? audit::kInsecure : 0, true);
  return a;
}

// Every call counts as a frame, including the address probes. When the reply is missing or late,
// the event stays untouched, so callers see an empty reason.
std::optional<std::vector<std::uint8_t>> ServerSession::Ask(std::span<const std::uint8_t> frame, std::string& event) {
  ++frames_;
  std::optional<DeviceReply> reply;
  try {
    reply = device_.Respond(frame);
  } catch (const std::exception& e) {
    // A device that fails says nothing, as one on the loop would.
    event = std::string("the device failed: ") + e.what();
    return std::nullopt;
  }
  // As on the loop: a reply that starts later than a master waits is lost.
  if (!reply || kFskSlaveTurnaroundMicros + reply->delay_micros > kFskReplyTimeoutMicros) return std::nullopt;
  return std::move(reply->bytes);
}

// A request is counted before decoding, so unreadable frames count too. When the device stays
// silent, the action carries no reply and no response is counted, so the client gets nothing.
ServerSession::Action ServerSession::Pdu(const Message& m) {
  const Header& h = m.header;
  if (AuditRecord* r = record()) ++r->request_count;
  auto decoded = DecodeFrame(m.body);
  Action a;
  if (const auto* err = AsError(decoded)) {
    // Frames that run out early get too-few-data-bytes; any other decode error gets invalid
    // selection.
    const bool short_frame = err->code == DecodeError::Code::Empty || err->code == DecodeError::Code::Truncated ||
                             err->code == DecodeError::Code::NoDelimiter;
    a = Respond(h, short_frame ? status::kTooFewDataBytes : status::kInvalidSelection);
    a.event = "unreadable HART frame: " + err->Message();
  } else if (AsDecoded(decoded)->frame.kind != FrameKind::Request) {
    a = Respond(h, status::kInvalidSelection);
    a.event = "a HART reply frame sent as a request";
  } else {
    std::string why;
    auto reply = Ask(m.body, why);
    if (!reply) {
      a.event = why;
      return a;
    }
    a = Respond(h, status::kSuccess, *reply);
  }
  if (AuditRecord* r = record()) {
    ++r->response_count;
    if (ConfigChanges() != r->start_config_changes) r->status |= audit::kWritesOccurred;
  }
  return a;
}

// Probes once per session. A failed probe is remembered too, so later Direct PDUs stop at once. It
// polls the short addresses from 0 upward with command 0 and takes the first successful reply that
// starts with 254.
std::optional<Address> ServerSession::DeviceAddress() {
  if (device_probed_) return device_address_;
  device_probed_ = true;
  for (std::uint8_t polling = 0; polling <= kMaxPollingAddress; ++polling) {
    Frame f;
    f.kind = FrameKind::Request;
    f.address = Address::Short(polling);
    std::string ignored;
    auto bytes = Ask(EncodeFrame(f), ignored);
    if (!bytes) continue;
    auto decoded = DecodeFrame(*bytes);
    const auto* ok = AsDecoded(decoded);
    if (!ok || ok->frame.kind != FrameKind::Reply || ok->frame.command != 0 || ok->frame.response_code() != 0) continue;
    const auto& d = ok->frame.data;
    if (d.size() < kReplyStatusSize + kCommand0Size || d[kReplyStatusSize] != 254) continue;
    const auto* id = d.data() + kReplyStatusSize;
    // For example, id bytes 9..11 of 0x12, 0x34, 0x56 give device id 0x123456.
    device_address_ = Address::Long(id[1], id[2], (std::uint32_t{id[9]} << 16) | (std::uint32_t{id[10]} << 8) | id[11]);
    device_has_extended_status_ = d.size() > kReplyStatusSize + kCommand0ExtendedStatus;
    return device_address_;
  }
  return std::nullopt;
}

ServerSession::Action ServerSession::Direct(const Message& m) {
  const Header& h = m.header;
  if (AuditRecord* r = record()) ++r->request_count;
  auto request = DecodeDirectRequest(m.body);
  if (!request) {
    auto a = Respond(h, status::kTooFewDataBytes);
    a.event = "unreadable Direct PDU: " + request.error();
    return a;
  }
  for (const auto& c : request->commands) {
    const std::size_t data = c.data.size() + (c.command > kLargestPlainCommand ? 2 : 0);
    // Every command is checked before any is run, so one that cannot fit rejects the whole PDU and
    // nothing reaches the device. For example, command 1000 with 24 data bytes needs 26.
    if (data > kMaxDataSize) {
      auto a = Respond(h, status::kInvalidSelection);
      a.event =
          fmt::format("Direct PDU: command {} with {} data bytes does not fit a HART frame", c.command, c.data.size());
      return a;
    }
  }
  DirectReply reply;
  std::string stopped;
  auto address = DeviceAddress();
  if (!address) stopped = "the device does not answer command 0";
  std::size_t size = kDirectStatusSize;
  for (std::size_t i = 0; address && i < request->commands.size(); ++i) {
    const auto& c = request->commands[i];
    // Before each command it reserves room for a largest possible result, and stops rather than
    // risk a body over the limit. The results so far are still sent, with set-to-nearest.
    if (size + kDirectEntryHeaderSize + 1 + kMaxReplyData > kMaxBodySize) {
      stopped = fmt::format("command {} and later not run: the reply would not fit", i + 1);
      break;
    }
    const bool expanded = c.command > kLargestPlainCommand;
    Frame f;
    f.kind = FrameKind::Request;
    f.address = *address;
    f.command = expanded ? kExpandedCommand : static_cast<std::uint8_t>(c.command);
    f.data.resize((expanded ? 2 : 0) + c.data.size());
    if (expanded) {
      f.data[0] = static_cast<std::uint8_t>(c.command >> 8);
      f.data[1] = static_cast<std::uint8_t>(c.command);
    }
    // The data goes after the two command-number bytes when expanded, or fills the frame
    // otherwise.
    std::copy(c.data.begin(), c.data.end(), f.data.end() - static_cast<std::ptrdiff_t>(c.data.size()));
    std::string why;
    auto bytes = Ask(EncodeFrame(f), why);
    // Decoding an empty frame fails, so a silent device ends the loop with its reason.
    auto decoded = bytes ? DecodeFrame(*bytes) : DecodeFrame({});
    const auto* ok = AsDecoded(decoded);
    // The reply must name the command byte actually sent, which is 31 for expanded commands.
    if (!ok || ok->frame.kind != FrameKind::Reply || ok->frame.command != f.command) {
      stopped = fmt::format("command {} ({}) got no answer from the device{}", i + 1, c.command,
                            why.empty() ? "" : ": " + why);
      break;
    }
    const auto& d = ok->frame.data;
    DirectResult r;
    r.command = c.command;
    r.response_code = d[0];
    auto data = std::span<const std::uint8_t>(d).subspan(kReplyStatusSize);
    // The echoed command number is stripped only when it matches the one sent.
    if (expanded && data.size() >= 2 && data[0] == f.data[0] && data[1] == f.data[1]) data = data.subspan(2);
    r.data.assign(data.begin(), data.end());
    // The reply carries the device status of the last command that answered.
    reply.device_status = d[1];
    size += kDirectEntryHeaderSize + 1 + r.data.size();
    reply.results.push_back(std::move(r));
  }
  // Revision 6 and later devices tell their extended status in command 0.
  if (address && device_has_extended_status_ && !reply.results.empty()) {
    Frame f;
    f.kind = FrameKind::Request;
    f.address = *address;
    std::string ignored;
    if (auto bytes = Ask(EncodeFrame(f), ignored)) {
      auto decoded = DecodeFrame(*bytes);
      const auto* ok = AsDecoded(decoded);
      if (ok && ok->frame.data.size() > kReplyStatusSize + kCommand0ExtendedStatus)
        reply.extended_status = ok->frame.data[kReplyStatusSize + kCommand0ExtendedStatus];
    }
  }
  // Any stop, including a device that never answered command 0, still replies, with set-to-nearest
  // and whatever results were gathered.
  auto a = Respond(h, stopped.empty() ? status::kSuccess : status::kSetToNearest, EncodeDirectReply(reply));
  if (!stopped.empty()) a.event = "Direct PDU: " + stopped;
  if (AuditRecord* r = record()) {
    ++r->response_count;
    if (ConfigChanges() != r->start_config_changes) r->status |= audit::kWritesOccurred;
  }
  return a;
}

// Exactly two body bytes are passed to the log's Read as its two arguments. More bytes abort the
// session; fewer get too-few-data-bytes and the session stays. Without an audit log, a
// default-made answer is sent.
ServerSession::Action ServerSession::ReadAudit(const Message& m) {
  const Header& h = m.header;
  if (m.body.size() > 2) return Abort(fmt::format("Read Audit Log with {} body bytes (2 belong there)", m.body.size()));
  if (m.body.size() < 2) {
    auto a = Respond(h, status::kTooFewDataBytes);
    a.event = fmt::format("Read Audit Log with {} body bytes", m.body.size());
    return a;
  }
  AuditLog::Answer answer;
  if (setup_.audit) answer = setup_.audit->Read(m.body[0], m.body[1]);
  return Respond(h, answer.status, EncodeAuditReply(answer.reply));
}

}  // namespace vlk::hart::ip
