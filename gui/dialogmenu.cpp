/*
 * Shows a dialog with a text, one command link for each list item and an optional check box and
 * Cancel button, and returns the chosen item's id. The constructor counts items up to the first id
 * below 1, so the list must end with such an entry. Run opens the window, InitDialog builds and
 * sizes it, and Command turns a pressed link into a result and sends OK.
 */
#include "gui/dialogmenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/commandlink.h"

namespace {
constexpr int kMinWidth = 432;
constexpr int kMaxWidth = 100000;
constexpr int kFirstButtonId = 200;
constexpr int kIdText = 101;
constexpr int kIdSecondText = 102;
constexpr int kIdCheckBox = 104;
constexpr int kIdLine = 105;
}  // namespace

LDialogMenu::LDialogMenu(WindowRef parentWindow, char const* captionText, char const* mainText,
                         char const* second, LDialogMenuItem const* list, int defaultId, bool closeBox)
    : parent(parentWindow),
      caption(captionText),
      text(mainText),
      secondText(second),
      items(list),
      defaultItem(defaultId),
      bCloseBox(closeBox) {
  while (items && items[itemCount].id >= 1) ++itemCount;
}

int LDialogMenu::Run() {
  // Stays -1 unless a link is pressed, so an OK from elsewhere also returns -1.
  result = -1;
  // Sized by InitDialog once the controls are known.
  if (!OpenBlankNonResizable(parent, 200, 200)) return -1;
  return bResultOk ? result : -1;
}

void LDialogMenu::InitDialog() {
  SetCaption(caption ? caption : "");
  int w = kMinWidth;
  for (int i = 0; i < itemCount; ++i) {
    // The description is cut at 259 characters.
    char description[260];
    snprintf(description, sizeof description, "%s", items[i].description ? items[i].description : "");
    AddCommandLink(kFirstButtonId + i, items[i].title, description);
    int bw = 0, bh = 0;
    // This first pass only finds the widest link; the links are placed in a second pass, once the
    // final width is known.
    MeasureCommandLinkButtonSizePixels(kFirstButtonId + i, bw, bh);
    w = std::max(w, bw);
  }
  int checkW = 0, checkH = 0, cancelW = 0;
  if (bCheckBox) {
    AddCheckBox(kIdCheckBox, szCheckBoxText);
    checkW = std::min(MeasureCheckBoxWidthPixels(kIdCheckBox), 300);
    checkH = std::max(MeasureStaticTextHeightPixels(szCheckBoxText, checkW), 18);
  }
  if (bCancelAllowed) {
    AddCancelButton();
    cancelW = MeasureCancelButtonWidthPixels();
  }
  int row = 0;
  if (bCheckBox) row += checkW + 10;
  if (bCancelAllowed) row += cancelW + 10;
  w = std::clamp(std::max(w, row), kMinWidth, kMaxWidth);

  AddStatic(kIdText, text ? text : "", 16, 16, w, MeasureStaticTextHeightPixels(text ? text : "", w));
  // 26 is the top margin of 16 plus a gap of 10: a text 40 high puts the next control at 66.
  int y = GetControlHeightPixels(kIdText) + 26;
  if (secondText && secondText[0]) {
    const int h = MeasureStaticTextHeightPixels(secondText, w);
    AddStatic(kIdSecondText, secondText, 16, y, w, h);
    y += h + 10;
  }
  for (int i = 0; i < itemCount; ++i) {
    int bw = 0, bh = 0;
    MeasureCommandLinkButtonSizePixels(kFirstButtonId + i, bw, bh);
    MoveControlPixels(kFirstButtonId + i, 16, y, w, bh);
    y += bh + 10;
  }
  if (bCheckBox || bCancelAllowed) {
    AddHLine(kIdLine, 16, y, w);
    y += 11;
  }
  if (bCheckBox) {
    MoveControlPixels(kIdCheckBox, 16, y, w - cancelW, checkH);
    SetCheck(kIdCheckBox, bChecked);
  }
  // With a check box 18 high and Cancel, height is y + 36, so the button row of LayoutOkCancelHelp
  // falls level with the check box.
  const int height = y + (bCancelAllowed ? std::max(checkH, 20) : checkH) + 16;
  SizeWindowPixels(w + 32, height);
  LayoutOkCancelHelp(0, 0, w + 32, height);
  SetWindowCloseButton(bCloseBox);
  CenterDialog();
}

void LDialogMenu::ReadCheck() {
  if (bCheckBox) bChecked = GetCheck(kIdCheckBox);
}

void LDialogMenu::Command(int id, int) {
  if (id >= kFirstButtonId && id < kFirstButtonId + itemCount) {
    // Link ids follow the list order: link 202 stands for items[2].
    result = items[id - kFirstButtonId].id;
    SendCommand(static_cast<int>(kLCommandOk));
  }
  ReadCheck();
}

bool LDialogMenu::CmOk() {
  ReadCheck();
  return true;
}

bool LDialogMenu::CmCancel() {
  if (!bCancelAllowed) return false;
  ReadCheck();
  return true;
}
