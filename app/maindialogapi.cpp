// The command interface of the main window: argument lists from a second
// start or a script set options at once and queue one recording task.
#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/maincommands.h"
#include "app/videopreview.h"
#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/runexternal.h"
#include "base/gen/settings.h"
#include "gui/alert.h"

namespace {

void SetCaptionText(MainDialog& w, const char* text) { w.effectPanel.captionPanel.SetCaptionText(text); }

const char* const kExtensions[] = {"avi", "wmv", "asf", "mpg", "3gp", "mp4", "mov", "mkv", "ogv", "webm", "dv", "flv"};
const char* const kPresets[] = {"iPod", "PSP", "iPhone", "Xbox 360", "PlayStation 3", "Fast Capture"};

bool IsOneOf(const char* value, const char* const* list, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (strcasecmp(value, list[i]) == 0) return true;
  return false;
}

// The extension of the current output format, with its dot.
void CurrentExtension(char* ext) {
  char format[260];
  LSettings::GetVideoFormat(format);
  LSettings::GetVideoExtensionFromVideoFormat(ext, format);
}

// A plain file name: not "", "." or ".."; no folder separator or control
// byte; with the current extension at most 255 bytes.
bool IsPlainFileName(const char* name) {
  if (name[0] == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (*p == '/' || *p == '\\' || *p < 0x20 || *p == 0x7F) return false;
  char ext[260] = "";
  CurrentExtension(ext);
  return strlen(name) + strlen(ext) <= 255;
}

// An absolute, existing, writable folder whose path fits the settings.
bool IsUsableFolder(const char* folder) {
  return folder[0] == '/' && strlen(folder) < 260 && LFile::IsFolder(folder) && LFile::TestFolderWritable(folder);
}

}  // namespace

bool MainCommandFormatText(const char* value, char* out, size_t size) {
  out[0] = 0;
  if (IsOneOf(value, kExtensions, sizeof kExtensions / sizeof kExtensions[0]))
    snprintf(out, size, ".%s", value);
  else if (IsOneOf(value, kPresets, sizeof kPresets / sizeof kPresets[0]))
    snprintf(out, size, "%s", value);
  return out[0] != 0;
}

// The named file of the recording folder, when it is a regular file inside
// that folder once links are resolved; path receives it.
bool MainDialog::GetCommandPlayFile(char* path) const {
  path[0] = 0;
  char folder[260], joined[600];
  LSettings::GetVideoFolderPath(folder);
  snprintf(joined, sizeof joined, "%s/%s", folder, szCommandFileName);
  char realFolder[PATH_MAX], realFile[PATH_MAX];
  if (!realpath(folder, realFolder) || !realpath(joined, realFile)) return false;
  struct stat st;
  if (stat(realFile, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const size_t n = strlen(realFolder);
  const bool inside = n == 1 ? realFile[0] == '/' : strncmp(realFile, realFolder, n) == 0 && realFile[n] == '/';
  if (!inside || strlen(realFile) >= 260) return false;
  strcpy(path, realFile);
  return true;
}

namespace {

// Options that take the argument after them, when there is one.
bool TakesValue(const char* option) {
  for (const char* name : {"-source", "-file", "-sound", "-videodir", "-snapshotdir", "-text", "-ms"})
    if (strcasecmp(option, name) == 0) return true;
  return strcmp(option, "-format") == 0;
}

}  // namespace

// The last task option wins, as in EvAPICommand.
bool MainDialog::CommandEndsProgram(int argc, char const* const* argv) const {
  if (argc < 1 || !argv[0] || strcmp(argv[0], "-version") == 0 || strcmp(argv[0], "-testapi") == 0) return false;
  bool exits = false;
  for (int i = 0; i < argc; ++i) {
    const char* option = argv[i] ? argv[i] : "";
    if (TakesValue(option)) {
      ++i;
      continue;
    }
    for (const char* task : {"-record", "-resume", "-pause", "-restart", "-stop", "-snapshot", "-play", "-exit"})
      if (strcasecmp(option, task) == 0) exits = strcasecmp(option, "-exit") == 0;
  }
  return exits;
}

int MainDialog::EvAPICommand(int argc, char const* const* argv, char* reply) {
  bCommandDelayed = false;
  iCommandLineTask = 0;
  // The new list's task replaces a delayed one, which must not run as well.
  TimerReset(kTimerCommandLine);
  // A file name belongs to the command list that names it.
  szCommandFileName[0] = 0;
  snprintf(reply, kReplySize, "OK");
  int result = 0;
  auto fail = [&](const char* format, const char* value) {
    SetReply(reply, format, value);
    result = -2;
  };

  for (int i = 0; i < argc; ++i) {
    const char* option = argv[i] ? argv[i] : "";
    const bool hasValue = i + 1 < argc && argv[i + 1];
    const char* value = hasValue ? argv[i + 1] : "";
    auto is = [option](const char* name) { return strcasecmp(option, name) == 0; };

    if (strcmp(option, "-format") == 0) {
      if (!hasValue) continue;
      ++i;
      char selected[300];
      if (!MainCommandFormatText(value, selected, sizeof selected)) {
        fail("Unknown Format: %s", value);
        continue;
      }
      outputPanel.SelectFormat(selected);
      outputPanel.CmChangeExtension();
    } else if (is("-source")) {
      if (!hasValue) continue;
      ++i;
      if (strcasecmp(value, "device") == 0) {
        CmChangeSourceCapture(2);
      } else if (strcasecmp(value, "network") == 0) {
        char url[260] = "";
        _LUserSettingGetString("Settings", "IPcamURL", "", url);
        if (url[0]) CmChangeSourceCapture(1);
        // The camera connects before the task runs.
        TimerSet(kTimerCommandLine, 2000);
        bCommandDelayed = true;
      } else if (strcasecmp(value, "screen") == 0) {
        CmChangeSourceCapture(0);
      }
    } else if (is("-file")) {
      if (!hasValue) continue;
      ++i;
      if (!IsPlainFileName(value)) {
        fail("Invalid File Name: %s", value);
        continue;
      }
      snprintf(szCommandFileName, sizeof szCommandFileName, "%s", value);
    } else if (is("-record") || is("-resume")) {
      iCommandLineTask = 1;
    } else if (is("-pause")) {
      iCommandLineTask = 2;
    } else if (is("-restart")) {
      iCommandLineTask = 3;
    } else if (is("-stop")) {
      iCommandLineTask = 4;
    } else if (is("-snapshot")) {
      iCommandLineTask = 5;
    } else if (is("-play")) {
      iCommandLineTask = 6;
    } else if (is("-exit")) {
      iCommandLineTask = 7;
    } else if (is("-sound")) {
      if (!hasValue) continue;
      ++i;
      if (strcasecmp(value, "on") == 0)
        capturePanel.SetSound(true);
      else if (strcasecmp(value, "off") == 0)
        capturePanel.SetSound(false);
    } else if (is("-logon")) {
      bLogonStart = true;
    } else if (is("-hide")) {
      ShowWindow(false);
    } else if (is("-show")) {
      ShowWindow(true);
    } else if (is("-videodir") || is("-snapshotdir")) {
      if (!hasValue) continue;
      ++i;
      if (!IsUsableFolder(value)) {
        fail("Invalid Folder: %s", value);
        continue;
      }
      if (is("-videodir"))
        LSettings::SetVideoFolderPath(value);
      else
        LSettings::SetSnapshotFolderPath(value);
    } else if (is("-text")) {
      SetCaptionText(*this, value);
      if (hasValue) ++i;
    } else if (is("-ms")) {
      long ms = 2000;
      if (hasValue) {
        ++i;
        ms = strtol(value, nullptr, 10);
        if (ms < 0) ms = 0;
        if (ms > INT_MAX) ms = INT_MAX;
      }
      TimerSet(kTimerCommandLine, static_cast<unsigned>(ms));
      bCommandDelayed = true;
    } else {
      fail("Unknown Command: %s", option);
    }
  }

  // A file to play is checked now, while the caller still reads the reply.
  if (iCommandLineTask == 6 && szCommandFileName[0]) {
    char path[260];
    if (!GetCommandPlayFile(path)) {
      fail("File Not Found: %s", szCommandFileName);
      szCommandFileName[0] = 0;
      iCommandLineTask = 0;
    }
  }

  const bool now = !bCommandDelayed && bStarted;
  // The end waits for no dialog: with one open the command says so.
  if (iCommandLineTask == 7 && now && (LApplication::iDontQuitCounter != 0 || AreOtherModalsOpen())) {
    fail("Cannot Exit: %s", "a dialog is open.");
    iCommandLineTask = 0;
  }
  if (iCommandLineTask == 0) szCommandFileName[0] = 0;
  // The reply is final before the task, which may open dialogs.
  APIReplyReady(reply, result);
  if (now) PerformCommandLineTask();
  return result;
}

void MainDialog::PerformCommandLineTask() {
  switch (iCommandLineTask) {
    case 1:
      if (!bStartGuard) {
        bStartGuard = true;
        CmRecordStart();
        bStartGuard = false;
      }
      break;
    case 2:
      CmRecordPause();
      break;
    case 3:
      CmRecordRestart();
      break;
    case 4:
      CmRecordStop(true);
      break;
    case 5:
      CmSnapshot();
      break;
    case 6:
      PlayFromCommand();
      break;
    case 7:
      CmExit();
      break;
    default:
      break;
  }
  // The name served this task only: later snapshots and recordings take their own.
  szCommandFileName[0] = 0;
}

// A recording is stopped first, as for the recordings finder: the player then
// shows a finished file, and the capture is not left running under it.
void MainDialog::PlayFromCommand() {
  char path[260] = "";
  if (szCommandFileName[0]) {
    // Checked again: the folder or the file may have changed during a delay.
    if (!GetCommandPlayFile(path)) return;
    szCommandFileName[0] = 0;
  }
  if (IsRecordingOrPaused()) {
    if (!ContinueToViewRecordings()) return;
    if (!EnterChildDialog(true)) return;
    // The last recording is the one just finished.
    if (!path[0]) snprintf(path, sizeof path, "%s", szFileName);
    if (path[0]) OpenVideoPreview(hwndDlg, path);
    ExitChildDialog(true);
    return;
  }
  if (!path[0]) snprintf(path, sizeof path, "%s", szFileName);
  if (path[0]) OpenVideoPreview(hwndDlg, path);
}
