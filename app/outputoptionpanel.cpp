/*
 * Runs the strip of output controls: the format list, the encoder and video option buttons, and
 * the icons for the capture area and the effects. Command sends each control to its handler, which
 * works mostly on the stored settings and then informs the parent window through numbered
 * messages. The capture mode is read from the settings whenever it is needed, so a caller that
 * changes the mode stores it first and then calls EnableScreenControls to refresh the label and
 * the list. Dialogs, waiting and the front window test go through the replaceable functions in
 * "dialogs", which the handlers test before calling.
 */
#include "app/outputoptionpanel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/maincommands.h"
#include "app/maindialog.h"
#include "app/settings.h"
#include "app/options/videooptionsdlg.h"
#include "base/gen/settings.h"
#include "base/linux/eventloop.h"
#include "gui/alert.h"
#include "gui/iconids.h"
#include "gui/qt/property.h"
#include "gui/selectrect.h"
#include "gui/widgets/windowselect.h"

namespace {

// The writable video file extensions, in the list's order.
const char* const kFormats[] = {".3gp", ".asf", ".avi", ".dv",  ".flv", ".gif", ".mkv", ".mov",
                                ".mp4", ".mpg", ".ogv", ".rm",  ".swf", ".webm", ".wmv"};
// Left out of the list.
const char* const kDropped[] = {".rm", ".swf", ".gif"};
// Listed below the separator. The chosen text is stored as the video format just like an
// extension, and CmChangeExtension tells the two apart through GetVideoPresetType.
const char* const kPresets[] = {"iPod", "PSP", "iPhone", "Xbox 360", "PlayStation 3"};
constexpr char kFastCapture[] = "Fast Capture";
constexpr char kLabelScreen[] = "Record Screen as:";
constexpr char kLabelCamera[] = "Record Web Camera as:";
constexpr char kLabelNetwork[] = "Record IP camera as:";
// The pop-up list's change command is kept on this property of the list.
constexpr uint32_t kTagListChanged = LFourCC("PDch");

int CaptureMode() { return LUserSettingGet<int>("Settings", "CaptureMode", 0); }

// Lets events be handled during the wait, so the windows can still react while a selection is
// being prepared. The time must not be negative, as it is converted to an unsigned number.
void WaitWithEvents(int ms) {
  LProcessEventsHandlerNeverStop waiter;
  waiter.ProcessWaitAndProcessEvents(static_cast<unsigned int>(ms));
}

// A null window never counts as being in front, which ends the wait in CmSelectWindow at once when
// there is no main dialog.
bool IsFrontWindow(WindowRef window) { return window && LWindow::GetFrontNonFloatingWindow() == window; }

int ChooseWindow(WindowRef parent, int current) { return LWindowSelectionDialog::Open(parent, current); }

bool ChooseRectangle(WindowRef parent, LRectangle& rect) { return OpenSelectRectangleOnScreenDialog(parent, rect); }

}  // namespace

// Sets the functions for selecting and waiting to the ones above. They can be replaced afterwards,
// and an empty one makes its step be skipped.
OutputOptionPanel::OutputOptionPanel()
    : LEmbeddedWindow(false, false, false), brush(LGuiColorAlpha(209, 216, 235, 255)) {
  dialogs.selectWindow = ChooseWindow;
  dialogs.selectRect = ChooseRectangle;
  dialogs.isFront = IsFrontWindow;
  dialogs.wait = WaitWithEvents;
}

OutputOptionPanel::~OutputOptionPanel() = default;

// Either pointer may be null; the handlers test them before use. The background is set up only
// after the base window has been created.
bool OutputOptionPanel::Init(LWindow& parent, EffectPanel* effects, MainDialog* main) {
  pEffects = effects;
  pMain = main;
  if (!LEmbeddedWindow::Init(parent)) return false;
  PaintBackgroundInit(*this);
  SetBackgroundBrush(brush);
  return true;
}

