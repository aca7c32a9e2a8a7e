/*
 * Tests the stage that blends a logo into passing video frames. A scripted source supplies copies
 * of one picture, the stage is opened over it, and a logo, rectangle and opacity are set on the
 * stage directly while frames are read through the handle. Checks cover blending, placing the
 * rectangle, switching off, conversion from YUV, row order, rejected logos and changes made from
 * another thread. Pixels are compared exactly, so the expected values include the one-step loss of
 * the stage's integer arithmetic.
 */
#include "video/watermark.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frame_pictures.h"
#include "stage_helpers.h"

namespace video_watermark_test {

using namespace stagetest;

namespace {

// One colour all over.
struct Solid {
  LImageBuffer b;
  Solid(int w, int h, LPixelColour c, pixelformat_t pf = PF_B8G8R8A8) {
    Paint(b, Format(pf, w, h), [c](int, int) { return c; });
  }
  // Lets a solid picture be passed wherever an image buffer is expected, as in the calls that set
  // the logo.
  operator LImageBuffer const&() const { return b; }
};

// A frame source over one picture, each read a fresh copy.
LVideoSource Source(LImageBuffer const& picture, int frames = 1) {
  std::vector<int> times;
  // The time stamps are 40 ms apart, one for each frame the source has to give.
  for (int i = 0; i < frames; ++i) times.push_back(i * 40);
  auto* s = new ScriptSource(picture, times);
  return LVideoSource(s);
}

LPixelColour Raw(LImageBuffer const& b, int x, int y) { return PixelAt(b, x, y); }

}  // namespace

TEST(Watermark, BlendsAsPremultipliedBytes) {
  // Colours are written blue, green, red, alpha. At opacity 0.5 the logo's weight is 127, and 127
  // × 255 >> 8 = 126. The frame's share loses a step in the same way: with a weight of 255, 100
  // becomes 99, even when the logo adds nothing.
  struct Case {
    const char* what;
    LPixelColour logo;
    float opacity;
    LPixelColour frame;
    LPixelColour expected;
  } cases[] = {
      // The stored colour is c × 255 >> 8: one step below c for the brighter values.
      {"opaque logo at opacity 1 replaces", {10, 20, 30, 255}, 1.0f, {200, 100, 50, 255}, {9, 19, 29, 255}},
      {"transparent logo darkens by a step", {10, 20, 30, 0}, 1.0f, {255, 255, 255, 255}, {254, 254, 254, 255}},
      {"half white over black", {255, 255, 255, 255}, 0.5f, {0, 0, 0, 255}, {126, 126, 126, 255}},
      {"opacity above 1 taken as 1", {255, 255, 255, 255}, 1.5f, {0, 0, 0, 255}, {254, 254, 254, 255}},
      {"opacity below 0 taken as 0", {255, 255, 255, 255}, -2.0f, {100, 100, 100, 255}, {99, 99, 99, 255}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    Solid frame(16, 8, c.frame);
    LVideoSource src(LWatermarkSource2::OpenSource(Source(frame)));
    // The handle owns the stage; this pointer is for the calls the general source interface does
    // not have, and is valid while src is.
    auto* wm = static_cast<LWatermarkSource2*>(src.Get());
    // The rectangle is left, top, right, bottom with the far edges outside, so it covers x 4 to 7
    // and y 3 to 4. The logo has that same size and needs no scaling.
    wm->Modify(Solid(4, 2, c.logo), LRectangle{4, 3, 8, 5}, c.opacity);
    LProcessInterfaceVoid pi;
    LVideoFrame out;
    ASSERT_TRUE(src.ReadFrame(pi, out, 100));
    EXPECT_EQ(Raw(out.imb, 5, 4), c.expected);
    EXPECT_EQ(Raw(out.imb, 3, 4), c.frame);  // outside the rectangle
    EXPECT_EQ(Raw(out.imb, 8, 4), c.frame);
  }
}

TEST(Watermark, RectangleIsMovedInsideTheFrame) {
  LVideoSource src(LWatermarkSource2::OpenSource(Source(Solid(640, 48, {0, 0, 0, 255}))));
  auto* wm = static_cast<LWatermarkSource2*>(src.Get());
  // The rectangle is 100 wide and passes the right edge by 60, so it is shifted to 540..640 with
  // its size kept. The one below is larger than the frame and is cut to the whole of it.
  wm->Modify(Solid(10, 10, {255, 255, 255, 255}), LRectangle{600, 10, 700, 20}, 1.0f);
  EXPECT_EQ(wm->rcTarget.left, 540);
  EXPECT_EQ(wm->rcTarget.right, 640);
  wm->Modify(Solid(10, 10, {255, 255, 255, 255}), LRectangle{-5, -3, 1000, 100}, 1.0f);
  EXPECT_EQ(wm->rcTarget.left, 0);
  EXPECT_EQ(wm->rcTarget.top, 0);
  EXPECT_EQ(wm->rcTarget.right, 640);
  EXPECT_EQ(wm->rcTarget.bottom, 48);
  // An empty rectangle or an invalid picture keeps what was there.
  wm->Modify(Solid(10, 10, {255, 255, 255, 255}), LRectangle{5, 5, 5, 9}, 1.0f);
  // Had either call been accepted, the right edge would be 5 or 9 instead of 640.
  wm->Modify(LImageBuffer(), LRectangle{1, 1, 9, 9}, 1.0f);
  EXPECT_EQ(wm->rcTarget.right, 640);
}

TEST(Watermark, FramesPassUnchangedBeforeModifyAndWhenDisabled) {
  Solid picture(8, 8, {40, 50, 60, 255});
  LVideoSource src(LWatermarkSource2::OpenSource(Source(picture, 2)));
  auto* wm = static_cast<LWatermarkSource2*>(src.Get());
  LProcessInterfaceVoid pi;
  LVideoFrame out;
  ASSERT_TRUE(src.ReadFrame(pi, out, 100));
  // An exact 40 shows that the blending was skipped: even a logo of no weight would have turned it
  // into 39.
  EXPECT_EQ(Raw(out.imb, 3, 3), (LPixelColour{40, 50, 60, 255}));
  wm->Modify(Solid(8, 8, {255, 255, 255, 255}), LRectangle{0, 0, 8, 8}, 1.0f);
  wm->Enable(false);
  ASSERT_TRUE(src.ReadFrame(pi, out, 100));
  EXPECT_EQ(Raw(out.imb, 3, 3), (LPixelColour{40, 50, 60, 255}));
}

TEST(Watermark, YUVSourceLeavesAsBGRAEvenWhenDisabled) {
  Solid yuv(16, 16, {0, 0, 0, 255}, PF_YUV420P);
  for (bool enabled : {true, false}) {
    LVideoSource src(LWatermarkSource2::OpenSource(Source(yuv)));
    auto* wm = static_cast<LWatermarkSource2*>(src.Get());
    // The output format is settled at opening, before a logo is set. Switching the watermark on or
    // off must not change it under a reader.
    EXPECT_EQ(wm->vf.pf, PF_B8G8R8A8);
    wm->Modify(Solid(4, 4, {255, 255, 255, 255}), LRectangle{8, 8, 12, 12}, 1.0f);
    wm->Enable(enabled);
    LProcessInterfaceVoid pi;
    LVideoFrame out;
    ASSERT_TRUE(src.ReadFrame(pi, out, 100));
    EXPECT_EQ(out.imb.imf.pf, PF_B8G8R8A8);
    // The point lies inside the rectangle from 8 to 12; 254 is white after the blend's loss of a
    // step.
    EXPECT_EQ(Raw(out.imb, 9, 9).red, enabled ? 254 : 0);
  }
}

TEST(Watermark, UpsideDownAndThreeByteFramesCountRowsInDisplayOrder) {
  for (pixelformat_t pf : {PF_B8G8R8A8, PF_B8G8R8}) {
    SCOPED_TRACE(pf);
    LImageBuffer frame;
    // The last argument asks for rows stored bottom first. If the stage counted rows in memory
    // order, the logo meant for rows 1 and 2 of the 10 would show up in rows 8 and 7.
    Paint(frame, Format(pf, 12, 10, true), [](int, int) { return LPixelColour{0, 0, 0, 255}; });
    LVideoSource src(LWatermarkSource2::OpenSource(Source(frame)));
    auto* wm = static_cast<LWatermarkSource2*>(src.Get());
    wm->Modify(Solid(3, 2, {0, 0, 255, 255}), LRectangle{2, 1, 5, 3}, 1.0f);
    LProcessInterfaceVoid pi;
    LVideoFrame out;
    ASSERT_TRUE(src.ReadFrame(pi, out, 100));
    ASSERT_TRUE(out.imb.imf.bUpsideDown);
    for (int y = 0; y < 10; ++y)
      for (int x = 1; x < 12; ++x) {
        // x starts at 1 and both ranges run past the logo, so its borders are checked as well as
        // its inside.
        const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
        EXPECT_EQ(Raw(out.imb, x, y).red, inside ? 254 : 0) << x << "," << y;
      }
  }
}

TEST(Watermark, ModifyWhileFramesFlowNeverTearsAFrame) {
  const int frames = 300;
  LVideoSource src(LWatermarkSource2::OpenSource(Source(Solid(64, 32, {0, 0, 0, 255}), frames)));
  auto* wm = static_cast<LWatermarkSource2*>(src.Get());
  // Set before the thread starts, so the first frame already has a logo in place.
  wm->Modify(Solid(20, 10, {0, 0, 255, 255}), LRectangle{10, 10, 30, 20}, 1.0f);
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; !done.load(); ++i) {
      const bool red = i % 2 == 0;
      wm->Modify(Solid(20, 10, red ? LPixelColour{0, 0, 255, 255} : LPixelColour{0, 255, 0, 255}),
                 LRectangle{10, 10, 30, 20}, 1.0f);
      // Switches the watermark off in one round of seven, so plain frames are mixed in with the
      // red and green ones.
      wm->Enable(i % 7 != 3);
    }
  });
  LProcessInterfaceVoid pi;
  LVideoFrame out;
  for (int f = 0; f < frames; ++f) {
    ASSERT_TRUE(src.ReadFrame(pi, out, 100));
    // Which state a frame shows depends on timing: red, green or the black picture. The rule
    // tested is that one frame shows a single state, so the samples are compared with its own
    // first pixel.
    const LPixelColour first = Raw(out.imb, 10, 10);
    for (int y = 10; y < 20; y += 3)
      for (int x = 10; x < 30; x += 3) ASSERT_EQ(Raw(out.imb, x, y), first);
  }
  // Ends the changer's loop; it has no other exit, so the join below would wait for good without
  // this.
  done = true;
  changer.join();
}

