#include "gui/alert.h"

#include <cstring>

#include "base/gen/debug.h"
#include "base/gen/utf8cut.h"
#include "gui/mainmenu.h"
#include "gui/qt/alert.h"
#include "gui/window.h"

LAlert::LAlert(WindowRef p, const char* t, const char* c) : parent(p), text(t ? t : "") {
  LStringCopyCut(caption, c ? c : "", sizeof caption);
  strcpy(button1, "OK");
  button2[0] = 0;
  button3[0] = 0;
}

int LAlert::_Run() {
  answer = 1;
  int32_t defaultButton = 1;
  // A warning defaults to its cancel button, else to its other button.
  if ((kind & 0xFFFF) == kWarning) {
    if (button2[0])
      defaultButton = 2;
    else if (button3[0])
      defaultButton = 3;
  }
  LStringLongTemplate<char> shown(text);
  shown.RemoveChar('\r');
  // The menus stay disabled from the first of nested alerts to the end of the last.
  if (LApplication::iDontQuitCounter == 0) LMainMenu::DisableMenus();
  ++LApplication::iDontQuitCounter;
  answer = static_cast<int16_t>(
      LQtAlertRun(parent, kind & 0xFFFF, caption, shown.GetText(), button1, button2, button3, defaultButton));
  if (--LApplication::iDontQuitCounter == 0) LMainMenu::EnableMenus();
  return answer;
}

namespace {
void Display(WindowRef parent, const char* text, const char* caption, int32_t kind) {
  LAlert alert(parent, text, caption);
  alert.kind = kind;
  alert._Run();
}
}  // namespace

void LAlert::DisplayOkInfo(WindowRef parent, const char* text, const char* caption) {
  Display(parent, text, caption, kInformation);
}

void LAlert::DisplayOkError(WindowRef parent, const char* text, const char* caption) {
  Display(parent, text, caption, kError);
}

void LAlert::DisplayOkWarning(WindowRef parent, const char* text, const char* caption) {
  Display(parent, text, caption, kWarning);
}

void LAlertWithButtonText::SetButtons(const char* first, const char* second) {
  LStringCopyCut(button1, first ? first : "", sizeof button1);
  LStringCopyCut(button2, second ? second : "", sizeof button2);
}

void LAlertWithButtonText::DisplayOkError(WindowRef parent, const char* text, const char* caption,
                                          const char* okText) {
  LAlertWithButtonText alert(parent, text, caption);
  alert.kind = kError;
  alert.SetButtons(okText, nullptr);
  alert._Run();
}

bool LAlertWithButtonText::DisplayOkCancel(WindowRef parent, const char* text, const char* caption,
                                           const char* okText, const char* cancelText) {
  LAlertWithButtonText alert(parent, text, caption);
  alert.kind = kInformation;
  alert.SetButtons(okText, cancelText);
  return alert._Run() == 1;
}

bool LAlertWithButtonText::DisplayYesNo(WindowRef parent, const char* text, const char* caption,
                                        const char* yesText, const char* noText) {
  LAlertWithButtonText alert(parent, text, caption);
  alert.kind = kInformation;
  alert.SetButtons(yesText, noText);
  return alert._Run() == 1;
}

namespace {
bool AskWithoutParent(const char* message, const char* title, const char* yesText, const char* noText) {
  return LAlertWithButtonText::DisplayYesNo(nullptr, message, title, yesText, noText);
}
}  // namespace

void LAlertRegisterWithBaseLibrary() { LDebugSetYesNoFunction(AskWithoutParent); }
