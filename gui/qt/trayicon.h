#pragma once
// The one notification-area (tray) icon of the program, showing a window's
// icon. Where no tray host answers (a bare X server, some desktops) there is
// no icon, and Show says so. Main thread only.
#include "gui/qt/types.h"

// What the icon does when clicked (1) or asked for its menu (2).
typedef void (*LQtTrayIconProc)(int what, void* context);
enum : int { kLQtTrayClick = 1, kLQtTrayContextMenu = 2 };

// True when a tray host answers now.
bool LQtTrayIsAvailable();
// Shows the icon with the window's icon (the application's when it has none);
// proc gets the clicks until Hide. False, with no icon, when no tray host
// answers.
bool LQtTrayIconShow(WindowRef window, LQtTrayIconProc proc, void* context);
void LQtTrayIconHide();
bool LQtTrayIconIsShown();
// Hands a click or a menu request to the proc as the icon does; false when no
// proc is set.
bool LQtTrayIconActivate(int what);
