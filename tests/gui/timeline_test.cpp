// The timeline's arithmetic: position text, pixels and positions, intervals,
// scrolling and the wheel's zoom. No window: the control's sizes are set.
#include <gtest/gtest.h>

#include <string>

#include "gui/widgets/timeline.h"

namespace gui_timeline_test {

namespace {

struct Recorder : LTimeLineNotify {
  int viewChanged = 0, scrolled = 0;
  void tlnViewRegionChanged(unsigned) override { ++viewChanged; }
  void tlnScrolled(unsigned) override { ++scrolled; }
};

// A timeline of the length, whole view, width pixels wide.
void Make(LVideoTimeLineControl& t, int length, int width, Recorder& r) {
  t.iWidth = width;
  t.iHeight = 22;
  t.EvSize();
  t.pNotify = &r;
  t.iViewEnd = 2147483647;
  t.SetEnd(length);
  t.SetViewRegion(0, length);
}

}  // namespace

TEST(TimeLine, PositionText) {
  const struct {
    int ms;
    bool withMs;
    char const* text;
  } cases[] = {
      {3723004, true, "1:02:03.004"}, {3723004, false, "1:02:03.0"}, {-1500, true, "-0:00:01.500"},
      {0, true, "0:00:00.000"},       {59999, false, "0:00:59.9"},   {2147483647, true, "596:31:23.647"},
      {-2147483647 - 1, true, "-596:31:23.648"},
  };
  for (auto const& c : cases) {
    char out[32];
    LVideoPositionToText(c.ms, out, c.withMs);
    EXPECT_STREQ(out, c.text) << c.ms;
  }
}

TEST(TimeLine, PixelsAndPositions) {
  Recorder r;
  LVideoTimeLineControl t;
  Make(t, 90000, 901, r);  // range 900: 100 ms a pixel
  const struct {
    int position, pixel;
  } cases[] = {{0, 0}, {100, 1}, {149, 1}, {150, 2}, {90000, 900}, {45000, 450}};
  for (auto const& c : cases) {
    EXPECT_EQ(t.GetPixelFromPosition(c.position), c.pixel) << c.position;
    EXPECT_EQ(t.GetPositionFromPixel(c.pixel), c.pixel * 100) << c.pixel;
  }
  EXPECT_DOUBLE_EQ(t.GetPixelFromPositionDouble(45000), 450.5);
  // A view starting later shifts both ways.
  t.SetViewRegion(10000, 19000);
  EXPECT_EQ(t.GetPixelFromPosition(10000), 0);
  EXPECT_EQ(t.GetPixelFromPosition(19000), 900);
  EXPECT_EQ(t.GetPositionFromPixel(450), 14500);
  EXPECT_EQ(t.GetPixelFromPosition(5000), -500);
  // No width: the view start.
  LVideoTimeLineControl narrow;
  Make(narrow, 1000, 1, r);
  EXPECT_EQ(narrow.GetPositionFromPixel(50), 0);
}

TEST(TimeLine, IntervalsByViewLength) {
  Recorder r;
  const struct {
    int length, major, minor;
  } cases[] = {{15, 1, 1},          {150, 10, 1},          {1500, 100, 10},          {15000, 1000, 100},
               {90000, 10000, 1000}, {600000, 60000, 10000}, {3600000, 600000, 60000}, {36000000, 3600000, 600000},
               {50000000, 21600000, 3600000}, {100000000, 43200000, 21600000}, {200000000, 86400000, 43200000}};
  for (auto const& c : cases) {
    LVideoTimeLineControl t;
    Make(t, c.length, 800, r);
    int major = 0, minor = 0;
    t.GetIntervals(major, minor);
    EXPECT_EQ(major, c.major) << c.length;
    EXPECT_EQ(minor, c.minor) << c.length;
  }
}

TEST(TimeLine, SetPositionScrollsMinimally) {
  Recorder r;
  LVideoTimeLineControl t;
  Make(t, 100000, 801, r);
  t.SetViewRegion(10000, 20000);
  t.SetPosition(20001, true);
  int a = 0, b = 0;
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 10001);
  EXPECT_EQ(b, 20001);
  EXPECT_EQ(r.scrolled, 1);
  t.SetPosition(5000, true);
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 5000);
  EXPECT_EQ(b, 15000);
  // Without scrolling the view stays; positions are clamped to the length.
  t.SetPosition(200000, false);
  EXPECT_EQ(t.GetPosition(), 100000);
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 5000);
  t.bMinimalScroll = false;
  t.SetPosition(16000, true);
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 16000);
  EXPECT_EQ(b, 26000);
}

TEST(TimeLine, WheelZoom) {
  Recorder r;
  LVideoTimeLineControl t;
  Make(t, 100000, 301, r);  // range 300: a step is half the distances
  EXPECT_TRUE(t.ZoomAbout(50000, 1));
  int a = 0, b = 0;
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 25000);
  EXPECT_EQ(b, 75000);
  EXPECT_TRUE(t.ZoomAbout(50000, -1));
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 12500);
  EXPECT_EQ(b, 87500);
  // Outside the view: nothing.
  t.SetViewRegion(0, 1000);
  EXPECT_FALSE(t.ZoomAbout(5000, 1));
  // Shorter than 9 ms becomes 9 ms about the anchor, then no further.
  t.SetViewRegion(100, 120);
  EXPECT_TRUE(t.ZoomAbout(110, 1));
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 105);
  EXPECT_EQ(b, 115);
  EXPECT_TRUE(t.ZoomAbout(110, 1));
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 105);
  EXPECT_EQ(b, 114);
  EXPECT_FALSE(t.ZoomAbout(110, 1));
  // Zoom Full shows the whole length.
  t.Zoom(LVideoTimeLineControl::kCmdZoomFull);
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 100000);
}

TEST(TimeLine, HorizontalWheelOverTenHours) {
  Recorder r;
  LVideoTimeLineControl t;
  const int tenHours = 36000000;
  Make(t, tenHours, 801, r);
  t.SetViewRegion(0, 18000000);
  // Five hours times a delta of 240 would overflow 32 bits.
  t.ScrollHorizontal(120);
  int a = 0, b = 0;
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 18000000);
  EXPECT_EQ(b, tenHours);
  t.ScrollHorizontal(240);  // past the end: pinned to the last view length
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 18000000);
  EXPECT_EQ(b, tenHours);
  t.ScrollHorizontal(-480);  // before the start: pinned to 0
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 18000000);
  t.ScrollHorizontal(60);
  t.GetViewRegion(a, b);
  EXPECT_EQ(a, 9000000);
  EXPECT_EQ(b, 27000000);
  EXPECT_EQ(r.viewChanged, 4);
}

}  // namespace gui_timeline_test
