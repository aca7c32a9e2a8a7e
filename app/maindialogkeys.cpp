// The main window's keys and hot keys.
#include "app/maindialog.h"

int MainDialog::ConvertAppCmdToHotKeyCmd(int) const { return -1; }
bool MainDialog::EvKeyDown(LKey key) { return LMainWindow::EvKeyDown(key); }
void MainDialog::EvHotKey(unsigned) {}
void MainDialog::SetDefaultGlobalHotKeys() {}
void MainDialog::UpdateMenuKeyboardShortcuts() {}
