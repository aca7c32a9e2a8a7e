// Picture controls: stretching a picture over the control, resizing an image
// buffer to it, empty controls.
#include <gtest/gtest.h>

#include <cstring>

#include "gui/widgets/picturecontrols.h"
#include "gui/paintsurface.h"
#include "image/image.h"
#include "image/imagebuffer.h"

#include <QApplication>
#include <QColorDialog>
#include <QSlider>
#include <QTimer>
#include <functional>

#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "tests/common/bounded_wait.h"

namespace gui_picturecontrols_test {

namespace {

// The members follow the order of the bytes in memory, blue first.
struct Pixel {
  unsigned char b, g, r, a;
};

Pixel At(LImageBuffer const& picture, int x, int y) {
  // Falls back to rows without padding when no row size is given. Offsets are computed as size_t,
  // so large pictures do not overflow an int.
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
      // The border lies at w / 2, rounded down, and that column is already blue: for a width of
      // 20, columns 0 to 9 are red and 10 to 19 blue.
      p[0] = x < w / 2 ? 0 : 255;
      p[1] = 0;
      p[2] = x < w / 2 ? 255 : 0;
      p[3] = 255;
    }
}

// Green occurs neither in the halves nor in a cleared area, so a pixel that is still green was not
// painted on.
void FillGreen(LImageBuffer& picture, int w, int h) {
  LImage::New(picture, w, h, PF_B8G8R8A8);
  const uint32_t stride = picture.imf.nWidthBytes ? picture.imf.nWidthBytes : w * 4u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = picture.GetData() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
      p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 255;
    }
}

// Stretching may blend colours near the border, so red and blue have some tolerance, but the pixel
// must be opaque. Green is tested exactly, as it stands for untouched.
bool IsRed(Pixel p) { return p.r > 200 && p.b < 50 && p.a == 255; }
bool IsBlue(Pixel p) { return p.b > 200 && p.r < 50 && p.a == 255; }
bool IsGreen(Pixel p) { return p.g == 255 && p.r == 0 && p.b == 0; }

// Paints the unbound control into a picture of the size.
template <class Control>
void PaintInto(Control& control, LImageBuffer& target, int w, int h) {
  // The target is made anew at the requested size, and the control takes its size from the
  // context, so no window is needed.
  FillGreen(target, w, h);
  LImageBufferPainterDirect ctx(target);
  control.Paint(ctx);
}

}  // namespace

// The control keeps one stretched copy and makes another only when the size changes. The picture's
// own size of 20 by 10 needs no stretching and leaves the copy alone, so 60 by 12 is still there
// after it and the count stays at 2. Going back to 40 by 20 costs a third stretch, as only the
// latest size is kept.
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
    // Sampled close to both sides of the middle: at a width of 40, column 18 must be red and
    // column 21 blue, so a picture stretched by the wrong factor is noticed.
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

// An area without width or height leaves the target as it was. A control without a picture still
// clears its area, so the green gives way to an alpha of 0. None of the cases may stretch
// anything.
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
      // The context's size is overridden after it has been built, so the target stays 10 by 10 and
      // a stray drawing would be seen in it.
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

// Shrinks a 4:3 picture to sizes of quite different shape, such as 320 by 40 and 100 by 300. The
// corners must have the picture's colours; if the aspect were kept, green or cleared bars would
// show there.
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
    // At 640 by 480 the picture already has the control's size, so the size of the resized copy is
    // not checked.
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
  // Nothing was resized either: a paint without width ends before that work.
  EXPECT_EQ(control.iResizedWidth, 0);
}

// ---- swatches and the colour dialog

namespace {

// A window with a view 101 of 40 by 30 for a control.
struct SwatchWindow {
  LWindow w;
  ControlRef pane = nullptr;
  SwatchWindow() {
    EXPECT_TRUE(w.CreateCarbonWindow(200, 120, kDocumentWindowClass, kWindowNoAttributes, 0));
    w.SetThisProperty(&w);
    // The view belongs to the window, which is taken down in the destructor; tests that bind a
    // control to ID 101 release it before that.
    pane = LQtCreateUserPane(w.hRootControl, LQtRect{10, 10, 40, 30});
    LWindow::_SetControlID(pane, 101);
  }
  ~SwatchWindow() {
    w.DestroyCommon();
    QApplication::processEvents();
  }
};

// Paints on a green target and returns the pixel in the middle. The context is given the control's
// real view, because the result also depends on that view being enabled, which a picture alone
// cannot tell.
template <class Control>
Pixel PaintCentre(Control& c) {
  LImageBuffer target;
  FillGreen(target, 40, 30);
  {
    LImageBufferPainterDirect ctx(target);
    ctx.view = c.hControl;
    c.Paint(ctx);
  }
  return At(target, 20, 15);
}

// Counts how often the picker reports a new colour.
struct Changes : LColorPickerControlObserver {
  int count = 0;
  void EvColorChanged(OpaqueControlRef*) override { ++count; }
};

// Has to be called before the modal window is opened, since opening blocks the caller: the timer
// fires inside the dialog's own event loop. The step returns false while the window is not yet the
// one it needs, and another try follows 30 ms later. The deadline is handed on from try to try, so
// it limits the whole wait and does not start again each time.
void WhenModal(const std::function<bool(QWidget*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  QTimer::singleShot(30, [step, until] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && step(w)) return;
    until.Check("the modal window never came up as the step needs");
    WhenModal(step, until);
  });
}

}  // namespace

