// Scheduled recordings in the main window.
#include "app/maindialog.h"

void MainDialog::InitScheduledTasks() {}
void MainDialog::CmCheckScheduledTasks() {}
void MainDialog::CmRunScheduledTask(ScheduledTaskHelper&) {}
void MainDialog::StopScheduledTasks() {}
bool MainDialog::IsAnyScheduledTaskLonger(int) const { return false; }
void MainDialog::CmSchedule() {}
