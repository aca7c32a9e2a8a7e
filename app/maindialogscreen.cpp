// Screen area, follow mouse and zoom.
#include "app/maindialog.h"

void MainDialog::CmToggleFollowMouse() {}
void MainDialog::CmZoomSelection(int, bool) {}
void MainDialog::CmUpdateZoomSettings(int) {}
void MainDialog::GetFollowMouseAndZoomSettings() {}
void MainDialog::OnScreenCaptureSourceUpdate(LRectangle*, void*) {}
