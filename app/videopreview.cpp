/*
 * Plays a recorded video, or shows a picture, in a dialog with a time line, seek buttons, a
 * full-screen mode and a context menu. InitDialog makes the controls and calls Load, which opens
 * the sources, passes the video through ModifySource and sets a timer whose tick starts the
 * player. Buttons, keys and the time line then lead to SeekToPosition, while the player reports
 * back through vpntfTime and vpntfEndOfStream. The flags bStepped, bStepAtEnd, bNearEnd and
 * bSeekedToStart decide how those reports and the next Play are treated. TavioVideoPreview adds a
 * snapshot stage to the chain and follows a request until it is saved, failed or withdrawn.
 */
#include "app/videopreview.h"

#include <string.h>
#include <strings.h>

#include <cstdio>

#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"
#include "encode/videofile.h"
#include "gui/alert.h"
#include "gui/iconids.h"
#include "gui/mainmenu.h"
#include "gui/widgets/progressdialog.h"
#include "gui/webpages.h"
#include "image/image.h"
#include "video/convertformat.h"
#include "video/videorecorder.h"

namespace {

// EvKeyRepeat and SetMenuItems pick entries by position: 1 is back, 2 is forward and 5 is full
// screen. A reordered table needs those indexes changed too.
const LKeyToCommandMap kKeys[] = {
    {49, 0, ' ', LVideoPreviewDlg::kIdPlay},
    {123, 0, 28, LVideoPreviewDlg::kIdBack},
    {124, 0, 29, LVideoPreviewDlg::kIdForward},
    {115, 0, 1, LVideoPreviewDlg::kIdStart},
    {119, 0, 4, LVideoPreviewDlg::kIdEnd},
    {36, kLModOption, 13, LVideoPreviewDlg::kCmdFullScreen},
};
constexpr unsigned long kKeyCount = sizeof kKeys / sizeof kKeys[0];
const LKeyToCommandMap kFullScreenKey[] = {{36, kLModOption, 13, LVideoPreviewDlg::kCmdFullScreen}};
const LKeyToCommandMap kSnapshotKey[] = {{100, 0, 16, TavioVideoPreview::kCmdSnapshot}};

struct ButtonInfo {
  int id, icon;
  char const* tip;
};
const ButtonInfo kButtons[] = {
    {LVideoPreviewDlg::kIdStart, kIconToStart, "Return to the start of the recorded video"},
    {LVideoPreviewDlg::kIdBack, kIconBack, "Move back in the recorded video"},
    {LVideoPreviewDlg::kIdPlay, kIconPaused, "Play/Pause the recorded video"},
    {LVideoPreviewDlg::kIdForward, kIconForward, "Move forward in the recorded video"},
    {LVideoPreviewDlg::kIdEnd, kIconToEnd, "Go to the end of the recorded video"},
};

// The extension is compared with its dot and without regard to case, so "clip.AVI" matches ".avi".
bool HasExtension(char const* path, char const* ext) {
  char e[260];
  LFile::_GetFileExtensionFromPath(e, path);
  return strcasecmp(e, ext) == 0;
}

bool UseLibavcodec() { return LUserSettingGet<int>("Conversions", "UseLibavcodec", 0) != 0; }

}  // namespace

// The dialog is a local object, so Open has to run until the window is closed. The length 0 makes
// Load take it from the source.
void OpenVideoPreview(WindowRef parent, char const* path) {
  LVideoPreviewDlg player(path, 0);
  player.Open(parent);
}

bool LVideoPreviewDlg::bQuietAlerts = false;
int LVideoPreviewDlg::iAlertCount = 0;

// A null path becomes an empty one, on which Load closes the dialog. bPicture is settled here once
// and later decides how the file is opened, what the menu holds and which controls show.
LVideoPreviewDlg::LVideoPreviewDlg(char const* path, int knownLength) : iKnownLength(knownLength) {
  LStringCopyCut(szPath, path ? path : "", sizeof szPath);
  bPicture = szPath[0] && LImage::IsLoadableImageName(szPath);
}

