#pragma once
// Alerts: a bold caption, a text, an icon by kind and up to three buttons, run
// modally over a parent window (null: none). While any is up the program
// neither quits nor lets its menus act.
#include <cstdint>

#include "base/gen/stringlong.h"
#include "gui/qt/types.h"

class LAlert {
 public:
  enum { kError = 0, kInformation = 1, kWarning = 2 };

  // Kind information, first button "OK", no other buttons.
  LAlert(WindowRef parent, const char* text, const char* caption);
  // Shows the alert and answers the chosen button: 1 the first, 2 the second, 3 the third.
  int _Run();

  static void DisplayOkInfo(WindowRef parent, const char* text, const char* caption);
  static void DisplayOkError(WindowRef parent, const char* text, const char* caption);
  static void DisplayOkWarning(WindowRef parent, const char* text, const char* caption);

  WindowRef parent;
  int32_t kind = kInformation;
  LStringLongTemplate<char> text;
  char caption[260];
  // Empty means no button; the first is always shown.
  char button1[260];
  char button2[260];
  char button3[260];
  int16_t answer = 1;
};

// An alert whose callers give the button texts (each cut at 259 bytes).
class LAlertWithButtonText : public LAlert {
 public:
  LAlertWithButtonText(WindowRef parent, const char* text, const char* caption) : LAlert(parent, text, caption) {}

  static void DisplayOkError(WindowRef parent, const char* text, const char* caption, const char* okText);
  // True when the first button (okText) was chosen.
  static bool DisplayOkCancel(WindowRef parent, const char* text, const char* caption, const char* okText,
                              const char* cancelText);
  // True when the first button (yesText) was chosen.
  static bool DisplayYesNo(WindowRef parent, const char* text, const char* caption, const char* yesText,
                           const char* noText);
  void SetButtons(const char* first, const char* second);
};

// Lets the base library ask its crash and hang questions through DisplayYesNo.
void LAlertRegisterWithBaseLibrary();
