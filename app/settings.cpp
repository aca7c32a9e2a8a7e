/*
 * Gives typed access to the stored capture options and works out the folders and names of output
 * files. The capture mode picks a settings section, the section holds the format, and the format
 * decides the extension and whether size and frame rate may change. For a name, a stored pattern
 * is expanded, cleaned and tried against the output folder until no such file exists. Several
 * getters also write: they store a default folder, selection size or next number. Text results go
 * into buffers of the caller, mostly taken to hold 260 bytes.
 */
#include "app/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/gen/commandlineparser.h"
#include "base/gen/datetime.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "base/linux/bookmarks.h"
#include "encode/videooutputformats.h"
#include "gui/webpages.h"
#include "gui/window.h"
#include "video/x11/windowtitle.h"

namespace {

// Tries of the free-name search before it gives up.
constexpr int kMaxNameTries = 100000;

// Null becomes an empty text, and longer text is cut at 259 bytes. out and text must not overlap,
// as snprintf does not allow it.
void Copy(char* out, const char* text) { snprintf(out, 260, "%s", text ? text : ""); }

// The default is a text so that it goes through the same parser as the stored value, which it
// replaces when that does not parse.
double GetDouble(const char* section, const char* key, const char* def) {
  char text[260];
  _LUserSettingGetString(section, key, def, text);
  double v = 0.0;
  if (LVideoOutputParseDouble(text, v)) return v;
  LVideoOutputParseDouble(def, v);
  return v;
}

void SetDouble(const char* section, const char* key, double value) {
  char text[64];
  LVideoOutputFormatDouble(text, sizeof text, value);
  LUserSettingSetString(section, key, text);
}

// sysconf answers -1 on failure, which counts as fewer than two here and so leads to the low
// default frame rate.
bool FewerThanTwoProcessors() { return sysconf(_SC_NPROCESSORS_CONF) < 2; }

// The default folder: the user's videos folder, the product's folder, then leaf.
void DefaultFolder(char* out, const char* leaf) {
  char videos[260];
  LFile::GetUserVideoFolderNonSandboxed(videos);
  char product[260];
  LFile::_MakeFilePath(product, videos, TAVIO_PRODUCT_NAME);
  // mkdir makes one level at a time, so the parents come first. Its results are ignored because
  // the folders usually exist already; callers that need a usable folder test it themselves.
  mkdir(videos, 0777);
  mkdir(product, 0777);
  LFile::_MakeFilePath(out, product, leaf);
  mkdir(out, 0777);
}

// Cuts text to at most n bytes without splitting a UTF-8 character.
void CutUtf8(char* text, size_t n) {
  // text[n] is the first byte to go. If it is a continuation byte, the cut lies inside a character
  // and moves back: "é" after "a" takes bytes 1 and 2, so n = 2 becomes 1 and "a" remains.
  if (strlen(text) <= n) return;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text[n] = 0;
}

}  // namespace

// ---- sections and formats

void LSettings::GetCurrentSettingsKey(char* section) {
  // Modes 0 and 3 share the screen section. The mode comes from the settings here, while
  // GetOutputSettingsKey takes it from its caller and has another fallback.
  static const char* const kSections[] = {"ScreenVideoSettings", "IPCameraVideoSettings", "WebcamVideoSettings",
                                          "ScreenVideoSettings"};
  const int mode = LUserSettingGet<int>("Settings", "CaptureMode", 0);
  Copy(section, mode >= 0 && mode <= 3 ? kSections[mode] : "VideoOutput");
}

void LSettings::GetOutputSettingsKey(int mode, char* section) {
  static const char* const kSections[] = {"OutputSettingsScreenCapture", "OutputSettingsScreenNetwork",
                                          "OutputSettingsScreenDevice", "OutputSettingsScreenCapture"};
  Copy(section, mode >= 0 && mode <= 3 ? kSections[mode] : "OutputSettingsScreenDevice");
}

// Each section has its own "Format", so changing the capture mode also changes the format returned
// here.
void LSettings::GetVideoFormat(char* format) {
  char section[260];
  GetCurrentSettingsKey(section);
  _LUserSettingGetString(section, "Format", ".mov", format);
}

void LSettings::SetVideoFormat(const char* format) {
  char section[260];
  GetCurrentSettingsKey(section);
  LUserSettingSetString(section, "Format", format);
}

