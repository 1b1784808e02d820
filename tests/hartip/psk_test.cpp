/*
 * Tests KeyStore against text and files. Parse takes the file text and a name used in errors, and
 * returns a result that is either a store or an error string. Read also checks the file itself:
 * whether it exists, whether it is a regular file, and its permission bits. The cases check both
 * which inputs are accepted and how each refusal is worded, including that no error ever quotes
 * key material.
 */
#include "hart/ip/psk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vlk::hart::ip {
namespace {

// 32 hex digits, so a 16-byte key whose last byte is 0x0F; this is the shortest length the error
// cases accept.
const std::string kKey16 = "000102030405060708090a0b0c0d0e0f";

TEST(KeyFile, ReadsIdentitiesAndKeys) {
  // One text mixes a comment line, a blank line, padding with a CRLF ending, a tab separator, a
  // non-ASCII identity, a 128-digit key and a last line with no newline; all three key lines must
  // still parse.
  const std::string text =
      "# the plant's clients\n"
      "\n"
      "  client-0001   " +
      kKey16 +
      "  \r\n"
      "Zähler-Süd-7\t" +
      std::string(128, 'F') +
      "\n"
      "last-line-without-newline " +
      kKey16;
  auto store = KeyStore::Parse(text, "keys");
  ASSERT_TRUE(store) << store.error();
  ASSERT_EQ(store->size(), 3u);
  const auto* key = store->Find("client-0001");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->size(), 16u);
  EXPECT_EQ((*key)[15], 0x0F);
  ASSERT_NE(store->Find("Zähler-Süd-7"), nullptr);
  // 128 'F' digits give 64 bytes, the top of the 16 to 64 byte range that the refusal cases probe.
  EXPECT_EQ(store->Find("Zähler-Süd-7")->size(), 64u);
  EXPECT_EQ(store->Find("client-0002"), nullptr);
}

TEST(KeyFile, RefusesBadLinesAndNamesTheLine) {
  struct Case {
    std::string text;
    const char* says;
  };
  // Each text must be refused, and the error must contain `says`. The bounds come from these
  // texts: identities of 8 to 128 characters, keys of 16 to 64 bytes, and an even run of hex
  // digits.
  const Case cases[] = {
      {"", "no key in it"},
      {"# only a comment\n", "no key in it"},
      {"client-0001\n", "line 1: expected IDENTITY HEXKEY, found one word"},
      {"client-0001 " + kKey16 + " extra\n", "found more words"},
      {"short " + kKey16, "the identity has 5 characters (8 to 128)"},
      {std::string(129, 'a') + " " + kKey16, "129 characters"},
      {"client\x01"
       "0001 " +
           kKey16,
       "control character"},
      {"soft\xC2\xADhyphen1 " + kKey16, "soft hyphen"},
      {"client\xE2\x82\xAC"
       "0001 " +
           kKey16,
       "no Latin-1 text"},
      {"client\xC3 " + kKey16, "no Latin-1 text"},
      {"client-0001 0g" + kKey16.substr(2), "no even run of hex digits"},
      {"client-0001 " + kKey16 + "0", "no even run of hex digits"},
      {"client-0001 " + kKey16.substr(2), "a key of 15 bytes (16 to 64)"},
      {"client-0001 " + std::string(130, '0'), "a key of 65 bytes"},
      {"client-0001 " + kKey16 + "\n# x\nclient-0001 " + kKey16, "line 3: the identity 'client-0001' is there twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = KeyStore::Parse(c.text, "keys");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
    // The hex from byte 2 onward appears in nearly every key line here, so finding it in an error
    // would mean the message echoed key material.
    EXPECT_EQ(r.error().find(kKey16.substr(4)), std::string::npos) << "an error never shows a key";
  }
}

TEST(KeyFile, OnlyTheOwnerMayReadIt) {
  char dir_template[] = "/tmp/vlk-keys-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  const std::string path = (dir / "keys").string();
  std::ofstream(path) << "client-0001 " << kKey16 << "\n";
  struct Case {
    mode_t mode;
    bool ok;
  };
  // Only owner bits may be set: 0600 and 0400 pass, while group read, other read and group write
  // each fail with advice to chmod 600.
  for (const Case c : {Case{0600, true}, Case{0400, true}, Case{0640, false}, Case{0604, false}, Case{0620, false}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    auto r = KeyStore::Read(path);
    EXPECT_EQ(r.ok(), c.ok) << (r ? "" : r.error());
    if (!c.ok) {
      EXPECT_NE(r.error().find("chmod 600"), std::string::npos) << r.error();
    }
  }
  // A missing path fails, and its error mentions that the file cannot be read.
  auto missing = KeyStore::Read((dir / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("cannot read"), std::string::npos);
  // A directory is refused as well, although it exists.
  EXPECT_FALSE(KeyStore::Read(dir.string()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vlk::hart::ip
