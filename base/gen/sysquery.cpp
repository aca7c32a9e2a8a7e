/*
 * Reads the login name from the environment, turns a 32-bit code into text, and offers stateless
 * rounding and byte-swapping helpers.
 */
#include "base/gen/sysquery.h"

#include <cmath>
#include <cstdlib>

#include "base/gen/utf8cut.h"

void LGetUserName(char* dst) {
  const char* name = getenv("LOGNAME");
  if (!name || !*name) name = getenv("USER");
  if (!name) name = "";
  LStringCopyCut(dst, name, 260);
}

void LGetFourCharCode(uint32_t code, char* dst) {
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(code >> (24 - 8 * i));
    dst[i] = c ? c : ' ';
  }
  dst[4] = 0;
}

// -2.5 takes the ceil branch: ceil(-3.0) = -3, where floor(x + 0.5) would give -2.
float Round(float x) { return x >= 0 ? std::floor(x + 0.5f) : std::ceil(x - 0.5f); }
double Round(double x) { return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }

void LEndianReverse(uint64_t& value) { value = __builtin_bswap64(value); }
