// Capture-device choice and output file names.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"
#include "gui/alert.h"
#include "gui/savepanel.h"
#include "gui/webpages.h"
#include "video/screencapture.h"
#include "video/x11/screengrab.h"

namespace {

constexpr LSaveFilter kVideoFilters[] = {
    {"3GP files", "*.3gp"}, {"ASF files", "*.asf"}, {"AVI files", "*.avi"}, {"DV files", "*.dv"},
    {"FLV files", "*.flv"}, {"MKV files", "*.mkv"}, {"MOV files", "*.mov"}, {"MP4 files", "*.mp4"},
    {"MPG files", "*.mpg"}, {"WMV files", "*.wmv"},
};
// The save panel request gives the length of this list as a literal 2, while the video list is
// counted with sizeof. A row added here needs that number changed too.
constexpr LSaveFilter kPictureFilters[] = {{"JPG files", "*.jpg"}, {"PNG files", "*.png"}};

// folder + name + extension, then "name 2", "name 3"... while the file exists.
// False when no free name fits.
bool FreeName(char* path, const char* folder, const char* name, const char* extension) {
  char numbered[260];
  // The first try carries no number, so "clip" is followed by "clip 2". After 99999 tries the
  // search gives up.
  for (int n = 1; n < 100000; ++n) {
    if (n == 1) {
      // snprintf returns the length it wanted to write, so a value of 260 or more means the name
      // was cut. A cut name could stand for a different file and is refused.
      if (snprintf(numbered, sizeof numbered, "%s", name) >= static_cast<int>(sizeof numbered)) return false;
    } else if (snprintf(numbered, sizeof numbered, "%s %d", name, n) >= static_cast<int>(sizeof numbered)) {
      return false;
    }
    char candidate[260];
    LFile::_MakeFilePath(candidate, folder, numbered, extension);
    // A path that fills the buffer is refused as possibly cut off; the longest one accepted has
    // 258 characters.
    if (strlen(candidate) + 1 >= sizeof candidate) return false;
    if (!LFile::TestFileExists(candidate)) {
      strcpy(path, candidate);
      return true;
    }
  }
  return false;
}

// A name from outside reduced to a plain file name; "", "." and ".." refused.
bool CleanName(const char* name, char* out) {
  if (!LFile::PreprocessName(name, out)) return false;
  return strcmp(out, ".") != 0 && strcmp(out, "..") != 0;
}

// The chosen file's name without folder and last extension is not only blanks.
bool ValidChosenName(const char* path, char* name) {
  LFile::_GetFileNameFromPath(name, path);
  // Read as unsigned, because the bytes of non-ASCII characters could be negative as plain char
  // and would then count as blanks.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p > 32) return true;
  return false;
}

}  // namespace

int MainDialog::GetVideoCaptureDeviceType(LVideoCaptureDevice const& device) const {
  // No device chosen yet: the window records the screen.
  if (device.szMoniker[0] == 0) return 0;
  // Both prefixes are compared over the same length, so they must keep one common length. A
  // moniker matching neither is taken for a local capture device.
  if (strncmp(device.szMoniker, kLScreenCaptureMonikerPrefix, kLMonikerPrefixLength) == 0) return 0;
  if (strncmp(device.szMoniker, kLIPCameraMonikerPrefix, kLMonikerPrefixLength) == 0) return 1;
  return 2;
}

