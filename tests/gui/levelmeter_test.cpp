// The level meter: its scale, ramp and bars painted into a picture, its
// tooltip, and the stretch a new level repaints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gui/widgets/levelmeter.h"
#include "gui/paintsurface.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "image/image.h"
#include "image/imagebuffer.h"
#include "sound/soundsample.h"
#include "tests/gui/gui_test_util.h"

namespace gui_levelmeter_test {

namespace {

using Levels = LDBMultiChannel<LdB<signed char> >;

Levels Make(std::initializer_list<int> dbs) {
  Levels l;
  l.nChannels = static_cast<uint8_t>(dbs.size());
  int i = 0;
  for (int d : dbs) l.db[i++] = LdB<signed char>(static_cast<signed char>(d));
  return l;
}

struct Picture {
  LImageBuffer buffer;
  Picture(int w, int h) {
    LImage::New(buffer, w, h, PF_B8G8R8A8);
    memset(buffer.GetData(), 0x55, static_cast<size_t>(Stride()) * static_cast<size_t>(h));
  }
  int Stride() const { return buffer.imf.nWidthBytes ? static_cast<int>(buffer.imf.nWidthBytes) : buffer.imf.iWidth * 4; }
  // Red, green, blue of a pixel.
  void At(int x, int y, int& r, int& g, int& b) const {
    const unsigned char* p = buffer.GetData() + y * Stride() + x * 4;
    b = p[0];
    g = p[1];
    r = p[2];
  }
  bool IsBlack(int x, int y) const {
    int r, g, b;
    At(x, y, r, g, b);
    return r == 0 && g == 0 && b == 0;
  }
};

void PaintInto(LDBDisplayHorizontal& meter, Picture& pic) {
  LImageBufferPainterDirect ctx(pic.buffer);
  ASSERT_TRUE(ctx.IsValid());
  meter.Paint(ctx);
}

class Dialog : public LDialog {
 public:
  ~Dialog() override {
    if (hwndDlg) LQtDisposeWindow(hwndDlg);
  }
  bool Make() {
    if (!CreateNonResizableModalWindow(600, 200)) return false;
    SetThisProperty(this);
    InstallWindowEventHandler();
    return true;
  }
};

}  // namespace

TEST(LevelMeter, ScaleAndRamp) {
  EXPECT_EQ(LDBDisplayBase::MapDBToPixel(LdB<signed char>(0), 300), 240);
  EXPECT_EQ(LDBDisplayBase::MapPixelToColour(240, 300), LGuiColorRef::FromRGB8(0, 0, 0));
  EXPECT_EQ(LDBDisplayBase::MapPixelToColour(241, 300), LGuiColorRef::FromRGB8(255, 20, 37));
  EXPECT_EQ(LDBDisplayBase::MapPixelToColour(0, 300), LGuiColorRef::FromRGB8(7, 103, 0));
  EXPECT_EQ(LDBDisplayBase::MapPixelToColour(120, 300), LGuiColorRef::FromRGB8(234, 255, 0));
  struct Step {
    int length, step;
  } const steps[] = {{140, 12}, {141, 6}, {300, 6}, {400, 6}, {401, 3}};
  for (const Step& s : steps) EXPECT_EQ(LDBDisplayBase::LabelStep(s.length), s.step) << s.length;
  struct Clamp {
    int db, pixel;
  } const clamps[] = {{-127, 0}, {-60, 0}, {-48, 0}, {-12, 180}, {12, 300}, {40, 300}};
  for (const Clamp& c : clamps)
    EXPECT_EQ(LDBDisplayBase::MapDBToPixel(LdB<signed char>(static_cast<signed char>(c.db)), 300), c.pixel) << c.db;
  // Meters of 2 pixels or less: no division by zero, every pixel has a colour.
  for (int length : {0, 1, 2, 3})
    for (int p = 0; p < length; ++p) (void)LDBDisplayBase::MapPixelToColour(p, length);
}

TEST(LevelMeter, BarsPaintedIntoAPicture) {
  struct Case {
    const char* name;
    int width, height;
    Levels levels;
    bool labels;
    // Rows expected coloured (not black) at x = 5, top to bottom.
    std::string rows;
  } const cases[] = {
      {"two channels on 9", 300, 9, Make({12, 12}), false, "ccccbcccc"},
      {"three channels on 9", 300, 9, Make({12, 12, 12}), false, "ccccccccc"},
      {"below -48 draws nothing", 300, 9, Make({-60}), false, "bbbbbbbbb"},
      {"labels above the bar", 300, 18, Make({0}), true, "?????????ccccccccc"},
      {"two pixels long", 2, 9, Make({12}), false, ""},
  };
  for (const Case& c : cases) {
    LDBDisplayHorizontal meter;
    meter.SetLabels(c.labels, false);
    meter.levels = c.levels;
    Picture pic(c.width, c.height);
    PaintInto(meter, pic);
    for (size_t y = 0; y < c.rows.size(); ++y) {
      if (c.rows[y] == '?') continue;
      EXPECT_EQ(pic.IsBlack(5, static_cast<int>(y)), c.rows[y] == 'b') << c.name << " row " << y;
    }
    if (c.width == 300 && !c.labels && c.levels.db[0].v == 12) {
      int r, g, b;
      pic.At(240, 0, r, g, b);
      EXPECT_TRUE(r == 0 && g == 0 && b == 0) << c.name;
      pic.At(241, 0, r, g, b);
      EXPECT_EQ(r, 255);
      EXPECT_EQ(g, 20);
    }
  }
  // The labels of a 300-pixel meter: every 6 dB from -42 to +12.
  LDBDisplayHorizontal meter;
  meter.SetLabels(true, false);
  Picture pic(300, 30);
  PaintInto(meter, pic);
  EXPECT_EQ(meter.dbLabelStep, 6);
  EXPECT_EQ(meter.dbToPixel.size(), 61u);
  EXPECT_EQ(meter.dbToPixel.back(), 299);
  EXPECT_EQ(meter.dbToPixel[48], 240);
}

// The scale's 0 dB is a quarter of full scale (-12 dBFS), so a full-scale
// tone reads +12 dB, the top of the meter.
TEST(LevelMeter, TonesOfKnownLevelsFromSixteenBitSamples) {
  struct Case {
    double dbfs;
    int db;   // the level measured
    int bar;  // pixels of the bar on a 300-pixel meter
  } const cases[] = {{0, 12, 299}, {-6, 6, 270}, {-20, -8, 200}};
  for (const Case& c : cases) {
    // A 1 kHz tone, 44.1 kHz stereo, both channels alike.
    const int frames = 2048;
    std::vector<LSF16> pcm(frames * 2);
    const double amplitude = std::min(32767.0, 32768.0 * std::pow(10.0, c.dbfs / 20.0));
    for (int i = 0; i < frames; ++i)
      pcm[i * 2].v = pcm[i * 2 + 1].v =
          static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
    std::vector<int> samples(pcm.size());
    ConvertSamplesIn<LSF16>(samples.data(), pcm.data(), static_cast<int>(pcm.size()));
    Levels levels = Make({-127, -127});
    for (unsigned char ch = 0; ch < 2; ++ch) levels.db[ch] = GetBufferPeakDBChan(ch, samples.data(), frames, 2);
    EXPECT_EQ(levels.db[0].v, c.db) << c.dbfs;
    EXPECT_EQ(levels.db[1].v, c.db) << c.dbfs;

    LDBDisplayHorizontal meter;
    meter.levels = levels;
    Picture pic(300, 9);
    PaintInto(meter, pic);
    EXPECT_FALSE(pic.IsBlack(c.bar - 1, 0)) << c.dbfs;
    EXPECT_TRUE(pic.IsBlack(c.bar, 0)) << c.dbfs;
  }
}

TEST(LevelMeter, DisabledGreyHoverTextsAndRepaintedStretch) {
  Dialog d;
  ASSERT_TRUE(d.Make());
  d.AddPaintControl(133);
  d.MoveControlPixels(133, 10, 10, 300, 30);
  LDBDisplayHorizontal meter;
  ASSERT_TRUE(meter.Init(d, 133));
  meter.SetLabels(true, false);
  d.ShowWindow(true);
  Pump();
  EXPECT_EQ(meter.GetMeterTop(), 15);
  EXPECT_EQ(meter.GetMeterWidth(), 15);

  // SetLevel asks for the stretch between the old and the new extremes only.
  struct Step {
    Levels level;
    uint32_t repaints;
    int x, w;
  } const steps[] = {
      {Make({-12, -24}), 1, 0, 181},
      {Make({-12, -24}), 1, 0, 181},  // equal: nothing
      {Make({-6, -24}), 2, 120, 91},
      {Make({-6, -30}), 3, 90, 121},
  };
  for (const Step& s : steps) {
    meter.SetLevel(s.level);
    EXPECT_EQ(meter.uRepaints, s.repaints);
    EXPECT_EQ(meter.rcRepaint[0], s.x);
    EXPECT_EQ(meter.rcRepaint[1], 15);
    EXPECT_EQ(meter.rcRepaint[2], s.w);
    EXPECT_EQ(meter.rcRepaint[3], 15);
  }

  // Hovering: the bar shows the mono level, the labels remove the tooltip.
  meter.levels = Make({-12, -40});
  meter.EvMouseHover(50, 20);
  char tip[260] = "";
  LWindow::GetToolText(d.FindControlHandle(133), tip);
  EXPECT_STREQ(tip, "Current level: -12dB");
  meter.EvMouseHover(50, 3);
  LWindow::GetToolText(d.FindControlHandle(133), tip);
  EXPECT_STREQ(tip, "");

  // Disabled: a grey bar area and no levels.
  d.EnableControl(133, false);
  meter.levels = Make({12, 12});
  Picture pic(300, 30);
  PaintInto(meter, pic);
  int r, g, b;
  for (int x : {5, 150, 290}) {
    pic.At(x, 20, r, g, b);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 128);
  }
  meter.Clear();
  EXPECT_EQ(meter.levels.db[0].v, -127);
  EXPECT_EQ(meter.levels.db[1].v, -127);
}

}  // namespace gui_levelmeter_test