TEST(Watermark, PictureForAPerson) {
  LImageBuffer frame;
  Paint(frame, Format(PF_B8G8R8A8, 320, 180), [](int x, int y) {
    return LPixelColour(static_cast<uint8_t>(x * 255 / 320), static_cast<uint8_t>(y * 255 / 180), 90, 255);
  });
  // A logo: a white disc on transparency with a dark ring.
  LImageBuffer logo;
  Paint(logo, Format(PF_B8G8R8A8, 80, 80), [](int x, int y) {
    // Squared distances from the centre avoid a square root: the disc reaches 30 pixels, the ring
    // 38, and the rest of the 80 × 80 logo is transparent.
    const int dx = x - 40, dy = y - 40, d2 = dx * dx + dy * dy;
    if (d2 < 30 * 30) return LPixelColour{255, 255, 255, 255};
    if (d2 < 38 * 38) return LPixelColour{30, 30, 30, 255};
    return LPixelColour{0, 0, 0, 0};
  });
  LVideoSource src(LWatermarkSource2::OpenSource(Source(frame)));
  auto* wm = static_cast<LWatermarkSource2*>(src.Get());
  wm->Modify(logo, LRectangle{220, 20, 300, 100}, 0.7f);
  LProcessInterfaceVoid pi;
  LVideoFrame out;
  ASSERT_TRUE(src.ReadFrame(pi, out, 100));
  // The test checks that the picture was saved; how the blend looks is left to whoever opens it.
  EXPECT_TRUE(SaveScreenshot("watermark_logo_0.7", out.imb));
}