// Fills the device for the wanted mode and returns the type really obtained. When the camera or
// webcam cannot be used, control falls through to the screen setup and the result is 0, with a
// warning only once bStarted is set.
int MainDialog::GetVideoCaptureDeviceType(LVideoCaptureDevice& device, int mode) const {
  if (mode == 1) {
    char url[260], user[260] = "", password[260] = "";
    _LUserSettingGetString("Settings", "IPcamURL", "", url);
    if (url[0]) {
      _LUserSettingGetString("Settings", "IPcamUser", "", user);
      // Earlier versions kept the password in the plain form.
      char plain[260];
      _LUserSettingGetString("Settings", "IPcamPassword", "", plain);
      LUserSettingGetPassword("Settings", "IPcamPassword", plain, password);
      device.SetIPCameraDevice(url, user, password);
      memset(password, 0, sizeof password);
      memset(plain, 0, sizeof plain);
    }
    // Judged by the device's moniker. Without a stored URL the device is as the caller passed it,
    // so one already set to a network camera still counts.
    if (GetVideoCaptureDeviceType(static_cast<LVideoCaptureDevice const&>(device)) == 1) return 1;
    if (bStarted) LAlert::DisplayOkWarning(hwndDlg, "Network camera URL is invalid.", TAVIO_PRODUCT_NAME);
  } else if (mode == 2) {
    device.LoadSettings("Settings", "Webcam");
    if (device.szMoniker[0] && device.TestCaptureDevice()) return 2;
    // Reached only when the stored webcam is absent or fails its test. A working substitute is
    // saved and becomes the stored choice.
    device.GetFirstAvailableDevice(7);
    if (device.szMoniker[0] && device.TestCaptureDevice()) {
      device.SaveSettings("Settings", "Webcam");
      return 2;
    }
    if (bStarted) LAlert::DisplayOkWarning(hwndDlg, "No valid capture device could be found.", TAVIO_PRODUCT_NAME);
  }

  const LVideoOutputSettings::tagEditOutput record = LSettings::GetOutputSettings(0);
  LRectangle rect;
  LSettings::GetScreenCaptureRectangle(rect);
  int windowId = LUserSettingGet<int>("Settings", "ScreenCaptureWindowID", 0);
  if (windowId >= 1) {
    const LRectangle bounds = LMacScreenCapture::GetWindowRect(windowId);
    // Bounds narrower than 2 pixels mean the window is no longer usable. The stored id is cleared
    // too, so later calls go straight to the rectangle.
    if (bounds.right - bounds.left < 2) {
      windowId = 0;
      LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
    } else {
      rect = bounds;
    }
  }
  // Taken before the zoom is undone below: the target keeps the selected area, while the local
  // rectangle goes on to be converted.
  rcDesktopTarget.Set(rect);
  if (LUserSettingGet<int>("Settings", "Zoom", 100) != 100) {
    int w = 0, h = 0;
    LSettings::GetScreenSelectionSize(w, h);
    rect = LSimpleFollowMouseAndZoom::GetOriginalSizedRect(rect, w, h);
  }
  // The fraction is dropped, so 29.97 becomes 29.
  const double rate = static_cast<double>(static_cast<int>(record.dFramerate));
  WindowRef window = LSettings::GetTargetHWND();
  const uint32_t target = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
  if (window == nullptr || LX11IsWindowMinimised(target)) {
    window = hwndDlg;
  } else {
    // The target window's on-screen bounds within the main display, the
    // width a multiple of 4 and the height of 2.
    LRectangle bounds{0, 0, 0, 0}, display{0, 0, 0, 0};
    LMonitorInfo::GetMonitorRect(0, display);
    if (LX11GetWindowStructureRect(target, bounds)) {
      LRectangle r{bounds.left > display.left ? bounds.left : display.left,
                   bounds.top > display.top ? bounds.top : display.top,
                   bounds.right < display.right ? bounds.right : display.right,
                   bounds.bottom < display.bottom ? bounds.bottom : display.bottom};
      // A window wholly outside the main display leaves the stored selection in use. Otherwise
      // right and bottom are trimmed while left and top stay: 1023x767 becomes 1020x766.
      if (r.right > r.left && r.bottom > r.top) {
        r.right -= (r.right - r.left) % 4;
        r.bottom -= (r.bottom - r.top) % 2;
        rect = r;
      }
    }
  }
  SIZE size{rect.right - rect.left, rect.bottom - rect.top};
  if (record.bResize) size = SIZE{record.iWidth, record.iHeight};
  // Each side falls back separately, so a resize record with only a width keeps the source height.
  if (size.cx < 1) size.cx = rect.right - rect.left;
  if (size.cy < 1) size.cy = rect.bottom - rect.top;
  const bool showCursor = LSettings::IsShowCursor();
  const bool highlight = showCursor && LUserSettingGet<bool>("Settings", "HighlightCursor", true);
  device.SetScreenCaptureDevice(rect, rate, 0, window, size, LUserSettingGet<bool>("Settings", "DisableAero", false),
                                LUserSettingGet<bool>("Settings", "ScreenCapture16bit", false), showCursor, highlight,
                                windowId);
  return 0;
}

