#pragma once
// Modal runs on a nested event loop. Main thread only.
#include "gui/qt/types.h"

// Runs a nested event loop until LQtQuitAppModalLoopForWindow for the window.
// Returns at once when the quit came before, or the window is gone.
void LQtRunAppModalLoopForWindow(WindowRef window);
void LQtQuitAppModalLoopForWindow(WindowRef window);
// Number of modal loops running now.
int LQtGetModalLoopDepth();
