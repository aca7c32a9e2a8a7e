#pragma once
// The standard alert: a bold caption, a text, an icon by kind and up to three
// buttons, application-modal and centred on its parent (on the screen without
// one). Main thread, with the application made.
#include <cstdint>

#include "gui/qt/types.h"

enum : int32_t { kLQtAlertError = 0, kLQtAlertInfo = 1, kLQtAlertWarning = 2 };

// Labels are UTF-8, cut at 259 bytes; an empty or null label 2 or 3 means no
// such button. defaultButton (1 to 3) answers Return; escape answers 2 when
// there is a button 2, else 1. Answers the chosen button, 1 to 3.
int32_t LQtAlertRun(WindowRef parent, int32_t kind, const char* caption, const char* text, const char* button1,
                    const char* button2, const char* button3, int32_t defaultButton);

// While refused (a program ending on a signal), an alert opens no window and
// answers as escape does at once: nobody is left to answer it.
void LQtRefuseAlerts(bool refuse);
