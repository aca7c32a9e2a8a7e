/*
 * Checks the video format value and the arithmetic around it: defaults and reset, the text for a
 * format, comparing and reducing aspect ratios, display width, and conversions between frame rate,
 * duration, time stamp and timebase. The tests share no state; they run tables or direct calls.
 * Much of the data sits at the edges, such as zero rates and ratios with a zero term.
 */
#include "video/videoformat.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace video_videoformat_test {

namespace {
LImageFormat Format(pixelformat_t pf, int w, int h) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  // Comes last because the row sizes depend on the pixel format and width set above.
  f.SetDefaultAlignment();
  return f;
}

std::string Text(LVideoFormat const& f) {
  char buf[260];
  // The text is copied into the returned string before buf goes out of scope.
  return f.GetAsString(buf);
}
}  // namespace

TEST(VideoFormat, InvalidFormatAndCopies) {
  LVideoFormat f;
  EXPECT_EQ(f.pf, PF_NONE);
  EXPECT_EQ(f.iWidth, 0);
  EXPECT_EQ(f.nWidthBytes, 0u);
  EXPECT_DOUBLE_EQ(f.fps, 30.0);
  EXPECT_FALSE(f.ar.IsSet());
  EXPECT_FALSE(f.IsValid());

  LVideoFormat g(Format(PF_YUV420P, 320, 240), 12.5, LAspectRatio(4, 3));
  LVideoFormat h = g;
  // Chroma planes of 4:2:0 are half as wide as the picture: 320 / 2 = 160 bytes.
  EXPECT_EQ(h.nWidthBytesPlanarU, 160u);
  EXPECT_DOUBLE_EQ(h.fps, 12.5);
  h.Invalidate();
  EXPECT_EQ(h.pf, PF_NONE);
  EXPECT_EQ(h.nWidthBytesPlanarU, 0u);
  // Invalidating goes back to the state of a new format, where the rate is 30 and not 0.
  EXPECT_DOUBLE_EQ(h.fps, 30.0);
  EXPECT_EQ(h.ar.num, 0);
}

TEST(VideoFormat, GetAsString) {
  // A ratio with a zero term, as in {0, 9}, is left out of the text, and 0.004 fps rounds to 0.00.
  struct Case {
    pixelformat_t pf;
    int w, h;
    double fps;
    LAspectRatio ar;
    const char* text;
  } cases[] = {
      {PF_NONE, 0, 0, 30.0, {}, "0 x 0, 30.00 fps, Unsupported"},
      {PF_B8G8R8A8, 640, 480, 25.0, {16, 9}, "640 x 480 [16:9], 25.00 fps, RGB"},
      {PF_R8G8B8A8, 1, 2, 29.97, {}, "1 x 2, 29.97 fps, RGB"},
      {PF_YUYV422, 720, 576, 25.0, {0, 9}, "720 x 576, 25.00 fps, YUV"},
      {PF_YUV420P, 1920, 1080, 59.94, {4, 3}, "1920 x 1080 [4:3], 59.94 fps, IYUV"},
      {PF_YUVJ420P, 8, 8, 1.0, {}, "8 x 8, 1.00 fps, Unsupported"},
      {PF_I8, 8, 8, 0.004, {}, "8 x 8, 0.00 fps, Unsupported"},
  };
  for (const Case& c : cases) {
    LVideoFormat f;
    f.pf = c.pf;
    f.iWidth = c.w;
    f.iHeight = c.h;
    f.fps = c.fps;
    f.ar = c.ar;
    EXPECT_EQ(Text(f), c.text);
  }
}

