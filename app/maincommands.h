#pragma once
// The main window's pop-up menus and the parts of its commands that answer
// more than the window's declarations do.
#include "app/maindialog.h"
#include "gui/menu.h"

// Right click on the preview: by the state, the mode and full screen.
void MainBuildContextMenu(MainDialog& window, LPopupMenu& menu);
// Right click on the selection map: usable only while idle.
void MainBuildSelectionMapContextMenu(MainDialog& window, LPopupMenu& menu);
// The notification icon's menu.
void MainBuildNotifyIconMenu(MainDialog& window, LPopupMenu& menu);

// The preferences run from the window; true when they were closed with OK.
bool MainRunSettings(MainDialog& window, int openMode);
// Called by the output panel after it toggled the colour panel; at most one of
// the caption and colour panels is shown.
void MainToggleColorEffect(MainDialog& window);

// The output panel's selection of the last rectangle and of a whole display
// (whole, display index); each starts the preview.
void MainOutputPanelSelectLastRect(MainDialog& window);
void MainOutputPanelSelectRect(MainDialog& window, bool whole, int display);

// Commands of the tray menu and the framework.
enum : int { kCmdNotifyQuit = 801 };