// Playback stops before the controls it draws on and the sources it reads are given up.
LVideoPreviewDlg::~LVideoPreviewDlg() {
  StopVideo();
  if (fullScreen.bInFullScreen) fullScreen.Exit();
  timeline.DestroyPaintControl();
  readout.DestroyPaintControl();
  video.Close();
  sound.Close();
  player.reset();
}

// The counter rises even when alerts are silenced, so a caller can still tell that one was raised.
// A kind other than error or warning is shown as information.
void LVideoPreviewDlg::Alert(int kind, char const* text, char const* caption) {
  ++iAlertCount;
  if (bQuietAlerts) return;
  if (kind == LAlert::kError)
    LAlert::DisplayOkError(hwndDlg, text, caption);
  else if (kind == LAlert::kWarning)
    LAlert::DisplayOkWarning(hwndDlg, text, caption);
  else
    LAlert::DisplayOkInfo(hwndDlg, text, caption);
}

bool LVideoPreviewDlg::Open(WindowRef parent) {
  return LResizableDialog::Open(parent, "LVideoPreview", 100, 45, 100, 45, true);
}

// Load comes last because it attaches the time line and the readout to controls made here and uses
// the window as parent of the progress dialog.
void LVideoPreviewDlg::InitDialog() {
  // Before the first show: a GL video view added to a shown window would make
  // Qt replace the native window, which then is no longer the modal one.
  LVideoRenderPrepareWindow(*this);
  CoolButtonContainerInit(*this);
  fullScreen.pWindow = this;
  AddCancel();
  // Escape's target only: never shown.
  ShowControl(static_cast<int>(kLCommandCancel), false);
  AddPaintControl(kIdVideo);
  AddPaintControl(kIdTimeLine);
  for (ButtonInfo const& b : kButtons) {
    AddCoolButtonIconOnly(b.id);
    AddTool(FindControlHandle(b.id), b.tip, nullptr, kKeys, kKeyCount);
  }
  // Back and forward report press and release separately, which lets a timer repeat the step while
  // the button is held. The other three buttons act once per click.
  CoolButtonInitUpDown(kIdBack, kCmdBackUp, kCmdBackDown);
  CoolButtonInitUpDown(kIdForward, kCmdForwardUp, kCmdForwardDown);
  for (int id : {kIdStart, kIdPlay, kIdEnd}) CoolButtonInit(id);
  AddPaintControl(kIdReadout);
  LApplication::ShowApplication();
  InstallInterWinMessageHandler(*this);
  Load();
}

// The cancel command is posted, not run, because the caller may still be inside InitDialog.
// bClosed keeps a start tick that comes before it from starting the player.
void LVideoPreviewDlg::CloseLater() {
  bClosed = true;
  PostCommand(kLCommandCancel);
}

