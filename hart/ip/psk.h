// Pre-shared keys for version 2 sessions, read from a key file:
//
//   # comment lines and blank lines are skipped
//   IDENTITY HEXKEY
//
// one identity and its key per line. IDENTITY names a client: 8 to 128
// characters of Latin-1 (written in UTF-8), no spaces, no control
// characters, no soft hyphen; it travels as UTF-8. HEXKEY is the key in hex,
// 16 to 64 bytes (32 to 128 hex digits); the key's bytes are what TLS uses.
// A server's file holds every client it lets in; a client's file holds its
// own identity and key.
//
// A key file must be readable by its owner only (mode 0600 or 0400): one
// that others may read or write is refused. There is no built-in key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hart/result.h"

namespace vlk::hart::ip {

inline constexpr std::size_t kMinIdentityChars = 8;
inline constexpr std::size_t kMaxIdentityChars = 128;
inline constexpr std::size_t kMinKeyBytes = 16;
inline constexpr std::size_t kMaxKeyBytes = 64;

struct PskEntry {
  std::string identity;
  std::vector<std::uint8_t> key;
};

class KeyStore {
 public:
  KeyStore() = default;
  KeyStore(KeyStore&&) noexcept = default;
  KeyStore& operator=(KeyStore&&) noexcept = default;
  KeyStore(const KeyStore&) = delete;
  KeyStore& operator=(const KeyStore&) = delete;
  // Overwrites the keys in memory.
  ~KeyStore();

  // Reads a key file; the error names the file and, for its content, the
  // line (never a key).
  static Result<KeyStore> Read(const std::string& path);
  // Reads the text of a key file; `where` names it in errors.
  static Result<KeyStore> Parse(std::string_view text, std::string_view where);
  // A store of one entry (checked as a file's line is).
  static Result<KeyStore> Single(std::string identity, std::vector<std::uint8_t> key);

  // The key of `identity`, or null.
  const std::vector<std::uint8_t>* Find(std::string_view identity) const;
  const std::vector<PskEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<PskEntry> entries_;
};

// What is wrong with an identity (empty: nothing).
std::string CheckIdentity(std::string_view identity);

}  // namespace vlk::hart::ip
