#pragma once
// Modal yes/no message box.
#include "gui/qt/types.h"

// Main thread, with the application made. True when the first button was
// chosen. Labels are cut at 259 bytes; parent may be null.
bool LQtAlertYesNo(WindowRef parent, const char* message, const char* title, const char* yesText,
                   const char* noText);
