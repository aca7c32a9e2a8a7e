#pragma once
#include <cstdint>
#include <cstring>

// Largest length <= maxBytes of text that does not end inside a UTF-8 sequence.
// Used wherever text is cut to a fixed size (260-byte names and the like).
inline uint32_t LUTF8CutLength(const char* text, uint32_t length, uint32_t maxBytes) {
  if (length <= maxBytes) return length;
  uint32_t n = maxBytes;
  // Step back over continuation bytes to the lead byte of the character at n.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Copies at most dstSize - 1 bytes of src into dst, cut at a character boundary,
// and terminates. Answers the number of bytes stored.
inline uint32_t LStringCopyCut(char* dst, const char* src, uint32_t dstSize) {
  if (dstSize == 0) return 0;
  uint32_t len = LUTF8CutLength(src, static_cast<uint32_t>(strnlen(src, dstSize)), dstSize - 1);
  memcpy(dst, src, len);
  dst[len] = 0;
  return len;
}