// The position in the table is the result, so reordering the names changes what callers get. The
// match is exact in case; a format that is a plain extension gives -1.
int LSettings::GetVideoPresetType(const char* format) {
  static const char* const kPresets[] = {"iPod", "PSP", "iPhone", "Xbox 360", "PlayStation 3", "Fast Capture"};
  for (int i = 0; i < 6; ++i)
    if (strcmp(format, kPresets[i]) == 0) return i;
  return -1;
}

// A format with a leading dot is cut at its first blank: ".avi abc" gives ".avi". Other names, the
// device presets among them, become ".mp4".
void LSettings::GetVideoExtensionFromVideoFormat(char* extension, const char* format) {
  if (strcmp(format, "Fast Capture") == 0)
    Copy(extension, ".avi");
  else if (format[0] == '.')
    Copy(extension, format);
  else
    Copy(extension, ".mp4");
  if (char* blank = strchr(extension, ' ')) *blank = 0;
}

bool LSettings::IsFrameRateChangeAllowed(const char* format) {
  const LVideoOutputFormat& row = LVideoOutputFormatOf(LGetSettingsTypeFromExtension(format));
  return !LVideoOutputHasTypeFrameRate(row) && strcmp(format, "PSP") != 0;
}

bool LSettings::IsVideoResizeAllowed(const char* format) {
  const int type = LGetSettingsTypeFromExtension(format);
  const LVideoOutputFormat& row = LVideoOutputFormatOf(type);
  if (row.bFixedPictureOnCapture) return false;
  // Whether a size is forced depends on the settings saved for this type, so they are loaded from
  // the current section; resizing is allowed only if they force none.
  if (row.forcedSizeCodec) {
    char section[260];
    GetCurrentSettingsKey(section);
    const LVideoOutputSettings settings(type, section);
    LVideoOutputSize forced;
    return !LVideoOutputForcedSize(row, settings, forced);
  }
  return strcmp(format, "iPod") != 0 && strcmp(format, "PSP") != 0 && strcmp(format, "iPhone") != 0;
}

// ---- the edit-output record

LVideoOutputSettings::tagEditOutput LSettings::GetOutputSettings(int mode) {
  char section[260];
  GetOutputSettingsKey(mode, section);
  LVideoOutputSettings::tagEditOutput r;
  r.bTimeLapse = LUserSettingGet<bool>(section, "IsTimeElapsed", false);
  r.bChangeFramerate = LUserSettingGet<bool>(section, "IsFramerateChanged", false);
  char format[260];
  GetVideoFormat(format);
  // A stored "IsResized" is reported as off while the format forbids resizing, but stays stored
  // for a later format. The format asked is that of the current capture mode, not of the mode
  // argument.
  r.bResize = IsVideoResizeAllowed(format) && LUserSettingGet<bool>(section, "IsResized", false);
  r.bResizeKeepRatio = LUserSettingGet<bool>(section, "IsKeepRatio", true);
  r.dExposurerate = GetDouble(section, "ExposureRate", "1.0");
  r.dFramerate = GetDouble(section, "FrameRate", "30.0");
  r.iWidth = LUserSettingGet<int>(section, "Width", 0);
  r.iHeight = LUserSettingGet<int>(section, "Height", 0);
  r.iResizeType = LUserSettingGet<bool>(section, "IsResizeTypeCrop", false) ? 1 : 0;
  // Screen modes replace the section's rate with one whole-number setting of their own.
  if (mode == 0 || mode == 3)
    r.dFramerate = LUserSettingGet<int>("Settings", "ScreenCaptureFPS", FewerThanTwoProcessors() ? 1 : 30);
  return r;
}

void LSettings::SetOutputSettings(int mode, LVideoOutputSettings::tagEditOutput& r) {
  char section[260];
  GetOutputSettingsKey(mode, section);
  LUserSettingSet<bool>(section, "IsResized", r.bResize);
  LUserSettingSet<bool>(section, "IsFramerateChanged", r.bChangeFramerate);
  LUserSettingSet<bool>(section, "IsKeepRatio", r.bResizeKeepRatio);
  LUserSettingSet<bool>(section, "IsResizeTypeCrop", r.iResizeType != 0);
  LUserSettingSet<int>(section, "Width", r.iWidth);
  LUserSettingSet<int>(section, "Height", r.iHeight);
  SetDouble(section, "FrameRate", r.dFramerate);
  LUserSettingSet<bool>(section, "IsTimeElapsed", r.bTimeLapse);
  SetDouble(section, "ExposureRate", r.dExposurerate);
  // The counterpart of the override in GetOutputSettings. The cast drops fractions: 29.97 is
  // stored as 29, and that is what the screen modes read back.
  if (mode == 0 || mode == 3) LUserSettingSet<int>("Settings", "ScreenCaptureFPS", static_cast<int>(r.dFramerate));
}

