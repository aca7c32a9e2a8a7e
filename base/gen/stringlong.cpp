/*
 * Keeps texts in malloc'd buffers and lets the formatting writers fill them. In a long string,
 * length counts the characters before the NUL and size those the buffer can hold; sz may be null
 * when there is no text. SetText and GrowToSize build the new buffer before they free the old one.
 * A failed allocation ends the program, so callers have no error to handle. The writers add
 * characters without a NUL, and the text is complete only after Terminate.
 */
#include "base/gen/stringlong.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "base/gen/stringtools.h"
#include "base/gen/utf8cut.h"

// Serves both a failed allocation and a size over 32 bits. It does not return, so callers go on
// without a check.
void LStringFatalSize() {
  fputs("out of memory (string)\n", stderr);
  abort();
}

namespace {
// n must be at least 1: malloc(0) may answer null, which would count as out of memory here.
char* NewBytes(uint64_t n) {
  if (n > UINT32_MAX) LStringFatalSize();
  char* p = static_cast<char*>(malloc(n));
  if (!p) LStringFatalSize();
  return p;
}

// Sizes are computed in 64 bits; one that does not fit ends the program.
uint32_t CheckedSize(uint64_t n) {
  if (n > UINT32_MAX) LStringFatalSize();
  return static_cast<uint32_t>(n);
}
}  // namespace

// ---- LStringLongTemplate<char>

LStringLongTemplate<char>::LStringLongTemplate(uint32_t n) {
  // n is the buffer size with the NUL, not a text length; 0 allocates nothing.
  if (!n) return;
  sz = NewBytes(n);
  sz[0] = 0;
  size = n;
}

LStringLongTemplate<char>::LStringLongTemplate(const char* text) {
  if (text) SetText(text, CheckedSize(strlen(text)));
}

LStringLongTemplate<char>::LStringLongTemplate(const LStringLongTemplate& other) {
  if (other.sz) SetText(other.sz, other.length);
}

LStringLongTemplate<char>::~LStringLongTemplate() { free(sz); }

// Replaces the text by n bytes of text; the old buffer goes only after the
// copy, so the text may be the string's own.
void LStringLongTemplate<char>::SetText(const char* text, uint32_t n) {
  char* p = NewBytes(uint64_t(n) + 1);
  memcpy(p, text, n);
  p[n] = 0;
  free(sz);
  sz = p;
  length = n;
  size = n + 1;
}

LStringLongTemplate<char>& LStringLongTemplate<char>::operator=(const LStringLongTemplate& other) {
  if (this == &other) return *this;
  if (!other.sz) {
    free(sz);
    sz = nullptr;
    length = size = 0;
  } else {
    SetText(other.sz, other.length);
  }
  return *this;
}

LStringLongTemplate<char>& LStringLongTemplate<char>::operator=(const char* text) {
  if (!text) {
    free(sz);
    sz = nullptr;
    length = size = 0;
  } else {
    SetText(text, CheckedSize(strlen(text)));
  }
  return *this;
}

// Takes over the buffer instead of copying it and leaves other empty. Without the self check the
// string would free the very text it is to keep.
void LStringLongTemplate<char>::Assign(LStringLongTemplate& other) {
  if (this == &other) return;
  free(sz);
  sz = other.sz;
  length = other.length;
  size = other.size;
  other.sz = nullptr;
  other.length = other.size = 0;
}

// Clamps to the text: "abcdef" from 2 with count 10 gives "cdef". A null text, a start at or past
// the end or a count of 0 leaves no buffer. The text may be the string's own, since SetText copies
// first.
void LStringLongTemplate<char>::AssignSubString(const char* text, uint32_t start, uint32_t count) {
  size_t len = text ? strlen(text) : 0;
  if (start < len && count) {
    size_t n = len - start;
    if (n > count) n = count;
    SetText(text + start, static_cast<uint32_t>(n));
  } else {
    free(sz);
    sz = nullptr;
    length = size = 0;
  }
}

void LStringLongTemplate<char>::Append(const LStringLongTemplate& other) {
  if (!other.length) return;
  uint32_t n = other.length;
  const char* src = other.sz;
  // Appending the string to itself: the source moves with the buffer.
  bool self = this == &other;
  // Grows to the exact size with no slack, so many small appends copy the text again and again;
  // the writers below grow in larger steps.
  GrowToSize(CheckedSize(uint64_t(length) + n + 1));
  if (self) src = sz;
  memcpy(sz + length, src, n);
  length += n;
  sz[length] = 0;
}

