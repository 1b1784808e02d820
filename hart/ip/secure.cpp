/*
 * Implements pre-shared-key TLS and DTLS channels whose network side is two memory buffers.
 * SecureContext builds one library context per carrier and role: it pins version 1.2, sets the
 * cipher list and the key callbacks, and for a DTLS server draws a cookie secret; every channel of
 * that context shares it. Each SecureChannel owns one SSL object with an input and an output
 * memory BIO. Feed appends received bytes, Handshake, Read, Write and Shutdown drive the library,
 * and TakeOutput drains what is to be sent, so the caller must call TakeOutput after each of them.
 * SecureCallbacks finds the channel through the SSL's app data, and the alerts it records let Fail
 * put a failure into words.
 */
#include "hart/ip/secure.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace vlk::hart::ip {
namespace {

// OpenSSL's names for the three PSK suites, in order of preference.
constexpr const char* kCipherSuites = "PSK-AES128-GCM-SHA256:PSK-AES128-CCM:PSK-AES128-CBC-SHA256";
// Datagrams stay under an Ethernet frame; a whole message fits one record.
constexpr long kDtlsMtu = 1400;
// The largest record's plaintext.
constexpr std::size_t kReadBuffer = 16 * 1024;

// Drains the thread's error queue and joins the entries with "; ", so an empty queue gives an
// empty string; callers clear the queue before each library call so that the text belongs to that
// call.
std::string LibraryError() {
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

// Fail treats either of these alert texts, sent or received, as keys that differ.
bool KeyMismatchAlert(const std::string& alert) {
  return alert == "decrypt error" || alert == "bad record mac";
}

}  // namespace

// The TLS library's callbacks, with access to the channel they serve.
struct SecureCallbacks {
  // The channel pointer is set by the channel constructor; it is null for an SSL that has none.
  static SecureChannel* Of(SSL* ssl) { return static_cast<SecureChannel*>(SSL_get_app_data(ssl)); }

  // Records the offered identity (empty when null) before the lookup so that Fail can name it.
  // Returning 0 makes the library end the handshake, and a key longer than the library's room
  // counts as unknown too.
  static unsigned int ServerKey(SSL* ssl, const char* identity, unsigned char* psk, unsigned int max_psk_len) {
    SecureChannel* ch = Of(ssl);
    if (!ch) return 0;
    ch->identity_ = identity ? identity : "";
    const auto* key = ch->context_->keys_->Find(ch->identity_);
    if (!key || key->size() > max_psk_len) {
      ch->unknown_identity_ = true;
      return 0;
    }
    std::memcpy(psk, key->data(), key->size());
    return static_cast<unsigned int>(key->size());
  }

  static unsigned int ClientKey(SSL* ssl, const char*, char* identity, unsigned int max_identity_len,
                                unsigned char* psk, unsigned int max_psk_len) {
    SecureChannel* ch = Of(ssl);
    if (!ch) return 0;
    // The context constructor refuses a client store that does not hold exactly one entry, so
    // front() is that entry; the server's hint argument is ignored.
    const PskEntry& own = ch->context_->keys_->entries().front();
    // The +1 is the terminating NUL the library expects: a 20-character identity needs
    // max_identity_len of at least 21.
    if (own.identity.size() + 1 > max_identity_len || own.key.size() > max_psk_len) return 0;
    std::memcpy(identity, own.identity.c_str(), own.identity.size() + 1);
    std::memcpy(psk, own.key.data(), own.key.size());
    return static_cast<unsigned int>(own.key.size());
  }

  // The cookie is an HMAC-SHA256 of the peer's address text under the context's secret, so the
  // same address and port give the same cookie for the life of the context, and another port gives
  // another cookie.
  static bool Cookie(SSL* ssl, unsigned char* cookie, unsigned int* length) {
    SecureChannel* ch = Of(ssl);
    if (!ch) return false;
    const auto& secret = ch->context_->cookie_secret_;
    return HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
                reinterpret_cast<const unsigned char*>(ch->peer_.data()), ch->peer_.size(), cookie, length) != nullptr;
  }
  static int MakeCookie(SSL* ssl, unsigned char* cookie, unsigned int* length) {
    return Cookie(ssl, cookie, length) ? 1 : 0;
  }
  static int CheckCookie(SSL* ssl, const unsigned char* cookie, unsigned int length) {
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!Cookie(ssl, expected, &n)) return 0;
    // The length is checked first, and CRYPTO_memcmp compares in time that does not depend on
    // where the bytes differ.
    return n == length && CRYPTO_memcmp(expected, cookie, n) == 0 ? 1 : 0;
  }

  // Only alerts are kept, split by direction with SSL_CB_READ; a later alert overwrites an earlier
  // one of the same direction.
  static void Info(const SSL* ssl, int where, int value) {
    if ((where & SSL_CB_ALERT) == 0) return;
    SecureChannel* ch = Of(const_cast<SSL*>(ssl));
    if (!ch) return;
    (where & SSL_CB_READ ? ch->alert_received_ : ch->alert_sent_) = SSL_alert_desc_string_long(value);
  }
};

