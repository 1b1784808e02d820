// The server's side of one HART-IP session, without any I/O: messages in,
// replies and decisions out. The server (server.h) feeds it what a TCP
// connection or a UDP client address sends, and carries out what it answers;
// TCP and UDP, version 1 and version 2, share this one state machine.
//
// A connection (or client address) starts without a session; the client
// opens one with a session initiate (master type and inactivity close
// timer), keeps it with keep-alives or any other request, sends HART frames
// as token-passing PDUs or commands as Direct PDUs, and ends it with a
// session close. A version 2 initiate is answered in the clear; then the
// TLS (TCP) or DTLS (UDP) handshake runs, and only once it has proved the
// client's key does the session take requests. A connection that stays quiet
// longer than its idle limit (the initiate timeout before a session and
// during the handshake, the session's inactivity timer after) is closed.
//
// What a request gets ("ended": the session ends without a reply, the TCP
// connection is closed, a UDP client's address forgotten):
//
//   header: byte count under 8, over the   NAK, too few data bytes / too
//     limit, or version 0                  large / version not supported;
//                                          closed
//   message type other than request        ended (a reply to a reply
//                                          invites a loop between two ends)
//   session initiate, no session           response: success, or set to
//                                          nearest when the timer was moved
//                                          into the server's range (0 asks
//                                          for no timer: the longest the
//                                          server allows); too few data bytes
//                                          (body under 5 bytes), invalid
//                                          selection (master type not 0 or
//                                          1), all sessions in use (closed)
//     body over 5 bytes                    ended
//     version 1 where only 2 is served     response, version not supported;
//                                          closed
//     version 2, the server has no keys    response, security not
//                                          initialized; no session
//     version 2 (above 2: served as 2,     response as above, in the clear;
//       status version not supported)      then the TLS/DTLS handshake
//   session initiate, session open         response, session state (the
//                                          session goes on unchanged)
//   any other message during the handshake ended
//   version other than the session's       ended
//   session close                          response, success; closed
//   keep-alive, close with a body          ended
//   keep-alive, PDU, audit log without a   ended
//     session
//   keep-alive                             response, success
//   token-passing PDU                      response: success and the
//                                          device's reply; too few data bytes
//                                          (frame cut short); invalid
//                                          selection (no HART request frame);
//                                          nothing when the device is silent
//   Direct PDU                             response: success and a result
//                                          per command; set to nearest when
//                                          the run stopped early (the device
//                                          did not answer, or the reply would
//                                          not fit); too few data bytes
//                                          (body cut short), invalid
//                                          selection (a command that does not
//                                          fit a frame): then nothing is run
//   Read Audit Log, version 2              response: success or set to
//                                          nearest (range trimmed); too few
//                                          data bytes (body under 2 bytes)
//     body over 2 bytes                    ended
//     version 1 session                    NAK, not implemented (who else
//                                          used the server is told only to a
//                                          client that proved its key)
//   unknown message id                     NAK, not implemented
//
// Replies always carry the request's message id and sequence number, and
// the session's version. On UDP a request that repeats the last one (same
// sequence number, same bytes: a resend after a lost reply, or a duplicated
// datagram) gets the same reply again, and the device is not asked twice.
//
// Every session initiate that does not land on an open session leaves a
// record in the audit log (when the server keeps one).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hart/frame.h"
#include "hart/ip/audit.h"
#include "hart/ip/message.h"
#include "hart/transport.h"

namespace vlk::hart::ip {

struct SessionLimits {
  std::size_t max_message_size = kMaxMessageSize;
  // A connection that has not initiated a session (or finished the
  // handshake of a version 2 session) within this is closed.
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

// What a session knows of where it runs.
struct SessionSetup {
  Carrier carrier = Carrier::Tcp;
  // Version 1 (plaintext) sessions are served.
  bool v1_allowed = true;
  // Version 2 sessions can be secured (the server has keys).
  bool v2_available = false;
  // Where the session's record goes (owned by the server); none: no record.
  AuditLog* audit = nullptr;
  // The two ends' addresses and ports, as the record shows them.
  AuditRecord ends;
};

class ServerSession {
 public:
  enum class State : std::uint8_t { AwaitingInitiate, Securing, Open, Closed };
  // How a session ended, as its audit record tells.
  enum class Ending : std::uint8_t { Closed, TimedOut, Aborted };

  struct Action {
    std::vector<std::uint8_t> reply;  // the message to send; empty: none
    bool close = false;               // close the connection (after the reply)
    bool refused = false;             // the request got an error status
    bool secure = false;              // start the TLS/DTLS handshake after the reply
    std::string event;                // what happened, for the server's log
  };

  // `device` answers the HART frames; `slots` limits the open sessions. Both
  // (and setup.audit) outlive the session.
  ServerSession(IFrameResponder& device, SessionSlots& slots, SessionLimits limits, SessionSetup setup = {});
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // One complete message, or a header that the stream reader could not read
  // past (next.problem set).
  Action Handle(const StreamReader::Next& next);

  // The handshake of a version 2 session proved the client's key
  // (`identity`): the session takes requests. Or it failed: the session
  // ends (a bad initiate in the audit log).
  void Secured(const std::string& identity);
  void SecuringFailed();

  // How long the connection may stay quiet from now on before it is closed.
  std::chrono::milliseconds idle_limit() const;
  // The connection ended (`how`: closed by the peer or the server stopped,
  // quiet past its idle limit, or cut off for bad input).
  void End(Ending how = Ending::Closed);

  State state() const { return state_; }
  const SessionParams& params() const { return params_; }
  // 1 or 2 once a session was initiated.
  std::uint8_t version() const { return version_; }
  const std::string& identity() const { return identity_; }
  // Frames given to the device.
  std::uint64_t frames() const { return frames_; }

 private:
  Action Dispatch(const Message& m);
  Action Nak(const Header& request, std::uint8_t status, std::string event, bool close = false) const;
  Action Respond(const Header& request, std::uint8_t status, std::span<const std::uint8_t> body = {}) const;
  Action Abort(std::string event);
  Action Initiate(const Message& m);
  Action Refuse(const Header& request, std::uint8_t status, std::span<const std::uint8_t> body, std::string event,
                bool close);
  Action Pdu(const Message& m);
  Action Direct(const Message& m);
  Action ReadAudit(const Message& m);
  // One frame to the device and its reply, or nothing (silent, failed, or
  // later than a master waits); `event` says why nothing came.
  std::optional<std::vector<std::uint8_t>> Ask(std::span<const std::uint8_t> frame, std::string& event);
  // The device's long address, learnt from command 0 at its polling
  // address (once).
  std::optional<Address> DeviceAddress();
  std::uint16_t ConfigChanges() const;
  void Record(std::uint16_t status, bool open);
  AuditRecord* record();

  IFrameResponder& device_;
  SessionSlots& slots_;
  SessionLimits limits_;
  SessionSetup setup_;
  State state_ = State::AwaitingInitiate;
  bool holds_slot_ = false;
  SessionParams params_;
  std::uint8_t version_ = 0;
  std::string identity_;
  std::uint64_t frames_ = 0;
  std::optional<Address> device_address_;
  bool device_probed_ = false;
  bool device_has_extended_status_ = false;
  std::optional<AuditLog::Id> record_;
  // UDP: the last request and what it got.
  std::vector<std::uint8_t> last_request_;
  Action last_action_;
};

const char* ToString(ServerSession::State state);

}  // namespace vlk::hart::ip