void LStringLongTemplate<char>::Append(const char* text) {
  if (!text) return;
  uint64_t n = strlen(text);
  uint32_t newSize = CheckedSize(uint64_t(length) + n + 1);
  // The text may lie inside the own buffer, which growing moves.
  bool inside = sz && text >= sz && text < sz + size;
  size_t offset = inside ? text - sz : 0;
  GrowToSize(newSize);
  if (inside) text = sz + offset;
  // For the string's own tail the source ends where the destination begins, so the two do not
  // overlap.
  memcpy(sz + length, text, n);
  length += static_cast<uint32_t>(n);
  sz[length] = 0;
}

// Does nothing when the buffer is large enough; otherwise pointers into the old buffer are dead
// afterwards.
void LStringLongTemplate<char>::GrowToSize(uint32_t n) {
  if (size >= n) return;
  char* p = NewBytes(n);
  if (length) memcpy(p, sz, length);
  p[length] = 0;
  free(sz);
  sz = p;
  size = n;
}

uint32_t LStringLongTemplate<char>::UpdateLength() {
  length = sz ? static_cast<uint32_t>(strlen(sz)) : 0;
  return length;
}

int LStringLongTemplate<char>::CompareTo(const char* text) const {
  return strcmp(GetText(), text ? text : "");
}

int LStringLongTemplate<char>::CompareTo(const LStringLongTemplate& other) const {
  return strcmp(GetText(), other.GetText());
}

bool LStringLongTemplate<char>::Equals(const LStringLongTemplate& other) const {
  return length == other.length && CompareTo(other) == 0;
}

void LStringLongTemplate<char>::RemoveChar(char c) {
  if (!sz) return;
  LStringRemoveChar(sz, c);
  // The helper edits the buffer without knowing about length, so it is counted again; size stays.
  UpdateLength();
}

void LStringLongTemplate<char>::RemoveLeadingSpaces() {
  if (!length) return;
  uint32_t i = 0;
  while (sz[i] == ' ') ++i;
  if (!i) return;
  // The + 1 moves the NUL too: with two spaces before "ab", i is 2 and 3 bytes move.
  memmove(sz, sz + i, length - i + 1);
  length -= i;
}

void LStringLongTemplate<char>::RemoveTrailingSpaces() {
  if (!length) return;
  while (length && sz[length - 1] == ' ') --length;
  sz[length] = 0;
}

void LStringLongTemplate<char>::RemoveLeadingWhiteSpace() {
  if (!length) return;
  LStringRemoveLeadingWhiteSpace(sz);
  UpdateLength();
}

void LStringLongTemplate<char>::RemoveTrailingWhiteSpace() {
  if (!length) return;
  LStringRemoveTrailingWhiteSpace(sz);
  UpdateLength();
}

void LStringLongTemplate<char>::TrimWhiteSpace() {
  RemoveLeadingWhiteSpace();
  RemoveTrailingWhiteSpace();
}

// Goes once from left to right and resumes after each replacement, so replacing "a" by "aa" ends.
// With X to "--", "aXbX" becomes "a--bX" with offset 3, then "a--b--". Each match allocates a new
// buffer and frees the old one, so search and replacement must not lie inside this string.
void LStringLongTemplate<char>::ReplaceText(const char* search, const char* replacement) {
  if (!sz || !search || !*search) return;
  if (!replacement) replacement = "";
  uint64_t ls = strlen(search), lr = strlen(replacement);
  uint32_t offset = 0;
  while (offset <= length) {
    const char* found = strstr(sz + offset, search);
    if (!found) break;
    uint32_t k = static_cast<uint32_t>(found - sz);
    uint64_t n = uint64_t(length) - ls + lr;
    char* p = NewBytes(n + 1);
    memcpy(p, sz, k);
    memcpy(p + k, replacement, lr);
    memcpy(p + k + lr, sz + k + ls, length - k - ls + 1);
    free(sz);
    sz = p;
    length = static_cast<uint32_t>(n);
    size = static_cast<uint32_t>(n + 1);
    offset = static_cast<uint32_t>(k + lr);
  }
}

// ---- LStringLongTemplate<wchar_t>

LStringLongTemplate<wchar_t>::~LStringLongTemplate() { free(sz); }

void LStringLongTemplate<wchar_t>::GrowToSize(uint32_t n) {
  if (size >= n) return;
  // n counts characters, not bytes; the byte count is worked out in 64 bits.
  wchar_t* p = static_cast<wchar_t*>(malloc(uint64_t(n) * sizeof(wchar_t)));
  if (!p) LStringFatalSize();
  if (length) memcpy(p, sz, length * sizeof(wchar_t));
  p[length] = 0;
  free(sz);
  sz = p;
  size = n;
}

uint32_t LStringLongTemplate<wchar_t>::UpdateLength() {
  length = sz ? static_cast<uint32_t>(wcslen(sz)) : 0;
  return length;
}

