/*
 * Runs modal alerts in two ways: LAlert passes its caption, text and up to three buttons to
 * LQtAlertRun, while the check box variant builds and sizes a window of its own. Both raise
 * LApplication::iDontQuitCounter while they run, and the menus go off with the first alert and may
 * come back when the count returns to zero. The static Display functions fill a temporary object,
 * run it and turn its answer into their result, where 1 is the first button, 2 the second or
 * cancel, and 3 the other one.
 */
#include "gui/alert.h"

#include <algorithm>
#include <cstring>

#include "base/gen/debug.h"
#include "base/gen/utf8cut.h"
#include "gui/iconids.h"
#include "gui/mainmenu.h"
#include "gui/qt/alert.h"
#include "gui/qt/property.h"
#include "gui/qt/window.h"
#include "gui/window.h"

// A null text or caption becomes an empty string.
LAlert::LAlert(WindowRef p, const char* t, const char* c) : parent(p), text(t ? t : "") {
  LStringCopyCut(caption, c ? c : "", sizeof caption);
  strcpy(button1, "OK");
  button2[0] = 0;
  button3[0] = 0;
}

int LAlert::_Run() {
  // Button 1 stays the default for errors and information, and for a warning that has no other
  // button.
  answer = 1;
  int32_t defaultButton = 1;
  // A warning defaults to its cancel button, else to its other button.
  if ((kind & 0xFFFF) == kWarning) {
    // Button 2 wins when both are present, so a warning with all three buttons defaults to 2, not
    // 3.
    if (button2[0])
      defaultButton = 2;
    else if (button3[0])
      defaultButton = 3;
  }
  // Carriage returns are removed from a copy, so the member text stays as the caller gave it. Line
  // feeds remain and still break lines.
  LStringLongTemplate<char> shown(text);
  shown.RemoveChar('\r');
  // The menus stay disabled from the first of nested alerts to the end of the last.
  if (LApplication::iDontQuitCounter == 0) LMainMenu::DisableMenus();
  // Raised after the test above: a nested alert finds the count at 1 or more and leaves the menus
  // alone. Each increment needs its ReleaseDontQuit.
  ++LApplication::iDontQuitCounter;
  answer = static_cast<int16_t>(
      LQtAlertRun(parent, kind & 0xFFFF, caption, shown.GetText(), button1, button2, button3, defaultButton));
  // A modal window still up over the main window keeps them off.
  if (LApplication::ReleaseDontQuit() == 0 && LApplication::GetModalWindowCount() < 2) LMainMenu::EnableMenus();
  return answer;
}

