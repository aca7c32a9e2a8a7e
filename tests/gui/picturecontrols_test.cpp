// Picture controls: stretching a picture over the control, resizing an image
// buffer to it, empty controls.
#include <gtest/gtest.h>

#include <cstring>

#include "gui/picturecontrols.h"
#include "gui/paintsurface.h"
#include "image/image.h"
#include "image/imagebuffer.h"

namespace {

struct Pixel {
  unsigned char b, g, r, a;
};

Pixel At(LImageBuffer const& picture, int x, int y) {
  const uint32_t stride = picture.imf.nWidthBytes ? picture.imf.nWidthBytes : picture.imf.iWidth * 4u;
  const unsigned char* p = picture.GetData() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
  return Pixel{p[0], p[1], p[2], p[3]};
}

// Left half red, right half blue, opaque.
void MakeHalves(LImageBuffer& picture, int w, int h) {
  LImage::New(picture, w, h, PF_B8G8R8A8);
  const uint32_t stride = picture.imf.nWidthBytes ? picture.imf.nWidthBytes : w * 4u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = picture.GetData() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
      p[0] = x < w / 2 ? 0 : 255;
      p[1] = 0;
      p[2] = x < w / 2 ? 255 : 0;
      p[3] = 255;
    }
}

void FillGreen(LImageBuffer& picture, int w, int h) {
  LImage::New(picture, w, h, PF_B8G8R8A8);
  const uint32_t stride = picture.imf.nWidthBytes ? picture.imf.nWidthBytes : w * 4u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = picture.GetData() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
      p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 255;
    }
}

bool IsRed(Pixel p) { return p.r > 200 && p.b < 50 && p.a == 255; }
bool IsBlue(Pixel p) { return p.b > 200 && p.r < 50 && p.a == 255; }
bool IsGreen(Pixel p) { return p.g == 255 && p.r == 0 && p.b == 0; }

// Paints the unbound control into a picture of the size.
template <class Control>
void PaintInto(Control& control, LImageBuffer& target, int w, int h) {
  FillGreen(target, w, h);
  LImageBufferPainterDirect ctx(target);
  control.Paint(ctx);
}

}  // namespace

TEST(BitmapControl, StretchedToTheControlOncePerSize) {
  LImageBuffer halves;
  MakeHalves(halves, 20, 10);
  LGuiJPG picture;
  ASSERT_TRUE(picture.SetFromImageBuffer(halves, true));
  LBitmapControl control;
  control.SetBitmap(picture);

  struct Case {
    int w, h;
    uint32_t stretches;  // counted from the start
  };
  const Case cases[] = {{20, 10, 0}, {40, 20, 1}, {40, 20, 1}, {60, 12, 2}, {20, 10, 2}, {60, 12, 2}, {40, 20, 3}};
  for (Case const& c : cases) {
    LImageBuffer target;
    PaintInto(control, target, c.w, c.h);
    EXPECT_TRUE(IsRed(At(target, 1, c.h / 2))) << c.w << "x" << c.h;
    EXPECT_TRUE(IsRed(At(target, c.w / 2 - 2, c.h - 1))) << c.w << "x" << c.h;
    EXPECT_TRUE(IsBlue(At(target, c.w / 2 + 1, 0))) << c.w << "x" << c.h;
    EXPECT_TRUE(IsBlue(At(target, c.w - 1, c.h - 1))) << c.w << "x" << c.h;
    EXPECT_EQ(control.nStretchCount, c.stretches) << c.w << "x" << c.h;
  }
  // A new picture makes the stretched one stale.
  control.SetBitmap(picture);
  EXPECT_EQ(control.iStretchedWidth, 0);
  LImageBuffer target;
  PaintInto(control, target, 40, 20);
  EXPECT_EQ(control.nStretchCount, 4u);
}

