/*
 * Converts single sample values between the external formats and the internal scale, and zeroes
 * internal buffers. Each format has its own loop without state; a count of zero or less converts
 * nothing. On the way out the integer formats are clamped before they are narrowed, while float
 * keeps values beyond full scale. Out16 serves both 16-bit outputs and Round12 both 32-bit inputs,
 * so the byte orders give equal results.
 */
#include "sound/soundsample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Plain loops without branches per value: the compiler vectorises them.

template <>
void ConvertSamplesIn<LSF16>(int* d, LSF16 const* s, int n) {
  for (int i = 0; i < n; ++i) d[i] = s[i].v * 16;
}

template <>
void ConvertSamplesIn<LSFS8>(int* d, LSFS8 const* s, int n) {
  for (int i = 0; i < n; ++i) d[i] = s[i].v * 4096;
}

template <>
void ConvertSamplesIn<LSFU8>(int* d, LSFU8 const* s, int n) {
  // Silence is moved to zero before scaling: 0 becomes -524288 and 255 becomes 520192.
  for (int i = 0; i < n; ++i) d[i] = (s[i].v - 128) * 4096;
}

template <>
void ConvertSamplesIn<LSFF32>(int* d, LSFF32 const* s, int n) {
  for (int i = 0; i < n; ++i) {
    float v = s[i].v * 524288.0f;
    // Only NaN differs from itself. It has to go before the cast, where converting it would be
    // undefined.
    v = v == v ? v : 0.0f;
    // 2147483520 is the largest float below 2^31: converting more is undefined.
    v = std::min(std::max(v, -2147483648.0f), 2147483520.0f);
    d[i] = static_cast<int>(v);
  }
}

namespace {
// (x + 2048) >> 12 without the overflow of x + 2048 near the 32-bit limit.
inline int Round12(int32_t x) { return (x >> 12) + ((x >> 11) & 1); }

// Adding 8 rounds to the nearest step of 16. The upper limit is the last value that still fits:
// 524279 + 8 = 524287 gives 32767, while 524280 would give 32768 and wrap.
inline int16_t Out16(int x) { return static_cast<int16_t>((std::min(std::max(x, -524296), 524279) + 8) >> 4); }
}  // namespace

template <>
void ConvertSamplesIn<LSF32>(int* d, LSF32 const* s, int n) {
  for (int i = 0; i < n; ++i) d[i] = Round12(s[i].v);
}

template <>
void ConvertSamplesIn<LSFBE32>(int* d, LSFBE32 const* s, int n) {
  for (int i = 0; i < n; ++i) {
    // Widened to unsigned first, since a top byte of 128 or more would overflow a signed int when
    // shifted by 24.
    uint32_t u = (static_cast<uint32_t>(s[i].b[0]) << 24) | (static_cast<uint32_t>(s[i].b[1]) << 16) |
                 (static_cast<uint32_t>(s[i].b[2]) << 8) | s[i].b[3];
    d[i] = Round12(static_cast<int32_t>(u));
  }
}

template <>
void ConvertSamplesOut<LSF32>(LSF32* d, int const* s, int n) {
  // Held to +-2^19, where +2^19 would land one past INT32_MAX: take it one lower.
  for (int i = 0; i < n; ++i) {
    int x = std::min(std::max(s[i], -524288), 524288);
    // Shifting as unsigned keeps negative values defined. 524288 becomes 2^31, less one is
    // INT32_MAX.
    d[i].v = static_cast<int32_t>((static_cast<uint32_t>(x) << 12) - static_cast<uint32_t>(x == 524288));
  }
}

template <>
void ConvertSamplesOut<LSFF32>(LSFF32* d, int const* s, int n) {
  for (int i = 0; i < n; ++i) d[i].v = static_cast<float>(s[i]) * (1.0f / 524288.0f);
}

template <>
void ConvertSamplesOut<LSF16>(LSF16* d, int const* s, int n) {
  for (int i = 0; i < n; ++i) d[i].v = Out16(s[i]);
}

template <>
void ConvertSamplesOut<LSFU8>(LSFU8* d, int const* s, int n) {
  for (int i = 0; i < n; ++i) {
    // The limits allow for the rounding below: -526336 ends at 0 and 522239 at 255.
    int x = std::min(std::max(s[i], -526336), 522239);
    d[i].v = static_cast<uint8_t>(((x + 2048) >> 12) + 128);
  }
}

template <>
void ConvertSamplesOut<LSFBE24>(LSFBE24* d, int const* s, int n) {
  for (int i = 0; i < n; ++i) {
    // 524287 becomes 0x7FFFF0, so the lowest four bits of the output are zero.
    uint32_t v = static_cast<uint32_t>(std::min(std::max(s[i], -524288), 524287)) << 4;
    d[i].b[0] = static_cast<uint8_t>(v >> 16);
    d[i].b[1] = static_cast<uint8_t>(v >> 8);
    d[i].b[2] = static_cast<uint8_t>(v);
  }
}

template <>
void ConvertSamplesOut<LSFBE16>(LSFBE16* d, int const* s, int n) {
  for (int i = 0; i < n; ++i) {
    uint16_t v = static_cast<uint16_t>(Out16(s[i]));
    d[i].b[0] = static_cast<uint8_t>(v >> 8);
    d[i].b[1] = static_cast<uint8_t>(v);
  }
}

void ClearAudioBuffer(int* buffer, int count) {
  if (count < 1) return;
  memset(buffer, 0, static_cast<size_t>(count) * sizeof(int));
}

void ClearAudioBuffer(int* buffer, int frames, unsigned char channels) {
  // Multiplied in 64 bits, as 2^30 frames of 2 channels already exceed an int. A negative product
  // must return before the cast to size_t makes it huge.
  int64_t n = static_cast<int64_t>(frames) * channels;
  if (n < 1) return;
  memset(buffer, 0, static_cast<size_t>(n) * sizeof(int));
}