// ---- screen rectangle and target window

bool LSettings::GetScreenCaptureRectangle(LRectangle& rect) {
  // Edges never stored default to the monitor's, so fresh settings give the whole monitor and
  // true. False means that the stored edges enclosed no area and the monitor was used instead.
  LRectangle monitor;
  LMonitorInfo::GetMonitorRect(0, monitor);
  rect.left = LUserSettingGet<int>("Settings", "ScreenCaptureLeft", monitor.left);
  rect.top = LUserSettingGet<int>("Settings", "ScreenCaptureTop", monitor.top);
  rect.right = LUserSettingGet<int>("Settings", "ScreenCaptureRight", monitor.right);
  rect.bottom = LUserSettingGet<int>("Settings", "ScreenCaptureBottom", monitor.bottom);
  if (rect.left < rect.right && rect.top < rect.bottom) {
    rect = rect.ForceInside(monitor);
    return true;
  }
  rect = monitor;
  return false;
}

void LSettings::SetScreenCaptureRectangle(const LRectangle& rect) {
  LUserSettingSet<int>("Settings", "ScreenCaptureLeft", rect.left);
  LUserSettingSet<int>("Settings", "ScreenCaptureTop", rect.top);
  LUserSettingSet<int>("Settings", "ScreenCaptureRight", rect.right);
  LUserSettingSet<int>("Settings", "ScreenCaptureBottom", rect.bottom);
}

void LSettings::GetScreenSelectionSize(int& width, int& height) {
  width = LUserSettingGet<int>("Settings", "ScreenSelectionWidth", 0);
  height = LUserSettingGet<int>("Settings", "ScreenSelectionHeight", 0);
  // Zero stands for not set. Each zero side is taken from the capture rectangle and stored, so
  // later changes of that rectangle no longer affect it.
  if (width != 0 && height != 0) return;
  LRectangle r;
  GetScreenCaptureRectangle(r);
  if (width == 0) width = r.right - r.left;
  if (height == 0) height = r.bottom - r.top;
  SetScreenSelectionSize(width, height);
}

void LSettings::SetScreenSelectionSize(int width, int height) {
  LUserSettingSet<int>("Settings", "ScreenSelectionWidth", width);
  LUserSettingSet<int>("Settings", "ScreenSelectionHeight", height);
}

WindowRef LSettings::GetTargetHWND() {
  const uint32_t id = static_cast<uint32_t>(LUserSettingGet<int>("Settings", "ScreenCaptureHWND", 0));
  if (id == 0) return nullptr;
  char stored[260], current[260];
  _LUserSettingGetString("Settings", "ScreenCaptureWndCaption", "", stored);
  // X11 may give the id of a closed window to a new one, so the title must match as well. A window
  // that has changed its title since is therefore treated as gone.
  if (!LX11GetWindowTitle(id, current, sizeof current) || strcmp(stored, current) != 0) return nullptr;
  // The pointer merely carries the X11 id and must not be dereferenced.
  return reinterpret_cast<WindowRef>(static_cast<uintptr_t>(id));
}

void LSettings::SetTargetHWND(WindowRef window) {
  const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
  char title[260];
  // Without a window or a readable title both settings are cleared, since GetTargetHWND needs the
  // pair to agree.
  if (id == 0 || !LX11GetWindowTitle(id, title, sizeof title)) {
    LUserSettingSetString("Settings", "ScreenCaptureWndCaption", "");
    LUserSettingSet<int>("Settings", "ScreenCaptureHWND", 0);
    return;
  }
  LUserSettingSetString("Settings", "ScreenCaptureWndCaption", title);
  LUserSettingSet<int>("Settings", "ScreenCaptureHWND", static_cast<int>(id));
}

bool LSettings::IsShowCursor() { return LUserSettingGet<bool>("Settings", "ShowCursor", true); }

int LSettings::GetSnapShotFormat() { return LUserSettingGet<int>("Settings", "SnapshotFormat", 1) != 0 ? 1 : 0; }

// ---- folders