TEST(BitmapControl, TransparentPicturesShowWhatIsBehind) {
  LImageBuffer halves;
  MakeHalves(halves, 4, 4);
  // The right half fully transparent.
  for (int y = 0; y < 4; ++y)
    for (int x = 2; x < 4; ++x) std::memset(halves.GetData() + y * 16 + x * 4, 0, 4);
  LGuiJPG picture;
  ASSERT_TRUE(picture.SetFromImageBuffer(halves, false));
  LBitmapControlTransparent control;
  control.SetTransparent();
  control.SetBitmap(picture);
  LImageBuffer target;
  PaintInto(control, target, 8, 8);
  EXPECT_TRUE(IsRed(At(target, 1, 4)));
  // The area is cleared first: transparent black where the picture is clear.
  EXPECT_EQ(At(target, 7, 4).a, 0);
}

TEST(BitmapControl, EmptyControlsAndPicturesDrawNothingOfThePicture) {
  LImageBuffer halves;
  MakeHalves(halves, 20, 10);
  LGuiJPG picture;
  ASSERT_TRUE(picture.SetFromImageBuffer(halves, true));
  struct Case {
    const char* name;
    bool withPicture;
    float w, h;  // the area painted
    bool untouched;
  };
  const Case cases[] = {
      {"no width", true, 0, 10, true},
      {"no height", true, 10, 0, true},
      {"no picture", false, 10, 10, false},
  };
  for (Case const& c : cases) {
    LBitmapControl control;
    if (c.withPicture) control.SetBitmap(picture);
    LImageBuffer target;
    FillGreen(target, 10, 10);
    {
      LImageBufferPainterDirect ctx(target);
      ctx.width = c.w;
      ctx.height = c.h;
      control.Paint(ctx);
    }
    EXPECT_EQ(control.nStretchCount, 0u) << c.name;
    EXPECT_EQ(IsGreen(At(target, 5, 5)), c.untouched) << c.name;
    if (!c.untouched) {
      EXPECT_EQ(At(target, 5, 5).a, 0) << c.name;
    }
  }
}

TEST(ImageBufferControl, ResizedToTheControlAspectNotKept) {
  LImageBuffer halves;
  MakeHalves(halves, 640, 480);
  struct Case {
    int w, h;
  };
  const Case cases[] = {{320, 240}, {640, 480}, {320, 40}, {100, 300}};
  LImageBufferControl control;
  control.SetImageBuffer(halves);
  halves.Destroy();  // the control keeps its copy
  for (Case const& c : cases) {
    LImageBuffer target;
    PaintInto(control, target, c.w, c.h);
    EXPECT_TRUE(IsRed(At(target, 0, 0))) << c.w << "x" << c.h;
    EXPECT_TRUE(IsRed(At(target, c.w / 2 - 3, c.h - 1))) << c.w << "x" << c.h;
    EXPECT_TRUE(IsBlue(At(target, c.w / 2 + 3, 0))) << c.w << "x" << c.h;
    EXPECT_TRUE(IsBlue(At(target, c.w - 1, c.h - 1))) << c.w << "x" << c.h;
    if (c.w != 640) {
      EXPECT_EQ(control.iResizedWidth, c.w);
      EXPECT_EQ(control.iResizedHeight, c.h);
    }
  }
}

TEST(ImageBufferControl, EmptyControlsDrawNothingAndNoPictureClears) {
  LImageBufferControl none;
  LImageBuffer target;
  PaintInto(none, target, 10, 10);
  EXPECT_EQ(At(target, 5, 5).a, 0);

  LImageBuffer halves;
  MakeHalves(halves, 20, 10);
  LImageBufferControl control;
  control.SetImageBuffer(halves);
  FillGreen(target, 10, 10);
  {
    LImageBufferPainterDirect ctx(target);
    ctx.width = 0;
    control.Paint(ctx);
  }
  EXPECT_TRUE(IsGreen(At(target, 5, 5)));
  EXPECT_EQ(control.iResizedWidth, 0);
}
