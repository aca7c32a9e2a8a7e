#pragma once
// Alerts of the window framework.
#include "gui/qt/types.h"

class LAlert {
 public:
  // A modal information alert with the button "OK" over parent (null: none).
  static void DisplayOkInfo(WindowRef parent, const char* text, const char* caption);
};

class LAlertWithButtonText {
 public:
  // A modal alert with two buttons over parent (null: none); true when the
  // first (yesText) was chosen.
  static bool DisplayYesNo(WindowRef parent, const char* message, const char* title, const char* yesText,
                           const char* noText);
};

// Lets the base library ask its crash and hang questions through DisplayYesNo.
void LAlertRegisterWithBaseLibrary();