TEST(ColorSwatch, PaintsItsColourOrTheBackgroundWhenDisabled) {
  SwatchWindow sw;
  LColorSwatch swatch(LGuiColorRef::FromRGB8(10, 20, 30));
  ASSERT_TRUE(swatch.Init(sw.w, 101));
  Pixel p = PaintCentre(swatch);
  EXPECT_EQ((std::vector<int>{p.r, p.g, p.b}), (std::vector<int>{10, 20, 30}));
  LQtSetControlEnabled(sw.pane, false);
  p = PaintCentre(swatch);
  const LGuiColorRef back = LGuiColorRef::GetSysControlBackgroundColor();
  // System colours have 16 bits per channel, so the upper byte is compared with the 8-bit pixel.
  EXPECT_EQ((std::vector<int>{p.r, p.g, p.b}), (std::vector<int>{back.red >> 8, back.green >> 8, back.blue >> 8}));
  // Pairs each setter with the field it must change. The value goes into the upper byte: 255 is
  // stored as 0xFF00 and 1 as 0x0100.
  struct Case {
    void (LColorSwatch::*set)(unsigned char);
    unsigned char value;
    uint16_t LGuiColor::*field;
    uint16_t stored;
  };
  const Case cases[] = {{&LColorSwatch::SetRed, 255, &LGuiColor::red, 0xFF00},
                        {&LColorSwatch::SetGreen, 1, &LGuiColor::green, 0x0100},
                        {&LColorSwatch::SetBlue, 0, &LGuiColor::blue, 0}};
  for (const Case& c : cases) {
    (swatch.*c.set)(c.value);
    EXPECT_EQ(swatch.colColor.*c.field, c.stored);
  }
  swatch.DestroyPaintControl();
}

TEST(ColorPickerControl, ClicksOpenThePickerAndOnlyAChoiceNotifies) {
  SwatchWindow sw;
  LColorPickerControl picker(LGuiColorRef::FromRGB8(1, 2, 3));
  ASSERT_TRUE(picker.Init(sw.w, 101));
  EXPECT_EQ(picker.pObserver, &picker);
  Changes changes;
  picker.pChangeObserver = &changes;
  struct Case {
    bool accept;
    LGuiColorRef after;
    int notified;
  };
  // The cancelled case comes first, while the colour and the count are still at their starting
  // values; the accepted one then changes both.
  const Case cases[] = {{false, LGuiColorRef::FromRGB8(1, 2, 3), 0}, {true, LGuiColorRef::FromRGB8(9, 8, 7), 1}};
  for (const Case& c : cases) {
    WhenModal([&](QWidget* w) {
      auto* d = qobject_cast<QColorDialog*>(w);
      if (!d) return false;
      // The new colour is chosen in both cases, so cancelling has a real change to throw away.
      d->setCurrentColor(QColor(9, 8, 7));
      if (c.accept)
        d->accept();
      else
        d->reject();
      return true;
    });
    // Returns only when the dialog has been closed by the step queued above, so the results can be
    // checked at once.
    picker.EvLButtonDown(5, 5);
    EXPECT_TRUE(LGuiColorRef(picker.colColor) == c.after);
    EXPECT_EQ(changes.count, c.notified);
  }
  // A disabled swatch opens nothing.
  LQtSetControlEnabled(sw.pane, false);
  // No step is queued this time, so the call has to return by itself; the count stays at the 1
  // from the accepted case.
  picker.EvLButtonDown(5, 5);
  EXPECT_EQ(changes.count, 1);
  picker.DestroyPaintControl();
}

// Moves the red slider to 200 and the blue one to 77 and leaves green at 20. The dialog's own
// colour becomes 200, 20, 77 in both cases, but the caller's variable takes it only after OK and
// keeps 10, 20, 30 after Cancel.
TEST(ColorPickerDialog, SlidersSetTheSwatchAndOnlyOkKeepsIt) {
  SwatchWindow sw;
  struct Case {
    bool ok;
    LGuiColorRef after;
  };
  const Case cases[] = {{true, LGuiColorRef::FromRGB8(200, 20, 77)}, {false, LGuiColorRef::FromRGB8(10, 20, 30)}};
  for (const Case& c : cases) {
    LGuiColor colour = LGuiColorRef::FromRGB8(10, 20, 30);
    std::string caption, red;
    LGuiColor inside{};
    WhenModal([&](QWidget*) {
      // The step needs the program's own dialog object and not the Qt widget, so it goes from the
      // front modal window to the object stored with it. Until that is the colour dialog, it asks
      // for another try.
      WindowRef front = LApplication::GetFrontMostModalWindow();
      LWindow* dialog = front ? LWindow::GetThisProperty(front) : nullptr;
      auto* picker = dynamic_cast<LGuiColorPickerDialog*>(dialog);
      if (!picker) return false;
      char text[260];
      picker->GetCaption(text, sizeof text);
      caption = text;
      // The user moves two sliders.
      dynamic_cast<QSlider*>(LQtAsControl(picker->FindControlHandle(103)))->setValue(200);
      dynamic_cast<QSlider*>(LQtAsControl(picker->FindControlHandle(109)))->setValue(77);
      // Text field 104 shows the value of slider 103 and has to follow it at once.
      picker->GetText(104, text, sizeof text);
      red = text;
      // Read before the command is sent, because the command ends the dialog.
      inside = picker->GetColor();
      picker->SendCommand(static_cast<int>(c.ok ? kLCommandOk : kLCommandCancel));
      return true;
    });
    EXPECT_EQ(LGuiOpenColorPickerDialog(sw.w, 50, 40, colour), c.ok);
    EXPECT_EQ(caption, "Color Picker");
    EXPECT_EQ(red, "200");
    EXPECT_TRUE(LGuiColorRef(inside) == LGuiColorRef::FromRGB8(200, 20, 77));
    EXPECT_TRUE(LGuiColorRef(colour) == c.after);
  }
}

}  // namespace gui_picturecontrols_test
