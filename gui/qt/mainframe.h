#pragma once
// What the main window needs of the window system beyond other windows: its
// menu bar, the session's quit request, the session-bus name of the first
// copy, dismissing alerts, minimum window size and
// screen queries. Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

// Menu bar inside the window, above its content view. A chosen item sends a
// command-process event (attributes kHICommandFromMenu) to the window; a menu
// about to open sends menu enable-items and opening events to the application,
// closing sends menu closed. Menus are those of LQtCreateMenu.
MenuRef LQtMenuBarAppendMenu(WindowRef window, const char* title);
// The first menu titled so, null when none.
MenuRef LQtMenuBarFindMenu(WindowRef window, const char* title);
MenuRef LQtMenuBarGetMenu(WindowRef window, uint32_t index);
uint32_t LQtMenuBarCountMenus(WindowRef window);
// Takes the menu out of the bar and frees it.
bool LQtMenuBarDeleteMenu(WindowRef window, MenuRef menu);
// Opens the menu from the bar as a click would; answers at once.
bool LQtMenuBarOpenMenu(WindowRef window, MenuRef menu);
// Pixels the bar takes at the top of the window, 0 without one.
int32_t LQtMenuBarHeight(WindowRef window);

// The session-bus name of the first copy, asked for without queueing.
enum LQtBusNameResult { kLQtBusNameOwned, kLQtBusNameTaken, kLQtBusNameNoBus };
LQtBusNameResult LQtClaimSessionBusName(const char* name);
void LQtReleaseSessionBusName(const char* name);

// The X session asks whether the program may end: the handler answers false to
// refuse, and the session's logout is cancelled.
typedef bool (*LQtSessionQuitProc)(void* context);
void LQtSetSessionQuitHandler(LQtSessionQuitProc proc, void* context);

// Closes every alert and file panel now shown as if its cancel (escape)
// button was chosen; answers how many there were.
int LQtDismissAlerts();

// Minimum size of the window's content in pixels; no maximum.
bool LQtSetWindowMinimumSize(WindowRef window, int32_t w, int32_t h);

// The primary screen's device pixels per layout pixel; 1.0 without a screen.
double LQtGetPrimaryScreenScale();