TEST(AspectRatio, ReducedComparisonAndNames) {
  EXPECT_TRUE(LAspectRatio(16, 9) == LAspectRatio(32, 18));
  EXPECT_TRUE(LAspectRatio(8, 6) == LAspectRatio(4, 3));
  EXPECT_TRUE(LAspectRatio(0, 0) == LAspectRatio(0, 0));
  EXPECT_FALSE(LAspectRatio(16, 9) == LAspectRatio(4, 3));
  EXPECT_FALSE(LAspectRatio(0, 0) == LAspectRatio(4, 3));

  LAspectRatio r(1440, 1080);
  // The divisor is 360, so 1440:1080 becomes 4:3. For 0:0 below the divisor is 0, and the ratio
  // has to stay as it is instead of being divided by it.
  r.Simplify();
  EXPECT_EQ(r.num, 4);
  EXPECT_EQ(r.den, 3);
  LAspectRatio z;
  z.Simplify();
  EXPECT_EQ(z.num, 0);
  EXPECT_EQ(LAspectRatio::GCD(0, 0), 0u);
  EXPECT_EQ(LAspectRatio::GCD(0, 9), 9u);

  char buf[260];
  EXPECT_STREQ(LAspectRatio(0, 9).GetName(buf), "");
  EXPECT_STREQ(LAspectRatio(9, 0).GetName(buf), "");
  EXPECT_STREQ(LAspectRatio(16, 9).GetName(buf), "16:9");
}

TEST(AspectRatio, ApplyAspectRatio) {
  // The width follows from the height: 576 × 16 / 9 = 1024. For 480 lines at 16:9 the exact width
  // is 853.3 and the expected 856 is a multiple of 8 above it. A ratio with a zero term keeps the
  // width given.
  struct Case {
    int width, height;
    LAspectRatio ar;
    int result;
  } cases[] = {
      {720, 576, {16, 9}, 1024},
      {720, 576, {0, 0}, 720},
      {720, 576, {16, 0}, 720},
      {1, 480, {4, 3}, 640},
      {640, 480, {16, 9}, 856},
      {720, 480, {3, 2}, 720},
      {0, 480, {4, 3}, 0},  // no width: no picture, rather than 0 x inf
      {0, 0, {4, 3}, 0},
      {0, 480, {0, 0}, 0},
      {100, INT_MAX, {1000, 1}, 0},  // beyond the integer range
  };
  for (const Case& c : cases)
    EXPECT_EQ(LApplyAspectRatio(c.width, c.height, c.ar), c.result) << c.width << " " << c.height;
}

TEST(VideoFormat, FrameRateArithmetic) {
  EXPECT_DOUBLE_EQ(LGetVideoFrameDuration(25.0), 40.0);
  EXPECT_DOUBLE_EQ(LGetVideoFrameDuration(0.0), 0.0);
  // The plain quotient would be 1e20 ms; so small a rate counts as no rate.
  EXPECT_DOUBLE_EQ(LGetVideoFrameDuration(1e-17), 0.0);

  EXPECT_EQ(LGetVideoTimeStamp(1000, 0.0), 30);  // 30 fps, 33 ms frames
  EXPECT_EQ(LGetVideoTimeStamp(1000, 25.0), 25);
  // 999 ms at 29.97 fps is 29.94 frames, so the result is rounded to nearest, not cut to 29.
  EXPECT_EQ(LGetVideoTimeStamp(999, 29.97), 30);
  EXPECT_EQ(LGetVideoTimeStamp(1000, 1000.0), 1000);
  EXPECT_EQ(LGetVideoTimeStamp(1000, 5000.0), 1000);  // no division by a 0 ms frame

  EXPECT_EQ(LConvertFPSto100ns(29.97), 333667);
  EXPECT_EQ(LConvertFPSto100ns(25.0), 400000);
  EXPECT_EQ(LConvertFPSto100ns(0.0), 0);

  // The timebase is the inverse of the rate, in lowest terms: 29.97 gives 100/2997, while
  // 30000/1001 keeps its exact 1001/30000. A rate of 0 falls back to 1/30.
  struct Case {
    double fps;
    int num, den;
  } cases[] = {{25.0, 1, 25}, {29.97, 100, 2997}, {30000.0 / 1001.0, 1001, 30000}, {0.0, 1, 30}, {1.0, 1, 1}};
  for (const Case& c : cases) {
    LRational r = LConvertFPStoTimebase(c.fps);
    EXPECT_EQ(r.num, c.num) << c.fps;
    EXPECT_EQ(r.den, c.den) << c.fps;
  }
}

}  // namespace video_videoformat_test