// A false result means that the dialog is already on its way to closing, since each failing path
// has called CloseLater.
bool LVideoPreviewDlg::Load() {
  if (!szPath[0]) {
    CloseLater();
    return false;
  }
  SetCaption(szPath);
  if (!GetVideoAudioSource(szPath, video, sound)) return false;
  SetMenuItems();
  timeline.Init(*this, kIdTimeLine);
  timeline.bMinimalScroll = true;
  timeline.pNotify = this;
  timeline.uId = 0;
  timeline.bMsInLabels = false;
  readout.Init(*this, kIdReadout, nullptr);
  iLength = iKnownLength;
  // A length handed to the constructor wins. The largest int in iEnd stands for an unknown end and
  // becomes 0; an iEnd of 90000 gives a time line of 90 seconds.
  if (iLength == 0) iLength = video->iEnd == 2147483647 ? 0 : video->iEnd;
  if (HasExtension(szPath, ".swf") || HasExtension(szPath, ".iso") || iLength < 0) iLength = 0;
  timeline.SetTimeDisplayMode(kTimeDisplayTime);
  timeline.SetEnd(iLength);
  timeline.SetViewRegion(0, iLength);
  timeline.SetPosition(0, false);
  // Length 0 means unknown from here on: there is nothing to seek in, so the time line and buttons
  // are hidden and bNoSeeking blocks the seek commands and their keys.
  if (iLength == 0) {
    ShowControlRange(kIdTimeLine, kIdEnd, false);
    bNoSeeking = true;
  }
  player = std::make_unique<LVideoSoundPlayer>(display, kIdVideo, true);
  player->pNotify = this;
  video = ModifySource(video);
  player->ids.idRightUp = kMsgContextMenu;
  // Playback begins in EvTimer, after this method has returned, so video and sound must stay open
  // until then.
  TimerSet(kTimerStart, 100);
  LayoutControls(iLastWidth, iLastHeight);
  // Icons are fitted to their buttons' laid-out size, as the play/pause
  // icon is when it changes later.
  SetImageIcon(kIdPlay, kIconPaused);
  for (ButtonInfo const& b : kButtons)
    if (b.id != kIdPlay) SetImageIcon(b.id, b.icon);
  return true;
}

// The outputs are written only on success. On failure the user has been told and CloseLater
// called, so callers have nothing more to report. It runs again when a finished video is replayed.
bool LVideoPreviewDlg::GetVideoAudioSource(char const* path, LVideoSource& v, LSoundSource& s) {
  if (bPicture) {
    LVideoSource opened;
    if (strcasestr(path, ".gif")) {
      LProcessDataVideoSourceOpen job(path, true, false, "en");
      ProcessRunAsDialog(hwndDlg, "Opening the video file to display...", job);
      opened = job.video;
    } else {
      opened = LVideoSource(new LImageVideoSourceBase(path, 30.0, 1000));
    }
    if (opened->Error()) {
      Alert(LAlert::kError, "Could not open the video file.", "Error");
      CloseLater();
      return false;
    }
    v = opened;
    s = LSoundSource(LSOUND_STATUS_NO_SOURCE);
    return true;
  }
  // The stored choice is changed only while the file is being opened. It is remembered here and
  // written back after the last attempt, before the result is looked at, so success and failure
  // both restore it.
  const int remembered = LUserSettingGet<int>("Conversions", "UseLibavcodec", 0);
  const bool oldFormat = HasExtension(path, ".avi") || HasExtension(path, ".wmv") || HasExtension(path, ".asf");
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, path);
  const bool leftAsIs = strcmp(ext, ".avi") == 0 || strcmp(ext, ".wmv") == 0 || strcmp(ext, ".asf") == 0;
  (void)oldFormat;
  if (!leftAsIs) LUserSettingSet<int>("Conversions", "UseLibavcodec", 1);
  auto job = std::make_unique<LProcessDataVideoSourceOpen>(path, true, true, "en");
  LProcessResult result = ProcessRunAsDialog(hwndDlg, "Opening the video file to display...", *job);
  // These formats are tried first with the user's own setting. If the file opens but its sound is
  // unusable, it is opened once more with the setting at 1, and the second outcome is the one that
  // counts.
  if (result == 0 && !job->sound->IsUsable() && leftAsIs) {
    job = std::make_unique<LProcessDataVideoSourceOpen>(path, true, true, "en");
    LUserSettingSet<int>("Conversions", "UseLibavcodec", 1);
    result = ProcessRunAsDialog(hwndDlg, "Opening the video file to display...", *job);
  }
  LUserSettingSet<int>("Conversions", "UseLibavcodec", remembered);
  if (result == 0 && !job->video->Error()) {
    v = job->video;
    s = job->sound;
    return true;
  }
  Alert(LAlert::kError,
        strstr(path, "DVD: VTS_") ? "Could not open file, it may be a DVD menu or the DVD is probably encrypted."
                                  : "Could not open the video file.",
        "Error");
  CloseLater();
  return false;
}

