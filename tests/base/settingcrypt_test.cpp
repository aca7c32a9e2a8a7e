/*
 * These tests cover the protection of stored passwords, from the digest and cipher up to the
 * settings calls that use them. A password goes to the secret store when one answers, and
 * otherwise to a separate secrets file as enciphered Base64 text. Tests choose between the two
 * paths by installing a store object that always reports itself unavailable or one that keeps its
 * items in a map. The installed store is shared by the whole process, so the password fixture
 * resets it after each test.
 */
#include "base/gen/settingcrypt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/gen/prefsdomain.h"
#include "base/gen/settings.h"

namespace base_settingcrypt_test {

namespace {

// A file that is missing or empty gives an empty string.
std::string ReadFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(MD5, PublishedTestSuite) {
  struct Case {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {std::string(80, ' ').replace(0, 80, "12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    // The digest is 32 hex digits and a terminating zero.
    char out[33];
    LMD5CreateDigest(c.text.c_str(), out);
    EXPECT_STREQ(out, c.digest) << c.text;
  }
  // Fed in pieces across block boundaries.
  LMD5 md5;
  std::string t = cases[6].text;
  // The 80 bytes arrive as 3, 61 and 16. The second piece exactly completes the first 64-byte
  // block and the third leaves a partial block for Final, so both the buffering and the padding
  // are used.
  md5.Update(t.data(), 3);
  md5.Update(t.data() + 3, 61);
  md5.Update(t.data() + 64, t.size() - 64);
  char out[33];
  md5.Final(out);
  EXPECT_STREQ(out, cases[6].digest);
}

TEST(BlowFish, PublishedTestVectors) {
  struct Case {
    unsigned char key[8];
    uint32_t plain[2];
    uint32_t cipher[2];
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0}, {0x4EF99745, 0x6198DD78}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x51866FD5, 0xB85ECB8A}},
      {{0x30, 0, 0, 0, 0, 0, 0, 0}, {0x10000000, 0x00000001}, {0x7D856F9A, 0x613063F2}},
      {{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}, {0x11111111, 0x11111111}, {0x2466DD87, 0x8B963C9D}},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, {0x11111111, 0x11111111}, {0x61F9C380, 0x2281B096}},
  };
  for (const Case& c : cases) {
    LBlowFish bf;
    bf.SetKeyBytes(c.key, 8);
    unsigned int l = c.plain[0], r = c.plain[1];
    // Both halves are replaced in place, so the decipher call below starts from the cipher text
    // and must lead back to the plain values.
    bf.Blowfish_encipher(l, r);
    EXPECT_EQ(l, c.cipher[0]);
    EXPECT_EQ(r, c.cipher[1]);
    bf.Blowfish_decipher(l, r);
    EXPECT_EQ(l, c.plain[0]);
    EXPECT_EQ(r, c.plain[1]);
  }
  // Encode takes each half little-endian.
  LBlowFish bf;
  const unsigned char key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  bf.SetKeyBytes(key, 8);
  // The plain bytes are all alike and read the same in either byte order, so only the result shows
  // the order. The halves 61F9C380 and 2281B096 come out as 80 C3 F9 61 and 96 B0 81 22.
  unsigned char block[8] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  bf.Encode(block, 8);
  const unsigned char want[8] = {0x80, 0xC3, 0xF9, 0x61, 0x96, 0xB0, 0x81, 0x22};
  EXPECT_EQ(memcmp(block, want, 8), 0);
}

// The terminating zero is enciphered with the text, which is then padded to whole 8-byte blocks.
// So 7 characters make 8 bytes and 12 Base64 characters, while 8 characters need 16 bytes and 24.
// 55 characters make 56 bytes and exactly 76 Base64 characters, which need no break. 56 characters
// make 64 bytes and 88 Base64 characters, plus a two-character line break after the first 76.
TEST(SettingEncrypt, BlockSizesLineBreaksAndRoundTrip) {
  struct Case {
    size_t length;
    size_t base64;
  } cases[] = {{7, 12}, {8, 24}, {55, 76}, {56, 88 + 2}};
  for (const Case& c : cases) {
    std::string plain(c.length, 'p');
    LStringLongTemplate<char> enc;
    LSettingEncrypt(enc, plain.c_str());
    EXPECT_EQ(enc.length, c.base64) << c.length;
    if (c.length >= 56) {
      EXPECT_EQ(std::string(enc.GetText()).substr(76, 2), "\r\n");
    }
    std::string text = enc.GetText();
    // Decryption works in place, since the plain text is shorter than its Base64 form. Reading
    // through c_str() then stops at the first zero and drops the padding.
    LSettingDecrypt(text.data());
    EXPECT_EQ(std::string(text.c_str()), plain);
  }
  LStringLongTemplate<char> enc;
  LSettingEncrypt(enc, "");
  EXPECT_EQ(enc.length, 0u);
  LSettingEncrypt(enc, nullptr);
  EXPECT_EQ(enc.length, 0u);
  // Text that was never enciphered decrypts to something, never past its end.
  char junk[] = "QQ==";
  LSettingDecrypt(junk);
  EXPECT_LE(strlen(junk), 4u);
}

