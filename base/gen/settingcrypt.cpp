/*
 * Keeps passwords in a secret store or, when the store does not take them, as Blowfish-enciphered
 * Base64 text in the secret domain. Writing tries the store first and falls back to the domain;
 * reading looks in the same order, so a value held by the store hides one in the domain.
 * LSettingEncrypt and LSettingDecrypt each build a fresh cipher from the configured key, and a
 * cipher needs its key set before the first Encode or Decode. The MD5 code stands apart and shares
 * only the little-endian helpers.
 */
#include "base/gen/settingcrypt.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/gen/array.h"
#include "base/gen/blowfishtables.h"
#include "base/gen/charsets.h"
#include "base/gen/prefsdomain.h"
#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"

// ---- Blowfish

uint32_t LBlowFish::F(uint32_t x) const {
  // Each byte of x indexes its own table, highest byte first: 0x01020304 reads S[0][1], S[1][2],
  // S[2][3] and S[3][4]. The sums wrap at 32 bits, and the order add, xor, add must stay or stored
  // values become unreadable.
  return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
}

void LBlowFish::Blowfish_encipher(unsigned int& left, unsigned int& right) {
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; ++i) {
    l ^= P[i];
    r ^= F(l);
    uint32_t t = l; l = r; r = t;
  }
  // The loop swaps after its last round too; this swap undoes that one before the two remaining P
  // words are applied.
  uint32_t t = l; l = r; r = t;
  r ^= P[16];
  l ^= P[17];
  left = l;
  right = r;
}

// Runs the same rounds with P taken from 17 down to 0, which undoes Blowfish_encipher without an
// inverse of F.
void LBlowFish::Blowfish_decipher(unsigned int& left, unsigned int& right) {
  uint32_t l = left, r = right;
  for (int i = 17; i > 1; --i) {
    l ^= P[i];
    r ^= F(l);
    uint32_t t = l; l = r; r = t;
  }
  uint32_t t = l; l = r; r = t;
  r ^= P[1];
  l ^= P[0];
  left = l;
  right = r;
}

void LBlowFish::SetKeyBytes(const unsigned char* key, uint32_t n) {
  // The check also keeps the modulo below from dividing by zero.
  if (n == 0) return;
  memcpy(P, kLBlowFishInitP, sizeof P);
  memcpy(S, kLBlowFishInitS, sizeof S);
  uint32_t k = 0;
  // The key repeats until all 18 words are covered: a 3-byte key abc gives abca, bcab, cabc and so
  // on. That takes 72 bytes, so key bytes past the 72nd have no effect.
  for (int i = 0; i < 18; ++i) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b) {
      w = (w << 8) | key[k];
      k = (k + 1) % n;
    }
    P[i] ^= w;
  }
  // l and r carry over from call to call, and each result replaces table words that the next call
  // may already use. P must therefore be done before S, and both in ascending order.
  unsigned int l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    Blowfish_encipher(l, r);
    P[i] = l;
    P[i + 1] = r;
  }
  for (int s = 0; s < 4; ++s) {
    for (int i = 0; i < 256; i += 2) {
      Blowfish_encipher(l, r);
      S[s][i] = l;
      S[s][i + 1] = r;
    }
  }
}

void LBlowFish::SetKey(const char* key) {
  SetKeyBytes(reinterpret_cast<const unsigned char*>(key), uint32_t(strlen(key)));
}

