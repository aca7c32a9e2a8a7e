/*
 * Compares a video stage built on FFmpeg's scaler with the program's own pixel converters, and
 * checks the paths around it: bars that keep proportions, plain copying, bottom-up rows and
 * failures to build. Pictures are made in memory and served by a source that repeats one picture
 * at a fixed time. The stage wraps such a source and is read through a handle, and its output is
 * mostly brought to B8G8R8A8 before channels are compared. Several tests keep a plain pointer to
 * the stage beside the handle to look at its fields.
 */
#include "encode/swscalesource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "encode/ffmpeg/ffmpeg.h"
#include "image/convert.h"

namespace encode_swscalesource_test {

namespace {

LImageFormat Format(pixelformat_t pf, int w, int h, bool upsideDown = false) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  f.bUpsideDown = upsideDown;
  f.SetDefaultAlignment();
  return f;
}

// A smooth picture in B8G8R8A8: gradients that chroma subsampling barely changes.
void FillGradient(LImageBuffer& image) {
  for (int y = 0; y < image.imf.iHeight; ++y) {
    uint8_t* row = image.GetData() + static_cast<size_t>(y) * image.imf.nWidthBytes;
    for (int x = 0; x < image.imf.iWidth; ++x) {
      // The three colour channels stay between 40 and 200, away from both ends of the range, so
      // that converters that round differently do not run into clipping.
      row[4 * x + 0] = static_cast<uint8_t>(40 + x * 160 / image.imf.iWidth);
      row[4 * x + 1] = static_cast<uint8_t>(60 + y * 140 / image.imf.iHeight);
      row[4 * x + 2] = static_cast<uint8_t>(200 - (x + y) * 120 / (image.imf.iWidth + image.imf.iHeight));
      row[4 * x + 3] = 255;
    }
  }
}

// Hands out the same picture every time.
class PictureSource : public LVideoSourceBase {
 public:
  LImageBuffer picture;

  explicit PictureSource(LImageFormat const& f) {
    vf = LVideoFormat(f, 25.0, LAspectRatio());
    picture.AllocateNewBuffer(f);
  }
  bool ReadFrame(LProcessInterface&, LVideoFrame& frame, unsigned int) override {
    frame.SetFrame(picture.imf, 1234);
    LImageBufferCopy(frame.imb, picture);
    return true;
  }
  bool Seek(int) override { return true; }
  bool IsEnd() const override { return false; }
};

// A source of pf holding the gradient converted by the own converters.
PictureSource* MakeSource(pixelformat_t pf, int w, int h) {
  LImageBuffer bgra(Format(PF_B8G8R8A8, w, h));
  FillGradient(bgra);
  auto* s = new PictureSource(Format(pf, w, h));
  if (pf == PF_B8G8R8A8) LImageBufferCopy(s->picture, bgra);
  else LConvertPixelFormat(s->picture, bgra);
  return s;
}

LVideoFormat Wanted(pixelformat_t pf, int w, int h) { return LVideoFormat(Format(pf, w, h), 25.0, LAspectRatio()); }

void ToBGRA(LImageBuffer& out, LImageBuffer const& in) {
  out.AllocateNewBuffer(Format(PF_B8G8R8A8, in.imf.iWidth, in.imf.iHeight));
  if (in.imf.pf == PF_B8G8R8A8) LImageBufferCopy(out, in);
  else LConvertPixelFormat(out, in);
}

// Reads one channel: 0 blue, 1 green, 2 red, 3 alpha. The 4 bytes per pixel hold for B8G8R8A8, so
// images in other formats go through ToBGRA first.
uint8_t Byte(LImageBuffer const& bgra, int x, int y, int c) {
  return bgra.GetData()[static_cast<size_t>(y) * bgra.imf.nWidthBytes + 4 * x + c];
}

}  // namespace

