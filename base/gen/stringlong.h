#pragma once
// Owned growable strings, the fixed 260-byte string, string lists and the
// three writers through which the formatter, escapers and encoders emit text.
#include <cstdint>
#include <cstring>

#include "base/gen/list.h"

// Ends the program: allocation failed or a size does not fit in 32 bits.
[[noreturn]] void LStringFatalSize();

template <class C> class LStringLongTemplate;

template <>
class LStringLongTemplate<char> {
 public:
  char* sz = nullptr;
  uint32_t length = 0;
  uint32_t size = 0;

  LStringLongTemplate() = default;
  explicit LStringLongTemplate(uint32_t n);
  LStringLongTemplate(const char* text);
  LStringLongTemplate(const LStringLongTemplate& other);
  ~LStringLongTemplate();

  LStringLongTemplate& operator=(const LStringLongTemplate& other);
  LStringLongTemplate& operator=(const char* text);

  // Takes over the other string's buffer and leaves it null.
  void Assign(LStringLongTemplate& other);
  void AssignSubString(const char* text, uint32_t start, uint32_t count);
  void Append(const LStringLongTemplate& other);
  void Append(const char* text);
  void GrowToSize(uint32_t n);
  uint32_t UpdateLength();

  const char* GetText() const { return sz ? sz : ""; }
  int CompareTo(const char* text) const;
  int CompareTo(const LStringLongTemplate& other) const;
  bool Equals(const LStringLongTemplate& other) const;

  void RemoveChar(char c);
  void RemoveLeadingSpaces();
  void RemoveTrailingSpaces();
  void RemoveLeadingWhiteSpace();
  void RemoveTrailingWhiteSpace();
  void TrimWhiteSpace();
  void ReplaceText(const char* search, const char* replacement);

  // Formatting front ends over tplprintf (stringformat.cpp).
  uint32_t sprintf(const char* format, ...);
  uint32_t tsprintfappend(const char* format, ...);

 private:
  void SetText(const char* text, uint32_t n);
};

template <>
class LStringLongTemplate<wchar_t> {
 public:
  wchar_t* sz = nullptr;
  uint32_t length = 0;
  uint32_t size = 0;

  LStringLongTemplate() = default;
  LStringLongTemplate(const LStringLongTemplate&) = delete;
  LStringLongTemplate& operator=(const LStringLongTemplate&) = delete;
  ~LStringLongTemplate();

  void GrowToSize(uint32_t n);
  uint32_t UpdateLength();
};

uint32_t sprintf(LStringLongTemplate<char>& s, const char* format, ...);
uint32_t tsprintfappend(LStringLongTemplate<char>& s, const char* format, ...);

template <class C> class LStringShortTemplate;

template <>
class LStringShortTemplate<char> {
 public:
  char sz[260];

  LStringShortTemplate() { sz[0] = 0; }
  int CompareTo(const char* text) const { return strcmp(sz, text); }
  // Cut silently at 259 bytes, never inside a UTF-8 character.
  uint32_t sprintf(const char* format, ...);
};

template <class C>
uint32_t sprintf(LStringShortTemplate<C>& s, const C* format, ...);
template <>
uint32_t sprintf<char>(LStringShortTemplate<char>& s, const char* format, ...);

template <class C> class LStringListTemplate;

template <>
class LStringListTemplate<char> {
 public:
  char** p;             // always null after the last string
  uint32_t nCount = 0;
  uint32_t nCapacity = 255;  // the array has nCapacity + 1 slots

  LStringListTemplate();
  LStringListTemplate(const LStringListTemplate&) = delete;
  LStringListTemplate& operator=(const LStringListTemplate&) = delete;
  ~LStringListTemplate();

  // Appends an empty string of n bytes for the caller to fill.
  char* Add(uint32_t n);
  // Appends a copy of at most 259 bytes of the text.
  char* Add(const char* text);
};

struct LStringListable : LListable<LStringListable> {
  char sz[260];

  explicit LStringListable(const char* text);
  LStringListable(const LStringListable& other);
  LStringListable& operator=(const LStringListable&) = delete;
};

// Order of LList<LStringListable>::Sort: byte order of the texts.
int LListElementCompare(const LStringListable& a, const LStringListable& b);

// Writers. None stores a terminator while writing; Terminate() does, once
// the operation is over.
template <class C> class LStringLongTemplateWriter;

template <>
class LStringLongTemplateWriter<char> {
 public:
  LStringLongTemplate<char>& str;

  // Writes anew: grows the string to at least 260 bytes and empties it.
  explicit LStringLongTemplateWriter(LStringLongTemplate<char>& s) : str(s) {
    s.GrowToSize(260);
    s.length = 0;
  }

  void AddCharacter(char c) {
    str.sz[str.length++] = c;
    if (str.length == str.size) GrowByFour();
  }
  void Add(const char* text) { AddCharacters(text, static_cast<uint32_t>(strlen(text))); }
  void AddCharacters(const char* text, uint32_t n);
  uint32_t GetLength() const { return str.length; }
  void Terminate() { str.sz[str.length] = 0; }

 protected:
  // Keeps the text, so output is appended.
  LStringLongTemplateWriter(LStringLongTemplate<char>& s, bool) : str(s) { s.GrowToSize(260); }

 private:
  void GrowByFour();
};

template <class C> class LStringLongTemplateAppender;

template <>
class LStringLongTemplateAppender<char> : public LStringLongTemplateWriter<char> {
 public:
  explicit LStringLongTemplateAppender(LStringLongTemplate<char>& s)
      : LStringLongTemplateWriter<char>(s, true) {}
};

template <class C> class LFixedLengthStringWriterTemplate;

template <>
class LFixedLengthStringWriterTemplate<char> {
 public:
  char* sz;
  uint32_t nPosition = 0;
  uint32_t nMaximum;
  bool bCut = false;

  LFixedLengthStringWriterTemplate(char* buffer, uint32_t bufferSize)
      : sz(bufferSize ? buffer : nullptr), nMaximum(bufferSize ? bufferSize - 1 : 0) {}

  void AddCharacter(char c) {
    if (nPosition < nMaximum) sz[nPosition++] = c;
    else Drop(c);
  }
  void Add(const char* text) { AddCharacters(text, static_cast<uint32_t>(strlen(text))); }
  void AddCharacters(const char* text, uint32_t n);
  uint32_t GetLength() const { return nPosition; }
  // Stores the NUL; after a cut, first takes back a partly written UTF-8
  // character.
  void Terminate();

 private:
  void Drop(char c);
};