// The timers go first, so that no tick can start or move a player that is being stopped.
void LVideoPreviewDlg::DestroyDialog() {
  TimerDestroy(*this);
  StopVideo();
  RemoveInterWinMessageHandler();
  ResizableDialogDestroy();
}

void LVideoPreviewDlg::CmHelp() { LOpenHelpPage(hwndDlg, "previewdlg"); }

// The player is stopped before its sources are closed. The player object itself stays until the
// destructor, and it is null if Load failed early.
void LVideoPreviewDlg::StopVideo() {
  if (player) player->Stop();
  video.Close();
  sound.Close();
}

void LVideoPreviewDlg::EvTimer(int id) {
  switch (id) {
    case kTimerStart:
      if (!player || bClosed) return;
      if (!player->Start(video, sound, false, false)) {
        Alert(LAlert::kWarning,
              "Audio playback could not be started.\n\nPlease check that your sound playback device is correctly "
              "configured, and that your speakers or headphones are connected.",
              TAVIO_PRODUCT_NAME);
        CloseLater();
      }
      return;
    // Holding the button gives one step per tick. Each tick sets the timer again until the button
    // is up or the start is reached; forward works the same way towards the end.
    case kTimerBack:
      Command(kIdBack, 0);
      // A tick already on its way when the button came up steps once, and
      // no more.
      if (IsCoolButtonDown(kIdBack) && timeline.GetPosition() != 0) TimerSet(kTimerBack, 100);
      return;
    case kTimerForward:
      Command(kIdForward, 0);
      if (IsCoolButtonDown(kIdForward) && timeline.GetPosition() != timeline.GetEnd()) TimerSet(kTimerForward, 100);
      return;
    case kTimerRepeat:
      bRepeatAllowed = true;
      return;
    default:
      return;
  }
}

void LVideoPreviewDlg::Command(int id, int) {
  switch (id) {
    case kCmdBackDown:
      TimerSet(kTimerBack, 0);
      return;
    case kCmdForwardDown:
      TimerSet(kTimerForward, 0);
      return;
    case kCmdBackUp:
      TimerReset(kTimerBack);
      return;
    case kCmdForwardUp:
      TimerReset(kTimerForward);
      return;
    case kIdStart:
    case kIdBack:
    case kIdForward:
    case kIdEnd:
      // A seek still being carried out blocks another one; ProcessSeekButton clears iPendingButton
      // when it is done.
      if (iPendingButton != 0 || bNoSeeking) return;
      // Forward at the end seeks nowhere, and no time report would clear the mark.
      if (id != kIdEnd && !(id == kIdForward && timeline.GetPosition() == timeline.GetEnd())) {
        // bStepped makes vpntfTime drop the next report, so the position chosen by the step is not
        // overwritten. A step away from the end also sets bStepAtEnd, so that an end-of-stream
        // report leads to a further step back and not to a finished state.
        bStepped = true;
        if ((id == kIdStart || id == kIdBack) && timeline.GetPosition() == timeline.GetEnd()) bStepAtEnd = true;
      }
      bRepeatAllowed = false;
      TimerSet(kTimerRepeat, 0);
      iPendingButton = id;
      ProcessSeekButton();
      return;
    case kIdPlay:
      if (iLength == 0 || !player) return;
      // The time line shows the end, but SeekToPosition left the player a little before it. Going
      // back to 0 here also makes a paused player take the Resume branch below instead of opening
      // the file again.
      if (bNearEnd) {
        SetTimePosition(0);
        player->Seek(0, false);
        bNearEnd = false;
      }
      if (player->bPlaying) {
        player->Pause();
        SetImageIcon(kIdPlay, kIconPlay);
      } else {
        SetImageIcon(kIdPlay, kIconPaused);
        // At the end of the stream, Play starts over with freshly opened sources. The position
        // goes to 0 first, and the old playback is stopped before video and sound are replaced.
        if (timeline.GetPosition() >= timeline.GetEnd()) {
          SetTimePosition(0);
          player->Stop();
          // Reopened through ModifySource, so the snapshot stage stays in the chain.
          if (GetVideoAudioSource(szPath, video, sound)) {
            video = ModifySource(video);
            if (!player->Start(video, sound, false, false)) {
              Alert(LAlert::kWarning,
                    "Audio playback could not be started.\n\nPlease check that your sound playback device is "
                    "correctly configured, and that your speakers or headphones are connected.",
                    TAVIO_PRODUCT_NAME);
              CloseLater();
            }
          }
        } else {
          player->Resume(timeline.GetPosition());
        }
      }
      return;
    case kCmdFullScreen: {
      // The flag changes before the other calls because SetMenuItems and LayoutControls both read
      // it.
      bFullScreen = !bFullScreen;
      // The menu is made again with the item's new text.
      SetMenuItems();
      CmToggleFullScreen(bFullScreen);
      return;
    }
    case kCmdContextMenu:
      DisplayContextMenu();
      return;
    case kCmdDeactivated:
      // The command toggles, so it is sent only while full screen is on; otherwise losing
      // activation would enter it.
      if (bFullScreen) Command(kCmdFullScreen, 0);
      return;
    case LVideoTimeLineControl::kCmdZoomIn:
    case LVideoTimeLineControl::kCmdZoomOut:
    case LVideoTimeLineControl::kCmdZoomFull:
      timeline.Zoom(id);
      return;
    default:
      return;
  }
}

