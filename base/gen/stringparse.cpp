/*
 * Splits text by counting the bytes before a delimiter, copying them, and in the cursor classes
 * moving past them. The scan helpers stop at the NUL as well as at their delimiter, so a missing
 * delimiter yields the rest of the text. CopyCut fills 260-byte buffers and CopyAll fills growable
 * strings; the counts returned are bytes scanned, not bytes stored, so callers can advance by them
 * even after a cut. The comma list iterator builds on the same cursor and loads its first item
 * while being constructed.
 */
#include "base/gen/stringparse.h"

#include <cstring>

#include "base/gen/stringtools.h"
#include "base/gen/utf8cut.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Copies n bytes into a 260-byte buffer, cut to 259 at a character boundary.
void CopyCut(char* dst, const char* src, uint32_t n) {
  // The cut leaves n at 259 or less, so the NUL lands at index 259 at the latest, the last byte of
  // the buffer.
  n = LUTF8CutLength(src, n, 259);
  memcpy(dst, src, n);
  dst[n] = 0;
}

void CopyAll(LStringLongTemplate<char>& dst, const char* src, uint32_t n) {
  LStringLongTemplateWriter<char> w(dst);
  w.AddCharacters(src, n);
  w.Terminate();
}

uint32_t ScanToCharacter(const char* text, char c) {
  const char* p = text;
  while (*p && *p != c) ++p;
  return static_cast<uint32_t>(p - text);
}

uint32_t ScanToLineEnd(const char* text) {
  const char* p = text;
  while (*p && !IsLineEnd(*p)) ++p;
  return static_cast<uint32_t>(p - text);
}

uint32_t ScanToWhiteSpace(const char* text) {
  const char* p = text;
  while (static_cast<unsigned char>(*p) > 32) ++p;
  // One comparison ends the scan at white space and at the NUL, since both are 32 or less. The
  // unsigned cast keeps UTF-8 bytes of 128 and above inside the word.
  return static_cast<uint32_t>(p - text);
}

// Length of a line end at p: CR LF and LF CR are one.
uint32_t LineEndLength(const char* p) {
  // p[1] is read only once p[0] is known to be a line end, so the NUL is not passed. Two equal
  // characters, as in LF LF, are two line ends: the answer is 1 and the empty line between them
  // survives.
  if (!IsLineEnd(p[0])) return 0;
  if (IsLineEnd(p[1]) && p[1] != p[0]) return 2;
  return 1;
}

}  // namespace

uint32_t LParseGetToCharacter(const char* text, char c, char* dst) {
  uint32_t n = ScanToCharacter(text, c);
  CopyCut(dst, text, n);
  return n;
}

uint32_t LParseGetToCharacter(const char* text, char c, LStringLongTemplate<char>& dst) {
  uint32_t n = ScanToCharacter(text, c);
  CopyAll(dst, text, n);
  return n;
}

uint32_t LParseGetToCharacters(const char* text, const char* set, char* dst) {
  uint32_t n = static_cast<uint32_t>(strcspn(text, set));
  CopyCut(dst, text, n);
  return n;
}

uint32_t LParseGetToCharacters(const char* text, const char* set, LStringLongTemplate<char>& dst) {
  uint32_t n = static_cast<uint32_t>(strcspn(text, set));
  CopyAll(dst, text, n);
  return n;
}

uint32_t LParseGetToEndOfLine(const char* text, char* dst) {
  uint32_t n = ScanToLineEnd(text);
  CopyCut(dst, text, n);
  return n;
}

uint32_t LParseGetToEndOfLine(const char* text, LStringLongTemplate<char>& dst) {
  uint32_t n = ScanToLineEnd(text);
  CopyAll(dst, text, n);
  return n;
}

uint32_t LParseGetToWhiteSpace(const char* text, char* dst) {
  uint32_t n = ScanToWhiteSpace(text);
  CopyCut(dst, text, n);
  return n;
}

uint32_t LParseGetToWhiteSpace(const char* text, LStringLongTemplate<char>& dst) {
  uint32_t n = ScanToWhiteSpace(text);
  CopyAll(dst, text, n);
  return n;
}

// For "ab  cd" the word scan gives 2 and the white space loop moves on to 4, the index of 'c'.
uint32_t LParseSkipToWhiteSpaceAndSkip(const char* text) {
  uint32_t n = ScanToWhiteSpace(text);
  while (LStringIsWhiteSpace(text[n])) ++n;
  return n;
}

uint32_t LParseSkipPastEndOfLine(const char* text) {
  uint32_t n = ScanToLineEnd(text);
  // On a last line without a line end the added length is 0, so the result is the index of the
  // NUL.
  return n + LineEndLength(text + n);
}

// ---- LStringParserTemplate<char>

bool LStringParserTemplate<char>::SkipToStringAndSkip(const char* s) {
  const char* found = strstr(pPosition, s);
  if (!found) {
    pPosition += strlen(pPosition);
    return false;
  }
  pPosition = found + strlen(s);
  return true;
}

