#pragma once
// Conversions between UTF-8, 16-bit units and 32-bit characters, and the
// escaped forms of text: percent (URI), Base64 and the simple HTML escape.
// 16-bit text is handled unit by unit: surrogate pairs are never combined or
// produced.
#include <cstdint>

#include "base/gen/array.h"
#include "base/gen/stringlong.h"

// Result codes of the UTF-8 decoder and the UTF-32 encoder.
enum : int {
  kLUTFComplete = 0,
  kLUTFDestinationFull = 1,
  kLUTFIllegal = 2,
};

// n is the capacity of dst in characters (decoding) or bytes (encoding).
int LCopyUTF32FromUTF8(wchar_t* dst, const char* src, uint32_t n);
int LCopyUTF32FromUTF8Native(wchar_t* dst, const char* src, uint32_t n);
int LCopyUTF8FromUTF32(char* dst, const wchar_t* src, uint32_t n);
int LCopyUTF8FromUTF32Native(char* dst, const wchar_t* src, uint32_t n);
void LCopyUTF32FromUnicode(wchar_t* dst, const unsigned short* src, uint32_t n);
void LCopyUnicodeFromUTF32(unsigned short* dst, const wchar_t* src, uint32_t n);
void LCopyUTF8FromUnicode(char* dst, const unsigned short* src, uint32_t n);
// Answers the decoder's result code: the text stops at the first illegal sequence.
int LCopyUnicodeFromUTF8(unsigned short* dst, const char* src, uint32_t n);
void LCopyFromUnicode(LStringLongTemplate<char>& out, const unsigned short* src);
// Copies whole UTF-8 sequences within n - 1 bytes and terminates; answers the
// bytes copied.
uint32_t utf8strlcpy(char* dst, const char* src, uint32_t n);

// UTF-8 text as 16-bit units, as the system's string object holds it.
class LUnicodeString {
 public:
  unsigned short* sz = nullptr;
  uint32_t length = 0;

  explicit LUnicodeString(const char* text);
  LUnicodeString(const LUnicodeString&) = delete;
  LUnicodeString& operator=(const LUnicodeString&) = delete;
  ~LUnicodeString() { delete[] sz; }
};

// The whole file as text (waiting up to 1000 ms for a shared lock); false
// only when the file cannot be opened, out then unchanged.
bool LLoadText(const char* path, LStringLongTemplate<char>& out);
// The same, converting UTF-16 files with a byte-order mark and dropping a
// UTF-8 mark.
bool LLoadTextAutoChar(const char* path, LStringLongTemplate<char>& out);

// The writer of the JSON writer: writes anew into its string, like
// LStringLongTemplateWriter.
class LUTF8EncodeWriter : public LStringLongTemplateWriter<char> {
 public:
  explicit LUTF8EncodeWriter(LStringLongTemplate<char>& s) : LStringLongTemplateWriter<char>(s) {}
};

// Percent encoding: A-Z a-z 0-9 - _ . ! ~ stay, every other byte is %XX.
template <class W>
void LURIEncodeToWriterDirect(W& writer, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
      c == '_' || c == '.' || c == '!' || c == '~') {
    writer.AddCharacter(static_cast<char>(c));
    return;
  }
  writer.AddCharacter('%');
  writer.AddCharacter(kHex[c >> 4]);
  writer.AddCharacter(kHex[c & 15]);
}

template <class W>
void LURIEncodeToWriter(W& writer, const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    LURIEncodeToWriterDirect(writer, *p);
}

// Into a 260-byte destination (at most 259 bytes, the excess dropped).
void LURIEncode(char* dst, const char* text);
void LURIEncode(LStringLongTemplate<char>& out, const char* text);

namespace charsets_detail {
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;  // any other character counts as 0
}
}  // namespace charsets_detail

// Percent decoding: "+" is a space, "%XX" a byte (0 dropped). Stops at the
// NUL or at any byte of stops (not consumed); answers the index stopped at.
template <class W>
uint32_t LURIDecodeToWriterDirectStops(W& writer, const char* text, const char* stops) {
  uint32_t i = 0;
  for (;;) {
    char c = text[i];
    if (c == 0) return i;
    if (stops && strchr(stops, c)) return i;
    if (c == '+') {
      writer.AddCharacter(' ');
      ++i;
    } else if (c == '%') {
      if (text[i + 1] == 0) return i + 1;
      if (text[i + 2] == 0) return i + 2;
      int b = charsets_detail::HexDigit(text[i + 1]) * 16 + charsets_detail::HexDigit(text[i + 2]);
      if (b != 0) writer.AddCharacter(static_cast<char>(b));
      i += 3;
    } else {
      writer.AddCharacter(c);
      ++i;
    }
  }
}

template <class W>
uint32_t LURIDecodeToWriterDirect(W& writer, const char* text) {
  return LURIDecodeToWriterDirectStops(writer, text, nullptr);
}

template <class W>
uint32_t LURIDecodeToWriterDirect(W& writer, const char* text, char stop) {
  char stops[2] = {stop, 0};
  return LURIDecodeToWriterDirectStops(writer, text, stops);
}

template <class W>
uint32_t LURIDecodeToWriterDirect(W& writer, const char* text, const char* stops) {
  return LURIDecodeToWriterDirectStops(writer, text, stops);
}

// Walks "name=value&name=value" text, URI-decoding both parts, and calls
// f(name, value) for every pair whose name is not empty.
template <class F>
void LURIDecodePairs(const char* text, F&& f) {
  const char* p = text;
  while (*p) {
    LStringLongTemplate<char> name, value;
    {
      LStringLongTemplateWriter<char> w(name);
      p += LURIDecodeToWriterDirect(w, p, "=&");
      w.Terminate();
    }
    if (*p == '=') ++p;
    {
      LStringLongTemplateWriter<char> w(value);
      p += LURIDecodeToWriterDirect(w, p, '&');
      w.Terminate();
    }
    if (*p == '&') ++p;
    if (name.GetText()[0]) f(name, value);
  }
}

// Into a 260-byte destination; answers the index stopped at.
uint32_t LURIDecode(char* dst, const char* text);

// Base64 flags.
enum : int {
  kLBase64NoPad = 1,
  kLBase64NoCRLF = 2,
};

// Characters to reserve for n bytes (the string is grown to it + 1).
uint64_t Base64EncodeGetRequiredLength(uint64_t n, int flags);
template <class C>
void LBase64Encode(const unsigned char* data, uint32_t n, LStringLongTemplate<C>& out, int flags);
template <>
void LBase64Encode<char>(const unsigned char* data, uint32_t n, LStringLongTemplate<char>& out,
                         int flags);
// 0-63 for an alphabet character, -1 otherwise ("=" included).
int DecodeBase64Char(char c);
template <class C>
void LBase64Decode(const LStringLongTemplate<C>& text, LSizedArray<unsigned char>& out);
template <>
void LBase64Decode<char>(const LStringLongTemplate<char>& text, LSizedArray<unsigned char>& out);

// & < > and " become entities; the apostrophe stays. The caller terminates.
template <class W>
void LHTMLEncodeToWriterSimple(W& writer, const char* text) {
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': writer.Add("&amp;"); break;
      case '<': writer.Add("&lt;"); break;
      case '>': writer.Add("&gt;"); break;
      case '"': writer.Add("&quot;"); break;
      default: writer.AddCharacter(*p);
    }
  }
}