// A mode without a text of its own, such as 3, gets the neutral "Record as:".
char const* OutputOptionPanel::LabelForMode(int mode) {
  switch (mode) {
    case 1: return kLabelNetwork;
    case 2: return kLabelCamera;
    case 0: return kLabelScreen;
    default: return "Record as:";
  }
}

void OutputOptionPanel::InitDialog() {
  // The font comes from the parent dialog when there is one, so the strip matches its
  // surroundings.
  font.CreateFromDialog(pParent ? pParent->hwndDlg : hwndDlg, 0, false, false);
  AddStatic(kOutIdLabel, "Record as:");
  AddPullDownList(kOutIdFormat);
  PDLInit(kOutIdFormat);
  // Command answers this id with CmChangeExtension, which stores the new choice.
  const int32_t changed = kOutCmdFormatChanged;
  LQtSetPropertyValue(FindControlHandle(kOutIdFormat), kTagListChanged, changed);
  AddButton(kOutIdEncoder, "Encoder Options...");
  AddButton(kOutIdVideo, "Video Options");
  static const struct {
    int id, icon;
  } kImages[] = {{kOutIdColour, kIconColourEffect}, {kOutIdCaption, kIconCaptionEffect},
                 {kOutIdRect, kIconRectangle},      {kOutIdFullScreen, kIconFullScreen},
                 {kOutIdWatermark, kIconWatermark}, {kOutIdWindow, kIconWindow}};
  for (const auto& b : kImages) {
    AddCoolButtonIconOnly(b.id);
    SetButtonImageIcon(b.id, b.icon);
  }
  // Needs the list created above, and selects the stored format in it.
  InitCodecList();
  // Where a control is named twice the later text shows.
  static const ToolListItem kTips[] = {
      {kOutIdFormat, "Click to select the output format"},
      {kOutIdEncoder, "Click to change the encoder options"},
      {kOutIdVideo, "Change resolution and the framerate of the output video"},
      {kOutIdColour, "Adjust color video effects"},
      {kOutIdCaption, "Adjust caption video effects"},
      {kOutIdRect, "Select a desktop rectangle to capture"},
      {kOutIdFullScreen, "Capture the whole desktop"},
      {kOutIdWatermark, "Adjust watermark video effects"},
      {kOutIdWindow, "Select a window to capture"},
      {kOutIdColour, "Adjust color and apply video effects"},
  };
  AddTools(LToolTip(), kTips, sizeof kTips / sizeof kTips[0], nullptr, 0);
}

// Rebuilds the list from the stored format and the capture mode. With ".mp4" stored, 12 of the 15
// extensions are listed; with ".gif" stored there are 13, because that one is kept.
// EnableScreenControls calls this again, since the last entry depends on the mode.
void OutputOptionPanel::InitCodecList() {
  PDLClear(kOutIdFormat);
  char format[260] = "";
  LSettings::GetVideoFormat(format);
  for (const char* f : kFormats) {
    // A left-out extension that is stored stays: it is still written (an
    // animated GIF by the program's own writer), not turned into another.
    if (std::any_of(std::begin(kDropped), std::end(kDropped), [f](const char* d) { return !strcmp(d, f); }) &&
        strcmp(format, f) != 0)
      continue;
    PDLAddString(kOutIdFormat, f);
  }
  PDLAddSeparator(kOutIdFormat);
  for (const char* p : kPresets) PDLAddString(kOutIdFormat, p);
  if (CaptureMode() == 0) PDLAddString(kOutIdFormat, kFastCapture);
  // A stored format the list does not hold (such as "Fast Capture" outside
  // screen mode) shows ".mov", not whatever entry happens to be first.
  if (format[0] == 0 || PDLFindString(kOutIdFormat, format) < 0) snprintf(format, sizeof format, "%s", ".mov");
  // Any fallback was made in the local copy; this method does not itself write the stored format.
  SelectFormat(format);
}

// A null text leaves the selection alone.
void OutputOptionPanel::SelectFormat(const char* text) {
  if (text) PDLSetCurSel(kOutIdFormat, text);
}