void LSettings::GetVideoFolderPath(char* folder) {
  _LUserSettingGetString("FindPlay", "DefaultRecordFolder", "", folder);
  // A folder that is no longer writable is replaced by the default one, and that choice is stored
  // over the old setting.
  if (folder[0] && LFile::TestFolderWritable(folder)) return;
  DefaultFolder(folder, "Recordings");
  SetVideoFolderPath(folder);
}

void LSettings::SetVideoFolderPath(const char* folder) {
  LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder);
  LSandboxBookmarkManager::AddFilePathToSettings(folder, false, "DefaultRecordFolder");
}

void LSettings::GetSnapshotFolderPath(char* folder) {
  _LUserSettingGetString("Settings", "SnapshotSaveLocation", "", folder);
  if (folder[0] && LFile::TestFolderWritable(folder)) return;
  DefaultFolder(folder, "Snapshots");
  SetSnapshotFolderPath(folder);
}

void LSettings::SetSnapshotFolderPath(const char* folder) {
  LUserSettingSetString("Settings", "SnapshotSaveLocation", folder);
  LSandboxBookmarkManager::AddFilePathToSettings(folder, false, "SnapshotSaveLocation");
}

bool LSettings::GetOutputFolder(char* folder, const char* extension) {
  // The comparison is exact, so ".JPG" would go to the video folder. The extension must not be
  // null.
  if (strcmp(extension, ".jpg") == 0 || strcmp(extension, ".png") == 0)
    GetSnapshotFolderPath(folder);
  else
    GetVideoFolderPath(folder);
  if (!LFile::TestFolderExists(folder)) LFile::CreateFolderTree(folder);
  // Tested again because creating the folder may have failed.
  return LFile::TestFolderExists(folder) && LFile::TestFolderWritable(folder);
}

// ---- names from patterns

void LSettings::ExpandPattern(const char* pattern, unsigned number, int64_t now, char* out, bool& usedNumber) {
  usedNumber = false;
  tm t{};
  const time_t tt = static_cast<time_t>(now);
  localtime_r(&tt, &t);
  LArgumentStringExpander e(pattern, out, 260);
  char value[32];
  while (e.ProcessToNextArgument()) {
    const char* a = e.szArgument;
    // A name not known below keeps this empty value.
    value[0] = 0;
    // Only all upper or all lower case matches. "MM" is the month, "MIN" the minutes.
    auto is = [a](const char* upper, const char* lower) { return strcmp(a, upper) == 0 || strcmp(a, lower) == 0; };
    if (is("YYYY", "yyyy")) {
      snprintf(value, sizeof value, "%.4d", t.tm_year + 1900);
    } else if (is("MM", "mm")) {
      snprintf(value, sizeof value, "%.2d", t.tm_mon + 1);
    } else if (is("DD", "dd")) {
      snprintf(value, sizeof value, "%.2d", t.tm_mday);
    } else if (is("HH", "hh")) {
      snprintf(value, sizeof value, "%.2d", t.tm_hour);
    } else if (is("MIN", "min")) {
      snprintf(value, sizeof value, "%.2d", t.tm_min);
    } else if (is("SS", "ss")) {
      snprintf(value, sizeof value, "%.2d", t.tm_sec);
    } else if (is("AUTONUMBER", "autonumber")) {
      snprintf(value, sizeof value, "%d", static_cast<int>(number));
      // Tells the caller that a higher number will yield another name; without it only a suffix
      // can.
      usedNumber = true;
    }
    e.SetArgumentValue(value);
  }
}