// Targets are kept within 0 and the end. Forward and End do nothing when already at the end,
// whereas Start and Back seek even from 0.
void LVideoPreviewDlg::ProcessSeekButton() {
  const int position = timeline.GetPosition(), end = timeline.GetEnd();
  switch (iPendingButton) {
    case kIdStart:
      SetTimePosition(0);
      SeekToPosition();
      break;
    case kIdBack:
      SetTimePosition(position - kStepMs > 0 ? position - kStepMs : 0);
      SeekToPosition();
      break;
    case kIdForward:
      if (position != end) {
        SetTimePosition(position + kStepMs < end ? position + kStepMs : end);
        SeekToPosition();
      }
      break;
    case kIdEnd:
      if (position != end) {
        timeline.SetPosition(end, true);
        SeekToPosition();
      }
      break;
    default:
      break;
  }
  iPendingButton = 0;
}

// Moves only the display, time line and readout together; the player follows only through
// SeekToPosition or a Seek of the caller's.
void LVideoPreviewDlg::SetTimePosition(int ms) {
  timeline.SetPosition(ms, true);
  readout.iValue = ms;
  readout.Update();
}

void LVideoPreviewDlg::SeekToPosition() {
  if (!player) return;
  int p = timeline.GetPosition();
  bNearEnd = false;
  // Without libavcodec, a seek to the end stops two frames short of it: 80 ms at 25 fps and 66 ms
  // at 30. A rate of 0 would divide by zero and is taken as 30, and at 1 fps the 2000 ms are cut
  // to 1000. bNearEnd records that the player is not where the time line shows it.
  if (p == timeline.GetEnd() && !UseLibavcodec()) {
    double fps = video->GetFormat().fps;
    if (fps > -2.220446049250313e-16 && fps < 2.220446049250313e-16) fps = 30;
    int back = static_cast<int>(2 * 1000 / fps);
    if (back > 1000) back = 1000;
    p -= back;
    if (p < 0) p = 0;
    bNearEnd = true;
  }
  player->Seek(p, false);
  // The first report after a seek to 0 is then counted as 0, whatever time it carries.
  bSeekedToStart = p == 0;
}

