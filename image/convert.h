#pragma once
// Conversions between pixel formats. The destination is allocated by the caller
// with the wanted format and the source's size; mismatched pictures are left alone.
#include <cstdint>

#include "base/gen/guitypes.h"
#include "image/imagebuffer.h"
#include "image/pixelstructs.h"

typedef void (*LPFConvertFuncPtr)(LImageBuffer& dst, LImageBuffer const& src);
// Indexed by source code × 11 + destination code; null where no converter exists.
extern const LPFConvertFuncPtr LPFConvertFunc[11 * 11];

void LConvertPixelFormat(LImageBuffer& dst, LImageBuffer const& src);

template <class D, class S>
void ConvertPixels(D* dst, S const* src, unsigned long count);
template <class D, class S>
void LConvertPixelFormatRGB(LImageBuffer& dst, LImageBuffer const& src);
void ConvertPixelsRGB_To_RGBA(LPFB8G8R8A8* dst, LPFB8G8R8 const* src, unsigned long count);
void LConvertPixelFormatRGBtoRGBA(LImageBuffer& dst, LImageBuffer const& src);

// Clamp table shared with the deinterlacer: 1024 zeros, 0..255, 1024 times 255.
extern uint8_t ff_cropTbl[2304];
extern bool gbCropTableInit;
// Fills ff_cropTbl once; safe to call from several threads at once.
void InitCropTable();

// 10-bit YUV to RGB, full range. The terms already include their + 512.
struct LConvertYUVBase {
  static void YUVToRGB2(int rTerm, int gTerm, int bTerm, unsigned char Y, const uint8_t* crop, LPFB8G8R8& out,
                        int& y) {
    y = Y * 1024;
    out.red = crop[1024 + ((y + rTerm) >> 10)];
    out.green = crop[1024 + ((y + gTerm) >> 10)];
    out.blue = crop[1024 + ((y + bTerm) >> 10)];
  }
  static int RTerm(int, int v) { return 1436 * v + 512; }
  static int GTerm(int u, int v) { return -352 * u - 731 * v + 512; }
  static int BTerm(int u, int) { return 1815 * u + 512; }
};

// 10-bit YUV to RGB, video range.
struct LConvertYUVBaseCCIR {
  static void YUVToRGB2(int rTerm, int gTerm, int bTerm, unsigned char Y, const uint8_t* crop, LPFB8G8R8& out,
                        int& y) {
    y = (Y - 16) * 1192;
    out.red = crop[1024 + ((y + rTerm) >> 10)];
    out.green = crop[1024 + ((y + gTerm) >> 10)];
    out.blue = crop[1024 + ((y + bTerm) >> 10)];
  }
  static int RTerm(int, int v) { return 1634 * v + 512; }
  static int GTerm(int u, int v) { return -401 * u - 832 * v + 512; }
  static int BTerm(int u, int) { return 2066 * u + 512; }
};

// RGB to YUV, video range. Chroma from the sums of n = 1, 2 or 4 pixels, shift k = 10, 11 or 12.
struct LConvertRGBToYUV420PBase {
  static uint8_t Y(int r, int g, int b) { return static_cast<uint8_t>((263 * r + 516 * g + 100 * b + 16896) >> 10); }
  static uint8_t U(int rs, int gs, int bs, int k) {
    return static_cast<uint8_t>(((-152 * rs - 298 * gs + 450 * bs + (1 << (k - 1)) - 1) >> k) + 128);
  }
  static uint8_t V(int rs, int gs, int bs, int k) {
    return static_cast<uint8_t>(((450 * rs - 377 * gs - 73 * bs + (1 << (k - 1)) - 1) >> k) + 128);
  }
};

// RGB to YUV, full range.
struct LConvertRGBToYUVJ420PBase {
  static uint8_t Y(int r, int g, int b) { return static_cast<uint8_t>((306 * r + 601 * g + 117 * b + 512) >> 10); }
  static uint8_t U(int rs, int gs, int bs, int k) {
    return static_cast<uint8_t>(((-173 * rs - 339 * gs + 512 * bs + (1 << (k - 1)) - 1) >> k) + 128);
  }
  static uint8_t V(int rs, int gs, int bs, int k) {
    return static_cast<uint8_t>(((512 * rs - 429 * gs - 83 * bs + (1 << (k - 1)) - 1) >> k) + 128);
  }
};

template <class D, class Base>
void LConvertYUV420PTo(LImageBuffer& dst, LImageBuffer const& src);
void LConvertYUV420PToB8G8R8A8CCIR(LImageBuffer& dst, LImageBuffer const& src);
void LConvertYUVJ420PToB8G8R8A8(LImageBuffer& dst, LImageBuffer const& src);
template <class D>
void LConvertYUYV422To(LImageBuffer& dst, LImageBuffer const& src);
template <class Base>
void LConvertB8G8R8A8ToYUV420P(LImageBuffer& dst, LImageBuffer const& src);
void LConvertB8G8R8A8ToYUYV422(LImageBuffer& dst, LImageBuffer const& src);

void LConvertYUV420PToYUYV422(LImageBuffer& dst, LImageBuffer const& src);
void LConvertYUYV422ToYUV420P(LImageBuffer& dst, LImageBuffer const& src);
void LConvertYUVJ420PToYUV420P(LImageBuffer& dst, LImageBuffer const& src);
void LConvertYUV420PToYUVJ420P(LImageBuffer& dst, LImageBuffer const& src);
void LCreateBlankImage(LImageBuffer& image, LGuiColorAlpha colour);

// True when both pictures hold pixels of the expected formats and equal sizes, and
// every stride holds a row of the width, so a converter stays inside both pictures.
bool LConvertCheck(LImageBuffer const& dst, int dstPf, LImageBuffer const& src, int srcPf);
