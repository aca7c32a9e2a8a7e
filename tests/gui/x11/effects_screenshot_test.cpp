// The effect panel's two editors, the selection map in each state and the
// watermark dialog in both modes, in the gallery.
#include <gtest/gtest.h>

#include <QImage>

#include "app/effectpanel.h"
#include "app/selectionmap.h"
#include "app/settings.h"
#include "app/options/watermarkdlg.h"
#include "base/gen/settings.h"
#include "gui/qt/screen.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "tests/gui/x11/gallery.h"

namespace gui_x11_effects_screenshot_test {

namespace {

// Puts the effect panel, the selection map and the watermark dialog on screen, shoots each for the
// gallery and checks that something was drawn. Host lends a window to the panel and the map, which
// are not dialogs themselves; Make must succeed before either is attached, and the destructor
// disposes of the window. What is drawn is steered through the user settings, so each test writes
// them before it builds its window and removes or resets them at the end.
class Host : public LDialog, public LInterWinMessageHandler {
 public:
  ~Host() override { LQtDisposeWindow(hwndDlg); }
  bool Make(int w, int h) {
    if (!CreateNonResizableModalWindow(w, h)) return false;
    SetThisProperty(this);
    InstallWindowEventHandler();
    InstallInterWinMessageHandler(*this);
    return true;
  }
  void EvInterWinMessage(int, long, long) override {}
};

// Hands the text back unchanged, so this callback puts no clock time into the picture.
class Notify : public LCaptionEffectSettingPanel2Notify {
 public:
  void EvCaptionEffectAutoText(LStringLongTemplate<char>& out, const char* text) override { out = text; }
};

// True once a sampled pixel differs from the top left one. Only every third pixel each way is
// looked at; a null or one-coloured image gives false.
bool Varied(QImage const& image) {
  if (image.isNull()) return false;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (image.pixel(x, y) != first) return true;
  return false;
}

// Counts pixels near the colour.
int CountNear(QImage const& image, int r, int g, int b) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      // Each channel may be off by up to 39: for 0, 100, 0 a green of 61 to 139 counts, with red
      // and blue below 40.
      if (std::abs(qRed(p) - r) < 40 && std::abs(qGreen(p) - g) < 40 && std::abs(qBlue(p) - b) < 40) ++n;
    }
  return n;
}

void ShootEffectPanel(bool caption, const char* name) {
  LUserSettingDeleteSection("VideoEffects");
  LUserSettingSetString("VideoEffects", "Text", "Rec %HH%:%MIN%");
  Notify notify;
  Host host;
  ASSERT_TRUE(host.Make(346, 640));
  EffectPanel panel(notify);
  ASSERT_TRUE(panel.Init(host));
  // Hiding first gives the toggle below a known start, with neither editor open.
  panel.HideEffect();
  if (caption)
    panel.ToggleCaptionEffect();
  else
    panel.ToggleColorEffect();
  panel.MovePixels(0, 0, 346, 640);
  host.ShowWindow(true);
  EXPECT_TRUE(Varied(GalleryShoot(host.hwndDlg, name)));
  panel.Destroy();
  LUserSettingDeleteSection("VideoEffects");
}

}  // namespace

TEST(EffectsX11, EffectPanelColor) { ShootEffectPanel(false, "EffectPanelColor"); }

TEST(EffectsX11, EffectPanelCaption) { ShootEffectPanel(true, "EffectPanelCaption"); }

TEST(EffectsX11, SelectionMapStates) {
  const LQtRect display{0, 0, 1920, 1080};
  const int depth = 24;
  // One pretend display of 1920 by 1080, so that the first case's rectangle covers it exactly
  // whatever the real screen is. The count of -1 at the end of the test undoes it.
  LQtSetFakeScreens(&display, &depth, 1, 0);
  struct Case {
    const char* name;
    int windowId, zoom;
    LRectangle rect;
    int r, g, b;  // the colour drawn
  } const cases[] = {
      {"SelectionMapFullScreen", 0, 100, {0, 0, 1920, 1080}, 0, 100, 0},
      {"SelectionMapWindow", 7, 100, {0, 0, 640, 360}, 0, 100, 0},
      {"SelectionMapRectangle", 0, 100, {400, 300, 1040, 660}, 0, 0, 150},
      {"SelectionMapZoomed", 0, 150, {400, 300, 1040, 660}, 150, 0, 0},
  };
  int x = 40;
  for (const Case& c : cases) {
    // Written before map.Init, so the map starts from this case's state. A window id other than 0
    // stands for a window capture; the zoom of 150 is what sets the last case apart from the one
    // before.
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", c.windowId);
    LUserSettingSet<int>("Settings", "Zoom", c.zoom);
    LSettings::SetScreenCaptureRectangle(c.rect);
    Host host;
    ASSERT_TRUE(host.Make(200, 120));
    host.AddPaintControl(5004);
    host.MoveControlPixels(5004, 30, 21, 139, 78);
    LPaintControlSelectionMap map;
    ASSERT_TRUE(map.Init(host, 5004));
    // Each case in a place of its own: no pixel left by the one before is read as this one's.
    host.MoveWindowPixels(x, 80);
    // Windows are 200 wide and go to x = 40, 300, 560 and 820, which leaves 60 pixels between
    // them.
    x += 260;
    host.ShowWindow(true);
    const QImage shot = GalleryShoot(host.hwndDlg, c.name);
    EXPECT_GT(CountNear(shot, c.r, c.g, c.b), 20) << c.name;
    map.DestroyPaintControl();
  }
  LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
  LUserSettingDeleteItem("Settings", "Zoom");
  LQtSetFakeScreens(nullptr, nullptr, -1, 0);
}

TEST(EffectsX11, WatermarkDialogBothModes) {
  for (const char* type : {"Percent", "Pixels"}) {
    LUserSettingDeleteSection("OverlayEffect");
    LUserSettingSet<bool>("OverlayEffect", "Enabled", true);
    LUserSettingSetString("OverlayEffect", "SourcePath", "/tmp/logo.png");
    LUserSettingSetString("OverlayEffect", "SettingsType", type);
    LWatermarkDlg dlg;
    ASSERT_TRUE(dlg.CreateFromLXA(LWatermarkDlg::kGenData));
    dlg.SetThisProperty(&dlg);
    // Called by hand, since the dialog is only created and shown here, not run modally.
    dlg.InitDialog();
    dlg.ShowWindow(true);
    // The second letter tells the modes apart: 'e' in "Percent", 'i' in "Pixels".
    const bool percent = type[1] == 'e';
    EXPECT_TRUE(Varied(GalleryShoot(dlg.hwndDlg, percent ? "LWatermarkDlgPercent" : "LWatermarkDlgPixels")));
    LQtDisposeWindow(dlg.hwndDlg);
  }
  LUserSettingDeleteSection("OverlayEffect");
}

}  // namespace gui_x11_effects_screenshot_test