// The order matters: the start mark is used up even by a report that bStepped then drops. Reports
// made during a seek or past a known length are ignored too; with length 0 there is no upper
// limit.
void LVideoPreviewDlg::vpntfTime(int ms, int) {
  if (bSeekedToStart) {
    ms = 0;
    bSeekedToStart = false;
  }
  if (bStepped) {
    bStepped = false;
    bStepAtEnd = false;
    return;
  }
  if (player && player->bSeeking) return;
  if (iLength > 0 && ms > iLength) return;
  SetTimePosition(ms);
}

void LVideoPreviewDlg::vpntfEndOfStream(int) {
  // The step landed where the stream only reports its end again, so it moves back by 1200 ms and
  // retries until a time report clears the marks. From 2000 it tries 800 and then 0, where
  // bStepAtEnd is cleared, so one more end report is accepted as the real end and the loop stops.
  if (bStepped && bStepAtEnd) {
    int p = timeline.GetPosition() - 1200;
    if (p <= 0) {
      p = 0;
      bStepAtEnd = false;
    }
    SetTimePosition(p);
    SeekToPosition();
    return;
  }
  timeline.SetPosition(timeline.GetEnd(), true);
  if (timeline.GetEnd() != 0) {
    readout.iValue = timeline.GetEnd();
    readout.Update();
  }
  SetImageIcon(kIdPlay, kIconPlay);
  // With bPlaying false and the time line at the end, the next Play command takes the branch that
  // opens the file again.
  if (player) player->bPlaying = false;
}

// The time line already holds the new position, so only the player has to follow.
void LVideoPreviewDlg::tlnPositionChanged(unsigned) { SeekToPosition(); }

void LVideoPreviewDlg::CmToggleFullScreen(bool on) {
  if (on) {
    // A paused player is sent to its current position again before the window changes; one that is
    // playing moves on without this.
    if (player && !player->bPlaying) player->Seek(timeline.GetPosition(), false);
    fullScreen.Enter();
  } else {
    fullScreen.Exit();
  }
  LayoutControls(iLastWidth, iLastHeight);
}

bool LVideoPreviewDlg::EscapeLeavesFullScreen(LKey key) {
  // As in the main window; only outside full screen does Escape close the player.
  if (!bFullScreen || key.keyCode != 53 || (key.modifiers & 0xFF00u) != 0) return false;
  // Going through the command keeps the flag, the menu text and the window in step.
  Command(kCmdFullScreen, 0);
  return true;
}

bool LVideoPreviewDlg::EvKeyDown(LKey key) {
  if (EscapeLeavesFullScreen(key)) return true;
  if (bNoSeeking) return MapKeyToCommand(key, kFullScreenKey, 1);
  return MapKeyToCommand(key, kKeys, kKeyCount);
}

// Each step clears bRepeatAllowed, and the repeat timer sets it again only when the message loop
// gets to run. A held key therefore makes at most one step per turn and cannot pile up seeks.
bool LVideoPreviewDlg::EvKeyRepeat(LKey key) {
  if (bNoSeeking) return false;
  const bool back = key == LKey(kKeys[1].keyCode, 0, 28), forward = key == LKey(kKeys[2].keyCode, 0, 29);
  if (!back && !forward) return false;
  // Swallowed until the previous step was carried out.
  if (!bRepeatAllowed) return true;
  // Carried out now rather than posted: repeats arriving before a posted step
  // ran would each post another, and one could still wait in the queue when
  // the key's release is handled.
  SendCommand(back ? kIdBack : kIdForward);
  return true;
}

// The player was given this id for a right click on the video, so the click arrives here as a
// window message.
void LVideoPreviewDlg::EvInterWinMessage(int id, long, long) {
  if (id == kMsgContextMenu) DisplayContextMenu();
}

void LVideoPreviewDlg::EvAppDeactivate() { Command(kCmdDeactivated, 0); }