// No Secret Service: the unit tests' bus has none, and this one says so at once.
class NoSecretService : public LSecretStore {
 public:
  int Store(const char*, const char*) override { return kLSecretUnavailable; }
  int Lookup(const char*, LStringLongTemplate<char>&) override { return kLSecretUnavailable; }
  int Clear(const char*) override { return kLSecretUnavailable; }
  int ClearPrefix(const char*) override { return kLSecretUnavailable; }
};

// Keeps secrets in a map that tests can look into directly. Store, Lookup and Clear need the exact
// key, while ClearPrefix ignores case, which deleting a section relies on. A missing key answers
// "not found", which differs from the "unavailable" of a store that can't be used.
class FakeSecretService : public LSecretStore {
 public:
  std::map<std::string, std::string> items;
  int Store(const char* key, const char* secret) override {
    items[key] = secret;
    return kLSecretOK;
  }
  int Lookup(const char* key, LStringLongTemplate<char>& out) override {
    auto it = items.find(key);
    if (it == items.end()) return kLSecretNotFound;
    out = it->second.c_str();
    return kLSecretOK;
  }
  int Clear(const char* key) override { return items.erase(key) ? kLSecretOK : kLSecretNotFound; }
  int ClearPrefix(const char* prefix) override {
    // Compares just the length of the prefix, so nested sections are removed too. Removing nothing
    // still counts as success.
    std::erase_if(items, [&](const auto& kv) { return strncasecmp(kv.first.c_str(), prefix, strlen(prefix)) == 0; });
    return kLSecretOK;
  }
};

class Passwords : public testing::Test {
 protected:
  // The stores are local variables of the test bodies and are gone by now, so the pointer to them
  // must not stay installed.
  void TearDown() override { LSetSecretStore(nullptr); }
};

TEST_F(Passwords, FallbackFileHoldsTheEncipheredFormOnly) {
  NoSecretService none;
  LSetSecretStore(&none);
  // With the terminating zero, 7 and 183 fill whole blocks (8 and 184 bytes), while 8 and 184
  // spill into one more. 259 is the longest text that fits the 260-byte buffer below, and 1000
  // goes well past it.
  for (size_t length : {1u, 7u, 8u, 183u, 184u, 259u, 1000u}) {
    std::string password;
    // The characters run from '!' to 'z', all single bytes, so the cut at 259 can't fall inside a
    // character.
    for (size_t i = 0; i < length; ++i) password += char('!' + i % 90);
    ASSERT_TRUE(LUserSettingSetPassword("Camera", "Password", password.c_str()));
    LStringLongTemplate<char> whole;
    EXPECT_TRUE(LUserSettingGetPassword("Camera", "Password", "", whole));
    EXPECT_EQ(std::string(whole.GetText()), password) << length;
    char out[260];
    LUserSettingGetPassword("Camera", "Password", "", out);
    EXPECT_EQ(std::string(out), password.substr(0, 259)) << length;
  }
  std::string secrets = LSettingGetSecretDomain().GetPath();
  struct stat st;
  ASSERT_EQ(stat(secrets.c_str(), &st), 0);
  // Only the owner may read or write the secrets file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Passwords are stored under the item's name with two underscores in front. Neither the plain
  // key nor the word itself may turn up in the ordinary settings file.
  EXPECT_NE(ReadFileText(secrets).find("Camera/__Password="), std::string::npos);
  EXPECT_FALSE(LUserSettingTestKeyFullPathExists("Camera/Password"));
  EXPECT_EQ(ReadFileText(LSettingGetDomain().GetPath()).find("Password"), std::string::npos);

  // The stored text is the stored form: Base64 of the zero-padded cipher.
  ASSERT_TRUE(LUserSettingSetPassword("Camera", "Password", "secret7"));
  LStringLongTemplate<char> stored, expected;
  ASSERT_TRUE(LSettingGetSecretDomain().Get("Camera/__Password", stored));
  // Enciphering the same text again must give the same result, as there is nothing random in the
  // stored form. Seven characters and the zero fill one block, which is 12 Base64 characters.
  LSettingEncrypt(expected, "secret7");
  EXPECT_STREQ(stored.GetText(), expected.GetText());
  EXPECT_EQ(stored.length, 12u);

  ASSERT_TRUE(LUserSettingSetPassword("Camera", "Password", ""));
  char out[260];
  // An empty password counts as stored, so the call succeeds and the default "d" is not used. Only
  // after the item is deleted does the call report that nothing is there.
  EXPECT_TRUE(LUserSettingGetPassword("Camera", "Password", "d", out));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(LUserSettingDeleteItem("Camera", "Password"));
  EXPECT_FALSE(LUserSettingGetPassword("Camera", "Password", "", out));
  EXPECT_STREQ(out, "");
}

