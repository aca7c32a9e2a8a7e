#pragma once
// Alerts: a bold caption, a text, an icon by kind and up to three buttons, run
// modally over a parent window (null: none). While any is up the program
// neither quits nor lets its menus act.
#include <cstdint>

#include "base/gen/stringlong.h"
#include "gui/qt/types.h"
#include "gui/window.h"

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

  static void DisplayOkInfo(WindowRef parent, const char* text, const char* caption, const char* okText);
  static void DisplayOkError(WindowRef parent, const char* text, const char* caption, const char* okText);
  // True when the first button (okText) was chosen.
  static bool DisplayOkCancel(WindowRef parent, const char* text, const char* caption, const char* okText,
                              const char* cancelText);
  // True when the first button (yesText) was chosen.
  static bool DisplayYesNo(WindowRef parent, const char* text, const char* caption, const char* yesText,
                           const char* noText);
  // A warning whose default button is noText; true when yesText was chosen.
  static bool DisplayYesNoWarning(WindowRef parent, const char* text, const char* caption, const char* yesText,
                                  const char* noText);
  void SetButtons(const char* first, const char* second);
};

// An alert of its own window with a check box (typically "do not show this
// again") whose state goes back to the caller whatever button closed it.
// Controls: 101 icon, 102 caption (bold), 103 text (small), 104 check box,
// 3 the other button, and the framework's OK and Cancel.
class LAlertWithButtonTextAndCheckBox : public LWindow {
 public:
  enum { kIcon = 101, kCaption = 102, kText = 103, kCheckBox = 104, kOther = 3 };

  ~LAlertWithButtonTextAndCheckBox() override;

  // The answer is 1 (OK); checked is set to the box's state.
  static void DisplayOkInfo(WindowRef parent, const char* text, const char* caption, const char* checkBox,
                            bool& checked, const char* okText);
  // True when OK was chosen.
  static bool DisplayOkCancel(WindowRef parent, const char* text, const char* caption, const char* checkBox,
                              bool& checked, const char* okText, const char* cancelText);
  // 1 yes, 3 no, 2 cancel.
  static int DisplayYesNoCancel(WindowRef parent, const char* text, const char* caption, const char* checkBox,
                                bool& checked, const char* yesText, const char* noText, const char* cancelText);

  // False when the window could not be made; nothing is shown then and the
  // answer and box keep their defaults.
  bool Run(WindowRef parent);

  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override;
  bool CmCancel() override;
  void Command(int id, int) override;

  const char* pCaption = nullptr;
  const char* pText = nullptr;
  const char* pCheckBoxText = nullptr;
  const char* pCancelText = nullptr;
  const char* pOtherText = nullptr;
  const char* pOkText = nullptr;
  bool bChecked = false;
  int32_t iWidth = 0;
  int32_t iHeight = 0;
  bool bIsSheet = false;
  int16_t answer = 1;
};

// Lets the base library ask its crash and hang questions through DisplayYesNo.
void LAlertRegisterWithBaseLibrary();