// The menu is built anew on each call, with AddMenuItems last so that a derived class can append
// its own entries every time. A picture gets no play or seek items.
void LVideoPreviewDlg::SetMenuItems() {
  contextMenu = std::make_unique<LPopupMenu>(kKeys, kKeyCount);
  char key[260] = "", text[600];
  LKey(kKeys[5].keyCode, kKeys[5].modifiers, static_cast<uint8_t>(kKeys[5].character)).GetDescription(key);
  snprintf(text, sizeof text, "%s\t%s", bFullScreen ? "Exit Full Screen" : "Toggle Full Screen", key);
  contextMenu->AppendMenuItem(kCmdFullScreen, text);
  if (!bPicture) {
  contextMenu->AppendSeparator();
  contextMenu->AppendMenuItem(kIdPlay, "Play/pause");
  contextMenu->AppendSeparator();
  contextMenu->AppendMenuItem(kIdBack, "Move back in the recorded video");
  contextMenu->AppendMenuItem(kIdForward, "Move forward in the recorded video");
  contextMenu->AppendSeparator();
  contextMenu->AppendMenuItem(kIdStart, "Go to start of video");
  contextMenu->AppendMenuItem(kIdEnd, "Go to end of video");
  }
  AddMenuItems(*contextMenu);
}

void LVideoPreviewDlg::DisplayContextMenu() {
  if (!contextMenu) return;
  // The loop relies on the play and seek ids lying between the time line's id and kIdEnd.
  for (int id = kIdTimeLine; id <= kIdEnd; ++id) contextMenu->EnableMenuItem(id, !bNoSeeking);
  DisplayPopupMenu(*contextMenu);
}

void LVideoPreviewDlg::LayoutControls(int width, int height) {
  int x = 0, y = 0, w = width, h = height;
  _LayoutBase(x, y, w, h);
  if (bFullScreen) {
    MoveControlPixels(kIdVideo, x, y, w, h);
    ShowControlRange(kIdTimeLine, kIdReadout, false);
    return;
  }
  // The lowest 93 pixels are kept for the controls: the time line takes the first 22, and the 51
  // high buttons start at h - 61 and so end 10 above the bottom.
  MoveControlPixels(kIdVideo, x, y, w, h - 93);
  MoveControlPixels(kIdTimeLine, x, h - 93, w, 22);
  const int row = h - 61;
  const int left = (w - 410) / 2;
  // The five ids must be consecutive from kIdStart, in the order they appear. Each button takes 82
  // pixels, 72 plus a gap, which makes the 410 above; at width 800 the first starts at 195 and the
  // last ends at 595.
  for (int i = 0; i < 5; ++i) MoveControlPixels(kIdStart + i, left + 82 * i, row, 72, 51);
  MoveControlPixels(kIdReadout, w - 114, row + 10, 104, 34);
  if (bPicture) {
    ShowControlRange(kIdTimeLine, kCmdDeactivated, false);
  } else {
    ShowControlRange(kIdTimeLine, kIdReadout, true);
    // The line before has shown the whole range again, so what Load hid for an unknown length must
    // be hidden once more. The readout stays visible.
    if (bNoSeeking) ShowControlRange(kIdTimeLine, kIdEnd, false);
  }
}

// ---- TavioVideoPreview

TavioVideoPreview::TavioVideoPreview(MainDialog* owner, char const* path, int knownLength)
    : LVideoPreviewDlg(path, knownLength), pMain(owner) {}

// The snapshot stage reports to this object through pHandler, so playback must stop while the
// derived part still exists; the base destructor's own StopVideo would come too late.
TavioVideoPreview::~TavioVideoPreview() {
  StopVideo();
  QueuedNotifyDataHandlerDestroy();
}

void TavioVideoPreview::AddMenuItems(LPopupMenu& menu) {
  menu.AppendSeparator();
  char key[260] = "", text[600];
  LKey(kSnapshotKey[0].keyCode, 0, 16).GetDescription(key);
  snprintf(text, sizeof text, "%s\t%s", "Capture a snapshot", key);
  menu.AppendMenuItem(kCmdSnapshot, text);
}

