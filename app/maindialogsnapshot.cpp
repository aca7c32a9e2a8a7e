// Snapshots from the main window: from the preview's stream when it runs,
// else a grab of the screen; saved in a temporary file, then given its name.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "gui/alert.h"
#include "video/screencapture.h"
#include "video/snapshot.h"
#include "video/x11/screengrab.h"

namespace {

void RemoveFile(const char* path) {
  if (path && path[0]) unlink(path);
}

}  // namespace

bool MainDialog::GetSnapshotTempFilePath(char* path) {
  path[0] = 0;
  char folder[260];
  LFile::GetTempFolder(folder);
  if (!LFile::IsFolder(folder)) LFile::CreateFolderTree(folder);
  return LFile::GetTempFilePath(folder, path, LSettings::GetSnapShotFormat() == 1 ? ".png" : ".jpg") && path[0];
}

void MainDialog::CmSnapshot() {
  char temp[260];
  if (!GetSnapshotTempFilePath(temp)) {
    NotifyTrayBubbleSnapshotTaken("", false);
    return;
  }
  // The preview's sink saves the next frame and reports with 540 or 541.
  if (!recorder.IsPaused() &&
      pDisplaySnapshotSink.With([&](LVideoSnapshotSinkToFile& snapshot) { snapshot.SaveSnapshot(temp); })) {
    // Frames reach a preview nobody sees until the snapshot is served.
    ++recorderDisplay.nSnapshotsWaiting;
    // The picture is named once saved, after the command: its name goes along.
    if (szCommandFileName[0]) snapshotCommandNames[temp] = szCommandFileName;
    if (LUserSettingGet<bool>("Settings", "SnapshotFlash", true)) {
      bSnapshotFlash = true;
      TimerSet(kTimerSnapshotFlash, 800);
    }
    return;
  }

  LRectangle rect = rcDesktopTarget.Get();
  if (WindowRef target = LSettings::GetTargetHWND()) {
    LRectangle bounds{0, 0, 0, 0};
    if (LX11GetWindowStructureRect(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target)), bounds)) rect = bounds;
  }
  LImageFormat format = LMonitorInfo::GetMonitorImageFormat(0);
  format.iWidth = rect.right - rect.left;
  format.iHeight = rect.bottom - rect.top;
  format.SetDefaultAlignment();
  bool saved = false;
  if (format.iWidth > 0 && format.iHeight > 0 && format.pf != PF_NONE) {
    LImageBuffer picture(format);
    if (picture.IsValid() && LScreenCapture::CaptureScreenshot(rect, picture)) {
      if (LSettings::GetSnapShotFormat() != 0)
        saved = LSaveSnapshotAsPNG(temp, picture);
      else
        saved = LSaveSnapshotAsJPG(temp, picture,
                                   LSnapshotJpegQuality(LUserSettingGet<int>("Settings", "SnapshotQuality", 1)));
    }
  }
  if (!saved) {
    // A half-written picture is not given a name.
    RemoveFile(temp);
    NotifyTrayBubbleSnapshotTaken(temp, false);
  } else {
    char final[260];
    if (SaveSnapshotFile(temp, final)) NotifyTrayBubbleSnapshotTaken(final, true);
  }
  if (LUserSettingGet<bool>("Settings", "SnapshotTone", true)) PlayTone(378);
}

bool MainDialog::SaveSnapshotFile(char const* tempPath, char* finalPath) {
  finalPath[0] = 0;
  const bool png = LSettings::GetSnapShotFormat() != 0;
  char name[260];
  if (!GetVideoFullPathNameAndIncrementCount(name, png ? ".png" : ".jpg") || name[0] == 0) {
    RemoveFile(tempPath);
    return false;
  }
  if (LFile::TestFileExists(name) && LUserSettingGet<bool>("Settings", "SnapshotOverwrite", true)) {
    const char* slash = strrchr(name, '/');
    char text[600];
    snprintf(text, sizeof text, "Snapshot file %s already exists.\nDo you want to overwrite it?",
             slash ? slash + 1 : name);
    bool never = false;
    const bool overwrite = LAlertWithButtonTextAndCheckBox::DisplayOkCancel(
        hwndDlg, text, "Overwrite snapshot", "Never warn when overwriting an existing snapshot", never, "Overwrite",
        "Cancel");
    LUserSettingSet<bool>("Settings", "SnapshotOverwrite", !never);
    if (!overwrite) {
      RemoveFile(tempPath);
      return false;
    }
  }
  // The copy writes beside the final name and renames, so a failed copy
  // leaves no final file and an old one as it was.
  if (!LFile::CopyFile(tempPath, name)) {
    RemoveFile(tempPath);
    NotifyTrayBubbleSnapshotTaken(name, false);
    return false;
  }
  RemoveFile(tempPath);
  snprintf(finalPath, 260, "%s", name);
  return true;
}

// Only the main thread changes the count.
void MainDialog::SnapshotServed() {
  if (recorderDisplay.nSnapshotsWaiting > 0) --recorderDisplay.nSnapshotsWaiting;
}