namespace {
// Shared by the alerts that have only the OK button, which is why the answer is dropped.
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

// Null gives an empty text, which for the second button means that it is not shown. The third
// button is not touched and stays empty from the constructor.
void LAlertWithButtonText::SetButtons(const char* first, const char* second) {
  LStringCopyCut(button1, first ? first : "", sizeof button1);
  LStringCopyCut(button2, second ? second : "", sizeof button2);
}

void LAlertWithButtonText::DisplayOkInfo(WindowRef parent, const char* text, const char* caption,
                                         const char* okText) {
  LAlertWithButtonText alert(parent, text, caption);
  alert.kind = kInformation;
  alert.SetButtons(okText, nullptr);
  alert._Run();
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
  // Any answer other than the first button counts as a refusal.
  return alert._Run() == 1;
}

bool LAlertWithButtonText::DisplayYesNo(WindowRef parent, const char* text, const char* caption,
                                        const char* yesText, const char* noText) {
  LAlertWithButtonText alert(parent, text, caption);
  alert.kind = kInformation;
  alert.SetButtons(yesText, noText);
  return alert._Run() == 1;
}

bool LAlertWithButtonText::DisplayYesNoWarning(WindowRef parent, const char* text, const char* caption,
                                               const char* yesText, const char* noText) {
  LAlertWithButtonText alert(parent, text, caption);
  // The kind is what makes _Run choose the second button as default, so pressing Return does not
  // confirm by accident. Without a noText the default falls back to yes.
  alert.kind = kWarning;
  alert.SetButtons(yesText, noText);
  return alert._Run() == 1;
}

// ---- the alert with a check box

namespace {
// The size the window is created with. InitDialog may widen it for the buttons and works out the
// height from the contents.
constexpr int kStartWidth = 474, kStartHeight = 134;
}  // namespace

LAlertWithButtonTextAndCheckBox::~LAlertWithButtonTextAndCheckBox() {
  // Only a window that still exists needs taking down; after a failed Run there is none.
  if (hwndDlg) DestroyCommon();
}

bool LAlertWithButtonTextAndCheckBox::Run(WindowRef parent) {
  iWidth = kStartWidth;
  iHeight = kStartHeight;
  // No window here hosts a sheet: an application-modal window.
  bIsSheet = false;
  // Fails before the quit counter and the menus are touched, so there is nothing to undo.
  if (!CreateModalWindow(iWidth, iHeight, kWindowCompositingAttribute | kWindowStandardHandlerAttribute)) return false;
  SetThisProperty(this);
  LQtSetPropertyValue(hwndDlg, kLTagParentHandle, parent);
  // The same bracket as in LAlert::_Run, sharing one counter, so the two sorts of alert can nest
  // in each other.
  if (LApplication::iDontQuitCounter == 0) LMainMenu::DisableMenus();
  ++LApplication::iDontQuitCounter;
  _Run();
  // A modal window still up over the main window keeps them off.
  if (LApplication::ReleaseDontQuit() == 0 && LApplication::GetModalWindowCount() < 2) LMainMenu::EnableMenus();
  return true;
}

// The order matters: the button widths settle the window width, that settles where the texts wrap,
// and the wrapped heights settle the window height. Only then can the window be sized, the buttons
// laid out and the window centred. Parts whose text pointer is null are left out.
void LAlertWithButtonTextAndCheckBox::InitDialog() {
  AddIcon(kIcon, 16, 16, 64, 64);
  SetButtonImageIcon(kIcon, kIconNormal);
  // The x given to the buttons here is provisional; LayoutOkCancelHelpSpecial arranges them once
  // the final size is known.
  if (pCancelText) AddCancelButton(pCancelText, _NextParkX(), 0, 100);
  if (pOtherText) AddButton(kOther, pOtherText, LButtonFlags(), _NextParkX(), 0, 100, 20);
  AddOkButton(pOkText, _NextParkX(), 0, 100);
  // Each button as wide as the row will lay it out, plus the gap.
  int buttons = MeasureOkButtonWidthPixels() + 10;
  if (pCancelText) buttons += MeasureCancelButtonWidthPixels() + 10;
  if (pOtherText) buttons += std::max(MeasureButtonWidthPixels(kOther), 100) + 10;
  // Grows only when needed. Three buttons of 120 come to 3 * 130 = 390, which is at least 474 - 96
  // = 378, so the width becomes 486; two of them need 260 and leave it at 474.
  if (buttons >= iWidth - 96) iWidth = buttons + 96;
  // At the starting width this is 474 - 128 = 346. The texts begin at 90, right of the icon, which
  // leaves 38 free at the right.
  const int textWidth = std::max(iWidth - 128, 0);
  int y = 16;
  if (pCaption) {
    SetCaption(pCaption);
    AddStaticBold(kCaption, pCaption, 90, 16, textWidth);
    const int h = MeasureTextHeight(kCaption, pCaption, textWidth);
    SetControlSize(kCaption, textWidth, h);
    // The caption's top of 16, its height and a gap of 10. Without a caption the text starts at 16
    // itself.
    y = h + 26;
  }
  if (pText) {
    LStringLongTemplate<char> shown(pText);
    shown.RemoveChar('\r');
    AddStaticSmall(kText, shown.GetText(), 90, y, textWidth);
    const int h = MeasureTextHeight(kText, shown.GetText(), textWidth);
    SetControlSize(kText, textWidth, h);
    y += h + 10;
  }
  if (pCheckBoxText) {
    AddCheckBox(kCheckBox, pCheckBoxText, 90, y, 362, 20);
    // The box's height of 20 and a gap of 10.
    y += 30;
  }
  // The icon's place sets the least height.
  iHeight = std::max(y, 16 + 64 + 10) + 36;
  // The 36 added at the bottom leaves room for the button row. Contents ending at 60 give way to
  // the icon's 90, for a height of 126; contents ending at 150 give 186.
  SizeWindowPixels(iWidth, iHeight);
  LayoutOkCancelHelpSpecial(kOther, 0, 0, iWidth, iHeight);
  // Centred once its size is known.
  if (LQtIsValidWindow(GetParentHandle()))
    CenterToParent();
  else
    CenterDialog();
}

// Reads the check box while its control still exists; the Display functions fetch bChecked from
// the object after Run.
void LAlertWithButtonTextAndCheckBox::DestroyDialog() {
  // The box's state whatever closed the alert (a button, a key, the close box).
  if (pCheckBoxText) bChecked = GetCheck(kCheckBox);
}

bool LAlertWithButtonTextAndCheckBox::CmOk() {
  answer = 1;
  return true;
}

bool LAlertWithButtonTextAndCheckBox::CmCancel() {
  answer = 2;
  return true;
}

void LAlertWithButtonTextAndCheckBox::Command(int id, int) {
  if (id == kCheckBox) {
    bChecked = GetCheck(kCheckBox);
  } else if (id == kOther) {
    // OK and cancel come through CmOk and CmCancel, but this button arrives as a plain command, so
    // the answer must be set and the window closed here.
    answer = 3;
    bClosing = true;
    Close(kOther);
  }
}

void LAlertWithButtonTextAndCheckBox::DisplayOkInfo(WindowRef parent, const char* text, const char* caption,
                                                    const char* checkBox, bool& checked, const char* okText) {
  LAlertWithButtonTextAndCheckBox alert;
  // The object keeps the caller's pointers without copying, which is enough because Run is modal
  // and the strings outlive it.
  alert.pText = text;
  alert.pCaption = caption;
  alert.pCheckBoxText = checkBox;
  alert.pOkText = okText;
  alert.Run(parent);
  // Output only: the value checked had before the call is not passed to the box.
  checked = alert.bChecked;
}

bool LAlertWithButtonTextAndCheckBox::DisplayOkCancel(WindowRef parent, const char* text, const char* caption,
                                                      const char* checkBox, bool& checked, const char* okText,
                                                      const char* cancelText) {
  LAlertWithButtonTextAndCheckBox alert;
  alert.pText = text;
  alert.pCaption = caption;
  alert.pCheckBoxText = checkBox;
  alert.pOkText = okText;
  alert.pCancelText = cancelText;
  alert.Run(parent);
  checked = alert.bChecked;
  return alert.answer == 1;
}

int LAlertWithButtonTextAndCheckBox::DisplayYesNoCancel(WindowRef parent, const char* text, const char* caption,
                                                        const char* checkBox, bool& checked, const char* yesText,
                                                        const char* noText, const char* cancelText) {
  LAlertWithButtonTextAndCheckBox alert;
  alert.pText = text;
  alert.pCaption = caption;
  alert.pCheckBoxText = checkBox;
  // Yes takes the OK button and no the other button, so the result is 1 for yes, 3 for no and 2
  // for cancel.
  alert.pOkText = yesText;
  alert.pOtherText = noText;
  alert.pCancelText = cancelText;
  alert.Run(parent);
  checked = alert.bChecked;
  return alert.answer;
}

namespace {
// Gives DisplayYesNo the signature the base library's hook takes, with no parent window.
bool AskWithoutParent(const char* message, const char* title, const char* yesText, const char* noText) {
  return LAlertWithButtonText::DisplayYesNo(nullptr, message, title, yesText, noText);
}
}  // namespace

void LAlertRegisterWithBaseLibrary() { LDebugSetYesNoFunction(AskWithoutParent); }