TEST(Watermark, PaletteLogoKeepsThePreviousWatermark) {
  Solid frame(16, 8, {0, 0, 0, 255});
  LVideoSource src(LWatermarkSource2::OpenSource(Source(frame)));
  auto* wm = static_cast<LWatermarkSource2*>(src.Get());
  wm->Modify(Solid(4, 2, {255, 255, 255, 255}), LRectangle{4, 3, 8, 5}, 1.0f);
  LImageBuffer palette(Format(PF_I8, 4, 4));
  memset(palette.GetData(), 9, palette.imf.CalculateBufferSize());
  // The logo's format is refused as a whole, so neither the picture nor the rectangle may change.
  wm->Modify(palette, LRectangle{0, 0, 4, 4}, 1.0f);
  EXPECT_EQ(wm->rcTarget.left, 4);
  LProcessInterfaceVoid pi;
  LVideoFrame out;
  ASSERT_TRUE(src.ReadFrame(pi, out, 100));
  EXPECT_EQ(Raw(out.imb, 5, 4), (LPixelColour{254, 254, 254, 255}));
  // This point lies in the refused rectangle and outside the kept one.
  EXPECT_EQ(Raw(out.imb, 1, 1), (LPixelColour{0, 0, 0, 255}));
}

}  // namespace video_watermark_test
