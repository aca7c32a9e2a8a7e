/*
 * Checks how an overlay takes its alpha, alignment and margins from the "OverlayEffect" user
 * settings. Each test that stores values does so before constructing the overlay, then looks at
 * its fields or at the picture it draws on. The defaults test stores nothing and needs that
 * section to be empty.
 */
#include <gtest/gtest.h>

#include "base/gen/settings.h"
#include "image/overlay.h"
#include "tests/image/process_helpers.h"

namespace image_overlaysettings_test {

namespace {
TEST(OverlaySettings, DefaultsWhenNothingIsStored) {
  TestPicture ov(PF_B8G8R8, 2, 2);
  LImgProOverlay o(ov.buf);
  EXPECT_EQ(o.iAlpha, 255);
  EXPECT_EQ(o.iHorizontalAlign, 2);
  EXPECT_EQ(o.iVerticalAlign, 2);
  EXPECT_EQ(o.iMarginXPercent, 0);
  EXPECT_EQ(o.iMarginYPercent, 0);
  EXPECT_FALSE(o.bOverrideAlign);
  EXPECT_FALSE(o.bPremultiplied);
  EXPECT_FALSE(o.bExplicitX);
  EXPECT_FALSE(o.bExplicitY);
}

TEST(OverlaySettings, StoredValuesAreReadWithTheirBounds) {
  // Alpha is limited to 0..255, so 300 becomes 255 and -5 becomes 0. Alignments have only an upper
  // limit of 2, and margins pass through unchanged, even -3 and 200.
  struct Case {
    int alpha, h, v, mx, my;
    bool override_;
    int wantAlpha, wantH, wantV;
  } cases[] = {
      {300, 7, 1, 5, 10, true, 255, 2, 1},
      {-5, 0, 3, 0, 0, false, 0, 0, 2},
      {128, -1, -4, -3, 200, false, 128, -1, -4},  // below 0 stays as read
  };
  for (const Case& c : cases) {
    // Every case writes all six keys, so no value carries over from the case before.
    LUserSettingSet<int>("OverlayEffect", "Alpha", c.alpha);
    LUserSettingSet<int>("OverlayEffect", "HorizontalAlign", c.h);
    LUserSettingSet<int>("OverlayEffect", "VerticalAlign", c.v);
    LUserSettingSet<int>("OverlayEffect", "MarginXPercent", c.mx);
    LUserSettingSet<int>("OverlayEffect", "MarginYPercent", c.my);
    LUserSettingSet<bool>("OverlayEffect", "OverrideAlign", c.override_);
    TestPicture ov(PF_B8G8R8, 2, 2);
    LImgProOverlay o(ov.buf);
    EXPECT_EQ(o.iAlpha, c.wantAlpha) << c.alpha;
    EXPECT_EQ(o.iHorizontalAlign, c.wantH) << c.h;
    EXPECT_EQ(o.iVerticalAlign, c.wantV) << c.v;
    EXPECT_EQ(o.iMarginXPercent, c.mx);
    EXPECT_EQ(o.iMarginYPercent, c.my);
    EXPECT_EQ(o.bOverrideAlign, c.override_);
  }
}

// The stored placement decides where a newly made overlay draws.
TEST(OverlaySettings, StoredPlacementIsUsedForDrawing) {
  LUserSettingSet<int>("OverlayEffect", "Alpha", 255);
  LUserSettingSet<int>("OverlayEffect", "HorizontalAlign", 0);
  LUserSettingSet<int>("OverlayEffect", "VerticalAlign", 0);
  LUserSettingSet<int>("OverlayEffect", "MarginXPercent", 10);
  LUserSettingSet<int>("OverlayEffect", "MarginYPercent", 20);
  TestPicture bg(PF_B8G8R8, 20, 10), ov(PF_B8G8R8, 1, 1);
  ov.Set(0, 0, 0x123456u);
  LImgProOverlay o(ov.buf);
  LApplyImageProcess(bg.buf, o);
  // Margins are percentages of the background: 10% of 20 columns and 20% of 10 rows both give 2.
  EXPECT_EQ(o.iUsedX, 2);
  EXPECT_EQ(o.iUsedY, 2);
  EXPECT_EQ(bg.Get(2, 2), 0x123456u);
  // 0xEE is the byte TestPicture fills new pictures with, so this corner was not drawn on.
  EXPECT_EQ(bg.Get(19, 9), 0xEEEEEEu);
}
}  // namespace

}  // namespace image_overlaysettings_test