// ---- LStringListTemplate<char>

LStringListTemplate<char>::LStringListTemplate() {
  // The slot beyond nCapacity holds the null pointer that ends the array.
  p = static_cast<char**>(malloc((nCapacity + 1) * sizeof(char*)));
  if (!p) LStringFatalSize();
  p[0] = nullptr;
}

LStringListTemplate<char>::~LStringListTemplate() {
  for (uint32_t i = 0; i < nCount; ++i) free(p[i]);
  free(p);
}

// Hands out a buffer of n bytes, NUL included, for the caller to fill; the list frees it. A full
// list of 7 gets (7 + 1) * 8 = 64 slots, 63 of them for strings. Growing moves only the pointer
// array, so strings handed out before keep their address.
char* LStringListTemplate<char>::Add(uint32_t n) {
  if (nCount == nCapacity) {
    uint32_t slots = CheckedSize((uint64_t(nCount) + 1) * 8);
    char** np = static_cast<char**>(malloc(uint64_t(slots) * sizeof(char*)));
    if (!np) LStringFatalSize();
    memcpy(np, p, nCount * sizeof(char*));
    free(p);
    p = np;
    nCapacity = slots - 1;
  }
  char* s = NewBytes(n ? n : 1);
  s[0] = 0;
  p[nCount++] = s;
  p[nCount] = nullptr;
  return s;
}

char* LStringListTemplate<char>::Add(const char* text) {
  // Looking at up to 260 bytes shows whether the text exceeds the 259 that are kept.
  uint32_t n = LUTF8CutLength(text, static_cast<uint32_t>(strnlen(text, 260)), 259);
  char* s = Add(n + 1);
  memcpy(s, text, n);
  s[n] = 0;
  return s;
}

// ---- LStringListable

LStringListable::LStringListable(const char* text) { LStringCopyCut(sz, text ? text : "", sizeof sz); }

// The base is made anew rather than copied; only the text is taken over.
LStringListable::LStringListable(const LStringListable& other) : LListable<LStringListable>() {
  memcpy(sz, other.sz, sizeof sz);
}

// Compares by bytes, so "10" sorts before "9".
int LListElementCompare(const LStringListable& a, const LStringListable& b) {
  return strcmp(a.sz, b.sz);
}

// ---- Writers

void LStringLongTemplateWriter<char>::GrowByFour() {
  // Held at the 32-bit limit; 64 becomes 256. A size of 0 would stay 0 and end the program, so a
  // buffer must exist before this call.
  uint64_t n = uint64_t(str.size) * 4;
  if (n > UINT32_MAX) n = UINT32_MAX;
  if (n <= str.length) LStringFatalSize();
  str.GrowToSize(static_cast<uint32_t>(n));
}

void LStringLongTemplateWriter<char>::AddCharacters(const char* text, uint32_t n) {
  uint64_t need = uint64_t(str.length) + n;
  // Equality grows too, which keeps a byte for the NUL: length 10 plus 6 in a buffer of 16 grows
  // to 64.
  if (need >= str.size) {
    if (need >= UINT32_MAX) LStringFatalSize();
    uint64_t newSize = uint64_t(str.size ? str.size : 1) * 4;
    while (newSize <= need) newSize *= 2;
    if (newSize > UINT32_MAX) newSize = UINT32_MAX;
    str.GrowToSize(static_cast<uint32_t>(newSize));
  }
  memcpy(str.sz + str.length, text, n);
  str.length += n;
}

void LFixedLengthStringWriterTemplate<char>::Drop(char c) {
  // The first dropped byte goes where the NUL will be, so Terminate can see
  // whether the cut fell inside a character.
  if (!bCut && sz) sz[nMaximum] = c;
  bCut = true;
}

void LFixedLengthStringWriterTemplate<char>::AddCharacters(const char* text, uint32_t n) {
  if (!n) return;
  // Once the buffer is full, room is 0 and later text only reaches Drop, which ignores all but the
  // first dropped byte.
  uint32_t room = nMaximum - nPosition;
  if (n <= room) {
    memcpy(sz + nPosition, text, n);
    nPosition += n;
    return;
  }
  if (room) memcpy(sz + nPosition, text, room);
  nPosition += room;
  Drop(text[room]);
}

void LFixedLengthStringWriterTemplate<char>::Terminate() {
  if (!sz) return;
  // With the dropped byte the buffer holds nMaximum + 1 bytes, so a character across the limit
  // shows and can be left out whole.
  if (bCut) nPosition = LUTF8CutLength(sz, nMaximum + 1, nMaximum);
  sz[nPosition] = 0;
}
