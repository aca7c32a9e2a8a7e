#pragma once
// Password-type settings, the Blowfish cipher behind their stored form, and
// the MD5 digest. A password named N in section S lives under S/__N: in the
// Secret Service when one answers, otherwise enciphered and Base64-encoded in
// the owner-only secrets file. Never in the settings file.
#include <cstdint>

#include "base/gen/stringlong.h"

class LBlowFish {
 public:
  uint32_t P[18];
  uint32_t S[4][256];

  // The key's bytes without the terminating zero; an empty key changes nothing.
  void SetKey(const char* key);
  void SetKeyBytes(const unsigned char* key, uint32_t n);
  // size is a multiple of 8; each block is two little-endian words, left first.
  void Encode(void* data, unsigned long size);
  void Decode(void* data, unsigned long size);
  void Blowfish_encipher(unsigned int& left, unsigned int& right);
  void Blowfish_decipher(unsigned int& left, unsigned int& right);

 private:
  uint32_t F(uint32_t x) const;
};

class LMD5 {
 public:
  unsigned char buffer[64];
  uint32_t count[2];  // message length in bits, low word first
  uint32_t A, B, C, D;

  LMD5();
  // out: 33 bytes, 32 lower-case hexadecimal digits.
  static void GetMD5(const void* data, unsigned long size, char* out);
  void Update(const void* data, unsigned long size);
  void Final(char* out);
  void Transform(const unsigned char* block);
  static uint32_t FF(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac);
  static uint32_t GG(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac);
};

void LMD5CreateDigest(const char* text, char* out);

// The cipher key of the stored form: the setting "Settings/SettingCipherKey",
// or the key that the stored values have always used. out: 260 bytes.
void LSettingGetCipherKey(char* out);
// Base64 (CR LF every 76 characters) of the text enciphered with zero padding.
void LSettingEncrypt(LStringLongTemplate<char>& out, const char* text);
// Deciphers a Base64 text in place; the result never outgrows the text.
void LSettingDecrypt(char* text);

bool LUserSettingSetPassword(const char* section, const char* name, const char* password);
// out: 260 bytes, cut at a character boundary. Absent: the default as given.
bool LUserSettingGetPassword(const char* section, const char* name, const char* def, char* out);
// Any length.
bool LUserSettingGetPassword(const char* section, const char* name, const char* def,
                             LStringLongTemplate<char>& out);
// Removes the password twin of the name wherever it is kept.
bool LSettingDeletePassword(const char* section, const char* name);
// Removes the password twins whose keys begin with prefix (any case).
void LSettingDeletePasswordSection(const char* prefix);

// Results of the secret store.
enum : int {
  kLSecretOK = 0,
  kLSecretNotFound = 1,
  kLSecretUnavailable = 2,
};

// Where password values go first. The system one is the session's Secret
// Service; it answers kLSecretUnavailable when none is on the bus.
class LSecretStore {
 public:
  virtual ~LSecretStore() = default;
  virtual int Store(const char* key, const char* secret) = 0;
  virtual int Lookup(const char* key, LStringLongTemplate<char>& out) = 0;
  virtual int Clear(const char* key) = 0;
  virtual int ClearPrefix(const char* prefix) = 0;
};

LSecretStore& LGetSystemSecretStore();
LSecretStore& LGetSecretStore();
// Null returns to the system store. For tests.
void LSetSecretStore(LSecretStore* store);