// The same conversion by FFmpeg's scaler and by the own converters, compared
// in B8G8R8A8.
TEST(SwscaleSource, ConvertsLikeTheOwnConverters) {
  const pixelformat_t formats[] = {PF_B8G8R8A8, PF_B8G8R8, PF_B5G6R5, PF_B5G5R5X1, PF_R8G8B8A8,
                                   PF_YUYV422,  PF_YUV420P, PF_YUVJ420P};
  LProcessInterfaceVoid pi;
  for (pixelformat_t from : formats) {
    for (pixelformat_t to : formats) {
      if (from == to) continue;
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      // The stage works from this same source, so the handle still reaches the picture that the
      // own converter needs as input below.
      LVideoSource source(MakeSource(from, 64, 48));
      LSwscaleSource* stage = new LSwscaleSource(source, Wanted(to, 64, 48), true);
      LVideoSource handle(stage);
      ASSERT_FALSE(stage->Error());
      LVideoFrame frame;
      ASSERT_TRUE(handle.ReadFrame(pi, frame, 100));
      EXPECT_EQ(frame.iTime, 1234);
      ASSERT_EQ(frame.imb.imf.pf, to);

      LImageBuffer own(Format(to, 64, 48));
      LConvertPixelFormat(own, static_cast<PictureSource*>(source.Get())->picture);
      LImageBuffer a, b;
      ToBGRA(a, frame.imb);
      ToBGRA(b, own);
      long total = 0;
      int worst = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
          for (int c = 0; c < 3; ++c) {
            // c stops at 2: alpha is left out because formats such as PF_B8G8R8 have none.
            int d = std::abs(Byte(a, x, y, c) - Byte(b, x, y, c));
            total += d;
            worst = std::max(worst, d);
          }
      // 5-bit channels step by 8, and one side rounds where the other cuts;
      // chroma filtering differs a little.
      bool fiveBits = (from >= PF_B5G6R5 && from <= PF_B5G5R5X1) || (to >= PF_B5G6R5 && to <= PF_B5G5R5X1);
      // A single channel may be off by 12, more than the 8 of one 5-bit step; the limit on the
      // mean catches a smaller shift that runs through the whole picture.
      EXPECT_LE(worst, 12);
      EXPECT_LE(static_cast<double>(total) / (64 * 48 * 3), fiveBits ? 5.0 : 2.5);
    }
  }
}

TEST(SwscaleSource, KeepsProportionsWithBarsOrStretches) {
  LProcessInterfaceVoid pi;
  for (pixelformat_t pf : {PF_B8G8R8A8, PF_YUV420P}) {
    for (bool stretch : {false, true}) {
      SCOPED_TRACE(testing::Message() << pf << (stretch ? " stretched" : " with bars"));
      auto* white = new PictureSource(Format(pf, 640, 480));
      LImageBuffer bgra(Format(PF_B8G8R8A8, 640, 480));
      memset(bgra.GetData(), 255, bgra.imf.CalculateBufferSize());
      if (pf == PF_B8G8R8A8) LImageBufferCopy(white->picture, bgra);
      else LConvertPixelFormat(white->picture, bgra);
      LSwscaleSource* stage = new LSwscaleSource(LVideoSource(white), Wanted(pf, 1280, 720), stretch);
      LVideoSource handle(stage);
      ASSERT_FALSE(stage->Error());
      // 640 by 480 fits into 720 rows at a factor of 1.5, so it is 960 wide, and (1280 - 960) / 2
      // = 160 columns are left on both sides.
      EXPECT_EQ(stage->iScaledWidth, stretch ? 1280 : 960);
      EXPECT_EQ(stage->iScaledHeight, 720);
      LVideoFrame frame;
      ASSERT_TRUE(handle.ReadFrame(pi, frame, 100));
      LImageBuffer out;
      ToBGRA(out, frame.imb);
      ASSERT_EQ(out.imf.iWidth, 1280);
      for (int y : {0, 360, 719}) {
        // 159 and 160, 1119 and 1120 are the pixels on either side of the picture's edges, so a
        // shift by one column is noticed.
        for (int x : {0, 159, 160, 640, 1119, 1120, 1279}) {
          bool bar = !stretch && (x < 160 || x >= 1120);
          int blue = Byte(out, x, y, 0);
          if (bar) EXPECT_LE(blue, 3) << x << "," << y;
          else EXPECT_GE(blue, 250) << x << "," << y;
        }
      }
    }
  }
}

TEST(SwscaleSource, SameFormatIsCopied) {
  LProcessInterfaceVoid pi;
  LVideoSource source(MakeSource(PF_YUV420P, 32, 16));
  LSwscaleSource* stage = new LSwscaleSource(source, Wanted(PF_YUV420P, 32, 16), false);
  LVideoSource handle(stage);
  EXPECT_FALSE(stage->Error());
  // No scaler is created when size and format agree, and the frame must then equal the source byte
  // for byte.
  EXPECT_EQ(stage->pContext, nullptr);
  LVideoFrame frame;
  ASSERT_TRUE(handle.ReadFrame(pi, frame, 100));
  LImageBuffer const& in = static_cast<PictureSource*>(source.Get())->picture;
  EXPECT_EQ(memcmp(frame.imb.GetData(), in.GetData(), in.imf.CalculateBufferSize()), 0);
}

