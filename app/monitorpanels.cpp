/*
 * Builds the small windows embedded in a parent window: sound level, frame rate and recording
 * time; the time-lapse interval; and a black area for errors, messages or a recording picture.
 * InitDialog creates the controls, setters then keep a value and rewrite its text, and
 * LayoutControls places the controls by measuring texts. A change that needs a different width or
 * another set of controls therefore ends in RelayoutWindow. Clicks are passed to the parent as
 * numbered messages, 8 or 9 for the sound switch and 1 for Retry. What the panels show also
 * depends on user settings, which are read again each time controls are enabled.
 */
#include "app/monitorpanels.h"

#include <algorithm>
#include <cstdio>

#include "app/settings.h"
#include "base/gen/settings.h"
#include "gui/iconids.h"

namespace {

// The parent window's dialog font, as a base for the panels' fonts.
WindowRef FontSource(LWindow const* parent, WindowRef own) { return parent ? parent->hwndDlg : own; }

}  // namespace

// ---- MonitorPanel

MonitorPanel::MonitorPanel()
    : LEmbeddedWindow(false, false, false), brush(LGuiColorRef::GetSysWindowBackgroundColor()) {}

bool MonitorPanel::Init(LWindow& parent) {
  // The base window has to be set up before its background can be, so a failure there ends Init at
  // once.
  if (!LEmbeddedWindow::Init(parent)) return false;
  PaintBackgroundInit(*this);
  SetBackgroundBrush(brush);
  return true;
}

// ---- CaptureMonitorPanel

CaptureMonitorPanel::CaptureMonitorPanel() { bSound = LUserSettingGet<bool>("Settings", "CaptureSound", true); }

// Hours are neither padded nor wrapped, and a colon also stands before the milliseconds: 3723045
// ms gives "1:02:03:045".
void CaptureMonitorPanel::FormatRecordTime(char* out, unsigned long size, int ms) {
  const int hours = ms / 3600000;
  const int minutes = ms / 60000 % 60;
  const int seconds = ms / 1000 % 60;
  snprintf(out, size, "%d:%.2d:%.2d:%.3d", hours, minutes, seconds, ms % 1000);
}

// The drop count appears only once packets were lost: 30 and 0 give "30 fps", 30 and 12 give "30
// fps/12 drop". LayoutControls uses the same function to reserve the width.
void CaptureMonitorPanel::FormatFps(char* out, unsigned long size, unsigned fps, unsigned dropped) {
  if (dropped == 0) {
    snprintf(out, size, "%d fps", static_cast<int>(fps));
    return;
  }
  char a[64], b[64];
  snprintf(a, sizeof a, "%d fps", static_cast<int>(fps));
  snprintf(b, sizeof b, "%d drop", static_cast<int>(dropped));
  snprintf(out, size, "%s/%s", a, b);
}

void CaptureMonitorPanel::InitDialog() {
  font.CreateFromDialog(FontSource(pParent, hwndDlg), 0, false, false);
  AddCoolButtonIconOnly(kMonIdSound);
  SetButtonImageIcon(kMonIdSound, bSound ? kIconSoundOn : kIconSoundOff);
  AddPaintControl(kMonIdMeter);
  meter.SetLabels(true, false);
  meter.SetLabelFontSize(8);
  // The meter attaches to the paint control by its id, so the control is added first.
  meter.Init(*this, kMonIdMeter);
  // One line each: the texts never wrap in their 17-pixel rows.
  LStaticFlags right;
  right.iAlignment = 2;
  right.iTruncation = 2;
  LStaticFlags left;
  left.iTruncation = 2;
  AddStatic(kMonIdFps, "0 fps", right);
  AddStatic(kMonIdTime, "0:00:00.000", left);
  static const ToolListItem kTips[] = {
      {kMonIdSound, "Toggle the output sound in the recording"},
      {kMonIdMeter, "Current sound level"},
      {kMonIdFps, "Current frames per second rate / Total number of dropped packets"},
      {kMonIdTime, "Total recording time"},
  };
  AddTools(LToolTip(), kTips, sizeof kTips / sizeof kTips[0], nullptr, 0);
}

void CaptureMonitorPanel::SetRecordTime(int ms) {
  // Compares the number of full ten-hour spans, 36000000 ms each, before the old time is
  // overwritten. Going from 35999999 to 36000000 changes it from 0 to 1, and a reset to zero after
  // a long recording changes it back, so the label also shrinks again.
  const bool longer = ms / 36000000 != iRecordTimeMs / 36000000;
  // Stored before the relayout, because LayoutControls measures the label from this field.
  iRecordTimeMs = ms;
  char text[64];
  FormatRecordTime(text, sizeof text, ms);
  SetText(kMonIdTime, text);
  // Ten hours and more take more room.
  if (longer) RelayoutWindow();
}

// Rate and drop count share one label, so each setter keeps its own number and the whole text is
// built again from both.
void CaptureMonitorPanel::UpdateFpsText() {
  char text[128];
  FormatFps(text, sizeof text, uFps, uDropped);
  SetText(kMonIdFps, text);
}

