// TLS for the web configurator beyond loopback (OpenSSL): the certificate and
// key the user names, or a self-signed certificate that ddhost makes at its
// first start and keeps in one file of its own (mode 0600).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace vlk::web {

// What is wrong with a certificate or key: the message names the file.
class TlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A server's TLS context (TLS 1.2 and later) with its certificate.
class TlsContext {
 public:
  // The certificate (PEM, chain allowed) and its private key (PEM) from the
  // user's files. TlsError naming the file that cannot be used.
  static std::shared_ptr<TlsContext> FromFiles(const std::string& cert_file, const std::string& key_file);

  // The key and self-signed certificate kept in `file` (both PEM, in one
  // file, so they cannot come apart); made when the file is missing or its
  // certificate has expired, for the names in `names` (host names and IP
  // addresses, as the certificate's subject alternative names), written with
  // mode 0600. `made` tells whether it was made now.
  static std::shared_ptr<TlsContext> SelfSigned(const std::string& file, const std::vector<std::string>& names,
                                                bool& made);

  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  SSL_CTX* get() const { return ctx_; }
  // The SHA-256 digest of the certificate, as "AB:CD:...".
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  TlsContext() = default;
  SSL_CTX* ctx_ = nullptr;
  std::string fingerprint_;
};

// A new key (EC P-256) and a self-signed certificate for `names`, valid for
// 825 days, as PEM text: the key, then the certificate.
std::string MakeSelfSignedPem(const std::vector<std::string>& names);

}  // namespace vlk::web
