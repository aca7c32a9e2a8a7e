#pragma once
// Small queries used across the library.
#include <cstdint>

// $LOGNAME, else $USER (at most 259 bytes), else "".
void LGetUserName(char* dst);
// The four bytes, most significant first, 0 bytes as spaces; dst holds 5 bytes.
void LGetFourCharCode(uint32_t code, char* dst);
// Halves away from zero.
float Round(float x);
double Round(double x);
void LEndianReverse(uint64_t& value);
