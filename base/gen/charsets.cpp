/*
 * Converts text between UTF-8, 16-bit units and 32-bit characters, loads text files, and writes or
 * reads percent and Base64 forms. The 32-bit form is the hub: UTF-8 to 16-bit text, and back,
 * passes through a WideTemp filled by one converter and read by the next. The buffer converters
 * take a capacity n, end dst with a NUL, and write nothing at all when n is 0. The loader decides
 * by the leading bytes whether a file needs the 16-bit path.
 */
#include "base/gen/charsets.h"

#include <climits>
#include <memory>

#include "base/gen/file.h"

namespace {

// Sequence length announced by a lead byte.
inline uint32_t SequenceLength(unsigned char lead) {
  // Continuation bytes 0x80-0xBF also count as length 1 here; WellFormed rejects them afterwards,
  // while utf8strlcpy copies them as single bytes.
  if (lead <= 0xBF) return 1;
  if (lead <= 0xDF) return 2;
  if (lead <= 0xEF) return 3;
  if (lead <= 0xF7) return 4;
  if (lead <= 0xFB) return 5;
  return 6;
}

// Well-formed per the Unicode table of byte sequences. A NUL where a
// continuation belongs fails the range check, so nothing past it is read.
bool WellFormed(const unsigned char* s, uint32_t len) {
  unsigned char lead = s[0];
  if (len == 1) return lead < 0x80;
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF.
  if (len > 4 || lead < 0xC2 || lead > 0xF4) return false;
  // Only the second byte has a range that depends on the lead: 0xE0 and 0xF0 raise the lower bound
  // against overlong forms, 0xED lowers the upper one to keep surrogates out, and 0xF4 to stay
  // within U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead == 0xE0) lo = 0xA0;
  else if (lead == 0xED) hi = 0x9F;
  else if (lead == 0xF0) lo = 0x90;
  else if (lead == 0xF4) hi = 0x8F;
  if (s[1] < lo || s[1] > hi) return false;
  for (uint32_t i = 2; i < len; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return false;
  return true;
}

// Temporary array of n characters; small ones on the stack.
class WideTemp {
  wchar_t local[260];
  wchar_t* heap = nullptr;

 public:
  wchar_t* p;
  explicit WideTemp(uint32_t n) : p(local) {
    // heap stays null for small sizes, so the destructor's delete[] does nothing then. p is valid
    // only as long as the object lives.
    if (n > 260) p = heap = new wchar_t[n];
  }
  ~WideTemp() { delete[] heap; }
};

}  // namespace

int LCopyUTF32FromUTF8Native(wchar_t* dst, const char* src, uint32_t n) {
  if (n == 0) return kLUTFDestinationFull;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  int result = kLUTFComplete;
  uint32_t consumed = 0, out = 0;
  while (*s) {
    uint32_t len = SequenceLength(*s);
    // The budget counts source bytes, not characters written. With n = 4, a three-byte character
    // fits (3 < 4), but one more letter reaches 4 and ends the copy as full. As out never exceeds
    // consumed, every write to dst, the NUL included, stays below n.
    consumed += len;
    if (consumed >= n) {
      dst[out] = 0;
      return kLUTFDestinationFull;
    }
    if (!WellFormed(s, len)) {
      dst[out] = 0;
      return kLUTFIllegal;
    }
    // The shift leaves the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
    // 82 AC gives 2, then 2 << 6 | 2 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
    uint32_t c = len == 1 ? s[0] : s[0] & (0x7F >> len);
    for (uint32_t i = 1; i < len; ++i) c = (c << 6) | (s[i] & 0x3F);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      c = 0xFFFD;
      result = kLUTFIllegal;
    }
    dst[out++] = static_cast<wchar_t>(c);
    s += len;
  }
  dst[out] = 0;
  return result;
}

int LCopyUTF32FromUTF8(wchar_t* dst, const char* src, uint32_t n) {
  return LCopyUTF32FromUTF8Native(dst, src, n);
}