void CaptureMonitorPanel::SetFPS(unsigned fps) {
  uFps = fps;
  UpdateFpsText();
}

void CaptureMonitorPanel::SetDropped(unsigned dropped) {
  uDropped = dropped;
  UpdateFpsText();
}

// Switches sound recording for the button and for scheduled tasks alike. The setting and the field
// are written before the parent is told, so a handler that reads either one finds the new state.
void CaptureMonitorPanel::SetSound(bool on) {
  LUserSettingSet<int>("Settings", "CaptureSound", on ? 1 : 0);
  bSound = on;
  SendParentInterWinMessage(on ? 8 : 9, 0, 0);
  // The relayout reaches EnableControls through LayoutControls, and that changes the button's icon
  // and the meter's state.
  RelayoutWindow();
}

void CaptureMonitorPanel::Command(int id, int) {
  if (id == kMonIdSound) SetSound(!bSound);
}

// Mouse click sounds count only in capture mode 0. With nothing stored, the microphone default of
// true makes the answer true.
bool CaptureMonitorPanel::AnyAudioSourceEnabled() {
  if (LUserSettingGet<bool>("Settings", "CaptureSoundFromMouseClicks", false) &&
      LUserSettingGet<int>("Settings", "CaptureMode", 0) == 0)
    return true;
  return LUserSettingGet<bool>("Settings", "CaptureSoundFromMic", true) ||
         LUserSettingGet<bool>("Settings", "CaptureSoundFromSpeakers", false);
}

void CaptureMonitorPanel::EnableControls() {
  const bool any = AnyAudioSourceEnabled();
  // Without a sound source the button is disabled but its icon still shows bSound, so the user's
  // choice stays visible. The meter needs both a source and sound switched on.
  EnableControl(kMonIdSound, any);
  SetButtonImageIcon(kMonIdSound, bSound ? kIconSoundOn : kIconSoundOff);
  EnableControl(kMonIdMeter, bSound && any);
}

void CaptureMonitorPanel::LayoutControls(int x, int y, int w, int h) {
  MoveControlPixels(kMonIdSound, x + 10, y + h / 2 - 19, 38, 38);
  // The button takes 10 to 48 pixels from the left, and the meter starts ten further on and ends
  // ten before the right edge: in a 300-pixel panel it runs from 58 to 290. It also keeps ten
  // pixels free below.
  MoveControlPixels(kMonIdMeter, x + 58, y + 20, w - 68, h - 30);
  // Sized on the shown form (a colon before the milliseconds), and wider for longer hours.
  char shown[64];
  FormatRecordTime(shown, sizeof shown, iRecordTimeMs);
  // The fixed sample keeps the label from changing width with each digit; the current time takes
  // over only when it is wider, as with "12:00:00:000".
  const int tw = std::max(MeasureTextWidth(kMonIdTime, "8:00:00:000"), MeasureTextWidth(kMonIdTime, shown));
  // Two pixels more: the label's own measure can round up.
  MoveControlPixels(kMonIdTime, x + 58, y + h / 2 - 24, tw + 2, 17);
  char widest[128];
  // Room is reserved for a six-digit drop count, so the right-aligned label keeps its place while
  // the count grows.
  FormatFps(widest, sizeof widest, 30, 999999);
  const int fw = MeasureTextWidth(kMonIdFps, widest) + 2;
  MoveControlPixels(kMonIdFps, x + w - fw - 10, y + h / 2 - 24, fw, 17);
  EnableControls();
}

// ---- TimelapseMonitorPanel

void TimelapseMonitorPanel::FormatInterval(char* out, unsigned long size, double seconds, int scaleMode) {
  const char* unit = "second(s)";
  double value = seconds;
  // Only the shown unit depends on scaleMode; the interval passed in is in seconds whatever the
  // mode.
  if (scaleMode == 2) {
    value = seconds / 3600;
    unit = "hour(s)";
  } else if (scaleMode == 1) {
    value = seconds / 60;
    unit = "minute(s)";
  }
  // The cast drops the fraction: 90 seconds shown in minutes is 1.5 and reads "every 1 minute(s)".
  snprintf(out, size, "Capturing one frame every %d %s", static_cast<int>(value), unit);
}

void TimelapseMonitorPanel::InitDialog() {
  boldFont.CreateFromDialog(FontSource(pParent, hwndDlg), 0, true, false);
  AddStatic(kMonIdTimelapseTitle, "Time-lapse mode");
  SetControlFont(kMonIdTimelapseTitle, boldFont);
  // Left empty here; EnableControls fills it from the settings.
  AddStatic(kMonIdTimelapseText, "");
}

