// TLS and DTLS with pre-shared keys for version 2 sessions, over memory:
// the caller moves the bytes between the network and the channel, so that
// the same code serves TCP and UDP, client and server, on any event loop.
//
// Protocol versions TLS 1.2 and DTLS 1.2 with the PSK cipher suites
// TLS_PSK_WITH_AES_128_GCM_SHA256, TLS_PSK_WITH_AES_128_CCM and
// TLS_PSK_WITH_AES_128_CBC_SHA256 (in that order of preference); no
// certificates, no identity hint. The server takes the identities of its key
// store; the client offers the one entry of its own. A DTLS server sends a
// cookie (an HMAC of the client's address and port under a secret drawn at
// start) before it keeps any handshake state.
//
//   SecureChannel ch(context, "192.0.2.7:50123");
//   ch.Feed(received);                    // bytes (TLS) or one datagram (DTLS)
//   ch.Handshake();                       // until state() is Open or Failed
//   send(ch.TakeOutput());                // after every call
//   ch.Write(message); send(ch.TakeOutput());
//   for (auto m = ch.Read(); !m.empty(); m = ch.Read()) ...
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hart/ip/message.h"
#include "hart/ip/psk.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace vlk::hart::ip {

enum class SecureRole : std::uint8_t { Server, Client };

class SecureContext {
 public:
  // TLS on TCP, DTLS on UDP. A server takes every identity in `keys`; a
  // client's `keys` holds exactly its own entry. Throws
  // std::invalid_argument for keys that do not fit the role and
  // std::runtime_error when the TLS library refuses the setup.
  SecureContext(Carrier carrier, SecureRole role, std::shared_ptr<const KeyStore> keys);
  ~SecureContext();
  SecureContext(const SecureContext&) = delete;
  SecureContext& operator=(const SecureContext&) = delete;

  Carrier carrier() const { return carrier_; }
  SecureRole role() const { return role_; }

 private:
  friend class SecureChannel;
  friend struct SecureCallbacks;
  Carrier carrier_;
  SecureRole role_;
  std::shared_ptr<const KeyStore> keys_;
  std::array<std::uint8_t, 32> cookie_secret_{};
  SSL_CTX* ctx_ = nullptr;
};

class SecureChannel {
 public:
  enum class State : std::uint8_t { Handshaking, Open, Closed, Failed };

  // `peer`: the other end's address and port as text (a DTLS server binds
  // its cookies to it).
  SecureChannel(std::shared_ptr<SecureContext> context, std::string peer);
  ~SecureChannel();
  SecureChannel(const SecureChannel&) = delete;
  SecureChannel& operator=(const SecureChannel&) = delete;

  // Bytes received: a piece of the stream (TLS) or one datagram (DTLS).
  void Feed(std::span<const std::uint8_t> bytes);
  // Takes the handshake as far as the bytes fed allow; the state after.
  State Handshake();
  // The next plaintext: bytes of the stream (TLS) or one record, which is
  // one message (DTLS). Empty when nothing more is there; state() then says
  // whether the peer ended the channel or it failed.
  std::vector<std::uint8_t> Read();
  // One message out as one record; false once the channel is not open.
  bool Write(std::span<const std::uint8_t> plain);
  // Tells the peer the channel ends (close_notify).
  void Shutdown();
  // What is to be sent now: stream bytes (TLS) or one datagram (DTLS).
  std::vector<std::uint8_t> TakeOutput();

  // DTLS during the handshake: time left until the last flight is to be
  // sent again; nothing when no flight waits for an answer.
  std::optional<std::chrono::milliseconds> RetransmitIn() const;
  // Sends the last flight again when its time has come.
  void Retransmit();

  State state() const { return state_; }
  // Why the channel failed, in words (never a key).
  const std::string& error() const { return error_; }
  // The identity the client offered (server) or offers (client).
  const std::string& identity() const { return identity_; }
  // The cipher suite's name once open.
  std::string cipher() const;

 private:
  friend struct SecureCallbacks;
  void Fail(const std::string& library_error);

  std::shared_ptr<SecureContext> context_;
  std::string peer_;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
  State state_ = State::Handshaking;
  std::string error_;
  std::string identity_;
  bool unknown_identity_ = false;
  std::string alert_received_;
  std::string alert_sent_;
};

const char* ToString(SecureChannel::State state);

}  // namespace vlk::hart::ip
