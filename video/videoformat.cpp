/*
 * Does the arithmetic behind video formats: reduces and compares aspect ratios, prints formats as
 * text, fills and copies frames, and turns frame rates into durations, frame numbers and time
 * bases. The rate conversions are free functions without shared state. Text is written into the
 * caller's buffer, which must hold 260 bytes, and the same pointer is returned.
 */
#include "video/videoformat.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

uint32_t LAspectRatio::GCD(uint32_t a, uint32_t b) {
  while (b) {
    uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

void LAspectRatio::Simplify() {
  // Magnitudes, so a sign cannot turn into a huge unsigned term.
  uint32_t g = GCD(static_cast<uint32_t>(std::abs(static_cast<int64_t>(num))),
                   static_cast<uint32_t>(std::abs(static_cast<int64_t>(den))));
  // Two zero terms give g = 0, which cannot divide. INT32_MIN paired with 0 or itself gives
  // 2147483648, which the signed cast cannot hold. Such ratios stay unreduced.
  if (g == 0 || g > INT32_MAX) return;
  num /= static_cast<int32_t>(g);
  den /= static_cast<int32_t>(g);
}

bool LAspectRatio::operator==(const LAspectRatio& other) const {
  LAspectRatio a = *this;
  LAspectRatio b = other;
  a.Simplify();
  b.Simplify();
  return a.num == b.num && a.den == b.den;
}

char* LAspectRatio::GetName(char* buffer) const {
  if (IsSet()) snprintf(buffer, 260, "%i:%i", num, den);
  else buffer[0] = 0;
  return buffer;
}

char* LVideoFormat::GetAsString(char* buffer) const {
  const char* word;
  uint32_t code = static_cast<uint32_t>(pf);
  if (code <= 5) word = "RGB";
  else if (code == 6) word = "YUV";
  else if (code == 7) word = "IYUV";
  else word = "Unsupported";
  if (ar.IsSet()) {
    char name[260];
    snprintf(buffer, 260, "%d x %d [%s], %.2lf fps, %s", iWidth, iHeight, ar.GetName(name), fps, word);
  } else {
    snprintf(buffer, 260, "%d x %d, %.2lf fps, %s", iWidth, iHeight, fps, word);
  }
  return buffer;
}

void LVideoFrame::SetFrame(LImageFormat const& format, int32_t time) {
  imb.AllocateNewBuffer(format);
  iTime = time;
}

void LVideoFrame::Assign(LVideoFrame const& other) {
  if (&other == this) return;
  LImageFormat f = other.imb.imf;
  f.SetDefaultAlignment();
  imb.AllocateNewBuffer(f);
  LImageBufferCopy(imb, other.imb);
  iTime = other.iTime;
  iExtra = other.iExtra;
}

int LApplyAspectRatio(int width, int height, LAspectRatio const& ratio) {
  if (!ratio.IsSet()) return width;
  // The ratio's width for a zero width would be 0 * inf.
  if (width == 0) return 0;
  // Adding 3.5 before the mask rounds up to a multiple of 4: 480 lines at 16:9 give 853.33 + 3.5 =
  // 856.83, cut to 856.
  double x = width * ((static_cast<double>(ratio.num) * height) / (static_cast<double>(ratio.den) * width)) + 3.5;
  // The negated range test also catches NaN, which fails every comparison.
  if (!(x > INT32_MIN && x < INT32_MAX)) return 0;
  return static_cast<int>(x) & ~3;
}

double LGetVideoFrameDuration(double fps) {
  if (std::fabs(fps) <= DBL_EPSILON) return 0;
  return 1000.0 / fps;
}

int LGetVideoTimeStamp(int ms, double fps) {
  if (std::fabs(fps) <= DBL_EPSILON) fps = 30.0;
  // Whole milliseconds per frame: 29.97 fps gives 33.37, cut to 33, so 1000 ms falls in frame 30.
  double d = std::trunc(1000.0 / fps);
  // Above 1000 fps the whole-millisecond duration would be 0: count 1 ms frames.
  if (d == 0) return ms;
  if (!(std::fabs(d) < INT32_MAX)) return 0;
  return ms / static_cast<int>(d);
}

int64_t LConvertFPSto100ns(double fps) {
  if (std::fabs(fps) <= DBL_EPSILON) return 0;
  double x = 10000000.0 / fps + 0.5;
  if (!(std::fabs(x) < 9.2e18)) return 0;
  return static_cast<int64_t>(x);
}

LRational LConvertFPStoTimebase(double fps) {
  LRational r = LDoubleToRational(1.0 / fps, 1001000);
  // A denominator above 65535 is replaced by one from the rate cut to two decimals, such as
  // 29.97003 to 29.97.
  if (r.den > 65535) {
    double cut = std::trunc(fps * 100.0) / 100.0;
    r = LDoubleToRational(1.0 / cut, 1001000);
  }
  if (r.num == 0 || r.den == 0) r = LDoubleToRational(1.0 / 30.0, 1001000);
  return r;
}
