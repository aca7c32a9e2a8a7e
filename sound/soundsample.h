#pragma once
// External sample formats and their conversions to and from the internal
// samples: signed 32-bit values whose full scale is +-2^19 (a 16-bit sample is
// the internal value divided by 16). Counts are single values, not frames.
//
// Values beyond full scale are legal inside the pipeline. The narrower output
// formats saturate them at full scale: a wrapped overshoot is a loud click.
#include <cstdint>

constexpr int32_t LSOUND_FULL_SCALE = 524288;  // 2^19
// The peak that primary sources declare: four times full scale.
constexpr int32_t LSOUND_PEAK_BOUND = 2097152;

struct LSF16 { int16_t v; };       // signed 16-bit, host order
struct LSFS8 { int8_t v; };        // signed 8-bit
struct LSFU8 { uint8_t v; };       // unsigned 8-bit, 128 is silence
struct LSFF32 { float v; };        // +-1.0 full scale
struct LSF32 { int32_t v; };       // host order, full scale +-2^31
struct LSFBE32 { uint8_t b[4]; };  // signed 32-bit big-endian
struct LSFBE24 { uint8_t b[3]; };  // signed 24-bit big-endian
struct LSFBE16 { uint8_t b[2]; };  // signed 16-bit big-endian
static_assert(sizeof(LSF16) == 2 && sizeof(LSFBE24) == 3 && sizeof(LSFBE32) == 4 && sizeof(LSFF32) == 4);

template <class T> void ConvertSamplesIn(int* destination, T const* source, int count);
template <class T> void ConvertSamplesOut(T* destination, int const* source, int count);

template <> void ConvertSamplesIn<LSF16>(int* destination, LSF16 const* source, int count);
template <> void ConvertSamplesIn<LSFS8>(int* destination, LSFS8 const* source, int count);
template <> void ConvertSamplesIn<LSFU8>(int* destination, LSFU8 const* source, int count);
// Truncated toward zero; NaN reads as silence, huge values as the 32-bit limits.
template <> void ConvertSamplesIn<LSFF32>(int* destination, LSFF32 const* source, int count);
// Rounded to nearest.
template <> void ConvertSamplesIn<LSF32>(int* destination, LSF32 const* source, int count);
template <> void ConvertSamplesIn<LSFBE32>(int* destination, LSFBE32 const* source, int count);

template <> void ConvertSamplesOut<LSF32>(LSF32* destination, int const* source, int count);
template <> void ConvertSamplesOut<LSFF32>(LSFF32* destination, int const* source, int count);
template <> void ConvertSamplesOut<LSF16>(LSF16* destination, int const* source, int count);
template <> void ConvertSamplesOut<LSFU8>(LSFU8* destination, int const* source, int count);
// x << 4 as 24 bits, no rounding.
template <> void ConvertSamplesOut<LSFBE24>(LSFBE24* destination, int const* source, int count);
template <> void ConvertSamplesOut<LSFBE16>(LSFBE16* destination, int const* source, int count);

void ClearAudioBuffer(int* buffer, int count);
void ClearAudioBuffer(int* buffer, int frames, unsigned char channels);