int LCopyUTF8FromUTF32Native(char* dst, const wchar_t* src, uint32_t n) {
  if (n == 0) return kLUTFComplete;
  int result = kLUTFComplete;
  uint32_t out = 0;
  for (; *src; ++src) {
    // Surrogate values pass the range check and are encoded as three bytes, which lets 16-bit text
    // go through unit by unit.
    int32_t c = static_cast<int32_t>(*src);
    // Negative values cannot be encoded either: they are replaced too.
    if (c < 0 || c > 0x10FFFF) {
      c = 0xFFFD;
      result = kLUTFIllegal;
    }
    unsigned char b[4];
    uint32_t len;
    if (c <= 0x7F) {
      b[0] = static_cast<unsigned char>(c);
      len = 1;
    } else if (c <= 0x7FF) {
      b[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      b[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      len = 2;
    } else if (c <= 0xFFFF) {
      b[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      b[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      b[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      len = 3;
    } else {
      b[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
      b[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      b[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      b[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      len = 4;
    }
    // Stops before a character that does not fit whole, keeping one byte for the NUL. The result
    // code does not tell of this cut.
    if (out + len > n - 1) break;
    memcpy(dst + out, b, len);
    out += len;
  }
  dst[out] = 0;
  return result;
}

int LCopyUTF8FromUTF32(char* dst, const wchar_t* src, uint32_t n) {
  return LCopyUTF8FromUTF32Native(dst, src, n);
}

void LCopyUTF32FromUnicode(wchar_t* dst, const unsigned short* src, uint32_t n) {
  if (n == 0) return;
  uint32_t i = 0;
  for (; i + 1 < n && src[i]; ++i) dst[i] = static_cast<wchar_t>(src[i]);
  dst[i] = 0;
}

void LCopyUnicodeFromUTF32(unsigned short* dst, const wchar_t* src, uint32_t n) {
  if (n == 0) return;
  uint32_t i = 0;
  // Only the low 16 bits are kept, so U+1F600 becomes the unit 0xF600.
  for (; i + 1 < n && src[i]; ++i) dst[i] = static_cast<unsigned short>(src[i] & 0xFFFF);
  dst[i] = 0;
}

void LCopyUTF8FromUnicode(char* dst, const unsigned short* src, uint32_t n) {
  if (n == 0) return;
  // n characters are enough: each takes at least one byte in dst, so no more than n - 1 of them
  // can be used.
  WideTemp wide(n);
  LCopyUTF32FromUnicode(wide.p, src, n);
  LCopyUTF8FromUTF32Native(dst, wide.p, n);
  // The last byte is written even for short text, so dst must really hold n bytes.
  dst[n - 1] = 0;
}

int LCopyUnicodeFromUTF8(unsigned short* dst, const char* src, uint32_t n) {
  if (n == 0) return kLUTFDestinationFull;
  WideTemp wide(n);
  // After an illegal sequence the buffer holds the terminated text before it, and that part still
  // reaches dst.
  int result = LCopyUTF32FromUTF8Native(wide.p, src, n);
  LCopyUnicodeFromUTF32(dst, wide.p, n);
  return result;
}

void LCopyFromUnicode(LStringLongTemplate<char>& out, const unsigned short* src) {
  uint64_t units = 0;
  while (src[units]) ++units;
  // Every unit takes at most three bytes in UTF-8.
  uint64_t need = units * 3 + 1;
  // The converters take 32-bit sizes; a larger need must not be narrowed by the casts below.
  if (need > UINT32_MAX) LStringFatalSize();
  out.length = 0;
  if (out.sz) out.sz[0] = 0;
  out.GrowToSize(static_cast<uint32_t>(need));
  LCopyUTF8FromUnicode(out.sz, src, static_cast<uint32_t>(need));
  out.UpdateLength();
}

uint32_t utf8strlcpy(char* dst, const char* src, uint32_t n) {
  if (n == 0) return 0;
  uint32_t out = 0;
  for (;;) {
    unsigned char lead = static_cast<unsigned char>(src[out]);
    if (lead == 0) break;
    uint32_t len = SequenceLength(lead);
    // Sequences are copied whole or not at all: with n = 4, "a" and a three-byte character would
    // need 4 of the 3 usable bytes, so only "a" is copied and 1 returned.
    if (out + len > n - 1) break;
    // Looks for a NUL inside the announced length first, because memcpy would otherwise read
    // beyond the end of src. The continuation bytes are not validated.
    uint32_t i = 1;
    while (i < len && src[out + i] != 0) ++i;
    if (i < len) break;  // cut short by the end of the text
    memcpy(dst + out, src + out, len);
    out += len;
  }
  dst[out] = 0;
  return out;
}

bool LLoadText(const char* path, LStringLongTemplate<char>& out) {
  LReadFile file(path, 1000);
  if (!file.IsOpen()) return false;
  uint64_t size = file.GetFileSizeBytes64();
  // size + 1 must fit in 32 bits. A file of this size or more is loaded as empty text, still with
  // the answer true.
  if (size >= 4294967295u) size = 0;
  out.length = 0;
  out.GrowToSize(static_cast<uint32_t>(size) + 1);
  // Read what is there: a file that shrank meanwhile gives its bytes only.
  uint32_t got = 0;
  // One read may give fewer bytes than asked for, so it goes on until the size is reached or a
  // read gives nothing.
  while (got < size) {
    uint32_t r = file._Read(out.sz + got, static_cast<uint32_t>(size) - got);
    if (r == 0) break;
    got += r;
  }
  out.sz[got] = 0;
  out.length = got;
  return true;
}

bool LLoadTextAutoChar(const char* path, LStringLongTemplate<char>& out) {
  // Loading into a separate string leaves out untouched when the file cannot be opened.
  LStringLongTemplate<char> raw;
  if (!LLoadText(path, raw)) return false;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(raw.GetText());
  uint32_t n = raw.length;
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    bool big = b[0] == 0xFE;
    // An odd last byte is completed with a zero byte.
    uint32_t units = (n - 2 + 1) / 2;
    auto text = std::make_unique_for_overwrite<unsigned short[]>(units + 1);
    for (uint32_t i = 0; i < units; ++i) {
      unsigned char first = b[2 + 2 * i];
      // With n = 5 there are 2 units; the second one's high or low byte would be at index 5, past
      // the data, and is taken as 0.
      unsigned char second = 2 + 2 * i + 1 < n ? b[2 + 2 * i + 1] : 0;
      text[i] = big ? static_cast<unsigned short>(first << 8 | second)
                    : static_cast<unsigned short>(second << 8 | first);
    }
    // LCopyFromUnicode finds the end by this zero unit, so a zero unit within the file ends the
    // text earlier.
    text[units] = 0;
    LCopyFromUnicode(out, text.get());
    return true;
  }
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    out = raw.GetText() + 3;
    return true;
  }
  out.Assign(raw);
  return true;
}

void LURIEncode(char* dst, const char* text) {
  LFixedLengthStringWriterTemplate<char> writer(dst, 260);
  LURIEncodeToWriter(writer, text);
  writer.Terminate();
}

void LURIEncode(LStringLongTemplate<char>& out, const char* text) {
  LStringLongTemplateWriter<char> writer(out);
  LURIEncodeToWriter(writer, text);
  writer.Terminate();
}

uint32_t LURIDecode(char* dst, const char* text) {
  LFixedLengthStringWriterTemplate<char> writer(dst, 260);
  // The index counts bytes of text, not of dst: "a%20b" gives 5 for three decoded characters.
  uint32_t at = LURIDecodeToWriterDirect(writer, text);
  writer.Terminate();
  return at;
}

namespace {
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

uint64_t Base64EncodeGetRequiredLength(uint64_t n, int flags) {
  // An upper bound, rounded up to whole groups of four even without padding. For n = 58: 77 + 1 =
  // 78, one full line of 76, the remaining 2 rounded to 4, so 80, and 84 with two line breaks.
  uint64_t r = 4 * n / 3;
  if (!(flags & kLBase64NoPad)) r += n % 3;
  uint64_t lines = r / 76;
  if (r % 76 != 0 && (r % 76) % 4 != 0) r += 4 - (r % 76) % 4;
  if (!(flags & kLBase64NoCRLF)) r += 2 * (lines + 1);
  return r;
}

template <>
void LBase64Encode<char>(const unsigned char* data, uint32_t n, LStringLongTemplate<char>& out,
                         int flags) {
  // Emptied before the checks, so an early return leaves an empty string.
  out.length = 0;
  if (out.sz) out.sz[0] = 0;
  uint64_t need = Base64EncodeGetRequiredLength(n, flags);
  if (!data || need < 1) return;
  if (need >= UINT32_MAX) LStringFatalSize();
  out.GrowToSize(static_cast<uint32_t>(need) + 1);
  LStringLongTemplateAppender<char> w(out);
  bool breaks = !(flags & kLBase64NoCRLF);
  uint32_t groups = n / 3;
  const unsigned char* p = data;
  // A full line is 19 groups: 57 bytes, 76 characters. The last pass takes the groups left over,
  // possibly none.
  for (uint32_t line = 0; line <= groups / 19; ++line) {
    uint32_t inLine = line < groups / 19 ? 19 : groups % 19;
    for (uint32_t g = 0; g < inLine; ++g, p += 3) {
      w.AddCharacter(kBase64[p[0] >> 2]);
      w.AddCharacter(kBase64[((p[0] & 3) << 4) | (p[1] >> 4)]);
      w.AddCharacter(kBase64[((p[1] & 15) << 2) | (p[2] >> 6)]);
      w.AddCharacter(kBase64[p[2] & 63]);
    }
    if (breaks) {
      w.AddCharacter('\r');
      w.AddCharacter('\n');
    }
  }
  // Takes back the last break so that the remaining one or two bytes continue the same line. When
  // the groups fill their lines exactly, as with 57 bytes, the break after the full line stays.
  if (breaks) out.length -= 2;
  uint32_t rest = n % 3;
  if (rest) {
    // With one byte left p[1] lies past the data, so zero bits stand in. The single byte 0x4D
    // gives indexes 19 and 16, "TQ", then "==".
    unsigned char b1 = rest == 2 ? p[1] : 0;
    w.AddCharacter(kBase64[p[0] >> 2]);
    w.AddCharacter(kBase64[((p[0] & 3) << 4) | (b1 >> 4)]);
    if (rest == 2) w.AddCharacter(kBase64[(b1 & 15) << 2]);
    if (!(flags & kLBase64NoPad))
      for (uint32_t i = rest + 1; i < 4; ++i) w.AddCharacter('=');
  }
  w.Terminate();
}

int DecodeBase64Char(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

template <>
void LBase64Decode<char>(const LStringLongTemplate<char>& text, LSizedArray<unsigned char>& out) {
  out.Size = 0;
  if (text.length == 0 || !text.sz) return;
  // Three bytes for each started group of four; the 64-bit sum keeps + 3 from wrapping at the
  // largest lengths.
  uint64_t cap = (uint64_t{text.length} + 3) / 4 * 3;
  if (!out.SetArrayCapacityLarge(static_cast<uint32_t>(cap))) return;
  uint32_t produced = 0, have = 0, bits = 0;
  for (uint32_t i = 0; i < text.length && text.sz[i]; ++i) {
    int v = DecodeBase64Char(text.sz[i]);
    // Line breaks, "=" and other foreign characters are passed over without ending the group.
    if (v < 0) continue;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if (++have == 4) {
      out.p[produced++] = static_cast<unsigned char>(bits >> 16);
      out.p[produced++] = static_cast<unsigned char>(bits >> 8);
      out.p[produced++] = static_cast<unsigned char>(bits);
      have = bits = 0;
    }
  }
  // The incomplete last group gives its whole bytes.
  if (have == 3) {
    out.p[produced++] = static_cast<unsigned char>(bits >> 10);
    out.p[produced++] = static_cast<unsigned char>(bits >> 2);
  } else if (have == 2) {
    // Two characters carry 12 bits, of which the top 8 are the byte: "TQ" is 19 << 6 | 16 = 1232,
    // and 1232 >> 4 = 0x4D. A lone character has only 6 bits and gives nothing.
    out.p[produced++] = static_cast<unsigned char>(bits >> 4);
  }
  out.Size = produced;
}
