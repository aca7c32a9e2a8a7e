// The recorder's notifications, the status display and the main-window timers.
#include "app/maindialog.h"

#include <cstdio>
#include <cstring>

void MainDialog::EvNotifyBubbleLeftClicked() {}
void MainDialog::EvQueuedNotifyData(uint32_t, void const*, size_t) {}
void MainDialog::EvTimer(int) {}
void MainDialog::ShowError(STATUS) {}
void MainDialog::ShowError(const char*) {}
void MainDialog::ShowMessage(const char*) {}
void MainDialog::SetRecordTime(int) {}
void MainDialog::PauseTime() {}
void MainDialog::NotifyTrayBubbleRecordingStopped() {
  if (bFullScreen || szFileName[0] == 0) return;
  snprintf(szBubbleFile, sizeof szBubbleFile, "%s", szFileName);
  const char* slash = strrchr(szFileName, '/');
  char text[600];
  snprintf(text, sizeof text,
           "\"%s\"\n\rClick here to play this recording, or click on \"Recordings\" to see all recordings.",
           slash ? slash + 1 : szFileName);
  NotifyTray(text, "Recording Finished", 0, 7);
  bBubbleShowsFile = true;
}
void MainDialog::NotifyTrayBubbleSnapshotTaken(char const*, bool) {}
void MainDialog::EvLowDiskSpaceWarn() {}
void MainDialog::EvSourceModified() {}
