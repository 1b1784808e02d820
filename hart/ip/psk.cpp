/*
 * Checks PSK identities, holds pre-shared keys by identity, and reads them from a key file. Read
 * refuses a file that is not regular, that group or others can access, or that is too large;
 * otherwise it reads the whole text and hands it to Parse. Parse checks each line's identity and
 * key and builds the entries. Single builds a one-entry store with the same checks, and Find looks
 * up a key by exact identity. Key bytes are wiped with OPENSSL_cleanse when the store is
 * destroyed, and the file text is wiped after parsing.
 */
#include "hart/ip/psk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vlk::hart::ip {
namespace {

// Larger than any file of keys a server needs.
constexpr std::size_t kLargestFile = 1 << 20;

// Returns -1 for a non-hex character, so the same function both validates and converts.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A newline is not included because Parse splits on it first. '\r' is included so CRLF line ends
// are trimmed.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

// Returns an empty string for a good identity, otherwise the reason it was refused. It counts
// characters, not bytes: a printable ASCII character takes one byte, and "é" (C3 A9, code 0xE9)
// takes two but counts as one.
std::string CheckIdentity(std::string_view id) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < id.size(); ++chars) {
    const auto b = static_cast<unsigned char>(id[i]);
    if (b < 0x80) {
      // Space, every control below it, and DEL are refused.
      if (b <= 0x20 || b == 0x7F)
        return fmt::format("the identity holds a space or control character at byte {}", i + 1);
      ++i;
      continue;
    }
    // Latin-1 above ASCII in UTF-8: C2 A0..BF or C3 80..BF.
    if ((b != 0xC2 && b != 0xC3) || i + 1 >= id.size())
      return fmt::format("the identity is no Latin-1 text in UTF-8 at byte {}", i + 1);
    const auto c = static_cast<unsigned char>(id[i + 1]);
    // Rebuilds the Latin-1 code from the two bytes. C2 80..9F give codes under 0xA0, which are
    // refused; C2 A0 gives 0xA0, the no-break space.
    const unsigned code = ((b & 0x1Fu) << 6) | (c & 0x3Fu);
    if ((c & 0xC0) != 0x80 || code < 0xA0)
      return fmt::format("the identity is no Latin-1 text in UTF-8 at byte {}", i + 1);
    if (code == 0xA0) return fmt::format("the identity holds a no-break space at byte {}", i + 1);
    if (code == 0xAD) return fmt::format("the identity holds a soft hyphen at byte {}", i + 1);
    i += 2;
  }
  // `chars` is incremented once per accepted character by the loop header.
  if (chars < kMinIdentityChars || chars > kMaxIdentityChars)
    return fmt::format("the identity has {} characters ({} to {})", chars, kMinIdentityChars, kMaxIdentityChars);
  return {};
}

KeyStore::~KeyStore() {
  // Each key's bytes are overwritten before its vector is freed.
  for (auto& e : entries_) OPENSSL_cleanse(e.key.data(), e.key.size());
}

// A linear search by exact byte match. The pointer returned points into `entries_`; it is nullptr
// when no entry matches.
const std::vector<std::uint8_t>* KeyStore::Find(std::string_view identity) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const PskEntry& e) { return e.identity == identity; });
  return it == entries_.end() ? nullptr : &it->key;
}

Result<KeyStore> KeyStore::Single(std::string identity, std::vector<std::uint8_t> key) {
  using R = Result<KeyStore>;
  KeyStore store;
  // The entry is stored before the checks run. If a check fails, the store is dropped and its
  // destructor wipes the key.
  store.entries_.push_back({std::move(identity), std::move(key)});
  const auto& e = store.entries_.front();
  if (auto bad = CheckIdentity(e.identity); !bad.empty()) return R::Error(bad);
  if (e.key.size() < kMinKeyBytes || e.key.size() > kMaxKeyBytes)
    return R::Error(fmt::format("a key of {} bytes ({} to {})", e.key.size(), kMinKeyBytes, kMaxKeyBytes));
  return store;
}

Result<KeyStore> KeyStore::Parse(std::string_view text, std::string_view where) {
  using R = Result<KeyStore>;
  KeyStore store;
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read. Text ending in '\n' ends the loop without an
    // extra empty line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    auto at = [&](const std::string& what) { return R::Error(fmt::format("{}, line {}: {}", where, line_no, what)); };

    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // The identity ends at the first space or tab, so "meter1  0011..." gives the identity
    // "meter1".
    const auto gap = std::find_if(line.begin(), line.end(), IsSpace);
    if (gap == line.end()) return at("expected IDENTITY HEXKEY, found one word");
    const std::string_view identity = line.substr(0, static_cast<std::size_t>(gap - line.begin()));
    std::string_view hex = line.substr(identity.size());
    while (!hex.empty() && IsSpace(hex.front())) hex.remove_prefix(1);
    if (std::any_of(hex.begin(), hex.end(), IsSpace)) return at("expected IDENTITY HEXKEY, found more words");
    if (auto bad = CheckIdentity(identity); !bad.empty()) return at(bad);
    // A duplicate identity is refused. The identity is checked before the key, so identity errors
    // are reported first.
    if (store.Find(identity)) return at(fmt::format("the identity '{}' is there twice", identity));
    if (hex.size() % 2 != 0 || std::any_of(hex.begin(), hex.end(), [](char c) { return HexDigit(c) < 0; }))
      return at("the key is no even run of hex digits");
    // Two hex digits make one byte, so 32 digits give a 16-byte key.
    if (hex.size() / 2 < kMinKeyBytes || hex.size() / 2 > kMaxKeyBytes)
      return at(fmt::format("a key of {} bytes ({} to {})", hex.size() / 2, kMinKeyBytes, kMaxKeyBytes));
    PskEntry e;
    e.identity = std::string(identity);
    e.key.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2)
      e.key.push_back(static_cast<std::uint8_t>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])));
    store.entries_.push_back(std::move(e));
  }
  // A file holding only comments and blank lines is refused.
  if (store.empty()) return R::Error(fmt::format("{}: no key in it (one IDENTITY HEXKEY per line)", where));
  return store;
}

Result<KeyStore> KeyStore::Read(const std::string& path) {
  using R = Result<KeyStore>;
  // O_CLOEXEC keeps the descriptor out of any program this process execs.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return R::Error(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
  struct stat st {};
  std::string refused;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    refused = fmt::format("{} is no file", path);
  else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    refused = fmt::format("{} is open to other users (mode {:04o}); keys must be the owner's only: chmod 600 {}", path,
                          st.st_mode & 07777, path);
  else if (static_cast<std::size_t>(st.st_size) > kLargestFile)
    refused = fmt::format("{} is no key file ({} bytes)", path, st.st_size);
  if (!refused.empty()) {
    ::close(fd);
    return R::Error(refused);
  }
  // The buffer is sized from fstat. The loop stops at end of file or on an error, and the resize
  // keeps only what was read, so a short read parses the shorter text.
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t k = ::read(fd, text.data() + got, text.size() - got);
    if (k <= 0) break;
    got += static_cast<std::size_t>(k);
  }
  ::close(fd);
  text.resize(got);
  auto store = Parse(text, path);
  // The text held the keys in hex, so it is wiped whether or not parsing succeeded.
  OPENSSL_cleanse(text.data(), text.size());
  return store;
}

}  // namespace vlk::hart::ip
