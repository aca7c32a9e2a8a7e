/*
 * Provides length, comparison, case and hex helpers together with clean-up functions that edit a
 * text in its own buffer. The clean-up functions never lengthen the text, so they need no buffer
 * size. The trimming functions share two templates that take the character class as a predicate.
 * Each predicate is false for the NUL, which is what stops the forward scans.
 */
#include "base/gen/stringtools.h"

#include <cctype>
#include <cstring>
#include <cwchar>

#include "base/gen/utf8cut.h"

char* tstrcpy(char* dst, const char* src) { return strcpy(dst, src); }

uint32_t tstrlen(const char* text) { return static_cast<uint32_t>(strlen(text)); }
uint32_t tstrlen(const wchar_t* text) { return static_cast<uint32_t>(wcslen(text)); }
uint32_t tstrbytes(const char* text) { return tstrlen(text); }
uint32_t lstrlen(const char* text) { return tstrlen(text); }
uint32_t lstrlen(const wchar_t* text) { return tstrlen(text); }

// Counts 16-bit units, not characters: a surrogate pair adds 2.
uint32_t lstrlen(const uint16_t* text) {
  const uint16_t* p = text;
  while (*p) ++p;
  return static_cast<uint32_t>(p - text);
}

uint32_t lstrlen(const char16_t* text) {
  const char16_t* p = text;
  while (*p) ++p;
  return static_cast<uint32_t>(p - text);
}

int tstrcmp(const char* a, const char* b) { return strcmp(a, b); }

int tstricmp(const char* a, const char* b) {
  // ASCII letters only, whatever the locale says about other bytes.
  for (;; ++a, ++b) {
    // Comparing as unsigned sorts bytes of 128 and above after ASCII, whether or not plain char is
    // signed.
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

int tstrcmpend(const char* text, const char* ending) {
  size_t lt = strlen(text), le = strlen(ending);
  if (le > lt) return -1;
  // For "file.txt" and ".txt" the offset is 8 - 4 = 4, so ".txt" is compared with itself and gives
  // 0. An empty ending matches every text.
  return strcmp(text + lt - le, ending);
}

char* strupr(char* text) {
  // Bytes of 128 and above are left alone: this preserves UTF-8 sequences and keeps negative char
  // values away from toupper.
  for (char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) < 128) *p = static_cast<char>(toupper(*p));
  return text;
}

char* strlwr(char* text) {
  for (char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) < 128) *p = static_cast<char>(tolower(*p));
  return text;
}

// "1Fz" gives 1, then 1 * 16 + 15 = 31, and stops at 'z'. A "0x" prefix is not understood: "0x10"
// stops at 'x' and gives 0. Unsigned arithmetic makes the wrap well defined, and "FFFFFFFF" comes
// out as -1.
int32_t atoh(const char* text) {
  uint32_t value = 0;
  for (;; ++text) {
    char c = *text;
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * 16 + digit;
  }
  return static_cast<int32_t>(value);
}

void LCopyToStr(unsigned char* dst, const char* text) {
  // The text starts after the count byte. At most 253 bytes are stored, so the count fits in one
  // byte.
  uint32_t n = LStringCopyCut(reinterpret_cast<char*>(dst + 1), text, 254);
  dst[0] = static_cast<unsigned char>(n);
}

char* LStringRemoveChar(char* text, char c) {
  if (!c) return text;
  // out never gets ahead of in, so no byte is overwritten before it has been read.
  char* out = text;
  for (const char* in = text; *in; ++in)
    if (*in != c) *out++ = *in;
  *out = 0;
  return text;
}

namespace {
template <bool (*IsClass)(char)>
void RemoveLeading(char* text) {
  char* p = text;
  while (IsClass(*p)) ++p;
  // The ranges overlap, hence memmove; the + 1 carries the NUL along.
  if (p != text) memmove(text, p, strlen(p) + 1);
}

template <bool (*IsClass)(char)>
void RemoveTrailing(char* text) {
  // The end > text test in the loop stops a text made up entirely of the class at its start,
  // leaving it empty.
  char* end = text + strlen(text);
  while (end > text && IsClass(end[-1])) --end;
  *end = 0;
}

bool IsSpace(char c) { return c == ' '; }
}  // namespace

void LStringRemoveLeadingWhiteSpace(char* text) { RemoveLeading<LStringIsWhiteSpace>(text); }
void LStringRemoveTrailingWhiteSpace(char* text) { RemoveTrailing<LStringIsWhiteSpace>(text); }
void LStringTrimWhiteSpace(char* text) {
  LStringRemoveLeadingWhiteSpace(text);
  LStringRemoveTrailingWhiteSpace(text);
}

void LStringRemoveLeadingFormatting(char* text) { RemoveLeading<LStringIsFormatting>(text); }
void LStringRemoveTrailingFormatting(char* text) { RemoveTrailing<LStringIsFormatting>(text); }
void LStringTrimFormatting(char* text) {
  LStringRemoveLeadingFormatting(text);
  LStringRemoveTrailingFormatting(text);
}

// Strips only the space character, so a tab or line end at either edge stays and shields the
// spaces behind it.
void LStringTrim(char* text) {
  RemoveLeading<IsSpace>(text);
  RemoveTrailing<IsSpace>(text);
}

// Turns each run of white space into one space, including runs at the edges, which are shortened
// rather than removed: " a\t\n b " becomes " a b ".
void LStringCondenseWhiteSpace(char* text) {
  if (!*text) return;
  char* out = text;
  bool lastSpace = false;
  for (const char* in = text; *in; ++in) {
    if (LStringIsWhiteSpace(*in)) {
      if (!lastSpace) *out++ = ' ';
      lastSpace = true;
    } else {
      *out++ = *in;
      lastSpace = false;
    }
  }
  *out = 0;
}
