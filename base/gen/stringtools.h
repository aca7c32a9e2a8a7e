#pragma once
// String primitives and in-place clean-up functions on NUL-terminated texts.
// White space is every byte 1..32, formatting characters are bytes 1..31;
// bytes of 128 and above belong to no class, so UTF-8 text is never split.
#include <cstdint>

char* tstrcpy(char* dst, const char* src);
uint32_t tstrlen(const char* text);
uint32_t tstrlen(const wchar_t* text);
uint32_t tstrbytes(const char* text);
uint32_t lstrlen(const char* text);
uint32_t lstrlen(const wchar_t* text);
uint32_t lstrlen(const uint16_t* text);
uint32_t lstrlen(const char16_t* text);

int tstrcmp(const char* a, const char* b);
int tstricmp(const char* a, const char* b);
// 0 when text ends with ending, -1 when ending is longer than text.
int tstrcmpend(const char* text, const char* ending);

char* strupr(char* text);
char* strlwr(char* text);

// Hexadecimal value of the leading run of hex digits; wraps in 32 bits.
int32_t atoh(const char* text);

// Fills a 256-byte length-prefixed string (count byte, text, NUL).
void LCopyToStr(unsigned char* dst, const char* text);

char* LStringRemoveChar(char* text, char c);
void LStringRemoveLeadingWhiteSpace(char* text);
void LStringRemoveTrailingWhiteSpace(char* text);
void LStringTrimWhiteSpace(char* text);
void LStringRemoveLeadingFormatting(char* text);
void LStringRemoveTrailingFormatting(char* text);
void LStringTrimFormatting(char* text);
void LStringTrim(char* text);
void LStringCondenseWhiteSpace(char* text);

inline bool LStringIsWhiteSpace(char c) {
  return static_cast<unsigned char>(c) - 1u < 32u;
}
inline bool LStringIsFormatting(char c) {
  return static_cast<unsigned char>(c) - 1u < 31u;
}