// The order matters: CmChangeExtension has the last word on the encoder button, which stays off
// for a preset even when the controls are switched on. When they are switched off, it finds the
// list disabled and returns without storing anything.
void OutputOptionPanel::EnableVideoControls(bool on) {
  EnableControlRange(kOutIdFormat, kOutIdVideo, on);
  CmChangeExtension();
}

void OutputOptionPanel::EnableScreenControls(bool on) {
  EnableControl(kOutIdRect, on);
  EnableControl(kOutIdFullScreen, on);
  EnableControl(kOutIdWindow, on);
  // The label and the list follow the stored capture mode, not the argument, which governs just
  // the three area buttons.
  SetText(kOutIdLabel, LabelForMode(CaptureMode()));
  InitCodecList();
}

// Stores the selected text as the video format. A disabled list is ignored, so the setting
// survives while the controls are off.
void OutputOptionPanel::CmChangeExtension() {
  if (!IsControlEnabled(kOutIdFormat)) return;
  char text[260] = "";
  PDLGetText(kOutIdFormat, text);
  LSettings::SetVideoFormat(text);
  // A result of 0 or more means a preset, and the encoder options are then not offered; a negative
  // one enables the button.
  EnableControl(kOutIdEncoder, LSettings::GetVideoPresetType(text) < 0);
}

// Stores the last rectangle again and tells the parent. Message 1 ends all three ways of choosing
// an area, with 0 here, 1 from CmSelectRect and 2 from CmSelectWindow as its first argument.
void OutputOptionPanel::CmSelectLastRect() {
  LRectangle rect{0, 0, 0, 0};
  LSettings::GetScreenCaptureRectangle(rect);
  LSettings::SetScreenCaptureRectangle(rect);
  SendParentInterWinMessage(1, 0, 0);
}

void OutputOptionPanel::CmEncoderOptions() {
  char text[260] = "";
  PDLGetText(kOutIdFormat, text);
  int type = LGetSettingsTypeFromExtension(text);
  // Text without a settings type of its own is edited as type 4, so the dialog still gets a valid
  // record.
  if (type == -1) type = 4;
  char section[260] = "";
  LSettings::GetCurrentSettingsKey(section);
  LVideoOutputSettings settings(type, section);
  // The bitrates of both containers are read whatever the type is, from the section of the current
  // settings, with 2048 and 4096 where nothing is stored.
  settings.mp4.iAverageBitrate = LUserSettingGet<int>(section, "MP4_AverageBitrate", 2048);
  settings.mp4.iMaximumBitrate = LUserSettingGet<int>(section, "MP4_MaximumBitrate", 4096);
  settings.mov.iAverageBitrate = LUserSettingGet<int>(section, "MOV_AverageBitrate", 2048);
  settings.mov.iMaximumBitrate = LUserSettingGet<int>(section, "MOV_MaximumBitrate", 4096);
  if (dialogs.encoder) dialogs.encoder(pParent ? pParent->hwndDlg : nullptr, settings);
}

// Takes the arguments in the form CmEditOutput passes to dialogs.videoOptions, and adds the source
// format of the main dialog.
bool OutputPanelVideoOptions(WindowRef parent, int mode, MainDialog& main, bool resize, bool frameRate) {
  return LVideoOptionsDialogOpen(parent, mode, main.fmtSource, resize, frameRate);
}

// The selected format decides whether the size and the frame rate may be edited. The preview
// restarts only when the dialog was accepted, since a cancelled one has nothing new to show.
void OutputOptionPanel::CmEditOutput() {
  if (!pMain) return;
  char text[260] = "";
  PDLGetText(kOutIdFormat, text);
  const bool resize = LSettings::IsVideoResizeAllowed(text);
  const bool frameRate = LSettings::IsFrameRateChangeAllowed(text);
  const int mode = CaptureMode();
  if (mode < 0 || mode > 3) return;
  if (dialogs.videoOptions && dialogs.videoOptions(pMain->hwndDlg, mode, *pMain, resize, frameRate))
    pMain->StartPreview();
}

