#pragma once
// Allocation-light text splitting: copy up to a character, a set, a line end
// or white space; a searching cursor; a line-and-column locator; an iterator
// over comma-separated lists with quoted items.
//
// Functions answer the number of input bytes scanned. A char* destination is
// a 260-byte buffer that receives at most 259 bytes (cut at a UTF-8 character
// boundary) and a NUL; a string destination receives everything.
#include <cstdint>

#include "base/gen/stringlong.h"

uint32_t LParseGetToCharacter(const char* text, char c, char* dst);
uint32_t LParseGetToCharacter(const char* text, char c, LStringLongTemplate<char>& dst);
uint32_t LParseGetToCharacters(const char* text, const char* set, char* dst);
uint32_t LParseGetToCharacters(const char* text, const char* set, LStringLongTemplate<char>& dst);
uint32_t LParseGetToEndOfLine(const char* text, char* dst);
uint32_t LParseGetToEndOfLine(const char* text, LStringLongTemplate<char>& dst);
uint32_t LParseGetToWhiteSpace(const char* text, char* dst);
uint32_t LParseGetToWhiteSpace(const char* text, LStringLongTemplate<char>& dst);
// Index of the next word: past the bytes above 32, then the white space.
uint32_t LParseSkipToWhiteSpaceAndSkip(const char* text);
// Index of the next line; CR LF and LF CR count as one line end.
uint32_t LParseSkipPastEndOfLine(const char* text);

template <class C> class LStringParserTemplate;

// A cursor in a text the caller keeps alive. A failed search leaves the
// position at the text's NUL.
template <>
class LStringParserTemplate<char> {
 public:
  const char* pPosition;

  explicit LStringParserTemplate(const char* text) : pPosition(text ? text : "") {}

  bool SkipToStringAndSkip(const char* s);
  bool GetToString(const char* s, char* dst);
  bool GetToStringAndSkip(const char* s, char* dst);
  bool SkipToCharacter(const char* set);
  bool GetToCharacterAndSkip(char c, LStringLongTemplate<char>& dst);
  // Answers whether a line end was passed.
  bool GetToEndOfLineAndSkip(char* dst);
};

// 1-based line and 0-based column of the parser's position within text.
void LStringParserGetLineAndColumn(const char* text, const LStringParserTemplate<char>& parser,
                                   uint32_t& line, uint32_t& column);

template <class C> class LCommaSeparatedListIteratorTemplate;

// Items are trimmed; "..." items may hold commas, "" stands for a quote.
// Take items until bEnd is set.
template <>
class LCommaSeparatedListIteratorTemplate<char> : public LStringParserTemplate<char> {
 public:
  LStringLongTemplate<char> item;
  bool bEnd = false;

  explicit LCommaSeparatedListIteratorTemplate(const char* text);
  void Next();
};
