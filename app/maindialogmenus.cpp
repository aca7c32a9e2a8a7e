// The main window's menus, tool bar and tool tips.
#include "app/maindialog.h"

void MainDialog::CreateMenu() { SetMenu(nullptr, 0, nullptr, 0); }
void MainDialog::CreateToolBar() {}
void MainDialog::UpdateToolTips() {}