// Stores a capture rectangle, either that of a monitor (whole) or one the user draws. bSelecting
// is true for the whole run and is cleared before the parent hears of the result.
void OutputOptionPanel::CmSelectRect(bool whole, int monitor) {
  bSelecting = true;
  LRectangle rect{0, 0, 0, 0};
  LSettings::GetScreenCaptureRectangle(rect);
  WindowRef target = LSettings::GetTargetHWND();
  // These three settings are read before the selection and written back after it, so a change made
  // to them in between does not last.
  const bool aero = LUserSettingGet<bool>("Settings", "DisableAero", false);
  const bool depth16 = LUserSettingGet<bool>("Settings", "ScreenCapture16bit", false);
  const bool blanket = LUserSettingGet<bool>("Settings", "ShowBlanket", false);
  if (whole) {
    LMonitorInfo::GetMonitorRect(monitor, rect);
    target = nullptr;
  } else {
    SendParentInterWinMessage(6, 0, 0);
    // Gives the windows 200 ms to react to message 6 before the user starts drawing on the screen.
    if (dialogs.wait) dialogs.wait(200);
    // A cancelled selection leaves the rectangle as it was.
    if (dialogs.selectRect) dialogs.selectRect(pParent ? pParent->hwndDlg : nullptr, rect);
    if (pMain) SendParentInterWinMessage(7, 0, 0);
  }
  // Only monitor 0 counts as the full screen. Choosing monitor 1 or 2 stores that monitor's
  // rectangle with this flag off.
  LUserSettingSet<bool>("Settings", "FullScreenSelected", whole && monitor == 0);
  LSettings::SetScreenCaptureRectangle(rect);
  // The size follows from the edges: left 100 and right 740 give a width of 640.
  LSettings::SetScreenSelectionSize(rect.right - rect.left, rect.bottom - rect.top);
  LSettings::SetTargetHWND(target);
  LUserSettingSet<bool>("Settings", "DisableAero", aero);
  LUserSettingSet<bool>("Settings", "ScreenCapture16bit", depth16);
  LUserSettingSet<bool>("Settings", "ShowBlanket", blanket);
  // A rectangle replaces an earlier window choice; 0 stands for no window, as CmSelectWindow
  // accepts only ids above 0.
  LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
  bSelecting = false;
  SendParentInterWinMessage(1, 1, 0);
}

void OutputOptionPanel::CmSelectWindow() {
  bSelecting = true;
  SendParentInterWinMessage(6, 0, 0);
  // Waits for the main window to leave the front, but not for ever: a window
  // that stays in front must not hang the selection.
  WindowRef main = pMain ? pMain->hwndDlg : nullptr;
  // Counts requested waits in steps of 50, not real time. A limit of 120 allows three waits, at 0,
  // 50 and 100, which is 150 ms in all.
  for (int waited = 0; dialogs.isFront && dialogs.isFront(main) && waited < iFrontWaitMs; waited += 50) {
    if (dialogs.wait) dialogs.wait(50);
  }
  const int current = LUserSettingGet<int>("Settings", "ScreenCaptureWindowID", 0);
  const int chosen = dialogs.selectWindow ? dialogs.selectWindow(main, current) : 0;
  // Without a choice the earlier window and the full screen flag stay. The parent still receives
  // both messages below, so it can undo what message 6 began.
  if (chosen > 0) {
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", chosen);
    LUserSettingSet<bool>("Settings", "FullScreenSelected", false);
  }
  SendParentInterWinMessage(7, 0, 0);
  bSelecting = false;
  SendParentInterWinMessage(1, 2, 0);
}

