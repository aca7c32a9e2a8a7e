// Snapshots from the main window.
#include "app/maindialog.h"

void MainDialog::CmSnapshot() {}
bool MainDialog::GetSnapshotTempFilePath(char* path) {
  path[0] = 0;
  return false;
}
bool MainDialog::SaveSnapshotFile(char const*, char* finalPath) {
  finalPath[0] = 0;
  return false;
}