// Returns "?" for a value outside the enum.
const char* ToString(SecureChannel::State state) {
  switch (state) {
    case SecureChannel::State::Handshaking: return "handshaking";
    case SecureChannel::State::Open: return "open";
    case SecureChannel::State::Closed: return "closed";
    case SecureChannel::State::Failed: return "failed";
  }
  return "?";
}

SecureContext::SecureContext(Carrier carrier, SecureRole role, std::shared_ptr<const KeyStore> keys)
    : carrier_(carrier), role_(role), keys_(std::move(keys)) {
  if (!keys_ || keys_->empty()) throw std::invalid_argument("secure session: no key");
  if (role_ == SecureRole::Client && keys_->size() != 1)
    throw std::invalid_argument(
        fmt::format("secure session: a client's key file holds its own key only, this one holds {}", keys_->size()));
  const bool dtls = carrier_ == Carrier::Udp;
  const SSL_METHOD* method = dtls ? (role_ == SecureRole::Server ? DTLS_server_method() : DTLS_client_method())
                                  : (role_ == SecureRole::Server ? TLS_server_method() : TLS_client_method());
  ERR_clear_error();
  ctx_ = SSL_CTX_new(method);
  if (!ctx_) throw std::runtime_error("secure session: " + LibraryError());
  const int version = dtls ? DTLS1_2_VERSION : TLS1_2_VERSION;
  // ok gathers every setup failure so that the context is freed and reported once, below; the same
  // minimum and maximum allow version 1.2 only.
  bool ok = SSL_CTX_set_min_proto_version(ctx_, version) == 1 && SSL_CTX_set_max_proto_version(ctx_, version) == 1 &&
            SSL_CTX_set_cipher_list(ctx_, kCipherSuites) == 1;
  if (role_ == SecureRole::Server) {
    SSL_CTX_set_psk_server_callback(ctx_, &SecureCallbacks::ServerKey);
    if (dtls) {
      // The cookie secret is drawn once per context, and the constructor fails if random bytes
      // cannot be had.
      ok = ok && RAND_bytes(cookie_secret_.data(), static_cast<int>(cookie_secret_.size())) == 1;
      SSL_CTX_set_cookie_generate_cb(ctx_, &SecureCallbacks::MakeCookie);
      SSL_CTX_set_cookie_verify_cb(ctx_, &SecureCallbacks::CheckCookie);
    }
  } else {
    SSL_CTX_set_psk_client_callback(ctx_, &SecureCallbacks::ClientKey);
  }
  // Nothing is resumed: every session proves its key afresh.
  SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);
  // No tickets and no renegotiation: each session has exactly one handshake.
  SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
  if (!ok) {
    const std::string why = LibraryError();
    // A throwing constructor runs no destructor, so the context is freed here.
    SSL_CTX_free(ctx_);
    throw std::runtime_error("secure session: " + (why.empty() ? std::string("setup refused") : why));
  }
}

SecureContext::~SecureContext() {
  SSL_CTX_free(ctx_);
  // The cookie secret is overwritten once the context that used it is gone.
  OPENSSL_cleanse(cookie_secret_.data(), cookie_secret_.size());
}

SecureChannel::SecureChannel(std::shared_ptr<SecureContext> context, std::string peer)
    : context_(std::move(context)), peer_(std::move(peer)) {
  ERR_clear_error();
  ssl_ = SSL_new(context_->ctx_);
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  // Whichever of the three objects exists is freed before the throw.
  if (!ssl_ || !in_ || !out_) {
    BIO_free(in_);
    BIO_free(out_);
    SSL_free(ssl_);
    ssl_ = nullptr;
    throw std::runtime_error("secure session: " + LibraryError());
  }
  // An empty memory buffer means "more to come", not the end of the stream.
  BIO_set_mem_eof_return(in_, -1);
  BIO_set_mem_eof_return(out_, -1);
  // From here on the SSL owns both BIOs, which is why the destructor frees only ssl_.
  SSL_set_bio(ssl_, in_, out_);
  SSL_set_app_data(ssl_, this);
  SSL_set_info_callback(ssl_, &SecureCallbacks::Info);
  if (context_->carrier_ == Carrier::Udp) {
    // The MTU is fixed at kDtlsMtu instead of being asked of a socket, since a memory BIO has
    // none.
    SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
    SSL_set_mtu(ssl_, kDtlsMtu);
    if (context_->role_ == SecureRole::Server) SSL_set_options(ssl_, SSL_OP_COOKIE_EXCHANGE);
  }
  if (context_->role_ == SecureRole::Server) {
    SSL_set_accept_state(ssl_);
  } else {
    // A client knows its identity from the start, so errors name it even when the handshake fails
    // before the key callback runs.
    identity_ = context_->keys_->entries().front().identity;
    SSL_set_connect_state(ssl_);
  }
}

SecureChannel::~SecureChannel() {
  SSL_free(ssl_);
}