TEST_F(Passwords, SecretServiceKeepsThemOutOfBothFiles) {
  FakeSecretService service;
  LSetSecretStore(&service);
  NoSecretService none;
  // A value left in the file from a time without the service is replaced.
  LSetSecretStore(&none);
  ASSERT_TRUE(LUserSettingSetPassword("GoogleAuthCache", "AccessToken", "old"));
  LSetSecretStore(&service);
  // Storing through the service must also remove the copy in the file, or an outdated password
  // would stay on disk.
  ASSERT_TRUE(LUserSettingSetPassword("GoogleAuthCache", "AccessToken", "tok\xC3\xA9n"));
  // The service gets the plain text, UTF-8 bytes included, and not the enciphered form.
  EXPECT_EQ(service.items["GoogleAuthCache/__AccessToken"], "tok\xC3\xA9n");
  EXPECT_FALSE(LSettingGetSecretDomain().Has("GoogleAuthCache/__AccessToken"));
  char out[260];
  EXPECT_TRUE(LUserSettingGetPassword("GoogleAuthCache", "AccessToken", "", out));
  EXPECT_STREQ(out, "tok\xC3\xA9n");

  ASSERT_TRUE(LUserSettingSetPassword("GoogleAuthCache/Scopes/", "Refresh", "r"));
  // The section is given in lower case and without the nested name, yet both stored tokens have to
  // go.
  LUserSettingDeleteSection("googleauthcache");
  EXPECT_TRUE(service.items.empty());
  ASSERT_TRUE(LUserSettingSetPassword("A", "B", "c"));
  LUserSettingDeleteItem("A", "B");
  EXPECT_TRUE(service.items.empty());
}

TEST_F(Passwords, SystemStoreWorksWhateverTheBusOffers) {
  // With no Secret Service on the bus this takes the fallback path; with
  // one, the service. Either way the value comes back.
  ASSERT_TRUE(LUserSettingSetPassword("Sys", "Pw", "value-1"));
  char out[260];
  EXPECT_TRUE(LUserSettingGetPassword("Sys", "Pw", "", out));
  EXPECT_STREQ(out, "value-1");
  LUserSettingDeleteItem("Sys", "Pw");
  EXPECT_FALSE(LUserSettingGetPassword("Sys", "Pw", "", out));
}

TEST(SettingCipherKey, IsASettingWithTheDefaultKey) {
  char key[260];
  LSettingGetCipherKey(key);
  EXPECT_EQ(strlen(key), 17u);
  LStringLongTemplate<char> a, b;
  LSettingEncrypt(a, "x");
  LUserSettingSetString("Settings", "SettingCipherKey", "another key");
  // The key is looked up at the time of the call, so the changed setting takes effect at once and
  // the same text gives a different result. Decryption below works because it reads the same new
  // key.
  LSettingEncrypt(b, "x");
  EXPECT_STRNE(a.GetText(), b.GetText());
  std::string text = b.GetText();
  LSettingDecrypt(text.data());
  EXPECT_STREQ(text.c_str(), "x");
}

}  // namespace

}  // namespace base_settingcrypt_test
