// Commands of the main window and the states of its controls.
#include "app/maindialog.h"

void MainDialog::EnableControls() {}
void MainDialog::Command(int, int) {}
void MainDialog::CmSettings() {}
void MainDialog::EvNotifyIconContextMenu() {}
void MainDialog::EvInterWinMessage(int, long, long) {}
void MainDialog::CmRecordStart() {}
void MainDialog::CmRecordPause() {}
void MainDialog::CmRecordStop(bool) {}
void MainDialog::CmRecordRestart() {}
void MainDialog::CmToggleSound(bool) {}
void MainDialog::CmFindDlg() {}
void MainDialog::_CmSettings(int) {}
void MainDialog::EnableScreenControls(bool) {}
void MainDialog::EnableVideoControls(bool) {}
void MainDialog::ShowControls() {}
void MainDialog::ToggleCaptionEffect() {}
void MainDialog::_HideEffect() {}
void MainDialog::UpdateWatermark() {}