void SecureChannel::Feed(std::span<const std::uint8_t> bytes) {
  // Bytes only wait in the input buffer; nothing is processed until Handshake or Read.
  if (!bytes.empty()) BIO_write(in_, bytes.data(), static_cast<int>(bytes.size()));
}

// The checks run from the most specific cause to the least: the server's unknown identity, then a
// key mismatch alert in either direction, then the client told of an unknown identity, then any
// alert received, and last the library's own text.
void SecureChannel::Fail(const std::string& library_error) {
  state_ = State::Failed;
  const bool server = context_->role_ == SecureRole::Server;
  if (server && unknown_identity_) {
    error_ = fmt::format("unknown identity '{}'", identity_);
  } else if (KeyMismatchAlert(alert_sent_) || KeyMismatchAlert(alert_received_)) {
    error_ = server ? fmt::format("the key of identity '{}' does not match", identity_)
                    : fmt::format("the server refused the key of identity '{}' (the keys differ)", identity_);
  } else if (!server && alert_received_ == "unknown PSK identity") {
    error_ = fmt::format("the server does not know the identity '{}'", identity_);
  } else if (!alert_received_.empty()) {
    error_ = fmt::format("the peer ended the handshake: {}", alert_received_);
  } else {
    error_ = library_error.empty() ? "the handshake failed" : library_error;
  }
}

SecureChannel::State SecureChannel::Handshake() {
  if (state_ != State::Handshaking) return state_;
  ERR_clear_error();
  const int r = SSL_do_handshake(ssl_);
  if (r == 1) {
    state_ = State::Open;
    // Takes the identity the library reports once the handshake is done, when it reports one.
    if (const char* id = SSL_get_psk_identity(ssl_)) identity_ = id;
    return state_;
  }
  const int e = SSL_get_error(ssl_, r);
  // Waiting for more input is not a failure: the state stays Handshaking and the caller feeds more
  // bytes.
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return state_;
  Fail(LibraryError());
  return state_;
}

std::vector<std::uint8_t> SecureChannel::Read() {
  if (state_ != State::Open) return {};
  // 16 KiB holds the largest record's plaintext, so one call returns a whole record; a 300-byte
  // message leaves a vector of 300.
  std::vector<std::uint8_t> out(kReadBuffer);
  ERR_clear_error();
  const int n = SSL_read(ssl_, out.data(), static_cast<int>(out.size()));
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  const int e = SSL_get_error(ssl_, n);
  // A close_notify from the peer ends the channel cleanly; wanting more input leaves it open and
  // returns nothing.
  if (e == SSL_ERROR_ZERO_RETURN) {
    state_ = State::Closed;
  } else if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
    Fail(LibraryError());
  }
  return {};
}

bool SecureChannel::Write(std::span<const std::uint8_t> plain) {
  if (state_ != State::Open) return false;
  ERR_clear_error();
  // An empty message makes no record and still counts as success.
  if (plain.empty()) return true;
  const int n = SSL_write(ssl_, plain.data(), static_cast<int>(plain.size()));
  // Anything short of the whole message fails the channel.
  if (n == static_cast<int>(plain.size())) return true;
  Fail(LibraryError());
  return false;
}

// The close_notify lands in the output buffer, where TakeOutput picks it up; the channel is Closed
// at once, whether or not the peer answers.
void SecureChannel::Shutdown() {
  if (state_ != State::Open) return;
  ERR_clear_error();
  SSL_shutdown(ssl_);
  state_ = State::Closed;
}

std::vector<std::uint8_t> SecureChannel::TakeOutput() {
  const auto pending = BIO_ctrl_pending(out_);
  std::vector<std::uint8_t> out(pending);
  if (pending > 0) {
    const int n = BIO_read(out_, out.data(), static_cast<int>(out.size()));
    // A failed read gives an empty vector.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  return out;
}

std::optional<std::chrono::milliseconds> SecureChannel::RetransmitIn() const {
  if (context_->carrier_ != Carrier::Udp || state_ != State::Handshaking) return std::nullopt;
  timeval left{};
  // The library reports no timer while no flight waits for an answer. A timeval of 1 s and 250000
  // us gives 1250 ms.
  if (DTLSv1_get_timeout(ssl_, &left) != 1) return std::nullopt;
  return std::chrono::milliseconds(left.tv_sec * 1000 + left.tv_usec / 1000);
}

void SecureChannel::Retransmit() {
  if (context_->carrier_ != Carrier::Udp || state_ != State::Handshaking) return;
  ERR_clear_error();
  // A resent flight lands in the output buffer, where TakeOutput picks it up; an error fails the
  // channel.
  if (DTLSv1_handle_timeout(ssl_) < 0) Fail(LibraryError());
}

std::string SecureChannel::cipher() const {
  // The name is asked for only once the channel is open; otherwise the result is empty.
  const char* name = state_ == State::Open ? SSL_get_cipher_name(ssl_) : nullptr;
  return name ? name : "";
}

}  // namespace vlk::hart::ip
