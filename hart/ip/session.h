// The server's side of one HART-IP session, without any I/O: messages in,
// replies and decisions out. The server (server.h) feeds it what a
// connection receives and carries out what it answers.
//
// A connection starts without a session; the client opens one with a
// session initiate (master type and inactivity close timer), keeps it with
// keep-alives or any other request, sends HART frames as token-passing PDUs
// and ends it with a session close. A connection that stays quiet longer than
// its idle limit (the initiate timeout before a session, the session's
// inactivity timer after) is closed by the server.
//
// What a request gets:
//
//   header: version not 1             NAK, version not supported; closed
//   header: byte count under 8        NAK, too few data bytes; closed
//   header: byte count over the limit NAK, too large; closed
//   message type other than request   NAK, invalid selection
//   unknown message id                NAK, not implemented
//   session initiate, no session      response: success, or set-to-nearest
//                                     with the timer clamped into the server's
//                                     range; too few data bytes (body under 5
//                                     bytes), invalid selection (master type
//                                     not 0 or 1), all sessions in use (then
//                                     closed)
//   session initiate, session open    response, session state (the session
//                                     goes on unchanged)
//   session close                     response, success; closed
//   keep-alive, PDU without session   NAK, session state
//   keep-alive                        response, success
//   PDU, frame cut short              response, too few data bytes
//   PDU, body no HART request frame   response, invalid selection
//   PDU the device does not answer    nothing (the client's reply time-out)
//   PDU                               response, success, the device's reply
//
// Replies always carry the request's message id and sequence number. After a
// header problem the byte stream cannot be followed any further, so the
// connection is closed; every other problem leaves the session as it was.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hart/ip/message.h"
#include "hart/transport.h"

namespace vlk::hart::ip {

struct SessionLimits {
  std::size_t max_message_size = kMaxMessageSize;
  // A connection that has not initiated a session within this is closed.
  std::chrono::milliseconds initiate_timeout{5'000};
  // The range the inactivity close timer a client asks for is clamped into.
  std::chrono::milliseconds min_inactivity{1'000};
  std::chrono::milliseconds max_inactivity{std::chrono::minutes(10)};
};

// Open sessions against the server's limit; shared by the server's sessions
// (used on one thread).
class SessionSlots {
 public:
  explicit SessionSlots(std::size_t max) : max_(max) {}
  bool Acquire() {
    if (used_ >= max_) return false;
    ++used_;
    return true;
  }
  void Release() {
    if (used_ > 0) --used_;
  }
  std::size_t used() const { return used_; }
  std::size_t max() const { return max_; }

 private:
  std::size_t max_;
  std::size_t used_ = 0;
};

class ServerSession {
 public:
  enum class State : std::uint8_t { AwaitingInitiate, Open, Closed };

  struct Action {
    std::vector<std::uint8_t> reply;  // the message to send; empty: none
    bool close = false;               // close the connection (after the reply)
    bool refused = false;             // the request got an error status
    std::string event;                // what happened, for the server's log
  };

  // `device` answers the HART frames; `slots` limits the open sessions. Both
  // outlive the session.
  ServerSession(IFrameResponder& device, SessionSlots& slots, SessionLimits limits);
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // One complete message, or a header that the stream reader could not read
  // past (next.problem set).
  Action Handle(const StreamReader::Next& next);

  // How long the connection may stay quiet from now on before it is closed.
  std::chrono::milliseconds idle_limit() const;
  // The connection ended (idle, closed by the peer, server stopped).
  void End();

  State state() const { return state_; }
  const SessionParams& params() const { return params_; }
  // Frames given to the device.
  std::uint64_t frames() const { return frames_; }

 private:
  Action Nak(const Header& request, std::uint8_t status, std::string event, bool close = false) const;
  Action Respond(const Header& request, std::uint8_t status, std::span<const std::uint8_t> body = {}) const;
  Action Initiate(const Message& m);
  Action Pdu(const Message& m);

  IFrameResponder& device_;
  SessionSlots& slots_;
  SessionLimits limits_;
  State state_ = State::AwaitingInitiate;
  bool holds_slot_ = false;
  SessionParams params_;
  std::uint64_t frames_ = 0;
};

const char* ToString(ServerSession::State state);

}  // namespace vlk::hart::ip
