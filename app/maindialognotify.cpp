// The recorder's notifications, the status display and the main-window timers.
#include "app/maindialog.h"

void MainDialog::EvNotifyBubbleLeftClicked() {}
void MainDialog::EvQueuedNotifyData(uint32_t, void const*, size_t) {}
void MainDialog::EvTimer(int) {}
void MainDialog::SetButtons(enGUISTATE) {}
void MainDialog::ShowError(STATUS) {}
void MainDialog::ShowError(const char*) {}
void MainDialog::ShowMessage(const char*) {}
void MainDialog::SetRecordTime(int) {}
void MainDialog::PauseTime() {}
void MainDialog::NotifyTrayBubbleRecordingStopped() {}
void MainDialog::NotifyTrayBubbleSnapshotTaken(char const*, bool) {}
void MainDialog::EvLowDiskSpaceWarn() {}
void MainDialog::EvSourceModified() {}