namespace {
uint32_t GetLE(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutLE(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
}  // namespace

void LBlowFish::Encode(void* data, unsigned long size) {
  unsigned char* p = static_cast<unsigned char*>(data);
  // A tail shorter than 8 bytes stays as it is, which is why LSettingEncrypt pads first.
  for (unsigned long i = 0; i + 8 <= size; i += 8) {
    unsigned int l = GetLE(p + i), r = GetLE(p + i + 4);
    Blowfish_encipher(l, r);
    PutLE(p + i, l);
    PutLE(p + i + 4, r);
  }
}

void LBlowFish::Decode(void* data, unsigned long size) {
  unsigned char* p = static_cast<unsigned char*>(data);
  for (unsigned long i = 0; i + 8 <= size; i += 8) {
    unsigned int l = GetLE(p + i), r = GetLE(p + i + 4);
    Blowfish_decipher(l, r);
    PutLE(p + i, l);
    PutLE(p + i + 4, r);
  }
}

// ---- MD5 (RFC 1321)

namespace {
// s lies between 4 and 23 in the tables of Transform, so neither shift reaches the undefined count
// of 32.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }
inline uint32_t HH(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  return Rotl(a + (b ^ c ^ d) + x + ac, s) + b;
}
inline uint32_t II(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  return Rotl(a + (c ^ (b | ~d)) + x + ac, s) + b;
}
}  // namespace

LMD5::LMD5() : buffer{}, count{0, 0}, A(0x67452301), B(0xEFCDAB89), C(0x98BADCFE), D(0x10325476) {}

uint32_t LMD5::FF(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  return Rotl(a + ((b & c) | (~b & d)) + x + ac, s) + b;
}

uint32_t LMD5::GG(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  return Rotl(a + ((b & d) | (c & ~d)) + x + ac, s) + b;
}

void LMD5::Transform(const unsigned char* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = GetLE(block + 4 * i);
  uint32_t a = A, b = B, c = C, d = D;
  static const uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int s1[4] = {7, 12, 17, 22}, s2[4] = {5, 9, 14, 20}, s3[4] = {4, 11, 16, 23},
                   s4[4] = {6, 10, 15, 21};
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    // Each group of 16 rounds reads every word once in its own order: round 16 takes x[1], round
    // 17 x[6], round 32 x[5] and round 48 x[0].
    if (i < 16) f = FF(a, b, c, d, x[i], s1[i % 4], k[i]);
    else if (i < 32) f = GG(a, b, c, d, x[(5 * i + 1) % 16], s2[i % 4], k[i]);
    else if (i < 48) f = HH(a, b, c, d, x[(3 * i + 5) % 16], s3[i % 4], k[i]);
    else f = II(a, b, c, d, x[(7 * i) % 16], s4[i % 4], k[i]);
    // The order matters: each variable takes its neighbour's old value before the neighbour is
    // overwritten.
    a = d;
    d = c;
    c = b;
    b = f;
  }
  A += a;
  B += b;
  C += c;
  D += d;
}

void LMD5::Update(const void* data, unsigned long size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // count is in bits, so this is the number of bytes waiting in buffer: after 70 bytes count[0] is
  // 560 and used is 6.
  uint32_t used = (count[0] >> 3) & 63;
  uint64_t bits = (uint64_t(count[1]) << 32 | count[0]) + (uint64_t(size) << 3);
  count[0] = uint32_t(bits);
  count[1] = uint32_t(bits >> 32);
  while (size > 0) {
    uint32_t take = 64 - used;
    if (take > size) take = uint32_t(size);
    memcpy(buffer + used, p, take);
    used += take;
    p += take;
    size -= take;
    // A full buffer is consumed at once, so used is below 64 at the top of the loop and take is
    // never 0.
    if (used == 64) {
      Transform(buffer);
      used = 0;
    }
  }
}

void LMD5::Final(char* out) {
  unsigned char length[8];
  // The length is saved before padding, because Update counts the padding bytes as well.
  PutLE(length, count[0]);
  PutLE(length + 4, count[1]);
  static const unsigned char kPad[64] = {0x80};
  uint32_t used = (count[0] >> 3) & 63;
  // Fills up to byte 56 of a block so that the 8 length bytes end it. With 3 bytes used the
  // padding is 53; with 60 used it is 60 and runs into a further block. The most ever needed is
  // 64, the size of kPad.
  Update(kPad, used < 56 ? 56 - used : 120 - used);
  Update(length, 8);
  unsigned char digest[16];
  PutLE(digest, A);
  PutLE(digest + 4, B);
  PutLE(digest + 8, C);
  PutLE(digest + 12, D);
  // Each call writes two digits and a zero that the next call overwrites; the last zero ends the
  // text at out[32].
  for (int i = 0; i < 16; ++i) snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

void LMD5::GetMD5(const void* data, unsigned long size, char* out) {
  LMD5 md5;
  md5.Update(data, size);
  md5.Final(out);
}

void LMD5CreateDigest(const char* text, char* out) { LMD5::GetMD5(text, strlen(text), out); }

// ---- The stored form of password settings

namespace {
// Values written so far were enciphered under this key; it stays the default
// so that they can still be read.
const char kDefaultCipherKey[] = "tAv1o-Setting#Key";
}  // namespace

// Asked anew for each value, so a stored text can be read back only while the key setting is the
// same as when it was written. The fallback also means SetKey never gets an empty key, which would
// leave the cipher tables unset.
void LSettingGetCipherKey(char* out) {
  _LUserSettingGetString("Settings", "SettingCipherKey", "", out);
  if (!out[0]) strcpy(out, kDefaultCipherKey);
}

void LSettingEncrypt(LStringLongTemplate<char>& out, const char* text) {
  out = "";
  if (!text || !text[0]) return;
  LBlowFish bf;
  char key[260];
  LSettingGetCipherKey(key);
  bf.SetKey(key);
  size_t len = strlen(text);
  // Rounds up to a multiple of 8 with at least one zero byte left over: 5 gives 8, and 8 gives 16.
  // LSettingDecrypt finds the end of the text by that zero.
  size_t n = (len + 8) & ~size_t(7);
  std::vector<unsigned char> area(n, 0);
  memcpy(area.data(), text, len);
  bf.Encode(area.data(), n);
  LBase64Encode<char>(area.data(), uint32_t(n), out, 0);
}

void LSettingDecrypt(char* text) {
  if (!text || !text[0]) return;
  size_t textLen = strlen(text);
  LStringLongTemplate<char> encoded(text);
  LSizedArray<unsigned char> data;
  LBase64Decode<char>(encoded, data);
  LBlowFish bf;
  char key[260];
  LSettingGetCipherKey(key);
  bf.SetKey(key);
  // Sized to the value, so no length is cut or corrupted.
  size_t d = data.Size;
  // Decoded data of odd length is filled with zeros to a whole block, 13 to 16, and one more byte
  // is kept for a terminator.
  size_t m = (d + 7) & ~size_t(7);
  std::vector<unsigned char> area(m + 1, 0);
  if (d) memcpy(area.data(), data.p, d);
  bf.Decode(area.data(), m);
  area[m] = 0;
  size_t n = strnlen(reinterpret_cast<const char*>(area.data()), m);
  if (n > textLen) n = textLen;  // a foreign text never writes past its own end
  memcpy(text, area.data(), n);
  text[n] = 0;
}

namespace {
// Section "Mail" and name "imap" give "Mail/__imap"; the same key serves the store and the secret
// domain.
void PasswordKey(char* key, const char* section, const char* name) {
  char twin[260];
  snprintf(twin, sizeof twin, "__%s", name);
  _LSettingGetFullKeyName(key, section, twin);
}
}  // namespace

bool LUserSettingSetPassword(const char* section, const char* name, const char* password) {
  char key[520];
  PasswordKey(key, section, name);
  const char* p = password ? password : "";
  if (p[0] && LGetSecretStore().Store(key, p) == kLSecretOK) {
    // The enciphered copy is stale now.
    return LSettingGetSecretDomain().Remove(key);
  }
  // Without this the store, being asked first, would go on answering with the old password.
  if (!p[0]) LGetSecretStore().Clear(key);
  LStringLongTemplate<char> stored;
  LSettingEncrypt(stored, p);
  return LSettingGetSecretDomain().Set(key, stored.GetText());
}

bool LUserSettingGetPassword(const char* section, const char* name, const char* def,
                             LStringLongTemplate<char>& out) {
  char key[520];
  PasswordKey(key, section, name);
  // Not found and unavailable are treated alike: both go on to the secret domain.
  if (LGetSecretStore().Lookup(key, out) == kLSecretOK) return true;
  LStringLongTemplate<char> stored;
  if (!LSettingGetSecretDomain().Get(key, stored)) {
    out = def ? def : "";
    return false;
  }
  if (stored.sz) {
    LSettingDecrypt(stored.sz);
    // LSettingDecrypt shortened the characters in place, so the string has to measure its length
    // again.
    stored.UpdateLength();
  }
  out = stored.GetText();
  return true;
}

bool LUserSettingGetPassword(const char* section, const char* name, const char* def, char* out) {
  LStringLongTemplate<char> value;
  bool found = LUserSettingGetPassword(section, name, def, value);
  LStringCopyCut(out, value.GetText(), 260);
  return found;
}

bool LSettingDeletePassword(const char* section, const char* name) {
  char key[520];
  PasswordKey(key, section, name);
  LGetSecretStore().Clear(key);
  return LSettingGetSecretDomain().Remove(key);
}

void LSettingDeletePasswordSection(const char* prefix) {
  LGetSecretStore().ClearPrefix(prefix);
  LSettingGetSecretDomain().RemovePrefix(prefix);
}

namespace {
LSecretStore* gSecretStore = nullptr;
}

LSecretStore& LGetSecretStore() { return gSecretStore ? *gSecretStore : LGetSystemSecretStore(); }

// The pointer is only borrowed: it is not deleted here and must stay valid until another is set.
void LSetSecretStore(LSecretStore* store) { gSecretStore = store; }