bool LSettings::_GetFileName(const char* pattern, char* name, unsigned number, bool preview, bool snapshot,
                             const char* extension) {
  // The name is cleared before the pattern is copied, so the two must be separate buffers.
  name[0] = 0;
  char original[260];
  Copy(original, pattern);
  char folder[260];
  if (snapshot)
    GetSnapshotFolderPath(folder);
  else
    GetVideoFolderPath(folder);
  char ext[260];
  if (extension && extension[0]) {
    Copy(ext, extension);
  } else {
    char format[260];
    GetVideoFormat(format);
    GetVideoExtensionFromVideoFormat(ext, format);
  }
  // The name's room in a path of at most 259 bytes: folder, "/", name, extension.
  const long room = 259 - static_cast<long>(strlen(folder)) - 1 - static_cast<long>(strlen(ext));
  int suffix = 0;
  char previous[260] = "";
  // Each round raises either the number or the suffix. With "Clip" taken, "Clip_1" and "Clip_2"
  // follow; with number 7 taken in "Untitled %autonumber%", 8 is next.
  for (int tries = 0; tries < kMaxNameTries; ++tries) {
    char expanded[260], cleaned[260];
    bool usedNumber = false;
    ExpandPattern(original, number, LDateTime::Now(), expanded, usedNumber);
    LFile::PreprocessName(expanded, cleaned);
    // The "_N" suffix keeps its room: the name before it is cut instead.
    char tail[32] = "";
    if (suffix > 0) snprintf(tail, sizeof tail, "_%d", suffix);
    // A folder of 30 bytes and ".mp4" give a room of 259 - 30 - 1 - 4 = 224; the tail "_12" then
    // leaves 221 for the name.
    const long keep = room - static_cast<long>(strlen(tail));
    if (keep < 1) return false;
    CutUtf8(cleaned, static_cast<size_t>(keep));
    strncat(cleaned, tail, sizeof cleaned - strlen(cleaned) - 1);
    Copy(name, cleaned);
    // A preview ends before the file test and before the number is stored, so showing one uses up
    // nothing.
    if (preview) return true;
    // A candidate that cannot change any more (its number was cut off) ends the search.
    if (tries > 0 && strcmp(previous, cleaned) == 0) break;
    Copy(previous, cleaned);
    char path[260];
    LFile::_MakeFilePath(path, folder, cleaned, ext);
    if (!LFile::TestFileExists(path)) {
      // The next number is stored as soon as a name is handed out, whether or not a file is ever
      // written under it. Snapshots count separately from videos.
      if (usedNumber)
        LUserSettingSet<int>("Settings", snapshot ? "SnapshotAutoNumber" : "AutoNumber", static_cast<int>(number + 1));
      return true;
    }
    if (usedNumber)
      ++number;
    else
      ++suffix;
  }
  // The last candidate is still in name and is taken, so it must not reach the caller.
  name[0] = 0;
  return false;
}

bool LSettings::GetFileName(const char* pattern, char* name, const char* extension) {
  const int number = LUserSettingGet<int>("Settings", "AutoNumber", 1);
  return _GetFileName(pattern, name, static_cast<unsigned>(number), false, false, extension);
}

bool LSettings::GetSnapshotFileName(const char* pattern, char* name, const char* extension) {
  const int number = LUserSettingGet<int>("Settings", "SnapshotAutoNumber", 1);
  return _GetFileName(pattern, name, static_cast<unsigned>(number), false, true, extension);
}

void LSettings::GetFileNameForPreview(const char* pattern, char* name, unsigned number) {
  // The empty extension makes the search use that of the current format. The number comes from the
  // caller, so a dialog can show one not yet stored.
  _GetFileName(pattern, name, number, true, false, "");
}

void LSettings::GetSnapshotFileNameForPreview(const char* pattern, char* name, unsigned number) {
  _GetFileName(pattern, name, number, true, true, ".jpg");
}

// The search for a free name looks in the folder from the settings, not in the folder given here,
// so the result is known to be free only when both are the same. On failure path is empty.
bool LSettings::AutoFormatName(char* path, const char* folder, const char* extension, bool snapshot) {
  path[0] = 0;
  char pattern[260], name[260];
  _LUserSettingGetString("Settings", snapshot ? "SnapshotFileNameFormat" : "FileNameFormat", "Untitled %autonumber%",
                         pattern);
  const bool ok = snapshot ? GetSnapshotFileName(pattern, name, extension) : GetFileName(pattern, name, extension);
  if (!ok) return false;
  char ext[260];
  // Chosen by the same rule as in _GetFileName, so the path built here ends as the one tested
  // there.
  if (extension && extension[0]) {
    snprintf(ext, sizeof ext, "%s", extension);
  } else {
    char format[260];
    GetVideoFormat(format);
    GetVideoExtensionFromVideoFormat(ext, format);
  }
  LFile::_MakeFilePath(path, folder, name, ext);
  return true;
}

// One known token is enough: "rec_%hh%" passes, "rec" does not. The percent signs belong to the
// match, so a bare "MM" in a name does not count.
bool CheckAutoNameFormat(const char* pattern) {
  char upper[260];
  Copy(upper, pattern);
  for (char* p = upper; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  static const char* const kTokens[] = {"%AUTONUMBER%", "%YYYY%", "%MM%", "%DD%", "%HH%", "%MIN%", "%SS%"};
  for (const char* t : kTokens)
    if (strstr(upper, t)) return true;
  return false;
}