// Rows stored bottom-up must come out the same as the same picture stored top-down.
TEST(SwscaleSource, UpsideDownInputIsReadFromItsTopRow) {
  LProcessInterfaceVoid pi;
  auto* down = new PictureSource(Format(PF_B8G8R8, 16, 8, true));
  auto* up = new PictureSource(Format(PF_B8G8R8, 16, 8, false));
  // Row y gets the value 30 * y, from 0 to 210, so swapped rows cannot pass as equal. 48 is the 16
  // pixels of a row at 3 bytes.
  for (int y = 0; y < 8; ++y) {
    // Display row y of the upside-down picture is memory row 7 - y.
    memset(down->picture.GetData() + (7 - y) * down->picture.imf.nWidthBytes, 30 * y, 48);
    memset(up->picture.GetData() + y * up->picture.imf.nWidthBytes, 30 * y, 48);
  }
  LVideoSource a(new LSwscaleSource(LVideoSource(down), Wanted(PF_B8G8R8A8, 16, 8), true));
  LVideoSource b(new LSwscaleSource(LVideoSource(up), Wanted(PF_B8G8R8A8, 16, 8), true));
  LVideoFrame fa, fb;
  ASSERT_TRUE(a.ReadFrame(pi, fa, 100));
  ASSERT_TRUE(b.ReadFrame(pi, fb, 100));
  EXPECT_EQ(memcmp(fa.imb.GetData(), fb.imb.GetData(), fa.imb.imf.CalculateBufferSize()), 0);
  // Comparing the two outputs would miss a flip common to both, so the top and bottom rows are
  // also checked against their own values.
  EXPECT_NEAR(Byte(fa.imb, 3, 0, 1), 0, 1);
  EXPECT_NEAR(Byte(fa.imb, 3, 7, 1), 210, 1);
}

TEST(SwscaleSource, FailsWhenItCannotBeBuilt) {
  // No placing of a smaller picture for the layouts the clip processors lack.
  LSwscaleSource* rgba = new LSwscaleSource(LVideoSource(MakeSource(PF_B8G8R8A8, 64, 48)),
                                            Wanted(PF_R8G8B8A8, 128, 48), false);
  // 128 by 48 is wider in proportion than 64 by 48, so without stretching the picture would need
  // bars.
  LVideoSource h1(rgba);
  EXPECT_EQ(rgba->nErrorCode, LVIDEO_ERROR_FAILED);
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  EXPECT_FALSE(h1.ReadFrame(pi, frame, 10));

  LSwscaleSource* odd = new LSwscaleSource(LVideoSource(MakeSource(PF_B8G8R8A8, 64, 48)),
                                           Wanted(PF_I8, 128, 96), true);
  LVideoSource h2(odd);
  // Stretching is allowed here and no bars are needed, so the failure comes from PF_I8 as the
  // wanted format.
  EXPECT_EQ(odd->nErrorCode, LVIDEO_ERROR_FAILED);

  static const LFFMPEGLibraryNames none = {{"libavutil.so.0-not-here", "libswscale.so.6", "libavcodec.so.59",
                                            "libavformat.so.59", "libswresample.so.4"}};
  LFFMPEGManager missing(none);
  // The instance is global. The scope below ends the stage before the former manager comes back,
  // and that has to happen before missing is destroyed at the end of the test.
  LFFMPEGManager* old = LFFMPEGManager::ReplaceInstanceForTesting(&missing);
  {
    // Size and format both differ, which rules out the plain copy and makes the stage need the
    // libraries.
    LSwscaleSource* s = new LSwscaleSource(LVideoSource(MakeSource(PF_B8G8R8A8, 64, 48)),
                                           Wanted(PF_YUV420P, 32, 24), true);
    LVideoSource h3(s);
    EXPECT_EQ(s->nErrorCode, LVIDEO_ERROR_FAILED);
    EXPECT_FALSE(h3.ReadFrame(pi, frame, 10));
  }
  LFFMPEGManager::ReplaceInstanceForTesting(old);
}

}  // namespace encode_swscalesource_test