bool LStringParserTemplate<char>::GetToString(const char* s, char* dst) {
  const char* found = strstr(pPosition, s);
  const char* end = found ? found : pPosition + strlen(pPosition);
  CopyCut(dst, pPosition, static_cast<uint32_t>(end - pPosition));
  // The position moves by the full distance even when the copy was cut to 259 bytes. It stops in
  // front of s, which GetToStringAndSkip relies on when it adds strlen(s).
  pPosition = end;
  return found != nullptr;
}

bool LStringParserTemplate<char>::GetToStringAndSkip(const char* s, char* dst) {
  if (!GetToString(s, dst)) return false;
  pPosition += strlen(s);
  return true;
}

bool LStringParserTemplate<char>::SkipToCharacter(const char* set) {
  pPosition += strcspn(pPosition, set);
  return *pPosition != 0;
}

// The last field is stored even though the answer is false: with ',' the text "a,b" gives "a" and
// true, then "b" and false. Use dst before testing the result.
bool LStringParserTemplate<char>::GetToCharacterAndSkip(char c, LStringLongTemplate<char>& dst) {
  uint32_t n = ScanToCharacter(pPosition, c);
  CopyAll(dst, pPosition, n);
  pPosition += n;
  if (!*pPosition) return false;
  ++pPosition;
  return true;
}

bool LStringParserTemplate<char>::GetToEndOfLineAndSkip(char* dst) {
  uint32_t n = ScanToLineEnd(pPosition);
  CopyCut(dst, pPosition, n);
  pPosition += n;
  uint32_t skip = LineEndLength(pPosition);
  pPosition += skip;
  // A last line without a line end is copied to dst but answers false; an empty line gives an
  // empty dst and true.
  return skip != 0;
}

void LStringParserGetLineAndColumn(const char* text, const LStringParserTemplate<char>& parser,
                                   uint32_t& line, uint32_t& column) {
  line = 1;
  column = 0;
  for (const char* p = text; *p && p < parser.pPosition; ++p) {
    if (*p == '\n') {
      ++line;
      column = 0;
    } else if (*p == '\r') {
      ++line;
      column = 0;
      // Steps over the LF of a CR LF pair so that the pair counts as one line.
      if (p[1] == '\n' && p + 1 < parser.pPosition) ++p;
    } else {
      // Columns count bytes, so a two-byte UTF-8 character adds 2.
      ++column;
    }
  }
}

// ---- LCommaSeparatedListIteratorTemplate<char>

namespace {
void SetItem(LStringLongTemplate<char>& item, const char* p, uint32_t n) {
  item.length = 0;
  // Without this check n + 1 could wrap to 0 and the copy below would have no room.
  if (n >= UINT32_MAX) LStringFatalSize();
  item.GrowToSize(n + 1);
  memcpy(item.sz, p, n);
  item.length = n;
  item.sz[n] = 0;
}

void AppendItem(LStringLongTemplate<char>& item, const char* p, uint32_t n) {
  // The sum is taken in 64 bits because in 32 bits it could wrap and pass the test.
  if (uint64_t(item.length) + n >= UINT32_MAX) LStringFatalSize();
  item.GrowToSize(item.length + n + 1);
  memcpy(item.sz + item.length, p, n);
  item.length += n;
  item.sz[item.length] = 0;
}
}  // namespace

LCommaSeparatedListIteratorTemplate<char>::LCommaSeparatedListIteratorTemplate(const char* text)
    : LStringParserTemplate<char>(text) {
  while (LStringIsWhiteSpace(*pPosition)) ++pPosition;
  Next();
}

// Expects pPosition at the start of an item, with leading white space already skipped by the
// constructor or the previous call. The input "a ""b"" c", d gives a "b" c first, then d.
void LCommaSeparatedListIteratorTemplate<char>::Next() {
  const char* p = pPosition;
  // The end is noticed only when an item is asked for at the NUL, so "a," yields just "a", while
  // "a,,b" yields an empty item in the middle.
  if (!*p) {
    SetItem(item, p, 0);
    bEnd = true;
    return;
  }
  if (*p == '"') {
    ++p;
    uint32_t n = ScanToCharacter(p, '"');
    SetItem(item, p, n);
    p += n;
    // With an unclosed quote the scan stops at the NUL; the test keeps p from stepping past it,
    // and the rest of the text becomes the item.
    if (*p) ++p;
    while (*p == '"') {  // a doubled quote stands for one
      ++p;
      AppendItem(item, "\"", 1);
      n = ScanToCharacter(p, '"');
      AppendItem(item, p, n);
      p += n;
      if (*p) ++p;
    }
    // Anything between the closing quote and the next comma is dropped.
    p += ScanToCharacter(p, ',');
    if (*p) ++p;
  } else {
    uint32_t n = ScanToCharacter(p, ',');
    SetItem(item, p, n);
    p += n;
    if (*p) ++p;
    item.RemoveTrailingWhiteSpace();
  }
  while (LStringIsWhiteSpace(*p)) ++p;
  pPosition = p;
}
