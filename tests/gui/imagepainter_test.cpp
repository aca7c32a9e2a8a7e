// Painters over off-screen pictures and window backgrounds: origin at the top
// left, colours kept in B, G, R, A order, refused targets left untouched,
// custom backgrounds painted once per size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstring>
#include <thread>
#include <vector>

#include "gui/imagepainter.h"
#include "gui/widgets/paintbackground.h"
#include "gui/qt/paint.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "image/image.h"
#include "image/imagebuffer.h"
#include "tests/gui/gui_test_util.h"

namespace gui_imagepainter_test {

namespace {

const LGuiColorRef kRed = LGuiColorRef::FromRGB8(255, 0, 0);
const LGuiColorRef kBlue = LGuiColorRef::FromRGB8(0, 0, 255);

// B, G, R, A of a pixel of the picture.
struct Bgra {
  // Ints rather than bytes, so that -1 can mark a failed read without matching a real channel
  // value of 0 to 255.
  int b, g, r, a;
  bool operator==(Bgra const& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};
// gtest prints both sides of a failed comparison through this operator; it is found because it
// stands in the same namespace as Bgra.
std::ostream& operator<<(std::ostream& os, Bgra const& p) {
  return os << "(b " << p.b << ", g " << p.g << ", r " << p.r << ", a " << p.a << ")";
}

Bgra PixelOf(LGuiImage const& image, int x, int y) {
  const unsigned char* data = nullptr;
  int32_t stride = 0;
  // A picture without readable pixels gives -1 in each channel, so the comparison in the test
  // fails and the null data pointer is not read.
  if (!LQtImageGetPixels(image.ref, data, stride)) return Bgra{-1, -1, -1, -1};
  // Rows are stride bytes apart and pixels four, so pixel (1, 2) begins at 2 * stride + 4. Neither
  // x nor y is checked against the size of the picture.
  const unsigned char* p = data + y * stride + x * 4;
  return Bgra{p[0], p[1], p[2], p[3]};
}

// Needs a valid buffer with four bytes a pixel, as nothing is checked here. The tests call it on
// PF_B8G8R8A8 buffers only.
Bgra PixelOf(LImageBuffer const& buffer, int x, int y) {
  const uint32_t stride = buffer.imf.nWidthBytes;
  const unsigned char* p = buffer.GetData() + y * stride + x * 4;
  return Bgra{p[0], p[1], p[2], p[3]};
}

TEST(ImagePainter, TopLeftPixelIsAtTheOrigin) {
  LGuiImage image;
  {
    // The painter has a block of its own, so that its destructor has run before the picture is
    // read. Flush is not called here.
    LImagePainter painter(image, 100, 50);
    ASSERT_TRUE(painter.IsValid());
    // A single pixel in the corner shows up a flipped picture: with the origin at the bottom left
    // it would land at (0, 49), which is checked below to be still transparent.
    LPaintSurface::FillRect(painter, kRed, 0, 0, 1, 1);
  }
  int w = 0, h = 0;
  ASSERT_TRUE(image.GetSize(w, h));
  EXPECT_EQ(100, w);
  EXPECT_EQ(50, h);
  EXPECT_EQ((Bgra{0, 0, 255, 255}), PixelOf(image, 0, 0));
  EXPECT_EQ((Bgra{0, 0, 0, 0}), PixelOf(image, 1, 0));
  EXPECT_EQ((Bgra{0, 0, 0, 0}), PixelOf(image, 0, 1));
  EXPECT_EQ((Bgra{0, 0, 0, 0}), PixelOf(image, 0, 49));
}

TEST(ImagePainter, FlushMakesThePictureAndPaintingGoesOn) {
  LGuiImage image;
  LImagePainter painter(image, 4, 4);
  LPaintSurface::FillRect(painter, kRed, 0, 0, 4, 4);
  painter.Flush();
  // Read while the painter is still in scope, so the picture has to be there after Flush and not
  // only after the destructor.
  EXPECT_EQ((Bgra{0, 0, 255, 255}), PixelOf(image, 3, 3));
  // Only the last pixel turns blue. That (2, 3) is still red after the second Flush shows that
  // painting goes on over the earlier contents instead of starting from an empty picture.
  LPaintSurface::FillRect(painter, kBlue, 3, 3, 1, 1);
  painter.Flush();
  EXPECT_EQ((Bgra{255, 0, 0, 255}), PixelOf(image, 3, 3));
  EXPECT_EQ((Bgra{0, 0, 255, 255}), PixelOf(image, 2, 3));
}

TEST(ImagePainter, RefusedSizesDrawNothingAndLeaveNoPicture) {
  // Zero and negative sides, one past kMaxSide each way, and 0x40000000 x 4, whose product is 2^32
  // and wraps to 0 in 32 bits, so a check of the area alone could let it through.
  struct Case {
    int w, h;
  } const cases[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -5}, {LImagePainter::kMaxSide + 1, 1},
                     {1, LImagePainter::kMaxSide + 1}, {0x40000000, 4}};
  for (Case const& c : cases) {
    LGuiImage image;
    { LImagePainter first(image, 2, 2); }
    // The image first gets a real 2 x 2 picture, so the refused painter is seen to empty it and
    // not just to leave an empty image as it was.
    ASSERT_FALSE(image.IsEmpty());
    {
      LImagePainter painter(image, c.w, c.h);
      EXPECT_FALSE(painter.IsValid()) << c.w << " x " << c.h;
      LPaintSurface::FillRect(painter, kRed, 0, 0, 1, 1);
    }
    EXPECT_TRUE(image.IsEmpty()) << c.w << " x " << c.h;
  }
}

// A picture buffer with every byte set to 0x40. A pixel that was not painted then differs from
// both red and blue, whose channels are 0 or 255.
struct Buffer {
  LImageBuffer buffer;
  Buffer(int w, int h, pixelformat_t pf) {
    LImage::New(buffer, w, h, pf);
    if (buffer.IsValid()) std::memset(buffer.GetData(), 0x40, buffer.imf.CalculateBufferSize());
  }
  // A copy of the bytes, taken before painting and compared afterwards. It reads the data without
  // a check, so the buffer must be valid; the caller asserts that first.
  std::vector<unsigned char> Bytes() const {
    const unsigned char* d = buffer.GetData();
    return std::vector<unsigned char>(d, d + buffer.imf.CalculateBufferSize());
  }
};

TEST(ImageBufferPainter, RedReadsBackAsRed) {
  Buffer b(8, 6, PF_B8G8R8A8);
  {
    LImageBufferPainter painter(b.buffer);
    ASSERT_TRUE(painter.IsValid());
    LPaintSurface::FillRect(painter, kRed, 2, 1, 1, 1);
  }
  EXPECT_EQ((Bgra{0, 0, 255, 255}), PixelOf(b.buffer, 2, 1));
  // The neighbour still holds its 0x40 bytes, so the painter gives back what the buffer held
  // before and not a cleared surface.
  EXPECT_EQ((Bgra{0x40, 0x40, 0x40, 0x40}), PixelOf(b.buffer, 3, 1));
}

TEST(ImageBufferPainter, WorksOnACopyUntilFlush) {
  Buffer b(4, 4, PF_B8G8R8A8);
  LImageBufferPainter painter(b.buffer);
  LPaintSurface::FillRect(painter, kBlue, 0, 0, 4, 4);
  EXPECT_EQ((Bgra{0x40, 0x40, 0x40, 0x40}), PixelOf(b.buffer, 0, 0));
  painter.Flush();
  EXPECT_EQ((Bgra{255, 0, 0, 255}), PixelOf(b.buffer, 0, 0));
}

TEST(ImageBufferPainters, TargetsNotInFormatZeroAreLeftUntouched) {
  const pixelformat_t formats[] = {PF_B8G8R8, PF_YUV420P};
  for (pixelformat_t pf : formats) {
    Buffer b(8, 6, pf);
    ASSERT_TRUE(b.buffer.IsValid());
    const std::vector<unsigned char> before = b.Bytes();
    {
      LImageBufferPainter painter(b.buffer);
      EXPECT_FALSE(painter.IsValid()) << pf;
      LPaintSurface::FillRect(painter, kRed, 0, 0, 8, 6);
      // Flush has to leave the buffer alone as well. Both painters are destroyed before the bytes
      // are compared, so a write from a destructor would also be noticed.
      painter.Flush();
    }
    {
      LImageBufferPainterDirect direct(b.buffer);
      EXPECT_FALSE(direct.IsValid()) << pf;
      LPaintSurface::FillRect(direct, kRed, 0, 0, 8, 6);
    }
    EXPECT_EQ(before, b.Bytes()) << pf;
  }
  LImageBuffer empty;
  LImageBufferPainter painter(empty);
  EXPECT_FALSE(painter.IsValid());
}

TEST(ImagePainters, PaintOnWorkerThreads) {
  std::vector<std::thread> workers;
  // Each thread writes its own int. With std::vector<bool> neighbouring elements share a byte, and
  // the writes would race.
  std::vector<int> ok(4, 0);
  // i is captured by value because the loop changes it while the threads run; ok is captured by
  // reference and outlives them, as they are joined below.
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([i, &ok] {
      LGuiImage image;
      {
        LImagePainter painter(image, 64, 32);
        LPaintSurface::FillRect(painter, kRed, 0, 0, 64, 32);
      }
      Buffer b(16, 16, PF_B8G8R8A8);
      {
        LImageBufferPainter painter(b.buffer);
        LPaintSurface::FillRect(painter, kBlue, 0, 0, 16, 16);
      }
      // The threads only note 1 or 0, and the expectation runs on the main thread. The last pixel
      // of each picture is read, which the fill reaches only if it covers the full size.
      ok[i] = PixelOf(image, 63, 31) == Bgra{0, 0, 255, 255} && PixelOf(b.buffer, 15, 15) == Bgra{255, 0, 0, 255};
    });
  // Joining comes before ok is read and before the vector goes: destroying a std::thread that is
  // still joinable ends the program.
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(std::vector<int>(4, 1), ok);
}

// ---- backgrounds

void Settle() {
  // Several rounds, since handling one event can post the next. Each round ends when no events are
  // left or after about 20 ms.
  for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QImage Grab(LWindow& w) {
  // grab renders the widget and its children into a pixmap instead of reading the screen, so other
  // windows on top do not matter.
  return LQtAsWindow(w.hwndDlg)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

struct Window {
  LWindow w;
  explicit Window(int width = 160, int height = 100) {
    EXPECT_TRUE(w.CreateCarbonWindow(width, height, kDocumentWindowClass, kWindowNoAttributes, 0));
    w.SetThisProperty(&w);
  }
  ~Window() {
    w.DestroyCommon();
    QApplication::processEvents();
  }
  void Show() {
    LQtShowWindow(w.hwndDlg, true);
    Settle();
  }
};

TEST(PaintBackground, StartsUnboundInPictureModeWithBlack) {
  LPaintBackground bg;
  EXPECT_EQ(nullptr, bg.pWindow);
  EXPECT_EQ(LPaintBackground::kModePicture, bg.iMode);
  EXPECT_TRUE(bg.colour == LGuiColorRef(0, 0, 0));
  EXPECT_EQ(255, bg.brush.colour.uAlpha);
  EXPECT_TRUE(bg.picture.IsEmpty());
  bg.Update();  // unbound: nothing happens
  EXPECT_TRUE(bg.picture.IsEmpty());
}

TEST(PaintBackground, SolidColourAndBrushFillTheRootUnderItsChildren) {
  Window win;
  // The pane covers x 10 to 40 and y 10 to 30. The points read below, (100, 60) and (0, 0), lie
  // outside it and show the background of the root.
  ControlRef pane = LQtCreateUserPane(win.w.hRootControl, LQtRect{10, 10, 30, 20});
  ASSERT_NE(nullptr, pane);
  LPaintBackground bg;
  ASSERT_TRUE(bg.PaintBackgroundInit(win.w));
  EXPECT_EQ(&win.w, bg.pWindow);
  EXPECT_EQ(160, bg.iWidth);
  EXPECT_EQ(100, bg.iHeight);
  bg.SetBackgroundSolidColor(LGuiColorRef::FromRGB8(0, 128, 0));
  EXPECT_EQ(LPaintBackground::kModeSolidColor, bg.iMode);
  win.Show();
  QImage shot = Grab(win.w);
  EXPECT_EQ(qRgb(0, 128, 0), shot.pixel(100, 60));
  EXPECT_EQ(qRgb(0, 128, 0), shot.pixel(0, 0));

  bg.SetBackgroundBrush(LGuiSolidBrush(LGuiColorAlpha(200, 10, 20, 255)));
  EXPECT_EQ(LPaintBackground::kModeBrush, bg.iMode);
  // The window is already showing, and no events are run before the next grab.
  bg.UpdateBackgroundNow();
  shot = Grab(win.w);
  EXPECT_EQ(qRgb(200, 10, 20), shot.pixel(100, 60));

  bg.PaintBackgroundDestroy(win.w);
  EXPECT_EQ(nullptr, bg.pWindow);
  LQtRedrawControl(win.w.hRootControl);
  Settle();
  // Once unbound, the background no longer paints. What shows instead is left open; it just must
  // not be the last brush colour.
  EXPECT_NE(qRgb(200, 10, 20), Grab(win.w).pixel(100, 60));
}

class CountingBackground : public LPaintBackgroundCustom {
 public:
  std::vector<std::pair<int, int>> sizes;
  void PaintBackground(LPaintContext& ctx) override {
    sizes.emplace_back(static_cast<int>(ctx.width), static_cast<int>(ctx.height));
    // Only a corner is painted, so the test can tell this square at (5, 5) from the solid colour
    // still visible around it at (50, 50).
    FillRect(ctx, kBlue, 0, 0, 10, 10);
  }
};

TEST(PaintBackgroundCustom, PaintsOncePerSizeAndBlitsOtherwise) {
  Window win;
  CountingBackground bg;
  bg.SetBackgroundSolidColor(LGuiColorRef::FromRGB8(255, 255, 0));
  ASSERT_TRUE(bg.PaintBackgroundInit(win.w));
  win.Show();
  // Showing may activate and size the window: each of those paints afresh.
  ASSERT_FALSE(bg.sizes.empty());
  EXPECT_EQ(std::make_pair(160, 100), bg.sizes.back());
  QImage shot = Grab(win.w);
  EXPECT_EQ(qRgb(0, 0, 255), shot.pixel(5, 5));
  EXPECT_EQ(qRgb(255, 255, 0), shot.pixel(50, 50));

  // Uncovered again without a new size: only copied.
  const size_t shown = bg.sizes.size();
  // The area includes the blue square, so painting it anew instead of copying it would add an
  // entry to sizes.
  LQtRedrawControlRect(win.w.hRootControl, LQtRect{0, 0, 40, 40});
  LQtRenderControlNow(win.w.hRootControl);
  Settle();
  EXPECT_EQ(shown, bg.sizes.size());

  const struct {
    int w, h;
  } sizes[] = {{200, 120}, {200, 120}, {90, 140}};
  // 200 x 120 differs from 160 x 100 and adds one paint, the second 200 x 120 adds none, and 90 x
  // 140 adds one more: shown + 2 after the loop.
  size_t expected = shown;
  int lastW = 160, lastH = 100;
  for (auto const& s : sizes) {
    LQtRect r;
    // The present position is read first and kept, so that the size is the only thing that
    // changes.
    ASSERT_TRUE(LQtGetWindowBounds(win.w.hwndDlg, kWindowContentRgn, r));
    LQtSetWindowBounds(win.w.hwndDlg, kWindowContentRgn, LQtRect{r.x, r.y, s.w, s.h});
    Settle();
    if (s.w != lastW || s.h != lastH) ++expected;
    lastW = s.w, lastH = s.h;
    EXPECT_EQ(expected, bg.sizes.size()) << s.w << " x " << s.h;
    EXPECT_EQ(std::make_pair(s.w, s.h), bg.sizes.back());
  }
  // Update paints afresh at the same size.
  bg.Update();
  // No events are run in between: Update has called PaintBackground by the time it returns.
  EXPECT_EQ(expected + 1, bg.sizes.size());
}

}  // namespace

}  // namespace gui_imagepainter_test
