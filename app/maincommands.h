#pragma once
// The main window's pop-up menus and the parts of its commands that answer
// more than the window's declarations do.
#include <cstddef>

#include "app/maindialog.h"
#include "gui/menu.h"

// Right click on the preview: by the state, the mode and full screen.
void MainBuildContextMenu(MainDialog& window, LPopupMenu& menu);
// Right click on the selection map: usable only while idle.
void MainBuildSelectionMapContextMenu(MainDialog& window, LPopupMenu& menu);
// The notification icon's menu.
void MainBuildNotifyIconMenu(MainDialog& window, LPopupMenu& menu);

// What opening the preferences runs in place of the sheet (tests set it); null: the sheet.
extern bool (*gMainSettingsStandIn)(MainDialog& window, int openMode, bool& sourceChanged);
// The preferences run from the window; true when they were closed with OK.
bool MainRunSettings(MainDialog& window, int openMode);
// Called by the output panel after it toggled the colour panel; at most one of
// the caption and colour panels is shown.
void MainToggleColorEffect(MainDialog& window);

// The output format a "-format" value selects, as written: ".ext" for an
// extension, the preset's name for a preset; false for any other value.
bool MainCommandFormatText(const char* value, char* out, size_t size);

// A zoom percentage: 25, 50, 75, 100, 150 or 200; any other value counts as 100.
int MainZoomPercent(int percent);

// Commands of the tray menu and the framework.
enum : int {
  kCmdNotifyQuit = 801,
  kCmdScreenResolutionChanged = 2097,
  kCmdPowerSuspend = 2100,
  kCmdPowerResume = 2101,
};
