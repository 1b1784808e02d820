/*
 * Builds the server's OpenSSL contexts in one of two ways: from the user's certificate chain and
 * key files, or from a self-signed key and certificate kept together in one PEM file, which is
 * made anew when it is missing or expires within a day. Either way the context accepts TLS 1.2 and
 * later, with compression and renegotiation turned off, and records the certificate's SHA-256
 * fingerprint. OpenSSL objects live in unique_ptrs that call the matching free function, so an
 * early throw releases them. Failures become TlsError carrying OpenSSL's last reason.
 */
#include "web/tls.h"

#include <arpa/inet.h>

#include <ctime>
#include <memory>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "configurator/files.h"

namespace vlk::web {
namespace {

// Turns an OpenSSL free function into a unique_ptr deleter; the function is a template argument,
// so the deleter holds no state.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// OpenSSL's reason for the last failure ("no start line"), and the queue cleared.
std::string Reason() {
  // Takes the newest entry of the error queue; when the queue is empty, e is 0 and the generic
  // text is returned instead.
  unsigned long e = ERR_peek_last_error();
  const char* r = e ? ERR_reason_error_string(e) : nullptr;
  ERR_clear_error();
  return r ? r : "unknown TLS error";
}

std::string Fingerprint(const X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // X509_digest writes n bytes (32 for SHA-256), and each byte becomes two upper-case hex digits
  // with a colon before every byte but the first; bytes 0xAB and 0x0C give "AB:0C".
  X509_digest(cert, EVP_sha256(), md, &n);
  std::string out;
  for (unsigned int i = 0; i < n; ++i) out += fmt::format("{}{:02X}", i ? ":" : "", md[i]);
  return out;
}

bool IsAddress(const std::string& name) {
  unsigned char buf[16];
  // buf is sized for an IPv6 address (16 bytes), the larger of the two kinds; only whether the
  // parse succeeds is used.
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

SSL_CTX* NewServerContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw TlsError("cannot set up TLS: " + Reason());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  return ctx;
}

void AddExtension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  // The certificate is given as both issuer and subject because it signs itself; the value is
  // OpenSSL's text form, such as "critical,CA:FALSE".
  Ext ext(X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str()));
  if (!ext || !X509_add_ext(cert, ext.get(), -1)) throw TlsError("cannot make a certificate: " + Reason());
}

}  // namespace

TlsContext::~TlsContext() {
  SSL_CTX_free(ctx_);
}

std::shared_ptr<TlsContext> TlsContext::FromFiles(const std::string& cert_file, const std::string& key_file) {
  // Read first, for the system's word on a file that cannot be.
  try {
    configurator::ReadTextFile(cert_file, 1 << 20);
    configurator::ReadTextFile(key_file, 1 << 20);
  } catch (const std::exception& e) {
    throw TlsError(e.what());
  }
  // The constructor is private, so std::make_shared cannot reach it and new is called directly.
  std::shared_ptr<TlsContext> tls(new TlsContext);
  tls->ctx_ = NewServerContext();
  if (SSL_CTX_use_certificate_chain_file(tls->ctx_, cert_file.c_str()) != 1)
    throw TlsError(cert_file + ": no usable certificate (" + Reason() + ")");
  if (SSL_CTX_use_PrivateKey_file(tls->ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    throw TlsError(key_file + ": no usable private key (" + Reason() + ")");
  // Confirms that the key matches the loaded certificate, so the error can name both files.
  if (SSL_CTX_check_private_key(tls->ctx_) != 1)
    throw TlsError(key_file + ": the key does not belong to the certificate in " + cert_file);
  tls->fingerprint_ = Fingerprint(SSL_CTX_get0_certificate(tls->ctx_));
  return tls;
}

std::shared_ptr<TlsContext> TlsContext::SelfSigned(const std::string& file, const std::vector<std::string>& names,
                                                   bool& made) {
  // Set false first, so it stays false on every path that throws or reuses the file.
  made = false;
  std::string pem;
  if (configurator::FileExists(file)) {
    try {
      pem = configurator::ReadTextFile(file, 1 << 20);
    } catch (const std::exception& e) {
      throw TlsError(e.what());
    }
  }
  // Each read gets its own BIO over the same text because reading moves a BIO forward. Each reader
  // looks for its own PEM block, so the order of key and certificate in the file does not matter.
  // A missing block leaves a null pointer, and its parse error is cleared.
  auto read = [&pem](Key& key, Cert& cert) {
    Bio kb(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Bio cb(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    key.reset(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
    cert.reset(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
  };
  Key key;
  Cert cert;
  if (!pem.empty()) {
    read(key, cert);
    if (!key || !cert || X509_check_private_key(cert.get(), key.get()) != 1)
      throw TlsError(file + ": no usable key and certificate (remove the file to have a new one made)");
    ERR_clear_error();
  }
  // Missing, or expired (or about to, within a day): a new one.
  std::time_t soon = std::time(nullptr) + 24 * 3600;
  // X509_cmp_time gives 0 or less when notAfter is at or before soon, or on error. A certificate
  // that ends in 12 hours falls before soon and is remade.
  if (!cert || X509_cmp_time(X509_get0_notAfter(cert.get()), &soon) <= 0) {
    pem = MakeSelfSignedPem(names);
    try {
      configurator::MakeFolders(configurator::FolderOf(file));
      // Mode 0600 makes the private key readable by its owner only.
      configurator::WriteFileAtomically(file, pem, 0600);
    } catch (const std::exception& e) {
      throw TlsError(e.what());
    }
    // Key and certificate are read back from the text just written, so the context serves exactly
    // what the file holds.
    read(key, cert);
    made = true;
  }
  std::shared_ptr<TlsContext> tls(new TlsContext);
  tls->ctx_ = NewServerContext();
  if (SSL_CTX_use_certificate(tls->ctx_, cert.get()) != 1 || SSL_CTX_use_PrivateKey(tls->ctx_, key.get()) != 1)
    throw TlsError(file + ": " + Reason());
  tls->fingerprint_ = Fingerprint(cert.get());
  return tls;
}

std::string MakeSelfSignedPem(const std::vector<std::string>& names) {
  Key key(EVP_EC_gen("P-256"));
  Cert cert(X509_new());
  Number serial(BN_new());
  // 127 random bits make a positive serial that fits well within the 20 octets a certificate
  // serial may use.
  if (!key || !cert || !serial || !BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY))
    throw TlsError("cannot make a key: " + Reason());
  // The value 2 means X.509 version 3, which the extensions added below need.
  X509_set_version(cert.get(), 2);
  BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
  // An hour back, for clocks a little behind this one.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 825L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("ddhost serve"), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), subject);
  std::string alt;
  for (const auto& n : names) {
    // Names a certificate cannot carry (or that would end the list) are left out.
    if (n.empty() ||
        (!IsAddress(n) &&
         n.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") != std::string::npos))
      continue;
    if (!alt.empty()) alt += ',';
    alt += IsAddress(n) ? "IP:" : "DNS:";
    alt += n;
  }
  // When no name is kept, the subject alternative name extension is left out rather than added
  // empty.
  if (!alt.empty()) AddExtension(cert.get(), NID_subject_alt_name, alt);
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  // Signing comes after every extension, so the signature covers them all.
  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) throw TlsError("cannot sign the certificate: " + Reason());
  Bio out(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_X509(out.get(), cert.get()))
    throw TlsError("cannot write the certificate: " + Reason());
  char* data = nullptr;
  // The returned pointer points into the BIO's own buffer, so the text is copied into the string
  // before out is freed.
  long n = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace vlk::web