// Each capture mode has its own output settings, so the interval and its unit are both taken from
// the mode in use now.
void TimelapseMonitorPanel::EnableControls() {
  const int mode = LUserSettingGet<int>("Settings", "CaptureMode", 0);
  const LVideoOutputSettings::tagEditOutput record = LSettings::GetOutputSettings(mode);
  char section[260] = "";
  LSettings::GetOutputSettingsKey(mode, section);
  char text[260];
  FormatInterval(text, sizeof text, record.dExposurerate, LUserSettingGet<int>(section, "ScaleMode", 1));
  SetText(kMonIdTimelapseText, text);
}

void TimelapseMonitorPanel::LayoutControls(int x, int y, int width, int) {
  // The full width inside a 10-pixel margin on each side.
  const int w = width - 20;
  const int h = MeasureTextHeight(kMonIdTimelapseTitle, "Time-lapse mode", w);
  MoveControlPixels(kMonIdTimelapseTitle, x + 10, y + 5, w, h);
  char text[260] = "";
  // The height is measured on the text the label holds, so a longer text set later by
  // EnableControls needs another layout to get its room.
  GetText(kMonIdTimelapseText, text, sizeof text);
  MoveControlPixels(kMonIdTimelapseText, x + 10, y + h + 10, w, MeasureTextHeight(kMonIdTimelapseText, text, w));
}

// ---- VideoErrorPanel

VideoErrorPanel::VideoErrorPanel()
    : LEmbeddedWindow(false, false, false),
      brush(LGuiColorRef::FromRGB8(0, 0, 0)),
      messageFont(18, false, false, false, nullptr, false),
      otherFont(18, false, false, false, nullptr, false),
      buttonFont(14, 400, 32, false, false, nullptr, false) {}

bool VideoErrorPanel::Init(LWindow& parent) {
  if (!LEmbeddedWindow::Init(parent)) return false;
  PaintBackgroundInit(*this);
  SetBackgroundBrush(brush);
  return true;
}

void VideoErrorPanel::InitDialog() {
  LStaticFlags centred;
  centred.iAlignment = 1;
  AddStatic(kErrIdText, "", centred);
  SetControlFont(kErrIdText, messageFont);
  AddButton(kErrIdRetry, "Retry");
  SetControlFont(kErrIdRetry, buttonFont);
  AddPaintControl(kErrIdPicture);
  picture.Init(*this, kErrIdPicture);
  // Both pictures are loaded once here, so ShowRecordingScreen only has to choose between them.
  pictureScreen.LoadFromResource(kPictureScreen);
  pictureDevice.LoadFromResource(kPictureDevice);
  ShowControl(kErrIdPicture, false);
}

// Shared by errors and messages. It undoes ShowRecordingScreen by hiding the picture, so text and
// picture are not shown together; a null text is shown as empty.
void VideoErrorPanel::ShowText(const char* text, LGuiColorRef const& colour, bool retry) {
  bRecordingPicture = false;
  SetStaticTextColor(kErrIdText, colour);
  SetText(kErrIdText, text ? text : "");
  ShowControl(kErrIdText, true);
  ShowControl(kErrIdRetry, retry);
  ShowControl(kErrIdPicture, false);
  RelayoutWindow();
}

void VideoErrorPanel::ShowError(const char* text) { ShowText(text, LGuiColorRef(0xFF00, 0, 0), true); }

void VideoErrorPanel::ShowMessage(const char* text) { ShowText(text, LGuiColorRef(0xFF00, 0xFF00, 0xFF00), false); }

// The counterpart of ShowText: text and Retry are hidden before the picture appears, since all
// three share the same area.
void VideoErrorPanel::ShowRecordingScreen(bool screen) {
  bRecordingPicture = true;
  bScreenPicture = screen;
  ShowControl(kErrIdText, false);
  ShowControl(kErrIdRetry, false);
  picture.SetBitmap(screen ? pictureScreen : pictureDevice);
  ShowControl(kErrIdPicture, true);
  RelayoutWindow();
}

void VideoErrorPanel::Command(int id, int) {
  if (id == kErrIdRetry) SendParentInterWinMessage(1, 0, 0);
}

void VideoErrorPanel::LayoutControls(int x, int y, int w, int h) {
  char text[1024] = "";
  GetText(kErrIdText, text, sizeof text);
  const int t = MeasureTextHeight(kErrIdText, text, w);
  // The text ends at the middle of the panel, with Retry 20 pixels below it. With h 400 and a text
  // 40 high, the text starts at 160 and the button at 220. A text taller than half the panel
  // starts at the top instead.
  const int top = h / 2 - t;
  const int ty = top < 1 ? 0 : std::min(top, h / 2);
  MoveControlPixels(kErrIdText, x, y + ty, w, t);
  MoveControlPixels(kErrIdRetry, x + (w - 160) / 2, y + ty + t + 20, 160, 20);
  // The picture keeps its 320x240 size and is centred when it fits, at 160,80 in a 640x400 panel;
  // in a smaller panel its control takes the whole area.
  if (w >= 320 && h >= 240)
    MoveControlPixels(kErrIdPicture, x + (w - 320) / 2, y + (h - 240) / 2, 320, 240);
  else
    MoveControlPixels(kErrIdPicture, x, y, w, h);
}