void TavioVideoPreview::Command(int id, int code) {
  if (id == kCmdSnapshot) {
    CmSnapshot();
    return;
  }
  LVideoPreviewDlg::Command(id, code);
}

bool TavioVideoPreview::EvKeyDown(LKey key) {
  // Before the key map, which gives Escape to Cancel.
  if (EscapeLeavesFullScreen(key)) return true;
  if (MapKeyToCommand(key, kSnapshotKey, 1)) return true;
  return LVideoPreviewDlg::EvKeyDown(key);
}

// The returned handle keeps the stage alive; pSnapshot only points to it and is replaced at each
// call, that is at Load and at each replay.
LVideoSource TavioVideoPreview::ModifySource(LVideoSource const& source) {
  pSnapshot = new LPlayerSnapshotSource(source, bSnapshotFlash);
  pSnapshot->pHandler = this;
  return LVideoSource(pSnapshot);
}

void TavioVideoPreview::CmSnapshot() {
  if (!pSnapshot) return;
  char const* ext = LSettings::GetSnapShotFormat() == 1 ? ".png" : ".jpg";
  char folder[260];
  if (!LSettings::GetOutputFolder(folder, ext)) {
    Alert(LAlert::kError,
          "Unable to write to the destination folder. Please go to the Options dialog and select correct destination "
          "folder on the Output page.",
          TAVIO_PRODUCT_NAME);
    return;
  }
  char name[260] = "";
  // If no free name is found, the command ends without a message and nothing is pending.
  if (!LSettings::AutoFormatName(name, folder, ext, true) || !name[0]) return;
  // The path is kept because the timeout has no other way to name the file it reports as failed.
  LStringCopyCut(szSnapshotPath, name, sizeof szSnapshotPath);
  bSnapshotPending = true;
  pSnapshot->SaveSnapshot(name);
  // A paused player sends no new frame through the stage, so a seek to the current position is
  // used to bring one.
  if (!player || !player->bPlaying) SeekToPosition();
  // Without a frame in time the request is withdrawn and reported as failed.
  TimerSet(kTimerSnapshot, kSnapshotWaitMs);
}

void TavioVideoPreview::EvTimer(int id) {
  if (id != kTimerSnapshot) {
    LVideoPreviewDlg::EvTimer(id);
    return;
  }
  // If the request can no longer be withdrawn, the pending flag stays set and the queued
  // notification settles the outcome. Otherwise the result becomes 2, failed.
  if (!bSnapshotPending || !pSnapshot || !pSnapshot->Withdraw()) return;
  bSnapshotPending = false;
  iLastSnapshotResult = 2;
  if (!bFullScreen && pMain) pMain->NotifyTrayBubbleSnapshotTaken(szSnapshotPath, false);
}

void TavioVideoPreview::EvQueuedNotifyData(uint32_t id, void const* data, size_t size) {
  if (id != LVRN_SNAPSHOT_SAVED && id != LVRN_SNAPSHOT_FAILED) return;
  char path[260] = "";
  // The data may be longer than the buffer or lack a terminator. At most 260 bytes are copied and
  // the last is set to zero, so 300 bytes leave 259 characters; shorter data ends in the zeros
  // already there.
  if (data && size > 0) {
    const size_t n = size < sizeof path ? size : sizeof path;
    memcpy(path, data, n);
    path[sizeof path - 1] = 0;
  }
  bSnapshotPending = false;
  // Stopping the timer keeps a late tick from handling a request that has been answered.
  TimerReset(kTimerSnapshot);
  const bool ok = id == LVRN_SNAPSHOT_SAVED;
  iLastSnapshotResult = ok ? 1 : 2;
  // In full screen no bubble is shown, but the result is still recorded.
  if (!bFullScreen && pMain) pMain->NotifyTrayBubbleSnapshotTaken(path, ok);
  if (ok) shutter.PlaySound(378);
}