int MainDialog::GetVideoCaptureDeviceTypeFromSettings(LVideoCaptureDevice& device) {
  // The type obtained is passed on, not the mode asked for, so a missing webcam moves the window
  // to screen capture.
  const int type = GetVideoCaptureDeviceType(device, GetCaptureMode());
  CmChangeSourceCapture(type);
  return type;
}

bool MainDialog::GetVideoFullPathNameAndIncrementCount(char* path, char const* extension) const {
  // Emptied first, so a refused name or a cancelled panel leaves no old path behind. The caller's
  // buffer must hold 260 bytes.
  path[0] = 0;
  char ext[260];
  if (extension && extension[0]) {
    snprintf(ext, sizeof ext, "%s", extension);
  } else {
    char format[260];
    LSettings::GetVideoFormat(format);
    LSettings::GetVideoExtensionFromVideoFormat(ext, format);
  }
  const bool picture = strcasecmp(ext, ".png") == 0 || strcasecmp(ext, ".jpg") == 0;

  char folder[260];
  if (!LSettings::GetOutputFolder(folder, ext))
    LAlert::DisplayOkError(hwndDlg,
                           "Unable to write to the destination folder. Please go to the Options dialog and select "
                           "correct destination folder on the Output page.",
                           TAVIO_PRODUCT_NAME);

  // A snapshot saved after its command ended carries the command's name along.
  const char* commandName = picture && pSnapshotCommandName ? pSnapshotCommandName : szCommandFileName;
  // A name from the command wins over the task's name. These runs are not prompted, and FreeName
  // numbers the file instead of overwriting one.
  if (commandName[0] || bScheduledRun) {
    char name[260];
    if (!CleanName(commandName[0] ? commandName : szScheduledTaskName, name)) {
      LAlert::DisplayOkError(hwndDlg, "Please enter a valid file name.", TAVIO_PRODUCT_NAME);
      return false;
    }
    return FreeName(path, folder, name, ext);
  }

  const bool prompt = picture ? LUserSettingGet<bool>("Settings", "SnapshotPromptForName", false)
                              : LUserSettingGet<bool>("Settings", "PromptForName", false);
  // A recording that restarts by itself after its maximum time must not wait for a name, so it
  // takes the automatic one. Snapshots are still prompted for.
  const bool autoRestart = bQuietRestart && !LUserSettingGet<bool>("Settings", "StopReachMaxTime", true);
  if (prompt && !(!picture && autoRestart)) {
    LSavePanelRequest request;
    request.parent = hwndDlg;
    request.title = "Enter File Name";
    request.folder = folder;
    request.filters = picture ? kPictureFilters : kVideoFilters;
    request.filterCount = picture ? 2 : static_cast<int>(sizeof kVideoFilters / sizeof kVideoFilters[0]);
    request.defaultExtension = ext[0] == '.' ? ext + 1 : ext;
    request.confirmOverwrite = !picture;
    char chosen[260];
    if (!LSavePanel::BrowseSaveFilePath(request, chosen)) return false;
    char name[260];
    if (!ValidChosenName(chosen, name)) {
      LAlert::DisplayOkError(hwndDlg, "Please enter a valid file name.", TAVIO_PRODUCT_NAME);
      return false;
    }
    if (!picture) {
      char pattern[300];
      // The doubled percent signs yield single ones, so "clip" is stored as "clip%autonumber%".
      // With the counter back at 1, later automatic names follow on from the name chosen here.
      snprintf(pattern, sizeof pattern, "%s%%autonumber%%", name);
      LUserSettingSet<int>("Settings", "AutoNumber", 1);
      LUserSettingSetString("Settings", "FileNameFormat", pattern);
    }
    strcpy(path, chosen);
    return true;
  }
  return LSettings::AutoFormatName(path, folder, ext, picture);
}