void OutputOptionPanel::CmWatermark() {
  if (pMain && pMain->IsRecordingOrPaused() &&
      !LAlertWithButtonText::DisplayYesNo(
          pMain->hwndDlg,
          "Your recording will be stopped. Are you sure you want to stop and adjust the watermark video effects?",
          "Recording Will Be Stopped", "Stop Recording and Adjust Effects...", "Continue Recording"))
    return;
  // Reached only when nothing is being recorded or the user has agreed to stop; a refusal returns
  // above, before anything is touched. Message 25 at the end is the counterpart and is sent
  // whether or not the settings changed.
  SendParentInterWinMessage(24, 0, 0);
  // Hot keys are off while the dialog is open, so a key pressed in it does not also trigger a
  // recording command.
  if (pMain) pMain->HotKeyStop();
  const bool changed = dialogs.watermark && dialogs.watermark(pMain ? pMain->hwndDlg : nullptr);
  if (changed && pMain) pMain->UpdateWatermark();
  // The hot keys come back only when they are on.
  if (pMain && LUserSettingGet<bool>("Hotkey", "Enabled", true)) pMain->HotKeyStart();
  SendParentInterWinMessage(25, 0, 0);
}

void OutputOptionPanel::Command(int id, int) {
  switch (id) {
    case kOutIdEncoder: CmEncoderOptions(); break;
    case kOutIdVideo: CmEditOutput(); break;
    // The effects panel and the main dialog are both told, each only if present, so that they
    // switch together.
    case kOutIdColour:
      if (pEffects) pEffects->ToggleColorEffect();
      if (pMain) MainToggleColorEffect(*pMain);
      break;
    case kOutIdCaption:
      if (pEffects) pEffects->ToggleCaptionEffect();
      if (pMain) pMain->ToggleCaptionEffect();
      break;
    case kOutIdRect: CmSelectRect(false, 0); break;
    case kOutIdFullScreen: CmSelectRect(true, 0); break;
    case kOutCmdMonitor1: CmSelectRect(true, 1); break;
    case kOutCmdMonitor2: CmSelectRect(true, 2); break;
    case kOutIdWatermark: CmWatermark(); break;
    case kOutIdWindow: CmSelectWindow(); break;
    case kOutCmdFormatChanged: CmChangeExtension(); break;
    default: break;
  }
}

// Places the label, list and buttons from the left and the icons from the right, inside the given
// rectangle in pixels.
void OutputOptionPanel::LayoutControls(int x, int y, int w, int h) {
  char label[260] = "";
  GetText(kOutIdLabel, label, sizeof label);
  int lw = 0;
  // Measures the current label and the three mode texts and takes the widest, so the controls
  // beside it do not shift when the mode changes.
  for (const char* t : {static_cast<const char*>(label), kLabelScreen, kLabelCamera, kLabelNetwork})
    lw = std::max(lw, MeasureStaticTextWidthPixels(t));
  const int lh = MeasureStaticTextHeightPixels("Record", lw);
  MoveControlPixels(kOutIdLabel, x + 10, y + (h - lh) / 2, lw, lh);
  MoveControlPixels(kOutIdFormat, x + lw + 20, y + (h - 24) / 2, 120, 24);
  // Both buttons get the wider one's width. With lw 140 and bw 130, the list starts at x + 160,
  // the encoder button at x + 290 and the video button at x + 430.
  const int bw = std::max(MeasureButtonWidthPixels(kOutIdEncoder), MeasureButtonWidthPixels(kOutIdVideo));
  MoveControlPixels(kOutIdEncoder, x + lw + 150, y + 10, bw, h - 20);
  MoveControlPixels(kOutIdVideo, x + lw + 150 + bw + 10, y + 10, bw, h - 20);
  // The icons grow inward from the right, so a narrow strip gives up buttons: at 700 both are
  // hidden, and from 701 to 820 only the encoder button shows.
  ShowControl(kOutIdEncoder, w >= 701);
  ShowControl(kOutIdVideo, w >= 821);
  // For h = 60 an icon is 50 high and 70 wide, and its top is y + 4. The first one starts 80 from
  // the right edge and each further one 80 more to the left, so the order in the loop runs from
  // right to left.
  const int ih = h - 10;
  const int iw = static_cast<int>(ih * 1.4);
  const int top = y + 10 - ih / 8;
  int left = x + w - 10 - iw;
  for (int id : {kOutIdFullScreen, kOutIdWindow, kOutIdRect, kOutIdWatermark, kOutIdColour, kOutIdCaption}) {
    MoveControlPixels(id, left, top, iw, ih);
    left -= iw + 10;
  }
}
